/*
 * Turns one revolution's shadow into quadrature nodes for the thrust average. PlaceSun fixes the
 * Sun and its rates per unit tau first. Build or BuildTangent then clears the buffers, records the
 * model, elements and scene, and asks the model to walk the revolution. The model calls back lit,
 * penumbra and thrustSwitch, which append weighted longitudes, penumbra nodes with their lit
 * fraction and gradients, and thrust switches. Finish then points the averaging rule at the
 * collected nodes.
 */
#include "dynamics/ShadowQuadrature.h"

#include <algorithm>
#include <cmath>

#include "dynamics/GaussLegendreQuad.h"
#include "eclipse/ShadowModels.h"
#include "eclipse/SunAlmanac.h"
#include "orbit/Constants.h"
#include "records/LtProblem.h"

namespace {
using qv::PI;
using qv::TWO_PI;
}  // namespace

ShadowQuadrature::ShadowQuadrature(int litNodes, int penumbraNodes)
    : litCount(litNodes), penumbraCountPerArc(penumbraNodes) {
    // Each arc needs at least one node; the Gauss-Legendre rules are computed once here and reused
    // for every arc.
    if (litNodes < 1 || penumbraNodes < 1)
        throw LtException("ShadowQuadrature: at least one node per arc is needed");
    litX.resize(litNodes);
    litW.resize(litNodes);
    GaussLegendreRule(litNodes, litX.data(), litW.data());
    penX.resize(penumbraNodes);
    penW.resize(penumbraNodes);
    GaussLegendreRule(penumbraNodes, penX.data(), penW.data());
    // Maps the rule from [-1, 1] onto [0, 1]; halving the weights keeps their sum equal to the
    // interval's length, 1.
    for (int j = 0; j < penumbraNodes; ++j) {  // onto [0, 1]
        penX[j] = 0.5 * (penX[j] + 1.0);
        penW[j] *= 0.5;
    }
    // Room for the largest node sets (a handful of arcs), so that the
    // evaluations allocate nothing.
    nodeL.reserve(8 * (litNodes + penumbraNodes) + 8);
    nodeW.reserve(8 * (litNodes + penumbraNodes) + 8);
    penumbra_.reserve(8 * penumbraNodes);
    switches.reserve(16);
    // Before any build, rule is given as many zero nodes as the reserved capacity.
    std::vector<double> l(nodeL.capacity(), 0.0), w(nodeL.capacity(), 0.0);
    rule.SetNodes(l.data(), w.data(), static_cast<int>(l.size()));
}

void ShadowQuadrature::PlaceSun(double tau, const ShadowUnits& units) {
    const qv::SunPosition s = qv::sunPosition(units.departureJd + tau * units.daysPerTau);
    for (int k = 0; k < 3; ++k) {
        sun[k] = s.direction[k];
        // Almanac rates per day times days per tau give rates per unit tau; for example, with
        // daysPerTau = 2 the rate doubles.
        sunRate[k] = s.directionRate[k] * units.daysPerTau;
    }
    sunDistance = s.distance / units.lengthUnit;
    sunDistanceRate = s.distanceRate / units.lengthUnit * units.daysPerTau;
}

qv::ShadowCone ShadowQuadrature::Cylinder(const ShadowUnits& units) const {
    return qv::cylindricalShadow(units.earthRadius);
}

qv::ShadowScene ShadowQuadrature::Scene(const ShadowUnits& units) const {
    qv::ShadowScene scene;
    for (int k = 0; k < 3; ++k) scene.sun[k] = sun[k];
    scene.sunDistance = sunDistance;
    scene.earthRadius = units.earthRadius;
    scene.sunRadius = units.sunRadius;
    return scene;
}

void ShadowQuadrature::lit(double L1, double length) {
    // Zero, negative or NaN lengths add nothing.
    if (!(length > 0.0)) return;
    // The Gauss weights sum to 2, so an arc's weights sum to length/(2 pi); a half revolution of
    // length pi contributes 0.5.
    const double half = 0.5 * length, w = length / (4.0 * PI);
    for (int j = 0; j < litCount; ++j) {
        nodeL.push_back(L1 + half * (litX[j] + 1.0));
        nodeW.push_back(w * litW[j]);
    }
    litFraction += length / TWO_PI;
}

