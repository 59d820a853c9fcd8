// The named outcomes of the Newton solver and which of them leave a solution.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <stdexcept>
#include <vector>

#include "NewtonTestUtil.h"
#include "Problems.h"
#include "newton/NonLinearEquationSolver.h"

TEST(Nleq1Codes, OnlySolvedSlowedAndNotSuperlinearAreUsable) {
    const std::set<int> usable = {0, 4, 5};
    for (int code = -5; code <= 90; ++code)
        EXPECT_EQ(IsSolutionUsable(code), usable.count(code) == 1) << code;
}

TEST(Nleq1Codes, TheNamesKeepThePublishedIntegers) {
    // Users read these integers in the solution record: the names must not move them.
    struct Case {
        int named, published;
    } cases[] = {{NLEQ1_SOLVED, 0},
                 {NLEQ1_SINGULAR_JACOBIAN, 1},
                 {NLEQ1_ITERATION_LIMIT, 2},
                 {NLEQ1_DAMPING_TOO_SMALL, 3},
                 {NLEQ1_CONVERGENCE_SLOWED, 4},
                 {NLEQ1_NOT_SUPERLINEAR, 5},
                 {NLEQ1_WORKSPACE_TOO_SMALL, 10},
                 {NLEQ1_BAD_DIMENSION, 20},
                 {NLEQ1_BAD_RTOL, 21},
                 {NLEQ1_BAD_XSCAL, 22},
                 {NLEQ1_BAD_STORAGE_MODE, 23},
                 {NLEQ1_BAD_OPTION, 30},
                 {NLEQ1_FACTORISATION_FAILED, 80},
                 {NLEQ1_SOLUTION_STEP_FAILED, 81},
                 {NLEQ1_FCN_FAILED, 82},
                 {NLEQ1_JAC_FAILED, 83}};
    std::set<std::string> descriptions;
    for (const Case& c : cases) {
        EXPECT_EQ(c.named, c.published);
        descriptions.insert(Nleq1CodeDescription(c.named));
    }
    // Every code has a description of its own.
    EXPECT_EQ(descriptions.size(), sizeof cases / sizeof cases[0]);
    EXPECT_EQ(descriptions.count("unknown code"), 0u);
    EXPECT_STREQ(Nleq1CodeDescription(7), "unknown code");
}

// ---------------------------------------------------------------- difference-Jacobian points together

namespace {

// Evaluates the points of a difference Jacobian in reverse order, as a
// concurrent evaluation may finish them, then reports them as the serial
// order would.
class ReversedColumns : public newton_test::LambdaProblem {
public:
    using LambdaProblem::LambdaProblem;
    void FCNColumns(int n, int count, const double* xs, double* fs, int* codes,
                    int& evaluated) override {
        ++batches;
        std::vector<bool> threw(count, false);
        for (int j = count - 1; j >= 0; --j) {
            try {
                codes[j] = FCN(n, xs + j * n, fs + j * n);
            } catch (const std::runtime_error&) {
                threw[j] = true;
            }
        }
        for (int j = 0; j < count; ++j) {
            if (threw[j]) throw std::runtime_error("column failed");
            ++evaluated;
            if (codes[j] != 0) return;
        }
    }
    int batches = 0;
};

}  // namespace

// The plain difference Jacobian hands its points over together: any order of
// evaluation gives the same iterates, answer and counters, bit for bit.
TEST(DifferenceJacobianColumns, OrderOfEvaluationChangesNothing) {
    for (const newton_test::TestSystem& sys :
         {newton_test::rosenbrock(), newton_test::helicalValley(), newton_test::broydenTridiagonal(9)}) {
        newton_test::LambdaProblem serial(sys.f);
        ReversedColumns reversed(sys.f);
        std::vector<double> x1 = sys.start, x2 = sys.start;
        std::vector<double> s1(sys.n, 1.0), s2(sys.n, 1.0);
        const NleqOptions o = newton_test::quietOptions();
        const int r1 = serial.nleq1(sys.n, x1.data(), s1.data(), 1e-10, o);
        const int r2 = reversed.nleq1(sys.n, x2.data(), s2.data(), 1e-10, o);
        EXPECT_EQ(r1, r2) << sys.name;
        for (int i = 0; i < sys.n; ++i) EXPECT_EQ(x1[i], x2[i]) << sys.name;
        EXPECT_EQ(serial.lastStatistics.fcnForJacobian, reversed.lastStatistics.fcnForJacobian);
        EXPECT_EQ(serial.lastStatistics.iterations, reversed.lastStatistics.iterations);
        EXPECT_EQ(serial.fcnCalls, reversed.fcnCalls) << sys.name;
        EXPECT_EQ(reversed.batches, reversed.lastStatistics.jacobianEvaluations) << sys.name;
    }
}

// A column that cannot be evaluated ends the attempt with code 82 and its
// code in IFAIL, even when a later column throws; a column that throws
// before any failure passes its exception on.
TEST(DifferenceJacobianColumns, FailuresFollowTheColumnOrder) {
    auto f = [](int, const double* x, double* r) {
        r[0] = x[0] * x[0] - 2.0;
        r[1] = x[1] - 1.0;
        r[2] = x[2] + x[0];
        return 0;
    };
    const double start[3] = {1.0, 0.5, 0.0};
    const NleqOptions o = newton_test::quietOptions();
    {
        // Column 1 (x[1] perturbed) cannot be evaluated, column 2 throws.
        ReversedColumns p([&](int n, const double* x, double* r) {
            if (x[1] != 0.5) return 1;
            if (x[2] != 0.0) throw std::runtime_error("no");
            return f(n, x, r);
        });
        std::vector<double> x(start, start + 3), s(3, 1.0);
        EXPECT_EQ(p.nleq1(3, x.data(), s.data(), 1e-10, o), NLEQ1_FCN_FAILED);
        EXPECT_EQ(p.lastStatistics.fcnForJacobian, 2);
    }
    {
        // Column 1 throws, column 2 cannot be evaluated.
        ReversedColumns p([&](int n, const double* x, double* r) {
            if (x[1] != 0.5) throw std::runtime_error("no");
            if (x[2] != 0.0) return 1;
            return f(n, x, r);
        });
        std::vector<double> x(start, start + 3), s(3, 1.0);
        EXPECT_THROW(p.nleq1(3, x.data(), s.data(), 1e-10, o), std::runtime_error);
        EXPECT_EQ(x[0], start[0]);  // the iterate is untouched
        EXPECT_EQ(x[1], start[1]);
    }
}
