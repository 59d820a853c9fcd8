/*
 * Evaluates the extremal's right-hand side in scaled time and counts each call. With no variation
 * columns it calls Rates alone; otherwise it builds the Jacobian once and applies it to every
 * carried column of Phi.
 */
#include "osculating/ExtremalSystem.h"

namespace qv {

ExtremalSystem::ExtremalSystem(const OsculatingEquations& equations, int columns)
    : equations_(equations), columns_(columns) {}

void ExtremalSystem::derivatives(double, const double* y, double* dy) {
    ++count_;
    if (columns_ == 0) {
        equations_.Rates(y, 1.0, dy);
        return;
    }
    equations_.RatesAndJacobian(y, 1.0, dy, jacobian_);
    for (int c = 0; c < columns_; ++c) {
        // Column c of Phi starts after the 14-entry state block, at y[14 + 14c], so each column is
        // a contiguous block of OSC_DIM values.
        const double* phi = y + OSC_DIM * (1 + c);
        double* dphi = dy + OSC_DIM * (1 + c);
        for (int r = 0; r < OSC_DIM; ++r) {
            const double* row = jacobian_ + r * OSC_DIM;
            double s = 0.0;
            for (int k = 0; k < OSC_DIM; ++k) s += row[k] * phi[k];
            dphi[r] = s;
        }
    }
}

}  // namespace qv
