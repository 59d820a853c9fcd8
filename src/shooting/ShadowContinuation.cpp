#include "shooting/ShadowContinuation.h"
#include "messages/Messages.h"

#include <algorithm>
#include <cstdio>
#include <exception>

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

}  // namespace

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
    double xscal[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    double previous[8], current[8], trial[8];
    bool havePrevious = false;
    double previousEpsilon = 0.0;

    // One Newton solve at the strength epsilon from the start in trial.
    const auto solveAt = [&](double epsilon, double tolerance) {
        dynamics.SetShadowStrength(epsilon);
        NleqOptions o = options;
        bool usable = false;
        try {
            lastCode = problem.Solve(n, trial, xscal, tolerance, o);
            iterations += problem.lastStatistics.iterations;
            usable = IsSolutionUsable(lastCode) && problem.CheckAnswer(trial).usable;
        } catch (const std::exception&) {
            usable = false;
        }
        if (verbose)
            qv::print("shadow strength %.4f: %s (Newton code %d)\n", epsilon,
                      usable ? "solved" : "not solved", lastCode);
        usable ? ++stages : ++failedStages;
        return usable;
    };

    std::copy(x, x + n, trial);
    if (!solveAt(0.0, stageTolerance)) return false;
    std::copy(trial, trial + n, current);
    double epsilon = 0.0, step = firstStep;
    while (epsilon < 1.0) {
        const double next = std::min(1.0, epsilon + step);
        // Secant prediction along the path.
        for (int j = 0; j < n; ++j) {
            trial[j] = current[j];
            if (havePrevious)
                trial[j] += (current[j] - previous[j]) * (next - epsilon) / (epsilon - previousEpsilon);
        }
        if (solveAt(next, next == 1.0 ? rtol : stageTolerance)) {
            std::copy(current, current + n, previous);
            std::copy(trial, trial + n, current);
            havePrevious = true;
            previousEpsilon = epsilon;
            epsilon = next;
            reached = epsilon;
            step *= 1.5;
        } else {
            step *= 0.5;
            if (step < smallestStep) return false;
        }
    }
    std::copy(current, current + n, x);
    return true;
}
