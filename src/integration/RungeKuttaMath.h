// Small helpers of the Runge-Kutta step control.
#pragma once

#include <cmath>

namespace rk {

// Comparisons written out so that a NaN operand behaves predictably (the
// second operand wins when the comparison fails).
inline double maxd(double a, double b) { return a > b ? a : b; }
inline double mind(double a, double b) { return a < b ? a : b; }
// |a| with the sign of b (b = 0 counts as positive).
inline double withSign(double a, double b) { return b < 0.0 ? -std::fabs(a) : std::fabs(a); }

// The weight of the error of component i, atol_i + rtol_i * v, v the larger
// magnitude of the component at both ends of the step.
struct ErrorWeights {
    const double* atolv;  // per component, or null: the scalars
    const double* rtolv;
    double atol, rtol;
    double operator()(unsigned i, double v) const {
        return atolv ? atolv[i] + rtolv[i] * v : atol + rtol * v;
    }
};

}  // namespace rk
