#include "guess/ContinuationPath.h"
#include "messages/Messages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "continuation/BranchSwitch.h"
#include "continuation/ContinuationStepper.h"
#include "guess/ArclengthTracker.h"
#include "guess/CoplanarSpiral.h"
#include "orbit/Constants.h"
#include "problem/PropagateDriver.h"

namespace {

using qv::PI;

// Newton settings of the intermediate steps: a loose precision (the next step
// corrects what is left) and few iterations (a step that needs many is
// better halved).
constexpr double STEP_RTOL = 1e-6;
constexpr int STEP_MAX_ITER = 5;
constexpr double STEP_TOLERANCE = 1e-4;
constexpr double SHORT_STEP = 0.1;
constexpr int SHORT_STEP_MAX_ITER = 8;
// The answer: the largest residual it may leave (the shooting problem's
// answer check, raised with a looser Newton tolerance as in the solve driver).
constexpr double ANSWER_TOLERANCE = 1e-6;
// Newton iterations of the last stage (the context's limit when lower): it
// starts from the answer of the same transfer posed in another form, or one
// step away, and converges in a few iterations or not at all; a hundred
// iterations there would spend a third of the work allowed to all paths.
constexpr int LAST_STAGE_MAX_ITER = 25;
// Newton iterations allowed from a kicked answer.
constexpr int KICK_MAX_ITER = 20;
// Points followed on a branch by arclength before giving up.
constexpr int ARCLENGTH_MAX_STEPS = 40;
// The integration tolerance of ContinuationPath::verifyResolved: a hundred
// times finer than the shooting's.
constexpr double RESOLVED_INTEGRATION_TOLERANCE = 1e-11;

}  // namespace

ContinuationPath::ContinuationPath(const LtProblemDefinition& d, const LtProblemContext_& c,
                                   bool verbose)
    : definition(d),
      compute(c.compute()),
      eclipseSolve(c.eclipseSolve()),
      verbose(verbose),
      solver(d, c.compute(), c.verbose) {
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
    inclinedStart = inclinationOf(user.initial) > EQUATORIAL_I;
    inclinedTarget = targetI > EQUATORIAL_I;
    user.form = regularTargetForm(kind, targetE, targetI);
    finalRtol = c.rTol > 0.0 && std::isfinite(c.rTol) ? c.rTol : 1e-8;
    finalMaxIter = std::min(c.maxIter > 0 ? c.maxIter : 50, LAST_STAGE_MAX_ITER);
    // As the solve driver: an answer to rTol may leave residuals of about
    // 10 rTol when Newton stops before its convergence turned quadratic.
    answerTolerance = std::max(ANSWER_TOLERANCE, 100.0 * std::min(finalRtol, 0.1));
}

bool ContinuationPath::verify(const double x[7], double* finalMass) {
    if (!checker) checker = std::make_unique<ShootingFunction>(definition, compute);
    const long before = checker->evaluations;
    const long rhsBefore = checker->rhs;
    const AnswerCheck c = checker->check(user, x, answerTolerance, &definition.statef);
    solver.totalEvaluations += checker->evaluations - before;
    solver.totalRhs += checker->rhs - rhsBefore;
    if (finalMass) *finalMass = c.finalMass;
    if (verbose && !c.usable) qv::print("   answer rejected: %s\n", c.reason.c_str());
    return c.usable;
}

bool ContinuationPath::verifyResolved(const double x[7]) {
    if (!checker) checker = std::make_unique<ShootingFunction>(definition, compute);
    const long before = checker->evaluations;
    const long rhsBefore = checker->rhs;
    const AnswerCheck c = checker->check(user, x, answerTolerance, &definition.statef,
                                         RESOLVED_INTEGRATION_TOLERANCE);
    solver.totalEvaluations += checker->evaluations - before;
    solver.totalRhs += checker->rhs - rhsBefore;
    if (verbose && !c.usable)
        qv::print("   answer rejected: integrated more finely, %s\n", c.reason.c_str());
    return c.usable;
}

