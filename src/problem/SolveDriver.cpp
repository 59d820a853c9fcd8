#include "problem/SolveDriver.h"
#include "messages/Messages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <utility>

#include "shooting/AveragedProblemNlp.h"
#include "shooting/ShadowContinuation.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TerminalConstraint.h"
#include "eclipse/ShadowModels.h"
#include "orbit/Constants.h"
#include "problem/ProblemCheck.h"
#include "problem/ComputeSettings.h"
#include "problem/PropagateDriver.h"
#include "problem/Report.h"

namespace {

// Integration tolerance of the shooting with the Earth's shadow.
constexpr double kEclipseTolerance = 1e-11;

std::unique_ptr<TerminalConstraintBase> makeConstraint(int type) {
    switch (type) {
        case C_ENERGY: return std::make_unique<ConstraintEnergy>(7);
        case C_ORBIT: return std::make_unique<ConstraintOrbit>(7);
        case C_SMA_ECC_INC: return std::make_unique<ConstraintSmaEccInc>(7);
        case C_SMA_ECC_INC_AOP: return std::make_unique<ConstraintSmaExEyInc>(7);
        case C_SMA_ECC_INC_RAAN: return std::make_unique<ConstraintSmaEccIncRaan>(7);
        default: throw LtException("Unknown constraint type!");
    }
}

// Standard normal draws for the multi-start guesses, from the 32-bit Mersenne
// Twister with its default seed.  The sequence is fixed: a uniform number is
// built from two successive engine outputs a, b as (a + b 2^32) / 2^64, and
// the polar method returns the first of each pair and keeps the second for
// the next draw.
class NormalDraws {
public:
    double next() {
        if (haveStored) {
            haveStored = false;
            return stored;
        }
        double z1, z2, s;
        do {
            z1 = 2.0 * uniform() - 1.0;
            z2 = 2.0 * uniform() - 1.0;
            s = z1 * z1 + z2 * z2;
        } while (s >= 1.0 || s == 0.0);
        const double f = std::sqrt(-2.0 * std::log(s) / s);
        stored = z2 * f;
        haveStored = true;
        return z1 * f;
    }

private:
    double uniform() {
        const double a = static_cast<double>(engine());
        const double b = static_cast<double>(engine());
        return (a + b * 4294967296.0) / 18446744073709551616.0;
    }

    std::mt19937 engine{5489u};
    double stored = 0.0;
    bool haveStored = false;
};

}  // namespace

int solve(LtProblemDefinition definition, LtProblemContext_ context, LtProblemSolution& solution,
          bool verbose) {
    return solve(std::move(definition), std::move(context), solution, verbose, nullptr);
}

