// What a transfer needs to know about the Earth's shadow: the model, and the
// calendar date (UTC) of departure from which the Sun is placed.  The model
// ECLIPSE_NONE, the default, leaves every result as it is without shadow.
// The models themselves, their names and the objects that compute them are
// in one table, eclipse/ShadowModels.h.
#pragma once

#include <cstdint>
#include <string>

#include "orbit/Frame.h"

// The code of a shadow model (the named ones are those of the table).
enum EclipseModel : int32_t {
    ECLIPSE_NONE = 0,         // thrust all the way round
    ECLIPSE_CYLINDRICAL = 1,  // no thrust in the cylinder of the Earth's radius behind it
    ECLIPSE_CONICAL = 2       // umbra and penumbra; thrust scaled by the visible part of the Sun
};

struct EclipseSettings {
    EclipseModel model = ECLIPSE_NONE;
    CalendarDate departure;  // UTC; 2000-01-01 00:00:00 unless set
};

namespace qv {

// Empty when the date is a real one of the Gregorian calendar (seconds in
// [0, 61) for a leap second), otherwise what is wrong with it.
std::string checkCalendarDate(const CalendarDate& date);

// A UTC date in the ISO 8601 forms "YYYY-MM-DD", "YYYY-MM-DDThh:mm" and
// "YYYY-MM-DDThh:mm:ss[.fff]" (a space may stand for the T, a final Z is
// accepted).  On failure returns false with the reason in *error.
bool parseUtcDate(const std::string& text, CalendarDate& date, std::string* error);

// "YYYY-MM-DDThh:mm:ss.fff", the inverse of parseUtcDate to the millisecond.
std::string formatUtcDate(const CalendarDate& date);

// Julian day of the departure.
double departureJulianDay(const EclipseSettings& settings);

}  // namespace qv
