// The Jacobian of the shooting function from the variational equations
// against central differences of the residuals themselves (integrated far
// more tightly), with and without J2, for a terminal condition with angles;
// Newton's method with it against the difference Jacobian; the integration
// that carries the columns follows the residual's own trajectory; and the
// shadow keeps the difference Jacobian.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TerminalConstraint.h"
#include "orbit/State.h"
#include "output/StateNumericalPropagator.h"
#include "shooting/AveragedProblemNlp.h"

namespace {

constexpr double MU = 398600.4418e9;
constexpr double DEG = 3.141592653589793 / 180.0;

// 8000 km, e 0.1, 30 deg -> 12000 km, e 0.2, 35 deg (SMA_ECC_INC: the
// inclination residual is an arctangent, the transversality conditions
// products of the final state), 1000 kg, 0.5 N, 2000 s.
struct Transfer {
    ThrusterData thruster{0.5, 2000.0 * 9.80665};
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    ConstraintSmaEccInc constraint{7};
    std::unique_ptr<AveragedProblemNlp> problem;
    // A point near the transfer (theta about 40 revolutions' worth).
    double x[7] = {1.8, 0.05, -0.1, -0.6, 0.15, -0.9, 0.0};

    explicit Transfer(double j2, AveragingKernel kernel = AveragingKernel::Vectorised) {
        dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(MU, j2, 6378137.0, thruster);
        dynamics->SetAveragingKernel(kernel);
        problem = std::make_unique<AveragedProblemNlp>(dynamics.get(), &constraint);
        State s0(8000e3, 0.1, 30 * DEG, 20 * DEG, 40 * DEG, 0, nullptr, MU);
        const double y[16] = {s0.equinoctialA[0], s0.equinoctialA[1], s0.equinoctialA[2],
                              s0.equinoctialA[3], s0.equinoctialA[4], 0, 1000.0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0};
        problem->SetInitialConditions(y);
        problem->SetTarget(State(12000e3, 0.2, 35 * DEG, 0, 0, 0, nullptr, MU));
        const double lower[7] = {-1e9, -1e9, -1e9, -1e9, -1e9, -1e9, 1e-6};
        const double upper[7] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9, 1e12};
        problem->SetBounds(lower, upper);
        problem->attachDryMassDetector(150.0);
        problem->ApplyUnits();
        x[6] = 0.35;
    }

    void Options(bool variational, double tolerance, int method = 51, bool differences = true) {
        ShootingOptions o = problem->GetOptions();
        o.variationalJacobian = variational;
        o.jacobianTolerance = tolerance;
        o.jacobianMethod = method;
        o.differenceProducts = differences;
        o.clampGuess = false;
        problem->SetOptions(o);
    }

    // Central differences of the residuals integrated at 1e-12 (DOP853).
    void Differences(double a[49]) {
        ShootingOptions o = problem->GetOptions();
        const ShootingOptions saved = o;
        o.absoluteTolerance = o.relativeTolerance = 1e-12;
        o.integrationMethod = 853;
        problem->SetOptions(o);
        for (int k = 0; k < 7; ++k) {
            const double h = 1e-5 * std::max(1.0, std::fabs(x[k]));
            double xp[7], xm[7], fp[7], fm[7];
            std::copy(x, x + 7, xp);
            std::copy(x, x + 7, xm);
            xp[k] += h;
            xm[k] -= h;
            ASSERT_EQ(problem->FCN(7, xp, fp), 0);
            ASSERT_EQ(problem->FCN(7, xm, fm), 0);
            for (int i = 0; i < 7; ++i) a[i * 7 + k] = (fp[i] - fm[i]) / (2 * h);
        }
        problem->SetOptions(saved);
    }
};

double ColumnError(const double* a, const double* b) {
    double worst = 0.0;
    for (int k = 0; k < 7; ++k) {
        double size = 0.0, err = 0.0;
        for (int i = 0; i < 7; ++i) {
            size = std::max(size, std::fabs(b[i * 7 + k]));
            err = std::max(err, std::fabs(a[i * 7 + k] - b[i * 7 + k]));
        }
        worst = std::max(worst, err / size);
    }
    return worst;
}

struct Case {
    const char* name;
    double j2;
    int method;
    bool differenceProducts;
};

class VariationalJacobian : public testing::TestWithParam<Case> {};

