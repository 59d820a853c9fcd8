/*
 * Builds the base dynamics, owns its thruster, and evaluates the ODE: derivatives fills a member
 * record with LoadState, then ComputeDerivatives reads it.
 */
#include "dynamics/TDynamicsBase.h"

#include "dynamics/Thruster.h"

TDynamicsBase::TDynamicsBase(int dynamicsType_, const ThrusterData& thrusterData, double mu_)
    : dynamicsType(dynamicsType_),
      frame(nullptr),
      mu(mu_),
      muScaled(mu_),
      thrusterType(thrusterData.thrusterType),
      mode(0) {
    thruster = CreateThruster(thrusterData);
}

// The thruster made in the constructor is owned here; copying is deleted, so only one object frees
// it.
TDynamicsBase::~TDynamicsBase() { delete thruster; }

void TDynamicsBase::GetThrottle(double x, const double state[7], const double costate[7],
                                double& out1, double& out2) {
    // Entries 14 to 16 stay zero, so LoadState sees theta, tau and the elapsed-time costate as 0.
    double y[17] = {};  // room for the costate of the elapsed time
    for (int k = 0; k < 7; ++k) {
        y[k] = state[k];
        y[7 + k] = costate[k];
    }
    DynamicsRecord record;
    LoadState(x, y, record);
    out1 = thruster->Throttle(x, record.positionVelocity);
    out2 = thruster->Throttle(x, record.positionVelocity);
}

void TDynamicsBase::derivatives(double x, const double* y, double* dy) {
    LoadState(x, y, odeRecord);
    ComputeDerivatives(x, odeRecord, dy);
}
