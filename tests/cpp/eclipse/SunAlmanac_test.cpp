// The Sun's position by the almanac formula against published positions and
// the geometry of the equinoxes and solstices.
#include <gtest/gtest.h>

#include <cmath>

#include "eclipse/SunAlmanac.h"
#include "orbit/Constants.h"

namespace {

constexpr double kDeg = qv::DEG2RAD;

CalendarDate Utc(int y, int mo, int d, int h = 0, int mi = 0, double s = 0.0) {
    CalendarDate c;
    c.year = y, c.month = mo, c.day = d, c.hour = h, c.minute = mi, c.second = s;
    return c;
}

double AngleBetween(const double* a, const double* b) {
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    return std::atan2(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]),
                      a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

TEST(SunAlmanac, MatchesThePublishedPositionOf1992October13) {
    // J. Meeus, Astronomical Algorithms (2nd ed.), example 25.a: 1992 October
    // 13.0 TD, apparent right ascension 198.378178 deg and declination
    // -7.783871 deg (of date, from the full VSOP87 theory), distance 0.99760775 AU.
    // The formula is good to 0.01 deg.
    const qv::SunPosition sun = qv::sunPosition(2448908.5);
    EXPECT_NEAR(sun.rightAscension / kDeg, 198.378178, 0.01);
    EXPECT_NEAR(sun.declination / kDeg, -7.783871, 0.01);
    EXPECT_NEAR(sun.distance / qv::ASTRONOMICAL_UNIT, 0.99760775, 1e-4);
}

struct Season {
    CalendarDate utc;
    double longitudeDeg;  // apparent ecliptic longitude of date at that instant
};

class SunAtSeasonStart : public ::testing::TestWithParam<Season> {};

TEST_P(SunAtSeasonStart, StandsAtTheClosedFormPointOfTheEcliptic) {
    // Equinoxes and solstices to the minute (US Naval Observatory, "Earth's
    // Seasons"); the Sun moves 0.0007 deg a minute.
    const Season& season = GetParam();
    const qv::SunPosition sun = qv::sunPosition(season.utc);
    const double dl = std::remainder(sun.eclipticLongitude / kDeg - season.longitudeDeg, 360.0);
    EXPECT_NEAR(dl, 0.0, 0.01);
    // The direction of date: (1, 0, 0) at the March equinox, (0, cos e, sin e)
    // at the June solstice, and so on.
    const double l = season.longitudeDeg * kDeg, e = sun.obliquity;
    const double expected[3] = {std::cos(l), std::cos(e) * std::sin(l), std::sin(e) * std::sin(l)};
    EXPECT_LT(AngleBetween(sun.directionOfDate, expected) / kDeg, 0.01);
    EXPECT_NEAR(sun.declination, std::asin(std::sin(e) * std::sin(l)), 0.01 * kDeg);
    EXPECT_NEAR(sun.obliquity / kDeg, 23.44, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Seasons, SunAtSeasonStart,
    ::testing::Values(Season{Utc(2000, 3, 20, 7, 35), 0.0}, Season{Utc(2000, 6, 21, 1, 48), 90.0},
                      Season{Utc(2000, 9, 22, 17, 27), 180.0}, Season{Utc(2000, 12, 21, 13, 37), 270.0},
                      Season{Utc(2024, 3, 20, 3, 6), 0.0}, Season{Utc(2024, 6, 20, 20, 51), 90.0},
                      Season{Utc(2024, 9, 22, 12, 44), 180.0}, Season{Utc(2024, 12, 21, 9, 21), 270.0}));

TEST(SunAlmanac, DistanceIsLeastInJanuaryAndGreatestInJuly) {
    // Perihelion 2000 January 3 (0.98333 AU), aphelion 2000 July 4 (1.01668 AU).
    EXPECT_NEAR(qv::sunPosition(Utc(2000, 1, 3, 5)).distance / qv::ASTRONOMICAL_UNIT, 0.98333, 1e-4);
    EXPECT_NEAR(qv::sunPosition(Utc(2000, 7, 4, 0)).distance / qv::ASTRONOMICAL_UNIT, 1.01668, 1e-4);
}

TEST(SunAlmanac, Eme2000DirectionIsTheDirectionOfDateCarriedBackByPrecession) {
    // At J2000.0 the two agree (to the obliquity's rounding in the formula);
    // elsewhere they differ by the accumulated precession, 50.3" a year, as a
    // rotation about the ecliptic pole.
    const qv::SunPosition j2000 = qv::sunPosition(qv::JD_J2000);
    EXPECT_LT(AngleBetween(j2000.direction, j2000.directionOfDate) / kDeg, 1e-3);
    for (double years : {-50.0, -20.0, 25.0, 50.0}) {
        const qv::SunPosition sun = qv::sunPosition(qv::JD_J2000 + 365.25 * years);
        // Longitude measured in the J2000 ecliptic from the J2000 equinox.
        const double e0 = 84381.406 / 3600.0 * kDeg;
        const double* d = sun.direction;
        const double lon = std::atan2(std::cos(e0) * d[1] + std::sin(e0) * d[2], d[0]);
        const double lat = std::asin(-std::sin(e0) * d[1] + std::cos(e0) * d[2]);
        EXPECT_NEAR(lat, 0.0, 1e-15);
        const double shift = std::remainder(sun.eclipticLongitude - lon, 2.0 * qv::PI) / kDeg;
        EXPECT_NEAR(shift, 50.29 / 3600.0 * years, 0.001);
        EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1.0, 1e-15);
    }
}

TEST(SunAlmanac, RatesAreTheDerivativesOfTheDirectionAndDistance) {
    for (double jd : {2433282.5, 2451545.0, 2460390.25, 2469807.5}) {
        const double h = 0.01;  // days
        const qv::SunPosition a = qv::sunPosition(jd + h), b = qv::sunPosition(jd - h),
                              s = qv::sunPosition(jd);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(s.directionRate[k], (a.direction[k] - b.direction[k]) / (2.0 * h), 1e-9);
        EXPECT_NEAR(s.distanceRate, (a.distance - b.distance) / (2.0 * h), 1e-6 * std::fabs(s.distanceRate) + 1.0);
        // About a degree a day.
        const double* r = s.directionRate;
        EXPECT_NEAR(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) / kDeg, 0.9856, 0.035);
    }
}

TEST(SunAlmanac, ReturnsToTheSameLongitudeAfterATropicalYear) {
    const double tropicalYear = 365.24219;
    for (double jd : {2440000.5, 2451545.0, 2465000.5}) {
        const double l0 = qv::sunPosition(jd).eclipticLongitude;
        const double l1 = qv::sunPosition(jd + tropicalYear).eclipticLongitude;
        EXPECT_NEAR(std::remainder(l1 - l0, 2.0 * qv::PI) / kDeg, 0.0, 0.002);
    }
}

}  // namespace
