// State construction from Keplerian and equinoctial elements.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "OrbitTestSupport.h"
#include "orbit/Constants.h"
#include "orbit/KeplerianOrbit.h"
#include "orbit/QuorvelLibException.h"
#include "orbit/State.h"

using namespace orbit_test;

namespace {

const double kPi = qv::PI;

// Entries 1 to 5 of the two equinoctial arrays must match. Entry 0 differs: a(1 - e^2) in
// equinoctialP and a in equinoctialA.
void expectSameEquinoctialTail(const State& s) {
    for (int k = 1; k < 6; ++k) EXPECT_EQ(s.equinoctialP[k], s.equinoctialA[k]) << k;
}

// ---------------------------------------------------------------- Keplerian constructor

TEST(StateFromKeplerian, PericentreAtZeroMeanAnomaly) {
    const double a = 7e6, e = 0.1, i = 0.7, aop = 1.1, raan = -0.4;
    // This constructor takes a, e, i, aop, raan, the mean anomaly, a frame and MU. The mass is
    // left at 0.
    const State s(a, e, i, aop, raan, 0.0, nullptr, MU);
    EXPECT_EQ(static_cast<int>(s.type), 63);
    EXPECT_EQ(s.mass, 0.0);
    EXPECT_EQ(s.frame, nullptr);
    // At M = 0 the point is the pericentre, 6.3e6 m from the centre for a = 7e6 and e = 0.1.
    EXPECT_NEAR(norm(v3(s.position)), a * (1 - e), 1e-8);
    // At the pericentre the velocity is perpendicular to the radius.
    EXPECT_NEAR(dot(v3(s.position), v3(s.velocity)), 0.0,
                1e-14 * norm(v3(s.position)) * norm(v3(s.velocity)));
    // equinoctialA[5] holds the longitude raan + aop + M, here 0.7, while keplerian[5] holds M
    // itself.
    EXPECT_NEAR(s.equinoctialA[5], raan + aop, 1e-15);
    EXPECT_EQ(s.keplerian[5], 0.0);
}

TEST(StateFromKeplerian, CircularEquatorial) {
    for (double M : {-2.0, 0.0, 0.3, 7.0}) {
        const State s(8e6, 0.0, 0.0, 0.4, 0.5, M, EME2000, MU);
        EXPECT_EQ(s.frame, EME2000);
        EXPECT_EQ(s.equinoctialP[0], 8e6);
        EXPECT_EQ(s.equinoctialA[0], 8e6);
        for (int k = 1; k <= 4; ++k) {
            // With e = 0 and i = 0, ex, ey, hx and hy are exactly zero in both arrays, even though
            // aop 0.4 and raan 0.5 are given.
            EXPECT_EQ(s.equinoctialP[k], 0.0);
            EXPECT_EQ(s.equinoctialA[k], 0.0);
        }
        // L = aop + raan + M is kept unreduced, e.g. 7.9 for M = 7. The position angle matches it
        // only modulo 2pi.
        EXPECT_NEAR(s.equinoctialA[5], 0.4 + 0.5 + M, 1e-14);
        // Position angle in the equator is the longitude.
        EXPECT_NEAR(angleDiff(std::atan2(s.position[1], s.position[0]), 0.9 + M), 0.0, 1e-14);
        EXPECT_EQ(s.position[2], 0.0);
    }
}

struct KepCase {
    // The same layout as ConicCase, but the last field is always the mean anomaly.
    double a, e, i, aop, raan, M;
};

class StateFromKeplerian : public ::testing::TestWithParam<KepCase> {};

// All four representations describe the same orbit: the elements recovered from
// position and velocity, the equinoctial sets by their definitions, and L as the
// true longitude of the point.
TEST_P(StateFromKeplerian, RepresentationsAgree) {
    const KepCase c = GetParam();
    const State s(c.a, c.e, c.i, c.aop, c.raan, c.M, nullptr, MU);
    const V3 r = v3(s.position), v = v3(s.velocity);
    const Elements el = elementsFromRv(r, v, MU);
    EXPECT_NEAR(el.a / c.a, 1.0, 1e-12);
    EXPECT_NEAR(el.e, c.e, 1e-13);
    EXPECT_NEAR(el.i, c.i, 1e-13);
    EXPECT_NEAR(angleDiff(el.raan, c.raan), 0.0, 1e-13);
    EXPECT_NEAR(angleDiff(el.aop, c.aop), 0.0, 1e-12);
    EXPECT_NEAR(angleDiff(s.equinoctialA[5], el.raan + el.aop + el.nu), 0.0, 1e-12);
    // Mean anomaly of the recovered true anomaly is the given one.
    const double E = 2 * std::atan(std::sqrt((1 - c.e) / (1 + c.e)) * std::tan(0.5 * el.nu));
    EXPECT_NEAR(angleDiff(E - c.e * std::sin(E), c.M), 0.0, 1e-12);

    // equinoctialP[0] is the semi-latus rectum a(1 - e^2); equinoctialA[0] is a itself.
    EXPECT_DOUBLE_EQ(s.equinoctialP[0], c.a * (1 - c.e * c.e));
    EXPECT_EQ(s.equinoctialA[0], c.a);
    // |(ex, ey)| = e, with angle aop + raan; |(hx, hy)| = tan(i/2), with angle raan.
    EXPECT_NEAR(std::hypot(s.equinoctialA[1], s.equinoctialA[2]), c.e, 1e-15);
    EXPECT_NEAR(std::hypot(s.equinoctialA[3], s.equinoctialA[4]), std::tan(0.5 * c.i), 1e-15);
    EXPECT_NEAR(angleDiff(std::atan2(s.equinoctialA[4], s.equinoctialA[3]), c.raan), 0.0, 1e-14);
    EXPECT_NEAR(angleDiff(std::atan2(s.equinoctialA[2], s.equinoctialA[1]), c.aop + c.raan), 0.0, 1e-14);
    expectSameEquinoctialTail(s);
    // The getters return the constructor's inputs exactly, not values recomputed from the state.
    EXPECT_EQ(s.getSma(), c.a);
    EXPECT_EQ(s.eccentricity(), c.e);
    EXPECT_EQ(s.inclination(), c.i);
    EXPECT_EQ(s.argumentOfPericenter(), c.aop);
    EXPECT_EQ(s.rightAscensionOfAscendingNode(), c.raan);
}

// The equinoctial constructor, fed the state's a, ex, ey, hx, hy and the mean
// longitude, describes the same point of the same orbit.
TEST_P(StateFromKeplerian, EquinoctialConstructorReproducesTheState) {
    const KepCase c = GetParam();
    const State k(c.a, c.e, c.i, c.aop, c.raan, c.M, nullptr, MU);
    // The sixth element, L = raan + aop + M, is the mean longitude.
    const double el[6] = {c.a, k.equinoctialA[1], k.equinoctialA[2], k.equinoctialA[3],
                          k.equinoctialA[4], c.raan + c.aop + c.M};
    // This constructor takes the element array, a mass and MU; the frame stays null.
    const State q(el, 1500.0, MU);
    EXPECT_EQ(static_cast<int>(q.type), 4);
    EXPECT_EQ(q.mass, 1500.0);
    EXPECT_EQ(q.frame, nullptr);
    EXPECT_LE(dist(v3(q.position), v3(k.position)), 1e-12 * c.a);
    EXPECT_LE(dist(v3(q.velocity), v3(k.velocity)), 1e-12 * norm(v3(k.velocity)));
    EXPECT_EQ(q.keplerian[0], c.a);
    // The Keplerian elements are rebuilt from ex, ey, hx and hy. a is copied exactly, and the
    // angles match up to whole revolutions.
    EXPECT_NEAR(q.keplerian[1], c.e, 1e-15);
    EXPECT_NEAR(q.keplerian[2], c.i, 1e-14);
    EXPECT_NEAR(angleDiff(q.keplerian[3], c.aop), 0.0, 1e-14);
    EXPECT_NEAR(angleDiff(q.keplerian[4], c.raan), 0.0, 1e-14);
    EXPECT_NEAR(angleDiff(q.keplerian[5], c.M), 0.0, 1e-13);
    // The input array is stored unchanged in equinoctialA, and equinoctialP[0] is a(1 - ex^2 -
    // ey^2).
    for (int j = 0; j < 6; ++j) EXPECT_EQ(q.equinoctialA[j], el[j]) << j;
    EXPECT_DOUBLE_EQ(q.equinoctialP[0], c.a * (1 - el[1] * el[1] - el[2] * el[2]));
    expectSameEquinoctialTail(q);
}

INSTANTIATE_TEST_SUITE_P(Orbits, StateFromKeplerian,
                         ::testing::Values(KepCase{7e6, 0.001, 0.9, 0.5, 0.1, 0.2},
                                           KepCase{2.4e7, 0.73, 0.12, -2.0, 4.0, 2.5},
                                           KepCase{4.2164e7, 0.3, 1.5, 5.0, -1.0, -2.0},
                                           KepCase{1e7, 0.95, 2.8, 1.0, 0.5, 3.0},
                                           KepCase{6.8e6, 0.05, 0.4, 2.0, 3.0, 25.0}));

TEST(StateFromKeplerian, ConicMismatchIsRaisedWithTheMessage) {
    try {
        // The State constructor raises the same conic-mismatch message as KeplerianOrbit.
        State s(7e6, 1.5, 0.0, 0.0, 0.0, 0.0, nullptr, MU);
        FAIL() << "no exception";
    } catch (const QuorvelLibException& e) {
        EXPECT_STREQ(e.what(),
                     "** ERROR KeplerianOrbit ORBIT_A_E_MISMATCH_WITH_CONIC_TYPE sma=7000000.000000, "
                     "e=1.500000\n   sma should be < 0 if e > 1.\n");
    }
}

TEST(StateFromKeplerian, HyperbolaCompletesWithItsCurrentPosition) {
    const double a = -8e6, e = 1.6, M = 1.0;
    ::testing::internal::CaptureStdout();
    // Building a hyperbolic State prints the PropageKepLagr message. The position still lies on
    // the conic r = a(1 - e^2)/(1 + e cos nu), and the energy is -MU/(2a).
    const State s(a, e, 0.5, 0.2, 0.3, M, nullptr, MU);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "KeplerianOrbit::PropageKepLagr not implemented for ecc > 1!\n");
    const KeplerianOrbit o(a, e, 0.5, 0.2, 0.3, M, MEAN_ANOMALY, nullptr, Epoch(), MU);
    const V3 r = v3(s.position), v = v3(s.velocity);
    EXPECT_NEAR(norm(r), a * (1 - e * e) / (1 + e * std::cos(o.trueAnomaly())), 1e-6);
    EXPECT_NEAR(energy(r, v, MU) / (-MU / (2 * a)), 1.0, 1e-12);
}

