#include "dynamics/TDynamicsAveragedEquinoctial.h"

#include <cmath>

#include "dynamics/Thruster.h"
#include "eclipse/ShadowArcs.h"
#include "eclipse/ShadowModels.h"
#include "eclipse/SunAlmanac.h"
#include "orbit/Constants.h"
#include "records/LtProblem.h"

using qv::PI;
using qv::TWO_PI;

TDynamicsAveragedEquinoctial::TDynamicsAveragedEquinoctial(double mu_, double cj2, double radius,
                                                           const ThrusterData& thrusterData)
    : TDynamicsEquinoctial(mu_, cj2, radius, thrusterData),
      GaussLegendreQuad24(16),
      cj2Coefficient(cj2),
      referenceRadius(radius),
      thrusterData(thrusterData),
      simdIsa(BestSimdIsa()),
      shadow(&qv::shadowModel(ECLIPSE_NONE)) {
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
    shadow = other.shadow;
    departureJd = other.departureJd;
    boundaryTerms = other.boundaryTerms;
    activeRegions = other.activeRegions;
    shadowStrength = other.shadowStrength;
    if (shadowLitNodes != other.shadowLitNodes || shadowPenumbraNodes != other.shadowPenumbraNodes)
        SetShadowNodes(other.shadowLitNodes, other.shadowPenumbraNodes);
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
        Average(PI, f);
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

void TDynamicsAveragedEquinoctial::AddZonal(const DynamicsRecord& record, double f[16],
                                            bool algebraic) {
    double q[16];
    double hz = 0.0;
    // Slot 12 is not a costate of the J2 motion: it accumulates minus the
    // Hamiltonian per unit s.  Along an extremal the Hamiltonian's rate is
    // proportional to the Hamiltonian, so holding the slot's final value at
    // zero makes the Hamiltonian, and the slot, zero all along an answer.
    // Its coupling to the mean-anomaly drift therefore vanishes on every
    // answer and only disturbs Newton's iterations away from one: it is left
    // out, of the costate rates and of the Hamiltonian alike.
    double lam[7];
    for (int k = 0; k < 7; ++k) lam[k] = record.costate[k];
    lam[5] = 0.0;
    const bool applies =
        algebraic ? zonal->AveragedRatesAlgebraic(record.state, lam, q, &hz)
                  : zonal->AveragedRates(record.state, lam, q, &hz);
    if (applies) {
        // Secular rates are per unit time: 1/n turns them into rates per
        // radian of longitude, theta/F~ = L_f into rates per unit s.
        const double a = record.state[0];
        const double n = std::sqrt(muScaled / (a * a * a));
        const double factor = (1.0 / n) * (record.theta / thrustScale);
        // The J2 part of the Hamiltonian per unit s is factor * H_Z, and the
        // factor depends on a (1/n grows as a^(3/2)): the costate of a gains
        // -H_Z d(factor)/da = -1.5 factor H_Z / a besides factor * (-dH_Z/da).
        // Slot 12 accumulates minus the Hamiltonian per unit s, whose final
        // value the terminal conditions drive to zero (the free longitude):
        // it gains -factor * H_Z.  Without these two terms the J2 extremals
        // are not those of the transfer (their time is not the least, and
        // continuation in J2 meets folds where no transfer ends).
        q[7] -= 1.5 * hz / a;
        q[12] = -hz;
        for (int k = 0; k < 16; ++k) f[k] += q[k] * factor;
    }
}

void TDynamicsAveragedEquinoctial::PlainAverage(const DynamicsRecord& record, double f[16]) {
    const bool vectorised = averagingKernel == AveragingKernel::Vectorised;
    if (!vectorised || !AverageVectorised(record, f)) {
        context = record;
        AverageScalar(f);
    }
    AddZonal(record, f, vectorised);
}

void TDynamicsAveragedEquinoctial::ComputeDerivatives(double x, const DynamicsRecord& record,
                                                      double f[16]) {
    if (!Shadowed()) {
        PlainAverage(record, f);
        return;
    }
    double b[17];
    if (ShadowedRates(record, f, b, false) && shadowStrength != 1.0) BlendWithUnshadowed(record, f, b);
    for (int k = 7; k < 17; ++k) f[k] += b[k];
}

void TDynamicsAveragedEquinoctial::SetShadowStrength(double epsilon) {
    if (!(epsilon >= 0.0 && epsilon <= 1.0))
        throw LtException("The shadow's strength must be between 0 and 1");
    shadowStrength = epsilon;
}

void TDynamicsAveragedEquinoctial::UnshadowedRates(const DynamicsRecord& record, double* f) {
    PlainAverage(record, f);
    const double ptau = record.timeCostate;
    if (ptau != 0.0) {
        // The coasting part of H is p_tau - 1: the plain average holds -1.
        double time, dTime[3];
        CoastSums(record, time, dTime);
        for (int k = 0; k < 3; ++k) f[7 + k] -= ptau * dTime[k];
        f[12] -= ptau * time;
    }
    f[16] = 0.0;
}

void TDynamicsAveragedEquinoctial::BlendWithUnshadowed(const DynamicsRecord& record, double* f,
                                                       double* b) {
    double P[17];
    UnshadowedRates(record, P);
    const double e = shadowStrength;
    for (int k = 0; k < 17; ++k) {
        f[k] = P[k] + e * (f[k] - P[k]);
        b[k] *= e;
    }
}

bool TDynamicsAveragedEquinoctial::LoadState(double x, const double y[16], DynamicsRecord& record) {
    const bool ok = TDynamicsEquinoctial::LoadState(x, y, record);
    record.timeCostate = Shadowed() ? y[16] : 0.0;
    return ok;
}

void TDynamicsAveragedEquinoctial::SetShadow(EclipseModel model, double departureJulianDay,
                                             bool withBoundaryTerms) {
    const qv::ShadowModel& chosen = qv::shadowModel(model);  // raises for an unknown code
    if (chosen.castsShadow() && !std::isfinite(departureJulianDay))
        throw LtException("The departure date of a transfer with eclipses must be finite");
    shadow = &chosen;
    departureJd = departureJulianDay;
    boundaryTerms = withBoundaryTerms;
    activeRegions = kAllRegions;
}

void TDynamicsAveragedEquinoctial::SetShadowNodes(int litNodes, int penumbraNodes) {
    shadowQuadrature = ShadowQuadrature(litNodes, penumbraNodes);
    shadowLitNodes = litNodes;
    shadowPenumbraNodes = penumbraNodes;
}

ShadowUnits TDynamicsAveragedEquinoctial::GetShadowUnits() const {
    ShadowUnits u;
    u.earthRadius = referenceRadius / distanceUnit;
    u.sunRadius = qv::SUN_RADIUS / distanceUnit;
    u.lengthUnit = distanceUnit;
    // tau * MU VU / Fth is the time in seconds.
    u.daysPerTau = massUnit * velocityUnit / thruster->thrustPhysical / qv::SECONDS_PER_DAY;
    u.departureJd = departureJd;
    return u;
}

void TDynamicsAveragedEquinoctial::SampleThrottle(double x, const double* y, double& out1,
                                                  double& out2) {
    if (!Shadowed()) {
        TDynamicsBase::SampleThrottle(x, y, out1, out2);
        return;
    }
    const ShadowUnits units = GetShadowUnits();
    shadowQuadrature.PlaceSun(y[15], units);
    const double el[5] = {y[0], y[1], y[2], y[3], y[4]};
    out1 = out2 = shadowQuadrature.ThrottleAt(el, y[5] / thrustScale, *shadow, units);
}

OdeSystem& TDynamicsAveragedEquinoctial::PropagatedSystem() {
    if (NeedsSeasonSegments()) return seasons;
    return *this;
}

double TDynamicsAveragedEquinoctial::SeasonDepth(const double* y, int region) {
    const ShadowUnits units = GetShadowUnits();
    shadowQuadrature.PlaceSun(y[15], units);
    const double el[5] = {y[0], y[1], y[2], y[3], y[4]};
    return qv::shadowDepth(el, shadowQuadrature.SunDirection(),
                          shadow->seasonRegion(shadowQuadrature.Scene(units), region));
}

void TDynamicsAveragedEquinoctial::ThrustSums(const DynamicsRecord& record,
                                              const AveragingRule& rule, double T[16]) {
    if (averagingKernel == AveragingKernel::Vectorised) {
        const double* el = record.elements;
        if (el[1] * el[1] + el[2] * el[2] <= 1.0) {
            mintime::OrbitPoint point(el, record.mass, record.elementCostates,
                                      inverseExhaustVelocity);
            point.D0 = point.lm * point.invC;  // D without its coasting part 1
            if (AverageThrustRatesVectorised(point, record.theta, rule, T, simdIsa)) return;
        }
    }
    // The reference equations with lm - c in place of lm: D = lm/c - |S|/m.
    context = record;
    context.elementCostates[6] = record.elementCostates[6] - thruster->exhaustVelocity;
    for (int k = 0; k < 16; ++k) T[k] = 0.0;
    const double* L = rule.Longitudes();
    const double* w = rule.Weights();
    double* v = values.data();
    for (int j = 0; j < rule.Count(); ++j) {
        Integrand(L[j], v);
        for (int k = 0; k < 16; ++k) T[k] += v[k] * w[j];
    }
}

void TDynamicsAveragedEquinoctial::CoastSums(const DynamicsRecord& record, double& time,
                                             double dTime[3]) {
    // 1/L' = A^3 a^(3/2) / O^2; d(1/L')/dx = -(1/L') d(ln L')/dx with
    // d(ln L')/da = -3/(2a), d(ln L')/dex = 2c/O + 3 ex/A^2, d/dey likewise.
    const double a = record.elements[0], ex = record.elements[1], ey = record.elements[2];
    const double e2 = ex * ex + ey * ey, A2 = 1.0 - e2;
    const double factor = A2 * std::sqrt(A2) * a * std::sqrt(a) * record.theta;
    const double* c = averagingRule.Cosines();
    const double* s = averagingRule.Sines();
    const double* w = averagingRule.Weights();
    double t = 0.0, tc = 0.0, ts = 0.0;
    for (int j = 0; j < averagingRule.Count(); ++j) {
        const double iO = 1.0 / (1.0 + ex * c[j] + ey * s[j]);
        const double q = w[j] * factor * iO * iO;
        t += q;
        tc += q * c[j] * iO;
        ts += q * s[j] * iO;
    }
    time = t;
    dTime[0] = 1.5 * t / a;
    dTime[1] = -(2.0 * tc + 3.0 * ex / A2 * t);
    dTime[2] = -(2.0 * ts + 3.0 * ey / A2 * t);
}

double TDynamicsAveragedEquinoctial::ThrustHamiltonianOverRate(const DynamicsRecord& record,
                                                               const mintime::OrbitPoint& p,
                                                               double c, double s) {
    const mintime::LongitudeTerms<double> t = mintime::TermsAt(p, c, s);
    const mintime::Thrust<double> u = mintime::ControlLaw(p, t);
    if (!(u.normS > 0.0) || !std::isfinite(u.normS) || !std::isfinite(t.iO)) {
        // The reference law raises the error of this point.
        double state[7], direction[3];
        for (int k = 0; k < 7; ++k) state[k] = record.state[k];
        state[5] = std::atan2(s, c);
        controlLaw->ComputeCommand(direction, state, record.costate);
        throw LtException("Invalid thrust direction in the shadow's switching terms");
    }
    // H_T = |S|/m - lm/c, 1/L' = A^3 a^(3/2) / O^2.
    return (u.normS * p.invM - p.lm * p.invC) * p.inverseRateFactor * t.iO * t.iO;
}

bool TDynamicsAveragedEquinoctial::ShadowedRates(const DynamicsRecord& record, double* f,
                                                 double* b, bool tangentForm, double sigma,
                                                 int region) {
    for (int k = 0; k < 17; ++k) f[k] = b[k] = 0.0;
    const ShadowUnits units = GetShadowUnits();
    const double el[5] = {record.elements[0], record.elements[1], record.elements[2],
                          record.elements[3], record.elements[4]};
    const double theta = record.theta, ptau = record.timeCostate;
    shadowQuadrature.PlaceSun(record.time, units);
    bool arcs;
    if (tangentForm) {
        if (!shadowQuadrature.BuildTangent(el, *shadow, units, sigma, region, boundaryTerms).found)
            throw LtException("Season boundary: the orbit has no night side");
        arcs = true;
    } else {
        arcs = activeRegions > 0 &&
               shadowQuadrature.Build(el, *shadow, units, boundaryTerms, activeRegions);
    }
    if (!arcs) {
        UnshadowedRates(record, f);
        return false;
    }

    double T[16];
    ThrustSums(record, shadowQuadrature.ThrustRule(), T);
    double time, dTime[3];
    CoastSums(record, time, dTime);
    const double coast = 1.0 - ptau;
    for (int k = 0; k < 5; ++k) f[k] = T[k];
    f[5] = theta * averagingRule.WeightSum();  // the longitude slot only accumulates
    f[6] = T[6];
    for (int k = 0; k < 3; ++k) f[7 + k] = T[7 + k] + coast * dTime[k];
    f[10] = T[10];
    f[11] = T[11];
    f[12] = T[12] + coast * time;
    f[13] = T[13];
    f[14] = 0.0;
    f[15] = time;
    f[16] = 0.0;

    if (boundaryTerms) {
        const double e2 = el[1] * el[1] + el[2] * el[2];
        if (!(e2 < 1.0)) throw LtException("Shadow of a hyperbolic orbit");
        const mintime::OrbitPoint point(el, record.mass, record.elementCostates,
                                        inverseExhaustVelocity);
        // The penumbra: -theta <(dnu/dx) H_T / L'>.
        const PenumbraNode* pen = shadowQuadrature.Penumbra();
        for (int j = 0; j < shadowQuadrature.PenumbraCount(); ++j) {
            const double g = -pen[j].weight * theta *
                             ThrustHamiltonianOverRate(record, point, pen[j].cosL, pen[j].sinL);
            for (int k = 0; k < 5; ++k) f[7 + k] += g * pen[j].dElements[k];
            f[16] += g * pen[j].dTau;
        }
        // The switches of the cylinder.
        const ThrustSwitch* sw = shadowQuadrature.Switches();
        for (int j = 0; j < shadowQuadrature.SwitchCount(); ++j) {
            const double g = -(theta / TWO_PI) * sw[j].jump *
                             ThrustHamiltonianOverRate(record, point, std::cos(sw[j].L),
                                                       std::sin(sw[j].L));
            for (int k = 0; k < 5; ++k) b[7 + k] += g * sw[j].dElements[k];
            b[16] += g * sw[j].dTau;
        }
    }
    AddZonal(record, f, averagingKernel == AveragingKernel::Vectorised);
    return true;
}

void TDynamicsAveragedEquinoctial::ComputeSeasonDerivatives(const DynamicsRecord& record,
                                                            double xi, double* f, int region,
                                                            bool outside) {
    double R[17], B[17];
    if (outside) {
        // Outside the region, the deeper ones left out: the rates as in s,
        // the switching terms whole; the depth's gradient from the analysis
        // of the region's tangency.
        const int active = activeRegions;
        activeRegions = region;
        const bool shadowed = ShadowedRates(record, R, B, false);
        activeRegions = active;
        if (shadowed && shadowStrength != 1.0) BlendWithUnshadowed(record, R, B);
        for (int k = 0; k < 17; ++k) {
            R[k] += B[k];
            B[k] = 0.0;
        }
        const double el[5] = {record.elements[0], record.elements[1], record.elements[2],
                              record.elements[3], record.elements[4]};
        if (!shadowQuadrature.AnalyseTangent(el, *shadow, GetShadowUnits(), std::fabs(xi), region)
                 .found)
            throw LtException("Season boundary: the orbit has no night side");
    } else {
        ShadowedRates(record, R, B, true, std::fabs(xi), region);
        if (shadowStrength != 1.0) BlendWithUnshadowed(record, R, B);
    }
    const qv::TangentShadow& ts = shadowQuadrature.Tangent();
    const double* sunRate = shadowQuadrature.SunDirectionRate();
    double depthRate = (ts.dDepthSun[0] * sunRate[0] + ts.dDepthSun[1] * sunRate[1] +
                        ts.dDepthSun[2] * sunRate[2] +
                        ts.dDepthDistance * shadowQuadrature.SunDistanceRate()) * R[15];
    for (int k = 0; k < 5; ++k) depthRate += ts.dDepth[k] * R[k];
    seasonDepthRate = depthRate;
    if (!(std::fabs(depthRate) > 0.0) || !std::isfinite(depthRate))
        throw LtException("Season boundary: the orbit meets the shadow tangentially");
    const double inv = 2.0 / std::fabs(depthRate);
    const double J = inv * ts.sigma;
    for (int k = 0; k < 17; ++k) f[k] = J * R[k] + inv * B[k];
    f[17] = J;
}
