#include "eclipse/ShadowModel.h"

#include <cmath>

#include "orbit/Constants.h"

namespace qv {

double ShadowModel::litFraction(const double elements[5], double L, double, double,
                                const ShadowScene& scene, double* dElements,
                                double* dSunPosition) const {
    if (dElements) {
        for (int k = 0; k < 5; ++k) dElements[k] = 0.0;
        for (int k = 0; k < 3; ++k) dSunPosition[k] = 0.0;
    }
    return throttle(elements, L, scene);
}

ShadowCone ShadowModel::seasonRegion(const ShadowScene& scene) const {
    return cylindricalShadow(scene.earthRadius);
}

double longitudeGap(double a, double b) {
    double d = std::fmod(b - a, TWO_PI);
    if (d < 0.0) d += TWO_PI;
    return d;
}

}  // namespace qv
