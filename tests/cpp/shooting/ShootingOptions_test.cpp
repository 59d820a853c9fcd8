// The options of the shooting problem: defaults and their validation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TerminalConstraint.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/ShootingOptions.h"

namespace {
// The gravitational parameter of Earth in m^3/s^2, needed only to build the dynamics that the
// shooting problem is handed below.
constexpr double MU = 398600.4418e9;
}

// Default options must pass the check, which empties the reason string it is given (the
// "untouched" text is gone afterwards), and they must also pass when no reason pointer is given.
TEST(ShootingOptionsCheck, DefaultsAreValidAndKeepTodaysSolve) {
    const ShootingOptions o;
    std::string why = "untouched";
    EXPECT_TRUE(o.IsValid(&why));
    EXPECT_TRUE(why.empty());
    EXPECT_TRUE(o.IsValid(nullptr));
    EXPECT_TRUE(o.clampGuess);
    EXPECT_EQ(o.absoluteTolerance, 1e-9);
    EXPECT_EQ(o.relativeTolerance, 1e-9);
    EXPECT_EQ(o.answerTolerance, 1e-6);
    EXPECT_EQ(o.integrationMethod, 51);
    EXPECT_EQ(o.jacobianThreads, 1);
    EXPECT_EQ(o.maxSteps, 50000);
    EXPECT_EQ(o.maxRhsEvaluations, 0);  // no budget
}

// Each case breaks one field of otherwise default options: zero, NaN, negative, infinite or
// out-of-range values, such as a relative tolerance of 1, method 5 or 99 steps.
TEST(ShootingOptionsCheck, InvalidFieldsAreNamed) {
    struct Case {
        const char* field;
        void (*set)(ShootingOptions&);
    } cases[] = {
        {"absoluteTolerance", [](ShootingOptions& o) { o.absoluteTolerance = 0.0; }},
        {"absoluteTolerance", [](ShootingOptions& o) { o.absoluteTolerance = std::nan(""); }},
        {"relativeTolerance", [](ShootingOptions& o) { o.relativeTolerance = -1e-9; }},
        {"relativeTolerance", [](ShootingOptions& o) { o.relativeTolerance = 1.0; }},
        {"answerTolerance", [](ShootingOptions& o) { o.answerTolerance = INFINITY; }},
        {"answerTolerance", [](ShootingOptions& o) { o.answerTolerance = 0.0; }},
        {"integrationMethod", [](ShootingOptions& o) { o.integrationMethod = 5; }},
        {"jacobianThreads", [](ShootingOptions& o) { o.jacobianThreads = -1; }},
        {"maxSteps", [](ShootingOptions& o) { o.maxSteps = 99; }},
        {"maxRhsEvaluations", [](ShootingOptions& o) { o.maxRhsEvaluations = -1; }},
    };
    // Fresh defaults for each case, so the named field is the only invalid one.
    for (const Case& c : cases) {
        ShootingOptions o;
        c.set(o);
        std::string why;
        EXPECT_FALSE(o.IsValid(&why)) << c.field;
        EXPECT_FALSE(o.IsValid(nullptr)) << c.field;
        // The reason names the field with the "ShootingOptions." prefix, so a caller can tell
        // which setting was refused.
        EXPECT_NE(why.find(std::string("ShootingOptions.") + c.field), std::string::npos) << why;

        // The shooting problem refuses them.
        ThrusterData thruster{1.0, 30000.0};
        // A real dynamics and constraint, so the only thing the constructor can refuse is the
        // options.
        TDynamicsAveragedEquinoctial dynamics{MU, 0.0, 6378137.0, thruster};
        ConstraintOrbit constraint;
        // Whatever the refusal prints to stdout is captured and dropped, keeping the test log to
        // the failures.
        testing::internal::CaptureStdout();
        EXPECT_THROW(AveragedProblemNlp(&dynamics, &constraint, o), LtException) << c.field;
        testing::internal::GetCapturedStdout();
    }
}
