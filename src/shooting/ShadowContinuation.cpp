#include "shooting/ShadowContinuation.h"
#include "messages/Messages.h"

#include <algorithm>
#include <exception>

#include "continuation/ContinuationStepper.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "shooting/AveragedProblemNlp.h"

namespace {

// Restores the shadow's strength and the shooting options whatever happens.
struct Restore {
    TDynamicsAveragedEquinoctial& dynamics;
    AveragedProblemNlp& problem;
    ShootingOptions options;
    ~Restore() {
        dynamics.SetShadowStrength(1.0);
        problem.SetOptions(options);
    }
};

// The transfers between no shadow (t = 0) and the full shadow (t = 1), t
// being the shadow's strength; each member solved by the shooting problem.
class ShadowStrengthHomotopy : public Homotopy {
public:
    ShadowStrengthHomotopy(ShadowContinuation& run, AveragedProblemNlp& problem,
                           TDynamicsAveragedEquinoctial& dynamics, double rtol,
                           const NleqOptions& options)
        : run(run), problem(problem), dynamics(dynamics), rtol(rtol), options(options) {}

    Correction correct(double epsilon, double, double* x) override {
        Correction c;
        c.solved = solveAt(epsilon, epsilon == 1.0 ? rtol : run.stageTolerance, x);
        c.iterations = problem.lastStatistics.iterations;
        if (c.solved) run.reached = epsilon;
        return c;
    }

    // One Newton solve at the strength epsilon from x, to `tolerance`.
    bool solveAt(double epsilon, double tolerance, double* x) {
        dynamics.SetShadowStrength(epsilon);
        NleqOptions o = options;
        bool usable = false;
        try {
            run.lastCode = problem.Solve(problem.UnknownCount(), x, xscal, tolerance, o);
            run.iterations += problem.lastStatistics.iterations;
            usable = IsSolutionUsable(run.lastCode) && problem.CheckAnswer(x).usable;
        } catch (const std::exception&) {
            usable = false;
        }
        if (run.verbose)
            qv::print("shadow strength %.4f: %s (Newton code %d)\n", epsilon,
                      usable ? "solved" : "not solved", run.lastCode);
        usable ? ++run.stages : ++run.failedStages;
        return usable;
    }

private:
    ShadowContinuation& run;
    AveragedProblemNlp& problem;
    TDynamicsAveragedEquinoctial& dynamics;
    const double rtol;
    const NleqOptions& options;
    // Newton's scaling: each solve starts from the one the solve before
    // ended with (the size of the unknowns along the path).
    double xscal[8] = {1, 1, 1, 1, 1, 1, 1, 1};
};

}  // namespace

StepAdjuster ShadowContinuation::Adjuster() const {
    StepAdjuster a = StepAdjuster::ShadowStrength();
    a.firstStep = firstStep;
    a.minimumStep = smallestStep;
    return a;
}

bool ShadowContinuation::Run(AveragedProblemNlp& problem, TDynamicsAveragedEquinoctial& dynamics,
                             double* x, double rtol, const NleqOptions& options) {
    Restore restore{dynamics, problem, problem.GetOptions()};
    ShootingOptions unclamped = restore.options;
    unclamped.clampGuess = false;  // every stage starts where it is told
    problem.SetOptions(unclamped);
    stages = failedStages = 0;
    reached = 0.0;
    lastCode = 0;
    iterations = 0;

    const int n = problem.UnknownCount();
    ShadowStrengthHomotopy homotopy(*this, problem, dynamics, rtol, options);
    double current[8];
    std::copy(x, x + n, current);
    if (!homotopy.solveAt(0.0, stageTolerance, current)) return false;
    const StepperRun path = ContinuationStepper(Adjuster()).run(homotopy, current, n);
    if (path.outcome != StepperOutcome::Reached) return false;
    std::copy(current, current + n, x);
    return true;
}
