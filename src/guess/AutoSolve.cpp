#include "guess/AutoSolve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "guess/ArclengthTracker.h"
#include "guess/CoplanarSpiral.h"
#include "guess/StageSolver.h"
#include "guess/TransferFamily.h"
#include "orbit/Constants.h"
#include "problem/PropagateDriver.h"
#include "problem/Report.h"
#include "problem/ComputeSettings.h"
#include "problem/ProblemCheck.h"

namespace {

constexpr double PI = 3.141592653589793;
// Below these an orbit counts as circular or equatorial (as for the forms).
constexpr double CIRCULAR_E = 1e-6;
constexpr double EQUATORIAL_I = 1e-6;

// Newton settings of the intermediate steps: a loose precision (the next step
// corrects what is left) and few iterations (a step that needs many is
// better halved).
constexpr double STEP_RTOL = 1e-6;
constexpr int STEP_MAX_ITER = 5;
constexpr double STEP_TOLERANCE = 1e-4;
// The answer: the largest residual it may leave (the shooting problem's
// answer check, raised with a looser Newton tolerance as in the solve driver).
constexpr double ANSWER_TOLERANCE = 1e-6;
// Newton iterations allowed from a kicked answer.
constexpr int KICK_MAX_ITER = 20;
// Work allowed to the continuation paths, in averaged right-hand sides (a
// deterministic measure of time: a few seconds with the scalar kernel): a
// solve typically takes 1e3 to 1e5, a hard one about 1e6.
constexpr long PATH_RHS_BUDGET = 6000000;
// The random restarts of the last resort: how many, their Newton iterations
// and their own budget of right-hand sides.
constexpr int MULTISTART_ATTEMPTS = 20;
constexpr int MULTISTART_MAX_ITER = 40;
constexpr long MULTISTART_RHS_BUDGET = 1500000;
// Points followed on a branch by arclength before giving up.
constexpr int ARCLENGTH_MAX_STEPS = 40;
// Smallest continuation step before a segment is given up.
constexpr double MIN_STEP = 1.0 / 256.0;

// One way from the closed form to the user's transfer.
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

class GuessFreeSolver {
public:
    GuessFreeSolver(const LtProblemDefinition& d, const LtProblemContext_& c, bool verbose)
        : definition(d), context(c), verbose(verbose), solver(d, c) {
        const State& s0 = d.state0;
        const State& sf = d.statef;
        for (int k = 0; k < 5; ++k) user.initial[k] = s0.equinoctialA[k];
        user.target[0] = sf.getSma();
        for (int k = 1; k < 5; ++k) user.target[k] = sf.equinoctialP[k];
        user.j2 = d.cj2;
        kind = d.constraintType;
        targetE = sf.keplerian[1];
        targetI = sf.keplerian[2];
        // The argument of pericentre the user's constraint reads.
        targetAop = std::atan2(user.target[2], user.target[1]) - sf.keplerian[4];
        user.form = regularTargetForm(kind, targetE, targetI);
        finalRtol = c.rTol > 0.0 && std::isfinite(c.rTol) ? c.rTol : 1e-8;
        finalMaxIter = c.maxIter > 0 ? c.maxIter : 50;
        // As the solve driver: an answer to rTol may leave residuals of about
        // 10 rTol when Newton stops before its convergence turned quadratic.
        answerTolerance = std::max(ANSWER_TOLERANCE, 100.0 * std::min(finalRtol, 0.1));
    }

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
    bool verify(const double x[7], double* finalMass = nullptr) {
        if (!checker) checker = std::make_unique<ShootingFunction>(definition, context);
        const long before = checker->evaluations;
        const long rhsBefore = checker->rhs;
        const AnswerCheck c = checker->check(user, x, answerTolerance, &definition.statef);
        solver.totalEvaluations += checker->evaluations - before;
        solver.totalRhs += checker->rhs - rhsBefore;
        if (finalMass) *finalMass = c.finalMass;
        if (verbose && !c.usable) std::printf("   answer rejected: %s\n", c.reason.c_str());
        return c.usable;
    }

