// Calendar dates, rotation quaternions, the frame tree and the library exception.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "orbit/Constants.h"
#include "orbit/Frame.h"
#include "orbit/QuorvelLibException.h"

namespace {

// Builds a CalendarDate field by field, with the time of day defaulting to midnight.
CalendarDate date(int y, int mo, int d, int h = 0, int mi = 0, double s = 0.0) {
    CalendarDate c;
    c.year = y;
    c.month = mo;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    c.second = s;
    return c;
}

// kind selects which day count julianDay returns; each kind is checked at a date where its value
// is known, often zero.
struct JulianCase {
    CalendarDate date;
    int kind;
    double expected;
};

class JulianDayTest : public ::testing::TestWithParam<JulianCase> {};

// EXPECT_DOUBLE_EQ allows a few units in the last place, about 2e-9 days for values near 2.4e6.
TEST_P(JulianDayTest, ReferenceDates) {
    const JulianCase& c = GetParam();
    EXPECT_DOUBLE_EQ(julianDay(c.date, c.kind), c.expected);
}

// Reference values from the astronomical almanac (JD of J2000.0 = 2451545.0,
// MJD = JD - 2400000.5, Sputnik launch 1957-10-04 19:28:34 UTC = JD 2436116.31150).
INSTANTIATE_TEST_SUITE_P(
    Dates, JulianDayTest,
    ::testing::Values(JulianCase{date(2000, 1, 1, 12), 0, 2451545.0},
                      JulianCase{date(2000, 1, 1, 12), 1, 2451545.0 - 2400000.5},
                      JulianCase{date(2000, 1, 1, 12), 7, 2451545.0},
                      JulianCase{date(1950, 1, 1), 3, 0.0},
                      JulianCase{date(2000, 1, 1), 2, 0.0},
                      JulianCase{date(1858, 11, 17), 1, 0.0},
                      JulianCase{date(2000, 2, 29), 2, 59.0},
                      JulianCase{date(2000, 3, 1), 2, 60.0},
                      JulianCase{date(1999, 12, 31, 18), 2, -0.25},
                      JulianCase{date(2024, 2, 29, 6, 30, 15.5), 0,
                                 2460369.5 + (6 * 3600 + 30 * 60 + 15.5) / 86400.0},
                      JulianCase{date(1900, 3, 1), 0, 2415079.5},  // 1900 is not a leap year
                      JulianCase{date(1957, 10, 4, 19, 28, 34.0), 0,
                                 2436115.5 + (19 * 3600 + 28 * 60 + 34.0) / 86400.0}));

TEST(JulianDay, ConsecutiveDaysDifferByOneAcrossMonthAndYearEnds) {
    // Walk through 1899..2101 day by day and check the day count is continuous.
    const int daysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Starting one day before 1899-01-01 lets the first step be checked too; exact equality works
    // because midnight Julian days end in .5, which is exactly representable.
    double previous = julianDay(date(1899, 1, 1), 0) - 1.0;
    for (int y = 1899; y <= 2101; ++y) {
        // Gregorian rule: 1900 and 2100 are not leap years, 2000 is, so the walk crosses all three
        // cases.
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        for (int m = 1; m <= 12; ++m) {
            const int n = daysIn[m - 1] + (m == 2 && leap ? 1 : 0);
            for (int d = 1; d <= n; ++d) {
                const double jd = julianDay(date(y, m, d), 0);
                ASSERT_EQ(jd - previous, 1.0) << y << "-" << m << "-" << d;
                previous = jd;
            }
        }
    }
}

// A date at noon on 2000-01-01 is stored as Julian day 2451545.0 with time scale 0.
TEST(Epoch, FromCalendarDateHoldsTheJulianDay) {
    const Epoch e(date(2000, 1, 1, 12));
    EXPECT_EQ(e.timeScale, 0);
    EXPECT_EQ(e.day, 2451545.0);
}

// The axis (2, 0, 0) is normalised to x; a pi/2 rotation has half angle pi/4, stored negated, so
// q0 is about 0.7071 and q1 about -0.7071, and qCopy mirrors q.
TEST(RotationQuaternion, AxisIsNormalisedAndHalfAngleNegated) {
    const RotationQuaternion r(Vector3{2.0, 0.0, 0.0}, qv::PI / 2);
    EXPECT_DOUBLE_EQ(r.q.q0, std::cos(-qv::PI / 4));
    EXPECT_DOUBLE_EQ(r.q.q1, std::sin(-qv::PI / 4));
    EXPECT_EQ(r.q.q2, 0.0);
    EXPECT_EQ(r.q.q3, 0.0);
    EXPECT_EQ(r.qCopy.q0, r.q.q0);
    EXPECT_EQ(r.qCopy.q1, r.q.q1);
}

// The axis (1, -2, 3) has norm sqrt(14); after normalisation the vector part keeps the ratios -2
// and 3 to q1.
TEST(RotationQuaternion, GeneralAxisGivesUnitQuaternion) {
    const RotationQuaternion r(Vector3{1.0, -2.0, 3.0}, 1.234);
    const double n2 = r.q.q0 * r.q.q0 + r.q.q1 * r.q.q1 + r.q.q2 * r.q.q2 + r.q.q3 * r.q.q3;
    EXPECT_NEAR(n2, 1.0, 1e-15);
    // The vector part is parallel to the axis.
    EXPECT_NEAR(r.q.q2 / r.q.q1, -2.0, 1e-14);
    EXPECT_NEAR(r.q.q3 / r.q.q1, 3.0, 1e-14);
}

TEST(RotationQuaternion, ZeroAxisIsRefused) {
    try {
        RotationQuaternion r(Vector3{0.0, 0.0, 0.0}, 0.5);
        FAIL() << "no exception";
    } catch (const QuorvelLibException& e) {
        EXPECT_STREQ(e.what(),
                     "RotationQuaternion: ZERO_NORM_FOR_ROTATION_AXIS, angle=0.500000, "
                     "axis=[0.000000, 0.000000, 0.000000]");
    }
    // Just below the threshold is still refused; a tiny but representable axis is not.
    EXPECT_THROW(RotationQuaternion(Vector3{1e-16, 0.0, 0.0}, 1.0), QuorvelLibException);
    // An axis of size 1e-15 is accepted while 1e-16 is not, so the rejection threshold lies
    // between them.
    EXPECT_NO_THROW(RotationQuaternion(Vector3{1e-15, 0.0, 0.0}, 1.0));
}

// GCRF is the root at depth 0; ICRF and EME2000 are both its children at depth 1.
TEST(Frames, TreeNamesParentsAndDepths) {
    ASSERT_NE(GCRF, nullptr);
    EXPECT_EQ(GCRF->name(), "GCRF");
    EXPECT_EQ(GCRF->parent(), nullptr);
    EXPECT_EQ(GCRF->depth, 0);
    EXPECT_EQ(ICRF->name(), "ICRF");
    EXPECT_EQ(ICRF->parent(), GCRF);
    EXPECT_EQ(ICRF->depth, 1);
    EXPECT_EQ(EME2000->name(), "EME2000");
    EXPECT_EQ(EME2000->parent(), GCRF);
    EXPECT_EQ(EME2000->depth, 1);
}

// Every frame's transform to its parent, the root's included, is named Identity, dated at Julian
// day 2451545.0, with a unit quaternion and zero rate, translation and derivatives.
TEST(Frames, EveryTransformIsTheIdentity) {
    for (const Frame* f : {GCRF, ICRF, EME2000}) {
        const FrameTransform t = f->transformToParent();
        EXPECT_EQ(t.name, "Identity") << f->name();
        EXPECT_EQ(t.epoch.timeScale, 0);
        EXPECT_EQ(t.epoch.day, 2451545.0);
        EXPECT_EQ(t.rotation.rotation.q.q0, 1.0);
        EXPECT_EQ(t.rotation.rotation.q.q1, 0.0);
        EXPECT_EQ(t.rotation.rotation.q.q2, 0.0);
        EXPECT_EQ(t.rotation.rotation.q.q3, 0.0);
        EXPECT_EQ(t.rotation.rotation.qCopy.q0, 1.0);
        EXPECT_EQ(t.rotation.rate.x, 0.0);
        EXPECT_EQ(t.rotation.acceleration.z, 0.0);
        EXPECT_EQ(t.translation.position.x, 0.0);
        EXPECT_EQ(t.translation.velocity.y, 0.0);
        EXPECT_EQ(t.translation.acceleration.z, 0.0);
    }
}

// Text longer than 255 characters is cut to 255, and a copy, also read through std::exception,
// reports the same text.
TEST(QuorvelLibException, LongTextIsTruncatedAndCopiesKeepIt) {
    const std::string longText(600, 'x');
    const QuorvelLibException e(longText.c_str());
    EXPECT_EQ(std::strlen(e.what()), 255u);
    const QuorvelLibException copy = e;
    EXPECT_STREQ(copy.what(), e.what());
    const std::exception& base = copy;
    EXPECT_EQ(std::string(base.what()), std::string(255, 'x'));
}

// A null text pointer yields an empty message instead of failing.
TEST(QuorvelLibException, NullTextGivesEmptyMessage) {
    const QuorvelLibException e(nullptr);
    EXPECT_STREQ(e.what(), "");
}

}  // namespace
