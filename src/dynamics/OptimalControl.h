// Thrust-direction laws.  The minimum-time law points the (always full) thrust
// along S = G^T lambda, the costate-weighted columns of the Gauss matrix in
// equinoctial elements, which maximises the Hamiltonian over unit directions.
#pragma once

#include "dynamics/EquinoctialTerms.h"

class TDynamicsEquinoctial;

class TOptimalControlBase {
public:
    TOptimalControlBase(TDynamicsEquinoctial* dynamics_, int code)
        : dynamics(dynamics_), objectiveCode(code) {}
    virtual ~TOptimalControlBase() = default;

    // state = (a, ex, ey, hx, hy, L, m), costate = (la, lex, ley, lhx, lhy,
    // l12, lm); scaled units (mu = 1).  Writes the unit direction (T, N, W)
    // into u and returns u.
    virtual double* ComputeCommand(double u[3], const double state[7],
                                   const double costate[7]) = 0;
    // The same with state and costate in one array of 14.
    virtual double* ComputeCommand(double u[3], const double stateCostate[14]) = 0;

    TDynamicsEquinoctial* GetDynamics() const { return dynamics; }
    int GetObjectiveCode() const { return objectiveCode; }

    TOptimalControlBase(const TOptimalControlBase&) = delete;
    TOptimalControlBase& operator=(const TOptimalControlBase&) = delete;

protected:
    TDynamicsEquinoctial* dynamics;  // not owned
    int objectiveCode;
};

class MinTimeOptimalControl : public TOptimalControlBase {
public:
    MinTimeOptimalControl(TDynamicsEquinoctial* dynamics_, int code)
        : TOptimalControlBase(dynamics_, code) {}
    ~MinTimeOptimalControl() override = default;

    double* ComputeCommand(double u[3], const double state[7], const double costate[7]) override;
    // Throws LtException for a hyperbolic point (e^2 > 1) or a non-finite
    // direction (for example all costates zero); u is then left untouched.
    double* ComputeCommand(double u[3], const double stateCostate[14]) override;
    // The same command when the caller has already evaluated the terms at the
    // longitude stateCostate[5] (the dynamics shares them with its equations).
    double* ComputeCommandWithTerms(double u[3], const double stateCostate[14],
                                    const EquinoctialTerms& terms);

    // |S| of the most recent command (also after a NaN failure).
    double GetSwitchingNorm() const { return switchingNorm; }

private:
    double switchingNorm = 0.0;
};