    // Angle between the initial and the target orbit planes (radians); with
    // a free node, the smallest over the node.
    double planeChange() const {
        const double i0 = inclinationOf(user.initial);
        if (formFreesNode(user.form)) return std::fabs(targetI - i0);
        const double n0[3] = {std::sin(i0) * std::sin(nodeOf(user.initial)),
                              -std::sin(i0) * std::cos(nodeOf(user.initial)), std::cos(i0)};
        const double nf[3] = {std::sin(targetI) * std::sin(nodeOf(user.target)),
                              -std::sin(targetI) * std::cos(nodeOf(user.target)),
                              std::cos(targetI)};
        const double c = n0[0] * nf[0] + n0[1] * nf[1] + n0[2] * nf[2];
        return std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
    }

    // Newton on the user's transfer from x with its eccentricity costates
    // pushed by kick along angle phi: a large plane change has, beside the
    // near-circular extremal the continuation follows, extremals through
    // eccentric orbits (raising the apocentre where turning the plane is
    // cheap) that can be faster.  True with y holding a real answer.
    bool kicked(const double x[7], double kick, double phi, double y[7], int* code) {
        for (int k = 0; k < 7; ++k) y[k] = x[k];
        y[1] += kick * std::cos(phi);
        y[2] += kick * std::sin(phi);
        StageResult r = solver.solve(user, y, finalRtol, KICK_MAX_ITER, answerTolerance);
        report("kicked", phi, r);
        *code = r.code;
        return r.solved;
    }

    // Newton on the user's transfer from a random start.
    bool restart(double y[7], int* code) {
        StageResult r = solver.solve(user, y, finalRtol, MULTISTART_MAX_ITER, answerTolerance);
        report("multi-start", 1.0, r);
        *code = r.code;
        return r.solved;
    }

    // Whether x propagates as the final solution will (the propagate driver,
    // no files): a transfer whose trajectory cannot be integrated at the
    // driver's tolerances is no answer.
    bool propagates(const double x[7]) {
        LtProblemContext_ c = context;
        c.outputFilename.clear();
        c.reportFilename.clear();
        for (int j = 0; j < 6; ++j) c.initguess[j] = x[j];
        c.initguess[6] = x[6];
        c.initguess_duration = x[6];
        const std::array<double, 6> scale = solver.units().ScaleFactors();
        double final[16] = {};
        if (propagate(definition, c, false, final, scale.data()) <= 0) {
            if (verbose) std::printf("   answer rejected: its propagation fails\n");
            return false;
        }
        return final[6] > 0.0 && final[6] < definition.state0.mass;
    }

private:
    bool step(const TransferPoint& to, double x[7], bool last, StageResult& r,
              bool reuseJacobian = false) {
        const double rtol = last ? finalRtol : STEP_RTOL;
        const int maxIter = last ? finalMaxIter : STEP_MAX_ITER;
        const double tol = last ? answerTolerance : STEP_TOLERANCE;
        r = solver.solve(to, x, rtol, maxIter, tol, 2, reuseJacobian);
        return r.solved;
    }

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
    double nodeTurn(double from, bool other) const {
        double turn = std::remainder(nodeOf(user.target) - from, 2.0 * PI);
        if (point.j2 != 0.0) {
            const double drift = std::cos(targetI) >= 0.0 ? -1.0 : 1.0;
            if (turn * drift < 0.0 && std::fabs(turn) > PI / 4) turn += drift * 2.0 * PI;
        }
        if (other) turn -= std::copysign(2.0 * PI, turn);
        return turn;
    }

    // Turns the target node by `turn` (radians, any size) while J2 moves to
    // j2End, in hops of at most a quarter turn; the last hop ends on the
    // user's node when `toUser`.
    bool moveNode(double turn, double j2End, bool toUser, const char* name) {
        const double from = nodeTrack;
        const double j2From = point.j2;
        if (verbose)
            std::printf("   %s: node %.2f deg turning %.2f deg, J2 %g -> %g\n", name,
                        from * 180.0 / PI, turn * 180.0 / PI, j2From, j2End);
        const int hops = std::max(1, static_cast<int>(std::ceil(std::fabs(turn) / (PI / 2))));
        for (int h = 1; h <= hops; ++h) {
            TransferPoint next = point;
            setPlane(next.target, targetI, from + turn * h / hops);
            next.j2 = h == hops ? j2End : j2From + (j2End - j2From) * h / hops;
            if (h == hops && toUser) {
                next.target[3] = user.target[3];
                next.target[4] = user.target[4];
            }
            if (!segment(next, name)) return false;
        }
        return true;
    }

