// Roots of polynomials of degree up to four on an interval and of
// trigonometric polynomials of degree two: known roots, double and clustered
// roots, roots on the ends, and random cases against dense sampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "eclipse/TrigPolynomial.h"
#include "orbit/Constants.h"

namespace {

constexpr double kPi = qv::PI;

// Coefficients (ascending) of prod (x - r_i) times k.
std::vector<double> FromRoots(const std::vector<double>& roots, double k = 1.0) {
    std::vector<double> c{k};
    for (double r : roots) {
        std::vector<double> next(c.size() + 1, 0.0);
        for (size_t i = 0; i < c.size(); ++i) {
            next[i + 1] += c[i];
            next[i] -= r * c[i];
        }
        c = next;
    }
    return c;
}

struct PolyCase {
    const char* name;
    std::vector<double> roots;  // of the polynomial
    double lo, hi;
    std::vector<double> expected;  // those found in [lo, hi]
    double tolerance;
};

class PolynomialRoots : public ::testing::TestWithParam<PolyCase> {};

TEST_P(PolynomialRoots, FindsExactlyTheRootsInTheInterval) {
    const PolyCase& c = GetParam();
    const std::vector<double> coef = FromRoots(c.roots, -0.75);
    double roots[5];
    const int n = qv::polynomialRoots(coef.data(), static_cast<int>(coef.size()) - 1, c.lo, c.hi, roots);
    ASSERT_EQ(n, static_cast<int>(c.expected.size())) << c.name;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(roots[i], c.expected[i], c.tolerance) << c.name;
    for (int i = 1; i < n; ++i) EXPECT_LT(roots[i - 1], roots[i]) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolynomialRoots,
    ::testing::Values(
        PolyCase{"four simple", {-0.9, -0.2, 0.3, 0.95}, -1, 1, {-0.9, -0.2, 0.3, 0.95}, 1e-15},
        PolyCase{"two outside", {-3.0, -0.2, 0.3, 5.0}, -1, 1, {-0.2, 0.3}, 1e-15},
        PolyCase{"on both ends", {-1.0, 0.125, 0.25, 1.0}, -1, 1, {-1.0, 0.125, 0.25, 1.0}, 1e-15},
        PolyCase{"cluster", {0.1, 0.1 + 1e-6, 0.5, 0.7}, -1, 1, {0.1, 0.1 + 1e-6, 0.5, 0.7}, 1e-9},
        PolyCase{"cubic", {-0.5, 0.0, 0.25}, -1, 1, {-0.5, 0.0, 0.25}, 1e-15},
        PolyCase{"quadratic", {-0.1, 0.6}, -1, 1, {-0.1, 0.6}, 1e-15},
        PolyCase{"linear", {0.3}, -1, 1, {0.3}, 1e-15},
        PolyCase{"linear outside", {3.0}, -1, 1, {}, 0.0}));

TEST(PolynomialRoots, ComplexPairsGiveNoRoots) {
    // (x^2 + 0.01)(x^2 - 2x + 1.5): no real root; (x^2 + 1e-12)(x - 0.5): one.
    const double none[5] = {0.015, -0.02, 1.51, -2.0, 1.0};
    double roots[5];
    EXPECT_EQ(qv::polynomialRoots(none, 4, -1.0, 1.0, roots), 0);
    const double one[4] = {-0.5e-12, 1e-12, -0.5, 1.0};
    ASSERT_EQ(qv::polynomialRoots(one, 3, -1.0, 1.0, roots), 1);
    EXPECT_NEAR(roots[0], 0.5, 1e-15);
}

TEST(PolynomialRoots, DoubleRootIsFoundOnceOrAsAClosePair) {
    // (x - 0.3)^2 (x + 0.5)(x - 0.8): the double root, whose critical value is
    // zero to rounding, comes out once or as two roots within sqrt(eps).
    const std::vector<double> coef = FromRoots({0.3, 0.3, -0.5, 0.8});
    double roots[5];
    const int n = qv::polynomialRoots(coef.data(), 4, -1.0, 1.0, roots);
    ASSERT_GE(n, 2);
    EXPECT_NEAR(roots[0], -0.5, 1e-15);
    EXPECT_NEAR(roots[n - 1], 0.8, 1e-15);
    for (int i = 1; i < n - 1; ++i) EXPECT_NEAR(roots[i], 0.3, 3e-8);
}

TEST(PolynomialRoots, LeadingCoefficientZeroLowersTheDegree) {
    const double c[5] = {-0.25, 0.0, 1.0, 0.0, 0.0};  // x^2 - 1/4 written as a quartic
    double roots[5];
    ASSERT_EQ(qv::polynomialRoots(c, 4, -1.0, 1.0, roots), 2);
    EXPECT_NEAR(roots[0], -0.5, 1e-15);
    EXPECT_NEAR(roots[1], 0.5, 1e-15);
}

TEST(TrigRoots, ShiftedPolynomialIsTheSameFunction) {
    const qv::TrigPoly2 f{0.3, -0.7, 0.2, 0.5, -0.9};
    for (double x0 : {-2.0, 0.4, 3.0}) {
        const qv::TrigPoly2 g = f.shifted(x0);
        for (double psi : {-3.0, -1.0, 0.0, 0.5, 2.5}) EXPECT_NEAR(g(psi), f(x0 + psi), 1e-15);
    }
    const double h = 1e-6;
    for (double x : {-2.0, 0.1, 1.7}) EXPECT_NEAR(f.derivative(x), (f(x + h) - f(x - h)) / (2 * h), 1e-9);
}

TEST(TrigRoots, AgreeWithDenseSamplingOfRandomPolynomials) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int total = 0;
    double worst = 0.0;
    for (int n = 0; n < 2000; ++n) {
        const qv::TrigPoly2 f{0.5 * u(rng), u(rng), u(rng), u(rng), u(rng)};
        // Windows: the whole circle, or an arc of random centre and width.
        const bool whole = (n % 2 == 0);
        const double width = whole ? 2.0 * kPi : (0.2 + 5.8 * 0.5 * (u(rng) + 1.0));
        const double lo = whole ? -kPi : kPi * u(rng), hi = lo + width;
        double roots[8];
        const int m = qv::trigRoots(f, lo, hi, roots);
        // Sign changes of dense samples, each located by bisection.
        std::vector<double> truth;
        const int samples = 4000;
        double x0 = lo, f0 = f(lo);
        for (int k = 1; k <= samples; ++k) {
            const double x1 = lo + width * k / samples, f1 = f(x1);
            if ((f0 < 0) != (f1 < 0)) {
                double a = x0, b = x1;
                for (int it = 0; it < 100 && b - a > 1e-15; ++it) {
                    const double c = 0.5 * (a + b);
                    if ((f(c) < 0) == (f0 < 0)) a = c; else b = c;
                }
                truth.push_back(0.5 * (a + b));
            }
            x0 = x1;
            f0 = f1;
        }
        // Near-double roots that the sampling cannot split are found in pairs.
        std::vector<double> found(roots, roots + m);
        for (int i = 1; i < m; ++i) ASSERT_LT(found[i - 1], found[i]);
        for (double t : truth) {
            double best = 1e300;
            for (double r : found) best = std::min(best, std::fabs(r - t));
            EXPECT_LT(best, 1e-12) << "case " << n;
            worst = std::max(worst, best);
        }
        for (double r : found) {
            double best = 1e300;
            for (double t : truth) best = std::min(best, std::fabs(r - t));
            if (best > 1e-12) {
                // A root the samples missed: a touching or a pair closer than the step.
                EXPECT_LT(std::fabs(f(r)), 1e-12) << "case " << n;
                EXPECT_LT(std::fabs(f.derivative(r)), 5e-2) << "case " << n;
            }
        }
        total += m;
        if (::testing::Test::HasFailure()) return;
    }
    std::printf("random trigonometric polynomials: %d roots, largest distance to sampling %.2e\n",
                total, worst);
}

}  // namespace
