/*
 * Runs an OdeSystem through the DOP853 integrator, counting right-hand-side evaluations and
 * accepted steps across calls, and hands each accepted step to an optional StepObserver; the
 * integrator is re-initialised lazily, once after any tolerance change.
 */
#include "osculating/OdeRunner.h"

#include <numeric>
#include <vector>

#include "records/LtProblem.h"

namespace qv {

OdeRunner::OdeRunner(OdeSystem& system_, unsigned dense)
    : DOP853(static_cast<unsigned>(system_.dimension())), system(system_), denseCount(dense) {
    // Between 1 and n-1, dense output covers only the first `dense` components, indices
    // 0..dense-1; otherwise none or all n.
    if (dense > 0 && dense < n) {
        setDenseComponents(dense);
        std::iota(icont.begin(), icont.end(), 0u);
    } else {
        setDenseComponents(dense == 0 ? 0u : n);
    }
    setNmax(10000000);
    setTolerances(1e-12, 1e-12);
}

void OdeRunner::tolerances(double atol, double rtol) {
    setTolerances(atol, rtol);
    // Forces init() on the next integrate so the new tolerances take effect.
    ready = false;
}

void OdeRunner::tolerances(const double* atol, const double* rtol) {
    setTolerances(atol, rtol);
    ready = false;
}

void OdeRunner::rhs(double x, const double* y, double* f) {
    ++rhsTotal;
    system.derivatives(x, y, f);
}

int OdeRunner::solutionOutput(int nr, double xold, double x, const double* y) {
    // The first call (nr 1) is the start, not a step; returning 1 continues.
    if (nr < 2 || !observer) return 1;  // the start
    return observer->accepted(xold, x, y, *this);
}

int OdeRunner::integrate(double& x, double* y, double xend, StepObserver* obs) {
    if (!ready) {
        if (init() != 1) throw LtException("OdeRunner: the integrator's options were refused");
        ready = true;
    }
    observer = obs;
    // Dense output is requested only with an observer and dense components.
    const int flags = obs ? (denseCount > 0 ? call_for_dense_output : 1) : 0;
    const int code = solve(x, y, xend, flags, hmax_, 0.0);
    stepsTotal += naccpt;
    observer = nullptr;
    return code;
}

}  // namespace qv
