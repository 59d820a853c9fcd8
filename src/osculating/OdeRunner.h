// Integrates an ODE system with the Dormand-Prince 8(5,3) pair and shows every
// accepted step, with its dense output, to an observer that may end the
// integration after it.  The osculating flight (events along the orbit,
// samples) and the exact shooting (arcs, variational equations) run on it.
#pragma once

#include "integration/DOP853.h"
#include "integration/OdeSystem.h"

namespace qv {

class OdeRunner;

class StepObserver {
public:
    virtual ~StepObserver() = default;
    // The accepted step [x0, x1] ending at y1; runner.dense(i, x) is its
    // interpolant for x in [x0, x1].  A negative result ends the integration
    // after this step.
    virtual int accepted(double x0, double x1, const double* y1, const OdeRunner& runner) = 0;
};

class OdeRunner : private DOP853 {
public:
    // The system is not owned; dense: how many leading components the
    // observer reads through dense() (0: none, no dense output is prepared).
    OdeRunner(OdeSystem& system, unsigned dense);

    // Scalar tolerances, or per component (dimension() values each).
    void tolerances(double atol, double rtol);
    void tolerances(const double* atol, const double* rtol);
    void stepLimit(int steps) { setNmax(steps); }
    // The largest step (0: the whole interval).  Orbits need one: the first
    // step the integrator tries is guessed from the start's derivatives
    // alone, and a step of several revolutions would evaluate the equations
    // far off any orbit.
    void maxStep(double h) { hmax_ = h; }

    // From (x, y) to xend; x and y become the point reached.  Returns the
    // integrator's code: 1 xend reached, 2 ended by the observer, negative a
    // failure (-2 step limit, -3 step too small, -4 stiff).  Exceptions of
    // the system pass through.
    int integrate(double& x, double* y, double xend, StepObserver* observer);

    // Inside StepObserver::accepted: component i (< dense) at x.
    double dense(unsigned i, double x) const { return denseValue(i, x); }
    unsigned dimension() const { return n; }

    // Work of the last integration, and of all of them.
    int lastSteps() const { return naccpt; }
    int lastRejected() const { return nrejct; }
    long totalRhs() const { return rhsTotal; }
    long totalSteps() const { return stepsTotal; }

private:
    void rhs(double x, const double* y, double* f) override;
    int solutionOutput(int nr, double xold, double x, const double* y) override;

    OdeSystem& system;
    unsigned denseCount;
    StepObserver* observer = nullptr;
    double hmax_ = 0.0;
    long rhsTotal = 0;
    long stepsTotal = 0;
    bool ready = false;
};

}  // namespace qv
