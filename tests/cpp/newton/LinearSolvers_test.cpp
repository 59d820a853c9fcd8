// Level-1 operations, LINPACK band factorisation and solution, and the two
// linear-solver steps of the Newton iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <Eigen/Dense>

#include "newton/LinearSolvers.h"

using namespace newton;

// ---------------------------------------------------------------- level 1

struct StrideCase {
    int n, incx, incy;
};

class Level1Stride : public ::testing::TestWithParam<StrideCase> {};

// Element k (0-based, in logical order) of a strided vector, as the reference
// BLAS defines it: negative strides start from the far end.
static int logicalIndex(int n, int inc, int k) { return inc >= 0 ? k * inc : (n - 1 - k) * (-inc); }

TEST_P(Level1Stride, DaxpyAndDdotFollowReferenceIndexing) {
    const auto c = GetParam();
    // Each array holds exactly the elements the strides touch: for n = 4 and incx = 2 that is 1 +
    // 3*2 = 7 doubles.
    const int lenx = 1 + (c.n - 1) * std::abs(c.incx);
    const int leny = 1 + (c.n - 1) * std::abs(c.incy);
    std::vector<double> x(lenx), y(leny), yExpected;
    for (int i = 0; i < lenx; ++i) x[i] = 1.0 + 0.5 * i;
    // The quadratic fill gives every y element a distinct value, so reading the wrong index
    // changes the result.
    for (int i = 0; i < leny; ++i) y[i] = -2.0 + 0.25 * i * i;
    yExpected = y;
    double dot = 0.0;
    // Reference computation in logical order; the dot product takes each y value before the update
    // adds 3*x to it, so dot is built from the original y.
    for (int k = 0; k < c.n; ++k) {
        const double xv = x[logicalIndex(c.n, c.incx, k)];
        double& yv = yExpected[logicalIndex(c.n, c.incy, k)];
        dot += xv * yv;
        yv += 3.0 * xv;
    }
    // DDOT is checked before DAXPY runs because DAXPY overwrites y in place.
    EXPECT_DOUBLE_EQ(DDOT(c.n, x.data(), c.incx, y.data(), c.incy), dot);
    DAXPY(c.n, 3.0, x.data(), c.incx, y.data(), c.incy);
    for (int i = 0; i < leny; ++i) EXPECT_DOUBLE_EQ(y[i], yExpected[i]) << "i=" << i;
}

// Covers unit strides, a stride of 2, negative strides on either vector or on both, and n = 1,
// where a negative stride still points at the single element.
INSTANTIATE_TEST_SUITE_P(Strides, Level1Stride,
                         ::testing::Values(StrideCase{5, 1, 1}, StrideCase{4, 2, 1}, StrideCase{4, -1, 1},
                                           StrideCase{4, 1, -2}, StrideCase{3, -2, -3}, StrideCase{1, -1, 1}));

TEST(Level1, NonPositiveLengthsAndStrides) {
    std::vector<double> x{1.0, -7.0, 3.0}, y{1.0, 1.0, 1.0};
    // IDAMAX returns a 1-based index, and 0 when n is below 1 or the stride is not positive; with
    // n = 1 the answer is 1 without any comparison.
    EXPECT_EQ(IDAMAX(0, x.data(), 1), 0);
    EXPECT_EQ(IDAMAX(3, x.data(), 0), 0);
    EXPECT_EQ(IDAMAX(3, x.data(), -1), 0);
    EXPECT_EQ(IDAMAX(1, x.data(), 1), 1);
    EXPECT_EQ(DDOT(0, x.data(), 1, y.data(), 1), 0.0);
    DSCAL(3, 2.0, x.data(), 0);   // no effect
    DSCAL(-1, 2.0, x.data(), 1);  // no effect
    DAXPY(0, 2.0, x.data(), 1, y.data(), 1);
    EXPECT_EQ(x, (std::vector<double>{1.0, -7.0, 3.0}));
    EXPECT_EQ(y, (std::vector<double>{1.0, 1.0, 1.0}));
}

