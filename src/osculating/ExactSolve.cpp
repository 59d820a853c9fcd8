#include "osculating/ExactSolve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "continuation/ContinuationStepper.h"
#include "guess/TargetForm.h"
#include "messages/Messages.h"
#include "newton/NonLinearEquationSolver.h"
#include "orbit/Constants.h"
#include "osculating/AveragedSteering.h"
#include "osculating/ExactShooting.h"
#include "shooting/ShootingFactory.h"

namespace qv {

namespace {

// The extremal as the sampler integrates it: full thrust along the law of its
// own costates.
class ExtremalFlown : public FlownSystem {
public:
    explicit ExtremalFlown(const OsculatingEquations& e) : equations(e) {}
    int dimension() const override { return OSC_DIM; }
    void derivatives(double, const double* y, double* dy) override {
        equations.Rates(y, 1.0, dy);
    }
    void Control(double, const double* y, double& throttle, double u[3]) override {
        throttle = 1.0;
        if (!equations.Direction(y, y + OSC_STATE, u)) u[0] = u[1] = u[2] = std::nan("");
    }
    int SampleCostates(const double* y, double* out) const override {
        for (int k = 0; k < 7; ++k) out[k] = y[OSC_STATE + k];
        return 7;
    }

private:
    OsculatingEquations equations;
};

// The constraint of the transfer's kind in its regular form: at a circular
// or equatorial target the kinds that fix e through e^2 or i through its
// tangent are flat, and the same orbits are fixed through ex, ey or hx, hy.
std::unique_ptr<TerminalConstraintBase> ConstraintOf(const LtProblemDefinition& definition,
                                                     double distanceUnit) {
    const State& t = definition.statef;
    std::unique_ptr<TerminalConstraintBase> c = makeTargetConstraint(
        regularTargetForm(definition.constraintType, t.eccentricity(), t.inclination()));
    c->SetTarget(definition.statef);
    c->SetDistanceUnit(distanceUnit);
    return c;
}

void RefuseShadow(const LtProblemDefinition& definition) {
    if (definition.eclipses.model != ECLIPSE_NONE)
        throw LtException(
            "The exact refinement does not model the Earth's shadow: refine the transfer "
            "without eclipses, or fly its averaged answer (which models them)");
}

void CheckSettings(const ExactSettings& s) {
    if (!(s.tolerance > 0.0 && s.tolerance < 1e-6))
        throw LtException("Exact refinement: the integration tolerance must lie in (0, 1e-6)");
    if (!(s.newtonTolerance > 0.0 && s.newtonTolerance < 1e-2))
        throw LtException("Exact refinement: the Newton tolerance must lie in (0, 1e-2)");
    if (!(s.revolutionsPerArc >= 0.0) || !std::isfinite(s.revolutionsPerArc))
        throw LtException("Exact refinement: revolutionsPerArc must be 0 or more");
    if (s.maxIterations < 1) throw LtException("Exact refinement: maxIterations must be at least 1");
    if (s.pointsPerRevolution < 1 || s.pointsPerRevolution > 100000)
        throw LtException("Exact refinement: pointsPerRevolution must lie between 1 and 100000");
}

// The units of the transfer at another thrust: F~ grows with it, the seconds
// per unit of tau shrink.
void ScalingAtThrust(const double from[6], double ratio, double to[6]) {
    for (int k = 0; k < 6; ++k) to[k] = from[k];
    to[3] = from[3] * ratio;
    to[5] = from[5] / ratio;
}

// The answer of a converged (or not) shooting: figures and trajectory.
void Finish(const TransferFrame& frame, ExactShooting& shooting, const double* X,
            const ExactSettings& settings, ExactSolution& out) {
    out.arcs = shooting.arcs();
    out.unknowns[7] = ExactShooting::FinalTime(X);
    for (int j = 0; j < 7; ++j) out.unknowns[j] = X[j];
    out.scaling[0] = frame.distanceUnit;
    out.scaling[1] = frame.muReference;
    out.scaling[2] = frame.massUnit;
    out.scaling[3] = frame.thrustScale;
    out.scaling[4] = frame.velocityUnit;
    out.scaling[5] = frame.secondsPerTau;
    out.departureLongitude = frame.initial[5];
    out.newtonIterations += shooting.lastStatistics.iterations;
    out.rhsEvaluations += shooting.RhsEvaluations();
    if (!out.solved) return;

    // The trajectory, arc by arc from the converged nodes (one integration
    // over the whole transfer would amplify the rounding of its start).
    const double tauf = ExactShooting::FinalTime(X);
    ExtremalFlown system(OsculatingEquations(frame.parameters));
    const std::vector<double>& s = shooting.fractions();
    double z[OSC_DIM];
    for (int k = 1; k <= shooting.arcs(); ++k) {
        if (k == 1) {
            shooting.InitialVector(X, z);
        } else {
            const int c = 8 + 15 * (k - 2);
            for (int i = 0; i < OSC_DIM; ++i) z[i] = X[c + i];
        }
        FlySystem(system, frame, z, s[k - 1] * tauf, s[k] * tauf, settings.pointsPerRevolution,
                  settings.tolerance, out.trajectory);
    }
    out.trajectory.departureLongitude = frame.initial[5];
    out.trajectory.miss = MissAgainstTarget(frame, out.trajectory.finalElements);
    out.time = tauf * frame.secondsPerTau;
    out.propellant = out.trajectory.propellant;
    out.revolutions = (out.trajectory.finalElements[5] - frame.initial[5]) / TWO_PI;
    out.trajectory.averagedTime = out.averagedTime;
    out.trajectory.averagedPropellant = out.averagedPropellant;
}

// The largest |residual| at X (infinite where it cannot be evaluated).
double ResidualAt(ExactShooting& shooting, const std::vector<double>& X) {
    std::vector<double> f(X.size());
    if (shooting.FCN(static_cast<int>(X.size()), X.data(), f.data()) != 0)
        return std::numeric_limits<double>::infinity();
    return shooting.ResidualNorm();
}

// The costate of the true longitude that makes H = 0 at z (the averaged
// answer has none: its costates are those of the mean elements, and along the
// exact extremal the short-period variation of the thrust's part of H is
// what lambda_L * L' balances).  A few Newton steps on lambda_L, dH/dlambda_L
// being the longitude's rate.
void BalanceHamiltonian(const OsculatingEquations& eq, double* z) {
    try {
        for (int it = 0; it < 4; ++it) {
            double dz[OSC_DIM];
            const double H = eq.Rates(z, 1.0, dz);
            if (!(dz[5] > 0.0)) return;
            z[OSC_STATE + 5] -= H / dz[5];
        }
    } catch (const OsculatingDomainError&) {
    }
}

// Runs the shooting from X; true when it converged to a transfer.  Over many
// revolutions the residual's rounding (that of the integration) can keep
// NLEQ1 from meeting a tight precision: a point whose residuals are far
// below what the answer check asks is a solution whatever NLEQ1 says.
bool Converge(ExactShooting& shooting, std::vector<double>& X, const ExactSettings& settings,
              ExactSolution& out) {
    constexpr double kConverged = 1e-9;  // residual of a point taken as it is
    const std::vector<double> start = X;
    const double atStart = ResidualAt(shooting, X);
    int code = shooting.Solve(X.data(), settings.newtonTolerance, settings.maxIterations,
                              settings.monitor, 2);
    double residual = ResidualAt(shooting, X);
    if (!IsSolutionUsable(code) && !(residual <= kConverged)) {
        // Once more from the start, with the damping of a highly nonlinear
        // problem.
        out.newtonIterations += shooting.lastStatistics.iterations;
        X = start;
        code = shooting.Solve(X.data(), settings.newtonTolerance, settings.maxIterations,
                              settings.monitor, 3);
        residual = ResidualAt(shooting, X);
    }
    if (!(residual <= atStart) && atStart <= kConverged) {
        X = start;
        residual = atStart;
    }
    out.newtonCode = code;
    if (!IsSolutionUsable(code) && !(residual <= kConverged)) {
        char text[200];
        std::snprintf(text, sizeof text, "Newton's method found no exact transfer: %s (code %d)",
                      Nleq1CodeDescription(code), code);
        out.message = text;
        return false;
    }
    // The answer check: the residuals at the returned point.
    std::vector<double> f(X.size());
    if (shooting.FCN(static_cast<int>(X.size()), X.data(), f.data()) != 0 ||
        !(shooting.ResidualNorm() <= 1e-7)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Newton's method stopped on a point that is no transfer (largest "
                      "residual %.3g)",
                      shooting.ResidualNorm());
        out.message = text;
        return false;
    }
    out.residual = shooting.ResidualNorm();
    out.message = "solved";
    return true;
}

// The shooting from X without J2, then with J2 brought from 0 to its value
// in steps (halved after a failure), each Newton solve started from the last
// answer.
bool ContinueInJ2(ExactShooting& shooting, const OsculatingParameters& full,
                  std::vector<double>& X, const ExactSettings& settings, ExactSolution& out) {
    OsculatingParameters p = full;
    p.j2 = 0.0;
    shooting.SetParameters(p);
    bool solved = Converge(shooting, X, settings, out);
    double t = 0.0, h = 0.25;
    while (solved && t < 1.0) {
        const double next = std::min(1.0, t + h);
        std::vector<double> trial = X;
        p.j2 = full.j2 * next;
        shooting.SetParameters(p);
        if (Converge(shooting, trial, settings, out)) {
            X = trial;
            t = next;
            h = std::min(0.5, 2.0 * h);
        } else {
            h *= 0.5;
            if (h < 1.0 / 64.0) solved = false;
        }
    }
    shooting.SetParameters(full);
    if (!solved && out.message == "solved")
        out.message = "the continuation in J2 from the transfer without it stalled";
    return solved && t >= 1.0;
}

}  // namespace

