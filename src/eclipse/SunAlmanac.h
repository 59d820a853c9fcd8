// The Sun seen from the Earth's centre by the low-precision formula of the
// Astronomical Almanac (section C, "Low precision formulas for the Sun"):
// about 0.01 deg in direction over 1950-2050, 1e-4 AU in distance.
//
// With n = JD - 2451545.0 (days from J2000.0):
//   mean longitude     L = 280.460 + 0.9856474 n            (deg)
//   mean anomaly       g = 357.528 + 0.9856003 n            (deg)
//   ecliptic longitude l = L + 1.915 sin g + 0.020 sin 2g   (apparent, of date)
//   obliquity          e = 23.439 - 0.0000004 n
//   distance           R = 1.00014 - 0.01671 cos g - 0.00014 cos 2g   (AU)
// The ecliptic latitude is taken as zero.  The formula is written for TT; the
// date is taken as UTC, the 69 s between them moving the Sun by 0.0008 deg.
//
// The orbits of the system are expressed in EME2000 (mean equator and equinox of
// J2000.0), so the direction is also given there: the longitude of date is
// carried back to the J2000 equinox by the general precession in longitude
// p = 5028.796195" T + 1.1054348" T^2 (T in Julian centuries from J2000.0) and
// turned into equatorial axes with the J2000 obliquity 84381.406".  The motion
// of the ecliptic itself (47" per century) is neglected: at most 0.007 deg in
// 1950-2050.
#pragma once

#include "orbit/Frame.h"

namespace qv {

constexpr double ASTRONOMICAL_UNIT = 149597870700.0;  // m
constexpr double SUN_RADIUS = 695700000.0;            // m, nominal solar radius

struct SunPosition {
    double direction[3];      // unit vector from the Earth's centre, EME2000
    double directionRate[3];  // d(direction)/dt, per day
    double distance;          // m
    double distanceRate;      // d(distance)/dt, m per day
    // Of date (mean equator and equinox of date), in radians:
    double eclipticLongitude;  // apparent ecliptic longitude
    double obliquity;          // obliquity of the ecliptic
    double rightAscension;     // in [0, 2 pi)
    double declination;
    double directionOfDate[3];  // unit vector, mean equator and equinox of date
};

// The Sun at the Julian day `jd` (UTC, see above).
SunPosition sunPosition(double jd);

// The Sun at a calendar date in UTC.
SunPosition sunPosition(const CalendarDate& utc);

}  // namespace qv