TEST(StateFromKeplerian, NonFiniteInputsTerminate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> inputs = {
        {nan, 0.1, 0.2, 0.3, 0.4, 0.5}, {7e6, nan, 0.2, 0.3, 0.4, 0.5}, {7e6, 0.1, 0.2, 0.3, 0.4, nan},
        {7e6, 0.1, 0.2, 0.3, 0.4, inf}, {inf, 0.1, 0.2, 0.3, 0.4, 0.5}, {-7e6, 2.0, 0.2, 0.3, 0.4, nan},
        {7e6, inf, 0.2, 0.3, 0.4, 0.5}, {7e6, 0.1, inf, inf, inf, 0.5}};
    for (const auto& x : inputs) {
        // Each row is tried with both constructors, its data serving as the element array for the
        // second; only termination is required.
        try {
            State s(x[0], x[1], x[2], x[3], x[4], x[5], nullptr, MU);
        } catch (const QuorvelLibException&) {
        }
        try {
            State s(x.data(), 100.0, MU);
        } catch (const QuorvelLibException&) {
        }
    }
    SUCCEED();
}

// ---------------------------------------------------------------- equinoctial constructor

TEST(StateFromEquinoctial, CircularEquatorialElements) {
    const double el[6] = {7e6, 0.0, 0.0, 0.0, 0.0, 1.25};
    // With ex, ey, hx and hy all zero, i, aop and raan each come out 0, and M equals L = 1.25.
    const State s(el, 900.0, MU);
    EXPECT_EQ(s.keplerian[1], 0.0);
    EXPECT_EQ(s.keplerian[2], 0.0);
    EXPECT_EQ(s.keplerian[3], 0.0);
    EXPECT_EQ(s.keplerian[4], 0.0);
    EXPECT_EQ(s.keplerian[5], 1.25);
    EXPECT_EQ(s.equinoctialP[0], 7e6);
    EXPECT_NEAR(s.position[0], 7e6 * std::cos(1.25), 1e-8);
    EXPECT_NEAR(s.position[1], 7e6 * std::sin(1.25), 1e-8);
}