double ContinuationPath::planeChange() const {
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

bool ContinuationPath::kicked(const double x[7], double kick, double phi, double y[7], int* code) {
    for (int k = 0; k < 7; ++k) y[k] = x[k];
    y[1] += kick * std::cos(phi);
    y[2] += kick * std::sin(phi);
    StageResult r = solver.solve(user, y, finalRtol, KICK_MAX_ITER, answerTolerance);
    report("kicked", phi, r);
    *code = r.code;
    return r.solved;
}

bool ContinuationPath::restart(double y[7], int* code) {
    StageResult r = solver.solve(user, y, finalRtol, MULTISTART_MAX_ITER, answerTolerance);
    report("multi-start", 1.0, r);
    *code = r.code;
    return r.solved;
}

bool ContinuationPath::propagates(const double x[7]) {
    // As the final propagation will run, without files.
    const double unknowns[8] = {x[0], x[1], x[2], x[3], x[4], x[5], x[6], 0.0};
    const std::array<double, 6> scale = solver.units().ScaleFactors();
    double final[16] = {};
    if (propagateUnknowns(definition, DynamicsSpec::Of(definition, compute, eclipseSolve),
                          OutputSettings(), unknowns, scale.data(), false, final, nullptr) <= 0) {
        if (verbose) qv::print("   answer rejected: its propagation fails\n");
        return false;
    }
    return final[6] > 0.0 && final[6] < definition.state0.mass;
}

bool ContinuationPath::step(const TransferPoint& to, double x[7], bool last, StageResult& r,
                            bool reuseJacobian, int maxIterations) {
    const double rtol = last ? finalRtol : STEP_RTOL;
    const int maxIter = last ? finalMaxIter : maxIterations > 0 ? maxIterations : STEP_MAX_ITER;
    const double tol = last ? answerTolerance : STEP_TOLERANCE;
    r = solver.solve(to, x, rtol, maxIter, tol, 2, reuseJacobian);
    return r.solved;
}

double ContinuationPath::nodeTurn(double from, bool other) const {
    double turn = std::remainder(nodeOf(user.target) - from, 2.0 * PI);
    if (point.j2 != 0.0) {
        const double drift = std::cos(targetI) >= 0.0 ? -1.0 : 1.0;
        if (turn * drift < 0.0 && std::fabs(turn) > PI / 4) turn += drift * 2.0 * PI;
    }
    if (other) turn -= std::copysign(2.0 * PI, turn);
    return turn;
}

bool ContinuationPath::moveNode(double turn, double j2End, bool toUser, const char* name) {
    const double from = nodeTrack;
    const double j2From = point.j2;
    if (verbose)
        qv::print("   %s: node %.2f deg turning %.2f deg, J2 %g -> %g\n", name,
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

void ContinuationPath::fixAt(TargetForm form) {
    for (int k = 1; k < 5; ++k) point.target[k] = reached[k];
    point.form = form;
}

void ContinuationPath::trackNode() {
    if (std::hypot(reached[3], reached[4]) < 1e-9) return;
    const double n = std::atan2(reached[4], reached[3]);
    nodeTrack += std::remainder(n - nodeTrack, 2.0 * PI);
}

double ContinuationPath::spiralDrift(double j2) const {
    const Units& units = solver.units();
    const double r = definition.radius / units.distance;
    return -1.5 * j2 * r * r * std::cos(inclinationOf(user.initial)) / units.thrustScale *
           spiralIntegral(user.initial[0] / user.target[0], solver.scaledExhaustVelocity(), 7);
}

void ContinuationPath::report(const char* name, double t, const StageResult& r) {
    if (!verbose) return;
    qv::print("   stage %-13s t = %6.4f  res = %2d  iterations = %2ld  evaluations = %3ld  "
              "rhs = %6ld  residual = %.2e%s\n",
              name, t, r.code, r.iterations, r.evaluations, r.rhs, r.residual,
              r.solved ? "" : "  (failed)");
}

// The members a fraction t of the way from the point where the segment
// starts to `to`, each solved by a short Newton from the stepper's
// prediction.  A stalled segment is rescued once by following its branch
// through the fold, then once by switching to another branch.
class ContinuationPath::Segment : public Homotopy {
public:
    Segment(ContinuationPath& path, const TransferPoint& to, const char* name)
        : path(path), from(path.point), to(to), name(name) {}

    Correction correct(double t, double h, double* x) override {
        const TransferPoint trial = interpolate(from, to, t);
        StageResult r;
        // Short steps are those near a fold, where Newton converges slowly:
        // they get a few more iterations before they are halved again.
        const bool ok = path.step(trial, x, false, r, true,
                                  h < SHORT_STEP ? SHORT_STEP_MAX_ITER : STEP_MAX_ITER);
        path.report(name, t, r);
        if (ok) path.advanceTo(trial, r);
        return Correction{ok, r.iterations};
    }

    bool exhausted() override { return path.overBudget(); }

    Rescue stalled(const Stall& s) override {
        // The branch of extremals followed so far turns back (a fold):
        // follow it by arclength through the fold, while it comes forward
        // again to the end of the segment.
        if (!followed && s.hasPrevious) {
            followed = true;
            if (path.followThroughFold(from, to, s.tPrevious, s.xPrevious, s.t))
                return Rescue::Reached;
        }
        // Or it meets another: look for an extremal through eccentric
        // orbits at the point reached, and go on from it.
        if (switched || !path.branchSwitch()) return Rescue::GiveUp;
        switched = true;
        path.switchedBranch = true;
        return Rescue::Resumed;
    }

private:
    ContinuationPath& path;
    const TransferPoint from;
    const TransferPoint& to;
    const char* name;
    bool followed = false;
    bool switched = false;
};

bool ContinuationPath::segment(const TransferPoint& to, const char* name) {
    Segment homotopy(*this, to, name);
    const StepperRun run = ContinuationStepper(StepAdjuster::GeometryPath()).run(homotopy, x, 7);
    if (run.outcome != StepperOutcome::Reached) return false;
    point = to;
    return true;
}

void ContinuationPath::advanceTo(const TransferPoint& to, const StageResult& r) {
    for (int k = 0; k < 16; ++k) reached[k] = r.final[k];
    trackNode();
    point = to;
    ++stages;
}

bool ContinuationPath::followThroughFold(const TransferPoint& from, const TransferPoint& to,
                                        double ta, const double xa[7], double tb) {
    ShootingFunction shooting(definition, compute);
    shooting.rhsLimit = solver.rhsLimit - solver.totalRhs;
    const ArclengthResult a =
        trackArclength(shooting, from, to, ta, xa, tb, x, ARCLENGTH_MAX_STEPS, verbose);
    solver.attempts += a.branch.attempts;
    solver.totalEvaluations += a.evaluations;
    solver.totalRhs += a.rhs;
    if (!a.branch.reached) return false;
    // The unknowns where the branch crosses t = 1, from its last two points.
    double y[7];
    crossingOfEnd(a.branch, 7, y);
    StageResult r;
    const bool ok = step(to, y, false, r);
    report("fold", 1.0, r);
    if (!ok) return false;
    for (int k = 0; k < 7; ++k) x[k] = y[k];
    stages += a.branch.points;
    advanceTo(to, r);
    return true;
}

bool ContinuationPath::branchSwitch() {
    BranchKick kick;  // along the costates of ex and ey
    kick.first = 1;
    kick.second = 2;
    kick.size = 0.25 * std::fabs(x[0]);
    double final[16];
    const auto solve = [&](double angle, double* y) {
        const StageResult r = solver.solve(point, y, STEP_RTOL, KICK_MAX_ITER, STEP_TOLERANCE);
        report("branch", angle, r);
        if (r.solved)
            for (int k = 0; k < 16; ++k) final[k] = r.final[k];
        return r.solved;
    };
    double y[7];
    if (!switchBranch(x, 7, kick, solve, [this] { return overBudget(); }, y)) return false;
    for (int k = 0; k < 7; ++k) x[k] = y[k];
    StageResult r;
    for (int k = 0; k < 16; ++k) r.final[k] = final[k];
    advanceTo(point, r);
    return true;
}

TransferPoint ContinuationPath::closedFormNeighbour(double j2, double targetSma) const {
    TransferPoint base;
    base.initial[0] = user.initial[0];
    base.initial[3] = user.initial[3];
    base.initial[4] = user.initial[4];
    base.target[0] = targetSma > 0.0 ? targetSma : user.target[0];
    base.target[3] = user.initial[3];
    base.target[4] = user.initial[4];
    base.j2 = j2;
    if (kind == C_ENERGY)
        base.form = TargetForm::Energy;
    else if (inclinedStart)
        base.form = TargetForm::OrbitFreeNode;  // J2 turns the plane, the spiral stays exact
    else
        base.form = TargetForm::Orbit;
    return base;
}

bool ContinuationPath::isClosedFormSpiral(double j2) const {
    const bool circles = eccentricityOf(user.initial) < CIRCULAR_E &&
                         (kind == C_ENERGY || targetE < CIRCULAR_E);
    const bool samePlane =
        kind == C_ENERGY || (std::fabs(user.target[3] - user.initial[3]) < 1e-12 &&
                             std::fabs(user.target[4] - user.initial[4]) < 1e-12);
    return circles && samePlane &&
           (j2 == 0.0 || !inclinedStart || formFreesNode(user.form) || kind == C_ENERGY) &&
           j2 == user.j2;
}

bool ContinuationPath::solveClosedForm(bool last, StageResult& r) {
    coplanarSpiralUnknowns(user.initial[0] / point.target[0], solver.scaledExhaustVelocity(), x);
    const bool ok = step(point, x, last, r);
    report("closed-form", 1.0, r);
    if (!ok) return false;
    for (int k = 0; k < 16; ++k) reached[k] = r.final[k];
    // The node: the spiral's drift picks the revolution of the node reached.
    nodeTrack = nodeOf(user.initial);
    if (inclinedStart && point.j2 != 0.0 && point.form != TargetForm::Orbit) {
        const double estimate = nodeTrack + spiralDrift(point.j2);
        const double n = std::atan2(reached[4], reached[3]);
        nodeTrack = n + 2.0 * PI * std::round((estimate - n) / (2.0 * PI));
    }
    ++stages;
    return true;
}

bool ContinuationPath::eccentricitySegment(const PathOptions& options) {
    if (eccentricityOf(user.initial) < CIRCULAR_E && (kind == C_ENERGY || targetE < CIRCULAR_E))
        return true;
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
            const double node = (formFreesNode(point.form) || point.form == TargetForm::Energy)
                                    ? std::atan2(reached[4], reached[3])
                                    : nodeOf(point.target);
            setEccentricity(to.target, targetE, targetAop + node + options.pericentreTurn);
        }
    }
    return segment(to, "eccentricity");
}

bool ContinuationPath::planeSegment() {
    TransferPoint to = point;
    if (inclinedStart && inclinedTarget) {
        setPlane(to.target, targetI, std::atan2(reached[4], reached[3]));
    } else if (inclinedStart && !inclinedTarget) {
        fixAt(TargetForm::Orbit);
        to = point;
        to.target[3] = to.target[4] = 0.0;
    } else if (!inclinedStart && inclinedTarget) {
        setPlane(to.target, targetI, nodeOf(user.target));
    } else {
        return true;  // both equatorial
    }
    return segment(to, "plane");
}

bool ContinuationPath::nodeStages(const PathOptions& options) {
    if (formFreesNode(user.form) || point.form != TargetForm::OrbitFreeNode) return true;
    fixAt(TargetForm::Orbit);
    if (!options.j2WithNode)
        return moveNode(nodeTurn(nodeTrack, options.longWayRound), point.j2, true, "node");
    // Without J2 so far: turn the node by what the drift will not do, then
    // grow J2 with the node moving along its drift.
    const double drift = freeDriftKnown ? freeDrift : spiralDrift(user.j2);
    double deficit = std::remainder(nodeOf(user.target) - (nodeTrack + drift), 2.0 * PI);
    if (options.longWayRound) deficit -= std::copysign(2.0 * PI, deficit);
    return moveNode(deficit, 0.0, false, "node") && moveNode(drift, user.j2, true, "j2+node");
}

bool ContinuationPath::j2Stage(const PathOptions& options) {
    // J2 grown last (asked for, or left to grow because no node stage took
    // it along: an equatorial target has no node to turn), the free
    // elements still free where they can be.
    if (point.j2 == user.j2) return true;
    TransferPoint to = point;
    to.j2 = user.j2;
    if (!segment(to, "j2")) return false;
    if (formFreesNode(user.form)) return true;
    if (point.form != TargetForm::Orbit) fixAt(TargetForm::Orbit);
    return !inclinedTarget ||
           moveNode(nodeTurn(nodeTrack, options.longWayRound), point.j2, true, "node");
}

bool ContinuationPath::detourStages(const PathOptions& options) {
    // The plane change's axis: the line where the initial and target planes
    // meet (their nodes' line when both are turned about it).
    const double i0 = inclinationOf(user.initial), node0 = nodeOf(user.initial);
    const double n0[3] = {std::sin(i0) * std::sin(node0), -std::sin(i0) * std::cos(node0),
                          std::cos(i0)};
    const double nodeF = formFreesNode(user.form) ? node0 : nodeOf(user.target);
    const double nf[3] = {std::sin(targetI) * std::sin(nodeF), -std::sin(targetI) * std::cos(nodeF),
                          std::cos(targetI)};
    double axis[3] = {n0[1] * nf[2] - n0[2] * nf[1], n0[2] * nf[0] - n0[0] * nf[2],
                      n0[0] * nf[1] - n0[1] * nf[0]};
    if (std::hypot(axis[0], std::hypot(axis[1], axis[2])) < 1e-9) {
        axis[0] = std::cos(node0);
        axis[1] = std::sin(node0);
        axis[2] = 0.0;
    }
    // Its longitude in the initial plane, measured as the true longitude is
    // (from the equinoctial frame's first axis f).
    double f[3], g[3];
    {
        const double hx = user.initial[3], hy = user.initial[4];
        const double chi = 1.0 + hx * hx + hy * hy;
        f[0] = (1.0 + hx * hx - hy * hy) / chi;
        f[1] = 2.0 * hx * hy / chi;
        f[2] = -2.0 * hy / chi;
        g[0] = 2.0 * hx * hy / chi;
        g[1] = (1.0 - hx * hx + hy * hy) / chi;
        g[2] = 2.0 * hx / chi;
    }
    const double axisLongitude = std::atan2(axis[0] * g[0] + axis[1] * g[1] + axis[2] * g[2],
                                            axis[0] * f[0] + axis[1] * f[1] + axis[2] * f[2]);
    // Up: the ellipse in the initial plane, its apocentre on the axis (or
    // turned from it).
    if (point.form != TargetForm::Orbit) fixAt(TargetForm::Orbit);
    TransferPoint to = point;
    const double sma = options.detourSma * std::max(user.initial[0], user.target[0]);
    to.target[0] = sma;
    setEccentricity(to.target, options.detourEccentricity,
                    axisLongitude + PI + options.detourApse);
    if (!segment(to, "apse")) return false;
    // Across: the target plane turned into the user's, the ellipse with it.
    to = point;
    setPlane(to.target, targetI, nodeF);
    if (!segment(to, "plane")) return false;
    // Down: the user's target in its regular form, from the user's initial
    // orbit.
    to = point;
    for (int k = 1; k < 3; ++k) to.initial[k] = user.initial[k];
    to.target[0] = user.target[0];
    if (kind != C_ENERGY && targetE >= CIRCULAR_E && user.form == TargetForm::Orbit) {
        to.target[1] = user.target[1];
        to.target[2] = user.target[2];
    } else {
        setEccentricity(to.target, kind == C_ENERGY ? 0.0 : targetE,
                        targetAop + std::atan2(reached[4], reached[3]));
    }
    if (!formFreesNode(user.form)) {
        to.target[3] = user.target[3];
        to.target[4] = user.target[4];
    }
    return segment(to, "circle");
}

bool ContinuationPath::walkTheStages(const PathOptions& options, double j2) {
    if (options.detourEccentricity > 0.0) return detourStages(options) && j2Stage(options);
    if (kind == C_ENERGY) return eccentricitySegment(options) && j2Stage(options);
    if (options.eccentricityFirst && !eccentricitySegment(options)) return false;
    if (!planeSegment()) return false;
    // The node's drift under J2 with the node free, for a later path that
    // grows J2 with the node.
    if (inclinedStart && inclinedTarget && point.form == TargetForm::OrbitFreeNode &&
        j2 == user.j2 && j2 != 0.0) {
        freeDrift = nodeTrack - nodeOf(user.initial);
        freeDriftKnown = true;
    }
    if (!nodeStages(options)) return false;
    if (!options.eccentricityFirst && !eccentricitySegment(options)) return false;
    return j2Stage(options);
}

bool ContinuationPath::solveUsersForm(StageResult& r) {
    const bool ok = step(user, x, true, r, true);
    report(targetFormName(user.form), 1.0, r);
    if (!ok) {
        // Newton can fail on a point that already solves the user's form:
        // where that form has a family of answers (an equatorial start with
        // a free node: every node is as good, and the Jacobian is singular
        // along the family), the last stage's answer is one of them.
        if (!verify(x)) return false;
        r.code = 0;
    }
    ++stages;
    return true;
}

PathResult ContinuationPath::answer(int code, bool closedForm) const {
    PathResult result;
    result.solved = true;
    for (int k = 0; k < 7; ++k) result.x[k] = x[k];
    result.stages = stages;
    result.closedForm = closedForm;
    result.switchedBranch = switchedBranch;
    result.code = code;
    return result;
}

PathResult ContinuationPath::walk(const PathOptions& options) {
    stages = 0;
    switchedBranch = false;
    const double j2 = options.j2Last || options.j2WithNode ? 0.0 : user.j2;
    // A user transfer that is itself a spiral between circles is solved as
    // posed; any other starts from its closed-form neighbour.
    const bool detour = options.detourEccentricity > 0.0;
    const bool spiral = !detour && isClosedFormSpiral(j2);
    // A detour starts from the spiral to the circle of its semi-major axis.
    point = spiral ? user
                   : closedFormNeighbour(
                         j2, detour ? options.detourSma *
                                          std::max(user.initial[0], user.target[0])
                                    : 0.0);
    StageResult r;
    if (!solveClosedForm(spiral, r)) return PathResult{};
    if (spiral) return answer(r.code, true);
    if (!walkTheStages(options, j2)) return PathResult{};
    if (!solveUsersForm(r)) return PathResult{};
    return answer(r.code, false);
}
