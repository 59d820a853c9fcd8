// Secular J2 term: textbook node and perigee rates, the costate terms against
// finite differences of the J2 Hamiltonian, and the cases where it declines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "DynamicsTestSupport.h"
#include "dynamics/ZonalPerturbation.h"
#include "orbit/QuorvelLibException.h"

using namespace dyntest;

namespace {

// Physical constants in metres and seconds; a perturbation built from them without a Rescale call
// works in those units.
const double kMuEarth = 398600640000000.0;
const double kRadiusEarth = 6378137.0;
const double kJ2 = 1.08263e-3;

// The three first-order secular J2 rates of the node, the argument of perigee and the mean
// anomaly; the mean-anomaly term is used only to complete the Hamiltonian in the costate test.
struct Textbook {
    double nodeDot, argpDot, meanAnomalyDrift;
};

// First-order secular J2 rates: n J2 (R/p)^2 times the usual factors.
Textbook TextbookRates(double mu, double J2, double R, double a, double e, double inc) {
    // n is the mean motion, p the semi-latus rectum and k the common factor. With cos i = 0,
    // nodeDot is 0 and argpDot is -0.75 k, which the polar test relies on.
    const double n = std::sqrt(mu / (a * a * a));
    const double p = a * (1.0 - e * e);
    const double k = n * J2 * (R / p) * (R / p);
    const double C = std::cos(inc);
    return {-1.5 * k * C, 0.75 * k * (5.0 * C * C - 1.0),
            0.75 * k * std::sqrt(1.0 - e * e) * (3.0 * C * C - 1.0)};
}

// s[1], s[2] are (ex, ey) and s[3], s[4] are tan(i/2) times the cosine and sine of the node. So e
// is the length of (ex, ey) and i = 2 atan(|h|); h = (1, 0) gives i = 2·π/4 = π/2.
void ToKeplerian(const double s[5], double& e, double& inc) {
    e = std::sqrt(s[1] * s[1] + s[2] * s[2]);
    inc = 2.0 * std::atan(std::sqrt(s[3] * s[3] + s[4] * s[4]));
}

// Node and perigee-longitude rates recovered from the equinoctial element rates.
void RecoverRates(const double s[5], const double out[16], double& nodeDot, double& varpiDot) {
    // The node is atan2(hy, hx) and the perigee longitude is atan2(ey, ex). Their time derivatives
    // follow from out[3], out[4] and out[1], out[2], so both e and the inclination must be
    // nonzero.
    nodeDot = (s[3] * out[4] - s[4] * out[3]) / (s[3] * s[3] + s[4] * s[4]);
    varpiDot = (s[1] * out[2] - s[2] * out[1]) / (s[1] * s[1] + s[2] * s[2]);
}

}  // namespace

TEST(Zonal, PhysicalRatesMatchTextbookNodeAndPerigeeRates) {
    ZonalPerturbation z(kJ2, 2, kRadiusEarth, kMuEarth);
    std::mt19937 rng(2);
    for (int trial = 0; trial < 50; ++trial) {
        TestPoint p = RandomPoint(rng, 0.7);
        // Scales the semi-major axis so that it matches the metre-based constants; p.y + 7 is the
        // costate block.
        p.y[0] *= 7e6;  // metres
        double out[16];
        ASSERT_TRUE(z.AveragedRates(p.y, p.y + 7, out));
        double e, inc;
        ToKeplerian(p.y, e, inc);
        const Textbook t = TextbookRates(kMuEarth, kJ2, kRadiusEarth, p.y[0], e, inc);
        double nodeDot, varpiDot;
        RecoverRates(p.y, out, nodeDot, varpiDot);
        // Relative tolerance with a tiny absolute floor for orbits whose node rate is nearly zero.
        EXPECT_NEAR(nodeDot, t.nodeDot, 1e-12 * std::fabs(t.nodeDot) + 1e-25);
        // The perigee longitude moves at the sum of the perigee and node rates.
        EXPECT_NEAR(varpiDot, t.argpDot + t.nodeDot, 1e-11 * std::fabs(t.argpDot) + 1e-22);
        // Secular J2 leaves a unchanged, and entries 5, 6 and 12 to 15 of the output are zero as
        // well.
        EXPECT_EQ(out[0], 0.0);
        EXPECT_EQ(out[5], 0.0);
        EXPECT_EQ(out[6], 0.0);
        for (int k = 12; k < 16; ++k) EXPECT_EQ(out[k], 0.0);
    }
}

