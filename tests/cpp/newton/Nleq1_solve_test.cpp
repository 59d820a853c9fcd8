// NLEQ1 on classic nonlinear systems with known roots, in the Jacobian,
// storage and iteration modes it offers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "NewtonTestUtil.h"
#include "Problems.h"

using namespace newton_test;

namespace {

// One solver setup: a system resolved by systemByName, JACGEN, NONLIN, whether rank-1 updates are
// on, and the requested relative tolerance.
struct SolveCase {
    const char* system;
    int jacgen;
    int nonlin;
    bool qrank1;
    double rtol;
};

TestSystem systemByName(const std::string& name) {
    if (name == "Rosenbrock") return rosenbrock();
    if (name == "Powell") return powellBadlyScaled();
    if (name == "Helical") return helicalValley();
    // Any other name, "Broyden" included, gives the Broyden tridiagonal system with 10 unknowns.
    return broydenTridiagonal(10);
}

// Largest absolute component of F(x), the infinity norm of the residual.
double maxResidual(const TestSystem& s, const std::vector<double>& x) {
    std::vector<double> f(s.n);
    s.f(s.n, x.data(), f.data());
    double m = 0.0;
    for (double v : f) m = std::max(m, std::fabs(v));
    return m;
}

// Reference root by a plain full-step Newton iteration with the analytic
// Jacobian and a dense solver, from the solution NLEQ1 found.
std::vector<double> polishedRoot(const TestSystem& s, std::vector<double> x) {
    // Five undamped steps x -= J^-1 F starting from NLEQ1's answer. The Jacobian is read row-major
    // with leading dimension n, as a[i * n + j].
    const int n = s.n;
    for (int it = 0; it < 5; ++it) {
        std::vector<double> f(n), a(n * n);
        s.f(n, x.data(), f.data());
        s.j(n, n, x.data(), a.data());
        Eigen::MatrixXd m(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) m(i, j) = a[i * n + j];
        // Partial-pivot LU solves J d = F for the step d.
        Eigen::VectorXd d = m.partialPivLu().solve(Eigen::Map<Eigen::VectorXd>(f.data(), n));
        for (int i = 0; i < n; ++i) x[i] -= d(i);
    }
    return x;
}

}  // namespace

class Nleq1Solve : public ::testing::TestWithParam<SolveCase> {};

