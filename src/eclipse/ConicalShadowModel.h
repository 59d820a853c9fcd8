// The Earth's shadow as the cones tangent to the Earth and the Sun: no thrust
// in the umbra, the thrust scaled by the visible part of the Sun's disc in the
// penumbra (ConicalShadow.h), full thrust outside.  The throttle is
// continuous, so the arcs switch nothing; but where the penumbra or the umbra
// is born or dies the averaged rates are not smooth in the state (the lit
// fraction's gradient has a square-root edge), so both cones are season
// regions: the penumbral cone (region 0) and, inside it, the umbral cone
// (region 1).
#pragma once

#include "eclipse/ShadowModel.h"

namespace qv {

class ConicalShadowModel : public ShadowModel {
public:
    EclipseModel code() const override { return ECLIPSE_CONICAL; }
    // The circle cut at every limit of the penumbra and the umbra, each piece
    // lit, penumbra or umbra (not reported) by its middle.  A penumbra arc
    // without umbra is also cut where the umbral cone comes nearest.
    bool revolution(const double elements[5], const ShadowScene& scene,
                    ShadowArcSink& sink) const override;
    // With one region the umbra is left out (the penumbra arcs cut where the
    // umbral cone comes nearest); with two or more, revolution above.
    bool revolution(const double elements[5], const ShadowScene& scene, ShadowArcSink& sink,
                    int regions) const override;
    double throttle(const double elements[5], double L, const ShadowScene& scene) const override;
    double litFraction(const double elements[5], double L, double cosL, double sinL,
                       const ShadowScene& scene, double* dElements,
                       double* dSunPosition) const override;

    int seasonRegionCount() const override { return 2; }
    // 0: the penumbral cone, 1: the umbral cone.
    ShadowCone seasonRegion(const ShadowScene& scene, int region = 0) const override;
    // Region 0: the penumbra arc of the level (cut where the umbral cone
    // comes nearest, the umbra left out); region 1: the penumbra arcs as they
    // are, the umbra arc of the level.  No switches: the throttle is
    // continuous.
    TangentShadow tangentRevolution(const double elements[5], const ShadowScene& scene, int region,
                                    double sigma, ShadowArcSink& sink) const override;
};

}  // namespace qv
