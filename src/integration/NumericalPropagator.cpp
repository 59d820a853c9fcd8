#include "integration/NumericalPropagator.h"

#include "dynamics/TDynamicsBase.h"

NumericalPropagator::NumericalPropagator(int n_, TDynamicsBase* dynamics_, int methodCode)
    : Integrator(static_cast<unsigned>(n_), methodCode),
      n(n_),
      dynamics(dynamics_),
      referenceValue(dynamics_ ? dynamics_->GetMu().second : 0.0),
      savedDynamicsSetting(dynamics_ ? dynamics_->GetMode() : 0) {
    setTolerances(1e-12, 1e-10);
    lastState.resize(static_cast<unsigned>(n_));
}

NumericalPropagator::~NumericalPropagator() = default;
