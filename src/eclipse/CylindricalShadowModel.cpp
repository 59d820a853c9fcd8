/*
 * Implements the cylindrical shadow model on top of shadowArcs. revolution hands the shadow arcs
 * to a sink as thrust switches and lit stretches, throttle gives 0 inside any arc and 1 outside,
 * and the season region is the cylinder itself.
 */
#include "eclipse/CylindricalShadowModel.h"

#include <utility>

#include "orbit/Constants.h"

namespace qv {

bool CylindricalShadowModel::revolution(const double el[5], const ShadowScene& scene,
                                        ShadowArcSink& sink) const {
    ShadowArcs arcs = shadowArcs(el, scene.sun, cylindricalShadow(scene.earthRadius));
    // No arc means the whole orbit is lit: false, and the sink gets nothing.
    if (arcs.count == 0) return false;
    // A BOUNDARY_NONE entry means the whole orbit is in shadow: true, with no sink calls.
    for (int i = 0; i < arcs.count; ++i)
        if (arcs.arcs[i].entry.boundary == BOUNDARY_NONE) return true;  // dark all round
    // Sorting by entry longitude makes each next index the following arc, so the lit gap runs from
    // an exit to the next entry.
    for (int i = 1; i < arcs.count; ++i)  // in order of entry (a handful)
        for (int j = i; j > 0 && arcs.arcs[j].entry.L < arcs.arcs[j - 1].entry.L; --j)
            std::swap(arcs.arcs[j], arcs.arcs[j - 1]);
    for (int i = 0; i < arcs.count; ++i) {
        const ShadowArc& arc = arcs.arcs[i];
        sink.thrustSwitch(arc.entry, 1.0);
        sink.thrustSwitch(arc.exit, -1.0);
        // One arc leaves the rest of the circle lit (entry 2.0, exit 3.0 gives 2π − 1). Otherwise
        // the modulo wraps the last arc's gap to the first arc's entry.
        const double length = arcs.count == 1
                                  ? TWO_PI - arc.length()
                                  : longitudeGap(arc.exit.L, arcs.arcs[(i + 1) % arcs.count].entry.L);
        sink.lit(arc.exit.L, length);
    }
    return true;
}

double CylindricalShadowModel::throttle(const double el[5], double L,
                                        const ShadowScene& scene) const {
    // The arcs are recomputed on every call.
    return shadowArcs(el, scene.sun, cylindricalShadow(scene.earthRadius)).contains(L) ? 0.0 : 1.0;
}

ShadowCone CylindricalShadowModel::seasonRegion(const ShadowScene& scene, int) const {
    return cylindricalShadow(scene.earthRadius);
}

}  // namespace qv
