// Thruster models: thrust magnitude and propellant mass flow for the dynamics.
//
// The scaled members (`thrust`, `exhaustVelocity`) are written by the dynamics
// from the physical ones whenever the units change, so rescaling never
// compounds.  The time and Cartesian position/velocity arguments let
// position-dependent models exist; the constant-thrust model ignores them.
#pragma once

#include "records/LtProblem.h"

class Thruster {
public:
    explicit Thruster(const ThrusterData& data);
    virtual ~Thruster();

    // Thrust magnitude (scaled units once the dynamics has rescaled it).
    virtual double Thrust(double t, const double pv[6]) = 0;
    // Propellant mass flow rate: thrust / exhaust velocity.
    virtual double MassFlowRate(double t, const double pv[6]);
    // Thrust and its gradients with respect to position and velocity.
    virtual double ThrustAndGradients(double t, const double pv[6], double dFdr[3],
                                      double dFdv[3]) = 0;
    virtual double ThrustTimeDerivative() = 0;
    // Second derivatives of the thrust: two 3x3 blocks, row-major.
    virtual void ThrustSecondDerivatives(double t, const double pv[6], double block1[9],
                                         double block2[9]) = 0;

    // Throttle level: the thrust is always at full magnitude.
    double Throttle(double t, const double pv[6]) const { return 1.0; }
    // Reloads the physical values; the scaled members hold physical values
    // until the owning dynamics updates its scaling again.
    void SetData(const ThrusterData& data);

    double thrustPhysical;           // N
    double thrust;                   // scaled
    double exhaustVelocityPhysical;  // m/s
    double exhaustVelocity;          // scaled
};

// Constant thrust, constant exhaust velocity (nuclear-electric propulsion).
class THRUSTER_NEP : public Thruster {
public:
    explicit THRUSTER_NEP(const ThrusterData& data);
    ~THRUSTER_NEP() override = default;

    double Thrust(double t, const double pv[6]) override { return thrust; }
    double ThrustAndGradients(double t, const double pv[6], double dFdr[3],
                              double dFdv[3]) override;
    double ThrustTimeDerivative() override { return 0.0; }
    void ThrustSecondDerivatives(double t, const double pv[6], double block1[9],
                                 double block2[9]) override;
};

// Propulsion codes understood by the factory.
enum : int { THRUSTER_CODE_NEP = 31, THRUSTER_CODE_SEP = 32 };

// Builds the thruster for the record's propulsion code (owning pointer).
// Throws LtException for an unimplemented or unknown code.
Thruster* CreateThruster(const ThrusterData& data);
