// The shadow inputs: the default model, UTC dates as written in files and
// scripts (the models' names are tested with their table, tests/cpp/eclipse).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "records/EclipseSettings.h"

namespace {

// An empty string from checkCalendarDate means the default departure passes the date check.
TEST(EclipseSettings, DefaultIsNoShadow) {
    const EclipseSettings s;
    EXPECT_EQ(s.model, ECLIPSE_NONE);
    EXPECT_EQ(qv::checkCalendarDate(s.departure), "");
}

struct DateCase {
    const char* text;
    int y, mo, d, h, mi;
    double s;
};

class ParseUtcDate : public ::testing::TestWithParam<DateCase> {};

// Seconds are compared within 1e-12 because some forms carry a fraction.
TEST_P(ParseUtcDate, ReadsTheIsoForms) {
    const DateCase& c = GetParam();
    CalendarDate date;
    std::string error;
    ASSERT_TRUE(qv::parseUtcDate(c.text, date, &error)) << error;
    EXPECT_EQ(date.year, c.y);
    EXPECT_EQ(date.month, c.mo);
    EXPECT_EQ(date.day, c.d);
    EXPECT_EQ(date.hour, c.h);
    EXPECT_EQ(date.minute, c.mi);
    EXPECT_NEAR(date.second, c.s, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParseUtcDate,
    ::testing::Values(DateCase{"2025-03-20", 2025, 3, 20, 0, 0, 0.0},
                      DateCase{"2025-03-20T09:01", 2025, 3, 20, 9, 1, 0.0},
                      DateCase{"2025-03-20T09:01:30", 2025, 3, 20, 9, 1, 30.0},
                      DateCase{"2025-03-20 09:01:30.25", 2025, 3, 20, 9, 1, 30.25},
                      DateCase{"2025-03-20T09:01:30Z", 2025, 3, 20, 9, 1, 30.0},
                      DateCase{"2024-02-29T23:59:60.5", 2024, 2, 29, 23, 59, 60.5},  // leap second
                      DateCase{"2000-01-01T12:00:00", 2000, 1, 1, 12, 0, 0.0}));

TEST(ParseUtcDate, RefusesMalformedOrImpossibleDates) {
    // These are refused: unpadded fields, a lone hour, a trailing colon or point, an offset other
    // than Z, trailing text, dates that do not exist (2025 is not a leap year, and April has 30
    // days), hour 24, minute 60, second 61 and year 0.
    const char* bad[] = {"",
                         "2025",
                         "2025-3-20",
                         "20-03-2025",
                         "2025-03-20T9:01",
                         "2025-03-20T09",
                         "2025-03-20T09:01:",
                         "2025-03-20T09:01:30.",
                         "2025-03-20T09:01:30+01:00",
                         "2025-03-20 junk",
                         "2025-02-29",
                         "2025-13-01",
                         "2025-00-10",
                         "2025-04-31",
                         "2025-03-20T24:00",
                         "2025-03-20T10:60",
                         "2025-03-20T10:10:61",
                         "0000-01-01"};
    for (const char* text : bad) {
        CalendarDate date;
        // Setting year 1999 first shows that a refused text leaves the output date as it was.
        date.year = 1999;
        std::string error;
        EXPECT_FALSE(qv::parseUtcDate(text, date, &error)) << text;
        EXPECT_NE(error.find("invalid UTC date"), std::string::npos) << text;
        EXPECT_EQ(date.year, 1999) << text;  // untouched
    }
    CalendarDate date;
    // A null error pointer must be accepted without crashing.
    EXPECT_FALSE(qv::parseUtcDate("x", date, nullptr));  // no error text wanted
}

TEST(EclipseSettings, CheckCalendarDateNamesTheWrongField) {
    CalendarDate d;
    // The commas make this one statement of three assignments. 2023 is not a leap year, so 29
    // February fails and the message names the day.
    d.year = 2023, d.month = 2, d.day = 29;
    EXPECT_NE(qv::checkCalendarDate(d).find("day 29"), std::string::npos);
    d.day = 28, d.second = -1.0;
    EXPECT_NE(qv::checkCalendarDate(d).find("second"), std::string::npos);
    // NaN fails the range test just as a negative second does.
    d.second = NAN;
    EXPECT_NE(qv::checkCalendarDate(d).find("second"), std::string::npos);
    d.second = 0.0, d.hour = -1;
    EXPECT_NE(qv::checkCalendarDate(d).find("hour"), std::string::npos);
}

TEST(EclipseSettings, FormatIsTheInverseOfParse) {
    // formatUtcDate writes T and three decimal places, so only texts already in that form come
    // back unchanged.
    for (const char* text : {"2025-03-20T09:01:30.250", "1999-12-31T23:59:59.999", "2000-01-01T00:00:00.000"}) {
        CalendarDate d;
        ASSERT_TRUE(qv::parseUtcDate(text, d, nullptr));
        EXPECT_EQ(qv::formatUtcDate(d), text);
    }
}

TEST(EclipseSettings, DepartureJulianDay) {
    EclipseSettings s;
    ASSERT_TRUE(qv::parseUtcDate("2000-01-01T12:00:00", s.departure, nullptr));
    // Noon of 2000-01-01 is the J2000 epoch, Julian day 2451545.0.
    EXPECT_EQ(qv::departureJulianDay(s), 2451545.0);
}

}  // namespace