ExactSolution SolveExact(const LtProblemDefinition& definition, const LtProblemContext_& context,
                         const LtProblemSolution& solution, const ExactSettings& settings) {
    RefuseShadow(definition);
    CheckSettings(settings);
    if (!(solution.duration > 0.0) || !std::isfinite(solution.duration))
        throw LtException(
            "Exact refinement: the answer has no time of flight: solve the transfer first");
    const TransferFrame frame =
        TransferFrame::Of(definition, solution.scaling.data(), settings.departureLongitude);
    const AveragedSteering steering(definition, context, solution);
    const double tauEnd = solution.duration * SECONDS_PER_DAY / frame.secondsPerTau;

    ExactSolution out;
    out.thrust = definition.spacecraft.propulsion.Fth;
    out.averagedTime = solution.duration * SECONDS_PER_DAY;
    out.averagedPropellant = solution.dmcost;

    // The nodes: the flight steered by the averaged answer in the frame's
    // equations, sampled every half revolution, and the averaged costates.
    auto nodesOf = [&](const TransferFrame& fr, std::vector<double>& fractions,
                       std::vector<double>& nodes) {
        FlightResult flight;
        FlightSystem system(fr, steering);
        FlySystem(system, fr, fr.initial, 0.0, tauEnd, 2, settings.tolerance * 10.0, flight);
        out.rhsEvaluations += flight.rhsEvaluations;
        const std::size_t width = flight.names.size();
        const double revolutions = (flight.finalElements[5] - fr.initial[5]) / TWO_PI;
        int arcs = 1;
        if (settings.revolutionsPerArc > 0.0)
            arcs = std::max(1, static_cast<int>(std::lround(revolutions / settings.revolutionsPerArc)));
        // Rows 1 .. rows-2 are the half revolutions from the departure; of
        // the two in a node's revolution the node takes the one clearly
        // farther from the body (on an eccentric orbit), where the orbit
        // moves slowest and J2 is weakest, else the whole revolution.
        const int inner = static_cast<int>(flight.rows) - 2;
        const int turns = (inner + 1) / 2;
        arcs = std::min(arcs, std::max(1, turns));
        auto altitude = [&](int row) {
            return flight.values[static_cast<std::size_t>(row) * width + 21];
        };
        fractions.assign(1, 0.0);
        nodes.clear();
        int lastRow = 0;
        for (int k = 1; k < arcs; ++k) {
            const int full = 2 * static_cast<int>(std::lround(k * static_cast<double>(turns) / arcs));
            int row = full;
            if (full - 1 > lastRow &&
                (full > inner || altitude(full - 1) > 1.02 * altitude(full) + 1e3))
                row = full - 1;
            if (row <= lastRow || row > inner) continue;
            lastRow = row;
            const double* r = flight.values.data() + static_cast<std::size_t>(row) * width;
            const double tau = r[0] / fr.secondsPerTau;
            double lambda[6];
            steering.Costates(tau, lambda);
            double z[OSC_DIM] = {r[7] / fr.distanceUnit, r[8], r[9], r[10], r[11], r[12],
                                 r[13] / fr.massUnit, lambda[0], lambda[1], lambda[2],
                                 lambda[3], lambda[4], 0.0, steering.MassCostate(tau)};
            BalanceHamiltonian(OsculatingEquations(fr.parameters), z);
            nodes.insert(nodes.end(), z, z + OSC_DIM);
            fractions.push_back(tau / tauEnd);
        }
        fractions.push_back(1.0);
    };

    std::unique_ptr<TerminalConstraintBase> constraint = ConstraintOf(definition, frame.distanceUnit);
    double costates0[7] = {solution.solution[0], solution.solution[1],
                           solution.solution[2], solution.solution[3],
                           solution.solution[4], 0.0,
                           solution.solution[5]};
    {
        double z0[OSC_DIM];
        for (int k = 0; k < OSC_STATE; ++k) z0[k] = frame.initial[k];
        for (int k = 0; k < 7; ++k) z0[OSC_STATE + k] = costates0[k];
        BalanceHamiltonian(OsculatingEquations(frame.parameters), z0);
        costates0[5] = z0[OSC_STATE + 5];
    }
    std::vector<double> fractions, nodes;
    nodesOf(frame, fractions, nodes);
    auto shooting = std::make_unique<ExactShooting>(OsculatingEquations(frame.parameters),
                                                    *constraint, frame.initial, fractions,
                                                    settings.tolerance);
    std::vector<double> X(shooting->unknowns());
    shooting->Pack(costates0, tauEnd, nodes, X.data());
    if (settings.monitor > 0)
        print("Exact refinement: %d arc%s of multiple shooting, %d unknowns\n", shooting->arcs(),
              shooting->arcs() == 1 ? "" : "s", shooting->unknowns());
    out.solved = Converge(*shooting, X, settings, out);
    if (!out.solved && frame.parameters.j2 != 0.0) {
        // The short-period J2 terms (at a low perigee, on an inclined orbit)
        // can leave the averaged start too far: the transfer without them
        // first, from a flight without them, then J2 grown back.
        out.newtonIterations += shooting->lastStatistics.iterations;
        out.rhsEvaluations += shooting->RhsEvaluations();
        TransferFrame plain = frame;
        plain.parameters.j2 = 0.0;
        nodesOf(plain, fractions, nodes);
        shooting = std::make_unique<ExactShooting>(OsculatingEquations(plain.parameters),
                                                   *constraint, frame.initial, fractions,
                                                   settings.tolerance);
        X.assign(shooting->unknowns(), 0.0);
        shooting->Pack(costates0, tauEnd, nodes, X.data());
        out.solved = ContinueInJ2(*shooting, frame.parameters, X, settings, out);
    }
    Finish(frame, *shooting, X.data(), settings, out);
    return out;
}

