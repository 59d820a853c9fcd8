// State: the default state, the element setters and copying.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "OrbitTestSupport.h"
#include "orbit/Constants.h"
#include "orbit/Frame.h"
#include "orbit/KeplerianOrbit.h"
#include "orbit/QuorvelLibException.h"
#include "orbit/State.h"

using namespace orbit_test;

namespace {

const double kPi = qv::PI;

// Index 0 is left out: equinoctialA[0] holds the axis a while equinoctialP[0] holds a(1 - e^2), as
// the setSma tests below check, so only indices 1 to 5 must match.
void expectSameEquinoctialTail(const State& s) {
    for (int k = 1; k < 6; ++k) EXPECT_EQ(s.equinoctialP[k], s.equinoctialA[k]) << k;
}
// ---------------------------------------------------------------- default state and setters

TEST(StateSetters, DefaultStateIsAllZero) {
    // A default-constructed State must zero every number and leave the frame pointer null; the
    // setter tests that start from State s rely on this.
    const State s;
    EXPECT_EQ(s.frame, nullptr);
    EXPECT_EQ(static_cast<int>(s.type), 0);
    EXPECT_EQ(s.mass, 0.0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.position[k], 0.0);
        EXPECT_EQ(s.velocity[k], 0.0);
    }
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(s.equinoctialP[k], 0.0);
        EXPECT_EQ(s.equinoctialA[k], 0.0);
        EXPECT_EQ(s.keplerian[k], 0.0);
    }
}

// One row of the parameterised test: the setter to call, the Keplerian index it changes and the
// value it writes, so the expected state is k0 with just that entry replaced.
struct SetterCase {
    const char* name;
    std::function<void(State&)> apply;
    int element;  // index in the Keplerian set
    double value;
};

class StateSetters : public ::testing::TestWithParam<SetterCase> {};

// After a setter, a, ex, ey, hx, hy agree with a state built afresh from the new
// elements, and the position, the velocity, L and M are untouched.
TEST_P(StateSetters, KeepSetsConsistentAndLeaveCoordinatesAlone) {
    const SetterCase c = GetParam();
    // Keplerian order as the setter cases use it: axis, eccentricity, inclination, argument of
    // pericenter, node, then a sixth angle that no setter here touches.
    const double k0[6] = {1.2e7, 0.3, 0.8, 0.6, -1.1, 0.9};
    State s(k0[0], k0[1], k0[2], k0[3], k0[4], k0[5], nullptr, MU);
    // Snapshot taken before the setter runs, so untouched fields can be compared bit for bit.
    const State before = s;
    c.apply(s);
    double k1[6];
    for (int j = 0; j < 6; ++j) k1[j] = k0[j];
    k1[c.element] = c.value;
    const State fresh(k1[0], k1[1], k1[2], k1[3], k1[4], k1[5], nullptr, MU);
    // Index 5 is checked separately below; Keplerian entries must match exactly, equinoctial ones
    // to a relative 1e-15 with an absolute floor of 1e-16 so entries near zero still get a usable
    // tolerance.
    for (int j = 0; j < 5; ++j) {
        EXPECT_NEAR(s.keplerian[j], fresh.keplerian[j], 0.0) << c.name << " kep " << j;
        EXPECT_NEAR(s.equinoctialA[j], fresh.equinoctialA[j], 1e-15 * std::fabs(fresh.equinoctialA[j]) + 1e-16)
            << c.name << " eqA " << j;
    }
    for (int j = 1; j < 5; ++j) {
        EXPECT_NEAR(s.equinoctialP[j], fresh.equinoctialP[j], 1e-16) << c.name << " eqP " << j;
    }
    // p is refreshed by the axis setter only.
    if (c.element == 0) {
        EXPECT_DOUBLE_EQ(s.equinoctialP[0], fresh.equinoctialP[0]);
    } else {
        EXPECT_EQ(s.equinoctialP[0], before.equinoctialP[0]);
    }
    // The setters change element sets only; the Cartesian position and velocity must stay bitwise
    // equal.
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(s.position[j], before.position[j]);
        EXPECT_EQ(s.velocity[j], before.velocity[j]);
    }
    EXPECT_EQ(s.equinoctialA[5], before.equinoctialA[5]);
    EXPECT_EQ(s.equinoctialP[5], before.equinoctialP[5]);
    EXPECT_EQ(s.keplerian[5], before.keplerian[5]);
    expectSameEquinoctialTail(s);
}

