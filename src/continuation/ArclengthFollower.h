// Following a branch of solutions of F(x, t) = 0 through its turning points
// (folds, where the branch turns back in t and the stepper in t stalls):
// pseudo-arclength continuation on z = (x, t), with the arclength condition
//     tau . (z - z_k) = ds    (tau the unit secant of the last two points)
// as an extra equation, solved by NLEQ1 together with F.  The branch is
// followed until it crosses t = 1, runs back towards its start, or the step
// or the number of points is spent.  (Keller's pseudo-arclength method with a
// secant predictor; E. Allgower, K. Georg, Introduction to Numerical
// Continuation Methods, SIAM 2003, chapter 2.)
#pragma once

#include <functional>

#include "continuation/ContinuationStepper.h"
#include "continuation/StepAdjuster.h"

// A system of n equations in n unknowns x and a parameter t.
class ParametrisedSystem {
public:
    virtual ~ParametrisedSystem() = default;
    // F(x, t) into f; false where it cannot be evaluated.
    virtual bool residuals(double t, const double* x, double* f) = 0;
    // Whether a point z = (x, t) of the branch is one the caller can use
    // (checked on every converged point; default: all).
    virtual bool admissible(const double* z) const { return true; }
};

struct ArclengthOptions {
    int maxPoints = 40;        // converged points before giving up
    int maxIterations = 8;     // Newton iterations of one point
    double rtol = 1e-6;        // Newton's relative precision
    double runBack = 0.5;      // give up where t falls this far below the first point's
};

// One trial on the branch, as the observer sees it.
struct ArclengthTrial {
    const double* z = nullptr;  // the point Newton returned (x, t)
    int code = 0;               // NLEQ1 code (-1: the residuals threw)
    long iterations = 0;
    double ds = 0.0;            // the arclength step tried
    bool accepted = false;
};

struct ArclengthRun {
    bool reached = false;  // the branch crossed t = 1
    double z[CONTINUATION_MAX_UNKNOWNS + 1] = {};          // the last point (x, t)
    double zPrevious[CONTINUATION_MAX_UNKNOWNS + 1] = {};  // and the one before
    int points = 0;    // points solved on the branch
    int attempts = 0;  // Newton solves
};

// From two solutions of the branch, xa at ta and xb at tb (n unknowns each),
// follows it on beyond (xb, tb).  The observer, when given, sees every trial.
ArclengthRun followArclength(ParametrisedSystem& system, int n, double ta, const double* xa,
                             double tb, const double* xb, const ArclengthOptions& options = {},
                             const std::function<void(const ArclengthTrial&)>& observer = {});

// Where the branch of a run that reached t = 1 crosses it: the unknowns
// interpolated linearly between its last two points (n of them into x).
void crossingOfEnd(const ArclengthRun& run, int n, double* x);