TEST(Level1, IdamaxFirstOfLargestMagnitudeAndDscalStride) {
    std::vector<double> x{1.0, -4.0, 2.0, 4.0, -4.0, 0.0};
    EXPECT_EQ(IDAMAX(6, x.data(), 1), 2);  // first of the ties
    // With stride 2 the elements are x[0], x[2], x[4] = 1, 2, -4, so the 1-based answer 3 points
    // at -4.
    EXPECT_EQ(IDAMAX(3, x.data(), 2), 3);  // elements 1, 2, -4: the third is largest
    // Scales only x[0], x[2] and x[4]: 1, 2, -4 become -0.5, -1, 2, and the odd positions keep
    // their values.
    DSCAL(3, -0.5, x.data(), 2);
    EXPECT_EQ(x, (std::vector<double>{-0.5, -4.0, -1.0, 4.0, 2.0, 0.0}));
}

// ---------------------------------------------------------------- band

// Band storage of a dense matrix with lda = 2*ml + mu + 1.
static std::vector<double> toBand(const Eigen::MatrixXd& m, int ml, int mu) {
    const int n = (int)m.rows();
    // Each column holds ml extra rows above the band as room for the fill-in that row interchanges
    // cause; element (i, j) goes to row ml + mu + i - j of column j. With ml = mu = 1, lda = 4 and
    // a diagonal element lands in row 2.
    const int lda = 2 * ml + mu + 1;
    std::vector<double> abd((size_t)lda * n, 0.0);
    // Only rows from mu above to ml below the diagonal are copied, clipped to the matrix; the
    // fill-in rows stay zero.
    for (int j = 0; j < n; ++j)
        for (int i = std::max(0, j - mu); i <= std::min(n - 1, j + ml); ++i) abd[(ml + mu + i - j) + j * lda] = m(i, j);
    return abd;
}

static Eigen::MatrixXd randomBand(std::mt19937& rng, int n, int ml, int mu) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n, n);
    // Row i gets random entries in columns i - ml through i + mu, clipped to the matrix, and zeros
    // elsewhere.
    for (int i = 0; i < n; ++i)
        for (int j = std::max(0, i - ml); j <= std::min(n - 1, i + mu); ++j) m(i, j) = u(rng);
    return m;
}

TEST(BandSolver, AgreesWithDenseLuOnRandomBandedSystems) {
    // The fixed seed makes the 300 random systems the same on every run.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> dn(1, 14);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = dn(rng);
        // Band widths range from 0 to n - 1, so both diagonal and full matrices occur.
        const int ml = std::uniform_int_distribution<int>(0, n - 1)(rng);
        const int mu = std::uniform_int_distribution<int>(0, n - 1)(rng);
        Eigen::MatrixXd m = randomBand(rng, n, ml, mu);
        // Keep the problem well conditioned only loosely: pivoting must do the work.
        Eigen::VectorXd b(n);
        for (int i = 0; i < n; ++i) b(i) = u(rng);
        const Eigen::VectorXd ref = m.partialPivLu().solve(b);
        // Nearly singular systems are skipped, because the comparison only means something where
        // the dense solution is well determined.
        if (!ref.allFinite() || std::abs(m.determinant()) < 1e-6) continue;

        std::vector<double> abd = toBand(m, ml, mu);
        std::vector<int> ipvt(n);
        const int lda = 2 * ml + mu + 1;
        // A return of 0 means no zero pivot was met.
        ASSERT_EQ(DGBFA(abd.data(), lda, n, ml, mu, ipvt.data()), 0) << "n=" << n << " ml=" << ml << " mu=" << mu;
        // Pivot indices are 1-based; the last column has only one candidate row, so its pivot is
        // always n.
        EXPECT_EQ(ipvt[n - 1], n);
        for (int k = 0; k < n; ++k) {
            // Row k + 1 (1-based) may only swap with one of the ml rows below it, which bounds
            // each pivot index.
            EXPECT_GE(ipvt[k], k + 1);
            EXPECT_LE(ipvt[k], std::min(n, k + 1 + ml));
        }
        // DGBSL overwrites the right-hand side with the solution, so x starts as a copy of b.
        std::vector<double> x(b.data(), b.data() + n);
        DGBSL(abd.data(), lda, n, ml, mu, ipvt.data(), x.data());
        // The tolerance grows with the size of the solution, so large solutions are not held to an
        // absolute bound.
        const double scale = 1.0 + ref.norm();
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(x[i], ref(i), 1e-9 * scale) << "trial " << trial << " n=" << n << " ml=" << ml << " mu=" << mu;
        // Independent check: the residual of the original system.
        Eigen::Map<Eigen::VectorXd> xv(x.data(), n);
        EXPECT_LT((m * xv - b).norm(), 1e-9 * (1.0 + m.norm() * xv.norm()));
    }
}