TEST(StateFromEquinoctial, CircularInclinedHasPericentreOppositeNode) {
    const double el[6] = {7e6, 0.0, 0.0, 0.1, -0.2, 0.8};
    const State s(el, 1.0, MU);
    // For a circular orbit aop is -raan, so the pericentre longitude aop + raan is zero and M
    // equals L. The inclination is 2 atan(|(hx, hy)|).
    const double raan = std::atan2(-0.2, 0.1);
    EXPECT_EQ(s.keplerian[4], raan);
    EXPECT_EQ(s.keplerian[3], -raan);
    EXPECT_EQ(s.keplerian[5], 0.8);
    EXPECT_NEAR(s.keplerian[2], 2 * std::atan(std::hypot(0.1, -0.2)), 1e-16);
}

TEST(StateFromEquinoctial, AnglesAreNotReduced) {
    const double el[6] = {9e6, -0.1, -0.05, -0.3, -0.01, 40.0};
    const State s(el, 1.0, MU);
    EXPECT_GT(s.keplerian[5], 30.0);  // M follows L, no reduction to a revolution
    EXPECT_LE(s.keplerian[4], kPi);
    EXPECT_GT(s.keplerian[4], -kPi);
    // raan = atan2(hy, hx), about -3.108 here, lies in (-pi, pi]. aop is atan2(ey, ex) minus raan,
    // about -2.678 + 3.108 = 0.430.
    EXPECT_EQ(s.keplerian[3], std::atan2(-0.05, -0.1) - s.keplerian[4]);
}

TEST(StateFromEquinoctial, EccentricityAboveOneWithPositiveAxisIsRefused) {
    // ex = ey = 0.9 gives e = hypot(0.9, 0.9), about 1.27, which a positive a cannot carry.
    const double el[6] = {7e6, 0.9, 0.9, 0.0, 0.0, 0.0};
    EXPECT_THROW(State(el, 1.0, MU), QuorvelLibException);
}

}  // namespace
