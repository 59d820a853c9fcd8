#include "dynamics/ShadowQuadrature.h"

#include <algorithm>
#include <cmath>

#include "dynamics/GaussLegendreQuad.h"
#include "eclipse/ConicalShadow.h"
#include "eclipse/SunAlmanac.h"
#include "records/LtProblem.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Longitude difference b - a in [0, 2 pi).
double forward(double a, double b) {
    double d = std::fmod(b - a, kTwoPi);
    if (d < 0.0) d += kTwoPi;
    return d;
}
}  // namespace

ShadowQuadrature::ShadowQuadrature(int litNodes, int penumbraNodes)
    : litCount(litNodes), penumbraCountPerArc(penumbraNodes) {
    if (litNodes < 1 || penumbraNodes < 1)
        throw LtException("ShadowQuadrature: at least one node per arc is needed");
    litX.resize(litNodes);
    litW.resize(litNodes);
    GaussLegendreRule(litNodes, litX.data(), litW.data());
    penX.resize(penumbraNodes);
    penW.resize(penumbraNodes);
    GaussLegendreRule(penumbraNodes, penX.data(), penW.data());
    for (int j = 0; j < penumbraNodes; ++j) {  // onto [0, 1]
        penX[j] = 0.5 * (penX[j] + 1.0);
        penW[j] *= 0.5;
    }
    // Room for the largest node sets (a handful of arcs), so that the
    // evaluations allocate nothing.
    nodeL.reserve(8 * (litNodes + penumbraNodes) + 8);
    nodeW.reserve(8 * (litNodes + penumbraNodes) + 8);
    penumbra.reserve(8 * penumbraNodes);
    switches.reserve(16);
    std::vector<double> l(nodeL.capacity(), 0.0), w(nodeL.capacity(), 0.0);
    rule.SetNodes(l.data(), w.data(), static_cast<int>(l.size()));
}

void ShadowQuadrature::PlaceSun(double tau, const ShadowUnits& units) {
    const qv::SunPosition s = qv::sunPosition(units.departureJd + tau * units.daysPerTau);
    for (int k = 0; k < 3; ++k) {
        sun[k] = s.direction[k];
        sunRate[k] = s.directionRate[k] * units.daysPerTau;
    }
    sunDistance = s.distance / units.lengthUnit;
    sunDistanceRate = s.distanceRate / units.lengthUnit * units.daysPerTau;
}

qv::ShadowCone ShadowQuadrature::Cylinder(const ShadowUnits& units) const {
    return qv::cylindricalShadow(units.earthRadius);
}

void ShadowQuadrature::AddLitArc(double L1, double length) {
    if (!(length > 0.0)) return;
    const double half = 0.5 * length, w = length / (4.0 * kPi);
    for (int j = 0; j < litCount; ++j) {
        nodeL.push_back(L1 + half * (litX[j] + 1.0));
        nodeW.push_back(w * litW[j]);
    }
    litFraction += length / kTwoPi;
}

void ShadowQuadrature::AddPenumbraArc(const double el[5], double L1, double length,
                                      const ShadowUnits& units, bool gradients) {
    if (!(length > 0.0)) return;
    const double rsDot[3] = {sunDistanceRate * sun[0] + sunDistance * sunRate[0],
                             sunDistanceRate * sun[1] + sunDistance * sunRate[1],
                             sunDistanceRate * sun[2] + sunDistance * sunRate[2]};
    for (int j = 0; j < penumbraCountPerArc; ++j) {
        const double t = penX[j];
        PenumbraNode node;
        node.L = L1 + 0.5 * length * (1.0 - std::cos(kPi * t));
        node.cosL = std::cos(node.L);
        node.sinL = std::sin(node.L);
        node.weight = penW[j] * length * 0.5 * kPi * std::sin(kPi * t) / kTwoPi;
        double dSunPosition[3] = {0.0, 0.0, 0.0};
        if (gradients) {
            node.nu = qv::litFractionOnOrbitGradient(el, node.cosL, node.sinL, sun, sunDistance,
                                                     units.earthRadius, units.sunRadius,
                                                     node.dElements, dSunPosition);
        } else {
            node.nu = qv::litFractionOnOrbit(el, node.L, sun, sunDistance, units.earthRadius,
                                             units.sunRadius);
            for (double& d : node.dElements) d = 0.0;
        }
        node.dTau = dSunPosition[0] * rsDot[0] + dSunPosition[1] * rsDot[1] +
                    dSunPosition[2] * rsDot[2];
        penumbra.push_back(node);
        nodeL.push_back(node.L);
        nodeW.push_back(node.weight * node.nu);
    }
    litFraction += length / kTwoPi;
}

void ShadowQuadrature::AddSwitch(const qv::ShadowLimit& limit, double jump) {
    ThrustSwitch s;
    s.L = limit.L;
    s.jump = jump;
    for (int k = 0; k < 5; ++k) s.dElements[k] = limit.dElements[k];
    s.dTau = limit.dSun[0] * sunRate[0] + limit.dSun[1] * sunRate[1] + limit.dSun[2] * sunRate[2];
    switches.push_back(s);
}