TEST(BandSolver, PivotingSwapsRowsWhenTheDiagonalIsSmall) {
    // Tridiagonal with zero diagonal in the first column: elimination without
    // row interchanges would divide by zero.
    Eigen::MatrixXd m(3, 3);
    // The first column is 0, 2, 0, so the pivot must come from row 2.
    m << 0.0, 1.0, 0.0, 2.0, 1.0, 3.0, 0.0, 1.0, 1.0;
    std::vector<double> abd = toBand(m, 1, 1);
    std::vector<int> ipvt(3);
    // lda = 2*1 + 1 + 1 = 4 for ml = mu = 1.
    ASSERT_EQ(DGBFA(abd.data(), 4, 3, 1, 1, ipvt.data()), 0);
    EXPECT_EQ(ipvt[0], 2);
    std::vector<double> b{1.0, 2.0, 3.0};
    DGBSL(abd.data(), 4, 3, 1, 1, ipvt.data(), b.data());
    Eigen::Vector3d ref = m.partialPivLu().solve(Eigen::Vector3d(1.0, 2.0, 3.0));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], ref(i), 1e-14);
}

TEST(BandSolver, UpperTriangularBandSkipsForwardElimination) {
    // ml = 0: the factorisation leaves the matrix unchanged and the solve is
    // pure back substitution; the pivot array is not read.
    Eigen::MatrixXd m(4, 4);
    m << 2, 1, 0, 0, 0, 3, -1, 0, 0, 0, 4, 2, 0, 0, 0, 5;
    std::vector<double> abd = toBand(m, 0, 1);
    const std::vector<double> before = abd;
    std::vector<int> ipvt(4, 0);
    // lda = 2*0 + 1 + 1 = 2 for ml = 0, mu = 1.
    ASSERT_EQ(DGBFA(abd.data(), 2, 4, 0, 1, ipvt.data()), 0);
    EXPECT_EQ(abd, before);
    // Nonsense pivot values; the solve still gives the exact solution because they are not read
    // when ml is 0.
    std::vector<int> garbage{99, -5, 1234, 7};
    std::vector<double> b{3.0, 2.0, 6.0, 5.0};  // solution (1, 1, 1, 1)
    DGBSL(abd.data(), 2, 4, 0, 1, garbage.data(), b.data());
    for (double v : b) EXPECT_NEAR(v, 1.0, 1e-15);
}

struct ZeroPivotCase {
    const char* name;
    int n, ml, mu;
    std::vector<double> dense;  // row order
    int info;
};

class BandZeroPivot : public ::testing::TestWithParam<ZeroPivotCase> {};

TEST_P(BandZeroPivot, InfoIsTheLastZeroPivotColumn) {
    const auto& c = GetParam();
    Eigen::MatrixXd m(c.n, c.n);
    for (int i = 0; i < c.n; ++i)
        for (int j = 0; j < c.n; ++j) m(i, j) = c.dense[i * c.n + j];
    std::vector<double> abd = toBand(m, c.ml, c.mu);
    std::vector<int> ipvt(c.n);
    const int lda = 2 * c.ml + c.mu + 1;
    EXPECT_EQ(DGBFA(abd.data(), lda, c.n, c.ml, c.mu, ipvt.data()), c.info);
    // DGBFA has overwritten abd with its factors, so N1FACT in band mode gets a fresh band copy of
    // the same matrix and must report the same info.
    std::vector<double> abd2 = toBand(m, c.ml, c.mu);
    EXPECT_EQ(N1FACT(c.n, lda, c.ml, c.mu, abd2.data(), ipvt.data(), 1), c.info);
}

