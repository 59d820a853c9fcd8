/*
 * Default behaviour of the shadow model base class, used by models that do not override it. The
 * lit fraction falls back to the throttle with zero gradients, and the season region defaults to
 * the Earth's cylinder. The region-limited revolution reduces to the full one. The tangency
 * analysis adds the depth's sensitivity to the Sun's distance, and tangentRevolution then reports
 * the cylinder's switches and lit arc to the sink.
 */
#include "eclipse/ShadowModel.h"

#include <cmath>

#include "orbit/Constants.h"

namespace qv {

double ShadowModel::litFraction(const double elements[5], double L, double, double,
                                const ShadowScene& scene, double* dElements,
                                double* dSunPosition) const {
    // Both gradient arrays are zeroed whenever dElements is given, so dSunPosition must then be
    // non-null as well; the fallback throttle is reported with zero gradient.
    if (dElements) {
        for (int k = 0; k < 5; ++k) dElements[k] = 0.0;
        for (int k = 0; k < 3; ++k) dSunPosition[k] = 0.0;
    }
    return throttle(elements, L, scene);
}

ShadowCone ShadowModel::seasonRegion(const ShadowScene& scene, int) const {
    return cylindricalShadow(scene.earthRadius);
}

bool ShadowModel::revolution(const double elements[5], const ShadowScene& scene,
                             ShadowArcSink& sink, int regions) const {
    // With no region kept, the revolution counts as lit all round (false, nothing reported); with
    // one or more, the full revolution is reported unchanged.
    return regions > 0 && revolution(elements, scene, sink);
}

TangentShadow ShadowModel::seasonTangent(const double elements[5], const ShadowScene& scene,
                                         int region, double sigma) const {
    TangentShadow t = tangentShadow(elements, scene.sun, seasonRegion(scene, region), sigma);
    if (!t.found) return t;
    // The depth follows the Sun's distance where the region's shape does:
    // its derivative at the deepest point (the minimum moves to first order
    // only), by a central difference of the condition there.
    ShadowScene nearer = scene, farther = scene;
    // The step is relative, 1e-5 of the distance, so it scales with whatever length unit the scene
    // uses.
    const double h = 1e-5 * scene.sunDistance;
    nearer.sunDistance -= h;
    farther.sunDistance += h;
    const ShadowCone cf = seasonRegion(farther, region), cn = seasonRegion(nearer, region);
    // When the region's shape does not change with the distance, as for the default cylinder built
    // from the Earth's radius alone, dDepthDistance is left as tangentShadow set it.
    if (cf.radiusAtCentre != cn.radiusAtCentre || cf.slope != cn.slope || cf.zMax != cn.zMax)
        t.dDepthDistance = (coneCondition(elements, scene.sun, cf, t.Lstar) -
                            coneCondition(elements, scene.sun, cn, t.Lstar)) /
                           (2.0 * h);
    return t;
}

TangentShadow ShadowModel::tangentRevolution(const double elements[5], const ShadowScene& scene,
                                             int region, double sigma,
                                             ShadowArcSink& sink) const {
    const TangentShadow t = seasonTangent(elements, scene, region, sigma);
    if (!t.found) return t;
    sink.thrustSwitch(t.entry, 1.0);
    sink.thrustSwitch(t.exit, -1.0);
    // At the tangency itself the lit arc is the whole revolution from L*.
    const double arc = longitudeGap(t.entry.L, t.exit.L);
    // Worked: entry at 3.0 rad and exit at 3.5 rad give arc = 0.5 < pi, so the lit arc starts at
    // the exit and spans 2 pi - 0.5; a gap of pi or more counts as zero, giving a lit arc of the
    // whole revolution.
    sink.lit(t.exit.L, TWO_PI - (arc < PI ? arc : 0.0));
    return t;
}

double longitudeGap(double a, double b) {
    // fmod keeps the sign of b - a, so a negative remainder is lifted by 2 pi: a = 6, b = 0.5
    // gives -5.5, then about 0.783.
    double d = std::fmod(b - a, TWO_PI);
    if (d < 0.0) d += TWO_PI;
    return d;
}

}  // namespace qv