void ShadowQuadrature::Finish() {
    if (nodeL.empty()) {
        // No thrust anywhere: one node of zero weight.
        nodeL.push_back(0.0);
        nodeW.push_back(0.0);
    }
    rule.SetNodes(nodeL.data(), nodeW.data(), static_cast<int>(nodeL.size()));
}

bool ShadowQuadrature::Build(const double el[5], EclipseModel model, const ShadowUnits& units,
                             bool gradients) {
    nodeL.clear();
    nodeW.clear();
    penumbra.clear();
    switches.clear();
    litFraction = 0.0;

    if (model == ECLIPSE_CYLINDRICAL) {
        qv::ShadowArcs arcs = qv::shadowArcs(el, sun, Cylinder(units));
        if (arcs.count == 0) return false;
        for (int i = 0; i < arcs.count; ++i)
            if (arcs.arcs[i].entry.boundary == qv::BOUNDARY_NONE) {
                Finish();
                return true;
            }
        for (int i = 1; i < arcs.count; ++i)  // in order of entry (a handful)
            for (int j = i; j > 0 && arcs.arcs[j].entry.L < arcs.arcs[j - 1].entry.L; --j)
                std::swap(arcs.arcs[j], arcs.arcs[j - 1]);
        for (int i = 0; i < arcs.count; ++i) {
            const qv::ShadowArc& arc = arcs.arcs[i];
            AddSwitch(arc.entry, 1.0);
            AddSwitch(arc.exit, -1.0);
            const double length = arcs.count == 1
                                      ? kTwoPi - arc.length()
                                      : forward(arc.exit.L, arcs.arcs[(i + 1) % arcs.count].entry.L);
            AddLitArc(arc.exit.L, length);
        }
        Finish();
        return true;
    }

    // Conical: the penumbra contains the umbra.  The circle is cut at every
    // limit of either, and each piece is lit, penumbra or umbra by its middle.
    const qv::ConicalShadowArcs ca =
        qv::conicalShadowArcs(el, sun, sunDistance, units.earthRadius, units.sunRadius);
    if (ca.penumbra.count == 0) return false;
    for (int i = 0; i < ca.umbra.count; ++i)
        if (ca.umbra.arcs[i].entry.boundary == qv::BOUNDARY_NONE) {
            Finish();
            return true;
        }
    double cuts[4 * qv::MAX_SHADOW_ARCS];
    int n = 0;
    for (const qv::ShadowArcs* set : {&ca.penumbra, &ca.umbra})
        for (int i = 0; i < set->count; ++i) {
            if (set->arcs[i].entry.boundary == qv::BOUNDARY_NONE) continue;
            cuts[n++] = set->arcs[i].entry.L;
            cuts[n++] = set->arcs[i].exit.L;
        }
    if (n == 0) {
        // The whole orbit in the penumbra, and no umbra.
        AddPenumbraArc(el, -kPi, kTwoPi, units, gradients);
        Finish();
        return true;
    }
    // A penumbra arc without umbra has its throttle dipping towards 0 at the
    // umbral cone's deepest point, where nu's gradient has a square-root
    // kink as the umbra is about to be born (or has just died): cut there
    // too, so that the kink falls on the stationary end of both halves.
    double dip = 0.0;
    const bool dipping =
        ca.umbra.count == 0 &&
        qv::shadowDepth(el, sun, qv::umbralCone(units.earthRadius, units.sunRadius, sunDistance),
                        &dip) < 1.0 &&
        ca.penumbra.contains(dip);
    if (dipping) cuts[n++] = dip;
    std::sort(cuts, cuts + n);
    for (int i = 0; i < n; ++i) {
        const double a = cuts[i];
        const double length = (n == 1) ? kTwoPi : forward(a, cuts[(i + 1) % n]);
        if (!(length > 0.0)) continue;
        const double middle = a + 0.5 * length;
        if (ca.umbra.contains(middle)) continue;
        if (ca.penumbra.contains(middle))
            AddPenumbraArc(el, a, length, units, gradients);
        else
            AddLitArc(a, length);
    }
    Finish();
    return true;
}

const qv::TangentShadow& ShadowQuadrature::BuildTangent(const double el[5],
                                                        const ShadowUnits& units, double sigma) {
    nodeL.clear();
    nodeW.clear();
    penumbra.clear();
    switches.clear();
    litFraction = 0.0;
    tangent = qv::tangentShadow(el, sun, Cylinder(units), sigma);
    if (!tangent.found) return tangent;
    const double arc = forward(tangent.entry.L, tangent.exit.L);
    AddSwitch(tangent.entry, 1.0);
    AddSwitch(tangent.exit, -1.0);
    // At the tangency itself the lit arc is the whole revolution from L*.
    AddLitArc(tangent.exit.L, kTwoPi - (arc < kPi ? arc : 0.0));
    Finish();
    return tangent;
}

double ShadowQuadrature::ThrottleAt(const double el[5], double L, EclipseModel model,
                                    const ShadowUnits& units) const {
    if (model == ECLIPSE_CYLINDRICAL)
        return qv::shadowArcs(el, sun, Cylinder(units)).contains(L) ? 0.0 : 1.0;
    if (model == ECLIPSE_CONICAL)
        return qv::litFractionOnOrbit(el, L, sun, sunDistance, units.earthRadius, units.sunRadius);
    return 1.0;
}