TEST_P(Nleq1Solve, ReachesTheRootToTheRequestedAccuracy) {
    const SolveCase c = GetParam();
    TestSystem s = systemByName(c.system);
    LambdaProblem p(s.f, s.j);
    // Starts from quietOptions; only the three case fields are overridden.
    NleqOptions o = quietOptions();
    o.JACGEN = c.jacgen;
    o.NONLIN = c.nonlin;
    o.QRANK1 = c.qrank1;
    std::vector<double> x = s.start;
    // Scaling 1 on every component (also for the highly nonlinear class,
    // where a zero scale would mean rtol).
    std::vector<double> xscal(s.n, 1.0);
    const int ierr = p.nleq1(s.n, x.data(), xscal.data(), c.rtol, o);
    ASSERT_EQ(ierr, 0);
    // Only JACGEN 1 uses the user routine; the other modes must never call it.
    if (c.jacgen == 1) {
        EXPECT_GT(p.jacCalls, 0);
    } else {
        EXPECT_EQ(p.jacCalls, 0);
    }
    // Systems with an empty root list get a reference computed from x by polishedRoot.
    std::vector<double> root = s.root.empty() ? polishedRoot(s, x) : s.root;
    for (int i = 0; i < s.n; ++i) {
        // The error is measured against the internal scaling returned in xscal.
        EXPECT_LE(std::fabs(x[i] - root[i]), 10.0 * c.rtol * xscal[i]) << c.system << " component " << i;
        // The returned scale must be at least half of max(1, |root|), e.g. 0.5 for a root
        // component of 1.
        EXPECT_GE(xscal[i], std::max(1.0, std::fabs(root[i])) * 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ClassicSystems, Nleq1Solve,
    ::testing::Values(SolveCase{"Rosenbrock", 1, 2, false, 1e-10}, SolveCase{"Rosenbrock", 2, 3, false, 1e-10},
                      SolveCase{"Rosenbrock", 3, 4, false, 1e-10}, SolveCase{"Rosenbrock", 2, 2, true, 1e-10},
                      SolveCase{"Powell", 1, 3, false, 1e-10}, SolveCase{"Powell", 2, 2, false, 1e-9},
                      SolveCase{"Powell", 3, 4, false, 1e-10}, SolveCase{"Powell", 2, 3, true, 1e-10},
                      SolveCase{"Helical", 2, 2, false, 1e-10}, SolveCase{"Helical", 3, 3, false, 1e-8},
                      SolveCase{"Broyden", 1, 2, false, 1e-12}, SolveCase{"Broyden", 2, 3, false, 1e-10},
                      SolveCase{"Broyden", 3, 4, false, 1e-10}),
    [](const ::testing::TestParamInfo<SolveCase>& i) {
        // E.g. {"Rosenbrock", 2, 2, true, 1e-10} is named Rosenbrock_Jac2_Nonlin2_Rank1.
        return std::string(i.param.system) + "_Jac" + std::to_string(i.param.jacgen) + "_Nonlin" +
               std::to_string(i.param.nonlin) + (i.param.qrank1 ? "_Rank1" : "");
    });

// ---------------------------------------------------------------- band storage

struct BandCase {
    int jacgen;
    int nonlin;
};

class Nleq1Band : public ::testing::TestWithParam<BandCase> {};

TEST_P(Nleq1Band, BandAndFullStorageGiveTheSameSolution) {
    const int n = 12;
    const BandCase c = GetParam();
    TestSystem s = broydenTridiagonal(n);

    // MSTOR 0 stores the Jacobian in full and 1 in band form; ML and MU are set equal to MSTOR, so
    // the band run has one sub- and one superdiagonal, the tridiagonal width, and the full run
    // passes 0. x is reset to the start so both runs begin alike.
    auto solve = [&](int mstor, DriverRun& d, LambdaProblem& p, std::vector<double>& x) {
        NleqOptions o = quietOptions();
        o.JACGEN = c.jacgen;
        o.NONLIN = c.nonlin;
        o.MSTOR = mstor;
        o.ML = o.MU = mstor;
        d.setOptions(o);
        x = s.start;
        std::vector<double> xscal(n, 1.0);
        return d.run(p, n, x.data(), xscal.data(), 1e-11);
    };
    LambdaProblem full(s.f, s.j);
    // The band run needs a Jacobian routine that writes the band layout, so it gets
    // broydenTridiagonalBandJac instead of s.j.
    LambdaProblem band(s.f, [](int n, int ld, const double* x, double* a) { return broydenTridiagonalBandJac(n, ld, x, a); });
    // Both drivers get identical sizes, 62 and 361 positions for n = 12, so storage mode is the
    // only difference.
    DriverRun dFull(n + 50, n * (n + 13) + 61), dBand(n + 50, n * (n + 13) + 61);
    std::vector<double> xFull, xBand;
    ASSERT_EQ(solve(0, dFull, full, xFull), 0);
    ASSERT_EQ(solve(1, dBand, band, xBand), 0);
    // The storage mode must not move the root by more than 1e-12.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(xBand[i], xFull[i], 1e-12) << i;
    EXPECT_LT(maxResidual(s, xBand), 1e-10);
    // Same iteration path.
    EXPECT_EQ(dBand.iwk[1], dFull.iwk[1]);
    EXPECT_EQ(dBand.iwk[5], dFull.iwk[5]);
    if (c.jacgen == 2) {
        // Columns three apart share one evaluation in band storage.
        EXPECT_EQ(dFull.iwk[8], n * dFull.iwk[5]);
        EXPECT_EQ(dBand.iwk[8], 3 * dBand.iwk[5]);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Nleq1Band,
                         ::testing::Values(BandCase{1, 2}, BandCase{2, 2}, BandCase{2, 3}, BandCase{3, 3}),
                         [](const ::testing::TestParamInfo<BandCase>& i) {
                             // E.g. {2, 3} is named Jac2_Nonlin3.
                             return "Jac" + std::to_string(i.param.jacgen) + "_Nonlin" + std::to_string(i.param.nonlin);
                         });

TEST(Nleq1Band, WideBandDifferenceJacobianMatchesUserJacobian) {
    // Pentadiagonal-coupled system with ml = 2, mu = 1:
    // F_i = x_i^3 + 4 x_i - x_{i-2} - 0.5 x_{i-1} + x_{i+1} - 1.
    const int n = 9, ml = 2, mu = 1;
    Fcn f = [](int n, const double* x, double* r) {
        for (int i = 0; i < n; ++i) {
            r[i] = x[i] * x[i] * x[i] + 4.0 * x[i] - 1.0;
            if (i >= 2) r[i] -= x[i - 2];
            if (i >= 1) r[i] -= 0.5 * x[i - 1];
            if (i + 1 < n) r[i] += x[i + 1];
        }
        return 0;
    };
    Jac j = [](int n, int ld, const double* x, double* a) {
        // Entry (i, j) goes to row 3 + i - j of column j, with 3 = ml + mu and ld rows per column;
        // e.g. the diagonal is row 3, the second subdiagonal row 5 and the superdiagonal row 2.
        auto at = [&](int i, int j) -> double& { return a[(2 + 1 + i - j) + j * ld]; };
        for (int i = 0; i < n; ++i) {
            at(i, i) = 3.0 * x[i] * x[i] + 4.0;
            if (i >= 2) at(i, i - 2) = -1.0;
            if (i >= 1) at(i, i - 1) = -0.5;
            if (i + 1 < n) at(i, i + 1) = 1.0;
        }
        return 0;
    };
    std::vector<double> results[2];
    // JACGEN 1 uses j, JACGEN 2 the difference Jacobian in band storage; both must reach the same
    // root.
    for (int jacgen : {1, 2}) {
        LambdaProblem p(f, j);
        NleqOptions o = quietOptions();
        o.MSTOR = 1;
        o.ML = ml;
        o.MU = mu;
        o.JACGEN = jacgen;
        std::vector<double> x(n, 2.0), xscal(n, 1.0);
        ASSERT_EQ(p.nleq1(n, x.data(), xscal.data(), 1e-11, o), 0);
        std::vector<double> r(n);
        f(n, x.data(), r.data());
        for (double v : r) EXPECT_LT(std::fabs(v), 1e-9);
        // Indexed by jacgen - 1: 0 holds the user-Jacobian root, 1 the difference one.
        results[jacgen - 1] = x;
    }
    for (int i = 0; i < n; ++i) EXPECT_NEAR(results[0][i], results[1][i], 1e-11);
}

// ---------------------------------------------------------------- linear problem

TEST(Nleq1Linear, OneFullStepWithoutEvaluatingTheNewPoint) {
    const int n = 4;
    // A is row-major, A[i * n + j] being row i, column j, so F(x) = A x - b has the constant
    // Jacobian A.
    const double A[16] = {4, -1, 0, 2, 1, 5, -2, 0, 0, 3, 6, 1, -1, 0, 2, 7};
    const double b[4] = {1, -2, 3, 0.5};
    Fcn f = [&](int n, const double* x, double* r) {
        for (int i = 0; i < n; ++i) {
            r[i] = -b[i];
            for (int j = 0; j < n; ++j) r[i] += A[i * n + j] * x[j];
        }
        return 0;
    };
    // The Jacobian ignores x and writes A row by row with stride ld.
    Jac j = [&](int n, int ld, const double*, double* a) {
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k) a[i * ld + k] = A[i * n + k];
        return 0;
    };
    Eigen::Matrix4d m;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) m(i, k) = A[i * 4 + k];
    // Reference solution of A x = b by Eigen's LU.
    const Eigen::Vector4d ref = m.lu().solve(Eigen::Vector4d(b[0], b[1], b[2], b[3]));

    LambdaProblem p(f, j);
    NleqOptions o;
    o.MPRERR = 0;
    o.MPRSOL = 0;
    o.MPRMON = 1;
    // NONLIN 1 declares the problem linear, so a single full step from the start must solve it.
    o.NONLIN = 1;
    o.JACGEN = 1;
    std::vector<double> x(n, 10.0), xscal(n, 0.0);
    startCapture();
    const int ierr = p.nleq1(n, x.data(), xscal.data(), 1e-10, o);
    const std::string out = endCapture();
    EXPECT_EQ(ierr, 0);
    // The new point after that step is returned without evaluating F there, so the one FCN call is
    // at the start.
    EXPECT_EQ(p.fcnCalls, 1);  // the start only
    EXPECT_EQ(p.jacCalls, 1);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], ref(i), 1e-13);
    // The output must announce the linear mode and the linear-solution message, and never the
    // nonlinear summary.
    EXPECT_NE(out.find(" Problem is specified as being linear\n"), std::string::npos);
    EXPECT_NE(out.find(" Solution of linear system of equations obtained by NLEQ1\n"
                       "No estimate available for the achieved relative accuracy\n"),
              std::string::npos);
    EXPECT_EQ(out.find("Solution of nonlinear system"), std::string::npos);
}

