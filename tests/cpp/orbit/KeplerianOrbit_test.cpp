// Keplerian orbit: Kepler solvers, anomaly conversions, Cartesian coordinates,
// rejections and conic propagation by Lagrange coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "OrbitTestSupport.h"
#include "orbit/Constants.h"
#include "orbit/KeplerianOrbit.h"
#include "orbit/QuorvelLibException.h"

using namespace orbit_test;

namespace {

const double kPi = qv::PI;

// Builds an orbit with a = 7e6 m, the given eccentricity, and every angle and the true anomaly at
// zero. The tests use it only as an object on which to call the anomaly solvers at that
// eccentricity.
KeplerianOrbit circleWithEcc(double e) {
    return KeplerianOrbit(7e6, e, 0.0, 0.0, 0.0, 0.0, TRUE_ANOMALY, nullptr, Epoch(), MU);
}

// E - e sin E in extended precision, with E - sin E summed as its series so that
// the reference does not suffer from cancellation near the pericentre of e -> 1.
long double keplerLhs(long double E, long double e) {
    // Uses E - e sin E = (1 - e) sin E + (E - sin E). The only small difference left is then the
    // series for E - sin E, whose terms are each small for small E.
    long double x = (1.0L - e) * sinl(E);
    long double term = E;
    long double k = 0.0L;
    for (int n = 0; n < 40; ++n) {
        k += 2.0L;
        // Each pass turns the term E^(2n+1)/(2n+1)! into -E^(2n+3)/(2n+3)!. Subtracting it first
        // adds E^3/6, then removes E^5/120, and so on; for E = 0.1 the first pass adds about
        // 1.667e-4. Forty terms leave a negligible tail for any |E| up to pi.
        term *= -E * E / (k * (k + 1.0L));
        x -= term;
    }
    return x;
}

// ---------------------------------------------------------------- Kepler solvers

class EllipticKepler : public ::testing::TestWithParam<double> {};

TEST_P(EllipticKepler, ResidualAtRoundingLevelForAllMeanAnomalies) {
    // The parameter is the eccentricity, from 0 up to within 1e-12 of one.
    const double e = GetParam();
    const KeplerianOrbit orbit = circleWithEcc(e);
    std::vector<double> ms;
    // 2001 mean anomalies from -10 to 10 in steps of 0.01, reaching more than one and a half
    // revolutions each way with no reduction.
    for (int k = -1000; k <= 1000; ++k) ms.push_back(0.01 * k);
    for (int k = 1; k <= 16; ++k) {
        // Magnitudes down to 1e-16 probe the pericentre, where E - e sin E cancels for e near one.
        ms.push_back(std::pow(10.0, -k));
        ms.push_back(-std::pow(10.0, -k));
    }
    // Multiples of pi and a value just below pi probe the apocentre and the revolution boundaries.
    for (double m : {kPi, -kPi, 2 * kPi, -2 * kPi, kPi - 1e-12, 1.0 / 6.0, -1.0 / 6.0}) ms.push_back(m);
    for (double M : ms) {
        const long double E = orbit.meanToEllipticEccentric(M);
        // The residual is evaluated in long double so that the check adds no cancellation of its
        // own. The 4e-15 bound is absolute, about two ulps of M when |M| is near 10.
        const long double residual = E - (long double)e * sinl(E) - (long double)M;
        ASSERT_LE(std::fabs((double)residual), 4e-15) << "e=" << e << " M=" << M;
    }
}

// 1.0 - 1e-12 leaves 1 - e near 1e-12, where 1 - e cos E in plain double loses most of its digits.
INSTANTIATE_TEST_SUITE_P(Eccentricities, EllipticKepler,
                         ::testing::Values(0.0, 1e-6, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99, 0.999,
                                           0.999999, 1.0 - 1e-9, 1.0 - 1e-12));

// Near the pericentre of an almost parabolic orbit E is ill-determined by a plain
// Newton iteration in double precision; the solver must still give E to a few ulps.
TEST(EllipticKepler, NearParabolicSmallMeanAnomalyAccurateInE) {
    for (double e : {0.99, 0.9999, 0.999999, 1.0 - 1e-9}) {
        const KeplerianOrbit orbit = circleWithEcc(e);
        for (double M : {1e-12, 1e-9, 1e-6, 1e-4, 1e-2, -1e-7}) {
            // Reference: Newton in extended precision on the cancellation-free form.
            long double E = cbrtl(6.0L * M);
            for (int it = 0; it < 100; ++it) {
                const long double s = sinl(0.5L * E);
                // The derivative 1 - e cos E is written as (1 - e) + 2e sin^2(E/2), which has no
                // cancellation near E = 0. The start cbrt(6M) comes from E - e sin E being about
                // E^3/6 when e is near one, and it keeps the sign of M for M = -1e-7.
                E -= (keplerLhs(E, e) - M) / ((1.0L - e) + 2.0L * e * s * s);
            }
            const double got = orbit.meanToEllipticEccentric(M);
            // The bound is on the relative error of E itself, about two ulps. This is stricter
            // than a small residual in M, because dM/dE is tiny at the pericentre.
            EXPECT_LE(std::fabs((double)((got - E) / E)), 5e-16) << "e=" << e << " M=" << M;
        }
    }
}

TEST(EllipticKepler, ZeroMeanAnomalyAndCircle) {
    for (double e : {0.0, 0.3, 0.9, 0.999999}) {
        // M = 0 must give exactly 0 for every eccentricity, not merely a tiny value.
        EXPECT_EQ(circleWithEcc(e).meanToEllipticEccentric(0.0), 0.0) << e;
    }
    for (double M : {-7.5, -1.0, 0.2, 3.0, 9.9}) {
        // With e = 0 Kepler's equation is E = M. The solver must return M within 2e-15 relative,
        // including values of |M| beyond one revolution.
        EXPECT_NEAR(circleWithEcc(0.0).meanToEllipticEccentric(M), M, 2e-15 * std::fabs(M));
    }
}

TEST(EllipticKepler, KeepsTheRevolutionOfTheMeanAnomaly) {
    const KeplerianOrbit orbit = circleWithEcc(0.4);
    const double E = orbit.meanToEllipticEccentric(1.0);
    for (int k : {-3, -1, 1, 2, 5}) {
        // Adding k revolutions to M must add k revolutions to E, because the solver keeps the
        // revolution of M. For example, M = 1 + 4pi gives E(1) + 4pi.
        EXPECT_NEAR(orbit.meanToEllipticEccentric(1.0 + 2 * kPi * k), E + 2 * kPi * k, 1e-13) << k;
    }
}

struct NewtonCase {
    double M, e;
};

// Orbit::Mean2EccentricAnomaly is a static solver taking M and e directly. At M = 0 its result
// need only be near zero, but at e = 0 it must hand M back exactly.
TEST(Mean2EccentricAnomaly, SpecialValues) {
    for (double e : {0.0, 0.1, 0.5, 0.9, 0.99}) {
        EXPECT_NEAR(Orbit::Mean2EccentricAnomaly(0.0, e), 0.0, 1e-13) << e;
    }
    for (double M : {-9.0, -1.0, 0.0, 0.5, 3.0, 10.0}) {
        EXPECT_EQ(Orbit::Mean2EccentricAnomaly(M, 0.0), M);
    }
}

TEST(Mean2EccentricAnomaly, SolvesKeplersEquation) {
    for (double e : {0.01, 0.1, 0.5, 0.8, 0.95}) {
        for (int k = -100; k <= 100; ++k) {
            const double M = 0.1 * k;
            const double E = Orbit::Mean2EccentricAnomaly(M, e);
            // Checked as a residual in M within 1e-12, for M from -10 to 10 in steps of 0.1.
            ASSERT_NEAR(E - e * std::sin(E), M, 1e-12) << "e=" << e << " M=" << M;
        }
    }
}

class HyperbolicKepler : public ::testing::TestWithParam<double> {};

// The Halley iteration starts at H = -M, on the far side of the root, and for some
// mean anomalies it is thrown far off (or overflows) and runs out of steps. Every
// answer it does give must solve the equation; every other case must be reported.
TEST_P(HyperbolicKepler, AnswersSolveTheEquationOrFailureIsReported) {
    const double e = GetParam();
    // A negative semi-major axis with e > 1 describes a hyperbola; the rejection cases below show
    // that a positive one is refused.
    const KeplerianOrbit hyperbola(-7e6, e, 0.0, 0.0, 0.0, 0.0, TRUE_ANOMALY, nullptr, Epoch(), MU);
    int solved = 0;
    for (int k = -80; k <= 80; ++k) {
        const double M = 0.25 * k;
        double H;
        try {
            H = hyperbola.meanToHyperbolicEccentric(M);
        } catch (const QuorvelLibException& x) {
            // A failure must arrive as this exact message, never as a NaN anomaly.
            EXPECT_STREQ(x.what(), "meanToHyperbolicEccentric error!");
            continue;
        }
        ++solved;
        // The bound scales with |M| above one and has a 1e-15 floor near M = 0.
        EXPECT_NEAR(e * std::sinh(H) - H, M, 1e-14 * std::fmax(1.0, std::fabs(M)) + 1e-15)
            << "e=" << e << " M=" << M;
    }
    // At least 120 of the 161 mean anomalies from -20 to 20 must be solved.
    EXPECT_GE(solved, 120) << "e=" << e;
}

INSTANTIATE_TEST_SUITE_P(Eccentricities, HyperbolicKepler,
                         ::testing::Values(1.01, 1.1, 1.5, 2.0, 5.0, 30.0));

TEST(HyperbolicKepler, ModerateAnomaliesConverge) {
    const struct {
        double e, M;
    } cases[] = {{1.5, 1.0}, {1.5, -2.0}, {2.0, 0.5}, {2.0, 7.5}, {2.0, -7.5}, {5.0, 11.5}, {30.0, 20.0}};
    for (const auto& c : cases) {
        const KeplerianOrbit h(-7e6, c.e, 0.0, 0.0, 0.0, 0.0, TRUE_ANOMALY, nullptr, Epoch(), MU);
        // These pairs, up to M = 20 at e = 30, must converge rather than throw.
        const double H = h.meanToHyperbolicEccentric(c.M);
        EXPECT_NEAR(c.e * std::sinh(H) - H, c.M, 1e-13) << c.e << " " << c.M;
    }
}

TEST(HyperbolicKepler, OverflowIsReportedNotReturnedAsNaN) {
    // sinh overflows on the first iterate: the step is NaN, which must count as a
    // failure to converge rather than a converged NaN anomaly.
    try {
        // The constructor itself solves Kepler's equation for a MEAN_ANOMALY input. With M = 1000
        // the exception therefore comes from construction, and the FAIL after it must not be
        // reached.
        KeplerianOrbit h(-7e6, 2.0, 0.3, 0.0, 0.0, 1000.0, MEAN_ANOMALY, nullptr, Epoch(), MU);
        FAIL() << "no exception";
    } catch (const QuorvelLibException& e) {
        EXPECT_STREQ(e.what(), "meanToHyperbolicEccentric error!");
    }
}

TEST(HyperbolicKepler, IterationLimitIsReported) {
    // Far from the start H = -M the iteration gains about two units per step and
    // runs out of steps.
    EXPECT_THROW(KeplerianOrbit(-7e6, 2.0, 0.3, 0.0, 0.0, 200.0, MEAN_ANOMALY, nullptr, Epoch(), MU),
                 QuorvelLibException);
    // A first Halley step that overflows sinh gives NaN steps: reported too.
    EXPECT_THROW(KeplerianOrbit(-7e6, 1.01, 0.3, 0.0, 0.0, 1.75, MEAN_ANOMALY, nullptr, Epoch(), MU),
                 QuorvelLibException);
}

// ---------------------------------------------------------------- anomalies

TEST(Anomalies, EccentricTrueRoundTripAndHalfAngleRelation) {
    for (double e : {0.0, 0.05, 0.5, 0.9, 0.999}) {
        const KeplerianOrbit ref = circleWithEcc(e);
        for (int k = -40; k <= 40; ++k) {
            // E runs from -9.99 to 10.01, past one revolution in each direction.
            const double E = 0.25 * k + 0.01;
            const double nu = ref.eccentricToTrueAnomaly(E);
            // tan(nu/2) = sqrt((1+e)/(1-e)) tan(E/2), and nu stays within pi of E.
            EXPECT_LT(std::fabs(nu - E), kPi);
            // The half-angle formula fixes nu only modulo 2pi, so angleDiff compares the two on
            // the circle. The check just above pins nu to the same revolution as E.
            EXPECT_NEAR(angleDiff(nu, 2.0 * std::atan(std::sqrt((1 + e) / (1 - e)) * std::tan(0.5 * E))),
                        0.0, 1e-9)
                << "e=" << e << " E=" << E;
            // Rebuilding the orbit from nu and converting back must recover E itself, revolution
            // included.
            const KeplerianOrbit o(7e6, e, 0.0, 0.0, 0.0, nu, TRUE_ANOMALY, nullptr, Epoch(), MU);
            EXPECT_NEAR(o.trueToEccentricAnomaly(), E, 1e-13 * std::fmax(1.0, std::fabs(E)))
                << "e=" << e << " E=" << E;
            // The mean anomaly follows E without reduction into one revolution.
            EXPECT_NEAR(o.meanAnomaly(), E - e * std::sin(E), 1e-13 * std::fmax(1.0, std::fabs(E)));
        }
    }
}

TEST(Anomalies, HyperbolicAnomalyRelations) {
    const double e = 1.7;
    for (double H : {-3.0, -1.0, -0.1, 0.0, 0.4, 2.5}) {
        // The orbit is built from the hyperbolic anomaly H, passed as ECCENTRIC_ANOMALY, with a =
        // -9e6 and e = 1.7.
        const KeplerianOrbit o(-9e6, e, 0.2, 0.1, 0.3, H, ECCENTRIC_ANOMALY, nullptr, Epoch(), MU);
        // tanh(H/2) = sqrt((e-1)/(e+1)) tan(nu/2)
        EXPECT_NEAR(std::tanh(0.5 * H), std::sqrt((e - 1) / (e + 1)) * std::tan(0.5 * o.trueAnomaly()),
                    1e-14);
        EXPECT_NEAR(o.trueToEccentricAnomaly(), H, 1e-13);
        EXPECT_NEAR(o.meanAnomaly(), e * std::sinh(H) - H, 1e-13);
        // Rebuilding from the computed mean anomaly goes through the hyperbolic Kepler solver and
        // must land on the same true anomaly.
        const KeplerianOrbit m(-9e6, e, 0.2, 0.1, 0.3, o.meanAnomaly(), MEAN_ANOMALY, nullptr, Epoch(), MU);
        EXPECT_NEAR(m.trueAnomaly(), o.trueAnomaly(), 1e-13);
    }
}

TEST(Anomalies, MeanAnomalyZeroIsPericentre) {
    for (double e : {0.0, 0.1, 0.6, 0.95}) {
        const KeplerianOrbit o(7e6, e, 0.4, 1.0, 2.0, 0.0, MEAN_ANOMALY, nullptr, Epoch(), MU);
        // Mean anomaly zero maps exactly to true anomaly zero. The radius there is the pericentre
        // distance a(1 - e), e.g. 6.3e6 m for e = 0.1.
        EXPECT_EQ(o.trueAnomaly(), 0.0) << e;
        EXPECT_NEAR(norm(v3(o.cartesian().position)), 7e6 * (1 - e), 1e-8);
    }
}

// ---------------------------------------------------------------- Cartesian coordinates

TEST(KeplerianCartesian, CircularEquatorialReference) {
    const KeplerianOrbit o(7e6, 0.0, 0.0, 0.0, 0.0, 0.0, TRUE_ANOMALY, nullptr, Epoch(), MU);
    const CartesianCoordinates c = o.cartesian();
    // With every angle zero the point lies on the x axis at r = a. It moves along y at the
    // circular speed sqrt(MU/a), about 7546 m/s, and each acceleration component is zero.
    EXPECT_DOUBLE_EQ(c.position.x, 7e6);
    EXPECT_EQ(c.position.y, 0.0);
    EXPECT_EQ(c.position.z, 0.0);
    EXPECT_EQ(c.velocity.x, 0.0);
    EXPECT_DOUBLE_EQ(c.velocity.y, std::sqrt(MU / 7e6));
    EXPECT_EQ(c.velocity.z, 0.0);
    EXPECT_EQ(c.acceleration.x, 0.0);
    EXPECT_EQ(c.acceleration.y, 0.0);
    EXPECT_EQ(c.acceleration.z, 0.0);
}

struct ConicCase {
    // Elements are in metres and radians, and a < 0 with e > 1 gives a hyperbola. kind says
    // whether anomaly is a mean, eccentric or true anomaly.
    double a, e, i, aop, raan, anomaly;
    PositionAngle kind;
};

class KeplerianCartesian : public ::testing::TestWithParam<ConicCase> {};

// Energy, angular momentum and the elements recovered from r and v by the standard
// vector method must reproduce the orbit.
TEST_P(KeplerianCartesian, ElementsRecoveredFromPositionVelocity) {
    const ConicCase c = GetParam();
    const KeplerianOrbit o(c.a, c.e, c.i, c.aop, c.raan, c.anomaly, c.kind, nullptr, Epoch(), MU);
    const CartesianCoordinates cc = o.cartesian();
    const V3 r = v3(cc.position), v = v3(cc.velocity);
    // -MU/(2a) is the specific energy for ellipses and hyperbolas alike; it is positive when a <
    // 0.
    EXPECT_NEAR(energy(r, v, MU) / (-MU / (2 * c.a)), 1.0, 1e-13);
    // |r x v| = sqrt(MU a (1 - e^2)). For a hyperbola both a and 1 - e^2 are negative, so the root
    // stays real.
    EXPECT_NEAR(norm(cross(r, v)) / std::sqrt(MU * c.a * (1 - c.e * c.e)), 1.0, 1e-13);
    // elementsFromRv needs an inclined, non-circular orbit, which each case here is.
    const Elements el = elementsFromRv(r, v, MU);
    EXPECT_NEAR(el.a / c.a, 1.0, 1e-12);
    EXPECT_NEAR(el.e, c.e, 1e-13);
    EXPECT_NEAR(el.i, c.i, 1e-13);
    EXPECT_NEAR(angleDiff(el.raan, c.raan), 0.0, 1e-13);
    EXPECT_NEAR(angleDiff(el.aop, c.aop), 0.0, 1e-12);
    EXPECT_NEAR(angleDiff(el.nu, o.trueAnomaly()), 0.0, 1e-12);
    // The tolerance is zero, so trueLongitude must equal raan + aop + trueAnomaly exactly after
    // wrapping.
    EXPECT_NEAR(angleDiff(o.trueLongitude(), c.raan + c.aop + o.trueAnomaly()), 0.0, 0.0);
    // ex and ey are the components of the eccentricity vector, so their squares sum to e^2.
    EXPECT_NEAR(o.ex() * o.ex() + o.ey() * o.ey(), c.e * c.e, 1e-15);
    // The direction of (hx, hy) is the node. It is compared with raan brought into (-pi, pi]
    // through atan2.
    EXPECT_NEAR(std::atan2(o.hy(), o.hx()), std::atan2(std::sin(c.raan), std::cos(c.raan)), 1e-14);
}

// The velocity is the time derivative of the position: dr/dt = n dr/dM.
TEST_P(KeplerianCartesian, VelocityIsDerivativeOfPosition) {
    const ConicCase c = GetParam();
    const KeplerianOrbit o(c.a, c.e, c.i, c.aop, c.raan, c.anomaly, c.kind, nullptr, Epoch(), MU);
    const double M = o.meanAnomaly();
    // Central difference in mean anomaly with step 1e-4. Its truncation error, of order h^2, fits
    // within the 1e-7 relative bound.
    const double h = 1e-4;
    const KeplerianOrbit plus(c.a, c.e, c.i, c.aop, c.raan, M + h, MEAN_ANOMALY, nullptr, Epoch(), MU);
    const KeplerianOrbit minus(c.a, c.e, c.i, c.aop, c.raan, M - h, MEAN_ANOMALY, nullptr, Epoch(), MU);
    const V3 rp = v3(plus.cartesian().position), rm = v3(minus.cartesian().position);
    const double n = o.meanMotion();
    // Multiplying dr/dM by the mean motion n turns it into dr/dt, since M grows as n t.
    const V3 fd = {(rp[0] - rm[0]) / (2 * h) * n, (rp[1] - rm[1]) / (2 * h) * n,
                   (rp[2] - rm[2]) / (2 * h) * n};
    const V3 v = v3(o.cartesian().velocity);
    EXPECT_LE(dist(fd, v) / norm(v), 1e-7);
}

// The set mixes all three anomaly kinds and angles outside (-pi, pi], such as raan 4.0 and aop
// 5.0. It also has a mean anomaly of 12 beyond one revolution, a retrograde inclination of 2.8 and
// three hyperbolas.
INSTANTIATE_TEST_SUITE_P(
    Conics, KeplerianCartesian,
    ::testing::Values(ConicCase{7e6, 0.01, 0.5, 0.3, 1.2, 0.7, MEAN_ANOMALY},
                      ConicCase{2.4e7, 0.7, 0.12, -2.0, 4.0, 2.5, MEAN_ANOMALY},
                      ConicCase{4.2e7, 0.3, 1.5, 5.0, -1.0, -2.0, ECCENTRIC_ANOMALY},
                      ConicCase{1e7, 0.95, 2.8, 1.0, 0.5, 3.0, TRUE_ANOMALY},
                      ConicCase{8e6, 0.2, 0.9, 2.0, 3.0, 12.0, MEAN_ANOMALY},
                      ConicCase{-8e6, 1.5, 0.6, 0.5, 1.0, 1.3, MEAN_ANOMALY},
                      ConicCase{-2e7, 3.0, 2.0, -1.0, 2.5, -0.8, TRUE_ANOMALY},
                      ConicCase{-5e6, 1.2, 0.3, 0.2, 0.7, -1.5, ECCENTRIC_ANOMALY}));

// Mean, eccentric and true anomaly describing the same point give the same state.
TEST(KeplerianCartesian, AnomalyKindsAgree) {
    const double a = 1.5e7, e = 0.45, i = 0.8, aop = 1.1, raan = -0.4;
    for (double E : {-2.5, -0.3, 0.0, 0.9, 3.0}) {
        // nu and M are derived from E by the standard formulas, so all three orbits name the same
        // point.
        const double nu = 2.0 * std::atan(std::sqrt((1 + e) / (1 - e)) * std::tan(0.5 * E));
        const double M = E - e * std::sin(E);
        const KeplerianOrbit om(a, e, i, aop, raan, M, MEAN_ANOMALY, nullptr, Epoch(), MU);
        const KeplerianOrbit oe(a, e, i, aop, raan, E, ECCENTRIC_ANOMALY, nullptr, Epoch(), MU);
        const KeplerianOrbit ot(a, e, i, aop, raan, nu, TRUE_ANOMALY, nullptr, Epoch(), MU);
        for (const KeplerianOrbit* o : {&om, &oe}) {
            // The bounds are 1e-6 m in position and 1e-9 m/s in velocity.
            EXPECT_LE(dist(v3(o->cartesian().position), v3(ot.cartesian().position)), 1e-6);
            EXPECT_LE(dist(v3(o->cartesian().velocity), v3(ot.cartesian().velocity)), 1e-9);
        }
    }
}

TEST(KeplerianCartesian, CopyKeepsElementsAndCoordinates) {
    const KeplerianOrbit o(9e6, 0.2, 0.5, 0.1, 0.2, 1.0, MEAN_ANOMALY, EME2000, Epoch(), MU);
    const KeplerianOrbit copy = o;
    EXPECT_EQ(copy.frame, EME2000);
    // The copy keeps the frame and the orbitKind value, and its computed state matches bit for
    // bit.
    EXPECT_EQ(copy.orbitKind, 302);
    EXPECT_EQ(copy.cartesian().position.x, o.cartesian().position.x);
    EXPECT_EQ(copy.trueAnomaly(), o.trueAnomaly());
}

// ---------------------------------------------------------------- rejections

struct RejectCase {
    double a, e, anomaly;
    // kind is an int, so values outside PositionAngle, such as 0, can be cast and passed in.
    int kind;
    const char* message;
};

class KeplerianRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(KeplerianRejects, WithTheMessage) {
    const RejectCase c = GetParam();
    try {
        KeplerianOrbit o(c.a, c.e, 0.1, 0.2, 0.3, c.anomaly, static_cast<PositionAngle>(c.kind),
                         nullptr, Epoch(), MU);
        FAIL() << "no exception";
    } catch (const QuorvelLibException& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

// Both wrong-signed sma cases draw the same message. For e = 2 the true anomaly of a hyperbola is
// limited to plus or minus acos(-1/e) = 2pi/3, about 2.0944, so 2.1 and -3.0 are refused.
// MEAN_LONGITUDE and 0 are not accepted kinds, and M = 1000 makes the hyperbolic solver fail.
INSTANTIATE_TEST_SUITE_P(
    Messages, KeplerianRejects,
    ::testing::Values(
        RejectCase{7e6, 1.5, 0.0, TRUE_ANOMALY,
                   "** ERROR KeplerianOrbit ORBIT_A_E_MISMATCH_WITH_CONIC_TYPE sma=7000000.000000, "
                   "e=1.500000\n   sma should be < 0 if e > 1.\n"},
        RejectCase{-7e6, 0.5, 0.0, MEAN_ANOMALY,
                   "** ERROR KeplerianOrbit ORBIT_A_E_MISMATCH_WITH_CONIC_TYPE sma=-7000000.000000, "
                   "e=0.500000\n   sma should be < 0 if e > 1.\n"},
        RejectCase{-7e6, 2.0, 2.1, TRUE_ANOMALY,
                   "**Error KeplerianOrbit ORBIT_ANOMALY_OUT_OF_HYPERBOLIC_RANGE v=   2.100, "
                   "ecc=   2.000 but v should be in [ -2.0944   2.0944]\n"},
        RejectCase{-7e6, 2.0, -3.0, TRUE_ANOMALY,
                   "**Error KeplerianOrbit ORBIT_ANOMALY_OUT_OF_HYPERBOLIC_RANGE v=  -3.000, "
                   "ecc=   2.000 but v should be in [ -2.0944   2.0944]\n"},
        RejectCase{7e6, 0.1, 0.0, MEAN_LONGITUDE, "Unknown anomaly type\n"},
        RejectCase{7e6, 0.1, 0.0, 0, "Unknown anomaly type\n"},
        RejectCase{-7e6, 2.0, 1000.0, MEAN_ANOMALY, "meanToHyperbolicEccentric error!"}));

TEST(KeplerianRejects, ParabolaPassesTheConicCheck) {
    // e = 1 exactly passes the conic check with either sign of a.
    EXPECT_NO_THROW(KeplerianOrbit(7e6, 1.0, 0.1, 0.2, 0.3, 0.0, TRUE_ANOMALY, nullptr, Epoch(), MU));
    EXPECT_NO_THROW(KeplerianOrbit(-7e6, 1.0, 0.1, 0.2, 0.3, 0.0, TRUE_ANOMALY, nullptr, Epoch(), MU));
}

TEST(KeplerianRejects, HugeValuesStayWithinTheMessageBuffer) {
    try {
        KeplerianOrbit o(1e300, 2.0, 0.0, 0.0, 0.0, 0.0, TRUE_ANOMALY, nullptr, Epoch(), MU);
        FAIL() << "no exception";
    } catch (const QuorvelLibException& e) {
        const std::string m = e.what();
        // Printing 1e300 in fixed notation takes over 300 digits. The message is cut to 255
        // characters and keeps its start.
        EXPECT_EQ(m.size(), 255u);
        EXPECT_EQ(m.rfind("** ERROR KeplerianOrbit ORBIT_A_E_MISMATCH_WITH_CONIC_TYPE sma=1000000", 0), 0u);
    }
}

TEST(KeplerianRejects, NonFiniteInputsTerminate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> inputs = {
        {nan, 0.1, 0.2, 0.3, 0.4, 0.5},  {7e6, nan, 0.2, 0.3, 0.4, 0.5},
        {7e6, 0.1, nan, 0.3, 0.4, 0.5},  {7e6, 0.1, 0.2, 0.3, 0.4, nan},
        {7e6, 0.1, 0.2, 0.3, 0.4, inf},  {7e6, 0.1, 0.2, 0.3, 0.4, -inf},
        {inf, 0.1, 0.2, 0.3, 0.4, 0.5},  {-7e6, 2.0, 0.2, 0.3, 0.4, nan},
        {-7e6, 2.0, 0.2, 0.3, 0.4, inf}, {-inf, 2.0, 0.2, 0.3, 0.4, 1.0},
        {7e6, 0.1, 0.2, 0.3, 0.4, 1e300}};
    for (const auto& x : inputs) {
        for (PositionAngle kind : {MEAN_ANOMALY, ECCENTRIC_ANOMALY, TRUE_ANOMALY}) {
            try {
                // Each input must either construct and propagate or throw QuorvelLibException. The
                // test only requires that every call returns.
                KeplerianOrbit o(x[0], x[1], x[2], x[3], x[4], x[5], kind, nullptr, Epoch(), MU);
                (void)o.PropageKepLagr(100.0);
            } catch (const QuorvelLibException&) {
            }
        }
    }
    SUCCEED();
}

// ---------------------------------------------------------------- propagation

class Propagation : public ::testing::TestWithParam<ConicCase> {};

TEST_P(Propagation, ZeroIntervalReturnsCurrentState) {
    const ConicCase c = GetParam();
    const KeplerianOrbit o(c.a, c.e, c.i, c.aop, c.raan, c.anomaly, c.kind, nullptr, Epoch(), MU);
    // PropageKepLagr(0) must reproduce the current state within 1e-12 relative, with zero
    // acceleration.
    const CartesianCoordinates p = o.PropageKepLagr(0.0);
    const CartesianCoordinates s = o.cartesian();
    EXPECT_LE(dist(v3(p.position), v3(s.position)), 1e-12 * norm(v3(s.position)));
    EXPECT_LE(dist(v3(p.velocity), v3(s.velocity)), 1e-12 * norm(v3(s.velocity)));
    EXPECT_EQ(p.acceleration.x, 0.0);
}

TEST_P(Propagation, OnePeriodReturnsToStart) {
    const ConicCase c = GetParam();
    const KeplerianOrbit o(c.a, c.e, c.i, c.aop, c.raan, c.anomaly, c.kind, nullptr, Epoch(), MU);
    // The period is 2pi/n. After 1, -1 and 3 periods the state must come back within 1e-10 a in
    // position.
    const double period = 2 * kPi / o.meanMotion();
    const CartesianCoordinates s = o.cartesian();
    for (int k : {1, -1, 3}) {
        const CartesianCoordinates p = o.PropageKepLagr(k * period);
        EXPECT_LE(dist(v3(p.position), v3(s.position)), 1e-10 * c.a) << k;
        EXPECT_LE(dist(v3(p.velocity), v3(s.velocity)), 1e-10 * norm(v3(s.velocity))) << k;
    }
}

TEST_P(Propagation, ConservesEnergyAndAngularMomentum) {
    const ConicCase c = GetParam();
    const KeplerianOrbit o(c.a, c.e, c.i, c.aop, c.raan, c.anomaly, c.kind, nullptr, Epoch(), MU);
    const CartesianCoordinates s = o.cartesian();
    const double e0 = energy(v3(s.position), v3(s.velocity), MU);
    const V3 h0 = cross(v3(s.position), v3(s.velocity));
    const double period = 2 * kPi / o.meanMotion();
    // The fractions cover short steps, many revolutions and backward intervals.
    for (double f : {0.013, 0.37, 0.5, 0.91, 2.71, 13.3, -0.6, -5.25}) {
        const CartesianCoordinates p = o.PropageKepLagr(f * period);
        EXPECT_NEAR(energy(v3(p.position), v3(p.velocity), MU) / e0, 1.0, 1e-11) << f;
        EXPECT_LE(dist(cross(v3(p.position), v3(p.velocity)), h0) / norm(h0), 1e-11) << f;
    }
}

// Against a fine Runge-Kutta integration of the two-body equations.
TEST_P(Propagation, AgreesWithNumericalIntegration) {
    const ConicCase c = GetParam();
    const KeplerianOrbit o(c.a, c.e, c.i, c.aop, c.raan, c.anomaly, c.kind, nullptr, Epoch(), MU);
    // The reference integrates 0.3 of a period in 40000 fourth-order Runge-Kutta steps.
    const double dt = 0.3 * 2 * kPi / o.meanMotion();
    V3 r = v3(o.cartesian().position), v = v3(o.cartesian().velocity);
    integrateTwoBody(r, v, MU, dt, 40000);
    const CartesianCoordinates p = o.PropageKepLagr(dt);
    EXPECT_LE(dist(v3(p.position), r) / c.a, 1e-8);
    EXPECT_LE(dist(v3(p.velocity), v) / norm(v), 1e-8);
}

// Propagating by dt lands where an orbit built at the advanced mean anomaly is.
TEST_P(Propagation, MatchesOrbitAtAdvancedMeanAnomaly) {
    const ConicCase c = GetParam();
    const KeplerianOrbit o(c.a, c.e, c.i, c.aop, c.raan, c.anomaly, c.kind, nullptr, Epoch(), MU);
    // The later orbit is built at M + n dt for dt = 1234.5 s.
    const double dt = 1234.5;
    const KeplerianOrbit later(c.a, c.e, c.i, c.aop, c.raan, o.meanAnomaly() + o.meanMotion() * dt,
                               MEAN_ANOMALY, nullptr, Epoch(), MU);
    const CartesianCoordinates p = o.PropageKepLagr(dt);
    EXPECT_LE(dist(v3(p.position), v3(later.cartesian().position)), 1e-11 * c.a);
    EXPECT_LE(dist(v3(p.velocity), v3(later.cartesian().velocity)),
              1e-11 * norm(v3(later.cartesian().velocity)));
}

// Only ellipses are used, since a hyperbola is not propagated; the first case is circular and
// equatorial.
INSTANTIATE_TEST_SUITE_P(
    Ellipses, Propagation,
    ::testing::Values(ConicCase{7e6, 0.0, 0.0, 0.0, 0.0, 0.0, TRUE_ANOMALY},
                      ConicCase{7e6, 0.01, 0.5, 0.3, 1.2, 0.7, MEAN_ANOMALY},
                      ConicCase{2.4e7, 0.7, 0.12, -2.0, 4.0, 2.5, MEAN_ANOMALY},
                      ConicCase{4.2e7, 0.3, 1.5, 5.0, -1.0, -2.0, ECCENTRIC_ANOMALY},
                      ConicCase{1e8, 0.9, 2.8, 1.0, 0.5, 3.0, TRUE_ANOMALY}));

TEST(Propagation, HyperbolaIsNotPropagated) {
    const KeplerianOrbit o(-8e6, 1.5, 0.6, 0.5, 1.0, 0.4, TRUE_ANOMALY, nullptr, Epoch(), MU);
    ::testing::internal::CaptureStdout();
    // For a hyperbola PropageKepLagr prints this line and returns the current position and
    // velocity whatever the interval.
    const CartesianCoordinates p = o.PropageKepLagr(100.0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "KeplerianOrbit::PropageKepLagr not implemented for ecc > 1!\n");
    // The coordinates handed back are those of the current anomaly.
    EXPECT_EQ(p.position.x, o.cartesian().position.x);
    EXPECT_EQ(p.velocity.z, o.cartesian().velocity.z);
}

}  // namespace
