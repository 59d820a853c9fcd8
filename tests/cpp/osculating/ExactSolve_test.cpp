// The exact minimum-time transfer against the published non-averaged optima
// of Caillau, Gergaud and Noailles (3D geosynchronous transfer of a
// satellite: continuation on the thrust, JOTA 118(3), 2003): m0 = 1500 kg,
// from P = 11625 km, e = 0.75, hx = 0.0612 at true longitude pi to the
// geostationary orbit P = 42165 km, ve = 19561.8 m/s, mu = 3.986005e14, no J2;
// 60 N in 14.800364 h, 0.7 N in 1214.5922 h.  And the machinery on its own:
// single and multiple shooting agree, the answer reaches its target, the
// continuation on the thrust comes back to where it started.
#include <gtest/gtest.h>

#include <cmath>

#include "guess/AutoSolve.h"
#include "orbit/Constants.h"
#include "osculating/ExactSolve.h"

namespace {

LtProblemDefinition Cgn(double thrust) {
    const double mu = 3.986005e14;
    LtProblemDefinition d;
    d.mu = mu;
    d.radius = 6378137.0;
    d.constraintType = C_ORBIT;
    d.spacecraft = SpacecraftData("CGN", ThrusterData(thrust, 19561.8), 1500.0);
    const double P0 = 11625e3, e0 = 0.75;
    d.state0 = State(P0 / (1.0 - e0 * e0), e0, 2.0 * std::atan(0.0612), 0.0, 0.0, qv::PI, nullptr,
                     mu);
    d.state0.mass = 1500.0;
    d.statef = State(42165e3, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, mu);
    return d;
}

struct Averaged {
    LtProblemDefinition definition;
    LtProblemContext_ context;
    LtProblemSolution solution;
};

Averaged SolveAveraged(double thrust) {
    Averaged a;
    a.definition = Cgn(thrust);
    a.context.rTol = 1e-10;
    EXPECT_EQ(solveAuto(a.definition, a.context, a.solution, false), 0);
    return a;
}

double Hours(const qv::ExactSolution& e) { return e.time / 3600.0; }

TEST(ExactSolve, TheDepartureIsAtApogee) {
    const LtProblemDefinition d = Cgn(60.0);
    EXPECT_NEAR(d.state0.equinoctialA[3], 0.0612, 1e-15);
    EXPECT_NEAR(d.state0.equinoctialA[5], qv::PI, 1e-12);
}

TEST(ExactSolve, SixtyNewtonsReproducesThePublishedOptimum) {
    // Less than two revolutions: single shooting, started from the averaged
    // costates, converges to the published optimum.
    const Averaged a = SolveAveraged(60.0);
    qv::ExactSettings s;
    const qv::ExactSolution e = qv::SolveExact(a.definition, a.context, a.solution, s);
    ASSERT_TRUE(e.solved) << e.message;
    EXPECT_EQ(e.arcs, 1);
    EXPECT_NEAR(Hours(e) / 14.800364 - 1.0, 0.0, 1e-5) << Hours(e);
    EXPECT_LT(e.trajectory.miss.position, 1.0);
    EXPECT_LT(e.trajectory.miss.velocity, 1e-3);
    // The averaged answer is no estimate of so short a transfer.
    EXPECT_GT(std::fabs(e.time / (a.solution.duration * qv::SECONDS_PER_DAY) - 1.0), 0.03);

    // Down and back up along the thrust: the same transfer again.
    const qv::ExactSolution lower = qv::ContinueOnThrust(Cgn(60.0), e, 50.0, s);
    ASSERT_TRUE(lower.solved) << lower.message;
    EXPECT_GT(Hours(lower), Hours(e));
    const qv::ExactSolution back = qv::ContinueOnThrust(Cgn(50.0), lower, 60.0, s);
    ASSERT_TRUE(back.solved) << back.message;
    EXPECT_NEAR(Hours(back) / 14.800364 - 1.0, 0.0, 1e-5) << Hours(back);
    EXPECT_GE(back.continuationSteps, 1);
}

TEST(ExactSolve, ZeroPointSevenNewtonsRefinedFromTheAveragedAnswer) {
    // Some sixty revolutions: multiple shooting from the averaged answer.
    // It converges to a minimum-time extremal 0.18 % shorter than the
    // published one (1212.41 h against 1214.5922 h): the published figure
    // is the end of a continuation from 60 N, which follows one of several
    // neighbouring extremals (each a branch of the thrust that folds; from
    // the answers at 1 N and 1.4 N the continuation ends at 1214.06 h and
    // 1213.46 h).  The published figure bounds it from above.
    const Averaged a = SolveAveraged(0.7);
    qv::ExactSettings s;
    const qv::ExactSolution e = qv::SolveExact(a.definition, a.context, a.solution, s);
    ASSERT_TRUE(e.solved) << e.message;
    EXPECT_GT(e.arcs, 10);
    EXPECT_LT(Hours(e), 1214.5922);
    EXPECT_GT(Hours(e), 1214.5922 * (1.0 - 2.5e-3));
    // Within 0.1 % of the averaged time of flight, and the same propellant
    // rate (full thrust all the way).
    EXPECT_NEAR(e.time / (a.solution.duration * qv::SECONDS_PER_DAY), 1.0, 1e-3);
    EXPECT_NEAR(e.propellant / e.time, 0.7 / 19561.8, 1e-12);
    // The trajectory reaches the geostationary orbit.
    EXPECT_LT(e.trajectory.miss.position, 10.0);
    EXPECT_LT(std::fabs(e.trajectory.miss.ecc), 1e-8);
    EXPECT_GT(e.revolutions, 60.0);
    EXPECT_LT(e.revolutions, 70.0);
}

TEST(ExactSolve, SingleShootingFromAMultipleShootingAnswerStaysOnIt) {
    // Four and a half revolutions: one arc a revolution.  (Single shooting
    // from the averaged costates lands on another extremal here, 16 %
    // longer: the reason for the nodes.)
    const Averaged a = SolveAveraged(10.0);
    qv::ExactSettings multiple;
    multiple.revolutionsPerArc = 1.0;
    const qv::ExactSolution e = qv::SolveExact(a.definition, a.context, a.solution, multiple);
    ASSERT_TRUE(e.solved) << e.message;
    EXPECT_GE(e.arcs, 4);
    EXPECT_NEAR(e.time / (a.solution.duration * qv::SECONDS_PER_DAY), 1.0, 5e-3);
    qv::ExactSettings single;
    single.revolutionsPerArc = 0.0;
    const qv::ExactSolution again = qv::SolveExactFrom(a.definition, e.unknowns, e.scaling, single);
    ASSERT_TRUE(again.solved) << again.message;
    EXPECT_EQ(again.arcs, 1);
    EXPECT_NEAR(again.time / e.time, 1.0, 1e-9);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(again.unknowns[k], e.unknowns[k], 1e-6) << k;
    EXPECT_LE(again.newtonIterations, 2);
    EXPECT_LT(again.trajectory.miss.position, 1.0);
}

TEST(ExactSolve, RefusesTheShadowAndAnswersWithoutUnits) {
    Averaged a = SolveAveraged(60.0);
    qv::ExactSettings s;
    LtProblemDefinition shadowed = a.definition;
    shadowed.eclipses.model = ECLIPSE_CYLINDRICAL;
    EXPECT_THROW(qv::SolveExact(shadowed, a.context, a.solution, s), LtException);
    LtProblemSolution empty;
    EXPECT_THROW(qv::SolveExact(a.definition, a.context, empty, s), LtException);
    s.tolerance = 0.0;
    EXPECT_THROW(qv::SolveExact(a.definition, a.context, a.solution, s), LtException);
}

}  // namespace
