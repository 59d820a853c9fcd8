/*
 * Builds the integrator for n equations with scalar tolerances atol 1e-12, rtol 1e-10 and an
 * n-entry last-state buffer.
 */
#include "integration/NumericalPropagator.h"

NumericalPropagator::NumericalPropagator(int n_, OdeSystem* system_, int methodCode)
    : Integrator(static_cast<unsigned>(n_), methodCode), n(n_), system(system_) {
    setTolerances(1e-12, 1e-10);
    lastState.resize(static_cast<unsigned>(n_));
}

NumericalPropagator::~NumericalPropagator() = default;
