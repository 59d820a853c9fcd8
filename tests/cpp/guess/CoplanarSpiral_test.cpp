#include <gtest/gtest.h>

#include <cmath>

#include "guess/CoplanarSpiral.h"
#include "guess/StageSolver.h"
#include "orbit/State.h"

namespace {

constexpr double MU = 398600.4418e9;
constexpr double G0 = 9.80665;

// theta = F~ L_f = int n dtau along the spiral, summed independently of the
// closed form: midpoint rule in v over the rocket equation, dtau = m |dv|.
double spiralThetaByQuadrature(double a0, double c) {
    const double v0 = 1.0 / std::sqrt(a0), v1 = 1.0;
    const int steps = 200000;
    double sum = 0.0;
    for (int k = 0; k < steps; ++k) {
        const double v = v0 + (k + 0.5) * (v1 - v0) / steps;
        const double m = std::exp(-std::fabs(v - v0) / c);
        sum += v * v * v * m * std::fabs(v1 - v0) / steps;
    }
    return sum;
}

struct SpiralCase {
    double a0;  // initial semi-major axis in units of the target one
    double c;   // exhaust velocity in units of VU
};

class CoplanarSpiralFormulas : public testing::TestWithParam<SpiralCase> {};

TEST_P(CoplanarSpiralFormulas, MatchTheRocketEquationAndTheFirstIntegral) {
    const SpiralCase p = GetParam();
    const SpiralSolution s = coplanarSpiral(p.a0, p.c);
    const double dv = std::fabs(1.0 / std::sqrt(p.a0) - 1.0);
    EXPECT_NEAR(s.deltaV, dv, 1e-15);
    EXPECT_NEAR(s.finalMass, std::exp(-dv / p.c), 1e-15);
    // H = 2 a^(3/2) |lambda_a| / m - lambda_m / c - 1 = 0 at the start (m = 1)
    const double h0 = 2.0 * std::pow(p.a0, 1.5) * std::fabs(s.lambdaA) - s.lambdaM / p.c - 1.0;
    EXPECT_NEAR(h0, 0.0, 1e-14);
    // lambda_a a^(3/2) is constant, and at the end (a = 1, lambda_m = 0) H = 0
    // gives 2 |lambda_a| / mf = 1.
    EXPECT_NEAR(2.0 * std::fabs(s.lambdaA) * std::pow(p.a0, 1.5) / s.finalMass, 1.0, 1e-14);
    EXPECT_EQ(s.lambdaA > 0.0, p.a0 < 1.0);  // raising pushes forwards
    EXPECT_NEAR(s.theta, spiralThetaByQuadrature(p.a0, p.c), 1e-9 * s.theta);
}

INSTANTIATE_TEST_SUITE_P(RaisingAndLowering, CoplanarSpiralFormulas,
                         testing::Values(SpiralCase{7000.0 / 42164.0, 9.5685},  // LEO-GEO, EP
                                         SpiralCase{0.5, 1.0},        // chemical-like c
                                         SpiralCase{0.99, 30.0},      // tiny raise, high Isp
                                         SpiralCase{3.0, 5.0},        // lowering
                                         SpiralCase{1.7, 60.0}));

TEST(CoplanarSpiral, NoTransferForEqualOrbits) {
    const SpiralSolution s = coplanarSpiral(1.0, 10.0);
    EXPECT_EQ(s.theta, 0.0);
    EXPECT_EQ(s.lambdaA, 0.0);
    EXPECT_EQ(s.finalMass, 1.0);
}

TEST(CoplanarSpiral, TheBundledExampleGuess) {
    // The coplanar LEO-GEO example (1000 kg, 0.5 N, Isp 3000 s) carries its
    // converged unknowns; the closed form reproduces them to the averaging
    // rule's precision.
    const double du = 42164e3, vu = std::sqrt(MU / du);
    double x[7];
    coplanarSpiralUnknowns(7000e3 / du, 3000.0 * G0 / vu, x);
    EXPECT_NEAR(x[0], 6.349353, 1e-5);
    EXPECT_NEAR(x[5], -1.349146, 1e-5);
    EXPECT_NEAR(x[6], 8.413967, 1e-5);
    for (int k = 1; k < 5; ++k) EXPECT_EQ(x[k], 0.0);
}

struct NewtonCase {
    double a0, af;  // m
    double inclinationDeg;
    double j2;
    TargetForm form;
};

class CoplanarSpiralNewton : public testing::TestWithParam<NewtonCase> {};

// Started from the closed form alone, the averaged shooting problem is solved
// in at most two Newton iterations, for circles of any plane (J2 turns the
// plane, which a free node accepts).
TEST_P(CoplanarSpiralNewton, ConvergesInTwoIterations) {
    const NewtonCase p = GetParam();
    LtProblemDefinition d;
    d.mu = MU;
    d.radius = 6378137.0;
    d.cj2 = p.j2;
    d.spacecraft = SpacecraftData("sc", ThrusterData(0.5, 3000.0 * G0), 1000.0);
    const double i = p.inclinationDeg * M_PI / 180.0;
    d.state0 = State(p.a0, 0.0, i, 0.0, 0.3, 0.0, nullptr, MU);
    d.state0.mass = 1000.0;
    d.statef = State(p.af, 0.0, i, 0.0, 0.3, 0.0, nullptr, MU);
    const LtProblemContext_ context;
    StageSolver solver(d, context);
    TransferPoint point;
    for (int k = 0; k < 5; ++k) {
        point.initial[k] = d.state0.equinoctialA[k];
        point.target[k] = d.statef.equinoctialA[k];
    }
    point.j2 = p.j2;
    point.form = p.form;
    double x[7];
    coplanarSpiralUnknowns(p.a0 / p.af, solver.scaledExhaustVelocity(), x);
    const double start[7] = {x[0], x[1], x[2], x[3], x[4], x[5], x[6]};
    const StageResult r = solver.solve(point, x, 1e-9, 50, 1e-7);
    ASSERT_TRUE(r.solved) << "code " << r.code;
    EXPECT_LE(r.iterations, 2);
    // The correction is the averaging rule's: the 24-node table is not quite
    // exact (its weights sum to slightly more than one).
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(x[k], start[k], 1e-5 * (1.0 + std::fabs(start[k])));
}

INSTANTIATE_TEST_SUITE_P(
    Circles, CoplanarSpiralNewton,
    testing::Values(NewtonCase{7000e3, 42164e3, 0.0, 0.0, TargetForm::Orbit},
                    NewtonCase{7000e3, 42164e3, 0.0, 0.0, TargetForm::Energy},
                    NewtonCase{30000e3, 8000e3, 0.0, 0.0, TargetForm::Orbit},
                    NewtonCase{7000e3, 26000e3, 28.5, 0.0, TargetForm::Orbit},
                    NewtonCase{7000e3, 26000e3, 55.0, 1.08263e-3, TargetForm::OrbitFreeNode},
                    NewtonCase{7000e3, 26000e3, 55.0, 1.08263e-3, TargetForm::Energy}));

}  // namespace
