/*
 * Checks State's all-zero default and its element setters. After each setter, the Keplerian
 * elements, equinoctialA (which leads with the semi-major axis) and equinoctialP (which leads with
 * (1 − e²)·a) must all still describe the same orbit. sampleState fills each set with recognisable
 * values, and the helpers then check that the two equinoctial sets match and that position,
 * velocity and the longitude were left alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "orbit/Frame.h"
#include "orbit/State.h"

namespace {
// A state whose element sets hold distinct recognisable values.
State sampleState() {
    State s;
    // From the assertions below, index 0 is a, 1 is e = 0.2, 2 is i = 0.3, 3 is the argument of
    // pericenter 0.4, 4 is the node 0.5 and 5 is 0.6.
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
    s.equinoctialA[5] = s.equinoctialP[5] = 1.7;
    return s;
}

void expectSetsAgree(const State& s) {
    // Index 0 is left out because the two sets differ there, one holding a and the other (1 −
    // e²)·a.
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
    // With i = 0.3, the inclination pair has length tan(0.15), and its angle is the new node 1.1.
    const double t = std::tan(0.5 * 0.3);
    EXPECT_NEAR(s.equinoctialA[3] * s.equinoctialA[3] + s.equinoctialA[4] * s.equinoctialA[4], t * t,
                1e-15);
    EXPECT_NEAR(std::atan2(s.equinoctialA[4], s.equinoctialA[3]), 1.1, 1e-15);
    // The eccentricity pair points at pericenter plus node, which is 0.4 + 1.1 = 1.5.
    EXPECT_NEAR(std::atan2(s.equinoctialA[2], s.equinoctialA[1]), 0.4 + 1.1, 1e-15);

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
    // With e = 0.2 from sampleState, the second set leads with (1 − 0.04) × 8e6 = 7.68e6.
    EXPECT_DOUBLE_EQ(s.equinoctialP[0], (1.0 - 0.04) * 8e6);
    expectPositionVelocityLongitudeUntouched(s);
}

TEST(State, SetEccentricityWithZeroAnglesGivesEx) {
    State s;
    // From the all-zero default, pericenter plus node is 0, so the whole eccentricity lands in
    // index 1.
    s.setEccentricity(0.1);
    EXPECT_EQ(s.equinoctialA[1], 0.1);
    EXPECT_EQ(s.equinoctialA[2], 0.0);
    EXPECT_EQ(s.equinoctialP[1], 0.1);
    EXPECT_EQ(s.equinoctialP[2], 0.0);
}

TEST(State, CopiesShareTheFrame) {
    State a;
    a.frame = EME2000;
    // frame is a pointer, so copy construction and assignment both keep the same frame object.
    State b = a;
    State c;
    c = b;
    EXPECT_EQ(b.frame, EME2000);
    EXPECT_EQ(c.frame, a.frame);
}
