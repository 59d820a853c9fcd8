#include "guess/ContinuationPath.h"
#include "messages/Messages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "guess/ArclengthTracker.h"
#include "guess/CoplanarSpiral.h"
#include "problem/PropagateDriver.h"

namespace {

constexpr double PI = 3.141592653589793;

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
// Smallest continuation step before a segment is given up.
constexpr double MIN_STEP = 1.0 / 256.0;

}  // namespace

ContinuationPath::ContinuationPath(const LtProblemDefinition& d, const LtProblemContext_& c,
                                   bool verbose)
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
    finalMaxIter = std::min(c.maxIter > 0 ? c.maxIter : 50, LAST_STAGE_MAX_ITER);
    // As the solve driver: an answer to rTol may leave residuals of about
    // 10 rTol when Newton stops before its convergence turned quadratic.
    answerTolerance = std::max(ANSWER_TOLERANCE, 100.0 * std::min(finalRtol, 0.1));
}

bool ContinuationPath::verify(const double x[7], double* finalMass) {
    if (!checker) checker = std::make_unique<ShootingFunction>(definition, context);
    const long before = checker->evaluations;
    const long rhsBefore = checker->rhs;
    const AnswerCheck c = checker->check(user, x, answerTolerance, &definition.statef);
    solver.totalEvaluations += checker->evaluations - before;
    solver.totalRhs += checker->rhs - rhsBefore;
    if (finalMass) *finalMass = c.finalMass;
    if (verbose && !c.usable) qv::print("   answer rejected: %s\n", c.reason.c_str());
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
    LtProblemContext_ c = context;
    c.outputFilename.clear();
    c.reportFilename.clear();
    for (int j = 0; j < 6; ++j) c.initguess[j] = x[j];
    c.initguess[6] = x[6];
    c.initguess_duration = x[6];
    const std::array<double, 6> scale = solver.units().ScaleFactors();
    double final[16] = {};
    if (propagate(definition, c, false, final, scale.data()) <= 0) {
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

bool ContinuationPath::segment(const TransferPoint& to, const char* name) {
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
        // Short steps are those near a fold, where Newton converges slowly:
        // they get a few more iterations before they are halved again.
        const bool ok = step(trial, xs, false, r, true,
                             dt < SHORT_STEP ? SHORT_STEP_MAX_ITER : STEP_MAX_ITER);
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

bool ContinuationPath::followThroughFold(const TransferPoint& from, const TransferPoint& to,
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

bool ContinuationPath::branchSwitch() {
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

PathResult ContinuationPath::walk(const PathOptions& options) {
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
    // J2 grown last (asked for, or left to grow because no node stage took
    // it along: an equatorial target has no node to turn), the free
    // elements still free where they can be.
    if (point.j2 != user.j2) {
        TransferPoint to = point;
        to.j2 = user.j2;
        if (!segment(to, "j2")) return result;
        if (!formFreesNode(user.form) && point.form != TargetForm::Orbit) {
            fixAt(TargetForm::Orbit);
        }
        if (!formFreesNode(user.form) && inclinedTarget &&
            !moveNode(nodeTurn(nodeTrack, options.longWayRound), point.j2, true, "node"))
            return result;
    }
    // The user's form, at the user's precision.
    ok = step(user, x, true, r, true);
    report(targetFormName(user.form), 1.0, r);
    if (!ok) {
        // Newton can fail on a point that already solves the user's form:
        // where that form has a family of answers (an equatorial start with
        // a free node: every node is as good, and the Jacobian is singular
        // along the family), the last stage's answer is one of them.
        if (!verify(x)) return result;
        r.code = 0;
    }
    ++stages;
    result.solved = true;
    for (int k = 0; k < 7; ++k) result.x[k] = x[k];
    result.stages = stages;
    result.switchedBranch = switchedBranch;
    result.code = r.code;
    return result;
}
