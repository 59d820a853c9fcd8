// A model of the Earth's shadow, as the thrust sees it: for an orbit and the
// Sun, where along one revolution the thruster fires in full, in part (the
// lit fraction of the Sun's disc) or not at all, with the limits of those
// arcs and their derivatives, the throttle at one point, and the eclipse
// seasons (where an arc is born or dies and the limits' derivatives grow
// without bound).  The models are stateless; ShadowModels.h lists them.
#pragma once

#include "eclipse/ShadowArcs.h"
#include "records/EclipseSettings.h"

namespace qv {

// The Sun and the Earth as a model sees them: lengths in one unit with the
// orbit's semi-major axis.
struct ShadowScene {
    double sun[3] = {1.0, 0.0, 0.0};  // unit vector from the Earth's centre, in the elements' frame
    double sunDistance = 0.0;
    double earthRadius = 0.0;
    double sunRadius = 0.0;
};

// Receives one revolution, in order along the orbit (increasing true
// longitude from the first arc reported).
class ShadowArcSink {
public:
    // Full thrust on [L1, L1 + length].
    virtual void lit(double L1, double length) = 0;
    // Thrust scaled by the lit fraction (ShadowModel::litFraction) on
    // [L1, L1 + length].
    virtual void penumbra(double L1, double length) = 0;
    // The throttle jumps at the limit: jump is the throttle before minus the
    // throttle after it, in the sense of increasing L (+1 into the shadow,
    // -1 out of it).
    virtual void thrustSwitch(const ShadowLimit& limit, double jump) = 0;

protected:
    ~ShadowArcSink() = default;
};

class ShadowModel {
public:
    virtual ~ShadowModel() = default;

    virtual EclipseModel code() const = 0;
    // False for the model that never hides the Sun (thrust all the way round).
    virtual bool castsShadow() const { return true; }

    // The revolution of the orbit (a, ex, ey, hx, hy; a > 0, ex^2 + ey^2 <
    // 1): false when it is lit all the way round, and nothing is reported;
    // otherwise its lit and penumbra arcs and the switches of the throttle,
    // in order along the orbit (nothing at all: dark all the way round).
    // Raises LtException for a non-elliptic orbit.
    virtual bool revolution(const double elements[5], const ShadowScene& scene,
                            ShadowArcSink& sink) const = 0;

    // The throttle at the true longitude L: 1 lit, 0 dark, the lit fraction
    // in between.
    virtual double throttle(const double elements[5], double L, const ShadowScene& scene) const = 0;

    // In a penumbra arc: the lit fraction at L (cosL and sinL its cosine and
    // sine) and, when dElements is not null, its gradient with respect to the
    // elements at fixed L (dElements, 5) and to the Sun's position
    // (dSunPosition, 3).  A model without penumbra gives the throttle.
    virtual double litFraction(const double elements[5], double L, double cosL, double sinL,
                               const ShadowScene& scene, double* dElements,
                               double* dSunPosition) const;

    // Eclipse seasons: where an arc of the model is born or dies at a
    // tangency of the orbit to a region of hard edge, its limits have
    // derivatives that grow without bound and the averaged rates are not
    // smooth in the state there, so an integration must be cut at the season
    // boundaries and cross them in another variable (the dynamics'
    // EclipseSeasons).  The regions are nested, each inside the one before:
    // the cylinder for the cylinder, the penumbral and the umbral cones for
    // the cone; none for a model without shadow.
    virtual int seasonRegionCount() const { return 0; }
    bool hasSeasons() const { return seasonRegionCount() > 0; }
    // Region `region` (0 the outermost; shadowDepth, tangentShadow), the
    // Earth's cylinder by default.
    virtual ShadowCone seasonRegion(const ShadowScene& scene, int region = 0) const;
    // The revolution as `revolution` reports it with the orbit taken as clear
    // of every season region deeper than the first `regions` (none: lit all
    // round, false): the rates of a season before the deeper one starts,
    // continued smoothly past its start.
    virtual bool revolution(const double elements[5], const ShadowScene& scene,
                            ShadowArcSink& sink, int regions) const;
    // The analysis of the tangency of the orbit to `region` (tangentShadow
    // at the level sigma), with the depth's derivative with respect to the
    // Sun's distance (dDepthDistance: the cones follow it).
    TangentShadow seasonTangent(const double elements[5], const ShadowScene& scene, int region,
                                double sigma) const;
    // Near the start or end of a season of `region`: the revolution with the
    // arc of that region replaced by the arc of the level depth + sigma^2 of
    // its condition (tangentShadow, sigma >= 0), the regions outside it as
    // `revolution` reports them and the deeper ones left out, so that what
    // is reported is smooth in sigma and in the elements through the
    // tangency.  Returns the analysis of the region's tangency (dDepthDistance
    // filled); nothing is reported when it is not found.  By default the
    // cylinder's: a switch into the shadow at the arc's entry, one out of it
    // at its exit, the lit arc between.
    virtual TangentShadow tangentRevolution(const double elements[5], const ShadowScene& scene,
                                            int region, double sigma, ShadowArcSink& sink) const;
};

// The model that never hides the Sun.
class NoShadowModel : public ShadowModel {
public:
    using ShadowModel::revolution;
    EclipseModel code() const override { return ECLIPSE_NONE; }
    bool castsShadow() const override { return false; }
    bool revolution(const double[5], const ShadowScene&, ShadowArcSink&) const override {
        return false;
    }
    double throttle(const double[5], double, const ShadowScene&) const override { return 1.0; }
};

// The longitude difference b - a in [0, 2 pi).
double longitudeGap(double a, double b);

}  // namespace qv
