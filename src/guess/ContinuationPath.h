// One path of the guess-free solve: from the closed-form spiral between
// circles of the initial plane to the user's transfer, through members of
// the transfer family (plane, node, eccentricities, J2), each segment walked
// by the continuation stepper (continuation/ContinuationStepper.h) with
// Newton from the last answer; where a segment stalls, the branch is
// followed by arclength through its fold, or left for an extremal through
// eccentric orbits (a switch of branch).  Each stage poses its terminal
// condition in a form regular there; the last is the user's.
#pragma once

#include <memory>

#include "guess/ShootingFunction.h"
#include "guess/StageSolver.h"
#include "guess/TransferFamily.h"
#include "records/LtProblem.h"

// Work allowed to the continuation paths, in averaged right-hand sides (a
// deterministic measure of time: a few seconds with the scalar kernel): a
// solve typically takes 1e3 to 1e5, a hard one about 1e6.
constexpr long PATH_RHS_BUDGET = 6000000;
// Newton iterations of one random restart (ContinuationPath::restart).
constexpr int MULTISTART_MAX_ITER = 40;

// Which way from the closed form to the user's transfer.  The named ways
// below are the ones the guess-free solve tries.
struct PathOptions {
    bool j2Last = false;          // solve without J2 first, then grow it
    bool eccentricityFirst = false;
    double pericentreTurn = 0.0;  // turn of the chosen apsidal line of a free-pericentre target
    bool longWayRound = false;    // turn a fixed node the longer way from where J2 left it
    bool j2WithNode = false;      // fixed node: solve without J2, then grow it with the node
    // The plane turned with the apse raised: the target first moved to an
    // ellipse of this eccentricity (0: no detour) and of semi-major axis
    // detourSma times the larger of the initial and target ones, its
    // apocentre detourApse from the ascending node of the plane change, then
    // turned into the target plane, then brought to the user's target.
    double detourEccentricity = 0.0;
    double detourSma = 2.0;
    double detourApse = 0.0;

    // J2 from the start; plane, then node (the way J2 drifts it, or the
    // shorter way), then the eccentricities.
    static PathOptions Standard() { return PathOptions{}; }
    // Without J2 first: plane, node, eccentricities, then J2 grown.
    static PathOptions J2Last() {
        PathOptions p;
        p.j2Last = true;
        return p;
    }
    // The eccentricities before the plane.
    static PathOptions EccentricityFirst() {
        PathOptions p;
        p.eccentricityFirst = true;
        return p;
    }
    // A fixed node turned the other way round.
    static PathOptions LongWayRound() {
        PathOptions p;
        p.longWayRound = true;
        return p;
    }
    // A fixed node without J2 turned by what the drift will not do, then J2
    // grown with the node drifting on to the user's.
    static PathOptions J2WithNode() {
        PathOptions p;
        p.j2WithNode = true;
        return p;
    }
    // The same with the node turned the other way round.
    static PathOptions J2WithNodeLongWayRound() {
        PathOptions p = J2WithNode();
        p.longWayRound = true;
        return p;
    }
    // A large plane change through an eccentric intermediate target (see
    // detourEccentricity), without J2 until the target is reached.
    static PathOptions ApseRaised(double eccentricity, double apse, double sma = 2.0) {
        PathOptions p;
        p.detourEccentricity = eccentricity;
        p.detourApse = apse;
        p.detourSma = sma;
        p.j2Last = true;
        return p;
    }
    // A free-pericentre target whose apsidal line is placed `turn` (radians)
    // from the user's argument of pericentre on the way.
    static PathOptions PericentreTurned(double turn) {
        PathOptions p;
        p.pericentreTurn = turn;
        return p;
    }
};

struct PathResult {
    bool solved = false;
    double x[7] = {};
    int stages = 0;
    bool closedForm = false;
    bool switchedBranch = false;  // left the near-circular extremals on the way
    int code = 0;                 // Newton code of the last solve
};

class ContinuationPath {
public:
    // The user's transfer: `definition` must outlive the path; the context's
    // compute, Newton and shadow settings are copied.
    ContinuationPath(const LtProblemDefinition& definition, const LtProblemContext_& context,
                     bool verbose);

    // Walks one path from the closed form to the user's transfer.
    PathResult walk(const PathOptions& options);

    StageSolver& stageSolver() { return solver; }

    // Whether the work allowed is spent (the continuation's, then the
    // multi-start's): no more integrations.
    bool overBudget() const { return solver.totalRhs > solver.rhsLimit; }
    const TransferPoint& userPoint() const { return user; }

    // The answer checked once more (one more integration) against the
    // regular form of the user's constraint: the user's own where its
    // residuals are smooth, the equivalent one where they are not (a
    // circular target has no argument of pericentre, an equatorial one no
    // node), the pericentre angle taken modulo 2 pi.
    bool verify(const double x[7], double* finalMass = nullptr);
    // The same check with the transfer integrated a hundred times more
    // finely: an answer whose end moves by more than the answer's tolerance
    // is not resolved by the shooting's integration (orbits so eccentric that
    // the averaging over a revolution is no longer accurate), and no answer.
    bool verifyResolved(const double x[7]);

