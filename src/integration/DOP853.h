// Explicit Runge-Kutta integrator of Dormand and Prince of order 8 with
// embedded error estimators of orders 5 and 3, adaptive step-size control,
// first-same-as-last reuse of the last stage, a stiffness test and a
// continuous extension of order 7 (three extra stages per step when dense
// output is asked for).  The method of Hairer, Norsett and Wanner, "Solving
// Ordinary Differential Equations I", 2nd ed., Springer 1993, section II.10
// (DOP853).
//
// For smooth problems at tight tolerances it takes far fewer steps than
// DOPRI5 (12 right-hand sides per step instead of 6).  Its interface is that
// of DOPRI5: the right-hand side and the solution callback are supplied by a
// derived class; dense output, when requested, covers every component; the
// work arrays are allocated when the object is built, so solve() allocates
// nothing.
#pragma once

#include <vector>

#include "integration/DOPRI5.h"

class DOP853 {
public:
    // Method code of its dense-output snapshots.
    static constexpr int METHOD_CODE = 853;
    static constexpr int call_for_dense_output = DOPRI5::call_for_dense_output;

    explicit DOP853(unsigned n);
    virtual ~DOP853();

    DOP853(const DOP853&) = delete;
    DOP853& operator=(const DOP853&) = delete;

    // Right-hand side: f = f(x, y).
    virtual void rhs(double x, const double* y, double* f) = 0;
    // Called at the start and after every accepted step (stepflags 1 or 2);
    // a negative result stops the integration.
    virtual int solutionOutput(int nr, double xold, double x, const double* y) = 0;

    // Scalar tolerances: sk_i = atol + rtol |y_i|.
    void setTolerances(double atol, double rtol) {
        atolScalar = atol;
        rtolScalar = rtol;
    }
    void setNmax(int nmax) { this->nmax = nmax; }

    // Validates and completes the options (0 selects a default: nmax 100000,
    // nstiff 1000, uround 2.3e-16, safe 0.9, facmin 0.333, facmax 6, beta 0);
    // 1 on success, -1 otherwise.
    int init();
    // Integrates from x to xend; x and y are overwritten with the point
    // reached.  stepflags: 0 no callback, 1 callback after every accepted
    // step, 2 the same with the dense output prepared.  hmax 0 means
    // |xend - x|; h 0 selects the automatic initial step.  Codes: 1 xend
    // reached, 2 stopped by the callback, -2 more than nmax steps, -3 step
    // size too small, -4 stiff (unless verbose), -9 not initialised.
    int solve(double& x, double* y, double xend, int stepflags, double hmax, double h);

    // Dense output of component i at x (valid inside solutionOutput after an
    // accepted step, stepflags 2).
    double denseValue(unsigned i, double x) const;
    // The current step's interpolant copied into a snapshot (order 8:
    // eight coefficient arrays; no allocation once it is sized).
    void takeDenseSnapshot(DenseOutputSnapshot& into) const;

    unsigned dimension() const { return n; }

    // Counters of the current solve.
    int nfcn = 0;
    int nstep = 0;
    int naccpt = 0;
    int nrejct = 0;

    double hout = 0.0;  // step of the current dense output; at exit, the proposed next step
    double xold = 0.0;  // start abscissa of the last accepted step
    double xout = 0.0;  // abscissa at the last callback or exit

    int nmax = 0;
    int nstiff = 0;
    double uround = 0.0;
    double safe = 0.0;
    double beta = 0.0;
    double facmin = 0.0;
    double facmax = 0.0;
    int verbose = 0;

private:
    double initialStep(double x, const double* y, double posneg, double hmax);
    double scale(double v) const { return atolScalar + rtolScalar * v; }

    unsigned n;
    double atolScalar = 1e-10, rtolScalar = 1e-10;
    bool initialised = false;
    std::vector<double> k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, y1;
    std::vector<double> rcont[8];
};
