// Minimum-time control law: the direction is the maximiser of lambda.G u over
// unit vectors, and the failure messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "DynamicsTestSupport.h"
#include "dynamics/OptimalControl.h"
#include "dynamics/TDynamicsEquinoctial.h"

using namespace dyntest;

namespace {

// Seven costates, one per state entry (a, ex, ey, hx, hy, L, m), with the unit direction and
// switching norm expected at the circular equatorial orbit.
struct CommandCase {
    const char* name;
    double costate[7];
    double expectedU[3];
    double expectedNorm;
};

class CircularEquatorialCommand : public ::testing::TestWithParam<CommandCase> {};

}  // namespace

// At a = 1, e = 0, h = 0, L = 0, m = 1; u starts at 9 so any component not written shows up, and
// ComputeCommand must return the array it was given.
TEST_P(CircularEquatorialCommand, DirectionAndSwitchingNorm) {
    const CommandCase& c = GetParam();
    MinTimeOptimalControl law(nullptr, 0);
    const double state[7] = {1, 0, 0, 0, 0, 0, 1};
    double u[3] = {9, 9, 9};
    EXPECT_EQ(law.ComputeCommand(u, state, c.costate), u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(u[k], c.expectedU[k], 1e-15) << c.name << " " << k;
    EXPECT_DOUBLE_EQ(law.GetSwitchingNorm(), c.expectedNorm) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CircularEquatorialCommand,
    ::testing::Values(CommandCase{"sma", {1, 0, 0, 0, 0, 0, 0}, {1, 0, 0}, 2.0},
                      CommandCase{"hx", {0, 0, 0, 1, 0, 0, 0}, {0, 0, 1}, 0.5},
                      CommandCase{"hxNegative", {0, 0, 0, -2, 0, 0, 0}, {0, 0, -1}, 1.0},
                      // at L = 0 the ey row has only an in-plane normal part (My = 1)
                      CommandCase{"ey", {0, 0, 1, 0, 0, 0, 0}, {0, 1, 0}, 1.0},
                      // and the ex row only a tangential one
                      CommandCase{"ex", {0, 1, 0, 0, 0, 0, 0}, {1, 0, 0}, 2.0},
                      CommandCase{"massCostateIgnored", {1, 0, 0, 0, 0, 5, -7}, {1, 0, 0}, 2.0}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// u = S/|S| with S = G^T lambda built from the Gauss matrix; both overloads agree.
TEST(ControlLaw, DirectionIsNormalisedCostateWeightedGaussColumns) {
    // Random points up to e = 0.9; the three-argument and the 14-entry overloads must agree bit
    // for bit, and the direction must equal S/|S| with S built by hand from
    // TDynamicsEquinoctial::GaussMatrix and the first five costates.
    std::mt19937 rng(17);
    MinTimeOptimalControl law(nullptr, 0);
    for (int trial = 0; trial < 200; ++trial) {
        const TestPoint p = RandomPoint(rng, 0.9);
        double state[7], costate[7];
        std::memcpy(state, p.y, sizeof(state));
        std::memcpy(costate, p.y + 7, sizeof(costate));
        // RandomPoint keeps the true longitude in p.L and leaves y[5] at 0, so it is copied in
        // here.
        state[5] = p.L;
        double u[3], u14[3];
        law.ComputeCommand(u, state, costate);
        const double norm = law.GetSwitchingNorm();
        double sc[14];
        std::memcpy(sc, state, sizeof(state));
        std::memcpy(sc + 7, costate, sizeof(costate));
        law.ComputeCommand(u14, sc);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(u[k], u14[k]);

        double G[5][3];
        TDynamicsEquinoctial::GaussMatrix(state, p.L, G);
        double S[3] = {0, 0, 0};
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 3; ++j) S[j] += costate[i] * G[i][j];
        const double expectedNorm = std::sqrt(S[0] * S[0] + S[1] * S[1] + S[2] * S[2]);
        EXPECT_NEAR(norm, expectedNorm, 1e-12 * expectedNorm);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(u[j], S[j] / expectedNorm, 1e-12);
    }
}

// Zero costates make S = 0; the law throws the NaN message listing the elements, L, six costates
// and f, leaves u at 7, 8, 9 and reports a switching norm of 0.
TEST(ControlLaw, AllCostatesZeroGivesTheNaNMessage) {
    MinTimeOptimalControl law(nullptr, 0);
    const double state[7] = {1.5, 0.1, 0.2, 0.3, 0.4, 0.5, 1}, costate[7] = {0, 0, 0, 0, 0, 0, 0};
    double u[3] = {7, 8, 9};
    try {
        law.ComputeCommand(u, state, costate);
        FAIL() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(),
                     "Command contains NaN!.\n   sma = 1.500000, ex=0.100000, ey=0.200000, "
                     "hx=0.300000, hy=0.400000, L=0.500000\n   lambda = 0.000000 0.000000 0.000000 "
                     "0.000000 0.000000 0.000000\n    f = [0.000000 0.000000 0.000000]\n");
    }
    EXPECT_EQ(u[0], 7.0);
    EXPECT_EQ(u[1], 8.0);
    EXPECT_EQ(u[2], 9.0);
    EXPECT_EQ(law.GetSwitchingNorm(), 0.0);
}

// A NaN semi-major axis, a negative one and a parabolic orbit each raise LtException instead of
// returning a command.
TEST(ControlLaw, NonFiniteInputsGiveTheNaNMessage) {
    MinTimeOptimalControl law(nullptr, 0);
    double u[3];
    const double costate[7] = {1, 0, 0, 0, 0, 0, 0};
    const double nanA[7] = {std::nan(""), 0, 0, 0, 0, 0, 1};
    EXPECT_THROW(law.ComputeCommand(u, nanA, costate), LtException);
    const double negativeA[7] = {-1.0, 0, 0, 0, 0, 0, 1};
    EXPECT_THROW(law.ComputeCommand(u, negativeA, costate), LtException);
    const double parabolic[7] = {1.0, 0.6, 0.8, 0, 0, 0, 1};  // e^2 = 1: A = 0
    EXPECT_THROW(law.ComputeCommand(u, parabolic, costate), LtException);
}

// ex = 0.8, ey = 0.7 give e^2 = 1.13 > 1, so the point is rejected before the costates are looked
// at and u keeps its first value.
TEST(ControlLaw, HyperbolicPointIsRejectedWhateverTheCostates) {
    MinTimeOptimalControl law(nullptr, 0);
    const double state[7] = {1, 0.8, 0.7, 0.1, 0.2, 0.3, 1}, costate[7] = {1, 2, 3, 4, 5, 6, 7};
    double u[3] = {7, 8, 9};
    try {
        law.ComputeCommand(u, state, costate);
        FAIL() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(),
                     "Command is not valid for hyperbolic orbit!.\n   sma = 1.000000, ex=0.800000, "
                     "ey=0.700000, hx=0.100000, hy=0.200000, L=0.300000\n");
    }
    EXPECT_EQ(u[0], 7.0);
    EXPECT_EQ(law.GetSwitchingNorm(), 0.0);  // untouched by a rejected point
}

