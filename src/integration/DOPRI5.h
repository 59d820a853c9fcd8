// Explicit Runge-Kutta integrator of Dormand and Prince, orders 5(4), with
// adaptive step-size control, first-same-as-last reuse of the seventh stage,
// a stiffness test and a continuous extension of order 4 (dense output).
//
// The right-hand side and the solution callback are supplied by a derived
// class.  All work arrays are allocated when the object is built (and by
// init / setDenseComponents), so solve() itself allocates nothing.  The
// options, the counters, the dense output and the step loop are those of
// EmbeddedRungeKutta; the tableau is in Dopri5Tableau.h.
#pragma once

#include "integration/EmbeddedRungeKutta.h"

class DOPRI5 : public EmbeddedRungeKutta {
public:
    // Method code of its dense-output snapshots.
    static constexpr int METHOD_CODE = 51;

    explicit DOPRI5(unsigned n);
    ~DOPRI5() override;

    // Validates and completes the options (see RungeKuttaOptions and the
    // dense-output components); 1 on success, -1 otherwise.  stepflags is
    // used only for the warning about dense output.
    int init(int stepflags);
    // Integrates from x to xend; x and y are overwritten with the point
    // reached.  stepflags: 0 no callback, 1 callback at the start and after
    // every accepted step, 2 the same with the dense output prepared.  hmax 0
    // means |xend - x|; h 0 selects the automatic initial step.  Codes: 1 xend
    // reached, 2 stopped by the callback, -2 more than nmax steps, -3 step
    // size too small, -4 stiff (unless verbose), -9 not initialised.
    int solve(double& x, double* y, double xend, int stepflags, double hmax, double h);
};
