// One path of the guess-free solve: from the closed-form spiral between
// circles of the initial plane to the user's transfer, through members of
// the transfer family (plane, node, eccentricities, J2), each solved by
// Newton from the last answer, with the steps halved where Newton fails, the
// branch followed by arclength through its folds, and a switch to eccentric
// extremals where the near-circular ones end.  Each stage poses its terminal
// condition in a form regular there; the last is the user's.
#pragma once

#include <memory>

#include "guess/ShootingFunction.h"
#include "guess/StageSolver.h"
#include "guess/TransferFamily.h"
#include "records/LtProblem.h"

// Below these an orbit counts as circular or equatorial (as for the forms).
constexpr double CIRCULAR_E = 1e-6;
constexpr double EQUATORIAL_I = 1e-6;
// Work allowed to the continuation paths, in averaged right-hand sides (a
// deterministic measure of time: a few seconds with the scalar kernel): a
// solve typically takes 1e3 to 1e5, a hard one about 1e6.
constexpr long PATH_RHS_BUDGET = 6000000;
// Newton iterations of one random restart (ContinuationPath::restart).
constexpr int MULTISTART_MAX_ITER = 40;

// Which way from the closed form to the user's transfer.
struct PathOptions {
    bool j2Last = false;          // solve without J2 first, then grow it
    bool eccentricityFirst = false;
    double pericentreTurn = 0.0;  // turn of the chosen apsidal line of a free-pericentre target
    bool longWayRound = false;    // turn a fixed node the longer way from where J2 left it
    bool j2WithNode = false;      // fixed node: solve without J2, then grow it with the node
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
    // The user's transfer: `definition` and `context` must outlive the path.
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
    // Newton on `to` from x: an intermediate step (loose precision, at most
    // maxIterations, or the default) or the last (the user's precision).
    bool step(const TransferPoint& to, double x[7], bool last, StageResult& r,
              bool reuseJacobian = false, int maxIterations = 0);

    // Moves the current point to `to` in adaptive steps.
    bool segment(const TransferPoint& to, const char* name);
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
    const LtProblemContext_& context;
    bool verbose;
    StageSolver solver;
    TransferPoint user;
    int kind;
    double targetE, targetI, targetAop;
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
