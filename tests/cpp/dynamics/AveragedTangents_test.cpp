// The Jacobian-vector products of the averaged dynamics (forward-mode
// automatic differentiation of the node equations and the J2 term) against
// central differences of the right-hand side itself, on every instruction
// set of this processor; their value part against the vectorised kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "DynamicsTestSupport.h"
#include "dynamics/AveragedTangents.h"
#include "dynamics/AveragingRule.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "records/LtProblem.h"

using namespace dyntest;

namespace {

// Earth's gravitational parameter in m^3/s^2, its equatorial radius in metres and its J2
// coefficient, shared by the fixture and the refusal test.
const double kMuEarth = 398600640000000.0;
const double kRadiusEarth = 6378137.0;
const double kJ2 = 1.08263e-3;

// Keeps, in the order Generic, Avx2, Avx512, only the instruction sets SimdIsaSupported accepts on
// this machine, so every loop below runs each kernel the processor can execute and skips the rest.
std::vector<SimdIsa> SupportedIsas() {
    std::vector<SimdIsa> isas;
    for (SimdIsa isa : {SimdIsa::Generic, SimdIsa::Avx2, SimdIsa::Avx512})
        if (SimdIsaSupported(isa)) isas.push_back(isa);
    return isas;
}

// One instantiation of the suite: name becomes the test-name suffix, j2 goes to the dynamics
// constructor, and uniformNodes > 0 swaps in a uniform averaging rule of that many nodes.
struct Case {
    const char* name;
    double j2;
    int uniformNodes;  // 0: the 24-point table
};

class AveragedTangentsTest : public ::testing::TestWithParam<Case> {
protected:
    // Each test gets fresh dynamics with its case's J2 and the vectorised averaging kernel, so
    // Rates is the vectorised right-hand side that the products are checked against; the averaging
    // rule is replaced only for a positive node count.
    AveragedTangentsTest()
        : dyn(kMuEarth, GetParam().j2, kRadiusEarth, ThrusterData(0.5, 30000.0)) {
        dyn.SetScaling(42164e3, 42164e3, 2000.0);
        dyn.SetAveragingKernel(AveragingKernel::Vectorised);
        if (GetParam().uniformNodes > 0)
            dyn.SetAveragingRule(AveragingRule::Uniform(GetParam().uniformNodes));
    }

    // The right-hand side at time 0 for a 16-entry state; it is the reference value in the first
    // test and the function differenced in the second.
    void Rates(const double* y, double* f) { dyn.derivatives(0.0, y, f); }

    TDynamicsAveragedEquinoctial dyn;
};

// With all-zero directions the value part must equal derivatives() bit for bit (EXPECT_EQ, not a
// tolerance) and every one of the 16 x 7 products must be exactly 0.
TEST_P(AveragedTangentsTest, ValueIsTheVectorisedRightHandSide) {
    std::mt19937 rng(11);
    for (SimdIsa isa : SupportedIsas()) {
        dyn.SetSimdIsa(isa);
        for (int trial = 0; trial < 20; ++trial) {
            const TestPoint p = RandomPoint(rng);
            double f[16], g[16], jv[16 * 7];
            const double v[16 * 7] = {};
            Rates(p.y, f);
            ASSERT_TRUE(AveragedRatesAndTangents(dyn, p.y, 7, v, g, jv));
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(f[i], g[i]) << "component " << i << " isa " << SimdIsaName(isa);
                for (int j = 0; j < 7; ++j) EXPECT_EQ(jv[j * 16 + i], 0.0);
            }
        }
    }
}

// Each column of J V against (F(y + h v) - F(y - h v)) / 2h, the columns
// random directions over every entry (the ones that do not enter included).
TEST_P(AveragedTangentsTest, ProductsMatchCentralDifferences) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    for (SimdIsa isa : SupportedIsas()) {
        dyn.SetSimdIsa(isa);
        double worst = 0.0;
        for (int trial = 0; trial < 30; ++trial) {
            const TestPoint p = RandomPoint(rng, 0.5);
            const int count = 9;  // more than one group of directions
            // Column j of v and jv occupies entries j*16 .. j*16+15.
            std::vector<double> v(16 * count), jv(16 * count);
            for (int j = 0; j < count; ++j)
                for (int i = 0; i < 16; ++i) {
                    // Relative directions: a change of 1 in units of the entry.
                    const double scale = i == 14 ? p.y[14] : (i < 5 || i == 6 ? 0.1 : 1.0);
                    v[j * 16 + i] = U(rng) * scale;
                }
            ASSERT_TRUE(AveragedRatesAndTangents(dyn, p.y, count, v.data(), nullptr, jv.data()));
            for (int j = 0; j < count; ++j) {
                // Each column is compared entry by entry with a central difference; the error is
                // scaled by the column's largest difference, and 1e-300 keeps the division finite
                // when all differences vanish.
                const double h = 1e-5;
                double yp[16], ym[16], fp[16], fm[16];
                for (int i = 0; i < 16; ++i) {
                    yp[i] = p.y[i] + h * v[j * 16 + i];
                    ym[i] = p.y[i] - h * v[j * 16 + i];
                }
                Rates(yp, fp);
                Rates(ym, fm);
                double scale = 0.0;
                for (int i = 0; i < 16; ++i) scale = std::max(scale, std::fabs(fp[i] - fm[i]) / (2 * h));
                for (int i = 0; i < 16; ++i) {
                    const double fd = (fp[i] - fm[i]) / (2 * h);
                    const double err = std::fabs(jv[j * 16 + i] - fd) / (scale + 1e-300);
                    worst = std::max(worst, err);
                    ASSERT_LT(err, 1e-6) << "trial " << trial << " column " << j << " entry " << i
                                         << ": " << jv[j * 16 + i] << " vs " << fd << " isa "
                                         << SimdIsaName(isa);
                }
            }
        }
        // Stores the worst scaled error per instruction set, e.g. "worst_Avx2", as a property in
        // the test report.
        RecordProperty(std::string("worst_") + SimdIsaName(isa), std::to_string(worst));
    }
}

// Three cases (the table without and with J2, and a 64-node uniform rule with J2); the lambda
// names each instance after Case::name, e.g. ".../tableJ2".
INSTANTIATE_TEST_SUITE_P(Rules, AveragedTangentsTest,
                         ::testing::Values(Case{"table", 0.0, 0}, Case{"tableJ2", kJ2, 0},
                                           Case{"uniform64J2", kJ2, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// Products are refused in two ways: jacobianProducts returns false at a hyperbolic point, and once
// a cylindrical shadow is set hasJacobianProducts reports false.
TEST(AveragedTangents, RefusedWithAShadowAndAtHyperbolicPoints) {
    TDynamicsAveragedEquinoctial dyn(kMuEarth, kJ2, kRadiusEarth, ThrusterData(0.5, 30000.0));
    dyn.SetScaling(42164e3, 42164e3, 2000.0);
    AveragedVariationalSystem system(dyn);
    EXPECT_TRUE(system.hasJacobianProducts());
    std::mt19937 rng(5);
    TestPoint p = RandomPoint(rng);
    // ex = ey = 0.9 gives e^2 = 0.81 + 0.81 = 1.62.
    p.y[1] = 0.9;
    p.y[2] = 0.9;  // e > 1
    double v[16 * 7] = {}, jv[16 * 7];
    EXPECT_FALSE(system.jacobianProducts(0.0, p.y, 7, v, jv));
    dyn.SetShadow(ECLIPSE_CYLINDRICAL, 2460000.5, true);
    EXPECT_FALSE(system.hasJacobianProducts());
}

}  // namespace
