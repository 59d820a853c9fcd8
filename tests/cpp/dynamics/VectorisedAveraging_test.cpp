// The vectorised averaging kernel against the scalar one (the reference) on
// every rule and every instruction set of this processor, its errors, and
// the vectorised sine and cosine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "DynamicsTestSupport.h"
#include "integration/AllocationCounter.h"
#include "dynamics/AveragingRule.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "records/LtProblem.h"

using namespace dyntest;

namespace {

// Earth's gravitational parameter in m^3/s^2, its equatorial radius in metres and the J2
// coefficient, passed to the dynamics constructors below.
const double kMuEarth = 398600640000000.0;
const double kRadiusEarth = 6378137.0;
const double kJ2 = 1.08263e-3;

// Keeps those of the three instruction sets that the running processor supports, in the order
// listed. Every kernel and sine-cosine comparison below loops over exactly these.
std::vector<SimdIsa> SupportedIsas() {
    std::vector<SimdIsa> isas;
    for (SimdIsa isa : {SimdIsa::Generic, SimdIsa::Avx2, SimdIsa::Avx512})
        if (SimdIsaSupported(isa)) isas.push_back(isa);
    return isas;
}

// Each node maps as L = -0.35 + 1.65 xi, and each weight is scaled by 1.65/(2 pi). The unscaled
// weights sum to 2, so the scaled ones total 3.3/(2 pi), the arc's fraction of a revolution. For
// example, the middle node sits at -0.35 with weight about 0.1494.
AveragingRule ArcRule() {
    // Five Gauss-Legendre nodes mapped onto the arc [-2, 1.3] (not a multiple
    // of the lane count: the rule pads itself).
    const double xi[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                          0.9061798459386640};
    const double w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                         0.4786286704993665, 0.2369268850561891};
    const double lo = -2.0, hi = 1.3;
    double L[5], weights[5];
    for (int j = 0; j < 5; ++j) {
        L[j] = 0.5 * (hi + lo) + 0.5 * (hi - lo) * xi[j];
        weights[j] = w[j] * 0.5 * (hi - lo) / (2.0 * kPi);
    }
    AveragingRule rule;
    rule.SetNodes(L, weights, 5);
    return rule;
}

class KernelAgreement : public ::testing::Test {
protected:
    // Both distance arguments of SetScaling are 42164e3 m, the mass unit is 2000, and J2 is on.
    KernelAgreement() : dyn(kMuEarth, kJ2, kRadiusEarth, ThrusterData(0.5, 30000.0)) {
        dyn.SetScaling(42164e3, 42164e3, 2000.0);
    }

    // The kernel is chosen before LoadState, and each call uses a fresh DynamicsRecord, so nothing
    // from a previous kernel's evaluation is reused through the record.
    void Evaluate(const double y[16], AveragingKernel kernel, double f[16]) {
        DynamicsRecord rec;
        dyn.SetAveragingKernel(kernel);
        dyn.LoadState(0.0, y, rec);
        dyn.ComputeDerivatives(0.0, rec, f);
    }

    // Sum over the nodes of |w_j theta v_k(L_j) / L'_j|: the size of the terms
    // the mean adds up, against which rounding is measured.
    void TermScale(const double y[16], double scale[16]) {
        double f[16];
        // Integrand reads the context of the last loaded state, so a scalar evaluation of y must
        // come first.
        Evaluate(y, AveragingKernel::Scalar, f);  // loads the context
        const AveragingRule& rule = dyn.GetAveragingRule();
        for (int k = 0; k < 16; ++k) scale[k] = 0.0;
        for (int j = 0; j < rule.Count(); ++j) {
            double v[16];
            dyn.Integrand(rule.Longitudes()[j], v);
            // Absolute values keep cancellation between nodes from shrinking the yardstick.
            for (int k = 0; k < 16; ++k) scale[k] += std::fabs(v[k] * rule.Weights()[j]);
        }
    }

    TDynamicsAveragedEquinoctial dyn;
};

}  // namespace

