/*
 * Computes the Sun's geocentric position, distance and their rates for a Julian day by the
 * low-precision almanac series. Results are given first in the mean equator and equinox of date,
 * then in J2000 equatorial axes after general precession in longitude is removed. The rates come
 * from differentiating the same series with respect to days.
 */
#include "eclipse/SunAlmanac.h"

#include <cmath>

#include "orbit/Constants.h"

namespace qv {

namespace {

constexpr double ARCSEC = DEG2RAD / 3600.0;
constexpr double DAYS_PER_CENTURY = 36525.0;
constexpr double OBLIQUITY_J2000 = 84381.406 * ARCSEC;

}  // namespace

SunPosition sunPosition(double jd) {
    const double n = jd - JD_J2000;
    // n is in days and T in Julian centuries, both counted from J2000.
    const double T = n / DAYS_PER_CENTURY;

    const double L = (280.460 + 0.9856474 * n) * DEG2RAD;
    const double gDot = 0.9856003 * DEG2RAD;  // rad/day
    const double g = 357.528 * DEG2RAD + gDot * n;
    const double sg = std::sin(g), cg = std::cos(g);
    // The double-angle terms come from the sine and cosine of g, which saves two trigonometric
    // calls.
    const double s2g = 2.0 * sg * cg, c2g = cg * cg - sg * sg;
    const double lambda = L + (1.915 * sg + 0.020 * s2g) * DEG2RAD;
    // The rate of lambda per day is the mean longitude's rate plus the equation of centre
    // differentiated through g; 0.040 is 2 x 0.020 from d(sin 2g)/dg.
    const double lambdaDot =
        0.9856474 * DEG2RAD + (1.915 * cg + 0.040 * c2g) * DEG2RAD * gDot;  // rad/day
    const double eps = (23.439 - 0.0000004 * n) * DEG2RAD;

    SunPosition sun;
    sun.distance = (1.00014 - 0.01671 * cg - 0.00014 * c2g) * ASTRONOMICAL_UNIT;
    // This is the derivative of the distance series: 0.01671 sin g plus 2 x 0.00014 sin 2g, times
    // gDot, in metres per day.
    sun.distanceRate = (0.01671 * sg + 0.00028 * s2g) * gDot * ASTRONOMICAL_UNIT;
    // remainder returns a value in [-pi, pi], so negative longitudes are lifted into [0, 2 pi).
    sun.eclipticLongitude = std::remainder(lambda, TWO_PI);
    if (sun.eclipticLongitude < 0.0) sun.eclipticLongitude += TWO_PI;
    sun.obliquity = eps;

    const double sl = std::sin(lambda), cl = std::cos(lambda);
    const double se = std::sin(eps), ce = std::cos(eps);
    sun.directionOfDate[0] = cl;
    sun.directionOfDate[1] = ce * sl;
    sun.directionOfDate[2] = se * sl;
    double ra = std::atan2(ce * sl, cl);
    if (ra < 0.0) ra += TWO_PI;
    sun.rightAscension = ra;
    sun.declination = std::asin(se * sl);

    // Back to the J2000 equinox and equator.
    const double precession = (5028.796195 * T + 1.1054348 * T * T) * ARCSEC;
    // The precession polynomial is differentiated in T and divided by 36525 to give radians per
    // day, matching lambdaDot.
    const double precessionDot = (5028.796195 + 2.0 * 1.1054348 * T) * ARCSEC / DAYS_PER_CENTURY;
    const double l0 = lambda - precession;
    const double l0Dot = lambdaDot - precessionDot;
    const double s0 = std::sin(l0), c0 = std::cos(l0);
    const double se0 = std::sin(OBLIQUITY_J2000), ce0 = std::cos(OBLIQUITY_J2000);
    sun.direction[0] = c0;
    sun.direction[1] = ce0 * s0;
    sun.direction[2] = se0 * s0;
    // The obliquity is held fixed, so the rate is the longitude's derivative turned into the same
    // axes, perpendicular to the unit direction.
    sun.directionRate[0] = -s0 * l0Dot;
    sun.directionRate[1] = ce0 * c0 * l0Dot;
    sun.directionRate[2] = se0 * c0 * l0Dot;
    return sun;
}

SunPosition sunPosition(const CalendarDate& utc) { return sunPosition(julianDay(utc, 0)); }

}  // namespace qv