// In scaled units (DU, mu_ref) the rates are per TU.
TEST(Zonal, ScaledRatesArePhysicalRatesTimesTimeUnit) {
    const double DU = 26560e3;
    // TU makes the scaled gravitational parameter 1, so a rate per second times TU is a rate per
    // TU.
    const double TU = std::sqrt(DU * DU * DU / kMuEarth);
    ZonalPerturbation phys(kJ2, 2, kRadiusEarth, kMuEarth), scaled(kJ2, 2, kRadiusEarth, kMuEarth);
    scaled.Rescale(DU, kMuEarth);
    // A second identical Rescale must give the same values, so rescaling does not compound on
    // already scaled values.
    scaled.Rescale(DU, kMuEarth);  // repeatable
    // For order 2 the scaled coefficient is J2 (R/DU)^2; the order test checks this for other
    // orders.
    EXPECT_DOUBLE_EQ(scaled.GetCoefficientScaled(), kJ2 * kRadiusEarth * kRadiusEarth / (DU * DU));
    EXPECT_EQ(scaled.GetMuScaled(), 1.0);
    const double sPhys[7] = {DU * 1.1, 0.1, -0.2, 0.3, 0.15, 0, 1};
    const double sScaled[7] = {1.1, 0.1, -0.2, 0.3, 0.15, 0, 1};
    const double lam[7] = {0, 0.3, -0.4, 0.5, 0.6, 0.7, 0};
    double op[16], os[16];
    ASSERT_TRUE(phys.AveragedRates(sPhys, lam, op));
    ASSERT_TRUE(scaled.AveragedRates(sScaled, lam, os));
    // Only the four element rates from index 1 to 4 are compared; each scaled rate equals the
    // physical rate times TU.
    for (int k = 1; k < 5; ++k) EXPECT_NEAR(os[k], op[k] * TU, 1e-12 * std::fabs(os[k])) << k;
}

// out[7+k] = -dH_Z/dx_k with H_Z = lex ex' + ley ey' + lhx hx' + lhy hy' + l12 M',
// M' the textbook mean-anomaly drift.
TEST(Zonal, CostateTermsMatchFiniteDifferencesOfTheJ2Hamiltonian) {
    const double DU = 7e6;
    ZonalPerturbation z(kJ2, 2, kRadiusEarth, kMuEarth);
    z.Rescale(DU, kMuEarth);
    // The expected scaled coefficient, J2 (R/DU)^2, also used as an absolute floor in the
    // tolerance below.
    const double J2s = kJ2 * (kRadiusEarth / DU) * (kRadiusEarth / DU);
    // Rebuilds H_Z from the code's own element rates plus lam[5] times the textbook mean-anomaly
    // drift. Differentiating it numerically checks the costate outputs against the state outputs.
    auto HZ = [&](const double s[7], const double lam[7]) {
        double out[16];
        EXPECT_TRUE(z.AveragedRates(s, lam, out));
        double e, inc;
        ToKeplerian(s, e, inc);
        const Textbook t = TextbookRates(1.0, J2s, 1.0, s[0], e, inc);
        return lam[1] * out[1] + lam[2] * out[2] + lam[3] * out[3] + lam[4] * out[4] +
               lam[5] * t.meanAnomalyDrift;
    };
    std::mt19937 rng(9);
    for (int trial = 0; trial < 200; ++trial) {
        const TestPoint p = RandomPoint(rng, 0.7);
        const double* lam = p.y + 7;
        double out[16];
        ASSERT_TRUE(z.AveragedRates(p.y, lam, out));
        for (int k = 0; k < 5; ++k) {
            double sp[7], sm[7];
            std::memcpy(sp, p.y, sizeof(sp));
            std::memcpy(sm, p.y, sizeof(sm));
            // The step is relative for a, since it scales with the orbit, and absolute for the
            // dimensionless elements.
            const double h = 1e-6 * (k == 0 ? p.y[0] : 1.0);
            sp[k] += h;
            sm[k] -= h;
            // Central difference; the sign follows out[7+k] = -dH/dx_k.
            const double expected = -(HZ(sp, lam) - HZ(sm, lam)) / (2.0 * h);
            EXPECT_NEAR(out[7 + k], expected, 1e-7 * (std::fabs(expected) + J2s))
                << "trial " << trial << " element " << k;
        }
    }
}