INSTANTIATE_TEST_SUITE_P(
    Setters, StateSetters,
    ::testing::Values(SetterCase{"sma", [](State& s) { s.setSma(2.5e7); }, 0, 2.5e7},
                      SetterCase{"ecc", [](State& s) { s.setEccentricity(0.05); }, 1, 0.05},
                      SetterCase{"inc", [](State& s) { s.setInclination(2.0); }, 2, 2.0},
                      SetterCase{"aop", [](State& s) { s.setArgumentOfPericenter(-2.5); }, 3, -2.5},
                      SetterCase{"raan", [](State& s) { s.setRightAscensionOfAscendingNode(3.0); }, 4, 3.0}),
    [](const ::testing::TestParamInfo<SetterCase>& info) { return std::string(info.param.name); });

// From the all-zero state the pericenter and node angles are zero, so the eccentricity vector lies
// on x: ex = e = 0.1 and ey = 0. The later setSma(7e6) then gives p = 7e6 (1 - 0.1^2) = 6.93e6.
TEST(StateSetters, EccentricityOnZeroAnglesAndMass) {
    State s;
    s.setEccentricity(0.1);
    EXPECT_EQ(s.equinoctialA[1], 0.1);
    EXPECT_EQ(s.equinoctialP[1], 0.1);
    EXPECT_EQ(s.equinoctialA[2], 0.0);
    EXPECT_EQ(s.equinoctialP[2], 0.0);
    s.setMass(321.0);
    EXPECT_EQ(s.mass, 321.0);
    s.setSma(7e6);
    EXPECT_EQ(s.getSma(), 7e6);
    EXPECT_DOUBLE_EQ(s.equinoctialP[0], 7e6 * (1 - 0.01));
}

TEST(StateSetters, NodeSetterKeepsInclination) {
    State s(9e6, 0.2, 1.0, 0.3, 0.4, 0.5, nullptr, MU);
    s.setRightAscensionOfAscendingNode(-2.0);
    // hx^2 + hy^2 = tan^2(i/2) depends on the inclination alone, so moving the node to -2.0 must
    // keep it at tan^2(0.5), about 0.2984, for i = 1.0.
    const double t = std::tan(0.5);
    EXPECT_NEAR(s.equinoctialA[3] * s.equinoctialA[3] + s.equinoctialA[4] * s.equinoctialA[4], t * t, 1e-15);
    expectSameEquinoctialTail(s);
}

TEST(StateCopy, CopiesShareTheFrame) {
    const State a(9e6, 0.2, 1.0, 0.3, 0.4, 0.5, EME2000, MU);
    State b = a;
    State c;
    c = a;
    EXPECT_EQ(b.frame, EME2000);
    EXPECT_EQ(c.frame, EME2000);
    EXPECT_EQ(b.position[1], a.position[1]);
    // Mass is held per object: changing b leaves a at the zero the element constructor gave it.
    b.setMass(5.0);
    EXPECT_EQ(a.mass, 0.0);
}

}  // namespace

// ---------------------------------------------------------------- element sets kept in step

