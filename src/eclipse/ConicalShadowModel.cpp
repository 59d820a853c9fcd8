#include "eclipse/ConicalShadowModel.h"

#include <algorithm>

#include "eclipse/ConicalShadow.h"
#include "orbit/Constants.h"

namespace qv {

bool ConicalShadowModel::revolution(const double el[5], const ShadowScene& scene,
                                    ShadowArcSink& sink) const {
    // The penumbra contains the umbra.
    const ConicalShadowArcs ca =
        conicalShadowArcs(el, scene.sun, scene.sunDistance, scene.earthRadius, scene.sunRadius);
    if (ca.penumbra.count == 0) return false;
    for (int i = 0; i < ca.umbra.count; ++i)
        if (ca.umbra.arcs[i].entry.boundary == BOUNDARY_NONE) return true;  // dark all round
    double cuts[4 * MAX_SHADOW_ARCS + 1];
    int n = 0;
    for (const ShadowArcs* set : {&ca.penumbra, &ca.umbra})
        for (int i = 0; i < set->count; ++i) {
            if (set->arcs[i].entry.boundary == BOUNDARY_NONE) continue;
            cuts[n++] = set->arcs[i].entry.L;
            cuts[n++] = set->arcs[i].exit.L;
        }
    if (n == 0) {
        // The whole orbit in the penumbra, and no umbra.
        sink.penumbra(-PI, TWO_PI);
        return true;
    }
    // A penumbra arc without umbra has its throttle dipping towards 0 at the
    // umbral cone's deepest point, where nu's gradient has a square-root
    // kink as the umbra is about to be born (or has just died): cut there
    // too, so that the kink falls on the stationary end of both halves.
    double dip = 0.0;
    const bool dipping =
        ca.umbra.count == 0 &&
        shadowDepth(el, scene.sun,
                    umbralCone(scene.earthRadius, scene.sunRadius, scene.sunDistance), &dip) < 1.0 &&
        ca.penumbra.contains(dip);
    if (dipping) cuts[n++] = dip;
    std::sort(cuts, cuts + n);
    for (int i = 0; i < n; ++i) {
        const double a = cuts[i];
        const double length = (n == 1) ? TWO_PI : longitudeGap(a, cuts[(i + 1) % n]);
        if (!(length > 0.0)) continue;
        const double middle = a + 0.5 * length;
        if (ca.umbra.contains(middle)) continue;
        if (ca.penumbra.contains(middle))
            sink.penumbra(a, length);
        else
            sink.lit(a, length);
    }
    return true;
}

double ConicalShadowModel::throttle(const double el[5], double L, const ShadowScene& scene) const {
    return litFractionOnOrbit(el, L, scene.sun, scene.sunDistance, scene.earthRadius,
                              scene.sunRadius);
}

double ConicalShadowModel::litFraction(const double el[5], double L, double cosL, double sinL,
                                       const ShadowScene& scene, double* dElements,
                                       double* dSunPosition) const {
    if (dElements)
        return litFractionOnOrbitGradient(el, cosL, sinL, scene.sun, scene.sunDistance,
                                          scene.earthRadius, scene.sunRadius, dElements,
                                          dSunPosition);
    return litFractionOnOrbit(el, L, scene.sun, scene.sunDistance, scene.earthRadius,
                              scene.sunRadius);
}

}  // namespace qv
