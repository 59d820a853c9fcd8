// Physical and conversion constants of the orbit library.
#pragma once

namespace qv {
constexpr double EARTH_MU = 398600640000000.0;    // m^3/s^2
constexpr double EARTH_RADIUS = 6378137.0;        // m
constexpr double G0 = 9.80665;                    // m/s^2
constexpr double SECONDS_PER_DAY = 86400.0;
constexpr double DAYS_PER_SECOND = 1.0 / 86400.0;
constexpr double DEG2RAD = 0.017453292519943295;
constexpr double RAD2DEG = 57.29577951308232;
constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double MJD_ORIGIN_JD = 2400000.5;       // Julian day of the MJD origin
constexpr double JD_2000_0H = 2451544.5;          // 2000-01-01 00:00
constexpr double JD_1950_0H = 2433282.5;          // 1950-01-01 00:00
constexpr double JD_J2000 = 2451545.0;            // 2000-01-01 12:00
constexpr double EPS = 2.220446049250313e-16;     // 2^-52
// Below these an orbit counts as circular (eccentricity) or equatorial
// (inclination, rad): residuals in e^2 and in its angles lose their gradient
// there, and the angles themselves their meaning.
constexpr double CIRCULAR_E = 1e-6;
constexpr double EQUATORIAL_I = 1e-6;
}  // namespace qv