// Messages are formatted into a 255-byte buffer: long texts keep 254 characters.
TEST(ControlLaw, LongMessagesAreCutAt254Characters) {
    // With 1e200 in the printed fields each %f expands to about 200 digits, so both messages
    // overflow the buffer and come back as exactly 254 characters that still begin with their
    // fixed prefix.
    MinTimeOptimalControl law(nullptr, 0);
    double u[3];
    const double big = 1e200;
    const double hyperbolic[7] = {big, 0.8, 0.7, big, big, big, 1}, costate[7] = {1};
    try {
        law.ComputeCommand(u, hyperbolic, costate);
        FAIL() << "no exception";
    } catch (const LtException& e) {
        const std::string msg = e.what();
        EXPECT_EQ(msg.size(), 254u);
        EXPECT_EQ(msg.rfind("Command is not valid for hyperbolic orbit!.", 0), 0u);
    }
    // The same cut for the NaN message, whose length here comes from the large costates.
    const double nanState[7] = {std::nan(""), 0, 0, 0, 0, 0, 1};
    const double bigCostate[7] = {big, big, big, big, big, big, 0};
    try {
        law.ComputeCommand(u, nanState, bigCostate);
        FAIL() << "no exception";
    } catch (const LtException& e) {
        const std::string msg = e.what();
        EXPECT_EQ(msg.size(), 254u);
        EXPECT_EQ(msg.rfind("Command contains NaN!.", 0), 0u);
    }
}

// The constructor keeps the dynamics pointer, here null, and the objective code as given.
TEST(ControlLaw, ConstructionStoresDynamicsAndCode) {
    MinTimeOptimalControl law(nullptr, 3);
    EXPECT_EQ(law.GetDynamics(), nullptr);
    EXPECT_EQ(law.GetObjectiveCode(), 3);
}
