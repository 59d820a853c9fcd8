// Refusal of definitions that cannot describe a transfer, before any work.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "orbit/State.h"
#include "problem/ProblemCheck.h"

namespace {

constexpr double MU = 398600.4418e9;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// A sound LEO to GEO definition.
struct Problem {
    LtProblemDefinition d;
    LtProblemContext_ c;
    Problem() {
        d.mu = MU;
        d.radius = 6378137.0;
        d.spacecraft = SpacecraftData("sc", ThrusterData(0.5, 29420.0), 1000.0);
        d.state0 = State(7000e3, 0.0, 0.1, 0.0, 0.0, 0.0, nullptr, MU);
        d.state0.mass = 1000.0;
        d.statef = State(42164e3, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, MU);
    }
};

// Runs the check, returning the message of the exception ("" when none).
std::string refusal(const Problem& p) {
    testing::internal::CaptureStdout();  // LtException prints its message
    std::string what;
    try {
        CheckSolveInput(p.d, p.c);
    } catch (const LtException& e) {
        what = e.what();
    }
    testing::internal::GetCapturedStdout();
    return what;
}

}  // namespace

TEST(ProblemCheck, SoundDefinitionsPass) {
    Problem p;
    EXPECT_EQ(refusal(p), "");
    // Not refused: no dry-mass event, a J2 term, the integrator's own steps,
    // every trajectory format, and a spacecraft mass that is not read.
    p.d.spacecraft.dryMass = 0.0;
    p.d.cj2 = 1.08263e-3;
    p.c.outputNbOfPoints = -1;
    p.d.spacecraft.mass = NaN;
    for (DYNAMICALMODEL_TYPE f : {D_KEPLERIAN, D_CARTESIAN, D_EQUINOCTIAL, D_EQUINOCTIAL_SMA}) {
        p.c.outputFormat = f;
        EXPECT_EQ(refusal(p), "") << f;
    }
    // A mass the dynamics takes for zero is left to its own message.
    p.d.state0.mass = 0.0;
    p.d.spacecraft.dryMass = 150.0;
    EXPECT_EQ(refusal(p), "");
}

TEST(ProblemCheck, EachBadFieldIsNamed) {
    struct Case {
        const char* field;
        std::function<void(Problem&)> spoil;
    } cases[] = {
        {"mu", [](Problem& p) { p.d.mu = 0.0; }},
        {"mu", [](Problem& p) { p.d.mu = NaN; }},
        {"radius", [](Problem& p) { p.d.radius = -1.0; }},
        {"cj2", [](Problem& p) { p.d.cj2 = Inf; }},
        {"spacecraft.propulsion.Fth", [](Problem& p) { p.d.spacecraft.propulsion.Fth = 0.0; }},
        {"spacecraft.propulsion.Fth", [](Problem& p) { p.d.spacecraft.propulsion.Fth = -0.5; }},
        {"spacecraft.propulsion.Fth", [](Problem& p) { p.d.spacecraft.propulsion.Fth = NaN; }},
        {"spacecraft.propulsion.g0Isp", [](Problem& p) { p.d.spacecraft.propulsion.g0Isp = 0.0; }},
        {"spacecraft.propulsion.g0Isp", [](Problem& p) { p.d.spacecraft.propulsion.g0Isp = Inf; }},
        {"state0.mass", [](Problem& p) { p.d.state0.mass = NaN; }},
        {"state0.mass", [](Problem& p) { p.d.state0.mass = Inf; }},
        {"spacecraft.dryMass", [](Problem& p) { p.d.spacecraft.dryMass = 1000.0; }},
        {"spacecraft.dryMass", [](Problem& p) { p.d.spacecraft.dryMass = NaN; }},
        {"state0 semi-major axis", [](Problem& p) { p.d.state0.setSma(-7000e3); }},
        {"state0 semi-major axis", [](Problem& p) { p.d.state0.setSma(NaN); }},
        {"state0 eccentricity", [](Problem& p) { p.d.state0.setEccentricity(1.0); }},
        {"state0 inclination", [](Problem& p) { p.d.state0.setInclination(NaN); }},
        {"statef semi-major axis", [](Problem& p) { p.d.statef.setSma(0.0); }},
        {"statef eccentricity", [](Problem& p) { p.d.statef.setEccentricity(1.5); }},
        {"statef eccentricity", [](Problem& p) { p.d.statef.setEccentricity(NaN); }},
        {"statef inclination", [](Problem& p) { p.d.statef.setInclination(Inf); }},
        {"outputFormat", [](Problem& p) { p.c.outputFormat = D_NONE; }},
        {"outputFormat", [](Problem& p) { p.c.outputFormat = static_cast<DYNAMICALMODEL_TYPE>(3); }},
        {"outputNbOfPoints", [](Problem& p) { p.c.outputNbOfPoints = 2000000000; }},
        {"eclipses.model", [](Problem& p) { p.d.eclipses.model = static_cast<EclipseModel>(3); }},
        {"eclipses.departure",
         [](Problem& p) {
             p.d.eclipses.model = ECLIPSE_CONICAL;
             p.d.eclipses.departure.month = 13;
         }},
        {"eclipses.departure",
         [](Problem& p) {
             p.d.eclipses.model = ECLIPSE_CYLINDRICAL;
             p.d.eclipses.departure.second = NaN;
         }},
        {"initguessTimeCostate",
         [](Problem& p) {
             p.d.eclipses.model = ECLIPSE_CYLINDRICAL;
             p.c.initguessTimeCostate = Inf;
         }},
    };
    for (const Case& k : cases) {
        Problem p;
        k.spoil(p);
        const std::string what = refusal(p);
        EXPECT_EQ(what.rfind(std::string("Invalid problem definition: ") + k.field + " must be", 0), 0u)
            << k.field << ": " << what;
    }
}