void ShadowQuadrature::penumbra(double L1, double length) {
    if (!(length > 0.0)) return;
    // Rate of the Sun's position vector sunDistance * sun by the product rule, used to chain nu's
    // sensitivity to the Sun into dTau.
    const double rsDot[3] = {sunDistanceRate * sun[0] + sunDistance * sunRate[0],
                             sunDistanceRate * sun[1] + sunDistance * sunRate[1],
                             sunDistanceRate * sun[2] + sunDistance * sunRate[2]};
    for (int j = 0; j < penumbraCountPerArc; ++j) {
        const double t = penX[j];
        PenumbraNode node;
        // t = 0 gives L1 and t = 1 gives L1 + length, with dL/dt zero at both ends.
        node.L = L1 + 0.5 * length * (1.0 - std::cos(PI * t));
        node.cosL = std::cos(node.L);
        node.sinL = std::sin(node.L);
        // Includes dL/dt = length (pi/2) sin(pi t) and the 1/(2 pi) of the average; nu is kept
        // separate here.
        node.weight = penW[j] * length * 0.5 * PI * std::sin(PI * t) / TWO_PI;
        double dSunPosition[3] = {0.0, 0.0, 0.0};
        // Calls back into the model being built; nu's element gradient is requested only when
        // gradients were asked for.
        node.nu = building->litFraction(buildElements, node.L, node.cosL, node.sinL, buildScene,
                                        buildGradients ? node.dElements : nullptr, dSunPosition);
        if (!buildGradients)
            for (double& d : node.dElements) d = 0.0;
        node.dTau = dSunPosition[0] * rsDot[0] + dSunPosition[1] * rsDot[1] +
                    dSunPosition[2] * rsDot[2];
        penumbra_.push_back(node);
        nodeL.push_back(node.L);
        // The thrust rule carries nu in its weight.
        nodeW.push_back(node.weight * node.nu);
    }
    // The whole penumbra length counts toward the longitude fraction with some thrust.
    litFraction += length / TWO_PI;
}

void ShadowQuadrature::thrustSwitch(const qv::ShadowLimit& limit, double jump) {
    ThrustSwitch s;
    s.L = limit.L;
    s.jump = jump;
    for (int k = 0; k < 5; ++k) s.dElements[k] = limit.dElements[k];
    // Chains the limit's sensitivity to the Sun direction with the direction's rate per tau.
    s.dTau = limit.dSun[0] * sunRate[0] + limit.dSun[1] * sunRate[1] + limit.dSun[2] * sunRate[2];
    switches.push_back(s);
}

void ShadowQuadrature::Finish() {
    // Keeps the rule non-empty when no arc was reported.
    if (nodeL.empty()) {
        // No thrust anywhere: one node of zero weight.
        nodeL.push_back(0.0);
        nodeW.push_back(0.0);
    }
    // Called after every push_back, so the pointers given to rule stay valid until the next Clear.
    rule.SetNodes(nodeL.data(), nodeW.data(), static_cast<int>(nodeL.size()));
}

void ShadowQuadrature::Clear() {
    nodeL.clear();
    nodeW.clear();
    penumbra_.clear();
    switches.clear();
    // lit and penumbra accumulate into litFraction from zero.
    litFraction = 0.0;
}

bool ShadowQuadrature::Build(const double el[5], const qv::ShadowModel& model,
                             const ShadowUnits& units, bool gradients, int regions) {
    Clear();
    // These fields hold the revolution for the callbacks only during the model call and are reset
    // right after it.
    building = &model;
    buildElements = el;
    buildScene = Scene(units);
    buildGradients = gradients;
    // At kAllRegions or above, the model's overload without a region argument is used.
    const bool shadow = regions >= kAllRegions ? model.revolution(el, buildScene, *this)
                                               : model.revolution(el, buildScene, *this, regions);
    building = nullptr;
    buildElements = nullptr;
    // When the orbit is lit all round, Finish is skipped.
    if (!shadow) return false;
    Finish();
    return true;
}

bool ShadowQuadrature::Build(const double el[5], EclipseModel model, const ShadowUnits& units,
                             bool gradients) {
    return Build(el, qv::shadowModel(model), units, gradients);
}

const qv::TangentShadow& ShadowQuadrature::BuildTangent(const double el[5],
                                                        const qv::ShadowModel& model,
                                                        const ShadowUnits& units, double sigma,
                                                        int region, bool gradients) {
    Clear();
    building = &model;
    buildElements = el;
    buildScene = Scene(units);
    buildGradients = gradients;
    // The analysis is kept in tangent and returned by reference.
    tangent = model.tangentRevolution(el, buildScene, region, sigma, *this);
    building = nullptr;
    buildElements = nullptr;
    if (!tangent.found) return tangent;
    Finish();
    return tangent;
}

const qv::TangentShadow& ShadowQuadrature::AnalyseTangent(const double el[5],
                                                          const qv::ShadowModel& model,
                                                          const ShadowUnits& units, double sigma,
                                                          int region) {
    // Only the analysis is done; no callbacks run, so the nodes and switches stay as they were.
    tangent = model.seasonTangent(el, Scene(units), region, sigma);
    return tangent;
}

double ShadowQuadrature::ThrottleAt(const double el[5], double L, const qv::ShadowModel& model,
                                    const ShadowUnits& units) const {
    return model.throttle(el, L, Scene(units));
}

double ShadowQuadrature::ThrottleAt(const double el[5], double L, EclipseModel model,
                                    const ShadowUnits& units) const {
    const qv::ShadowModelEntry* entry = qv::findShadowModel(model);
    // A code missing from the table gives full thrust, 1.
    return entry ? ThrottleAt(el, L, entry->instance(), units) : 1.0;
}