// Trace of LastPivot: column 1 holds 1 and 2, so row 2 is the pivot, and eliminating leaves row 1
// as 0, 0, so the second pivot is zero and info is 2. Regular is lower bidiagonal with diagonal 2
// and has no zero pivot. The name function turns each case name into the test name, so names must
// stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandZeroPivot,
    ::testing::Values(ZeroPivotCase{"OneByOneZero", 1, 0, 0, {0.0}, 1},
                      // diagonal with zeros in columns 2 and 4: the last one is reported
                      ZeroPivotCase{"DiagonalZeros2And4", 5, 0, 0,
                                    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 4},
                      // tridiagonal whose second column is zero on and below the diagonal
                      ZeroPivotCase{"TridiagonalColumn2", 4, 1, 1,
                                    {1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 0, 1, 3}, 2},
                      // last diagonal element zero after elimination
                      ZeroPivotCase{"LastPivot", 2, 1, 1, {1, 2, 2, 4}, 2},
                      ZeroPivotCase{"Regular", 3, 1, 0, {2, 0, 0, 1, 2, 0, 0, 1, 2}, 0}),
    [](const ::testing::TestParamInfo<ZeroPivotCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- N1FACT / N1SOLV

TEST(NewtonLinearStep, FullStorageSolvesRowOrderedMatrices) {
    // Row order with leading dimension ldjac: element (i, j) at i*ldjac + j.
    const int n = 3;
    const std::vector<double> a{4, 1, 0, 1, 3, 1, 0, 1, 2};
    Eigen::Matrix3d m;
    m << 4, 1, 0, 1, 3, 1, 0, 1, 2;
    std::vector<double> b{1.0, -2.0, 0.5};
    const Eigen::Vector3d ref = m.lu().solve(Eigen::Vector3d(1.0, -2.0, 0.5));
    std::vector<double> acopy = a;
    // With the last argument 0 (full storage) N1FACT leaves the matrix untouched and takes no
    // pivot array; N1SOLV also gets null for it.
    EXPECT_EQ(N1FACT(n, n, 0, 0, acopy.data(), nullptr, 0), 0);
    EXPECT_EQ(acopy, a);  // nothing happens in full mode
    EXPECT_EQ(N1SOLV(n, n, 0, 0, acopy.data(), b.data(), nullptr, 0), 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], ref(i), 1e-14);
    EXPECT_EQ(acopy, a);  // the matrix is kept for further solves
}

TEST(NewtonLinearStep, FullStorageWithZeroColumnReportsNoFailure) {
    // The second column is zero, so the matrix is singular; full mode still returns 0 from both
    // calls, and the test pins that.
    const std::vector<double> a{1, 0, 2, 0};
    std::vector<double> b{1.0, 1.0};
    std::vector<double> acopy = a;
    EXPECT_EQ(N1FACT(2, 2, 0, 0, acopy.data(), nullptr, 0), 0);
    EXPECT_EQ(N1SOLV(2, 2, 0, 0, acopy.data(), b.data(), nullptr, 0), 0);
}

TEST(NewtonLinearStep, BandStorageFactorsOnceAndSolvesRepeatedly) {
    std::mt19937 rng(7);
    const int n = 9, ml = 2, mu = 1;
    Eigen::MatrixXd m = randomBand(rng, n, ml, mu);
    // Adding 3 to the diagonal keeps the random band matrix well away from singular.
    m.diagonal().array() += 3.0;
    std::vector<double> abd = toBand(m, ml, mu);
    std::vector<int> ipvt(n);
    const int lda = 2 * ml + mu + 1;
    // One factorisation is reused for three right-hand sides, so each solve must leave abd and
    // ipvt fit for the next one.
    ASSERT_EQ(N1FACT(n, lda, ml, mu, abd.data(), ipvt.data(), 1), 0);
    for (int rep = 0; rep < 3; ++rep) {
        Eigen::VectorXd b = Eigen::VectorXd::Random(n);
        std::vector<double> x(b.data(), b.data() + n);
        EXPECT_EQ(N1SOLV(n, lda, ml, mu, abd.data(), x.data(), ipvt.data(), 1), 0);
        Eigen::Map<Eigen::VectorXd> xv(x.data(), n);
        // The residual is checked against the original dense matrix, not against the band copy.
        EXPECT_LT((m * xv - b).norm(), 1e-12 * (1.0 + xv.norm()));
    }
}
