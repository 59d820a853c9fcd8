// The Earth's shadow as a cylinder of the Earth's radius behind it: no thrust
// inside, full thrust outside.  Its hard edge gives eclipse seasons.
#pragma once

#include "eclipse/ShadowModel.h"

namespace qv {

class CylindricalShadowModel : public ShadowModel {
public:
    EclipseModel code() const override { return ECLIPSE_CYLINDRICAL; }
    // A switch into the shadow at each arc's entry, one out of it at its exit,
    // and the lit arc to the next entry.
    using ShadowModel::revolution;
    bool revolution(const double elements[5], const ShadowScene& scene,
                    ShadowArcSink& sink) const override;
    double throttle(const double elements[5], double L, const ShadowScene& scene) const override;
    // One season region: the cylinder.
    int seasonRegionCount() const override { return 1; }
    ShadowCone seasonRegion(const ShadowScene& scene, int region = 0) const override;
};

}  // namespace qv
