// The osculating minimum-time extremal as an ODE system in the scaled time
// tau: the 14 entries of OsculatingEquations (state and costates), and
// optionally their variations, columns of Phi = dz/dz0 carried along with
// Phi' = (dF/dz) Phi (the variational equations, exact derivatives from
// second-order jets) for the Jacobian of a shooting function.
//
// Layout: y[0..13] = z; with k columns y[14 + 14 c + r] = Phi[r][c].
#pragma once

#include <vector>

#include "integration/OdeSystem.h"
#include "osculating/OsculatingEquations.h"

namespace qv {

class ExtremalSystem : public OdeSystem {
public:
    // columns: 0 (the extremal alone) or the number of variations carried.
    ExtremalSystem(const OsculatingEquations& equations, int columns);

    int dimension() const override { return OSC_DIM * (1 + columns_); }
    void derivatives(double x, const double* y, double* dy) override;

    int columns() const { return columns_; }
    const OsculatingEquations& equations() const { return equations_; }
    void setEquations(const OsculatingEquations& e) { equations_ = e; }
    // Right-hand sides evaluated.
    long evaluations() const { return count_; }

private:
    OsculatingEquations equations_;
    int columns_;
    long count_ = 0;
    double jacobian_[OSC_DIM * OSC_DIM];
};

}  // namespace qv
