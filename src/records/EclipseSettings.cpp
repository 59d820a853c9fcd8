/*
 * Checks, parses and formats the UTC calendar dates of departure, and gives the departure's Julian
 * day. parseUtcDate reads the text from left to right. It uses digits and expect, which move one
 * shared position forward. It fills a local date whose time fields start at zero, checks that date
 * with checkCalendarDate, and writes the caller's date only when every step has passed.
 * formatUtcDate writes the same fields in the same order.
 */
#include "records/EclipseSettings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qv {

std::string checkCalendarDate(const CalendarDate& d) {
    static const int daysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    char text[160];
    if (d.year < 1 || d.year > 9999) {
        std::snprintf(text, sizeof(text), "year %d is outside 1..9999", d.year);
        return text;
    }
    if (d.month < 1 || d.month > 12) {
        std::snprintf(text, sizeof(text), "month %d is outside 1..12", d.month);
        return text;
    }
    // Gregorian rule: 2024 and 2000 are leap years, but 1900 is not, because it divides by 100 and
    // not by 400.
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    const int days = daysIn[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    if (d.day < 1 || d.day > days) {
        std::snprintf(text, sizeof(text), "day %d is outside 1..%d for %04d-%02d", d.day, days,
                      d.year, d.month);
        return text;
    }
    if (d.hour < 0 || d.hour > 23) {
        std::snprintf(text, sizeof(text), "hour %d is outside 0..23", d.hour);
        return text;
    }
    if (d.minute < 0 || d.minute > 59) {
        std::snprintf(text, sizeof(text), "minute %d is outside 0..59", d.minute);
        return text;
    }
    // Written as a negation so that NaN also fails, since every comparison with NaN is false.
    // Values 60.x are let through for a leap second.
    if (!(d.second >= 0.0 && d.second < 61.0)) {
        std::snprintf(text, sizeof(text), "second %g is outside [0, 61)", d.second);
        return text;
    }
    return "";
}

namespace {

// n decimal digits at text[pos], advancing pos.
bool digits(const std::string& text, size_t& pos, int n, int& value) {
    // On failure pos is left where it was, so the caller's error points at the start of the field.
    if (pos + n > text.size()) return false;
    value = 0;
    for (int i = 0; i < n; ++i) {
        const char ch = text[pos + i];
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    pos += n;
    return true;
}

bool expect(const std::string& text, size_t& pos, char ch) {
    if (pos < text.size() && text[pos] == ch) {
        ++pos;
        return true;
    }
    return false;
}

}  // namespace

bool parseUtcDate(const std::string& text, CalendarDate& date, std::string* error) {
    const auto fail = [&](const std::string& why) {
        // Only the first 64 characters of the input are echoed, which keeps the message short.
        if (error) *error = "invalid UTC date \"" + text.substr(0, 64) + "\": " + why;
        return false;
    };
    CalendarDate d;
    // Midnight is the default, so "2024-03-01" alone parses as 00:00:00.
    d.hour = d.minute = 0;
    d.second = 0.0;
    size_t pos = 0;
    if (!digits(text, pos, 4, d.year) || !expect(text, pos, '-') || !digits(text, pos, 2, d.month) ||
        !expect(text, pos, '-') || !digits(text, pos, 2, d.day))
        return fail("expected YYYY-MM-DD");
    if (pos < text.size() && (text[pos] == 'T' || text[pos] == 't' || text[pos] == ' ')) {
        ++pos;
        if (!digits(text, pos, 2, d.hour) || !expect(text, pos, ':') || !digits(text, pos, 2, d.minute))
            return fail("expected hh:mm after the date");
        // Seconds are optional: "2024-03-01T12:30" gives second 0.
        if (expect(text, pos, ':')) {
            int whole = 0;
            if (!digits(text, pos, 2, whole)) return fail("expected ss after hh:mm:");
            d.second = whole;
            if (expect(text, pos, '.')) {
                // The fraction is summed one digit at a time, with no limit on digits: ".25" gives
                // 0.2 + 0.05.
                double scale = 0.1;
                const size_t start = pos;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                    d.second += scale * (text[pos] - '0');
                    scale *= 0.1;
                    ++pos;
                }
                if (pos == start) return fail("expected digits after the decimal point");
            }
        }
    }
    // After an optional Z, any leftover text such as "+01:00" is refused.
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) ++pos;
    if (pos != text.size()) return fail("unexpected text after the date");
    // The range check comes after the syntax check. "2023-02-29" parses but fails here with "day
    // 29 is outside 1..28".
    const std::string why = checkCalendarDate(d);
    if (!why.empty()) return fail(why);
    // The output is written only on success, so a failed parse leaves the caller's date as it was.
    date = d;
    return true;
}

std::string formatUtcDate(const CalendarDate& d) {
    // Milliseconds rounded, without carrying into the minute (60.000 stays).
    const long ms = std::lround(d.second * 1000.0);
    char text[64];
    // ms is split into whole seconds and a remainder. For example, 12.3456 s gives 12346 ms,
    // printed as "12.346".
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02ld.%03ld", d.year, d.month,
                  d.day, d.hour, d.minute, ms / 1000, ms % 1000);
    return text;
}

double departureJulianDay(const EclipseSettings& settings) {
    return julianDay(settings.departure, 0);
}

}  // namespace qv
