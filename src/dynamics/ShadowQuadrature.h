// Where the thruster fires along one revolution when it stops in the Earth's
// shadow: from the orbit, the Sun at the elapsed time and the shadow model
// (eclipse/ShadowModel.h, which gives the arcs), the quadrature nodes of the
// sunlit arcs, the nodes of the penumbra with the lit fraction nu and its
// gradient, and the limits where the thrust switches with their derivatives.
// The averaged dynamics sums its thrust integrand over these nodes.
//
// Sunlit arc [L1, L2]: n-point Gauss-Legendre nodes mapped onto it, weights
// (L2 - L1)/(4 pi) w_j, so that sum_j W_j g(L_j) is (1/2 pi) int g dL: the
// nodes move with the limits, and the averaged rates with them, smoothly.
// Penumbra arc [L1, L2] (conical model): nu falls from 1 to 0 (or rises) like
// the 3/2 power of the distance into it, so the nodes are placed by
// L = L1 + (L2 - L1)(1 - cos(pi t))/2, t in [0, 1] (Gauss-Legendre in t),
// whose end points are stationary: nu and its square-root gradient are smooth
// in t.  The penumbra's nodes carry nu in their weights.
//
// Units: those of the averaged dynamics (lengths in DU, time in the scaled
// time tau); the Sun comes from the almanac at JD0 + tau * daysPerTau.
#pragma once

#include <vector>

#include "dynamics/AveragingRule.h"
#include "eclipse/ShadowArcs.h"
#include "eclipse/ShadowModel.h"
#include "records/EclipseSettings.h"

struct ShadowUnits {
    double earthRadius = 0.0;  // R / DU
    double sunRadius = 0.0;    // solar radius / DU
    double lengthUnit = 1.0;   // DU, m
    double daysPerTau = 0.0;   // days per unit of tau
    double departureJd = 0.0;  // Julian day (UTC) at tau = 0
};

// Where the thrust switches: entering the shadow (jump +1, full to none) or
// leaving it (-1); dElements and dTau the derivatives of L (or, for the
// near-tangent arcs of a season boundary, sigma times them).
struct ThrustSwitch {
    double L;
    double jump;  // throttle before minus throttle after, in the sense of increasing L
    double dElements[5];
    double dTau;
};

// A node of the penumbra: its weight without nu, nu, and nu's gradient.
struct PenumbraNode {
    double L;
    double cosL, sinL;
    double weight;
    double nu;
    double dElements[5];
    double dTau;
};

class ShadowQuadrature : private qv::ShadowArcSink {
public:
    static constexpr int kDefaultLitNodes = 24;
    static constexpr int kDefaultPenumbraNodes = 8;
    // Every season region of a model.
    static constexpr int kAllRegions = 1 << 20;

    // litNodes per sunlit arc, penumbraNodes per arc of penumbra.
    explicit ShadowQuadrature(int litNodes = kDefaultLitNodes,
                              int penumbraNodes = kDefaultPenumbraNodes);

    // The Sun at the scaled time tau: direction (EME2000) and distance (DU),
    // with their rates per unit tau.
    void PlaceSun(double tau, const ShadowUnits& units);
    const double* SunDirection() const { return sun; }
    const double* SunDirectionRate() const { return sunRate; }
    double SunDistance() const { return sunDistance; }
    double SunDistanceRate() const { return sunDistanceRate; }

    // The Sun and the Earth placed last, in the units.
    qv::ShadowScene Scene(const ShadowUnits& units) const;

    // The shadow of the orbit (a in DU, ex, ey, hx, hy) with the Sun placed
    // last.  Returns false when the orbit is lit all the way round (nothing
    // else is set then).  Raises LtException for a non-elliptic orbit.
    // Without gradients the penumbra nodes carry nu alone.
    // regions: the season regions of the model taken into account (the
    // orbit taken as clear of the deeper ones; ShadowModel::revolution).
    bool Build(const double elements[5], const qv::ShadowModel& model, const ShadowUnits& units,
               bool gradients = true, int regions = kAllRegions);
    // The same for the model of a code (qv::shadowModel).
    bool Build(const double elements[5], EclipseModel model, const ShadowUnits& units,
               bool gradients = true);

    // The shadow near a season boundary of the model's season region
    // `region` (ShadowModel::tangentRevolution): the region's arc about its
    // deepest point, of length 2 sigma sqrt(2/F'') at first order, zero at
    // the tangency; the switch derivatives are sigma times the true ones.
    // Returns the analysis (found false: no night side).  sigma >= 0: the arc
    // of the level F(L*) + sigma^2 (see qv::tangentShadow).
    const qv::TangentShadow& BuildTangent(const double elements[5], const qv::ShadowModel& model,
                                          const ShadowUnits& units, double sigma = -1.0,
                                          int region = 0, bool gradients = true);
    const qv::TangentShadow& Tangent() const { return tangent; }
    // The analysis alone (ShadowModel::seasonTangent), into Tangent(); the
    // nodes are left as they are.
    const qv::TangentShadow& AnalyseTangent(const double elements[5], const qv::ShadowModel& model,
                                            const ShadowUnits& units, double sigma, int region);

    // After Build / BuildTangent: the thrusting nodes (sunlit arcs, then the
    // penumbra with nu in the weights), the penumbra nodes, the switches.
    const AveragingRule& ThrustRule() const { return rule; }
    int PenumbraCount() const { return static_cast<int>(penumbra_.size()); }
    const PenumbraNode* Penumbra() const { return penumbra_.data(); }
    int SwitchCount() const { return static_cast<int>(switches.size()); }
    const ThrustSwitch* Switches() const { return switches.data(); }
    // The fraction of the revolution (in longitude) with some thrust.
    double LitLongitudeFraction() const { return litFraction; }

    // The throttle at the true longitude L (0 or 1, or the lit fraction) for
    // the orbit and the Sun placed last; 1 for a code outside the table.
    double ThrottleAt(const double elements[5], double L, const qv::ShadowModel& model,
                      const ShadowUnits& units) const;
    double ThrottleAt(const double elements[5], double L, EclipseModel model,
                      const ShadowUnits& units) const;

    // The Earth's cylinder in the units.
    qv::ShadowCone Cylinder(const ShadowUnits& units) const;

private:
    // The arcs the model reports, as nodes.
    void lit(double L1, double length) override;
    void penumbra(double L1, double length) override;
    void thrustSwitch(const qv::ShadowLimit& limit, double jump) override;
    void Clear();
    void Finish();

    // The revolution being built: its model, orbit and scene.
    const qv::ShadowModel* building = nullptr;
    const double* buildElements = nullptr;
    qv::ShadowScene buildScene;
    bool buildGradients = true;

    int litCount, penumbraCountPerArc;
    std::vector<double> litX, litW, penX, penW;  // Gauss-Legendre on [-1, 1] and on [0, 1]

    double sun[3] = {1.0, 0.0, 0.0}, sunRate[3] = {0.0, 0.0, 0.0};
    double sunDistance = 0.0, sunDistanceRate = 0.0;

    std::vector<double> nodeL, nodeW;
    AveragingRule rule;
    std::vector<PenumbraNode> penumbra_;
    std::vector<ThrustSwitch> switches;
    double litFraction = 1.0;
    qv::TangentShadow tangent;
};
