// Propagator layer: binds the integrator to a dynamics model, with the default
// tolerances, and keeps the state reached by the last callback.
#pragma once

#include <vector>

#include "integration/Integrator.h"

class TDynamicsBase;

class NumericalPropagator : public Integrator {
public:
    // dynamics is not owned and must outlive the propagator.
    NumericalPropagator(int n, TDynamicsBase* dynamics, int methodCode);
    ~NumericalPropagator() override;

    int dimensionOfState() const { return n; }
    TDynamicsBase* getDynamics() const { return dynamics; }
    double getReferenceValue() const { return referenceValue; }
    int getSavedDynamicsSetting() const { return savedDynamicsSetting; }
    const double* getLastState() const { return lastState.data(); }

protected:
    int n;
    TDynamicsBase* dynamics;
    double h = 0.0;              // initial step handed to solve (0: automatic)
    double referenceValue;       // the dynamics' scaled mu, taken at construction
    int savedDynamicsSetting;    // the dynamics' mode, taken at construction
    std::vector<double> lastState;  // state after the most recent callback
};
