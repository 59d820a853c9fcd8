// Explicit Runge-Kutta integrator of Dormand and Prince of order 8 with
// embedded error estimators of orders 5 and 3, adaptive step-size control,
// first-same-as-last reuse of the last stage, a stiffness test and a
// continuous extension of order 7 (three extra stages per step when dense
// output is asked for).  The method of Hairer, Norsett and Wanner, "Solving
// Ordinary Differential Equations I", 2nd ed., Springer 1993, section II.10
// (DOP853); the tableau is in Dop853Tableau.h.
//
// For smooth problems at tight tolerances it takes far fewer steps than
// DOPRI5 (12 right-hand sides per step instead of 6).  Its interface, options
// and step loop are those of DOPRI5 (EmbeddedRungeKutta): the right-hand side
// and the solution callback are supplied by a derived class; dense output,
// when requested (stepflags 2), covers every component unless
// setDenseComponents chose fewer; the work arrays are allocated when the
// object is built, so solve() allocates nothing.
#pragma once

#include "integration/EmbeddedRungeKutta.h"

class DOP853 : public EmbeddedRungeKutta {
public:
    // Method code of its dense-output snapshots.
    static constexpr int METHOD_CODE = 853;

    explicit DOP853(unsigned n);
    ~DOP853() override;

    // Validates and completes the options (0 selects a default: nmax 100000,
    // nstiff 1000, uround 2.3e-16, safe 0.9, facmin 0.333, facmax 6, beta 0;
    // see RungeKuttaOptions); 1 on success, -1 otherwise.
    int init();
    // Integrates from x to xend; x and y are overwritten with the point
    // reached.  stepflags: 0 no callback, 1 callback at the start and after
    // every accepted step, 2 the same with the dense output prepared.  hmax 0
    // means |xend - x|; h 0 selects the automatic initial step.  Codes: 1 xend
    // reached, 2 stopped by the callback, -2 more than nmax steps, -3 step
    // size too small, -4 stiff (unless verbose), -9 not initialised.
    int solve(double& x, double* y, double xend, int stepflags, double hmax, double h);
};
