// The Earth's shadow as the cones tangent to the Earth and the Sun: no thrust
// in the umbra, the thrust scaled by the visible part of the Sun's disc in the
// penumbra (ConicalShadow.h), full thrust outside.  The throttle is
// continuous, so the arcs switch nothing and there are no eclipse seasons to
// cross.
#pragma once

#include "eclipse/ShadowModel.h"

namespace qv {

class ConicalShadowModel : public ShadowModel {
public:
    EclipseModel code() const override { return ECLIPSE_CONICAL; }
    // The circle cut at every limit of the penumbra and the umbra, each piece
    // lit, penumbra or umbra (not reported) by its middle.
    bool revolution(const double elements[5], const ShadowScene& scene,
                    ShadowArcSink& sink) const override;
    double throttle(const double elements[5], double L, const ShadowScene& scene) const override;
    double litFraction(const double elements[5], double L, double cosL, double sinL,
                       const ShadowScene& scene, double* dElements,
                       double* dSunPosition) const override;
};

}  // namespace qv