ExactSolution SolveExactFrom(const LtProblemDefinition& definition, const double x[8],
                             const double scaling[6], const ExactSettings& settings) {
    RefuseShadow(definition);
    CheckSettings(settings);
    const TransferFrame frame = TransferFrame::Of(definition, scaling, settings.departureLongitude);
    std::unique_ptr<TerminalConstraintBase> constraint = ConstraintOf(definition, frame.distanceUnit);
    ExactShooting shooting(OsculatingEquations(frame.parameters), *constraint, frame.initial,
                           std::vector<double>{0.0, 1.0}, settings.tolerance);
    std::vector<double> X(x, x + 8);
    ExactSolution out;
    out.thrust = definition.spacecraft.propulsion.Fth;
    out.solved = Converge(shooting, X, settings, out);
    Finish(frame, shooting, X.data(), settings, out);
    return out;
}

namespace {

// The exact transfer along the thrust F0 (F1/F0)^t, t in [0, 1].
class ThrustHomotopy : public Homotopy {
public:
    ThrustHomotopy(const LtProblemDefinition& definition, const ExactSolution& from, double thrust,
                   const ExactSettings& settings)
        : definition(definition), from(from), ratio(thrust / from.thrust), settings(settings) {}

    Correction correct(double t, double, double* x) override {
        double scaling[6];
        ScalingAtThrust(from.scaling, std::pow(ratio, t), scaling);
        Correction c;
        try {
            ExactSettings s = settings;
            s.departureLongitude = from.departureLongitude;
            const TransferFrame frame = TransferFrame::Of(definition, scaling, s.departureLongitude);
            std::unique_ptr<TerminalConstraintBase> constraint =
                ConstraintOf(definition, frame.distanceUnit);
            ExactShooting shooting(OsculatingEquations(frame.parameters), *constraint,
                                   frame.initial, std::vector<double>{0.0, 1.0}, s.tolerance);
            const int code = shooting.Solve(x, s.newtonTolerance, 12, s.monitor, 2);
            iterations += shooting.lastStatistics.iterations;
            rhs += shooting.RhsEvaluations();
            c.iterations = shooting.lastStatistics.iterations;
            double f[8];
            const bool evaluated = shooting.FCN(8, x, f) == 0;
            c.solved = evaluated && (shooting.ResidualNorm() <= 1e-9 ||
                                     (IsSolutionUsable(code) && shooting.ResidualNorm() <= 1e-7));
        } catch (const OsculatingDomainError&) {
            c.solved = false;
        }
        return c;
    }

