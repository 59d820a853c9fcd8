// The continuation stepper: follows the solution x(t) of a family of
// problems from t = 0, where x is known, to t = 1.  Each step predicts x at
// t + h from the last two solutions (the secant; the last solution alone
// after the first step or a switch of branch), hands the prediction to the
// homotopy's corrector (Newton's method on the member at t + h), and lets the
// step adjuster grow or shrink h.  Where h falls below its smallest value the
// homotopy may rescue the path (follow the branch through a fold, or switch
// to another branch); a work budget, checked before every trial, bounds the
// whole.  (The shape of a controlled stepper: try, then grow or shrink by one
// rule.)
#pragma once

#include "continuation/StepAdjuster.h"

// Unknowns a continuation can carry.
constexpr int CONTINUATION_MAX_UNKNOWNS = 16;

// What a corrector did with one trial.
struct Correction {
    bool solved = false;
    long iterations = 0;  // Newton iterations it took (for the step adjuster)
};

// Where the stepper stalled: the last solution reached (the stepper's own x:
// a rescue that reaches t = 1 or switches branch writes its solution there)
// and the one before.
struct Stall {
    double t = 0.0;
    double* x = nullptr;
    bool hasPrevious = false;  // false before the first step and after a switch
    double tPrevious = 0.0;
    const double* xPrevious = nullptr;
};

enum class Rescue {
    GiveUp,   // the path ends here
    Reached,  // the homotopy reached t = 1 itself: its x is the answer
    Resumed,  // x now holds a solution at the same t on another branch: go on from it
};

// A family of problems along t in [0, 1].
class Homotopy {
public:
    virtual ~Homotopy() = default;
    // Newton's method on the member at t from the prediction x (n unknowns,
    // updated in place; its value after a failure does not matter).  h is the
    // step that leads to t.  A solved trial is accepted: the homotopy may
    // record it here.
    virtual Correction correct(double t, double h, double* x) = 0;
    // Whether the work allowed is spent (checked before every trial).
    virtual bool exhausted() { return false; }
    // Called when the step falls below its smallest value; may replace the
    // solution the stepper holds (see Rescue).
    virtual Rescue stalled(const Stall&) { return Rescue::GiveUp; }
};

enum class StepperOutcome {
    Reached,    // x solves the member at t = 1
    Stalled,    // the step fell below its smallest value and nothing rescued the path
    Exhausted,  // the work budget was spent first
};

struct StepperRun {
    StepperOutcome outcome = StepperOutcome::Stalled;
    double reached = 0.0;  // the largest t solved
    int steps = 0;         // trials that converged
    int failures = 0;      // and that did not
};

class ContinuationStepper {
public:
    explicit ContinuationStepper(const StepAdjuster& adjuster) : adjuster(adjuster) {}

    // From x solving the member at t = 0 (n unknowns, at most
    // CONTINUATION_MAX_UNKNOWNS); on return x holds the last solution
    // reached (the one at t = 1 when the outcome is Reached).
    StepperRun run(Homotopy& homotopy, double* x, int n);

    const StepAdjuster& stepAdjuster() const { return adjuster; }

private:
    StepAdjuster adjuster;
};