int solve(LtProblemDefinition definition, LtProblemContext_ context, LtProblemSolution& solution,
          bool verbose, SolveStatistics* stats) {
    CheckSolveInput(definition, context);
    CheckComputeSettings(context);

    if (verbose) qv::print("Initializing Dynamics...\n");
    ThrusterData thruster = definition.spacecraft.propulsion;
    thruster.thrusterType = 31;
    auto dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(definition.mu, definition.cj2,
                                                                   definition.radius, thruster);
    ApplyComputeSettings(context, *dynamics);
    ApplyShadow(definition, context, *dynamics);
    const bool eclipses = definition.eclipses.model != ECLIPSE_NONE;

    if (verbose) qv::print("Initializing Constraints...\n");
    std::unique_ptr<TerminalConstraintBase> constraint = makeConstraint(definition.constraintType);

    if (verbose) qv::print("Initializing NLP...\n");
    // The answer check follows the precision asked of the Newton solver: an
    // answer to rTol leaves residuals up to about 10 rTol when the solver
    // stops before its convergence turned quadratic.
    ShootingOptions shooting;
    ApplyComputeSettings(context, shooting);
    // (NLEQ1 itself lowers an rTol above 0.1 to 0.1.)
    shooting.answerTolerance =
        std::max(shooting.answerTolerance, 100.0 * std::min(context.rTol, 0.1));
    // With a shadow the rates have kinks where an eclipse season of the cone
    // starts or ends (and the simpler extremal jumps where the averaging
    // changes from the whole revolution to the sunlit arcs); integrated at
    // 1e-9 they leave noise of that order in the residuals, which spoils the
    // difference Jacobian.  1e-11 keeps it far below the Jacobian's increments.
    if (eclipses) {
        shooting.absoluteTolerance = std::min(shooting.absoluteTolerance, kEclipseTolerance);
        shooting.relativeTolerance = std::min(shooting.relativeTolerance, kEclipseTolerance);
    }
    auto problem =
        std::make_unique<AveragedProblemNlp>(dynamics.get(), constraint.get(), shooting);

    // The one initial mass: the mass of the initial state.  It is the mass of
    // the integration, the mass unit, the bound of the burn time and the m0
    // of the figures.
    const State& s0 = definition.state0;
    const double m0 = s0.mass;
    const Array7& g = context.initguess;
    const double y[16] = {s0.equinoctialA[0], s0.equinoctialA[1], s0.equinoctialA[2],
                          s0.equinoctialA[3], s0.equinoctialA[4], 0.0, m0, g[0], g[1], g[2],
                          g[3], g[4], 0.0, g[5], context.initguess_duration, 0.0};
    problem->SetInitialConditions(y);
    problem->SetTarget(definition.statef);

    const double fth = definition.spacecraft.propulsion.Fth;
    const double g0Isp = definition.spacecraft.propulsion.g0Isp;
    const double lower[7] = {-1, -1, -1, -1, -1, -1, 1e-6};
    const double upper[7] = {1, 1, 1, 1, 1, 1, m0 / (fth / g0Isp)};
    problem->SetBounds(lower, upper);

    if (definition.spacecraft.dryMass > 0.0)
        problem->attachDryMassDetector(definition.spacecraft.dryMass);

    // With a shadow and its switching terms the eighth unknown is the
    // initial costate of the elapsed time.
    const int n = problem->UnknownCount();
    double x[8] = {g[0], g[1], g[2], g[3], g[4], g[5], context.initguess_duration,
                   context.initguessTimeCostate};
    if (verbose) qv::print("Solving...\n");
    double xscal[8] = {1, 1, 1, 1, 1, 1, 1, 1};

    NleqOptions options;
    options.MPRERR = 1;
    options.MPRMON = context.verbose;
    options.MPRSOL = 0;
    options.NITMAX = context.maxIter;

    const bool multiStart =
        context.initGuessMultiStart && context.initGuessMultiStartMaxAttempts > 1;
    double start[8];
    std::copy(x, x + 8, start);
    NormalDraws draws;

    // An attempt succeeds when the Newton solver leaves a usable code and the
    // answer passes its check (one more evaluation at x): codes 4, and in
    // rare cases 0 and 5, can come back at points that are no transfer.
    int r = 1;
    bool found = false;
    bool mirrorTried = false;
    for (int k = 0;;) {
        if (found || (eclipses && context.eclipseContinuation)) break;
        if (multiStart && verbose) qv::print("MULTISTART #%d\n", k);
        bool mirror = false;
        try {
            NleqOptions attemptOptions = options;
            r = problem->Solve(n, x, xscal, context.rTol, attemptOptions);
            if (verbose) qv::print("res = %d\n", r);
            if (IsSolutionUsable(r)) {
                const AnswerCheck check = problem->CheckAnswer(x);
                found = check.usable;
                if (!found) {
                    if (verbose) qv::print("answer rejected: %s\n", check.reason.c_str());
                    mirror = check.backwards && !mirrorTried;
                }
            }
        } catch (const std::exception&) {
            qv::print("no solution found due to exception\n");
        }
        ++k;
        if (stats) {
            stats->attempts = k;
            stats->newtonIterations += problem->lastStatistics.iterations;
            stats->residualEvaluations = problem->residualEvaluations;
            stats->rhsEvaluations = problem->rhsEvaluations;
        }
        if (k >= context.initGuessMultiStartMaxAttempts || !context.initGuessMultiStart) break;
        if (multiStart && !found) {
            if (mirror) {
                // A root run backwards in longitude: its mirror (-lambda,
                // -theta) lies near the forward transfer.
                mirrorTried = true;
                for (int j = 0; j < n; ++j) x[j] = -x[j];
            } else {
                for (int j = 0; j < 6; ++j) x[j] = draws.next();
                x[6] = (draws.next() + 1.0) * 0.5;
                x[7] = context.initguessTimeCostate;
            }
            if (verbose) {
                qv::print("xInitguess = ");
                for (int j = 0; j < 7; ++j) qv::print("%f ", x[j]);
                qv::print("\n");
            }
        }
    }

    // With the shadow, a start that does not reach the transfer directly may
    // still be that of the transfer without it: follow the extremal as the
    // shadow's strength grows from 0 to 1.
    if (!found && eclipses) {
        if (verbose) qv::print("continuing from the transfer without shadow\n");
        std::copy(start, start + 8, x);
        ShadowContinuation continuation;
        continuation.verbose = verbose;
        try {
            found = continuation.Run(*problem, *dynamics, x, context.rTol, options);
        } catch (const std::exception&) {
            qv::print("no solution found due to exception\n");
        }
        r = continuation.lastCode;
        if (stats) {
            stats->newtonIterations += continuation.iterations;
            stats->residualEvaluations = problem->residualEvaluations;
            stats->rhsEvaluations = problem->rhsEvaluations;
        }
    }

    solution.res = r;
    if (!found) return -1;

    return CompleteSolution(definition, context, x, n, problem->GetUnits(), solution, verbose)
               ? 0
               : -1;
}

