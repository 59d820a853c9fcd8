// Equinoctial orbit: longitude conversions, Cartesian coordinates checked against
// the Keplerian representation and against two-body physics, and rejections.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "OrbitTestSupport.h"
#include "orbit/Constants.h"
#include "orbit/EquinoctialOrbit.h"
#include "orbit/KeplerianOrbit.h"
#include "orbit/QuorvelLibException.h"

using namespace orbit_test;

namespace {

// Alias used as the bound on how far a true longitude may drift from its eccentric longitude in
// the round-trip test.
const double kPi = qv::PI;

// Builds an orbit in EME2000 at a default Epoch with the shared MU, so each test varies only the
// six elements and which longitude L stands for.
EquinoctialOrbit equinoctial(double a, double ex, double ey, double hx, double hy, double L,
                             PositionAngle kind) {
    return EquinoctialOrbit(a, ex, ey, hx, hy, L, kind, EME2000, Epoch(), MU);
}

// With zero eccentricity and zero hx, hy all three longitude kinds coincide, so each must trace a
// circle of radius a in the xy-plane at speed sqrt(MU/a); L values such as -7 and 12 lie outside
// one turn and check that no wrapping shifts the angle.
TEST(EquinoctialCartesian, CircularEquatorialIsUniformCircle) {
    const double a = 7.2e6;
    // Circular speed sqrt(MU/a); the velocity leads the position by a quarter turn, hence the
    // components -vc sin L and vc cos L.
    const double vc = std::sqrt(MU / a);
    for (double L : {-7.0, -2.0, 0.0, 0.5, 1.5707963267948966, 3.0, 4.0, 12.0}) {
        for (PositionAngle kind : {MEAN_LONGITUDE, ECCENTRIC_LONGITUDE, TRUE_LONGITUDE}) {
            const CartesianCoordinates c = equinoctial(a, 0, 0, 0, 0, L, kind).cartesian();
            EXPECT_NEAR(c.position.x, a * std::cos(L), 1e-8) << L;
            EXPECT_NEAR(c.position.y, a * std::sin(L), 1e-8) << L;
            EXPECT_EQ(c.position.z, 0.0);
            EXPECT_NEAR(c.velocity.x, -vc * std::sin(L), 1e-11) << L;
            EXPECT_NEAR(c.velocity.y, vc * std::cos(L), 1e-11) << L;
            EXPECT_EQ(c.velocity.z, 0.0);
            // The acceleration is expected to be exactly zero, not just small.
            EXPECT_EQ(c.acceleration.x, 0.0);
            EXPECT_EQ(c.acceleration.y, 0.0);
            EXPECT_EQ(c.acceleration.z, 0.0);
        }
    }
}

// With ex = ey = 0 the Kepler equation reduces to F = lM, so the stored mean longitude must come
// back bit for bit as the true longitude, even at 100 rad and with a nonzero hx, hy.
TEST(EquinoctialLongitudes, MeanLongitudeOnCircleIsTrueLongitude) {
    for (double L : {-3.0, 0.0, 1.0, 100.0}) {
        const EquinoctialOrbit o = equinoctial(7e6, 0, 0, 0.1, 0.2, L, MEAN_LONGITUDE);
        EXPECT_EQ(o.trueLongitude(), L);
        EXPECT_EQ(o.meanToEccentric(L), L);
    }
}

// F -> lv -> F is the identity for every F, and lv stays within pi of F.
TEST(EquinoctialLongitudes, EccentricTrueRoundTrip) {
    for (double e : {0.0, 0.01, 0.3, 0.7, 0.95, 0.999}) {
        for (double phase : {0.0, 1.0, 2.5, -2.0, 4.0}) {
            const double ex = e * std::cos(phase), ey = e * std::sin(phase);
            for (int k = -40; k <= 40; ++k) {
                // Steps of 0.25 run F from -9.997 to 10.003, crossing several turns in both
                // directions; the 0.003 offset means F is never exactly zero.
                const double F = 0.25 * k + 0.003;
                // Only ex and ey of this orbit change from case to case; its own longitude is
                // fixed at 0.
                const EquinoctialOrbit base = equinoctial(1e7, ex, ey, 0.0, 0.0, 0.0, TRUE_LONGITUDE);
                const double lv = base.eccentricToTrueLongitude(F);
                // The true longitude must stay on the same turn as F: their difference stays below
                // pi in size for every tested e below 1.
                ASSERT_LT(std::fabs(lv - F), kPi);
                const EquinoctialOrbit o = equinoctial(1e7, ex, ey, 0.0, 0.0, lv, TRUE_LONGITUDE);
                // The tolerance grows with |F| because rounding of a large angle grows, and with
                // 1/(1-e) because the conversion worsens near e = 1; for e = 0.999 and F = 10.003
                // it allows about 4e-15 * 10.003 / 0.001, roughly 4e-11.
                ASSERT_NEAR(o.trueToEccentricLongitude(), F, 4e-15 * std::fmax(1.0, std::fabs(F)) / (1 - e))
                    << "e=" << e << " phase=" << phase << " F=" << F;
            }
        }
    }
}

// After construction from a mean longitude, the eccentric longitude satisfies the
// equinoctial Kepler equation lM = F - ex sin F + ey cos F.
TEST(EquinoctialLongitudes, MeanLongitudeSolvesEquinoctialKepler) {
    for (double e : {0.001, 0.2, 0.6, 0.9}) {
        for (double phase : {0.3, 2.0, -1.3}) {
            const double ex = e * std::cos(phase), ey = e * std::sin(phase);
            for (int k = -24; k <= 24; ++k) {
                // lM runs from -12 to 12 in half-radian steps, so several multiples of 2 pi are
                // crossed.
                const double lM = 0.5 * k;
                const EquinoctialOrbit o = equinoctial(1e7, ex, ey, 0.3, -0.1, lM, MEAN_LONGITUDE);
                // The eccentric longitude is recovered from the stored state and fed back into the
                // equinoctial Kepler equation, which must reproduce the requested lM to a relative
                // 1e-13.
                const double F = o.trueToEccentricLongitude();
                EXPECT_NEAR(F - ex * std::sin(F) + ey * std::cos(F), lM,
                            1e-13 * std::fmax(1.0, std::fabs(lM)))
                    << "e=" << e << " phase=" << phase << " lM=" << lM;
            }
        }
    }
}

// Classical elements: semi-major axis, eccentricity, inclination, argument of perigee, RAAN and
// mean anomaly, the angles in radians.
struct OrbitCase {
    double a, e, i, aop, raan, M;
};

class EquinoctialVsKeplerian : public ::testing::TestWithParam<OrbitCase> {};

// The same orbit given in equinoctial and in Keplerian elements has the same
// position and velocity, whichever anomaly/longitude kind is used.
TEST_P(EquinoctialVsKeplerian, SameCartesianCoordinates) {
    const OrbitCase c = GetParam();
    const KeplerianOrbit k(c.a, c.e, c.i, c.aop, c.raan, c.M, MEAN_ANOMALY, nullptr, Epoch(), MU);
    // The inclination vector has length tan(i/2) and points along raan; for i = 0.9 that length is
    // tan(0.45), about 0.483.
    const double t = std::tan(0.5 * c.i);
    // The eccentricity vector is rotated by the longitude of perigee, aop + raan.
    const double ex = c.e * std::cos(c.aop + c.raan), ey = c.e * std::sin(c.aop + c.raan);
    const double hx = t * std::cos(c.raan), hy = t * std::sin(c.raan);
    // Mean longitude is raan + aop + M; the other two constructions take the true longitude and
    // eccentric anomaly from the Keplerian orbit, so all three describe the same point.
    const EquinoctialOrbit byMean = equinoctial(c.a, ex, ey, hx, hy, c.raan + c.aop + c.M, MEAN_LONGITUDE);
    const EquinoctialOrbit byTrue = equinoctial(c.a, ex, ey, hx, hy, k.trueLongitude(), TRUE_LONGITUDE);
    const EquinoctialOrbit byEcc = equinoctial(c.a, ex, ey, hx, hy,
                                               c.raan + c.aop + k.trueToEccentricAnomaly(),
                                               ECCENTRIC_LONGITUDE);
    const V3 rk = v3(k.cartesian().position), vk = v3(k.cartesian().velocity);
    for (const EquinoctialOrbit* o : {&byMean, &byTrue, &byEcc}) {
        // Position must agree to 1e-12 of a and velocity to 1e-12 of its own size, while the
        // semi-major axis must come back exactly.
        EXPECT_LE(dist(v3(o->cartesian().position), rk), 1e-12 * c.a);
        EXPECT_LE(dist(v3(o->cartesian().velocity), vk), 1e-12 * norm(vk));
        EXPECT_NEAR(o->semiMajorAxis(), c.a, 0.0);
        EXPECT_NEAR(o->ecc(), c.e, 1e-15);
        EXPECT_NEAR(o->inc(), c.i, 1e-14);
        EXPECT_NEAR(o->hx(), k.hx(), 1e-15);
        EXPECT_NEAR(o->hy(), k.hy(), 1e-15);
        // Mean motion is sqrt(MU / a^3), e.g. about 1.08e-3 rad per time unit for a = 7e6 if MU is
        // near 3.986e14.
        EXPECT_NEAR(o->meanMotion(), std::sqrt(MU / (c.a * c.a * c.a)), 1e-18);
    }
    // Checks the reverse mapping as well: the Keplerian orbit's own ex, ey equal the values built
    // above.
    EXPECT_NEAR(k.ex(), ex, 1e-16);
    EXPECT_NEAR(k.ey(), ey, 1e-16);
}

// Independent of the Keplerian code: energy, angular momentum and the direction of
// the orbit normal (sin i sin W, -sin i cos W, cos i).
TEST_P(EquinoctialVsKeplerian, TwoBodyInvariants) {
    const OrbitCase c = GetParam();
    const double t = std::tan(0.5 * c.i);
    const EquinoctialOrbit o = equinoctial(c.a, c.e * std::cos(c.aop + c.raan), c.e * std::sin(c.aop + c.raan),
                                           t * std::cos(c.raan), t * std::sin(c.raan),
                                           c.raan + c.aop + c.M, MEAN_LONGITUDE);
    const V3 r = v3(o.cartesian().position), v = v3(o.cartesian().velocity);
    // Vis-viva: the specific energy must be -MU/(2a); comparing the ratio with 1 keeps the
    // tolerance relative for any a.
    EXPECT_NEAR(energy(r, v, MU) / (-MU / (2 * c.a)), 1.0, 1e-13);
    const V3 h = cross(r, v);
    const double hn = norm(h);
    // The angular momentum size must be sqrt(MU a (1 - e^2)), again as a ratio to 1.
    EXPECT_NEAR(hn / std::sqrt(MU * c.a * (1 - c.e * c.e)), 1.0, 1e-13);
    // The unit orbit normal must be (sin i sin raan, -sin i cos raan, cos i), which ties hx, hy
    // back to i and raan.
    EXPECT_NEAR(h[0] / hn, std::sin(c.i) * std::sin(c.raan), 1e-14);
    EXPECT_NEAR(h[1] / hn, -std::sin(c.i) * std::cos(c.raan), 1e-14);
    EXPECT_NEAR(h[2] / hn, std::cos(c.i), 1e-14);
}

// The velocity is the time derivative of the position (dr/dt = n dr/dlM).
TEST_P(EquinoctialVsKeplerian, VelocityIsDerivativeOfPosition) {
    const OrbitCase c = GetParam();
    const double t = std::tan(0.5 * c.i);
    const double ex = c.e * std::cos(c.aop + c.raan), ey = c.e * std::sin(c.aop + c.raan);
    const double hx = t * std::cos(c.raan), hy = t * std::sin(c.raan);
    // h = 1e-4 rad is small enough that the second-order error of the central difference stays
    // well under the 1e-7 tolerance, yet large enough that rounding in the positions does not
    // dominate.
    const double lM = c.raan + c.aop + c.M, h = 1e-4;
    const EquinoctialOrbit o = equinoctial(c.a, ex, ey, hx, hy, lM, MEAN_LONGITUDE);
    const V3 rp = v3(equinoctial(c.a, ex, ey, hx, hy, lM + h, MEAN_LONGITUDE).cartesian().position);
    const V3 rm = v3(equinoctial(c.a, ex, ey, hx, hy, lM - h, MEAN_LONGITUDE).cartesian().position);
    const double n = o.meanMotion();
    // Central difference in mean longitude, scaled by n because lM advances at n per unit time.
    const V3 fd = {(rp[0] - rm[0]) / (2 * h) * n, (rp[1] - rm[1]) / (2 * h) * n,
                   (rp[2] - rm[2]) / (2 * h) * n};
    const V3 v = v3(o.cartesian().velocity);
    EXPECT_LE(dist(fd, v) / norm(v), 1e-7);
}

// Six orbits span near-circular to e = 0.95, prograde to retrograde (i = 2.8 and 3.0 exceed pi/2),
// and angles outside one turn such as M = 25 and raan = 4.
INSTANTIATE_TEST_SUITE_P(Orbits, EquinoctialVsKeplerian,
                         ::testing::Values(OrbitCase{7e6, 0.001, 0.9, 0.5, 0.1, 0.2},
                                           OrbitCase{2.4e7, 0.73, 0.12, -2.0, 4.0, 2.5},
                                           OrbitCase{4.2e7, 0.3, 1.5, 5.0, -1.0, -2.0},
                                           OrbitCase{1e7, 0.95, 2.8, 1.0, 0.5, 3.0},
                                           OrbitCase{6.8e6, 0.05, 0.4, 2.0, 3.0, 25.0},
                                           OrbitCase{3e7, 0.5, 3.0, -0.7, 1.9, -9.0}));

// The Cartesian state must be bit-for-bit identical after an explicit recompute and in a copy;
// orbitKind is expected to be 301 for this type.
TEST(EquinoctialOrbit, RecordsFrameKindAndStableCache) {
    const EquinoctialOrbit o = equinoctial(9e6, 0.1, -0.2, 0.05, 0.3, 2.0, MEAN_LONGITUDE);
    EXPECT_EQ(o.frame, EME2000);
    EXPECT_EQ(o.orbitKind, 301);
    EXPECT_EQ(o.mu, MU);
    const CartesianCoordinates first = o.cartesian();
    o.computeCartesian();
    const CartesianCoordinates second = o.cartesian();
    EXPECT_EQ(first.position.x, second.position.x);
    EXPECT_EQ(first.velocity.z, second.velocity.z);
    const EquinoctialOrbit copy = o;
    EXPECT_EQ(copy.cartesian().position.y, first.position.y);
}

// kind is an int so that a value outside the PositionAngle names, such as 106, can be cast in.
struct EquinoctialReject {
    double ex, ey;
    int kind;
    const char* message;
};

class EquinoctialRejects : public ::testing::TestWithParam<EquinoctialReject> {};

// Each case must throw QuorvelLibException whose text matches exactly, including the trailing
// newline and the six-decimal formatting of the elements.
TEST_P(EquinoctialRejects, WithTheMessage) {
    const EquinoctialReject c = GetParam();
    try {
        EquinoctialOrbit o(7e6, c.ex, c.ey, 0.0, 0.0, 1.0, static_cast<PositionAngle>(c.kind), nullptr,
                           Epoch(), MU);
        FAIL() << "no exception";
    } catch (const QuorvelLibException& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

const char* const kNotSupported =
    "EquinoctialOrbit::EquinoctialOrbit  PositionAngle type not supported! Must be one of "
    "{MEAN_LONGITUDE, ECCENTRIC_LONGITUDE, TRUE_LONGITUDE}\n";

// Eccentricity vectors of size 1, 1 and about 1.27 must be refused with the element dump, while
// anomaly kinds and an unknown value share one message.
INSTANTIATE_TEST_SUITE_P(
    Messages, EquinoctialRejects,
    ::testing::Values(
        EquinoctialReject{1.0, 0.0, MEAN_LONGITUDE,
                          "*** ERROR: EquinoctialOrbit : Hyperbolic orbit not handled!\n"
                          "OE: sma=7000000.000000, ex=1.000000, ey=0.000000, hx=0.000000, hy=0.000000\n"},
        EquinoctialReject{0.0, -1.0, TRUE_LONGITUDE,
                          "*** ERROR: EquinoctialOrbit : Hyperbolic orbit not handled!\n"
                          "OE: sma=7000000.000000, ex=0.000000, ey=-1.000000, hx=0.000000, hy=0.000000\n"},
        EquinoctialReject{0.9, 0.9, ECCENTRIC_LONGITUDE,
                          "*** ERROR: EquinoctialOrbit : Hyperbolic orbit not handled!\n"
                          "OE: sma=7000000.000000, ex=0.900000, ey=0.900000, hx=0.000000, hy=0.000000\n"},
        EquinoctialReject{0.1, 0.0, MEAN_ANOMALY, kNotSupported},
        EquinoctialReject{0.1, 0.0, ECCENTRIC_ANOMALY, kNotSupported},
        EquinoctialReject{0.1, 0.0, TRUE_ANOMALY, kNotSupported},
        EquinoctialReject{0.0, 0.0, 106, kNotSupported}));

// With sma = 1e300 the six-decimal form would need hundreds of digits; the message is expected to
// stop at 255 characters and still begin with its fixed prefix.
TEST(EquinoctialRejects, HugeValuesStayWithinTheMessageBuffer) {
    try {
        EquinoctialOrbit o(1e300, 1.0, 0.0, 1e200, 0.0, 0.0, MEAN_LONGITUDE, nullptr, Epoch(), MU);
        FAIL() << "no exception";
    } catch (const QuorvelLibException& e) {
        const std::string m = e.what();
        EXPECT_EQ(m.size(), 255u);
        EXPECT_EQ(m.rfind("*** ERROR: EquinoctialOrbit : Hyperbolic orbit not handled!\nOE: sma=1000", 0), 0u);
    }
}

// NaN, infinite elements and a longitude of 1e300 must either throw QuorvelLibException or return;
// the test passes as long as construction and cartesian() finish.
TEST(EquinoctialRejects, NonFiniteInputsTerminate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> inputs = {
        {nan, 0.1, 0.1, 0.1, 0.1, 1.0}, {7e6, nan, 0.1, 0.1, 0.1, 1.0}, {7e6, 0.1, nan, 0.1, 0.1, 1.0},
        {7e6, 0.1, 0.1, nan, 0.1, 1.0}, {7e6, 0.1, 0.1, 0.1, 0.1, nan}, {7e6, 0.1, 0.1, 0.1, 0.1, inf},
        {inf, 0.1, 0.1, 0.1, 0.1, 1.0}, {7e6, 0.1, 0.1, inf, 0.1, 1.0}, {7e6, 0.1, 0.1, 0.1, 0.1, 1e300}};
    for (const auto& x : inputs) {
        for (PositionAngle kind : {MEAN_LONGITUDE, ECCENTRIC_LONGITUDE, TRUE_LONGITUDE}) {
            try {
                EquinoctialOrbit o(x[0], x[1], x[2], x[3], x[4], x[5], kind, nullptr, Epoch(), MU);
                (void)o.cartesian();
            } catch (const QuorvelLibException&) {
            }
        }
    }
    SUCCEED();
}

}  // namespace
