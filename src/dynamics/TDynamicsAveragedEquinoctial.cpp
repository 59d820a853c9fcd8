#include "dynamics/TDynamicsAveragedEquinoctial.h"

#include <cmath>

TDynamicsAveragedEquinoctial::TDynamicsAveragedEquinoctial(double mu_, double cj2, double radius,
                                                           const ThrusterData& thrusterData)
    : TDynamicsEquinoctial(mu_, cj2, radius, thrusterData),
      GaussLegendreQuad24(16),
      cj2Coefficient(cj2),
      referenceRadius(radius),
      thrusterData(thrusterData),
      simdIsa(BestSimdIsa()) {
    context = DynamicsRecord();
    context.theta = 1.0;
    dynamicsType = 8;  // equinoctial elements led by the semi-major axis
}

TDynamicsAveragedEquinoctial::~TDynamicsAveragedEquinoctial() = default;

std::unique_ptr<TDynamicsAveragedEquinoctial> TDynamicsAveragedEquinoctial::Clone() const {
    auto copy = std::make_unique<TDynamicsAveragedEquinoctial>(mu, cj2Coefficient, referenceRadius,
                                                               thrusterData);
    copy->CopyStateFrom(*this);
    return copy;
}

void TDynamicsAveragedEquinoctial::CopyStateFrom(const TDynamicsAveragedEquinoctial& other) {
    double scales[5];
    other.GetScales(scales);
    // The same five units give the same derived constants (they are
    // computed from the physical values).
    if (scales[0] != distanceUnit || scales[1] != muReference || scales[2] != massUnit ||
        scales[3] != thrustScale || scales[4] != velocityUnit)
        SetScales(scales);
    averagingRule = other.averagingRule;
    averagingKernel = other.averagingKernel;
    simdIsa = other.simdIsa;
    for (int k = 0; k < 16; ++k) initialState[k] = other.initialState[k];
    mode = other.mode;
}

void TDynamicsAveragedEquinoctial::SetSimdIsa(SimdIsa isa) {
    if (!SimdIsaSupported(isa))
        throw LtException(std::string("This processor does not support the ") +
                          SimdIsaName(isa) + " instruction set");
    simdIsa = isa;
}

void TDynamicsAveragedEquinoctial::Integrand(double L, double* out) {
    context.state[5] = L;
    double v[16];
    TDynamicsEquinoctial::ComputeDerivatives(L, context, v);
    // Rates per unit s: d/ds = (theta / L') d/dtau.
    const double scale = context.theta / v[5];
    for (int k = 0; k < 16; ++k) out[k] = v[k] * scale;
}

void TDynamicsAveragedEquinoctial::AverageScalar(double f[16]) {
    if (averagingRule.GetKind() == AveragingRule::Kind::GaussLegendre24) {
        Average(3.141592653589793, f);
        return;
    }
    for (int k = 0; k < 16; ++k) f[k] = 0.0;
    const double* L = averagingRule.Longitudes();
    const double* w = averagingRule.Weights();
    double* v = values.data();
    for (int j = 0; j < averagingRule.Count(); ++j) {
        Integrand(L[j], v);
        for (int k = 0; k < 16; ++k) f[k] += v[k] * w[j];
    }
}

bool TDynamicsAveragedEquinoctial::AverageVectorised(const DynamicsRecord& record, double f[16]) {
    const double* el = record.elements;
    // Hyperbolic points are refused by the control law of the scalar kernel.
    if (el[1] * el[1] + el[2] * el[2] > 1.0) return false;
    const mintime::OrbitPoint point(el, record.mass, record.elementCostates,
                                    inverseExhaustVelocity);
    return AverageThrustRatesVectorised(point, record.theta, averagingRule, f, simdIsa);
}

void TDynamicsAveragedEquinoctial::ComputeDerivatives(double x, const DynamicsRecord& record,
                                                      double f[16]) {
    const bool vectorised = averagingKernel == AveragingKernel::Vectorised;
    if (!vectorised || !AverageVectorised(record, f)) {
        context = record;
        AverageScalar(f);
    }

    double q[16];
    const bool applies = vectorised ? zonal->AveragedRatesAlgebraic(record.state, record.costate, q)
                                    : zonal->AveragedRates(record.state, record.costate, q);
    if (applies) {
        // Secular rates are per unit time: 1/n turns them into rates per
        // radian of longitude, theta/F~ = L_f into rates per unit s.
        const double a = record.state[0];
        const double n = std::sqrt(muScaled / (a * a * a));
        const double factor = (1.0 / n) * (record.theta / thrustScale);
        for (int k = 0; k < 16; ++k) f[k] += q[k] * factor;
    }
}
