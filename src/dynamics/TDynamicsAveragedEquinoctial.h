// Orbit-averaged minimum-time dynamics: the per-longitude equations averaged
// over one revolution in true longitude with the 24-point Gauss-Legendre rule,
// plus the secular J2 drift.
//
// The independent variable s runs from 0 to 1 over the whole transfer; y[14]
// = theta sets its length, L_f = theta / F~ being the physical cumulated
// longitude.  Per unit s: the elements change by L_f <dx/dL>, the mass by
// -(theta/c) <1/L'>, the costates by theta <-d(H/L')/dx>, y[12] accumulates
// theta <D/L'> and y[15] the scaled thrust time theta <1/L'>.
#pragma once

#include "dynamics/GaussLegendreQuad.h"
#include "dynamics/TDynamicsEquinoctial.h"

class TDynamicsAveragedEquinoctial : public TDynamicsEquinoctial, public GaussLegendreQuad24 {
public:
    TDynamicsAveragedEquinoctial(double mu, double cj2, double radius,
                                 const ThrusterData& thrusterData);
    ~TDynamicsAveragedEquinoctial() override;

    // Averaged right-hand side of the point loaded into the record (x unused).
    void ComputeDerivatives(double x, const DynamicsRecord& record, double f[16]) override;
    // One node of the mean: the per-longitude rates at L times theta / L'.
    void Integrand(double L, double* values) override;

    const DynamicsRecord& GetContext() const { return context; }

private:
    DynamicsRecord context;
};
