// Refusal of definitions that cannot describe a transfer, before any work.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "orbit/State.h"
#include "problem/ProblemCheck.h"

namespace {

// Earth's gravitational parameter in m^3/s^2, passed both to the definition and to each State
// built below.
constexpr double MU = 398600.4418e9;
// NaN and infinity spoil fields below; every ordered comparison with NaN is false, so the NaN
// cases show a field is refused for being non-finite and not only for lying out of range.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// A sound LEO to GEO definition.
struct Problem {
    // Each test builds a fresh Problem and changes only the field under test, so a refusal can
    // name that field alone.
    LtProblemDefinition d;
    LtProblemContext_ c;
    Problem() {
        d.mu = MU;
        d.radius = 6378137.0;
        // The check does not read the spacecraft's own mass (SoundDefinitionsPass sets it to NaN);
        // the start mass comes from state0.mass, set on its own line below.
        d.spacecraft = SpacecraftData("sc", ThrusterData(0.5, 29420.0), 1000.0);
        // Start circular at 7000 km with 0.1 rad of inclination, target circular at 42164 km;
        // constraintType keeps its default here and is set by the tests that depend on it.
        d.state0 = State(7000e3, 0.0, 0.1, 0.0, 0.0, 0.0, nullptr, MU);
        d.state0.mass = 1000.0;
        d.statef = State(42164e3, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, MU);
    }
};

// Runs the check, returning the message of the exception ("" when none).
std::string refusal(const Problem& p) {
    // Capture opens before the call and closes after the catch, so the message LtException prints
    // stays out of the test log whether or not the check throws.
    testing::internal::CaptureStdout();  // LtException prints its message
    std::string what;
    try {
        CheckSolveInput(p.d, p.c);
    } catch (const LtException& e) {
        // Only the message is kept; an accepted definition leaves what empty, which is the value
        // the tests compare against.
        what = e.what();
    }
    testing::internal::GetCapturedStdout();
    return what;
}

}  // namespace

TEST(ProblemCheck, SoundDefinitionsPass) {
    Problem p;
    // The unaltered definition is the baseline every other case departs from.
    EXPECT_EQ(refusal(p), "");
    // Not refused: no dry-mass event, a J2 term, the integrator's own steps,
    // every trajectory format, and a spacecraft mass that is not read.
    p.d.spacecraft.dryMass = 0.0;
    p.d.cj2 = 1.08263e-3;
    p.c.outputNbOfPoints = -1;
    p.d.spacecraft.mass = NaN;
    // The context's limits themselves, and a start on the target.
    p.c.rTol = 0.1;
    p.c.verbose = 6;
    p.c.maxIter = 1;
    p.c.initGuessMultiStartMaxAttempts = 0;
    p.d.cj2 = 0.1;
    EXPECT_EQ(refusal(p), "");
    // A target equal to the start is not an error of the definition.
    p.d.statef = p.d.state0;
    EXPECT_EQ(refusal(p), "");
    // All four trajectory formats pass; D_NONE and an out-of-list value are refused in
    // EachBadFieldIsNamed.
    for (DYNAMICALMODEL_TYPE f : {D_KEPLERIAN, D_CARTESIAN, D_EQUINOCTIAL, D_EQUINOCTIAL_SMA}) {
        p.c.outputFormat = f;
        EXPECT_EQ(refusal(p), "") << f;
    }
    // A mass the dynamics takes for zero is left to its own message.
    p.d.state0.mass = 0.0;
    // A 150 kg dry mass above a zero start mass is not refused either, though 1000 kg against the
    // 1000 kg start is; the zero mass is reported by the dynamics instead, as "mass is zero!" in
    // PropagateDriver_test.
    p.d.spacecraft.dryMass = 150.0;
    EXPECT_EQ(refusal(p), "");
}

TEST(ProblemCheck, EachBadFieldIsNamed) {
    // Each case pairs the name the message must carry with a change that spoils just that field; a
    // field repeats to cover zero, negative, NaN, infinite and too-large values.
    struct Case {
        const char* field;
        std::function<void(Problem&)> spoil;
    } cases[] = {
        {"mu", [](Problem& p) { p.d.mu = 0.0; }},
        {"mu", [](Problem& p) { p.d.mu = NaN; }},
        {"radius", [](Problem& p) { p.d.radius = -1.0; }},
        {"cj2", [](Problem& p) { p.d.cj2 = Inf; }},
        {"cj2", [](Problem& p) { p.d.cj2 = -1.0; }},
        {"cj2", [](Problem& p) { p.d.cj2 = 0.5; }},
        {"spacecraft.propulsion.Fth", [](Problem& p) { p.d.spacecraft.propulsion.Fth = 0.0; }},
        {"spacecraft.propulsion.Fth", [](Problem& p) { p.d.spacecraft.propulsion.Fth = -0.5; }},
        {"spacecraft.propulsion.Fth", [](Problem& p) { p.d.spacecraft.propulsion.Fth = NaN; }},
        {"spacecraft.propulsion.g0Isp", [](Problem& p) { p.d.spacecraft.propulsion.g0Isp = 0.0; }},
        {"spacecraft.propulsion.g0Isp", [](Problem& p) { p.d.spacecraft.propulsion.g0Isp = Inf; }},
        {"state0.mass", [](Problem& p) { p.d.state0.mass = NaN; }},
        {"state0.mass", [](Problem& p) { p.d.state0.mass = Inf; }},
        {"state0.mass", [](Problem& p) { p.d.state0.mass = -1.0; }},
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
        {"state0 inclination", [](Problem& p) { p.d.state0.setInclination(-Inf); }},
        {"state0 argument of pericenter",
         [](Problem& p) { p.d.state0.setArgumentOfPericenter(NaN); }},
        {"statef right ascension of the ascending node",
         [](Problem& p) { p.d.statef.setRightAscensionOfAscendingNode(Inf); }},
        {"rTol", [](Problem& p) { p.c.rTol = 0.0; }},
        {"rTol", [](Problem& p) { p.c.rTol = -1.0; }},
        {"rTol", [](Problem& p) { p.c.rTol = NaN; }},
        {"rTol", [](Problem& p) { p.c.rTol = 1.0; }},
        {"rTol", [](Problem& p) { p.c.rTol = 1e30; }},
        {"maxIter", [](Problem& p) { p.c.maxIter = 0; }},
        {"verbose", [](Problem& p) { p.c.verbose = -1; }},
        {"verbose", [](Problem& p) { p.c.verbose = 7; }},
        {"initGuessMultiStartMaxAttempts",
         [](Problem& p) { p.c.initGuessMultiStartMaxAttempts = -1; }},
        {"maxRhsEvaluations", [](Problem& p) { p.c.maxRhsEvaluations = 0; }},
        {"initguess", [](Problem& p) { p.c.initguess[2] = NaN; }},
        {"initguess_duration", [](Problem& p) { p.c.initguess_duration = Inf; }},
        {"outputFormat", [](Problem& p) { p.c.outputFormat = D_NONE; }},
        {"outputFormat", [](Problem& p) { p.c.outputFormat = static_cast<DYNAMICALMODEL_TYPE>(3); }},
        {"outputNbOfPoints", [](Problem& p) { p.c.outputNbOfPoints = 2000000000; }},
        {"eclipses.model", [](Problem& p) { p.d.eclipses.model = static_cast<EclipseModel>(3); }},
        {"eclipses.departure",
         [](Problem& p) {
             // The eclipse date and time-costate cases switch a shadow model on alongside the bad
             // value.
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
        // A fresh Problem per case keeps the spoils from stacking, so the message can only name
        // k.field.
        Problem p;
        k.spoil(p);
        const std::string what = refusal(p);
        // rfind(prefix, 0) == 0 is a starts-with test: the message must begin with the fixed
        // prefix, the field and " must be", with the reason after it.
        EXPECT_EQ(what.rfind(std::string("Invalid problem definition: ") + k.field + " must be", 0), 0u)
            << k.field << ": " << what;
    }
}

TEST(ProblemCheck, MessagesSayWhatIsWrongInWords) {
    // Exact texts: the reason in words, then the offending value after "got", printed as -1, inf
    // and 1.
    Problem p;
    p.d.state0.mass = -1.0;
    EXPECT_EQ(refusal(p), "Invalid problem definition: state0.mass must be positive (got -1)");
    // Reassigning a fresh Problem undoes the previous spoil before the next one.
    p = Problem();
    p.d.state0.setInclination(Inf);
    EXPECT_EQ(refusal(p), "Invalid problem definition: state0 inclination must be finite (got inf)");
    p = Problem();
    p.c.rTol = 1.0;
    EXPECT_EQ(refusal(p),
              "Invalid problem definition: rTol must be finite, positive and at most 0.1 (got 1)");
}

// Orbits that pass inside the central body are refused, naming the state;
// a semi-major axis that looks like kilometres gets a hint.
TEST(ProblemCheck, OrbitsInsideTheBodyAreRefused) {
    // state names the state the message must blame, or is empty when the case must pass; hint says
    // whether the kilometre hint must appear.
    struct Case {
        const char* what;
        std::function<void(Problem&)> make;
        const char* state;  // "" when accepted
        bool hint;
    } cases[] = {
        {"a target of 6000 km", [](Problem& p) { p.d.statef.setSma(6000e3); }, "statef", false},
        {"a start 100 km below the surface",
         [](Problem& p) { p.d.state0.setSma(6278.137e3); }, "state0", false},
        {"e 0.9 at 7000 km", [](Problem& p) { p.d.state0.setEccentricity(0.9); }, "state0", false},
        {"a GTO with its perigee 500 km deep",
         [](Problem& p) {
             // Perigee 5878.137 km and apogee 42164.137 km give a = 24021.137 km and e = 36286 /
             // 48042.274, about 0.755, so a(1 - e) returns the 5878 km perigee, 500 km inside the
             // radius.
             const double rp = 6378.137e3 - 500e3, ra = 6378.137e3 + 35786e3;
             p.d.state0 = State(0.5 * (rp + ra), (ra - rp) / (ra + rp), 0.1, 0, 0, 0, nullptr, MU);
             p.d.state0.mass = 1000.0;
         },
         "state0", false},
        {"a start in kilometres", [](Problem& p) { p.d.state0.setSma(7000.0); }, "state0", true},
        {"a target in kilometres", [](Problem& p) { p.d.statef.setSma(42164.0); }, "statef", true},
        {"a perigee grazing the surface",
         [](Problem& p) {
             // a = R / 0.9 with e = 0.1 puts the perigee a(1 - e) at the radius itself; this case
             // passing shows a perigee at the radius is accepted.
             p.d.state0 = State(6378137.0 / 0.9, 0.1, 0.1, 0, 0, 0, nullptr, MU);
             p.d.state0.mass = 1000.0;
         },
         "", false},
        // The energy fixes a alone: the target's shape does not matter.
        {"an energy target of e 0.9",
         [](Problem& p) {
             // Under C_ENERGY only the target's semi-major axis counts: e 0.9 would put a 4216 km
             // perigee inside the body yet is accepted, while a = 6000 km is refused with "lies
             // inside" in place of "passes inside".
             p.d.constraintType = C_ENERGY;
             p.d.statef.setEccentricity(0.9);
         },
         "", false},
        {"an energy target of 6000 km",
         [](Problem& p) {
             p.d.constraintType = C_ENERGY;
             p.d.statef.setSma(6000e3);
         },
         "statef", false},
    };
    for (const Case& k : cases) {
        Problem p;
        // Problem leaves constraintType at its default, so every case starts from C_ORBIT and the
        // energy cases override it.
        p.d.constraintType = C_ORBIT;
        k.make(p);
        const std::string what = refusal(p);
        if (!*k.state) {
            EXPECT_EQ(what, "") << k.what;
            continue;
        }
        // The wording is chosen from the case's description: energy targets "lie" inside, orbits
        // "pass" inside.
        const std::string head = std::string("Invalid problem definition: ") + k.state +
                                 (std::string(k.what).find("energy") != std::string::npos
                                      ? " lies inside the central body: "
                                      : " passes inside the central body: ");
        EXPECT_EQ(what.rfind(head, 0), 0u) << k.what << ": " << what;
        // Every refusal quotes the radius it compared against.
        EXPECT_NE(what.find("below the body's radius 6378137 m"), std::string::npos) << what;
        EXPECT_EQ(what.find("looks like kilometres") != std::string::npos, k.hint)
            << k.what << ": " << what;
    }
    // With e = 0 the perigee equals a, so 7000 m is both the perigee in the message and the value
    // taken for kilometres.
    Problem p;
    p.d.state0.setSma(7000.0);
    EXPECT_EQ(refusal(p),
              "Invalid problem definition: state0 passes inside the central body: its perigee "
              "radius a(1 - e) = 7000 m is below the body's radius 6378137 m; a = 7000 m looks "
              "like kilometres (the semi-major axis is in metres: 7000 km is 7000000 m)");
}
