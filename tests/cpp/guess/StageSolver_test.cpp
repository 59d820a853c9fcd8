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

// The spiral's unknowns of the LEO-GEO transfer.
void spiral(const StageSolver& solver, double x[7]) {
    coplanarSpiralUnknowns(7000.0 / 42164.0, solver.scaledExhaustVelocity(), x);
}

TEST(StageSolver, AcceptsOnlyAnswersThatPassTheCheck) {
    const LtProblemDefinition d = leoToGeo();
    const LtProblemContext_ context;
    const TransferPoint p = pointOf(d, TargetForm::Orbit);
    StageSolver solver(d, context);
    double x[7];
    spiral(solver, x);
    // Newton converges (a usable code) but no answer leaves residuals of
    // 1e-30: refused, x left as it was.
    const double start[7] = {x[0], x[1], x[2], x[3], x[4], x[5], x[6]};
    StageResult r = solver.solve(p, x, 1e-10, 20, 1e-30);
    EXPECT_TRUE(IsSolutionUsable(r.code)) << r.code;
    EXPECT_FALSE(r.solved);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(x[k], start[k]);
    // With a tolerance a converged answer meets, accepted, with the final
    // vector it reaches: the target radius, part of the mass burnt.
    r = solver.solve(p, x, 1e-10, 20, 1e-8);
    ASSERT_TRUE(r.solved);
    EXPECT_LE(r.residual, 1e-8);
    EXPECT_NEAR(r.final[0], 1.0, 1e-8);
    EXPECT_GT(r.final[6], 0.5);
    EXPECT_LT(r.final[6], 1.0);
    EXPECT_EQ(solver.attempts, 2);
}

TEST(StageSolver, FailedAttemptLeavesTheStartUnchanged) {
    const LtProblemDefinition d = leoToGeo();
    const LtProblemContext_ context;
    StageSolver solver(d, context);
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
    const LtProblemContext_ context;
    for (int reuse = 0; reuse < 2; ++reuse) {
        StageSolver solver(d, context);
        double* x = xs[reuse];
        coplanarSpiralUnknowns(7000.0 / 42164.0, solver.scaledExhaustVelocity(), x);
        ASSERT_TRUE(solver.solve(near, x, 1e-10, 20, 1e-8).solved);
        const StageResult r = solver.solve(far, x, 1e-10, 20, 1e-8, 2, reuse == 1);
        ASSERT_TRUE(r.solved);
    }
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(xs[0][k], xs[1][k], 1e-8 * (1 + std::fabs(xs[0][k])));
}

TEST(ShootingFunction, AgreesWithTheStageSolverAndFollowsJ2) {
    const LtProblemDefinition d = leoToGeo();
    const LtProblemContext_ context;
    StageSolver solver(d, context);
    double x[7];
    spiral(solver, x);
    const TransferPoint p = pointOf(d, TargetForm::Orbit);
    const StageResult r = solver.solve(p, x, 1e-10, 20, 1e-8);
    ASSERT_TRUE(r.solved);
    ShootingFunction shooting(d, context);
    double f[7], final[16];
    ASSERT_TRUE(shooting.evaluate(p, x, f, final));
    for (int k = 0; k < 16; ++k) EXPECT_EQ(final[k], r.final[k]) << k;
    for (int k = 0; k < 7; ++k) EXPECT_LE(std::fabs(f[k]), 1e-8);
    EXPECT_EQ(shooting.evaluations, 1);
    EXPECT_GT(shooting.rhs, 0);
    // An inclined start with J2: the node drifts, so the residuals of the
    // fixed node change; the point's J2 rebuilds the dynamics.
    TransferPoint q = p;
    q.initial[3] = q.target[3] = 0.25;
    double g0[7], g1[7];
    ASSERT_TRUE(shooting.evaluate(q, x, g0, final));
    q.j2 = 1.08263e-3;
    ASSERT_TRUE(shooting.evaluate(q, x, g1, final));
    EXPECT_GT(std::fabs(g1[4] - g0[4]), 1e-3);
    EXPECT_NEAR(g1[0], g0[0], 1e-6);  // J2 itself leaves the semi-major axis alone
}

}  // namespace