    long iterations = 0;
    long rhs = 0;

private:
    const LtProblemDefinition& definition;
    const ExactSolution& from;
    double ratio;
    ExactSettings settings;
};

}  // namespace

ExactSolution ContinueOnThrust(const LtProblemDefinition& definition, const ExactSolution& from,
                               double thrust, const ExactSettings& settings) {
    RefuseShadow(definition);
    CheckSettings(settings);
    if (!from.solved) throw LtException("Continuation on the thrust: the start is no transfer");
    if (!(thrust > 0.0) || !std::isfinite(thrust))
        throw LtException("Continuation on the thrust: the thrust must be positive");
    ThrustHomotopy homotopy(definition, from, thrust, settings);
    StepAdjuster adjuster;
    adjuster.firstStep = 0.05;
    adjuster.minimumStep = 1.0 / 8192.0;
    adjuster.growth = 1.5;
    adjuster.growWithin = 4;
    ContinuationStepper stepper(adjuster);
    double x[8];
    for (int k = 0; k < 8; ++k) x[k] = from.unknowns[k];
    const StepperRun run = stepper.run(homotopy, x, 8);

    ExactSolution out;
    if (run.outcome != StepperOutcome::Reached) {
        out = from;
        out.solved = false;
        out.trajectory = FlightResult();
        char text[200];
        std::snprintf(text, sizeof text,
                      "The continuation on the thrust stalled at %.6g N (%d steps, %d failed)",
                      from.thrust * std::pow(thrust / from.thrust, run.reached), run.steps,
                      run.failures);
        out.message = text;
        out.continuationSteps = run.steps;
        return out;
    }
    LtProblemDefinition at = definition;
    at.spacecraft.propulsion.Fth = thrust;
    double scaling[6];
    ScalingAtThrust(from.scaling, thrust / from.thrust, scaling);
    ExactSettings s = settings;
    s.departureLongitude = from.departureLongitude;
    out = SolveExactFrom(at, x, scaling, s);
    out.continuationSteps = run.steps;
    out.newtonIterations += homotopy.iterations;
    out.rhsEvaluations += homotopy.rhs;
    return out;
}

}  // namespace qv