    // Poses the current answer in a form that fixes more: the elements the
    // old form left free take the values reached, so the answer stays exact.
    void fixAt(TargetForm form) {
        for (int k = 1; k < 5; ++k) point.target[k] = reached[k];
        point.form = form;
    }

    // Follows the node reached through a step (unwrapped: J2 may turn it by
    // more than a revolution over a transfer).
    void trackNode() {
        if (std::hypot(reached[3], reached[4]) < 1e-9) return;
        const double n = std::atan2(reached[4], reached[3]);
        nodeTrack += std::remainder(n - nodeTrack, 2.0 * PI);
    }

    // The J2 drift of the node along the closed-form spiral of the initial
    // plane (radians).
    double spiralDrift(double j2) const {
        const Units& units = solver.units();
        const double r = definition.radius / units.distance;
        return -1.5 * j2 * r * r * std::cos(inclinationOf(user.initial)) / units.thrustScale *
               spiralIntegral(user.initial[0] / user.target[0], solver.scaledExhaustVelocity(), 7);
    }

    void report(const char* name, double t, const StageResult& r) {
        if (!verbose) return;
        std::printf("   stage %-13s t = %6.4f  res = %2d  iterations = %2ld  evaluations = %3ld  "
                    "rhs = %6ld  residual = %.2e%s\n",
                    name, t, r.code, r.iterations, r.evaluations, r.rhs, r.residual,
                    r.solved ? "" : "  (failed)");
    }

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

bool GuessFreeSolver::segment(const TransferPoint& to, const char* name) {
    const TransferPoint from = point;
    double t = 0.0, dt = 1.0;
    double previous[7];
    double previousDt = 0.0;
    bool switched = false, followed = false;
    while (t < 1.0) {
        if (overBudget()) return false;
        dt = std::min(dt, 1.0 - t);
        const TransferPoint trial = interpolate(from, to, t + dt);
        double xs[7];
        for (int k = 0; k < 7; ++k) xs[k] = x[k];
        // Secant predictor from the last two answers of this segment.
        if (previousDt > 0.0)
            for (int k = 0; k < 7; ++k) xs[k] += (x[k] - previous[k]) * (dt / previousDt);
        StageResult r;
        const bool ok = step(trial, xs, false, r, true);
        report(name, t + dt, r);
        if (ok) {
            for (int k = 0; k < 7; ++k) {
                previous[k] = x[k];
                x[k] = xs[k];
            }
            for (int k = 0; k < 16; ++k) reached[k] = r.final[k];
            trackNode();
            previousDt = dt;
            t += dt;
            point = trial;
            ++stages;
            if (r.iterations <= 3) dt *= 2.0;
        } else {
            dt *= 0.5;
            if (dt >= MIN_STEP) continue;
            // The branch of extremals followed so far turns back (a fold):
            // follow it by arclength through the fold, while it comes forward
            // again to the end of the segment.
            if (!followed && previousDt > 0.0) {
                followed = true;
                if (followThroughFold(from, to, t - previousDt, previous, t)) return true;
            }
            // Or it meets another: look for an extremal through eccentric
            // orbits at the point reached, and go on from it.
            if (switched || !branchSwitch()) return false;
            switched = true;
            switchedBranch = true;
            previousDt = 0.0;
            dt = std::max(MIN_STEP, 0.25 * (1.0 - t));
        }
    }
    point = to;
    return true;
}

bool GuessFreeSolver::followThroughFold(const TransferPoint& from, const TransferPoint& to,
                                        double ta, const double xa[7], double tb) {
    ShootingFunction shooting(definition, context);
    shooting.rhsLimit = solver.rhsLimit - solver.totalRhs;
    const ArclengthResult a =
        trackArclength(shooting, from, to, ta, xa, tb, x, ARCLENGTH_MAX_STEPS, verbose);
    solver.attempts += a.attempts;
    solver.totalEvaluations += a.evaluations;
    solver.totalRhs += a.rhs;
    if (!a.reached) return false;
    // The unknowns where the branch crosses t = 1, from its last two points.
    const double* p = a.zPrevious;
    const double* q = a.z;
    const double w = q[7] > p[7] ? (1.0 - p[7]) / (q[7] - p[7]) : 1.0;
    double y[7];
    for (int k = 0; k < 7; ++k) y[k] = p[k] + w * (q[k] - p[k]);
    StageResult r;
    const bool ok = step(to, y, false, r);
    report("fold", 1.0, r);
    if (!ok) return false;
    for (int k = 0; k < 7; ++k) x[k] = y[k];
    for (int k = 0; k < 16; ++k) reached[k] = r.final[k];
    trackNode();
    stages += a.steps + 1;
    point = to;
    return true;
}

bool GuessFreeSolver::branchSwitch() {
    const double kick = 0.25 * std::fabs(x[0]);
    for (int q = 0; q < 4 && !overBudget(); ++q) {
        double y[7];
        for (int k = 0; k < 7; ++k) y[k] = x[k];
        y[1] += kick * std::cos(q * PI / 2);
        y[2] += kick * std::sin(q * PI / 2);
        StageResult r = solver.solve(point, y, STEP_RTOL, KICK_MAX_ITER, STEP_TOLERANCE);
        report("branch", q * PI / 2, r);
        if (r.solved && std::hypot(y[1] - x[1], y[2] - x[2]) > 0.1 * kick) {
            for (int k = 0; k < 7; ++k) x[k] = y[k];
            for (int k = 0; k < 16; ++k) reached[k] = r.final[k];
            trackNode();
            ++stages;
            return true;
        }
    }
    return false;
}

PathResult GuessFreeSolver::walk(const PathOptions& options) {
    PathResult result;
    stages = 0;
    switchedBranch = false;
    const double j2 = options.j2Last || options.j2WithNode ? 0.0 : user.j2;
    const double i0 = inclinationOf(user.initial);
    const double e0 = eccentricityOf(user.initial);
    const bool inclinedStart = i0 > EQUATORIAL_I;
    const bool inclinedTarget = targetI > EQUATORIAL_I;

    // The closed-form neighbour: circles of the initial plane.
    TransferPoint base;
    base.initial[0] = user.initial[0];
    base.initial[3] = user.initial[3];
    base.initial[4] = user.initial[4];
    base.target[0] = user.target[0];
    base.target[3] = user.initial[3];
    base.target[4] = user.initial[4];
    base.j2 = j2;
    if (kind == C_ENERGY)
        base.form = TargetForm::Energy;
    else if (inclinedStart)
        base.form = TargetForm::OrbitFreeNode;  // J2 turns the plane, the spiral stays exact
    else
        base.form = TargetForm::Orbit;

    // A user transfer that is itself such a spiral is solved as posed.
    const bool circles = e0 < CIRCULAR_E && (kind == C_ENERGY || targetE < CIRCULAR_E);
    const bool samePlane =
        kind == C_ENERGY || (std::fabs(user.target[3] - user.initial[3]) < 1e-12 &&
                             std::fabs(user.target[4] - user.initial[4]) < 1e-12);
    const bool exact = circles && samePlane &&
                       (j2 == 0.0 || !inclinedStart || formFreesNode(user.form) || kind == C_ENERGY) &&
                       j2 == user.j2;
    if (exact) base = user;

    point = base;
    coplanarSpiralUnknowns(user.initial[0] / user.target[0], solver.scaledExhaustVelocity(), x);
    StageResult r;
    bool ok = step(point, x, exact, r);
    report("closed-form", 1.0, r);
    if (!ok) return result;
    for (int k = 0; k < 16; ++k) reached[k] = r.final[k];
    // The node: the spiral's drift picks the revolution of the node reached.
    nodeTrack = nodeOf(user.initial);
    if (inclinedStart && j2 != 0.0 && base.form != TargetForm::Orbit) {
        const double estimate = nodeTrack + spiralDrift(j2);
        const double n = std::atan2(reached[4], reached[3]);
        nodeTrack = n + 2.0 * PI * std::round((estimate - n) / (2.0 * PI));
    }
    ++stages;
    if (exact) {
        result.solved = true;
        result.closedForm = true;
        result.code = r.code;
        for (int k = 0; k < 7; ++k) result.x[k] = x[k];
        result.stages = stages;
        return result;
    }

    auto eccentricitySegment = [&]() -> bool {
        if (e0 < CIRCULAR_E && (kind == C_ENERGY || targetE < CIRCULAR_E)) return true;
        TransferPoint to = point;
        for (int k = 1; k < 3; ++k) to.initial[k] = user.initial[k];
        if (kind != C_ENERGY && targetE >= CIRCULAR_E) {
            if (user.form == TargetForm::Orbit) {
                to.target[1] = user.target[1];
                to.target[2] = user.target[2];
            } else {
                // A free pericentre (or a free node turning a fixed one): place the
                // apsidal line from the user's argument of pericentre and the node
                // reached, and let the last stage free it.
                const double node =
                    (formFreesNode(point.form) || point.form == TargetForm::Energy)
                        ? std::atan2(reached[4], reached[3])
                        : nodeOf(point.target);
                setEccentricity(to.target, targetE, targetAop + node + options.pericentreTurn);
            }
        }
        return segment(to, "eccentricity");
    };

    if (kind == C_ENERGY) {
        if (!eccentricitySegment()) return result;
    } else {
        if (options.eccentricityFirst && !eccentricitySegment()) return result;
        // Plane.
        if (inclinedStart && inclinedTarget) {
            TransferPoint to = point;
            setPlane(to.target, targetI, std::atan2(reached[4], reached[3]));
            if (!segment(to, "plane")) return result;
        } else if (inclinedStart && !inclinedTarget) {
            fixAt(TargetForm::Orbit);
            TransferPoint to = point;
            to.target[3] = to.target[4] = 0.0;
            if (!segment(to, "plane")) return result;
        } else if (!inclinedStart && inclinedTarget) {
            TransferPoint to = point;
            setPlane(to.target, targetI, nodeOf(user.target));
            if (!segment(to, "plane")) return result;
        }
        if (inclinedStart && inclinedTarget && point.form == TargetForm::OrbitFreeNode &&
            j2 == user.j2 && j2 != 0.0) {
            freeDrift = nodeTrack - nodeOf(user.initial);
            freeDriftKnown = true;
        }
        // Node.
        if (!formFreesNode(user.form) && point.form == TargetForm::OrbitFreeNode) {
            fixAt(TargetForm::Orbit);
            if (options.j2WithNode) {
                // Without J2 so far: turn the node by what the drift will not
                // do, then grow J2 with the node moving along its drift.
                const double drift = freeDriftKnown ? freeDrift : spiralDrift(user.j2);
                double deficit =
                    std::remainder(nodeOf(user.target) - (nodeTrack + drift), 2.0 * PI);
                if (options.longWayRound) deficit -= std::copysign(2.0 * PI, deficit);
                if (!moveNode(deficit, 0.0, false, "node")) return result;
                if (!moveNode(drift, user.j2, true, "j2+node")) return result;
            } else if (!moveNode(nodeTurn(nodeTrack, options.longWayRound), point.j2, true,
                                 "node")) {
                return result;
            }
        }
        if (!options.eccentricityFirst && !eccentricitySegment()) return result;
    }
    // J2 grown last, the free elements still free where they can be.
    if (options.j2Last && user.j2 != 0.0) {
        TransferPoint to = point;
        to.j2 = user.j2;
        if (!segment(to, "j2")) return result;
        if (!formFreesNode(user.form) && point.form != TargetForm::Orbit) {
            fixAt(TargetForm::Orbit);
        }
        if (!formFreesNode(user.form) &&
            !moveNode(nodeTurn(nodeTrack, options.longWayRound), point.j2, true, "node"))
            return result;
    }
    // The user's form, at the user's precision.
    ok = step(user, x, true, r, true);
    report(targetFormName(user.form), 1.0, r);
    if (!ok) return result;
    ++stages;
    result.solved = true;
    for (int k = 0; k < 7; ++k) result.x[k] = x[k];
    result.stages = stages;
    result.switchedBranch = switchedBranch;
    result.code = r.code;
    return result;
}

// Propagates the answer, fills the solution, prints the summary and writes
// the report, as the solve driver does on success.  False when the
// propagation fails or gives no transfer.
bool finish(const LtProblemDefinition& definition, LtProblemContext_ context, const double x[7],
            const Units& units, LtProblemSolution& solution, bool verbose) {
    for (int j = 0; j < 6; ++j) context.initguess[j] = x[j];
    context.initguess[6] = x[6];
    context.initguess_duration = x[6];
    const std::array<double, 6> scale = units.ScaleFactors();
    double finalState[16] = {};
    if (propagate(definition, context, verbose, finalState, scale.data()) <= 0) {
        if (verbose) std::printf("no solution: the final propagation failed\n");
        return false;
    }
    const double m0 = definition.state0.mass;
    const double mf = finalState[6];
    const double fth = definition.spacecraft.propulsion.Fth;
    const double g0Isp = definition.spacecraft.propulsion.g0Isp;
    const double dmcost = m0 - mf;
    const double dvcost = g0Isp * std::log(m0 / mf);
    const double duration = (m0 - mf) / (fth / g0Isp) * qv::DAYS_PER_SECOND;
    if (!(std::isfinite(dmcost) && dmcost > 0.0 && std::isfinite(dvcost) && dvcost > 0.0 &&
          std::isfinite(duration) && duration > 0.0)) {
        if (verbose) std::printf("no solution: the final propagation gives no transfer\n");
        return false;
    }
    solution.dmcost = dmcost;
    solution.dvcost = dvcost;
    solution.duration = duration;
    const double longitude = units.LongitudeFromTheta(x[6]);
    solution.nbRevolutions = longitude / qv::TWO_PI;
    for (int j = 0; j < 7; ++j) {
        solution.finalState[j] = finalState[j];
        solution.solution[j] = x[j];
    }
    for (int j = 0; j < 6; ++j) solution.scaling[j] = scale[j];
    if (verbose) {
        std::printf("Solution:\n");
        std::printf("   lambda    = %f %f %f %f %f %f,  theta=%f\n", x[0], x[1], x[2], x[3], x[4],
                    x[5], x[6]);
        std::printf("   longitude = %f rad (%.1f revs)\n", longitude, solution.nbRevolutions);
        std::printf("   tof       = %.3f days\n", solution.duration);
        std::printf("   dm        = %.3f kg\n", solution.dmcost);
        std::printf("   dv        = %.3f m/s\n", solution.dvcost);
        std::printf("   found by  = %s (%d stages, %d attempts)\n", solution.foundBy.c_str(),
                    solution.stages, solution.attempts);
    }
    if (!context.reportFilename.empty()) writeReport(context, definition, units, solution);
    return true;
}

}  // namespace

int solveAuto(LtProblemDefinition definition, LtProblemContext_ context,
              LtProblemSolution& solution, bool verbose, AutoSolveStatistics* stats) {
    // A definition that describes no transfer is refused before any work.
    CheckSolveInput(definition, context);
    CheckComputeSettings(context);
    targetFormOfKind(definition.constraintType);  // "Unknown constraint type!"
    if (verbose) std::printf("Solving without a guess...\n");
    GuessFreeSolver auto_(definition, context, verbose);
    StageSolver& solver = auto_.stageSolver();
    solver.rhsLimit = PATH_RHS_BUDGET;

    struct Found {
        double x[7];
        int stages;
        std::string by;
        double finalMass = 0.0;
        int code = 0;  // Newton code of the solve that gave the answer
        bool switchedBranch = false;
    };
    std::vector<Found> found;

    // The ways tried, in order; the first real answer ends the search.
    std::vector<PathOptions> paths(1);
    const bool j2 = definition.cj2 != 0.0;
    const bool fixedNode = !formFreesNode(auto_.userPoint().form);
    const bool eccentric = std::hypot(definition.state0.equinoctialA[1],
                                      definition.state0.equinoctialA[2]) >= CIRCULAR_E ||
                           definition.statef.keplerian[1] >= CIRCULAR_E;
    if (j2 && fixedNode) {
        paths.push_back(PathOptions{false, false, 0.0, false, true});
        paths.push_back(PathOptions{false, false, 0.0, true});
        paths.push_back(PathOptions{false, false, 0.0, true, true});
    }
    if (j2 && !fixedNode) paths.push_back(PathOptions{true, false, 0.0, false});
    if (eccentric) paths.push_back(PathOptions{false, true, 0.0, false});
    if (eccentric && formFreesPericentre(auto_.userPoint().form))
        for (double turn : {PI, PI / 2, -PI / 2}) paths.push_back(PathOptions{false, false, turn});
    // A candidate counts when the answer check passes for the user's own
    // terminal condition and the transfer propagates as the final solution
    // will be.
    auto accept = [&](Found f) {
        if (!auto_.verify(f.x, &f.finalMass) || !auto_.propagates(f.x)) return false;
        found.push_back(f);
        return true;
    };
    for (const PathOptions& p : paths) {
        if (auto_.overBudget()) break;
        const PathResult r = auto_.walk(p);
        Found f;
        for (int k = 0; k < 7; ++k) f.x[k] = r.x[k];
        f.stages = r.stages;
        f.code = r.code;
        f.switchedBranch = r.switchedBranch;
        f.by = r.closedForm ? "closed-form" : "continuation";
        if (r.solved && accept(f)) break;
    }

    // A large plane change: look for faster extremals through eccentric
    // orbits next to the one found.
    if (!found.empty() && !found[0].switchedBranch && auto_.planeChange() > PI / 4) {
        const Found first = found[0];
        const double kick = 0.25 * std::fabs(first.x[0]);
        for (int q = 0; q < 4 && !auto_.overBudget(); ++q) {
            Found f = first;
            if (auto_.kicked(first.x, kick, q * PI / 2, f.x, &f.code)) {
                f.stages = first.stages + 1;
                if (accept(f)) break;  // its mirror image through the plane is as fast
            }
        }
    }

    if (found.empty()) {
        // Last resort: random restarts as the solve driver's multi-start
        // draws them (standard normal costates, theta from (draw + 1) / 2),
        // within a budget of their own.
        std::mt19937 engine(5489u);
        std::normal_distribution<double> normal;
        solver.rhsLimit = solver.totalRhs + MULTISTART_RHS_BUDGET;
        for (int k = 0; k < MULTISTART_ATTEMPTS && solver.totalRhs < solver.rhsLimit; ++k) {
            Found f;
            for (int j = 0; j < 6; ++j) f.x[j] = normal(engine);
            f.x[6] = std::min(std::max((normal(engine) + 1.0) * 0.5, 1e-6),
                              solver.scaledExhaustVelocity());
            if (!auto_.restart(f.x, &f.code)) continue;
            f.stages = 1;
            f.by = "multi-start";
            if (accept(f)) break;
        }
    }

    if (stats) {
        stats->attempts = solver.attempts;
        stats->iterations = solver.totalIterations;
        stats->evaluations = solver.totalEvaluations;
        stats->rhs = solver.totalRhs;
        stats->stages = 0;
        stats->foundBy.clear();
    }
    solution.attempts = solver.attempts;
    if (found.empty()) {
        solution.res = -1;
        solution.foundBy.clear();
        solution.stages = 0;
        if (verbose)
            std::printf("No transfer found without a guess (%d Newton solves, %ld integrations, "
                        "%ld right-hand sides).\n",
                        solver.attempts, solver.totalEvaluations, solver.totalRhs);
        return -1;
    }
    // The fastest real answer: at constant thrust and exhaust velocity the
    // time of flight is the propellant burnt, so the largest final mass.
    const Found* best = &found[0];
    for (const Found& f : found)
        if (f.finalMass > best->finalMass) best = &f;
    solution.res = best->code;
    solution.foundBy = best->by;
    solution.stages = best->stages;
    if (!finish(definition, context, best->x, solver.units(), solution, verbose)) {
        solution.res = -1;
        return -1;
    }
    if (stats) {
        stats->stages = best->stages;
        stats->foundBy = best->by;
    }
    return 0;
}
