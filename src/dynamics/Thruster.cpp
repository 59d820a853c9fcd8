/*
 * Keeps the physical thrust and exhaust velocity alongside scaled copies; construction and SetData
 * set both copies to the physical values. The constant-thrust NEP model returns the scaled thrust
 * with zero gradients, and CreateThruster picks the model from the propulsion code.
 */
#include "dynamics/Thruster.h"

Thruster::Thruster(const ThrusterData& data)
    : thrustPhysical(data.Fth),
      thrust(data.Fth),
      exhaustVelocityPhysical(data.g0Isp),
      exhaustVelocity(data.g0Isp) {}

Thruster::~Thruster() = default;

double Thruster::MassFlowRate(double t, const double pv[6]) {
    // Both values are in whatever units the dynamics last set, so the result is scaled exactly
    // when they are.
    return Thrust(t, pv) / exhaustVelocity;
}

void Thruster::SetData(const ThrusterData& data) {
    thrustPhysical = data.Fth;
    thrust = data.Fth;
    exhaustVelocityPhysical = data.g0Isp;
    exhaustVelocity = data.g0Isp;
}

THRUSTER_NEP::THRUSTER_NEP(const ThrusterData& data) : Thruster(data) {
    // An exception leaving a constructor destroys the base part that was
    // already built, so nothing is left behind.
    if (data.thrusterType != THRUSTER_CODE_NEP) throw LtException("Invalid thrust propulsion system!");
}

double THRUSTER_NEP::ThrustAndGradients(double t, const double pv[6], double dFdr[3],
                                        double dFdv[3]) {
    // The thrust is constant, so every gradient is zero.
    for (int k = 0; k < 3; ++k) {
        dFdr[k] = 0.0;
        dFdv[k] = 0.0;
    }
    return thrust;
}

void THRUSTER_NEP::ThrustSecondDerivatives(double t, const double pv[6], double block1[9],
                                           double block2[9]) {
    // All nine entries of each row-major block are cleared.
    for (int k = 0; k < 9; ++k) {
        block1[k] = 0.0;
        block2[k] = 0.0;
    }
}

// The caller owns the returned object; only the NEP code builds one, while SEP and any other code
// throw.
Thruster* CreateThruster(const ThrusterData& data) {
    switch (data.thrusterType) {
        case THRUSTER_CODE_NEP:
            return new THRUSTER_NEP(data);
        case THRUSTER_CODE_SEP:
            throw LtException("SEP thruster is not implemented!\n");
        default:
            throw LtException("Unknown thruster type!\n");
    }
}
