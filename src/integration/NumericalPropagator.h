// Propagator layer: binds the integrator to an ODE system, with the default
// tolerances, and keeps the state reached by the last callback.
#pragma once

#include <vector>

#include "integration/Integrator.h"
#include "integration/OdeSystem.h"

class NumericalPropagator : public Integrator {
public:
    // n entries; system is not owned and must outlive the propagator.
    NumericalPropagator(int n, OdeSystem* system, int methodCode);
    ~NumericalPropagator() override;

    // The system's derivatives.
    void rhs(double x, const double* y, double* f) override { system->derivatives(x, y, f); }

    int dimensionOfState() const { return n; }
    OdeSystem* getSystem() const { return system; }
    const double* getLastState() const { return lastState.data(); }

protected:
    int n;
    OdeSystem* system;
    double h = 0.0;                 // initial step handed to solve (0: automatic)
    std::vector<double> lastState;  // state after the most recent callback
};