// 1e-13 relative to the size of the summed terms, for every rule, at points
// up to e = 0.8, with and without J2 (equatorial points); every instruction
// set gives the same bits.
TEST_F(KernelAgreement, VectorisedEqualsScalarToRounding) {
    // The five-node arc rule adds a node count the rule must pad, next to the Gauss-Legendre and
    // uniform rules.
    const AveragingRule rules[] = {AveragingRule::GaussLegendre24(), AveragingRule::Uniform(8),
                                   AveragingRule::Uniform(64), ArcRule()};
    const std::vector<SimdIsa> isas = SupportedIsas();
    std::mt19937 rng(23);
    double worst = 0.0;
    for (const AveragingRule& rule : rules) {
        dyn.SetAveragingRule(rule);
        for (int trial = 0; trial < 200; ++trial) {
            TestPoint p = RandomPoint(rng, 0.8);
            // Every fourth trial zeroes hx and hy, giving an equatorial orbit.
            if (trial % 4 == 0) p.y[3] = p.y[4] = 0.0;
            double reference[16], scale[16];
            TermScale(p.y, scale);
            Evaluate(p.y, AveragingKernel::Scalar, reference);
            double first[16];
            for (std::size_t i = 0; i < isas.size(); ++i) {
                dyn.SetSimdIsa(isas[i]);
                double f[16];
                Evaluate(p.y, AveragingKernel::Vectorised, f);
                for (int k = 0; k < 16; ++k) {
                    const double err = std::fabs(f[k] - reference[k]);
                    // The error is taken relative to the term scale, or as an absolute value where
                    // every term of that rate is zero.
                    worst = std::max(worst, scale[k] > 0.0 ? err / scale[k] : err);
                    EXPECT_LE(err, 1e-13 * scale[k])
                        << rule.Name() << " " << SimdIsaName(isas[i]) << " trial " << trial
                        << " rate " << k << ": " << f[k] << " vs " << reference[k];
                    // The first supported set's result is the reference that later sets must match
                    // bit for bit with EXPECT_EQ, not merely within tolerance.
                    if (i == 0) first[k] = f[k];
                    EXPECT_EQ(f[k], first[k]) << SimdIsaName(isas[i]) << " rate " << k;
                }
            }
        }
    }
    // The worst relative error is recorded as a test property to three significant digits.
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty("worst_relative_error", text);
}

TEST_F(KernelAgreement, ThetaZeroGivesZeroRates) {
    std::mt19937 rng(2);
    TestPoint p = RandomPoint(rng);
    // With y[14] zero, all sixteen rates must be exactly zero, not just small.
    p.y[14] = 0.0;
    double f[16];
    Evaluate(p.y, AveragingKernel::Vectorised, f);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(f[k], 0.0) << k;
}

// Points without a finite thrust direction raise the reference's error, with
// its text, from either kernel.
TEST_F(KernelAgreement, ErrorsAreThoseOfTheReference) {
    std::mt19937 rng(31);
    const TestPoint base = RandomPoint(rng);
    // Each case edits a copy of a good point in one of four ways. It can zero all seven costates.
    // It can set ex and ey to 0.8 and 0.7, giving e = sqrt(1.13), about 1.063. It can set them to
    // 0.6 and 0.8, giving e of exactly 1. Or it can make the semi-major axis NaN.
    struct Case {
        const char* what;
        void (*edit)(double y[16]);
    } cases[] = {
        {"all costates zero", [](double y[16]) { for (int k = 7; k < 14; ++k) y[k] = 0.0; }},
        {"hyperbolic", [](double y[16]) { y[1] = 0.8; y[2] = 0.7; }},
        {"e = 1", [](double y[16]) { y[1] = 0.6; y[2] = 0.8; }},
        {"NaN semi-major axis", [](double y[16]) { y[0] = std::nan(""); }},
    };
    for (const Case& c : cases) {
        double y[16];
        std::copy(base.y, base.y + 16, y);
        c.edit(y);
        std::string messages[2];
        // Index 0 holds the scalar kernel's text and index 1 the vectorised kernel's. ADD_FAILURE,
        // rather than FAIL, lets the other kernel and later cases still run when one does not
        // throw.
        for (int kernel = 0; kernel < 2; ++kernel) {
            double f[16];
            try {
                Evaluate(y, kernel == 0 ? AveragingKernel::Scalar : AveragingKernel::Vectorised, f);
                ADD_FAILURE() << c.what << ": no error";
            } catch (const LtException& e) {
                messages[kernel] = e.what();
            }
        }
        EXPECT_FALSE(messages[0].empty()) << c.what;
        EXPECT_EQ(messages[1], messages[0]) << c.what;
    }
}

