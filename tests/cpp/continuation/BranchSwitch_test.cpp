// Switching branch by kicked Newton solves on the circle x^2 + y^2 = 1 cut
// by the line y = 0.6: two solutions (+-0.8, 0.6), the fold of the family
// y = t at t = 1 between them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ToyProblems.h"
#include "continuation/BranchSwitch.h"

namespace {

struct CircleAndLine : ParametrisedSystem {
    bool residuals(double t, const double* z, double* f) override {
        f[0] = z[0] * z[0] + z[1] * z[1] - 1.0;
        f[1] = z[1] - t;
        return true;
    }
};

TEST(BranchSwitch, FindsTheOtherSolutionAcrossTheFold) {
    CircleAndLine system;
    const double x[2] = {0.8, 0.6};
    BranchKick kick;
    kick.size = 1.0;
    std::vector<double> angles;
    const auto solve = [&](double angle, double* y) {
        angles.push_back(angle);
        return toy::newton(system, 0.6, 2, y, 20).solved;
    };
    double y[2];
    ASSERT_TRUE(switchBranch(x, 2, kick, solve, nullptr, y));
    // Pushed along +x and +y Newton returns to (0.8, 0.6); along -x it
    // crosses to the other side.
    EXPECT_EQ(angles, (std::vector<double>{0.0, M_PI / 2, M_PI}));
    EXPECT_NEAR(y[0], -0.8, 1e-10);
    EXPECT_NEAR(y[1], 0.6, 1e-10);
}

TEST(BranchSwitch, NoOtherSolutionOrNoWorkLeftIsNoSwitch) {
    CircleAndLine system;
    const double x[2] = {0.8, 0.6};
    BranchKick kick;
    kick.size = 0.1;  // too small a push to leave the solution's basin
    int solves = 0;
    const auto solve = [&](double, double* y) {
        ++solves;
        return toy::newton(system, 0.6, 2, y, 20).solved;
    };
    double y[2];
    EXPECT_FALSE(switchBranch(x, 2, kick, solve, nullptr, y));
    EXPECT_EQ(solves, 4);

    kick.size = 1.0;
    solves = 0;
    EXPECT_FALSE(switchBranch(x, 2, kick, solve, [&] { return solves >= 2; }, y));
    EXPECT_EQ(solves, 2);
}

}  // namespace
