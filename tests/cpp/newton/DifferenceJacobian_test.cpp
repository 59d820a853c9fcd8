// The forward-difference Jacobian shared by NLEQ1 and the problems that build
// their Jacobians themselves: its increment rule, its columns against the
// exact derivatives, and a column that cannot be evaluated.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "newton/NonLinearEquationSolver.h"

namespace {

// F(x) = (x0^2 + x1, sin(x0) x1, exp(x2) - x0); FCN fails (code 1) where
// x1 exceeds `failAbove`.  Records how the points reached it.
class Smooth : public NonLinearEquationSolver {
public:
    int FCN(int, const double* x, double* f) override {
        ++calls;
        if (x[1] > failAbove) return 1;
        f[0] = x[0] * x[0] + x[1];
        f[1] = std::sin(x[0]) * x[1];
        f[2] = std::exp(x[2]) - x[0];
        return 0;
    }
    int JAC(int, int, const double*, double*) override { return 0; }
    void FCNColumns(int n, int count, const double* xs, double* fs, int* codes,
                    int& evaluated) override {
        ++batches;
        lastCount = count;
        NonLinearEquationSolver::FCNColumns(n, count, xs, fs, codes, evaluated);
    }
    double failAbove = 1e300;
    int calls = 0, batches = 0, lastCount = 0;
};

struct Work {
    std::vector<double> points, residuals, steps;
    std::vector<int> codes;
    explicit Work(int n) : points(n * n), residuals(n * n), steps(n), codes(n) {}
    DifferenceJacobianWork view() {
        return {points.data(), residuals.data(), steps.data(), codes.data()};
    }
};

}  // namespace

TEST(DifferenceIncrement, RelativeToTheLargestOfValueScaleAndFloor) {
    const double d = 1e-7;
    EXPECT_EQ(DifferenceIncrement(2.0, 1.0, d, 0.0), 2.0 * d);
    EXPECT_EQ(DifferenceIncrement(-2.0, 1.0, d, 0.0), -2.0 * d);  // the sign of the unknown
    EXPECT_EQ(DifferenceIncrement(0.5, 1.0, d, 0.0), 1.0 * d);    // the scale as the floor
    EXPECT_EQ(DifferenceIncrement(-0.5, 0.25, d, 3.0), -3.0 * d);  // AJMIN above both
    EXPECT_EQ(DifferenceIncrement(0.0, 0.5, d, 0.0), 0.5 * d);
    EXPECT_GT(DifferenceIncrement(-0.0, 1.0, d, 0.0), 0.0);  // zero counts as positive
}

TEST(DifferenceJacobian, ColumnsAreTheForwardDifferences) {
    Smooth p;
    const int n = 3, ld = 4;  // a leading dimension wider than n
    const double x[3] = {0.7, -1.3, 0.2};
    const double scale[3] = {1.0, 1.0, 1.0};
    double f0[3];
    ASSERT_EQ(p.FCN(n, x, f0), 0);
    Work w(n);
    std::vector<double> a(n * ld, 99.0);
    int evaluated = 0;
    const double ajdel = std::sqrt(10.0 * p.epmach);
    ASSERT_EQ(DifferenceJacobian(p, n, x, f0, scale, ajdel, 0.0, a.data(), ld, w.view(), evaluated),
              0);
    EXPECT_EQ(evaluated, n);
    EXPECT_EQ(p.batches, 1);  // the n points together
    EXPECT_EQ(p.lastCount, n);
    const double exact[3][3] = {{2 * x[0], 1, 0},
                                {std::cos(x[0]) * x[1], std::sin(x[0]), 0},
                                {-1, 0, std::exp(x[2])}};
    for (int k = 0; k < n; ++k) {
        // Column k, exactly as the rule says.
        const double d = DifferenceIncrement(x[k], scale[k], ajdel, 0.0);
        double xk[3] = {x[0], x[1], x[2]}, fk[3];
        xk[k] = x[k] + d;
        ASSERT_EQ(p.FCN(n, xk, fk), 0);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(a[i * ld + k], (fk[i] - f0[i]) / d) << i << "," << k;
            EXPECT_NEAR(a[i * ld + k], exact[i][k], 1e-6 * (1 + std::fabs(exact[i][k])));
        }
    }
    for (int i = 0; i < n; ++i) EXPECT_EQ(a[i * ld + 3], 99.0);  // padding untouched
}

TEST(DifferenceJacobian, AColumnThatCannotBeEvaluatedEndsIt) {
    Smooth p;
    const int n = 3;
    const double x[3] = {0.7, 1.0, 0.2};
    const double scale[3] = {1.0, 1.0, 1.0};
    double f0[3];
    ASSERT_EQ(p.FCN(n, x, f0), 0);
    p.failAbove = 1.0;  // only the point of column 1 moves x1 above it
    Work w(n);
    std::vector<double> a(n * n, 99.0);
    int evaluated = 5;  // grows from where it is
    EXPECT_EQ(DifferenceJacobian(p, n, x, f0, scale, 1e-7, 0.0, a.data(), n, w.view(), evaluated),
              1);
    EXPECT_EQ(evaluated, 7);  // columns 0 and 1; the serial order stops there
    for (int i = 0; i < n; ++i) {
        EXPECT_NE(a[i * n + 0], 99.0);  // written
        EXPECT_EQ(a[i * n + 1], 99.0);  // the failed column and those after it are not
        EXPECT_EQ(a[i * n + 2], 99.0);
    }
}