namespace {
// A state whose element sets hold distinct recognisable values.
State sampleState() {
    // Fields are written directly, not through setters, so the Keplerian and equinoctial sets
    // start out unrelated and a setter has to rebuild the equinoctial entries from keplerian.
    State s;
    s.keplerian[0] = 7e6;
    s.keplerian[1] = 0.2;
    s.keplerian[2] = 0.3;
    s.keplerian[3] = 0.4;
    s.keplerian[4] = 0.5;
    s.keplerian[5] = 0.6;
    for (int k = 0; k < 3; ++k) {
        s.position[k] = 1.0 + k;
        s.velocity[k] = 10.0 + k;
    }
    // 1.7 differs from keplerian[5] = 0.6, so a setter that rewrote the sixth equinoctial element
    // from the Keplerian set would be caught.
    s.equinoctialA[5] = s.equinoctialP[5] = 1.7;
    return s;
}

void expectSetsAgree(const State& s) {
    for (int k = 1; k < 6; ++k) EXPECT_EQ(s.equinoctialP[k], s.equinoctialA[k]) << k;
}

void expectPositionVelocityLongitudeUntouched(const State& s) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.position[k], 1.0 + k);
        EXPECT_EQ(s.velocity[k], 10.0 + k);
    }
    EXPECT_EQ(s.equinoctialA[5], 1.7);
    EXPECT_EQ(s.keplerian[5], 0.6);
}
}  // namespace

TEST(State, DefaultIsAllZero) {
    State s;
    EXPECT_EQ(s.frame, nullptr);
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.mass, 0.0);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(s.keplerian[k], 0.0);
        EXPECT_EQ(s.equinoctialA[k], 0.0);
        EXPECT_EQ(s.equinoctialP[k], 0.0);
    }
}

TEST(State, SettersKeepElementSetsConsistent) {
    State s = sampleState();
    s.setRightAscensionOfAscendingNode(1.1);
    expectSetsAgree(s);
    // With i = 0.3 the h vector has length tan(0.15) and points at the node angle 1.1, while the e
    // vector points at pericenter plus node, 0.4 + 1.1 = 1.5.
    const double t = std::tan(0.5 * 0.3);
    EXPECT_NEAR(s.equinoctialA[3] * s.equinoctialA[3] + s.equinoctialA[4] * s.equinoctialA[4], t * t,
                1e-15);
    EXPECT_NEAR(std::atan2(s.equinoctialA[4], s.equinoctialA[3]), 1.1, 1e-15);
    EXPECT_NEAR(std::atan2(s.equinoctialA[2], s.equinoctialA[1]), 0.4 + 1.1, 1e-15);

    // Each setter starts from what the previous ones left: the e vector angle becomes -0.7 + 1.1 =
    // 0.4, the inclination 2 atan|h| = 0.9 and |e| = 0.05.
    s.setArgumentOfPericenter(-0.7);
    s.setInclination(0.9);
    s.setEccentricity(0.05);
    expectSetsAgree(s);
    EXPECT_NEAR(std::hypot(s.equinoctialA[1], s.equinoctialA[2]), 0.05, 1e-16);
    EXPECT_NEAR(std::atan2(s.equinoctialA[2], s.equinoctialA[1]), -0.7 + 1.1, 1e-14);
    EXPECT_NEAR(2.0 * std::atan(std::hypot(s.equinoctialA[3], s.equinoctialA[4])), 0.9, 1e-15);
    expectPositionVelocityLongitudeUntouched(s);
}

TEST(State, SetSmaUpdatesBothLeadingElements) {
    State s = sampleState();
    s.setSma(8e6);
    EXPECT_EQ(s.getSma(), 8e6);
    EXPECT_EQ(s.equinoctialA[0], 8e6);
    // p uses the stored eccentricity 0.2: (1 - 0.2^2) 8e6 = 7.68e6.
    EXPECT_DOUBLE_EQ(s.equinoctialP[0], (1.0 - 0.04) * 8e6);
    expectPositionVelocityLongitudeUntouched(s);
}

TEST(State, SetEccentricityWithZeroAnglesGivesEx) {
    State s;
    s.setEccentricity(0.1);
    EXPECT_EQ(s.equinoctialA[1], 0.1);
    EXPECT_EQ(s.equinoctialA[2], 0.0);
    EXPECT_EQ(s.equinoctialP[1], 0.1);
    EXPECT_EQ(s.equinoctialP[2], 0.0);
}

// Copy construction and copy assignment must both keep the same frame pointer value.
TEST(State, CopiesShareTheFrame) {
    State a;
    a.frame = EME2000;
    State b = a;
    State c;
    c = b;
    EXPECT_EQ(b.frame, EME2000);
    EXPECT_EQ(c.frame, a.frame);
}