// ---------------------------------------------------------------- rank-1 updates

TEST(Nleq1Rank1, BroydenUpdatesSaveJacobiansAndReachTheSameRoot) {
    const int n = 10;
    TestSystem s = broydenTridiagonal(n);
    // Each run makes its own problem; iteration, Jacobian and evaluation counts are read from the
    // driver's iwk.
    auto run = [&](bool qrank1, DriverRun& d, std::vector<double>& x) {
        LambdaProblem p(s.f, s.j);
        NleqOptions o = quietOptions();
        o.QRANK1 = qrank1;
        d.setOptions(o);
        x = s.start;
        std::vector<double> xscal(n, 1.0);
        return d.run(p, n, x.data(), xscal.data(), 1e-12);
    };
    // (M1 + NBROY + 12) n + 60 = 380 real positions with NBROY = 10.
    DriverRun dr1(60, 380), dNewton(60, 380);
    std::vector<double> xr1, xNewton;
    ASSERT_EQ(run(true, dr1, xr1), 0);
    ASSERT_EQ(run(false, dNewton, xNewton), 0);
    EXPECT_EQ(dr1.iwk[36], 10);  // default NBROY = max(M2, 10), stored back
    EXPECT_LT(dr1.iwk[5], dr1.iwk[1]);  // fewer Jacobians than iterations
    EXPECT_EQ(dNewton.iwk[5], dNewton.iwk[1]);
    // Weights each Jacobian as n evaluations plus the counted evaluations in iwk[4]; rank-1
    // updates must win on that total.
    EXPECT_LT(dr1.iwk[5] * n + dr1.iwk[4], dNewton.iwk[5] * n + dNewton.iwk[4]);  // cheaper overall
    // Both runs must reach the same root within 1e-10.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(xr1[i], xNewton[i], 1e-10);
}