    // Angle between the initial and the target orbit planes (radians); with
    // a free node, the smallest over the node.
    double planeChange() const;

    // Newton on the user's transfer from x with its eccentricity costates
    // pushed by kick along angle phi: a large plane change has, beside the
    // near-circular extremal the continuation follows, extremals through
    // eccentric orbits (raising the apocentre where turning the plane is
    // cheap) that can be faster.  True with y holding a real answer.
    bool kicked(const double x[7], double kick, double phi, double y[7], int* code);

    // Newton on the user's transfer from a random start.
    bool restart(double y[7], int* code);

    // Whether x propagates as the final solution will (the propagate driver,
    // no files): a transfer whose trajectory cannot be integrated at the
    // driver's tolerances is no answer.
    bool propagates(const double x[7]);

private:
    // One segment of the path as a homotopy of the stepper.
    class Segment;

    // Newton on `to` from x: an intermediate step (loose precision, at most
    // maxIterations, or the default) or the last (the user's precision).
    bool step(const TransferPoint& to, double x[7], bool last, StageResult& r,
              bool reuseJacobian = false, int maxIterations = 0);

    // The stages of a walk, in order.  The closed-form neighbour of the
    // user's transfer (circles of the initial plane, J2 = j2), or the user's
    // transfer itself when it is such a spiral.
    TransferPoint closedFormNeighbour(double j2, double targetSma = 0.0) const;
    bool isClosedFormSpiral(double j2) const;
    // Newton from the closed form on the current point (at the user's
    // precision when it is the user's transfer); picks the revolution of
    // the node reached.
    bool solveClosedForm(bool last, StageResult& r);
    // From the closed form's answer to the user's transfer in the user's
    // elements: eccentricities, plane, node and J2 in the order `options`
    // asks.
    bool walkTheStages(const PathOptions& options, double j2);
    bool eccentricitySegment(const PathOptions& options);
    // The plane turned with the apse raised (PathOptions::detourEccentricity).
    bool detourStages(const PathOptions& options);
    bool planeSegment();
    bool nodeStages(const PathOptions& options);
    bool j2Stage(const PathOptions& options);
    // The user's form at the user's precision (r.code 0 when Newton failed
    // on a point that already solves it).
    bool solveUsersForm(StageResult& r);
    PathResult answer(int code, bool closedForm) const;

    // Moves the current point to `to` in adaptive steps.
    bool segment(const TransferPoint& to, const char* name);
    // The current answer x (set by the caller) solves `to`, with r the
    // stage that solved it: take it as the point reached.
    void advanceTo(const TransferPoint& to, const StageResult& r);
    // Replaces the current answer by another extremal of the current point,
    // through eccentric orbits; false when none is found.
    bool branchSwitch();
    // Follows the branch through (ta, xa), (tb, x) by arclength; true with x
    // solving `to` when it crosses the end of the segment.
    bool followThroughFold(const TransferPoint& from, const TransferPoint& to, double ta,
                           const double xa[7], double tb);
    // The turn of the target node from where it is to the user's.  Without
    // J2 the shorter way round; with J2 first the way the node drifts
    // (westwards for a prograde orbit): staying low longer buys more drift,
    // while undoing it asks for out-of-plane thrust, so a node behind the
    // drift is better reached by going on, unless it is only a little
    // behind.  `other` takes the other way.
    double nodeTurn(double from, bool other) const;

    // Turns the target node by `turn` (radians, any size) while J2 moves to
    // j2End, in hops of at most a quarter turn; the last hop ends on the
    // user's node when `toUser`.
    bool moveNode(double turn, double j2End, bool toUser, const char* name);

    // Poses the current answer in a form that fixes more: the elements the
    // old form left free take the values reached, so the answer stays exact.
    void fixAt(TargetForm form);

    // Follows the node reached through a step (unwrapped: J2 may turn it by
    // more than a revolution over a transfer).
    void trackNode();

    // The J2 drift of the node along the closed-form spiral of the initial
    // plane (radians).
    double spiralDrift(double j2) const;

    void report(const char* name, double t, const StageResult& r);

    const LtProblemDefinition& definition;
    // The parts of the user's context a path reads, resolved once.
    ComputeSettings compute;
    EclipseSolveSettings eclipseSolve;
    bool verbose;
    StageSolver solver;
    TransferPoint user;
    int kind;
    double targetE, targetI, targetAop;
    bool inclinedStart, inclinedTarget;
    double finalRtol;
    int finalMaxIter;
    double answerTolerance;
    std::unique_ptr<ShootingFunction> checker;

    // Walk state.
    bool switchedBranch = false;
    double nodeTrack = 0.0;     // node of the last answer, unwrapped
    double freeDrift = 0.0;     // J2 drift of the node with the node free
    bool freeDriftKnown = false;
    TransferPoint point;
    double x[7];
    double reached[16];
    int stages = 0;
};
