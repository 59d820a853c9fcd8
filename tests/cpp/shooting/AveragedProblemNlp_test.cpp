#include <gtest/gtest.h>

#include <cmath>

#include "shooting/AveragedProblemNlp.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TerminalConstraint.h"
#include "orbit/State.h"
#include "output/StateNumericalPropagator.h"

namespace {

constexpr double MU = 398600.4418e9;

struct Shooting : testing::Test {
    // A low exhaust velocity burns the propellant before the orbit changes
    // much, so that the dry mass can be reached without escaping.
    ThrusterData thruster{0.5, 500.0};
    TDynamicsAveragedEquinoctial dynamics{MU, 0.0, 6378137.0, thruster};
    ConstraintOrbit constraint;
    AveragedProblemNlp problem{&dynamics, &constraint};
    double lower[7] = {-1, -1, -1, -1, -1, -1, 1e-6};
    double upper[7] = {1, 1, 1, 1, 1, 1, 1000.0 / (0.5 / 500.0)};

    void SetUp() override {
        const double y[16] = {7e6, 0, 0, 0, 0, 0, 1000.0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        problem.SetInitialConditions(y);
        problem.SetTarget(State(42164e3, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, MU));
        problem.SetBounds(lower, upper);
    }

    // Sets the units the way a solve does, with a single quiet Newton step.
    void setUnits() {
        NleqOptions options;
        options.MPRERR = 0;
        options.MPRMON = 0;
        options.MPRSOL = 0;
        options.NITMAX = 0;
        double x[7] = {1, 0, 0, 0, 0, -1, 0.1};
        double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
        try {
            problem.Solve(7, x, xscal, 1e-8, options);
        } catch (const std::exception&) {
        }
    }

    double scaledExhaustVelocity() const {
        double s[5];
        dynamics.GetScales(s);
        return 500.0 / s[4];
    }

    double finalMass() {
        double y[16];
        problem.GetPropagator()->finalState(y);
        return y[6];
    }
};

}  // namespace

TEST_F(Shooting, ClampingShapesTheStartingGuess) {
    setUnits();
    double scales[6];
    dynamics.GetScales(scales);
    const double c = scaledExhaustVelocity();

    double x[7] = {5, -5, 0.5, 0, 0, 0, 0.0};
    problem.ClampUnknowns(problem.GetUnits(), x);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], -1.0);
    EXPECT_EQ(x[2], 0.5);
    const double k = std::sqrt(scales[0] * scales[0] * scales[0] / scales[1]) / scales[3];
    EXPECT_DOUBLE_EQ(x[6], std::max(1e-6, 1e-6 / k));

    double far[7] = {0, 0, 0, 0, 0, 0, 1e6};
    problem.ClampUnknowns(problem.GetUnits(), far);
    EXPECT_NEAR(far[6], c, 1e-12 * c);
}

TEST_F(Shooting, DryMassThresholdIsComparedInUnitsOfTheInitialMass) {
    // 150 kg of dry mass on a 1000 kg spacecraft: the integration must stop
    // when 850 kg are burnt, not at the first step.
    problem.attachDryMassDetector(150.0);
    setUnits();
    EXPECT_DOUBLE_EQ(problem.GetDryMassThreshold(), 0.15);
    double f[7];

    // A short arc burns little: no event.
    const double shortArc[7] = {1, 0, 0, 0, 0, -1, 0.5};
    EXPECT_EQ(problem.FCN(7, shortArc, f), 0);
    EXPECT_GT(finalMass(), 0.15);

    // An arc long enough to burn the whole spacecraft stops near the dry
    // mass: no trajectory of these unknowns, a point where the residual
    // cannot be evaluated.
    const double longArc[7] = {1, 0, 0, 0, 0, -1, 5.0};
    EXPECT_EQ(problem.FCN(7, longArc, f), AveragedProblemNlp::RESIDUAL_NOT_EVALUABLE);
    EXPECT_LT(finalMass(), 0.15);
    EXPECT_GT(finalMass(), 0.05);
    // The residuals describe the stopped state.
    double y[16];
    problem.GetPropagator()->finalState(y);
    EXPECT_DOUBLE_EQ(f[6], y[13]);
    EXPECT_DOUBLE_EQ(f[0], y[0] - 1.0);
}

TEST_F(Shooting, RepeatedSolvesKeepTheUnitsAndResiduals) {
    setUnits();
    const double x[7] = {1, 0.01, 0, 0, 0, -1, 0.5};
    double f1[7], f2[7];
    ASSERT_EQ(problem.FCN(7, x, f1), 0);
    setUnits();
    ASSERT_EQ(problem.FCN(7, x, f2), 0);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(f1[k], f2[k]) << k;
    double s[5];
    dynamics.GetScales(s);
    EXPECT_EQ(s[0], 42164e3);
    EXPECT_EQ(s[2], 1000.0);
}

TEST_F(Shooting, LongitudeCostateStartsAtZero) {
    setUnits();
    // With lambda_12 starting at 0 and theta = tiny, the accumulated residual
    // f[5] is tiny as well, whatever the other unknowns are.
    const double x[7] = {0.3, -0.2, 0.1, 0.4, -0.5, 0.7, 1e-6};
    double f[7];
    ASSERT_EQ(problem.FCN(7, x, f), 0);
    EXPECT_LT(std::fabs(f[5]), 1e-4);
}