TEST_F(KernelAgreement, VectorisedRightHandSideAllocatesNothing) {
    dyn.SetAveragingKernel(AveragingKernel::Vectorised);
    std::mt19937 rng(41);
    const TestPoint p = RandomPoint(rng);
    DynamicsRecord rec;
    double f[16];
    AveragingRule& rule = dyn.GetAveragingRule();
    // The reference lets the test replace the dynamics' own rule in place, then give it 40 nodes
    // before the counter is read.
    rule = AveragingRule::Uniform(64);
    double L[40], w[40];
    for (int j = 0; j < 40; ++j) {
        L[j] = -3.0 + 0.15 * j;
        w[j] = 0.025;
    }
    rule.SetNodes(L, w, 40);
    const std::size_t before = alloccount::allocations();
    for (int i = 0; i < 10; ++i) {
        // Node counts of 33 to 40 never exceed the 40 set before counting, so moving nodes within
        // that size must not allocate.
        rule.SetNodes(L, w, 33 + i % 8);  // an arc whose nodes move with the state
        dyn.LoadState(0.0, p.y, rec);
        dyn.ComputeDerivatives(0.0, rec, f);
    }
    EXPECT_EQ(alloccount::allocations(), before);
}

TEST(SimdIsa, ChoiceIsTheWidestSupported) {
    // The best set must be supported, and must be AVX-512 when that is available, otherwise AVX2
    // when that is available. New dynamics starts on it, and selecting an unsupported set throws.
    const SimdIsa best = BestSimdIsa();
    EXPECT_TRUE(SimdIsaSupported(best));
    EXPECT_TRUE(SimdIsaSupported(SimdIsa::Generic));
    if (SimdIsaSupported(SimdIsa::Avx512)) {
        EXPECT_EQ(best, SimdIsa::Avx512);
    } else if (SimdIsaSupported(SimdIsa::Avx2)) {
        EXPECT_EQ(best, SimdIsa::Avx2);
    }
    TDynamicsAveragedEquinoctial dyn(kMuEarth, 0.0, kRadiusEarth, ThrusterData(0.5, 3000.0));
    EXPECT_EQ(dyn.GetSimdIsa(), best);
    for (SimdIsa isa : {SimdIsa::Avx2, SimdIsa::Avx512})
        if (!SimdIsaSupported(isa)) {
            EXPECT_THROW(dyn.SetSimdIsa(isa), LtException);
        }
}

// Within one unit in the last place of the C library over several periods,
// on every instruction set; large and non-finite arguments go to the C
// library itself.
TEST(SinCosVectorised, AgreesWithTheCLibrary) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> U(-30.0, 30.0);
    std::vector<double> x(1003);
    for (double& v : x) v = U(rng);
    // The fixed arguments cover signed zero, pi, pi/2, two values beyond 1e5 in size, NaN,
    // infinity and the tiny 1e-300.
    x[0] = 0.0;
    x[1] = -0.0;
    x[2] = 3.141592653589793;
    x[3] = 1.5707963267948966;
    x[4] = 2e5;
    x[5] = -1e9;
    x[6] = std::nan("");
    x[7] = INFINITY;
    x[8] = 1e-300;
    for (SimdIsa isa : SupportedIsas()) {
        std::vector<double> s(x.size()), c(x.size());
        SinCosVectorised(x.data(), s.data(), c.data(), static_cast<int>(x.size()), isa);
        for (std::size_t j = 0; j < x.size(); ++j) {
            const double es = std::sin(x[j]), ec = std::cos(x[j]);
            if (!std::isfinite(x[j])) {
                EXPECT_TRUE(std::isnan(s[j]) && std::isnan(c[j])) << x[j];
                continue;
            }
            // The bound is about one unit in the last place near magnitude one. The 0.5 floor
            // keeps it from shrinking to nothing at zeros of sine or cosine, where it becomes
            // 1.15e-16 absolute.
            EXPECT_LE(std::fabs(s[j] - es), 2.3e-16 * std::max(std::fabs(es), 0.5)) << x[j];
            EXPECT_LE(std::fabs(c[j] - ec), 2.3e-16 * std::max(std::fabs(ec), 0.5)) << x[j];
            // Arguments beyond 1e5 must match the C library bit for bit.
            if (std::fabs(x[j]) > 1e5) {
                EXPECT_EQ(s[j], es);
                EXPECT_EQ(c[j], ec);
            }
        }
        // sin(0), cos(0) and sin(1e-300) are checked for exact values, so tiny arguments must come
        // through without any rounding error.
        EXPECT_EQ(s[0], 0.0);
        EXPECT_EQ(c[0], 1.0);
        EXPECT_EQ(s[8], 1e-300);
    }
}
