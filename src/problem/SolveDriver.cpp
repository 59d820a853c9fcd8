#include "problem/SolveDriver.h"
#include "messages/Messages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TerminalConstraint.h"
#include "dynamics/Thruster.h"
#include "eclipse/ShadowModels.h"
#include "orbit/Constants.h"
#include "problem/ProblemCheck.h"
#include "problem/PropagateDriver.h"
#include "problem/Report.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/ShadowContinuation.h"

namespace {

// Integration tolerance of the shooting with the Earth's shadow.
constexpr double kEclipseTolerance = 1e-11;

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

// printf into a string, for the outcome's sentences.
std::string textf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string textf(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// The Newton options of every attempt: error messages on, the context's
// monitor level and iteration limit.
NleqOptions newtonOptionsOf(const NewtonSettings& newton) {
    NleqOptions options;
    options.MPRERR = 1;
    options.MPRMON = newton.verbose;
    options.MPRSOL = 0;
    options.NITMAX = newton.maxIter;
    return options;
}

// The shooting problem of a solve: the definition's, with the guess
// clamped as the context says, the answer check following the precision
// asked of the Newton solver (within MAX_ANSWER_TOLERANCE), the context's
// work budget and, with the shadow, tighter integrations.
ShootingSpec solveSpec(const LtProblemDefinition& definition, const LtProblemContext& context) {
    ShootingSpec spec = ShootingSpec::Of(definition, context.compute(), context.eclipseSolve());
    spec.options.clampGuess = context.clampGuess;
    // An answer to rTol leaves residuals up to about 10 rTol when the solver
    // stops before its convergence turned quadratic; but however loose the
    // precision asked, an answer that misses the target by more than
    // MAX_ANSWER_TOLERANCE is not the transfer that was asked for.
    spec.options.answerTolerance = SolveAnswerTolerance(context.rTol);
    spec.options.maxRhsEvaluations = static_cast<long>(context.maxRhsEvaluations);
    // With a shadow the rates have kinks where an eclipse season of the cone
    // starts or ends (and the simpler extremal jumps where the averaging
    // changes from the whole revolution to the sunlit arcs); integrated at
    // 1e-9 they leave noise of that order in the residuals, which spoils the
    // difference Jacobian.  1e-11 keeps it far below the Jacobian's increments.
    if (definition.eclipses.model != ECLIPSE_NONE) {
        spec.options.absoluteTolerance = std::min(spec.options.absoluteTolerance, kEclipseTolerance);
        spec.options.relativeTolerance = std::min(spec.options.relativeTolerance, kEclipseTolerance);
    }
    return spec;
}

// One guess-given solve: the objects the factory built, what the driver
// resolved from its context, and where the attempts stand.
struct SolveRun {
    ShootingSpec spec;
    Shooting<> shooting;
    NleqOptions options;
    GuessSettings guess;
    double rTol = 1e-8;
    bool eclipses = false;
    bool followShadow = false;  // always reach the shadow by continuation
    int n = 7;                  // 8 with the costate of the elapsed time
    double x[8] = {};           // the guess, then the answer or the last iterate
    double start[8] = {};       // the guess, for the shadow continuation
    double xscal[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int code = 1;               // Newton code of the last attempt that returned
    bool found = false;
    bool budgetSpent = false;   // the work budget ended the search

    AveragedProblemNlp& problem() { return *shooting.problem; }
};

// Builds the dynamics, the constraint and the shooting problem (printing
// the driver's progress lines between them) and the first guess.
void setUp(SolveRun& run, const LtProblemDefinition& definition, const LtProblemContext& context,
           bool verbose) {
    run.spec = solveSpec(definition, context);
    run.options = newtonOptionsOf(context.newton());
    run.guess = context.guess();
    run.rTol = context.rTol;
    run.eclipses = definition.eclipses.model != ECLIPSE_NONE;
    run.followShadow = run.eclipses && context.eclipseContinuation;

    if (verbose) qv::print("Initializing Dynamics...\n");
    run.shooting.dynamics = MakeDynamics(run.spec.dynamics);
    if (verbose) qv::print("Initializing Constraints...\n");
    run.shooting.constraint = MakeTerminalConstraint(run.spec.constraint);
    if (verbose) qv::print("Initializing NLP...\n");
    run.shooting.problem =
        MakeShootingProblem(*run.shooting.dynamics, *run.shooting.constraint, run.spec);

    // With a shadow and its switching terms the eighth unknown is the
    // initial costate of the elapsed time.
    run.n = run.problem().UnknownCount();
    const GuessSettings& g = run.guess;
    const double x[8] = {g.initguess[0], g.initguess[1], g.initguess[2], g.initguess[3],
                         g.initguess[4], g.initguess[5], g.initguess_duration,
                         g.initguessTimeCostate};
    std::copy(x, x + 8, run.x);
    std::copy(x, x + 8, run.start);
    if (verbose) qv::print("Solving...\n");
}

void addWork(SolveOutcome& outcome, const AveragedProblemNlp& problem, long iterations) {
    outcome.work.newtonIterations += iterations;
    outcome.work.residualEvaluations = problem.residualEvaluations;
    outcome.work.rhsEvaluations = problem.rhsEvaluations;
}

// Why a Newton solve that returned `code` without an answer ended.
void noConvergence(SolveOutcome& outcome, int code, bool dryMassStop) {
    if (code == NLEQ1_FCN_FAILED && dryMassStop) {
        outcome.reason = OutcomeReason::DryMassReached;
        outcome.message = textf(
            "The dry mass is reached before the end of the transfer (Newton code %d: %s).", code,
            Nleq1CodeDescription(code));
        return;
    }
    outcome.reason = OutcomeReason::NoConvergence;
    outcome.message =
        textf("Newton's method did not converge (code %d: %s).", code, Nleq1CodeDescription(code));
}

// The end of a search whose work budget is spent.
void budgetSpent(SolveRun& run, SolveOutcome& outcome, const WorkBudgetExhausted& e,
                 int attemptsMade) {
    qv::print("no solution found: the work budget is spent\n");
    run.budgetSpent = true;
    outcome.reason = OutcomeReason::WorkBudgetExhausted;
    outcome.message = textf(
        "The work budget of %ld right-hand sides (maxRhsEvaluations) was spent after %d "
        "Newton attempts without a transfer.",
        e.budget, attemptsMade);
}

// One Newton attempt from run.x.  True when it found a transfer; `mirror`
// tells whether the answer it rejected runs backwards in longitude.  A
// failure leaves its reason in the outcome.
bool attempt(SolveRun& run, bool verbose, SolveOutcome& outcome, bool& mirror) {
    mirror = false;
    AveragedProblemNlp& problem = run.problem();
    bool found = false;
    try {
        NleqOptions options = run.options;
        run.code = problem.Solve(run.n, run.x, run.xscal, run.rTol, options);
        if (verbose) qv::print("res = %d\n", run.code);
        if (!IsSolutionUsable(run.code)) {
            noConvergence(outcome, run.code, problem.LastEvaluationStoppedAtDryMass());
        } else {
            // Codes 4, and in rare cases 0 and 5, can come back at points
            // that are no transfer: one more evaluation at x decides.
            const AnswerCheck check = problem.CheckAnswer(run.x);
            found = check.usable;
            if (!found) {
                if (verbose) qv::print("answer rejected: %s\n", check.reason.c_str());
                mirror = check.backwards;
                outcome.reason = check.dryMassReached ? OutcomeReason::DryMassReached
                                                      : OutcomeReason::AnswerRejected;
                outcome.message = "Newton's method returned a point that is no transfer: " +
                                  check.reason + ".";
            }
        }
    } catch (const WorkBudgetExhausted& e) {
        budgetSpent(run, outcome, e, outcome.work.attempts + 1);
    } catch (const std::exception& e) {
        qv::print("no solution found due to exception\n");
        outcome.reason = OutcomeReason::Exception;
        outcome.message = std::string("An error ended the attempt: ") + e.what();
    }
    ++outcome.work.attempts;
    addWork(outcome, problem, problem.lastStatistics.iterations);
    return found;
}

// The start of the next multi-start attempt: the mirror of a root run
// backwards in longitude (-lambda, -theta, which lies near the forward
// transfer), once, or else a random draw.
void nextStart(SolveRun& run, NormalDraws& draws, bool mirror, bool& mirrorTried, bool verbose) {
    if (mirror && !mirrorTried) {
        mirrorTried = true;
        for (int j = 0; j < run.n; ++j) run.x[j] = -run.x[j];
    } else {
        for (int j = 0; j < 6; ++j) run.x[j] = draws.next();
        run.x[6] = (draws.next() + 1.0) * 0.5;
        run.x[7] = run.guess.initguessTimeCostate;
    }
    if (verbose) {
        qv::print("xInitguess = ");
        for (int j = 0; j < 7; ++j) qv::print("%f ", run.x[j]);
        qv::print("\n");
    }
}

// The attempts: one, or with multi-start up to the context's number, each
// from a new start until one finds a transfer.
void attempts(SolveRun& run, bool verbose, SolveOutcome& outcome) {
    const GuessSettings& g = run.guess;
    const bool multiStart = g.initGuessMultiStart && g.initGuessMultiStartMaxAttempts > 1;
    NormalDraws draws;
    bool mirrorTried = false;
    for (int k = 0; !run.found && !run.followShadow && !run.budgetSpent;) {
        if (multiStart && verbose) qv::print("MULTISTART #%d\n", k);
        bool mirror = false;
        run.found = attempt(run, verbose, outcome, mirror);
        ++k;
        if (run.budgetSpent) break;
        if (k >= g.initGuessMultiStartMaxAttempts || !g.initGuessMultiStart) break;
        if (multiStart && !run.found) nextStart(run, draws, mirror, mirrorTried, verbose);
    }
}

// With the shadow, a start that does not reach the transfer directly may
// still be that of the transfer without it: follow the extremal as the
// shadow's strength grows from 0 to 1.
void continueIntoShadow(SolveRun& run, bool verbose, SolveOutcome& outcome) {
    if (verbose) qv::print("continuing from the transfer without shadow\n");
    std::copy(run.start, run.start + 8, run.x);
    ShadowContinuation continuation;
    continuation.verbose = verbose;
    bool raised = false;
    try {
        run.found = continuation.Run(run.problem(), *run.shooting.dynamics, run.x, run.rTol,
                                     run.options);
    } catch (const WorkBudgetExhausted& e) {
        raised = true;
        budgetSpent(run, outcome, e, outcome.work.attempts);
    } catch (const std::exception& e) {
        qv::print("no solution found due to exception\n");
        raised = true;
        outcome.reason = OutcomeReason::Exception;
        outcome.message = std::string("An error ended the continuation into the shadow: ") + e.what();
    }
    run.code = continuation.lastCode;
    addWork(outcome, run.problem(), continuation.iterations);
    if (!run.found && !raised) {
        outcome.reason = OutcomeReason::NoConvergence;
        outcome.message = textf(
            "The continuation into the Earth's shadow stopped at strength %.4g (Newton code %d: "
            "%s).",
            continuation.reached, run.code, Nleq1CodeDescription(run.code));
    }
}

// After every attempt failed, some of their trajectories having reached the
// dry mass: the transfer solved once more from the first start without the
// dry-mass stop.  Its final mass tells the propellant the transfer needs;
// when that is no more than there is above the dry mass, the transfer never
// reaches it and is the answer (run.found).
void solveWithoutDryMassStop(SolveRun& run, const LtProblemDefinition& definition, bool verbose,
                             SolveOutcome& outcome) {
    AveragedProblemNlp& problem = run.problem();
    const double m0 = definition.state0.mass;
    const double dry = definition.spacecraft.dryMass;
    if (verbose) qv::print("solving without the dry-mass stop for the propellant needed\n");
    double x[8];
    std::copy(run.start, run.start + 8, x);
    NleqOptions options = run.options;
    options.MPRERR = 0;
    options.MPRMON = 0;
    AnswerCheck check;
    int code = 1;
    problem.SetDryMassStop(false);
    try {
        code = problem.Solve(run.n, x, run.xscal, run.rTol, options);
        if (IsSolutionUsable(code)) check = problem.CheckAnswer(x);
    } catch (const WorkBudgetExhausted& e) {
        budgetSpent(run, outcome, e, outcome.work.attempts + 1);
    } catch (const std::exception&) {
        // no transfer without the stop either
    }
    problem.SetDryMassStop(true);
    ++outcome.work.attempts;
    addWork(outcome, problem, problem.lastStatistics.iterations);
    if (run.budgetSpent) return;
    if (!check.usable) {
        if (outcome.reason == OutcomeReason::DryMassReached)
            outcome.message += " Solved without the dry-mass stop, no transfer was found either:"
                               " the propellant it needs is not known.";
        return;
    }
    const double needed = m0 * (1.0 - check.finalMass);  // the final mass is in units of m0
    const double available = m0 - dry;
    if (needed <= available) {
        const AnswerCheck armed = problem.CheckAnswer(x);
        if (armed.usable) {
            std::copy(x, x + 8, run.x);
            run.code = code;
            run.found = true;
            return;
        }
    }
    outcome.reason = OutcomeReason::DryMassReached;
    outcome.message = textf(
        "The spacecraft reaches its dry mass of %.3f kg before the target: the transfer needs "
        "%.3f kg of propellant, %.3f kg more than the %.3f kg above the dry mass (the need of "
        "the same transfer solved without the dry-mass stop).",
        dry, needed, needed - available, available);
}

// The output files of a solve that ended before its completion.
void filesNotWritten(SolveOutcome& outcome) {
    for (OutputFileStatus* file : {&outcome.trajectory, &outcome.report})
        if (file->requested() && !file->written && file->error.empty())
            file->error = "no transfer was found";
}

// The guess-given solve after its input checks.
int solveChecked(const LtProblemDefinition& definition, const LtProblemContext_& context,
                 LtProblemSolution& solution, bool verbose, SolveOutcome& outcome) {
    SolveRun run;
    try {
        setUp(run, definition, context, verbose);
    } catch (const LtException& e) {
        outcome.reason = OutcomeReason::InvalidInput;
        outcome.message = e.what();
        throw;
    }
    if (StartsOnTarget(definition, run.spec.options.answerTolerance))
        return CompleteZeroTransfer(definition, context, solution, verbose, outcome);
    attempts(run, verbose, outcome);
    if (!run.found && run.eclipses && !run.budgetSpent) continueIntoShadow(run, verbose, outcome);
    if (!run.found && !run.budgetSpent && run.problem().dryMassStops > 0 &&
        definition.spacecraft.dryMass > 0.0)
        solveWithoutDryMassStop(run, definition, verbose, outcome);

    solution.res = run.code;
    outcome.newtonCode = run.code;
    if (!run.found) {
        filesNotWritten(outcome);
        return -1;
    }
    const bool complete =
        CompleteSolution(definition, run.spec.dynamics, context.output(), run.x, run.n,
                         run.problem().GetUnits(), solution, verbose, {}, &outcome);
    return complete ? 0 : -1;
}

}  // namespace

int solve(LtProblemDefinition definition, LtProblemContext_ context, LtProblemSolution& solution,
          bool verbose) {
    SolveOutcome outcome;
    return solve(std::move(definition), std::move(context), solution, verbose, outcome);
}

int solve(LtProblemDefinition definition, LtProblemContext_ context, LtProblemSolution& solution,
          bool verbose, SolveOutcome& outcome) {
    outcome = SolveOutcome();
    outcome.trajectory.path = context.outputFilename;
    outcome.report.path = context.reportFilename;
    try {
        CheckSolveInput(definition, context);
        CheckComputeSettings(context.compute());
    } catch (const std::exception& e) {
        outcome.reason = OutcomeReason::InvalidInput;
        outcome.message = e.what();
        throw;
    }
    try {
        outcome.code = solveChecked(definition, context, solution, verbose, outcome);
    } catch (const std::exception& e) {
        if (outcome.reason != OutcomeReason::InvalidInput) {
            outcome.reason = OutcomeReason::Exception;
            outcome.message = std::string("An error ended the solve: ") + e.what();
        }
        throw;
    }
    return outcome.code;
}

namespace {

// The figures of a transfer from its final state, or false when they
// describe none.
bool transferFigures(const LtProblemDefinition& definition, const double finalState[16],
                     const Units& units, double& dmcost, double& dvcost, double& thrustDays,
                     double& duration) {
    const double m0 = definition.state0.mass;
    const double fth = definition.spacecraft.propulsion.Fth;
    const double g0Isp = definition.spacecraft.propulsion.g0Isp;
    const double mf = finalState[6];
    dmcost = m0 - mf;
    dvcost = g0Isp * std::log(m0 / mf);
    // Thrusting all the way, the propellant flow gives the time of flight;
    // with a shadow it gives the thrust time and the elapsed time y[15] the
    // time of flight.
    thrustDays = (m0 - mf) / (fth / g0Isp) * qv::DAYS_PER_SECOND;
    duration = definition.eclipses.model != ECLIPSE_NONE
                   ? units.SecondsFromTau(finalState[15]) * qv::DAYS_PER_SECOND
                   : thrustDays;
    return std::isfinite(dmcost) && dmcost > 0.0 && std::isfinite(dvcost) && dvcost > 0.0 &&
           std::isfinite(duration) && duration > 0.0;
}

// The solution record's answer: revolutions, final state, unknowns, scale
// factors and, with a shadow, how the time of flight splits.
void fillAnswer(const LtProblemDefinition& definition, const double* x, int n,
                const double finalState[16], double longitude, const std::array<double, 6>& scale,
                double thrustDays, LtProblemSolution& solution) {
    solution.nbRevolutions = longitude / qv::TWO_PI;
    for (int j = 0; j < 7; ++j) {
        solution.finalState[j] = finalState[j];
        solution.solution[j] = x[j];
    }
    for (int j = 0; j < 6; ++j) solution.scaling[j] = scale[j];
    if (definition.eclipses.model != ECLIPSE_NONE) {
        solution.thrustDuration = thrustDays;
        solution.coastDuration = solution.duration - thrustDays;
        if (n > 7) {
            // p_tau(0) = -d tof / d tau0, both in units of tau.
            solution.timeCostate = x[7];
            solution.launchSensitivity = -x[7];
        }
    }
}

void printSummary(const LtProblemDefinition& definition, const double* x, int n,
                  double longitude, const LtProblemSolution& solution) {
    qv::print("Solution:\n");
    qv::print("   lambda    = %f %f %f %f %f %f,  theta=%f\n", x[0], x[1], x[2], x[3], x[4], x[5],
              x[6]);
    qv::print("   longitude = %f rad (%.1f revs)\n", longitude, solution.nbRevolutions);
    qv::print("   tof       = %.3f days\n", solution.duration);
    qv::print("   dm        = %.3f kg\n", solution.dmcost);
    qv::print("   dv        = %.3f m/s\n", solution.dvcost);
    if (definition.eclipses.model != ECLIPSE_NONE) {
        qv::print("   thrust    = %.3f days, coast %.3f days (%s shadow from %s UTC)\n",
                  solution.thrustDuration, solution.coastDuration,
                  qv::eclipseModelName(definition.eclipses.model),
                  qv::formatUtcDate(definition.eclipses.departure).c_str());
        if (n > 7)
            qv::print("   dtof/dt0  = %.6f days per day of launch delay\n",
                      solution.launchSensitivity);
    }
}

void warnIfNotWritten(SolveOutcome& outcome, const OutputFileStatus& file, const char* what) {
    if (file.failed())
        outcome.warnings.push_back(std::string("The ") + what + " " + file.path +
                                   " was not written: " + file.error + ".");
}

}  // namespace

bool CompleteSolution(const LtProblemDefinition& definition, const DynamicsSpec& dynamics,
                      const OutputSettings& output, const double* x, int n, const Units& units,
                      LtProblemSolution& solution, bool verbose,
                      const std::function<void()>& extraSummary, SolveOutcome* outcome) {
    SolveOutcome ignored;
    SolveOutcome& out = outcome ? *outcome : ignored;
    const std::array<double, 6> scale = units.ScaleFactors();
    const double unknowns[8] = {x[0], x[1], x[2], x[3], x[4], x[5], x[6], n > 7 ? x[7] : 0.0};

    double finalState[16] = {};
    double dmcost = 0.0, dvcost = 0.0, thrustDays = 0.0, duration = 0.0;
    const int propagated = propagateUnknowns(definition, dynamics, output, unknowns, scale.data(),
                                             verbose, finalState, &out.trajectory);
    if (propagated <= 0 ||
        !transferFigures(definition, finalState, units, dmcost, dvcost, thrustDays, duration)) {
        const bool failed = propagated <= 0;
        if (verbose)
            qv::print(failed ? "no solution: the final propagation failed\n"
                             : "no solution: the final propagation gives no transfer\n");
        out.reason = OutcomeReason::PropagationFailed;
        out.message = failed ? "The final propagation of the answer failed."
                             : "The final propagation of the answer gives no transfer.";
        filesNotWritten(out);
        warnIfNotWritten(out, out.trajectory, "trajectory file");
        return false;
    }

    solution.dmcost = dmcost;
    solution.dvcost = dvcost;
    solution.duration = duration;
    const double longitude = units.LongitudeFromTheta(x[6]);
    fillAnswer(definition, x, n, finalState, longitude, scale, thrustDays, solution);

    if (verbose) {
        printSummary(definition, x, n, longitude, solution);
        if (extraSummary) extraSummary();
    }
    out.report = OutputFileStatus();
    out.report.path = output.reportFilename;
    if (out.report.requested())
        writeReport(output, definition, units, solution, &out.report);
    out.reason = OutcomeReason::Solved;
    out.message = textf("Found a transfer of %.3f days and %.3f m/s.", solution.duration,
                         solution.dvcost);
    warnIfNotWritten(out, out.trajectory, "trajectory file");
    warnIfNotWritten(out, out.report, "report");
    return true;
}

bool StartsOnTarget(const LtProblemDefinition& definition, double tolerance) {
    // The constraint's residuals at the initial orbit with every costate
    // zero: the transversality conditions hold there, so what is left are
    // the misses of the fixed elements, in the units of the shooting problem
    // (lengths in target semi-major axes).
    std::unique_ptr<TerminalConstraintBase> constraint =
        MakeTerminalConstraint(definition.constraintType);
    constraint->SetTarget(definition.statef);
    const double du = definition.statef.getSma();
    constraint->SetDistanceUnit(du);
    const State& s0 = definition.state0;
    double y[16] = {};
    y[0] = s0.equinoctialA[0] / du;
    for (int k = 1; k < 5; ++k) y[k] = s0.equinoctialA[k];
    y[6] = 1.0;
    double f[7];
    constraint->Evaluate(1.0, y, f);
    for (double v : f)
        if (!(std::fabs(v) <= tolerance)) return false;
    return true;
}

int CompleteZeroTransfer(const LtProblemDefinition& definition, const LtProblemContext_& context,
                         LtProblemSolution& solution, bool verbose, SolveOutcome& outcome) {
    // The units a solve of this transfer works in, as its shooting problem
    // sets them: the target's semi-major axis and the initial mass.
    const DynamicsSpec spec =
        DynamicsSpec::Of(definition, context.compute(), context.eclipseSolve());
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics = MakeDynamics(spec);
    const double du = definition.statef.getSma();
    dynamics->SetScaling(du, du, definition.state0.mass);
    double scales[5];
    dynamics->GetScales(scales);
    const Units units = Units::FromDynamicsScales(scales, dynamics->GetThruster()->thrustPhysical);
    const std::array<double, 6> scale = units.ScaleFactors();

    double finalState[16] = {};
    propagateZeroTransfer(definition, spec, context.output(), scale.data(), verbose, finalState,
                          &outcome.trajectory);

    const bool eclipses = definition.eclipses.model != ECLIPSE_NONE;
    const int n = eclipses && context.eclipseBoundaryTerms ? 8 : 7;
    const double x[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    solution.res = 0;
    solution.dmcost = 0.0;
    solution.dvcost = 0.0;
    solution.duration = 0.0;
    fillAnswer(definition, x, n, finalState, 0.0, scale, 0.0, solution);
    if (n > 7) solution.launchSensitivity = 0.0;  // not -0
    if (verbose) printSummary(definition, x, n, 0.0, solution);

    outcome.report = OutputFileStatus();
    outcome.report.path = context.reportFilename;
    if (outcome.report.requested())
        writeReport(context.output(), definition, units, solution, &outcome.report);
    outcome.reason = OutcomeReason::Solved;
    outcome.code = 0;
    outcome.newtonCode = 0;
    outcome.message =
        "The initial orbit is already on the target: the transfer takes no time and no "
        "propellant.";
    warnIfNotWritten(outcome, outcome.trajectory, "trajectory file");
    warnIfNotWritten(outcome, outcome.report, "report");
    return 0;
}

double SolveAnswerTolerance(double rTol) {
    return std::max(ShootingOptions().answerTolerance,
                    std::min(100.0 * rTol, MAX_ANSWER_TOLERANCE));
}
