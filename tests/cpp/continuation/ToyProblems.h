// Small families F(x, t) = 0 with known branches, folds and solutions, for
// the continuation tests; each solved by NLEQ1 as the real homotopies are.
#pragma once

#include <cmath>
#include <vector>

#include "continuation/ArclengthFollower.h"
#include "continuation/ContinuationStepper.h"
#include "newton/NonLinearEquationSolver.h"

namespace toy {

// An S-shaped branch: t = 0.5 + 0.1 (x^3 - 3x).  t rises with x up to the
// fold at x = -1 (t = 0.7), falls to the fold at x = 1 (t = 0.3) and rises
// again; t = 0 at x = -2.2790 and t = 1 at x = +2.2790 only.
struct SCurve : ParametrisedSystem {
    bool residuals(double t, const double* x, double* f) override {
        f[0] = 0.1 * (x[0] * x[0] * x[0] - 3.0 * x[0]) + 0.5 - t;
        return true;
    }
    // The solution of x^3 - 3x = c on the outer branches (|c| > 2).
    static double outer(double c) {
        const double s = std::sqrt(c * c / 4.0 - 1.0);
        return std::cbrt(c / 2.0 + s) + std::cbrt(c / 2.0 - s);
    }
    static constexpr double START = 0.0;
};

// The circle x^2 + t^2 = 1: one fold at t = 1 (x = 0), two branches +-x.
struct Circle : ParametrisedSystem {
    bool residuals(double t, const double* x, double* f) override {
        f[0] = x[0] * x[0] + t * t - 1.0;
        return true;
    }
};

// F(., t) of a system solved by NLEQ1 at a fixed t.
class AtFixedT : public NonLinearEquationSolver {
public:
    AtFixedT(ParametrisedSystem& system, double t) : system(system), t(t) {}
    int FCN(int, const double* x, double* f) override { return system.residuals(t, x, f) ? 0 : 1; }
    int JAC(int, int, const double*, double*) override { return 0; }

private:
    ParametrisedSystem& system;
    double t;
};

// NLEQ1 at t from x (n unknowns), quiet, at most maxIterations.
inline Correction newton(ParametrisedSystem& system, double t, int n, double* x,
                         int maxIterations = 5) {
    AtFixedT problem(system, t);
    NleqOptions o;
    o.MPRERR = o.MPRMON = o.MPRSOL = 0;
    o.NITMAX = maxIterations;
    std::vector<double> scale(n, 1.0);
    const int code = problem.nleq1(n, x, scale.data(), 1e-10, o);
    return Correction{IsSolutionUsable(code), problem.lastStatistics.iterations};
}

}  // namespace toy
