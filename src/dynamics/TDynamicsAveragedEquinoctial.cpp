#include "dynamics/TDynamicsAveragedEquinoctial.h"

#include <cmath>

TDynamicsAveragedEquinoctial::TDynamicsAveragedEquinoctial(double mu_, double cj2, double radius,
                                                           const ThrusterData& thrusterData)
    : TDynamicsEquinoctial(mu_, cj2, radius, thrusterData), GaussLegendreQuad24(16) {
    context = DynamicsRecord();
    context.theta = 1.0;
    dynamicsType = 8;  // equinoctial elements led by the semi-major axis
}

TDynamicsAveragedEquinoctial::~TDynamicsAveragedEquinoctial() = default;

void TDynamicsAveragedEquinoctial::Integrand(double L, double* out) {
    context.state[5] = L;
    double v[16];
    TDynamicsEquinoctial::ComputeDerivatives(L, context, v);
    // Rates per unit s: d/ds = (theta / L') d/dtau.
    const double scale = context.theta / v[5];
    for (int k = 0; k < 16; ++k) out[k] = v[k] * scale;
}

void TDynamicsAveragedEquinoctial::ComputeDerivatives(double x, const DynamicsRecord& record,
                                                      double f[16]) {
    context = record;
    Average(3.141592653589793, f);

    double q[16];
    if (zonal && zonal->AveragedRates(record.state, record.costate, q)) {
        // Secular rates are per unit time: 1/n turns them into rates per
        // radian of longitude, theta/F~ = L_f into rates per unit s.
        const double a = record.state[0];
        const double n = std::sqrt(muScaled / (a * a * a));
        const double factor = (1.0 / n) * (record.theta / thrustScale);
        for (int k = 0; k < 16; ++k) f[k] += q[k] * factor;
    }
}
