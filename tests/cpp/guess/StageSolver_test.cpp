#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "guess/CoplanarSpiral.h"
#include "guess/ShootingFunction.h"
#include "guess/StageSolver.h"
#include "orbit/State.h"

namespace {

constexpr double MU = 398600.4418e9;

LtProblemDefinition leoToGeo() {
    LtProblemDefinition d;
    d.mu = MU;
    d.radius = 6378137.0;
    d.spacecraft = SpacecraftData("sc", ThrusterData(0.5, 3000.0 * 9.80665), 1000.0);
    d.state0 = State(7000e3, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, MU);
    d.state0.mass = 1000.0;
    d.statef = State(42164e3, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, MU);
    return d;
}

TransferPoint pointOf(const LtProblemDefinition& d, TargetForm form) {
    TransferPoint p;
    for (int k = 0; k < 5; ++k) {
        p.initial[k] = d.state0.equinoctialA[k];
        p.target[k] = d.statef.equinoctialA[k];
    }
    p.form = form;
    return p;
}

// A solved answer, its residuals and the final vector.
struct Answer {
    double x[7], f[7], final[16];
};

Answer solvedLeoToGeo() {
    const LtProblemDefinition d = leoToGeo();
    StageSolver solver(d, 0);
    Answer a;
    coplanarSpiralUnknowns(7000.0 / 42164.0, solver.scaledExhaustVelocity(), a.x);
    const TransferPoint p = pointOf(d, TargetForm::Orbit);
    EXPECT_TRUE(solver.solve(p, a.x, 1e-10, 20, 1e-8).solved);
    EXPECT_TRUE(solver.evaluate(p, a.x, a.f, a.final));
    return a;
}

TEST(StageSolver, RealTransferCheck) {
    const Answer a = solvedLeoToGeo();
    EXPECT_TRUE(StageSolver::isRealTransfer(TargetForm::Orbit, a.x, a.f, a.final, 1e-8));

    // Run backwards (theta < 0): not a transfer, whatever the residuals say.
    Answer b = a;
    b.x[6] = -b.x[6];
    EXPECT_FALSE(StageSolver::isRealTransfer(TargetForm::Orbit, b.x, a.f, a.final, 1e-8));
    // A residual above the tolerance, a NaN anywhere, all the mass burnt.
    b = a;
    b.f[0] = 1e-5;
    EXPECT_FALSE(StageSolver::isRealTransfer(TargetForm::Orbit, b.x, b.f, b.final, 1e-6));
    b = a;
    b.f[3] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(StageSolver::isRealTransfer(TargetForm::Orbit, b.x, b.f, b.final, 1e-6));
    b = a;
    b.final[6] = 0.0;
    EXPECT_FALSE(StageSolver::isRealTransfer(TargetForm::Orbit, b.x, b.f, b.final, 1e-6));
    // Costate conditions are measured against the largest initial costate.
    b = a;
    b.f[6] = 3e-6;  // lambda_m residual, lambda_a is about 6.3
    EXPECT_TRUE(StageSolver::isRealTransfer(TargetForm::Orbit, b.x, b.f, b.final, 1e-6));
    b.f[6] = 1e-4;
    EXPECT_FALSE(StageSolver::isRealTransfer(TargetForm::Orbit, b.x, b.f, b.final, 1e-6));
}

TEST(StageSolver, FailedAttemptLeavesTheStartUnchanged) {
    const LtProblemDefinition d = leoToGeo();
    StageSolver solver(d, 0);
    // Thrust pointing backwards from LEO: no transfer to GEO from here in two
    // iterations.
    double x[7] = {-1.0, 0, 0, 0, 0, -1.0, 1.0};
    const double start[7] = {x[0], x[1], x[2], x[3], x[4], x[5], x[6]};
    const StageResult r = solver.solve(pointOf(d, TargetForm::Orbit), x, 1e-8, 2, 1e-6);
    EXPECT_FALSE(r.solved);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(x[k], start[k]);
    EXPECT_EQ(solver.attempts, 1);
}

TEST(StageSolver, ReusedJacobianGivesTheSameAnswer) {
    // A continuation step whose first Jacobian is the previous step's ends on
    // the same answer as one that builds its own.
    const LtProblemDefinition d = leoToGeo();
    const TransferPoint near = pointOf(d, TargetForm::Orbit);
    TransferPoint far = near;
    far.target[1] = 0.02;  // a slightly eccentric target
    double xs[2][7];
    for (int reuse = 0; reuse < 2; ++reuse) {
        StageSolver solver(d, 0);
        double* x = xs[reuse];
        coplanarSpiralUnknowns(7000.0 / 42164.0, solver.scaledExhaustVelocity(), x);
        ASSERT_TRUE(solver.solve(near, x, 1e-10, 20, 1e-8).solved);
        const StageResult r = solver.solve(far, x, 1e-10, 20, 1e-8, 2, reuse == 1);
        ASSERT_TRUE(r.solved);
    }
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(xs[0][k], xs[1][k], 1e-8 * (1 + std::fabs(xs[0][k])));
}

TEST(ShootingFunction, MatchesTheStageSolver) {
    const Answer a = solvedLeoToGeo();
    const LtProblemDefinition d = leoToGeo();
    ShootingFunction shooting(d, 0.0);
    double f[7], final[16];
    ASSERT_TRUE(shooting.evaluate(pointOf(d, TargetForm::Orbit), a.x, f, final));
    for (int k = 0; k < 7; ++k) EXPECT_EQ(f[k], a.f[k]);
    EXPECT_EQ(shooting.evaluations, 1);
    EXPECT_GT(shooting.rhs, 0);
    // A J2 coefficient carried by the point rebuilds the dynamics: with an
    // equatorial transfer J2 has no secular effect in this model.
    TransferPoint p = pointOf(d, TargetForm::Orbit);
    p.j2 = 1.08263e-3;
    ASSERT_TRUE(shooting.evaluate(p, a.x, f, final));
    for (int k = 0; k < 7; ++k) EXPECT_EQ(f[k], a.f[k]);
}

}  // namespace