TEST(Zonal, CircularInclinedOrbitHasFiniteRatesAndNoEccentricityDrift) {
    ZonalPerturbation z(kJ2, 2, 1.0, 1.0);
    // A circular orbit (ex = ey = 0) with nonzero inclination; mu and R are both 1, so a = 1.2
    // radii.
    const double s[7] = {1.2, 0, 0, 0.2, -0.1, 0, 1};
    const double lam[7] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    double out[16];
    ASSERT_TRUE(z.AveragedRates(s, lam, out));
    for (int k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(out[k])) << k;
    // ex' = -ey·varpi' and ey' = ex·varpi' both vanish when ex = ey = 0.
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);
    // With e = 0 the eccentricity costates only see the rotation of (ex, ey).
    double e, inc;
    ToKeplerian(s, e, inc);
    const Textbook t = TextbookRates(1.0, kJ2, 1.0, s[0], e, inc);
    const double varpiDot = t.argpDot + t.nodeDot;
    // Since dH/dex = lam2·varpi' and dH/dey = -lam1·varpi', out[8] = -lam2·varpi' and out[9] =
    // lam1·varpi'.
    EXPECT_NEAR(out[8], -lam[2] * varpiDot, 1e-15);
    EXPECT_NEAR(out[9], lam[1] * varpiDot, 1e-15);
}

TEST(Zonal, PolarOrbitHasNoNodeDrift) {
    const double J = 1e-3;
    ZonalPerturbation z(J, 2, 1.0, 1.0);
    const double e = 0.3;
    const double s[7] = {2.0, e, 0, 1.0, 0, 0, 1};  // tan(i/2) = 1: i = 90 deg
    const double lam[7] = {0, 0, 0, 0, 0, 0, 0};
    double out[16];
    ASSERT_TRUE(z.AveragedRates(s, lam, out));
    EXPECT_NEAR(out[3], 0.0, 1e-18);
    EXPECT_NEAR(out[4], 0.0, 1e-18);
    const double k = 0.75 * J;
    // With mu = R = 1 and a = 2: n = 2^-1.5 and (R/p)^2 = 1/(4(1-e²)²), so argpDot = -0.75 J /
    // (2^3.5 (1-e²)²) = -k/P.
    const double P = std::pow(2.0, 3.5) * (1 - e * e) * (1 - e * e);
    EXPECT_NEAR(out[2], e * (-k / P), 1e-15);  // ey' = ex (omega' + Omega'), omega' = -k/P
}

struct DeclineCase {
    double J;
    double hx, hy;
};

class ZonalDeclines : public ::testing::TestWithParam<DeclineCase> {};