TEST_P(VariationalJacobian, MatchesCentralDifferencesOfTheResiduals) {
    const Case c = GetParam();
    Transfer t(c.j2);
    double reference[49];
    t.Differences(reference);
    t.Options(true, 1e-10, c.method, c.differenceProducts);
    ASSERT_TRUE(t.problem->UsesVariationalJacobian());
    double a[49];
    ASSERT_TRUE(t.problem->VariationalJacobian(t.x, a, 7));
    // Differences of the right-hand side are good to about 1e-7 of each
    // product; automatic differentiation to the reference's own error.
    EXPECT_LT(ColumnError(a, reference), c.differenceProducts ? 3e-6 : 2e-8) << c.name;
    // At the default tolerance of the variational integration, the Jacobian
    // Newton's method gets is good to a few parts in ten thousand.
    t.Options(true, 1e-6, c.method, c.differenceProducts);
    ASSERT_TRUE(t.problem->VariationalJacobian(t.x, a, 7));
    EXPECT_LT(ColumnError(a, reference), 2e-3) << c.name;
    // Through NLEQ1's interface.
    double b[49];
    EXPECT_EQ(t.problem->JAC(7, 7, t.x, b), 0);
    for (int i = 0; i < 49; ++i) EXPECT_EQ(a[i], b[i]);
}

INSTANTIATE_TEST_SUITE_P(Kinds, VariationalJacobian,
                         testing::Values(Case{"plain_differences", 0.0, 51, true},
                                         Case{"J2_differences", 1.08263e-3, 51, true},
                                         Case{"J2_automatic", 1.08263e-3, 51, false},
                                         Case{"J2_automatic_DOP853", 1.08263e-3, 853, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the shooting tolerances the state carried with the columns is the
// residual's trajectory bit for bit: the same steps (chosen on the state
// alone), the same right-hand sides.
TEST(VariationalJacobianIntegration, FollowsTheResidualTrajectory) {
    for (AveragingKernel kernel : {AveragingKernel::Vectorised, AveragingKernel::Scalar}) {
        Transfer t(1.08263e-3, kernel);
        t.Options(true, 1e-9, 51, true);
        double f[7];
        ASSERT_EQ(t.problem->FCN(7, t.x, f), 0);
        double a[49];
        const long before = t.problem->variationalRhs;
        ASSERT_TRUE(t.problem->VariationalJacobian(t.x, a, 7));
        // The plain integration's right-hand sides, each with seven more.
        EXPECT_EQ(t.problem->variationalRhs - before, t.problem->GetPropagator()->nfcn);
    }
}

// Newton's method from a start near the answer reaches the same answer with
// either Jacobian, in as many iterations or about; NLEQ1 is told the
// Jacobian is its user's.
TEST(VariationalJacobianNewton, SameAnswerAsTheDifferenceJacobian) {
    double answer[2][7];
    long iterations[2];
    for (int variational = 0; variational < 2; ++variational) {
        Transfer t(1.08263e-3);
        t.Options(variational == 1, 1e-6);
        NleqOptions options;
        options.MPRERR = 0;
        options.MPRMON = 0;
        options.MPRSOL = 0;
        options.NITMAX = 50;
        double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
        std::copy(t.x, t.x + 7, answer[variational]);
        const int code = t.problem->Solve(7, answer[variational], xscal, 1e-10, options);
        ASSERT_TRUE(IsSolutionUsable(code)) << code;
        iterations[variational] = t.problem->lastStatistics.iterations;
        EXPECT_EQ(t.problem->lastStatistics.fcnForJacobian == 0, variational == 1);
        EXPECT_EQ(t.problem->variationalJacobians > 0, variational == 1);
        EXPECT_TRUE(t.problem->CheckAnswer(answer[variational]).usable);
    }
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(answer[1][k], answer[0][k], 1e-8 * std::max(1.0, std::fabs(answer[0][k])));
    EXPECT_LE(iterations[1], iterations[0] + 1);
}

TEST(VariationalJacobianNewton, ShadowKeepsTheDifferenceJacobian) {
    Transfer t(1.08263e-3);
    t.Options(true, 1e-6);
    EXPECT_TRUE(t.problem->UsesVariationalJacobian());
    t.dynamics->SetShadow(ECLIPSE_CYLINDRICAL, 2460000.5, true);
    EXPECT_FALSE(t.problem->UsesVariationalJacobian());
    double a[49];
    EXPECT_FALSE(t.problem->VariationalJacobian(t.x, a, 7));
}

}  // namespace