int solve(LtProblemDefinition definition, LtProblemContext_ context, LtProblemSolution& solution,
          bool verbose, SolveOutcome& outcome) {
    outcome = SolveOutcome();
    outcome.trajectory.path = context.outputFilename;
    outcome.report.path = context.reportFilename;
    SolveStatistics stats;
    const int code = solve(std::move(definition), std::move(context), solution, verbose, &stats);
    outcome.code = code;
    outcome.newtonCode = solution.res;
    outcome.work.attempts = stats.attempts;
    outcome.work.newtonIterations = stats.newtonIterations;
    outcome.work.residualEvaluations = stats.residualEvaluations;
    outcome.work.rhsEvaluations = stats.rhsEvaluations;
    outcome.reason = code == 0 ? OutcomeReason::Solved : OutcomeReason::NoConvergence;
    outcome.message = code == 0 ? "solved" : Nleq1CodeDescription(solution.res);
    return code;
}

bool CompleteSolution(const LtProblemDefinition& definition, LtProblemContext_ context,
                      const double* x, int n, const Units& units, LtProblemSolution& solution,
                      bool verbose, const std::function<void()>& extraSummary) {
    const bool eclipses = definition.eclipses.model != ECLIPSE_NONE;
    const double m0 = definition.state0.mass;
    const double fth = definition.spacecraft.propulsion.Fth;
    const double g0Isp = definition.spacecraft.propulsion.g0Isp;
    const std::array<double, 6> scale = units.ScaleFactors();

    for (int j = 0; j < 6; ++j) context.initguess[j] = x[j];
    context.initguess[6] = x[6];
    context.initguess_duration = x[6];
    context.initguessTimeCostate = n > 7 ? x[7] : 0.0;

    double finalState[16] = {};
    if (propagate(definition, context, verbose, finalState, scale.data()) <= 0) {
        if (verbose) qv::print("no solution: the final propagation failed\n");
        return false;
    }

    const double mf = finalState[6];
    const double dmcost = m0 - mf;
    const double dvcost = g0Isp * std::log(m0 / mf);
    // Thrusting all the way, the propellant flow gives the time of flight;
    // with a shadow it gives the thrust time and the elapsed time y[15] the
    // time of flight.
    const double thrustDays = (m0 - mf) / (fth / g0Isp) * qv::DAYS_PER_SECOND;
    const double duration =
        eclipses ? units.SecondsFromTau(finalState[15]) * qv::DAYS_PER_SECOND : thrustDays;
    if (!(std::isfinite(dmcost) && dmcost > 0.0 && std::isfinite(dvcost) && dvcost > 0.0 &&
          std::isfinite(duration) && duration > 0.0)) {
        if (verbose) qv::print("no solution: the final propagation gives no transfer\n");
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
    if (eclipses) {
        solution.thrustDuration = thrustDays;
        solution.coastDuration = duration - thrustDays;
        if (n > 7) {
            // p_tau(0) = -d tof / d tau0, both in units of tau.
            solution.timeCostate = x[7];
            solution.launchSensitivity = -x[7];
        }
    }

    if (verbose) {
        qv::print("Solution:\n");
        qv::print("   lambda    = %f %f %f %f %f %f,  theta=%f\n", x[0], x[1], x[2], x[3], x[4],
                  x[5], x[6]);
        qv::print("   longitude = %f rad (%.1f revs)\n", longitude, solution.nbRevolutions);
        qv::print("   tof       = %.3f days\n", solution.duration);
        qv::print("   dm        = %.3f kg\n", solution.dmcost);
        qv::print("   dv        = %.3f m/s\n", solution.dvcost);
        if (eclipses) {
            qv::print("   thrust    = %.3f days, coast %.3f days (%s shadow from %s UTC)\n",
                      solution.thrustDuration, solution.coastDuration,
                      qv::eclipseModelName(definition.eclipses.model),
                      qv::formatUtcDate(definition.eclipses.departure).c_str());
            if (n > 7)
                qv::print("   dtof/dt0  = %.6f days per day of launch delay\n",
                          solution.launchSensitivity);
        }
        if (extraSummary) extraSummary();
    }
    if (!context.reportFilename.empty()) writeReport(context, definition, units, solution);
    return true;
}
