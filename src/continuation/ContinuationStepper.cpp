#include "continuation/ContinuationStepper.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The path so far: the last solution (the caller's x) at t, and the one
// before it, hPrevious earlier (hPrevious = 0: none to predict from).
struct PathState {
    double t = 0.0;
    double h = 0.0;          // the next step to try
    double hPrevious = 0.0;  // the last step taken
    double previous[CONTINUATION_MAX_UNKNOWNS] = {};

    // The secant prediction a step h from t.
    void predict(const double* x, int n, double step, double* trial) const {
        for (int k = 0; k < n; ++k) trial[k] = x[k];
        if (hPrevious > 0.0)
            for (int k = 0; k < n; ++k) trial[k] += (x[k] - previous[k]) * (step / hPrevious);
    }

    void accept(double* x, int n, double step, double next, const double* trial) {
        for (int k = 0; k < n; ++k) {
            previous[k] = x[k];
            x[k] = trial[k];
        }
        hPrevious = step;
        t = next;
    }

    Stall stall(double* x) const {
        Stall s;
        s.t = t;
        s.x = x;
        s.hasPrevious = hPrevious > 0.0;
        s.tPrevious = t - hPrevious;
        s.xPrevious = previous;
        return s;
    }
};

}  // namespace

StepperRun ContinuationStepper::run(Homotopy& homotopy, double* x, int n) {
    if (n < 1 || n > CONTINUATION_MAX_UNKNOWNS)
        throw std::invalid_argument("continuation: unsupported number of unknowns");
    StepperRun run;
    PathState path;
    path.h = adjuster.firstStep;
    double trial[CONTINUATION_MAX_UNKNOWNS];
    while (path.t < 1.0) {
        if (homotopy.exhausted()) {
            run.outcome = StepperOutcome::Exhausted;
            return run;
        }
        // The last step ends exactly on t = 1.
        const bool last = path.h >= 1.0 - path.t;
        const double step = last ? 1.0 - path.t : path.h;
        const double next = last ? 1.0 : path.t + step;
        if (adjuster.shrinkFromCut) path.h = step;
        path.predict(x, n, step, trial);
        const Correction c = homotopy.correct(next, step, trial);
        if (c.solved) {
            path.accept(x, n, step, next, trial);
            run.reached = next;
            ++run.steps;
            path.h = adjuster.increase(path.h, c.iterations);
            continue;
        }
        ++run.failures;
        path.h = adjuster.decrease(path.h);
        if (!adjuster.tooSmall(path.h)) continue;
        switch (homotopy.stalled(path.stall(x))) {
            case Rescue::GiveUp:
                run.outcome = StepperOutcome::Stalled;
                return run;
            case Rescue::Reached:
                run.outcome = StepperOutcome::Reached;
                run.reached = 1.0;
                return run;
            case Rescue::Resumed:
                // Another branch: nothing to predict from on it yet.
                path.hPrevious = 0.0;
                path.h = std::max(adjuster.minimumStep, adjuster.resumeFraction * (1.0 - path.t));
                break;
        }
    }
    run.outcome = StepperOutcome::Reached;
    return run;
}
