// The continuous extension (dense output) of one accepted Runge-Kutta step,
// in the form both integrators use:
//   order 5: r1 + s (r2 + t (r3 + s (r4 + t r5))),
//   order 8: the same with r5 replaced by r5 + s (r6 + t (r7 + s r8)),
// s = (x - xold) / h, t = 1 - s.
#pragma once

#include <vector>

namespace rk {

// Component j of the interpolant with coefficient arrays r[0 .. order-1].
template <class Coefficients>
inline double interpolate(const Coefficients& r, int order, unsigned j, double s) {
    const double s1 = 1.0 - s;
    double last = r[4][j];
    if (order == 8) last += s * (r[5][j] + s1 * (r[6][j] + s * r[7][j]));
    return r[0][j] + s * (r[1][j] + s1 * (r[2][j] + s * (r[3][j] + s1 * last)));
}

}  // namespace rk

// Copy of one accepted step's interpolant, evaluable after the integrator has
// moved on.  A plain value type: it owns its coefficient arrays, can be moved
// or copied, and can be refilled in place (takeDenseSnapshot(into) of the
// integrators) without reallocating once it has reached its size.
class DenseOutputSnapshot {
public:
    int order = 0;        // number of coefficient arrays in use (5 for DOPRI5, 8 for DOP853)
    int methodCode = 0;   // 51 for DOPRI5, 853 for DOP853
    std::vector<double> coefficients[8];  // each `count` values; only the first `order` are sized
    double xold = 0.0;    // start abscissa of the step
    double h = 0.0;       // step size
    unsigned count = 0;   // number of dense components

    // out[j] for j = 0 .. count-1, the j-th dense component at x.
    void evaluate(double x, double* out) const;
    // The j-th dense component at x (the same arithmetic as evaluate()).
    double evaluateComponent(unsigned j, double x) const {
        return rk::interpolate(coefficients, order, j, (x - xold) / h);
    }
};
