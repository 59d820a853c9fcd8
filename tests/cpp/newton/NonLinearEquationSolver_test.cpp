// The named outcomes of the Newton solver and which of them leave a solution.
#include <gtest/gtest.h>

#include <set>
#include <string>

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
