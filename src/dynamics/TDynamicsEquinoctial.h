// Minimum-time low-thrust dynamics in equinoctial elements led by the
// semi-major axis, with the costate (adjoint) equations of the indirect method,
// evaluated at one true longitude.
//
// Scaled units: DU (length), mu_ref, MU (mass), VU = sqrt(mu_ref/DU), and the
// thrust acceleration at unit mass F~ = (DU^2/mu_ref)(Fth/MU).  The equations
// are written with unit thrust: their time variable is tau = F~ t / TU, the
// thrust acceleration is 1/m and the mass falls at 1/c (c the scaled exhaust
// velocity).  The Keplerian longitude rate is per TU.
#pragma once

#include <memory>

#include "dynamics/OptimalControl.h"
#include "dynamics/TDynamicsBase.h"
#include "dynamics/ZonalPerturbation.h"

class TDynamicsEquinoctial : public TDynamicsBase {
public:
    TDynamicsEquinoctial(double mu, double cj2, double radius, const ThrusterData& thrusterData);
    ~TDynamicsEquinoctial() override;

    double* ComputeControl(double u[3], const DynamicsRecord& record) override;
    // Stores y (longitude and thrust time cleared); throws LtException when the
    // mass y[6] is below 1e-14.
    void SetInitialConditions(const double y[16]) override;
    void SetInitialConditionsAndThruster(const double y[16], const ThrusterData& data) override;
    // Throws LtException when the mass y[6] is below 1e-14.
    bool LoadState(double x, const double y[16], DynamicsRecord& record) override;
    // State and costate rates at true longitude L = x, per unit scaled thrust
    // time.  f[12] is D = -H, the rate of the theta transversality accumulator.
    // The thrust direction is the control law's command for the record's state
    // and costate at L = x (the law shares the trigonometric terms with the
    // equations); its exceptions pass through.
    void ComputeDerivatives(double x, const DynamicsRecord& record, double f[16]) override;
    TOptimalControlBase* GetControlLaw() override { return controlLaw.get(); }

    // Units: DU = max(a, b), MU = massUnit, mu_ref = mu.
    void SetScaling(double a, double b, double massUnit);
    // (DU, mu_ref, MU, F~, VU)
    void GetScales(double out[5]) const;
    void SetScales(const double in[5]);
    // Recomputes every scaled constant from the physical values (idempotent).
    void UpdateScaling();

    double GetDistanceUnit() const { return distanceUnit; }
    double GetMuReference() const { return muReference; }
    double GetMassUnit() const { return massUnit; }
    double GetThrustScale() const { return thrustScale; }
    double GetVelocityUnit() const { return velocityUnit; }
    double GetInverseExhaustVelocity() const { return inverseExhaustVelocity; }
    ZonalPerturbation* GetZonal() const { return zonal.get(); }
    const double* GetInitialState() const { return initialState; }
    Frame* GetFrame() const { return frame; }

    // Gauss matrix of the equinoctial elements (a, ex, ey, hx, hy) at true
    // longitude L for a unit thrust acceleration, mu = 1: G[row][col] with
    // columns T (along the velocity), N (W x T, inwards), W (along r x v).
    static void GaussMatrix(const double elements[5], double L, double G[5][3]);

protected:
    std::unique_ptr<MinTimeOptimalControl> controlLaw;
    std::unique_ptr<ZonalPerturbation> zonal;
    double distanceUnit = 1.0;
    double muReference = 1.0;
    double massUnit = 1.0;
    double thrustScale = 1.0;
    double velocityUnit = 1.0;
    double inverseExhaustVelocity = 1.0;
};
