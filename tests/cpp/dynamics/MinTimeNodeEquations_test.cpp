// The minimum-time equations written for SIMD lanes: the Gauss matrix, the
// partial derivatives of the switching vector S and every rate against the
// Hamiltonian differentiated exactly, and a pack of longitudes
// against the same equations one longitude at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "DynamicsTestSupport.h"
#include "HamiltonianOracle.h"
#include "dynamics/MinTimeNodeEquations.h"

using namespace dyntest;

namespace {

constexpr double kInvC = 0.37;

mintime::OrbitPoint PointOf(const TestPoint& p) {
    return mintime::OrbitPoint(p.y, p.y[6], p.y + 7, kInvC);
}

mintime::LongitudeTerms<double> TermsOf(const mintime::OrbitPoint& point, double L) {
    return mintime::TermsAt(point, std::cos(L), std::sin(L));
}

// The entries of the Gauss matrix as G[row][column].
void ToMatrix(const mintime::GaussEntries<double>& e, double G[5][3]) {
    const double table[5][3] = {{e.aT, 0.0, 0.0},
                                {e.exT, e.exN, e.exW},
                                {e.eyT, e.eyN, e.eyW},
                                {0.0, 0.0, e.hxW},
                                {0.0, 0.0, e.hyW}};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) G[i][j] = table[i][j];
}

}  // namespace

TEST(MinTimeNodeEquations, GaussMatrixMatchesItsTable) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 300; ++trial) {
        const TestPoint p = RandomPoint(rng, 0.85);
        const mintime::OrbitPoint point = PointOf(p);
        double G[5][3], exact[5][3];
        ToMatrix(mintime::GaussMatrix(point, TermsOf(point, p.L)), G);
        oracle::GaussMatrix(p.y, p.L, exact);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(G[i][j], exact[i][j], 1e-13 * (1.0 + std::fabs(exact[i][j])))
                    << "row " << i << " column " << j;
    }
}

// dS/dex and dS/dey (S = G^T lambda, by the product rule on its factors)
// against automatic differentiation of the Gauss matrix, each component on
// its own, at eccentricities up to 0.85 where 1/A^3 and 1/O^2 amplify
// rounding.
TEST(MinTimeNodeEquations, PartialDerivativesOfTheSwitchingVectorAreExact) {
    std::mt19937 rng(5);
    double worst = 0.0;
    for (int trial = 0; trial < 1000; ++trial) {
        const TestPoint p = RandomPoint(rng, 0.85);
        const mintime::OrbitPoint point = PointOf(p);
        const mintime::LongitudeTerms<double> t = TermsOf(point, p.L);
        const mintime::Thrust<double> u = mintime::ControlLaw(point, t);
        const mintime::SwitchingVectorPartials<double> d = mintime::PartialsOfS(point, t, u);
        double dGdex[5][3], dGdey[5][3];
        oracle::GaussMatrixPartials(p.y, p.L, dGdex, dGdey);
        const double computed[2][3] = {{d.dST_dex, d.dSN_dex, d.dSW_dex},
                                       {d.dST_dey, d.dSN_dey, d.dSW_dey}};
        for (int e = 0; e < 2; ++e)
            for (int j = 0; j < 3; ++j) {
                double exact = 0.0, size = 0.0;
                for (int i = 0; i < 5; ++i) {
                    const double term = p.y[7 + i] * (e == 0 ? dGdex : dGdey)[i][j];
                    exact += term;
                    size += std::fabs(term);
                }
                const double err = std::fabs(computed[e][j] - exact) / (1.0 + size);
                worst = std::max(worst, err);
                EXPECT_LE(err, 1e-12) << (e == 0 ? "d/dex" : "d/dey") << " of S column " << j;
            }
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty("worst_relative_error", text);
}

TEST(MinTimeNodeEquations, RatesMatchTheHamiltonianDifferentiatedExactly) {
    std::mt19937 rng(9);
    for (int trial = 0; trial < 500; ++trial) {
        const TestPoint p = RandomPoint(rng, 0.8);
        const mintime::OrbitPoint point = PointOf(p);
        double rates[16], exact[16];
        mintime::Thrust<double> u;
        mintime::RatesAt(point, TermsOf(point, p.L), rates, u);
        oracle::RatesFromHamiltonian(p.y, p.L, kInvC, exact);
        for (int k = 0; k < 16; ++k)
            EXPECT_LE(std::fabs(rates[k] - exact[k]), 1e-12 * (1.0 + std::fabs(exact[k])))
                << "trial " << trial << " rate " << k;
        // The control is the unit vector along S.
        EXPECT_NEAR(u.uT * u.uT + u.uN * u.uN + u.uW * u.uW, 1.0, 1e-15);
    }
}

// Each lane of a pack is the same IEEE arithmetic as one scalar evaluation.
TEST(MinTimeNodeEquations, PackLanesEqualScalarEvaluationsBitForBit) {
    std::mt19937 rng(13);
    for (int trial = 0; trial < 50; ++trial) {
        const TestPoint p = RandomPoint(rng, 0.8);
        const mintime::OrbitPoint point = PointOf(p);
        simd::Pack c, s;
        for (int i = 0; i < simd::kLanes; ++i) {
            c[i] = std::cos(p.L + 0.7 * i);
            s[i] = std::sin(p.L + 0.7 * i);
        }
        simd::Pack packRates[16];
        mintime::Thrust<simd::Pack> packThrust;
        mintime::RatesAt(point, mintime::TermsAt(point, c, s), packRates, packThrust);
        for (int i = 0; i < simd::kLanes; ++i) {
            double rates[16];
            mintime::Thrust<double> u;
            mintime::RatesAt(point, mintime::TermsAt(point, c[i], s[i]), rates, u);
            for (int k = 0; k < 16; ++k) EXPECT_EQ(packRates[k][i], rates[k]) << "rate " << k;
            EXPECT_EQ(packThrust.normS[i], u.normS);
        }
    }
}