TEST(Nleq1Rank1, OneLessPositionThanNeededIsAWorkspaceError) {
    const int n = 10;
    TestSystem s = broydenTridiagonal(n);
    LambdaProblem p(s.f, s.j);
    NleqOptions o = quietOptions();
    o.MPRERR = 1;
    o.QRANK1 = true;
    // 379 real positions, one below the 380 needed with rank-1 updates, must make the run return
    // 10 before any FCN call.
    DriverRun d(60, 379);
    d.setOptions(o);
    std::vector<double> x = s.start, xscal(n, 1.0);
    startCapture();
    EXPECT_EQ(d.run(p, n, x.data(), xscal.data(), 1e-10), 10);
    const std::string out = endCapture();
    // The whole output is exactly the two-line error message.
    EXPECT_EQ(out,
              "******************** Workspace Error ********************\n"
              "Real Workspace dimensioned as       379 must be enlarged at least up to       380\n");
    EXPECT_EQ(p.fcnCalls, 0);
}

// ---------------------------------------------------------------- iteration modes

struct ModeCase {
    const char* name;
    bool qordi, qsimpl;
};

class Nleq1Modes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(Nleq1Modes, UndampedIterationsConvergeOnAMildProblem) {
    // x_i^2 - (i + 2) = 0 with a coupling term; start near the root.
    const int n = 3;
    Fcn f = [](int n, const double* x, double* r) {
        // The coupling term vanishes at the root, so x_i = sqrt(i + 2) solves every equation; e.g.
        // for i = 2 it couples to x_0 through sqrt(2).
        for (int i = 0; i < n; ++i) r[i] = x[i] * x[i] - (i + 2.0) + 0.1 * (x[(i + 1) % n] - std::sqrt((i + 1) % n + 2.0));
        return 0;
    };
    const ModeCase c = GetParam();
    LambdaProblem p(f);
    NleqOptions o = quietOptions();
    o.QORDI = c.qordi;
    o.QSIMPL = c.qsimpl;
    DriverRun d(n + 50, 250);
    d.setOptions(o);
    // The start lies within about 0.1 of the root (1.414, 1.732, 2).
    std::vector<double> x{1.5, 1.9, 2.1}, xscal(n, 1.0);
    // Simplified Newton converges only linearly: the order monitor reports
    // the solution with the warning code 5.
    ASSERT_EQ(d.run(p, n, x.data(), xscal.data(), 1e-10), c.qsimpl ? 5 : 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], std::sqrt(i + 2.0), 1e-8);
    // Undamped: every trial is a full step from the previous iterate, so the
    // trial points equal the iterates; simplified Newton keeps its first Jacobian.
    EXPECT_EQ(d.iwk[5], c.qsimpl ? 1 : d.iwk[1] + 1);
    EXPECT_EQ(d.iwk[3], 0);  // no corrector steps
}

INSTANTIATE_TEST_SUITE_P(Modes, Nleq1Modes,
                         ::testing::Values(ModeCase{"Ordinary", true, false}, ModeCase{"Simplified", false, true},
                                           ModeCase{"Both", true, true}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });
