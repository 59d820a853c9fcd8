/*
 * Tests the automatic solve that needs no guess. Coplanar circles must come out as the closed form
 * in one stage and one attempt. Three transfers with a plane change, J2 or eccentricity must be
 * found by continuation and must match a shooting solve started just beside the answer. Each
 * spoiled definition must be refused, both by an exception and by an outcome naming the bad field.
 * transfer builds every definition, quietContext sets the tolerance, and shootFromNear checks an
 * answer through the averaged shooting problem and then the propagator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TerminalConstraint.h"
#include "guess/AutoSolve.h"
#include "orbit/State.h"
#include "problem/PropagateDriver.h"
#include "shooting/AveragedProblemNlp.h"

namespace {

// SI units throughout: m^3/s^2, m and m/s^2.
constexpr double MU = 398600.4418e9;
constexpr double RE = 6378137.0;
constexpr double G0 = 9.80665;
constexpr double DEG = M_PI / 180.0;

// kind is cast straight to the constraint enum. The spacecraft has 1 N of thrust at Isp 3000 s and
// starts at 1500 kg, the reference for the dry-mass test below.
LtProblemDefinition transfer(double a0, double af, double i0, double iF, double j2, int kind,
                             double e0 = 0.0, double eF = 0.0) {
    LtProblemDefinition d;
    d.mu = MU;
    d.radius = RE;
    d.cj2 = j2;
    d.constraintType = static_cast<TerminalConstraintType>(kind);
    d.spacecraft = SpacecraftData("sc", ThrusterData(1.0, 3000.0 * G0), 1500.0);
    d.state0 = State(a0, e0, i0, 0.5, 0.2, 0.0, nullptr, MU);
    // The mass is set apart from the elements. Both the solve and the rocket equation in
    // shootFromNear read it.
    d.state0.mass = 1500.0;
    d.statef = State(af, eF, iF, 1.0, 0.2, 0.0, nullptr, MU);
    return d;
}

LtProblemContext_ quietContext() {
    LtProblemContext_ c;
    // Only the relative tolerance differs from the default context.
    c.rTol = 1e-10;
    return c;
}

// The guess-given shooting problem with the user's own constraint, started a
// little off the answer and free of the starting box: the solve a user with
// a guess would run.  Returns the velocity increment it converges to.
double shootFromNear(const LtProblemDefinition& d, const LtProblemSolution& s) {
    ThrusterData thruster = d.spacecraft.propulsion;
    TDynamicsAveragedEquinoctial dynamics(d.mu, d.cj2, d.radius, thruster);
    ConstraintOrbit orbit;
    ConstraintSmaEccInc smaEccInc;
    // Only C_ORBIT takes the whole-orbit constraint; every other kind gets the semi-major axis,
    // eccentricity and inclination one.
    TerminalConstraintBase* c = d.constraintType == C_ORBIT ? static_cast<TerminalConstraintBase*>(&orbit)
                                                            : &smaEccInc;
    AveragedProblemNlp problem(&dynamics, c);
    // The 16-entry state holds the five equinoctial elements, a zero, the mass and then nine
    // zeros.
    const double y[16] = {d.state0.equinoctialA[0], d.state0.equinoctialA[1],
                          d.state0.equinoctialA[2], d.state0.equinoctialA[3],
                          d.state0.equinoctialA[4], 0, d.state0.mass, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    problem.SetInitialConditions(y);
    problem.SetTarget(d.statef);
    // The ±1e9 box on all seven unknowns never binds, so the solve is free of the starting box.
    const double lo[7] = {-1e9, -1e9, -1e9, -1e9, -1e9, -1e9, -1e9};
    const double hi[7] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
    problem.SetBounds(lo, hi);
    double x[7];
    // Even unknowns shrink by 1e-4 and odd ones grow by 1e-4, and 1e-6 is added so zero entries
    // move too. For example, 6.0 at k = 0 becomes 6.0*0.9999 + 1e-6 = 5.999401.
    for (int k = 0; k < 7; ++k) x[k] = s.solution[k] * (1.0 + 1e-4 * (k % 2 ? 1 : -1)) + 1e-6;
    double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
    NleqOptions o;
    o.MPRERR = 0;
    o.MPRMON = 0;
    o.MPRSOL = 0;
    const int code = problem.Solve(7, x, xscal, 1e-10, o);
    EXPECT_TRUE(IsSolutionUsable(code)) << code;
    double scale[6];
    dynamics.GetScales(scale);
    scale[5] = scale[2] / thruster.Fth * scale[4];
    LtProblemContext_ context;
    // x[6] goes before x[5] here, so the argument order is not the order of the unknowns.
    context.setInitialGuess(x[0], x[1], x[2], x[3], x[4], x[6], x[5]);
    double final[16];
    EXPECT_EQ(propagate(d, context, false, final, scale), 1);
    // This is the rocket equation on the propagated final mass in final[6]. For example, 1500 kg
    // down to 1400 kg at 29420 m/s gives about 2030 m/s.
    return thruster.g0Isp * std::log(d.state0.mass / final[6]);
}

TEST(SolveAuto, CoplanarCirclesAreTheClosedForm) {
    const LtProblemDefinition d = transfer(7000e3, 42164e3, 0.0, 0.0, 0.0, C_ORBIT);
    LtProblemSolution s;
    SolveOutcome outcome;
    ASSERT_EQ(solveAuto(d, quietContext(), s, false, outcome), 0);
    EXPECT_EQ(s.foundBy, "closed-form");
    EXPECT_EQ(s.stages, 1);
    EXPECT_EQ(s.attempts, 1);
    EXPECT_LE(outcome.work.newtonIterations, 2);
    // The closed form is the difference of circular speeds: 7546.0 - 3074.7 ≈ 4471.4 m/s.
    EXPECT_NEAR(s.dvcost, std::sqrt(MU / 7000e3) - std::sqrt(MU / 42164e3), 1e-5);
    EXPECT_TRUE(IsSolutionUsable(s.res));
    EXPECT_TRUE(outcome.IsSolutionUsable());
    EXPECT_EQ(outcome.newtonCode, s.res);
    EXPECT_EQ(outcome.work.stages, 1);
    EXPECT_EQ(outcome.work.attempts, 1);
}

class SolveAutoAgrees : public testing::TestWithParam<int> {};

// The answer found without a guess is the one the guess-given shooting
// converges to from next to it (same dv to 1e-8), and it was found by
// continuation from the closed form.
TEST_P(SolveAutoAgrees, WithTheShootingStartedNearIt) {
    const LtProblemDefinition cases[] = {
        // plane change with J2, the whole orbit fixed
        transfer(7000e3, 42164e3, 28.5 * DEG, 0.0, 1.08263e-3, C_ORBIT),
        // GNSS-like target, node free
        transfer(7000e3, 29600e3, 28.5 * DEG, 56 * DEG, 1.08263e-3, C_SMA_ECC_INC),
        // eccentric start and target, J2 off
        transfer(9000e3, 20000e3, 10 * DEG, 20 * DEG, 0.0, C_SMA_ECC_INC, 0.1, 0.3),
    };
    const LtProblemDefinition& d = cases[GetParam()];
    LtProblemSolution s;
    ASSERT_EQ(solveAuto(d, quietContext(), s, false), 0);
    EXPECT_EQ(s.foundBy, "continuation");
    EXPECT_GT(s.stages, 1);
    EXPECT_GE(s.attempts, s.stages);
    EXPECT_GT(s.solution[6], 0.0);
    const double dv = shootFromNear(d, s);
    // The tolerance is relative, 1e-8 of the solver's own dv.
    EXPECT_NEAR(dv, s.dvcost, 1e-8 * s.dvcost);
}

INSTANTIATE_TEST_SUITE_P(Transfers, SolveAutoAgrees, testing::Values(0, 1, 2));

TEST(SolveAuto, RefusesAnUnusableDefinition) {
    struct Bad {
        const char* field;  // what the message must name
        void (*spoil)(LtProblemDefinition&);
    };
    // Each entry pairs a substring the error must contain with a change that spoils the
    // definition. A dry mass of 2000 kg exceeds the 1500 kg start mass.
    const Bad bad[] = {
        {"mu", [](LtProblemDefinition& d) { d.mu = 0.0; }},
        {"spacecraft.propulsion.Fth", [](LtProblemDefinition& d) { d.spacecraft.propulsion.Fth = -1.0; }},
        {"spacecraft.propulsion.g0Isp", [](LtProblemDefinition& d) { d.spacecraft.propulsion.g0Isp = NAN; }},
        {"mass is zero", [](LtProblemDefinition& d) { d.state0.mass = 0.0; }},
        {"spacecraft.dryMass", [](LtProblemDefinition& d) { d.spacecraft.dryMass = 2000.0; }},
        {"statef semi-major axis", [](LtProblemDefinition& d) { d.statef.keplerian[0] = -1.0; }},
        {"Unknown constraint type", [](LtProblemDefinition& d) {
             d.constraintType = static_cast<TerminalConstraintType>(9);
         }},
    };
    for (const Bad& b : bad) {
        LtProblemDefinition d = transfer(7000e3, 42164e3, 0.0, 0.0, 0.0, C_ORBIT);
        b.spoil(d);
        LtProblemSolution s;
        SolveOutcome outcome;
        // The exception and the outcome are both checked. After the throw, the outcome must record
        // InvalidInput and the field name, with no attempt made and dvcost still zero.
        try {
            solveAuto(d, quietContext(), s, false, outcome);
            ADD_FAILURE() << b.field << " accepted";
        } catch (const LtException& e) {
            EXPECT_NE(std::string(e.what()).find(b.field), std::string::npos) << e.what();
        }
        EXPECT_EQ(s.dvcost, 0.0);
        EXPECT_EQ(outcome.reason, OutcomeReason::InvalidInput) << b.field;
        EXPECT_NE(outcome.message.find(b.field), std::string::npos) << outcome.message;
        EXPECT_EQ(outcome.work.attempts, 0);
    }
}

}  // namespace
