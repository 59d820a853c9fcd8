/*
 * Stores an elliptic orbit as equinoctial elements and turns them into Cartesian position and
 * velocity. The constructor refuses e >= 1 and converts the given longitude into the true
 * longitude lv_. It then calls computeCartesian, which fills the base class cache through
 * storeCartesian. A mean longitude takes two steps, meanToEccentric then eccentricToTrueLongitude.
 * computeCartesian goes back from lv_ to the eccentric longitude with trueToEccentricLongitude.
 * Every conversion reads ex_ and ey_, so the member initializers must have set them before the
 * switch runs.
 */
#include "orbit/EquinoctialOrbit.h"

#include <cmath>
#include <cstdio>

#include "orbit/QuorvelLibException.h"

EquinoctialOrbit::EquinoctialOrbit(double a, double ex, double ey, double hx, double hy,
                                   double L, PositionAngle kind, Frame* frame,
                                   const Epoch& epoch, double mu)
    : Orbit(frame, epoch, mu, EQUINOCTIAL_KIND),
      a_(a), ex_(ex), ey_(ey), hx_(hx), hy_(hy), lv_(0.0) {
    // Example: ex = 0.6, ey = 0.8 gives e^2 = 1.0 and is refused. The same test keeps sqrt(1 -
    // ex^2 - ey^2) real in every later conversion.
    if (ex * ex + ey * ey >= 1.0) {
        char text[256];
        std::snprintf(text, sizeof(text),
                      "*** ERROR: EquinoctialOrbit : Hyperbolic orbit not handled!\n"
                      "OE: sma=%f, ex=%f, ey=%f, hx=%f, hy=%f\n",
                      a, ex, ey, hx, hy);
        throw QuorvelLibException(text);
    }
    switch (kind) {
        case MEAN_LONGITUDE: lv_ = eccentricToTrueLongitude(meanToEccentric(L)); break;
        case ECCENTRIC_LONGITUDE: lv_ = eccentricToTrueLongitude(L); break;
        case TRUE_LONGITUDE: lv_ = L; break;
        default:
            throw QuorvelLibException(
                "EquinoctialOrbit::EquinoctialOrbit  PositionAngle type not supported! Must be "
                "one of {MEAN_LONGITUDE, ECCENTRIC_LONGITUDE, TRUE_LONGITUDE}\n");
    }
    computeCartesian();
}

double EquinoctialOrbit::ecc() const { return std::sqrt(ex_ * ex_ + ey_ * ey_); }

// Inverts hx, hy = tan(i/2) cos/sin W. Example: hx = 1, hy = 0 gives 2 atan(1) = pi/2.
double EquinoctialOrbit::inc() const { return 2.0 * std::atan(std::sqrt(hx_ * hx_ + hy_ * hy_)); }

double EquinoctialOrbit::meanToEccentric(double lM) const {
    // Halley iteration on the offset s = F - lM, which is small for small e.
    double s = 0.0;
    double F = lM;
    double delta = 1.0;
    int k = 1;
    // Stops once a Halley step is no larger than 1e-13 rad, or after 49 steps since k starts at 1.
    // Because s starts at 0, F starts at lM, which is exact when e = 0.
    while (std::fabs(delta) > 1e-13 && k < 50) {
        const double sinF = std::sin(F);
        const double cosF = std::cos(F);
        const double f = ex_ * sinF - ey_ * cosF;
        const double fd = 1.0 - ex_ * cosF - ey_ * sinF;
        const double g = s - f;
        delta = 2.0 * fd * g / (2.0 * fd * fd - g * f);
        s -= delta;
        F = lM + s;
        ++k;
    }
    if (std::fabs(delta) > 1e-13) throw QuorvelLibException("meanToEccentric error!");
    return F;
}

double EquinoctialOrbit::eccentricToTrueLongitude(double F) const {
    const double sinF = std::sin(F);
    const double cosF = std::cos(F);
    const double epsilon = std::sqrt(1.0 - ex_ * ex_ - ey_ * ey_);
    // The atan2 denominator is at least 1 + epsilon - e > 0, so the correction stays within (-pi,
    // pi) and the result keeps F's revolution count.
    return F + 2.0 * std::atan2(ex_ * sinF - ey_ * cosF, 1.0 + epsilon - ex_ * cosF - ey_ * sinF);
}

double EquinoctialOrbit::trueToEccentricLongitude() const {
    const double sinL = std::sin(lv_);
    const double cosL = std::cos(lv_);
    const double epsilon = std::sqrt(1.0 - ex_ * ex_ - ey_ * ey_);
    // Half-angle form whose denominator is at least 1 + epsilon - e > 0. The result therefore
    // differs from lv_ by less than pi and follows it across whole revolutions.
    return lv_ + 2.0 * std::atan((ey_ * cosL - ex_ * sinL) /
                                 (1.0 + epsilon + ex_ * cosL + ey_ * sinL));
}

void EquinoctialOrbit::computeCartesian() const {
    const double F = trueToEccentricLongitude();
    const double sinF = std::sin(F);
    const double cosF = std::cos(F);
    // Example: e = 0 gives beta = 1/2 and the in-plane terms reduce to a cosF, a sinF.
    const double beta = 1.0 / (1.0 + std::sqrt(1.0 - ex_ * ex_ - ey_ * ey_));

    // Position and velocity in the equinoctial plane.
    const double exey = ex_ * ey_;
    const double x1 = a_ * ((1.0 - beta * ey_ * ey_) * cosF + beta * exey * sinF - ex_);
    const double y1 = a_ * ((1.0 - beta * ex_ * ex_) * sinF + beta * exey * cosF - ey_);
    const double u = ex_ * cosF + ey_ * sinF;
    // u equals e times the cosine of the eccentric anomaly, so 1 - u is r/a and k = sqrt(mu/a) *
    // a/r.
    const double k = std::sqrt(mu / a_) / (1.0 - u);
    const double xd1 = k * (beta * ey_ * u - sinF);
    const double yd1 = k * (cosF - beta * ex_ * u);

    // Equinoctial frame vectors f and g.
    const double hx2 = hx_ * hx_;
    const double hy2 = hy_ * hy_;
    // Example: hx = hy = 0 (equatorial) gives s = 1, f = (1, 0, 0) and g = (0, 1, 0).
    const double s = 1.0 / (1.0 + hx2 + hy2);
    const double hxy2 = 2.0 * hx_ * hy_;
    const double f[3] = {s * (1.0 + hx2 - hy2), s * hxy2, -2.0 * s * hy_};
    const double g[3] = {s * hxy2, s * (1.0 - hx2 + hy2), 2.0 * s * hx_};

    // Projects the in-plane coordinates onto f and g. storeCartesian keeps any acceleration
    // already in the cache.
    storeCartesian(Vector3{x1 * f[0] + y1 * g[0], x1 * f[1] + y1 * g[1], x1 * f[2] + y1 * g[2]},
                   Vector3{xd1 * f[0] + yd1 * g[0], xd1 * f[1] + yd1 * g[1],
                           xd1 * f[2] + yd1 * g[2]});
}
