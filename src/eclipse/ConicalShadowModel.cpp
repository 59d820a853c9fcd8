#include "eclipse/ConicalShadowModel.h"

#include <algorithm>
#include <cmath>

#include "eclipse/ConicalShadow.h"
#include "orbit/Constants.h"

namespace qv {

namespace {

// The revolution cut at the limits of the penumbra arcs and of the umbra
// arcs, and at `dip` when asked: each piece is reported lit or penumbra by
// its middle, or left out in the umbra.  A cut at the dip, where the umbral
// cone comes nearest to a penumbra arc without umbra, puts the lit
// fraction's dip towards 0 (whose gradient has a square-root kink as the
// umbra is about to be born, or has just died) on the stationary end of both
// halves of the arc.  The cut is made only when the dip lies inside an arc:
// where it enters or leaves one, one of the halves has no length, so the
// nodes reported do not jump.
bool reportPieces(const ShadowArcs& penumbra, const ShadowArcs& umbra, bool cutAtDip, double dip,
                  ShadowArcSink& sink) {
    if (penumbra.count == 0) return false;
    for (int i = 0; i < umbra.count; ++i)
        if (umbra.arcs[i].entry.boundary == BOUNDARY_NONE) return true;  // dark all round
    double cuts[4 * MAX_SHADOW_ARCS + 1];
    int n = 0;
    for (const ShadowArcs* set : {&penumbra, &umbra})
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
    if (cutAtDip && umbra.count == 0 && penumbra.contains(dip)) cuts[n++] = dip;
    std::sort(cuts, cuts + n);
    for (int i = 0; i < n; ++i) {
        const double a = cuts[i];
        // The cuts lie in (-pi, pi]: the last piece wraps round to the first
        // cut (the whole circle when every cut falls on one point, as at a
        // tangency).
        const double length = i + 1 < n ? cuts[i + 1] - a : TWO_PI - (a - cuts[0]);
        if (!(length > 0.0)) continue;
        const double middle = a + 0.5 * length;
        if (umbra.contains(middle)) continue;
        if (penumbra.contains(middle))
            sink.penumbra(a, length);
        else
            sink.lit(a, length);
    }
    return true;
}

ShadowCone penumbraOf(const ShadowScene& scene) {
    return penumbralCone(scene.earthRadius, scene.sunRadius, scene.sunDistance);
}

ShadowCone umbraOf(const ShadowScene& scene) {
    return umbralCone(scene.earthRadius, scene.sunRadius, scene.sunDistance);
}

// Where the umbral cone comes nearest to the orbit; false when no point of
// the orbit is behind the plane where the cone touches the Earth.
bool umbralDip(const double el[5], const ShadowScene& scene, double& dip) {
    return shadowDepth(el, scene.sun, umbraOf(scene), &dip) < 1.0;
}

// The arc of a tangent analysis as a set of one arc.
ShadowArcs arcOf(const TangentShadow& t) {
    ShadowArcs arcs;
    arcs.count = 1;
    arcs.arcs[0].entry = t.entry;
    arcs.arcs[0].exit = t.exit;
    return arcs;
}

}  // namespace

bool ConicalShadowModel::revolution(const double el[5], const ShadowScene& scene,
                                    ShadowArcSink& sink) const {
    // The penumbra contains the umbra.
    const ConicalShadowArcs ca =
        conicalShadowArcs(el, scene.sun, scene.sunDistance, scene.earthRadius, scene.sunRadius);
    if (ca.penumbra.count == 0) return false;
    double dip = 0.0;
    const bool cutAtDip = ca.umbra.count == 0 && umbralDip(el, scene, dip);
    return reportPieces(ca.penumbra, ca.umbra, cutAtDip, dip, sink);
}

bool ConicalShadowModel::revolution(const double el[5], const ShadowScene& scene,
                                    ShadowArcSink& sink, int regions) const {
    if (regions >= 2) return revolution(el, scene, sink);
    if (regions <= 0) return false;
    const ShadowArcs penumbra = shadowArcs(el, scene.sun, penumbraOf(scene));
    if (penumbra.count == 0) return false;
    double dip = 0.0;
    const bool cutAtDip = umbralDip(el, scene, dip);
    return reportPieces(penumbra, ShadowArcs(), cutAtDip, dip, sink);
}

ShadowCone ConicalShadowModel::seasonRegion(const ShadowScene& scene, int region) const {
    return region == 0 ? penumbraOf(scene) : umbraOf(scene);
}

TangentShadow ConicalShadowModel::tangentRevolution(const double el[5], const ShadowScene& scene,
                                                    int region, double sigma,
                                                    ShadowArcSink& sink) const {
    const TangentShadow t = seasonTangent(el, scene, region, sigma);
    if (!t.found) return t;
    if (region == 0) {
        // The umbra is far at the birth of a penumbra: left out.
        double dip = 0.0;
        const bool cutAtDip = umbralDip(el, scene, dip);
        if (!reportPieces(arcOf(t), ShadowArcs(), cutAtDip, dip, sink)) sink.lit(-PI, TWO_PI);
        return t;
    }
    const ShadowArcs penumbra = shadowArcs(el, scene.sun, penumbraOf(scene));
    if (!reportPieces(penumbra, arcOf(t), false, 0.0, sink)) sink.lit(-PI, TWO_PI);
    return t;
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
