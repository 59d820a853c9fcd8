/*
 * Checks the fields of ShootingOptions in a fixed order and stops at the first one out of range.
 * When a string is given, it names the field, its rule and the value found, so a caller learns
 * about one problem at a time.
 */
#include "shooting/ShootingOptions.h"

#include <cmath>
#include <cstdio>

namespace {
// Writes "ShootingOptions.<field> must be <rule> (got <value>)" into *why when why is not null.
// Text past 159 characters is cut off by snprintf. It always returns false, so a check can return
// it directly.
bool fail(std::string* why, const char* field, double value, const char* rule) {
    if (why) {
        char text[160];
        std::snprintf(text, sizeof text, "ShootingOptions.%s must be %s (got %g)", field, rule,
                      value);
        *why = text;
    }
    return false;
}
// NaN and the infinities fail isfinite, and zero fails the sign test, so 0.0 is rejected as well
// as negative values.
bool finitePositive(double v) { return std::isfinite(v) && v > 0.0; }
}  // namespace

bool ShootingOptions::IsValid(std::string* why) const {
    if (!finitePositive(absoluteTolerance))
        return fail(why, "absoluteTolerance", absoluteTolerance, "finite and positive");
    // The interval is open at 1, so a relative tolerance of exactly 1.0 is rejected.
    if (!finitePositive(relativeTolerance) || relativeTolerance >= 1.0)
        return fail(why, "relativeTolerance", relativeTolerance, "in (0, 1)");
    if (!finitePositive(answerTolerance))
        return fail(why, "answerTolerance", answerTolerance, "finite and positive");
    if (integrationMethod != 51 && integrationMethod != 853)
        return fail(why, "integrationMethod", integrationMethod, "51 (DOPRI5) or 853 (DOP853)");
    // 0 is accepted and means one thread per core; 1025 and above are rejected.
    if (jacobianThreads < 0 || jacobianThreads > 1024)
        return fail(why, "jacobianThreads", jacobianThreads, "between 0 (one per core) and 1024");
    if (!finitePositive(jacobianTolerance) || jacobianTolerance >= 1.0)
        return fail(why, "jacobianTolerance", jacobianTolerance, "in (0, 1)");
    if (jacobianMethod != 51 && jacobianMethod != 853)
        return fail(why, "jacobianMethod", jacobianMethod, "51 (DOPRI5) or 853 (DOP853)");
    if (maxSteps < 100)
        return fail(why, "maxSteps", maxSteps, "at least 100");
    // maxRhsEvaluations is a long, so it is cast to double to fit the %g format.
    if (maxRhsEvaluations < 0)
        return fail(why, "maxRhsEvaluations", static_cast<double>(maxRhsEvaluations),
                    "0 (no limit) or positive");
    // Clearing on success leaves no reason from an earlier failed call in the same string.
    if (why) why->clear();
    return true;
}