TEST_P(ZonalDeclines, ReturnsFalseAndWritesNothing) {
    ZonalPerturbation z(GetParam().J, 2, 6378137.0, 1.0);
    const double s[7] = {1.0, 0.1, 0.1, GetParam().hx, GetParam().hy, 0, 1};
    const double lam[7] = {1, 1, 1, 1, 1, 1, 1};
    double out[16];
    // The sentinel 42 shows whether a declining call wrote to the output.
    for (double& v : out) v = 42.0;
    EXPECT_FALSE(z.AveragedRates(s, lam, out));
    EXPECT_FALSE(z.AveragedRatesAlgebraic(s, lam, out));
    for (double v : out) EXPECT_EQ(v, 42.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZonalDeclines,
                         ::testing::Values(DeclineCase{0.0, 0.1, 0.2},      // no J2
                                           DeclineCase{1e-3, 0.0, 0.0},     // equatorial
                                           DeclineCase{1e-3, 1e-17, 0.0}));  // i below eps

// cos i, sin i and a^(7/2) from tan(i/2) and sqrt(a): the same rates to
// rounding, from nearly equatorial to nearly retrograde-equatorial orbits.
TEST(Zonal, AlgebraicFormGivesTheSameRates) {
    ZonalPerturbation z(kJ2, 2, kRadiusEarth, kMuEarth);
    z.Rescale(7000e3, kMuEarth);
    std::mt19937 rng(19);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    for (int trial = 0; trial < 500; ++trial) {
        // Every 50th trial uses i = 1e-9, which is nearly equatorial. The others are uniform up to
        // 0.999π, which is nearly retrograde-equatorial.
        const double inc = (trial % 50 == 0 ? 1e-9 : 0.0) + kPi * U(rng) * (trial % 50 == 0 ? 0.0 : 0.999);
        // The max keeps i at or above 1e-9 even when U returns 0, because an exactly equatorial
        // orbit is declined.
        const auto el = FromKeplerian(0.8 + U(rng), 0.7 * U(rng), std::max(inc, 1e-9),
                                      2 * kPi * U(rng), 2 * kPi * U(rng));
        const double s[7] = {el[0], el[1], el[2], el[3], el[4], 0.0, 0.7};
        double lam[7];
        for (double& l : lam) l = 2.0 * U(rng) - 1.0;
        double reference[16], algebraic[16];
        ASSERT_TRUE(z.AveragedRates(s, lam, reference));
        ASSERT_TRUE(z.AveragedRatesAlgebraic(s, lam, algebraic));
        // The tolerance is relative to the largest reference entry, so entries that are near zero
        // are judged on that scale.
        double size = 0.0;
        for (double v : reference) size = std::max(size, std::fabs(v));
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(algebraic[k], reference[k], 1e-14 * size) << "trial " << trial << " k " << k;
    }
}

TEST(Zonal, InstantaneousRatesAreZero) {
    ZonalPerturbation z(kJ2, 2, kRadiusEarth, kMuEarth);
    const double s[7] = {7e6, 0.1, 0.1, 0.1, 0.1, 0, 1}, lam[7] = {1, 1, 1, 1, 1, 1, 1};
    double out[16];
    for (double& v : out) v = 3.0;
    // InstantaneousRates returns false and overwrites the sentinel 3 with zeros. It also returns
    // false when it is given a null output pointer.
    EXPECT_FALSE(z.InstantaneousRates(0.3, s, lam, out));
    for (double v : out) EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(z.InstantaneousRates(0.3, s, lam, nullptr));
}

class ZonalOrder : public ::testing::TestWithParam<int> {};

TEST_P(ZonalOrder, OrderOutsideTwoToSixIsRejected) {
    const int n = GetParam();
    if (n >= 2 && n <= 6) {
        ZonalPerturbation z(1e-6, n, 2.0, 1.0);
        EXPECT_EQ(z.GetOrder(), n);
        // The stored coefficient is J·R^n, so with R = 2 and n = 2 it is 4e-6.
        EXPECT_DOUBLE_EQ(z.GetCoefficient(), 1e-6 * std::pow(2.0, n));
        z.Rescale(4.0, 1.0);
        // Rescaling with DU = 4 gives J·(R/DU)^n = 1e-6·0.5^n.
        EXPECT_DOUBLE_EQ(z.GetCoefficientScaled(), 1e-6 * std::pow(0.5, n));
        return;
    }
    try {
        // An order outside the range makes the constructor throw QuorvelLibException carrying the
        // quoted message.
        ZonalPerturbation z(1e-6, n, 2.0, 1.0);
        FAIL() << "no exception";
    } catch (const QuorvelLibException& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid order for zonal perturbation. 2 <= order <= 6."),
                  std::string::npos);
    }
}

// Both ends of the range, 2 and 6, are included, and so are their neighbours 1 and 7 just outside
// it.
INSTANTIATE_TEST_SUITE_P(Orders, ZonalOrder, ::testing::Values(0, 1, 2, 3, 6, 7));
