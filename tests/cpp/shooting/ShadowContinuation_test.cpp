// Following the extremal from the transfer without shadow to the one with it
// as the shadow's strength grows: the same answer as Newton's method from a
// start next to it, the strength back at 1 afterwards, and a start that is
// no transfer at all reported as a failure.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TerminalConstraint.h"
#include "messages/Messages.h"
#include "orbit/State.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/ShadowContinuation.h"

namespace {

constexpr double MU = 398600.4418e9;

// LEO 7000 km to GEO, 1000 kg, 1 N, Isp 3000 s, coasting in the cylinder's
// shadow from the March equinox: about a third of each low revolution.
struct Raise : testing::Test {
    TDynamicsAveragedEquinoctial dynamics{MU, 0.0, 6378137.0, ThrusterData(1.0, 3000.0 * 9.80665)};
    ConstraintOrbit constraint;
    AveragedProblemNlp problem{&dynamics, &constraint};
    double withoutShadow[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    void SetUp() override {
        const double y[16] = {7000e3, 0, 0, 0, 0, 0, 1000.0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        problem.SetInitialConditions(y);
        problem.SetTarget(State(42164e3, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, MU));
        const double lower[7] = {-1, -1, -1, -1, -1, -1, 1e-6};
        const double upper[7] = {1, 1, 1, 1, 1, 1, 1e12};
        problem.SetBounds(lower, upper);
        ShootingOptions o;
        o.absoluteTolerance = o.relativeTolerance = 1e-11;
        o.clampGuess = false;
        problem.SetOptions(o);
        // The closed form of the tangential spiral (see AveragedProblemNlp_test).
        const double vu = std::sqrt(MU / 42164e3), c = 3000.0 * 9.80665 / vu;
        const double a0 = 7000.0 / 42164.0, v0 = 1.0 / std::sqrt(a0);
        const double mf = std::exp(-(v0 - 1.0) / c);
        const auto primitive = [&](double v) {
            return c * std::exp((v - v0) / c) * (v * v * v - 3 * c * v * v + 6 * c * c * v - 6 * c * c * c);
        };
        withoutShadow[0] = mf / (2.0 * std::pow(a0, 1.5));
        withoutShadow[5] = c * (mf - 1.0);
        withoutShadow[6] = primitive(v0) - primitive(1.0);
        dynamics.SetShadow(ECLIPSE_CYLINDRICAL, 2460754.5, true);
    }

    static NleqOptions quiet() {
        NleqOptions o;
        o.MPRERR = 0;
        o.MPRMON = 0;
        o.MPRSOL = 0;
        o.NITMAX = 50;
        return o;
    }
};

TEST_F(Raise, ReachesTheTransferWithShadowFromTheOneWithout) {
    double x[8];
    for (int j = 0; j < 8; ++j) x[j] = withoutShadow[j];
    ShadowContinuation continuation;
    continuation.verbose = true;
    qv::CollectingSink sink;
    {
        qv::ScopedMessageSink scoped(sink);
        ASSERT_TRUE(continuation.Run(problem, dynamics, x, 1e-9, quiet()));
    }
    EXPECT_EQ(dynamics.GetShadowStrength(), 1.0);
    EXPECT_TRUE(problem.GetOptions().clampGuess == false);
    // The shadow's step rule: a quarter, then half as much again after each
    // solve, the last step cut to end on the full shadow.
    std::string stages;  // the stage lines among the messages
    std::istringstream lines(sink.out());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("shadow strength", 0) == 0) stages += line + "\n";
    EXPECT_EQ(stages,
              "shadow strength 0.0000: solved (Newton code 0)\n"
              "shadow strength 0.2500: solved (Newton code 0)\n"
              "shadow strength 0.6250: solved (Newton code 0)\n"
              "shadow strength 1.0000: solved (Newton code 0)\n");
    EXPECT_EQ(continuation.stages, 4);
    EXPECT_EQ(continuation.failedStages, 0);
    EXPECT_EQ(continuation.reached, 1.0);
    const AnswerCheck check = problem.CheckAnswer(x);
    EXPECT_TRUE(check.usable) << check.reason;
    // The shadow lengthens the spiral.
    EXPECT_GT(x[6], withoutShadow[6] * 1.05);

    // Newton's method from a start next to the answer ends on it.
    double near[8];
    for (int j = 0; j < 8; ++j) near[j] = x[j] * (1.0 + 1e-4);
    double xscal[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(IsSolutionUsable(problem.Solve(8, near, xscal, 1e-9, quiet())));
    for (int j = 0; j < 8; ++j) EXPECT_NEAR(near[j], x[j], 1e-7 * (1.0 + std::fabs(x[j]))) << j;
}

TEST_F(Raise, AStartThatIsNoTransferFails) {
    double x[8] = {0, 0, 0, 0, 0, 0, 1e-6, 0};  // no thrust direction at all
    ShadowContinuation continuation;
    testing::internal::CaptureStdout();
    const bool found = continuation.Run(problem, dynamics, x, 1e-9, quiet());
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(found);
    EXPECT_EQ(continuation.stages, 0);
    EXPECT_EQ(dynamics.GetShadowStrength(), 1.0);
}

}  // namespace
