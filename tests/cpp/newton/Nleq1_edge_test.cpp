// NLEQ1 input checks, failure exits, damping-loop reactions to FCN failures,
// the order monitor, one-step mode and exceptions from the callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "NewtonTestUtil.h"
#include "Problems.h"

using namespace newton_test;

namespace {

// Substring test, so a check can require one line to appear anywhere in the captured output
// instead of matching all of it.
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Runs nleq1 with stdout captured.
struct Captured {
    // Return code of nleq1.
    int ierr;
    // Everything written to stdout between startCapture and endCapture.
    std::string out;
};
// Opens the capture before the call and closes it after, so a test gets the return code and the
// printed text together.
Captured runCaptured(NonLinearEquationSolver& p, int n, double* x, double* xscal, double rtol, const NleqOptions& o) {
    startCapture();
    const int ierr = p.nleq1(n, x, xscal, rtol, o);
    return {ierr, endCapture()};
}

}  // namespace

// ---------------------------------------------------------------- input checks

TEST(Nleq1Input, NonPositiveDimensionReturns20WithoutCallingFcn) {
    // Zero and a negative N are both rejected before x or xscal are touched, which is why null
    // pointers are passed for them.
    for (int n : {0, -3}) {
        TestSystem s = rosenbrock();
        LambdaProblem p(s.f);
        NleqOptions o;
        // With the monitor off, the output is expected to be exactly the error line, with no
        // banner.
        o.MPRMON = 0;
        const auto r = runCaptured(p, n, nullptr, nullptr, 1e-8, o);
        EXPECT_EQ(r.ierr, 20);
        EXPECT_EQ(p.fcnCalls, 0);
        char expected[200];
        // The expected text is built with the same %5d field, so for N = -3 it reads "N =    -3".
        std::snprintf(expected, sizeof expected,
                      " Error: Bad input to dimensional parameter N supplied choose N positive, your input is: N = %5d\n", n);
        EXPECT_EQ(r.out, expected);
    }
}

// One rejected input per row. name becomes the suffix of the generated test name.
struct BadInputCase {
    const char* name;
    double rtol;
    std::vector<double> xscal;
    // Copied into the options unchanged. With n = 2 they select the storage, the bandwidths and
    // the Jacobian generation.
    int mstor, ml, mu, jacgen;
    int ierr;
    const char* message;  // expected line (exact)
};

class Nleq1BadInput : public ::testing::TestWithParam<BadInputCase> {};

// Every case must fail validation before any evaluation: FCN is never called and x comes back
// equal to the start vector.
TEST_P(Nleq1BadInput, ReportsTheInputError) {
    const auto& c = GetParam();
    TestSystem s = rosenbrock();
    LambdaProblem p(s.f);
    NleqOptions o;
    o.MPRMON = 0;
    // Error messages are switched on so the expected line is printed; compare
    // BadMstorIsPrintedEvenWithoutErrorMessages.
    o.MPRERR = 1;
    o.MSTOR = c.mstor;
    o.ML = c.ml;
    o.MU = c.mu;
    o.JACGEN = c.jacgen;
    std::vector<double> x = s.start, xscal = c.xscal;
    const auto r = runCaptured(p, 2, x.data(), xscal.data(), c.rtol, o);
    EXPECT_EQ(r.ierr, c.ierr);
    // A substring match, so other output, such as the extra MSTOR line, does not break the check.
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_EQ(p.fcnCalls, 0);
    EXPECT_EQ(x, s.start);
}

// The rows cover three groups. A NaN RTOL is expected to give 21, like zero and negative values.
// The negative second XSCAL entry is reported with index 1. With n = 2 the permitted upper
// bandwidth is 0 to 1, so MU = 2 is out of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, Nleq1BadInput,
    ::testing::Values(
        BadInputCase{"ZeroRtol", 0.0, {1, 1}, 0, 0, 0, 2, 21, "Error: Nonpositive RTOL supplied\n"},
        BadInputCase{"NegativeRtol", -1e-6, {1, 1}, 0, 0, 0, 2, 21, "Error: Nonpositive RTOL supplied\n"},
        BadInputCase{"NanRtol", std::nan(""), {1, 1}, 0, 0, 0, 2, 21, "Error: Nonpositive RTOL supplied\n"},
        BadInputCase{"NegativeXscal", 1e-8, {1, -2}, 0, 0, 0, 2, 22, "Error: Negative value in XSCAL (    1) supplied\n"},
        // The storage check prints at every level; the range check comes last and decides.
        BadInputCase{"BadMstor", 1e-8, {1, 1}, 2, 0, 0, 2, 30,
                     " Error: Bad parameter for MSTOR (MSTOR = 2)\n"
                     " Invalid option specified: IOPT( 4)=           2 range of permitted values is        0 to        1\n"},
        BadInputCase{"BandwidthInFullStorage", 1e-8, {1, 1}, 0, 1, 0, 2, 30,
                     " Invalid option specified: IOPT( 6)=           1 range of permitted values is        0 to        0\n"},
        BadInputCase{"BandwidthTooLarge", 1e-8, {1, 1}, 1, 0, 2, 2, 30,
                     " Invalid option specified: IOPT( 7)=           2 range of permitted values is        0 to        1\n"},
        BadInputCase{"BadJacgen", 1e-8, {1, 1}, 0, 0, 0, 4, 30,
                     " Invalid option specified: IOPT( 3)=           4 range of permitted values is        0 to        3\n"}),
    [](const ::testing::TestParamInfo<BadInputCase>& i) { return std::string(i.param.name); });

// MSTOR = 5 is reported even when starting from quietOptions, and it is the only output, so this
// line does not depend on the error-message level.
TEST(Nleq1Input, BadMstorIsPrintedEvenWithoutErrorMessages) {
    TestSystem s = rosenbrock();
    LambdaProblem p(s.f);
    NleqOptions o = quietOptions();
    o.MSTOR = 5;
    std::vector<double> x = s.start, xscal{1, 1};
    const auto r = runCaptured(p, 2, x.data(), xscal.data(), 1e-8, o);
    EXPECT_EQ(r.ierr, 30);
    EXPECT_EQ(r.out, " Error: Bad parameter for MSTOR (MSTOR = 5)\n");
}

// RTOL 1e-30 is below the smallest accepted value. The test expects it to be raised to 10 * epmach
// * n and the run to still converge.
TEST(Nleq1Input, TinyRtolIsRaisedAndUsed) {
    const int n = 7;
    TestSystem s = broydenTridiagonal(n);
    LambdaProblem p(s.f);
    NleqOptions o;
    o.MPRMON = 1;
    o.MPRSOL = 0;
    // Warnings need error level 2; the monitor at level 1 prints the prescribed tolerance line
    // checked below.
    o.MPRERR = 2;
    std::vector<double> x = s.start, xscal(n, 1.0);
    const auto r = runCaptured(p, n, x.data(), xscal.data(), 1e-30, o);
    EXPECT_EQ(r.ierr, 0);
    // The warning uses a fixed two-decimal field, so the raised value shows as 0.00. The exact
    // value is checked through the monitor line instead.
    EXPECT_TRUE(contains(r.out, "Warning: User prescribed RTOL increased to reasonable smallest value RTOL =        0.00\n"));
    char line[80];
    // The expected line is rebuilt from the solver's own epmach, with n = 7, so it does not
    // hard-code a machine constant.
    std::snprintf(line, sizeof line, " Prescribed relative %10.2g\n", 10.0 * p.epmach * n);
    EXPECT_TRUE(contains(r.out, line)) << r.out;
}

// RTOL 0.5 is lowered to 0.1. The run still succeeds, and the warning is the only output.
TEST(Nleq1Input, LargeRtolIsLoweredTo01) {
    TestSystem s = rosenbrock();
    LambdaProblem p(s.f);
    NleqOptions o = quietOptions();
    o.MPRERR = 2;
    std::vector<double> x = s.start, xscal{1, 1};
    const auto r = runCaptured(p, 2, x.data(), xscal.data(), 0.5, o);
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(r.out, "Warning: User prescribed RTOL decreased to reasonable largest value RTOL =        0.10\n");
}

// A zero XSCAL entry is replaced by a default that depends on the NONLIN class.
struct ZeroScaleCase {
    int nonlin;
    double expected;  // returned scale of a component given as 0 (ISCAL = 1)
};

class Nleq1ZeroScale : public ::testing::TestWithParam<ZeroScaleCase> {};

// Only the returned scale is checked, so one iteration is enough and the return code is ignored.
// Class 2 gives 1.0 and class 3 gives 1e-6.
TEST_P(Nleq1ZeroScale, ZeroScaleBecomesTheClassDefault) {
    TestSystem s = rosenbrock();
    LambdaProblem p(s.f);
    NleqOptions o = quietOptions();
    o.NONLIN = GetParam().nonlin;
    o.ISCAL = 1;  // the scaling is taken as given, so the completed value comes back
    o.NITMAX = 1;
    std::vector<double> x = s.start, xscal{0.0, 3.0};
    p.nleq1(2, x.data(), xscal.data(), 1e-6, o);
    EXPECT_DOUBLE_EQ(xscal[0], GetParam().expected);
    // A nonzero entry is not replaced.
    EXPECT_DOUBLE_EQ(xscal[1], 3.0);
}

INSTANTIATE_TEST_SUITE_P(Classes, Nleq1ZeroScale, ::testing::Values(ZeroScaleCase{2, 1.0}, ZeroScaleCase{3, 1e-6}));

// With the default ISCAL, the given scale is only a lower bound. 1e-3 lies below |x| at the root
// and is raised to about 1; 5.0 lies above it and comes back unchanged.
TEST(Nleq1Input, ScalingIsALowerBoundAndComesBack) {
    TestSystem s = rosenbrock();
    LambdaProblem p(s.f);
    std::vector<double> x = s.start, xscal{1e-3, 5.0};
    ASSERT_EQ(p.nleq1(2, x.data(), xscal.data(), 1e-10, quietOptions()), 0);
    // max(xscal, mean of |x| over the last step) at the root (1, 1)
    EXPECT_NEAR(xscal[0], 1.0, 1e-6);
    EXPECT_DOUBLE_EQ(xscal[1], 5.0);
}

// ---------------------------------------------------------------- option print-out

TEST(Nleq1Options, BandOptionsAndSimplifiedModeArePrinted) {
    // Band storage with ML = 1 and MU = 2, simplified Newton, and a negative NITMAX.
    const int n = 6;
    TestSystem s = broydenTridiagonal(n);
    LambdaProblem p(s.f);
    NleqOptions o;
    o.MPRSOL = 0;
    o.MPRERR = 0;
    o.MSTOR = 1;
    o.ML = 1;
    o.MU = 2;
    o.QSIMPL = true;
    // A negative NITMAX is expected to be printed as the limit 50.
    o.NITMAX = -4;
    std::vector<double> x = s.start, xscal(n, 1.0);
    const auto r = runCaptured(p, n, x.data(), xscal.data(), 1e-8, o);
    EXPECT_TRUE(contains(r.out, " The Jacobian will be stored in banded\n"
                                " Lower bandwidth :   1   Upper bandwidth :   2\n"));
    EXPECT_TRUE(contains(r.out, " Simplified Newton iteration will be done\n"));
    // Simplified mode must replace the ordinary Newton line, not add to it.
    EXPECT_FALSE(contains(r.out, "Ordinary Newton"));
    // The band workspace for n = 6 is (2*1 + 2 + 1 + 12) * 6 + 60 = 162 of 250 positions, which is
    // 64.8 percent.
    EXPECT_TRUE(contains(r.out, " Maximum permitted number of iteration steps :     50\n"));
    // Workspace of the entry for band storage: (2*1 + 2 + 1 + 12) n + 60.
    EXPECT_TRUE(contains(r.out, " Real    Workspace declared as       250 is used up to       162 ( 64.8 percent)\n"));
}

// With rank-1 updates, n = 7 needs 263 real positions, more than the 250 the entry provides. The
// run stops with 10 before any FCN call; only the banner and the workspace error are printed.
TEST(Nleq1Options, Rank1WithSevenUnknownsExceedsTheEntryWorkspace) {
    const int n = 7;
    TestSystem s = broydenTridiagonal(n);
    LambdaProblem p(s.f);
    NleqOptions o;
    o.QRANK1 = true;
    std::vector<double> x = s.start, xscal(n, 1.0);
    const auto r = runCaptured(p, n, x.data(), xscal.data(), 1e-8, o);
    EXPECT_EQ(r.ierr, 10);
    EXPECT_EQ(p.fcnCalls, 0);
    EXPECT_EQ(r.out,
              "   N L E Q 1  *****  V e r s i o n  2 . 3 ***\n"
              " Newton-Method for the solution of nonlinear systems\n"
              "******************** Workspace Error ********************\n"
              "Real Workspace dimensioned as       250 must be enlarged at least up to       263\n");
}

TEST(Nleq1Options, SmallIntegerWorkspaceIsReported) {
    TestSystem s = rosenbrock();
    LambdaProblem p(s.f);
    NleqOptions o = quietOptions();
    o.MPRERR = 1;
    // The first DriverRun size is the integer workspace length: the message reports 49 where 50
    // are needed.
    DriverRun d(49, 300);
    d.setOptions(o);
    std::vector<double> x = s.start, xscal{1, 1};
    startCapture();
    EXPECT_EQ(d.run(p, 2, x.data(), xscal.data(), 1e-8), 10);
    EXPECT_EQ(endCapture(),
              "******************** Workspace Error ********************\n"
              "Integer Workspace dimensioned as        49 must be enlarged at least up to        50\n");
}

// With n = 5, the linear solver needs n integer positions beyond 50, that is 55. Giving 52 leaves
// it 3 short, as printed. The run ends with 80, and the solver's code -1 is stored in IWK 23.
TEST(Nleq1Options, LinearSolverNeedsNIntegerPositionsBeyond50) {
    TestSystem s = broydenTridiagonal(5);
    LambdaProblem p(s.f);
    NleqOptions o = quietOptions();
    o.MPRERR = 1;
    DriverRun d(52, 300);
    d.setOptions(o);
    std::vector<double> x = s.start, xscal(5, 1.0);
    startCapture();
    EXPECT_EQ(d.run(p, 5, x.data(), xscal.data(), 1e-8), 80);
    const std::string out = endCapture();
    EXPECT_TRUE(contains(out, " Insuffient workspace for linear solver. at least needed more needed :  Integer workspace :    3\n"));
    EXPECT_TRUE(contains(out, " Error -1 signalled by linear solver N1FACT\n"));
    EXPECT_EQ(d.iwk[23], -1);
}

// ---------------------------------------------------------------- iteration limits

TEST(Nleq1Limits, NitmaxZeroDoesOneIteration) {
    // NITMAX = 0 still performs one iteration, then stops with 2. That takes one user Jacobian and
    // two FCN calls.
    TestSystem s = rosenbrock();
    LambdaProblem p(s.f, s.j);
    NleqOptions o = quietOptions();
    o.NITMAX = 0;
    o.JACGEN = 1;
    o.MPRERR = 1;
    // Workspace large enough for n = 2, so only the iteration limit decides the result.
    DriverRun d(60, 300);
    d.setOptions(o);
    std::vector<double> x = s.start, xscal{1, 1};
    startCapture();
    EXPECT_EQ(d.run(p, 2, x.data(), xscal.data(), 1e-10), 2);
    EXPECT_EQ(endCapture(), " Iteration terminates after NITMAX   0  Iteration steps\n");
    EXPECT_EQ(p.jacCalls, 1);
    EXPECT_EQ(p.fcnCalls, 2);  // start and one trial
    // x is the accepted iterate: the full Newton step from the start.
    EXPECT_NEAR(x[0], 1.0, 1e-14);
}

// ---------------------------------------------------------------- FCN failures

namespace {
// 1-D problem F(x) = x - 2 with a user Jacobian, started at 0: the first full
// trial point is 2.  fail() decides the FCN result from the call index.
struct ScriptedProblem : NonLinearEquationSolver {
    // Receives the call index before the increment, so call 0 is the start point. It may overwrite
    // f, and its result becomes FCN's return code.
    std::function<int(int call, const double* x, double* f)> script;
    // Every evaluated x in call order. The full step from 0 is 2, so a trial at damping factor
    // lambda appears as 2 * lambda.
    std::vector<double> points;
    int calls = 0;
    int FCN(int, const double* x, double* f) override {
        points.push_back(x[0]);
        f[0] = x[0] - 2.0;
        return script(calls++, x, f);
    }
    // The exact derivative of x - 2.
    int JAC(int, int, const double*, double* a) override {
        a[0] = 1.0;
        return 0;
    }
};
}  // namespace

struct ReductionCase {
    const char* name;
    int code;
    // Also serves as the new damping factor suggested by FCN when the code is 2.
    double f0;         // f[0] handed back with code 2
    double reduction;  // expected ratio of second to first trial step
};

class Nleq1FcnReduction : public ::testing::TestWithParam<ReductionCase> {};

// A failing first trial is retried at a reduced factor. Code 1 halves it, giving a second trial at
// 1.0. Code 2 with f = 0.25 uses that value, giving a trial at 0.5. The iteration still converges
// to 2.
TEST_P(Nleq1FcnReduction, TrialIsRetriedWithAReducedFactor) {
    const auto& c = GetParam();
    ScriptedProblem p;
    // Call 1 is the first trial because call 0 evaluates the start point.
    p.script = [&](int call, const double*, double* f) {
        if (call == 1) {  // the first trial point
            f[0] = c.f0;
            return c.code;
        }
        return 0;
    };
    NleqOptions o = quietOptions();
    o.JACGEN = 1;
    o.MPRMON = 2;
    std::vector<double> x{0.0}, xscal{1.0};
    const auto r = runCaptured(p, 1, x.data(), xscal.data(), 1e-10, o);
    EXPECT_EQ(r.ierr, 0);
    ASSERT_GE(p.points.size(), 3u);
    EXPECT_DOUBLE_EQ(p.points[1], 2.0);
    EXPECT_DOUBLE_EQ(p.points[2], 2.0 * c.reduction);
    EXPECT_NEAR(x[0], 2.0, 1e-12);
    // At monitor level 2, the failed trial is logged with its factor 1.00000.
    EXPECT_TRUE(contains(r.out, "FCN could not be evaluated  0 1.00000     0\n")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Codes, Nleq1FcnReduction,
                         ::testing::Values(ReductionCase{"Halve", 1, 0.0, 0.5}, ReductionCase{"Quarter", 2, 0.25, 0.25}),
                         [](const ::testing::TestParamInfo<ReductionCase>& i) { return std::string(i.param.name); });

struct FcnFailCase {
    const char* name;
    // With JACGEN 2 and n = 1, call 1 is the difference-Jacobian evaluation, not a trial; see the
    // call numbering in ThrowCase.
    int failingCall;  // 0 start, 1 first trial
    int code;
    double f0;
    // Ordinary Newton mode, where the trial failure above ends the run instead of being retried.
    bool qordi;
    int jacgen;
    int ierr;
};

class Nleq1FcnFailure : public ::testing::TestWithParam<FcnFailCase> {};

// Each failure case must end with ierr, and the message and IWK 23 are checked only for 82. With
// code 3, the values written to f are used and the run converges.
TEST_P(Nleq1FcnFailure, EndsWithTheFailureCode) {
    const auto& c = GetParam();
    ScriptedProblem p;
    p.script = [&](int call, const double*, double* f) {
        if (call == c.failingCall) {
            f[0] = c.f0;
            return c.code;
        }
        return 0;
    };
    NleqOptions o = quietOptions();
    o.JACGEN = c.jacgen;
    o.QORDI = c.qordi;
    o.MPRERR = 1;
    DriverRun d(60, 300);
    d.setOptions(o);
    std::vector<double> x{0.0}, xscal{1.0};
    startCapture();
    EXPECT_EQ(d.run(p, 1, x.data(), xscal.data(), 1e-10), c.ierr);
    const std::string out = endCapture();
    // Code 82 stores FCN's own code in IWK 23 and prints it with the advice line.
    if (c.ierr == 82) {
        EXPECT_EQ(d.iwk[23], c.code);
        EXPECT_EQ(out, " Error " + std::to_string(c.code) +
                           " signalled by user function FCN\n Try to find a better initial guess for the solution\n");
        // x is left at the last iterate, not at the point that failed.
        EXPECT_EQ(x[0], 0.0);
    }
    // A failure at the start point stops the run with no further evaluation.
    if (c.failingCall == 0) {
        EXPECT_EQ(p.calls, 1);
    }
}

// Code 2 with f = 1.0 or 0.0 is not accepted as a reduction factor and ends with 82. Code 1 ends
// with 82 in ordinary Newton mode and in the difference Jacobian, unlike the retry in
// Nleq1FcnReduction.
INSTANTIATE_TEST_SUITE_P(
    Cases, Nleq1FcnFailure,
    ::testing::Values(FcnFailCase{"StartReturns2", 0, 2, 0.5, false, 1, 82},
                      FcnFailCase{"StartReturns1", 0, 1, 0.0, false, 2, 82},
                      FcnFailCase{"TrialNegative", 1, -3, 0.0, false, 1, 82},
                      FcnFailCase{"TrialFactorOutOfRange", 1, 2, 1.0, false, 1, 82},
                      FcnFailCase{"TrialFactorZero", 1, 2, 0.0, false, 1, 82},
                      FcnFailCase{"OrdinaryNewtonTrial", 1, 1, 0.0, true, 1, 82},
                      FcnFailCase{"DifferenceJacobian", 1, 1, 0.0, false, 2, 82},
                      FcnFailCase{"TrialReturns3IsSuccess", 1, 3, -0.0, false, 1, 0}),
    [](const ::testing::TestParamInfo<FcnFailCase>& i) { return std::string(i.param.name); });

TEST(Nleq1FcnFailureLoop, RepeatedFailuresEndBelowFcmin) {
    // Every trial point fails: the factor is halved until it drops below FCMIN.
    ScriptedProblem p;
    // The start succeeds and every later call returns 1.
    p.script = [](int call, const double*, double*) { return call == 0 ? 0 : 1; };
    NleqOptions o = quietOptions();
    o.JACGEN = 1;
    o.FCMIN = 0.1;
    o.MPRERR = 1;
    std::vector<double> x{0.0}, xscal{1.0};
    const auto r = runCaptured(p, 1, x.data(), xscal.data(), 1e-10, o);
    EXPECT_EQ(r.ierr, 3);
    // Trials at FC = 1, 0.5, 0.25, 0.125 and the floor 0.1, then 0.05 < FCMIN.
    EXPECT_EQ(p.points, (std::vector<double>{0.0, 2.0, 1.0, 0.5, 0.25, 0.2}));
    // The factor that fell below FCMIN is printed. x stays at the start because no trial was
    // accepted.
    EXPECT_EQ(r.out, " Damping factor has become too small: lambda =       0.05\n");
    EXPECT_EQ(x[0], 0.0);
}

// A negative JAC result ends the run with 83, and the code -7 appears in the message.
TEST(Nleq1Jac, NegativeJacResultEndsWith83) {
    LambdaProblem p([](int, const double* x, double* f) { f[0] = x[0] - 1.0; return 0; },
                    [](int, int, const double*, double*) { return -7; });
    NleqOptions o = quietOptions();
    o.JACGEN = 1;
    o.MPRERR = 1;
    std::vector<double> x{0.0}, xscal{1.0};
    const auto r = runCaptured(p, 1, x.data(), xscal.data(), 1e-10, o);
    EXPECT_EQ(r.ierr, 83);
    EXPECT_EQ(r.out, " Error -7 signalled by user function JAC\n Try to find a better initial guess for the solution\n");
}

// ---------------------------------------------------------------- damping

TEST(Nleq1Damping, MonotonicityFailureAtFcminEndsWith3AtTheLastIterate) {
    // F jumps for x < 0: every trial towards the root -1 fails the natural
    // monotonicity test.
    LambdaProblem p([](int, const double* x, double* f) {
        // From x = 0, F = 1 and the slope is 1, so the Newton step points to -1. Every damped
        // trial lands at x < 0, where F = 10 is larger than the starting residual.
        f[0] = x[0] >= 0.0 ? 1.0 + x[0] : 10.0;
        return 0;
    });
    NleqOptions o = quietOptions();
    o.NONLIN = 3;
    // With FCSTART equal to FCMIN, the first trial is already at the floor, so one rejection ends
    // the damping.
    o.FCSTART = 0.01;
    o.FCMIN = 0.01;
    o.MPRERR = 3;
    o.MPRMON = 2;
    DriverRun d(60, 300);
    d.setOptions(o);
    std::vector<double> x{0.0}, xscal{1.0};
    startCapture();
    EXPECT_EQ(d.run(p, 1, x.data(), xscal.data(), 1e-10), 3);
    const std::string out = endCapture();
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(d.iwk[3], 1);  // one corrector step
    EXPECT_TRUE(contains(out, " Not accepted damping factor 0 0.01000     0\n")) << out;
    EXPECT_TRUE(contains(out, " Damping factor has become too small: lambda =   5.55e-06\n"));
    // No step was accepted, so the achieved relative accuracy is reported as 1.
    EXPECT_TRUE(contains(out, "    Achieved relative accuracy          1 \n"));
}

TEST(Nleq1Damping, AStepRejectedAfterANewJacobianIsCounted) {
    // The monotonicity failure above, seen through the statistics: the step
    // was computed from a fresh Jacobian (no rank-1 update), and rejecting
    // it counts once, in IWK 9, in the statistics printed and in the counters
    // handed back by the entry.
    LambdaProblem p([](int, const double* x, double* f) {
        // The same jump as in the test above, so the single trial is rejected again.
        f[0] = x[0] >= 0.0 ? 1.0 + x[0] : 10.0;
        return 0;
    });
    NleqOptions o = quietOptions();
    o.NONLIN = 3;
    o.FCSTART = 0.01;
    o.FCMIN = 0.01;
    o.MPRMON = 1;
    DriverRun d(60, 300);
    d.setOptions(o);
    std::vector<double> x{0.0}, xscal{1.0};
    startCapture();
    EXPECT_EQ(d.run(p, 1, x.data(), xscal.data(), 1e-10), NLEQ1_DAMPING_TOO_SMALL);
    const std::string out = endCapture();
    EXPECT_EQ(d.iwk[9], 1);
    EXPECT_TRUE(contains(out, "   ***  Rejected rk-1 st. :        1  ***\n")) << out;

    // Same problem through the nleq1 entry, with the monitor off. The rejection must also show up
    // in lastStatistics.
    std::vector<double> x2{0.0}, xs2{1.0};
    o.MPRMON = 0;
    EXPECT_EQ(p.nleq1(1, x2.data(), xs2.data(), 1e-10, o), NLEQ1_DAMPING_TOO_SMALL);
    EXPECT_EQ(p.lastStatistics.rejectedRank1, 1);
}

TEST(Nleq1Damping, DampedStepsReachTheRootOfAHighlyNonlinearProblem) {
    // atan has a tiny derivative far from its root: full Newton steps from 3
    // diverge, the damped iteration converges.
    LambdaProblem p([](int, const double* x, double* f) {
        // The derivative 1/(1+x^2) is 0.1 at x = 3, so a full step would overshoot far past the
        // root.
        f[0] = std::atan(x[0]);
        return 0;
    });
    NleqOptions o = quietOptions();
    o.NONLIN = 3;
    DriverRun d(60, 300);
    d.setOptions(o);
    std::vector<double> x{3.0}, xscal{1.0};
    ASSERT_EQ(d.run(p, 1, x.data(), xscal.data(), 1e-10), 0);
    EXPECT_NEAR(x[0], 0.0, 1e-10);
    EXPECT_GT(d.rwk[1], 0.0);
}

TEST(Nleq1Damping, SingularFullJacobianFailsTheMonotonicityTest) {
    // Rank-deficient, inconsistent system: the dense LU yields non-finite
    // corrections, which must not be accepted as iterates.
    LambdaProblem p([](int, const double* x, double* f) {
        // The second row is twice the first, with 3 instead of 2 on the right-hand side: the
        // Jacobian is singular and the system has no solution. The run must end with 3 and leave x
        // unchanged.
        f[0] = x[0] + x[1] - 1.0;
        f[1] = 2.0 * x[0] + 2.0 * x[1] - 3.0;
        return 0;
    });
    NleqOptions o = quietOptions();
    std::vector<double> x{0.5, 0.25}, xscal{1, 1};
    EXPECT_EQ(p.nleq1(2, x.data(), xscal.data(), 1e-10, o), 3);
    EXPECT_EQ(x, (std::vector<double>{0.5, 0.25}));
}

// Decides how every trial fails: code 1 is an FCN failure, code 0 returns a residual that fails
// monotonicity.
struct NoReductionCase {
    const char* name;
    int fcnCode;  // result of FCN at every trial point
};

class Nleq1NoReduction : public ::testing::TestWithParam<NoReductionCase> {};

// Both causes must end with 3 within fewer than 10 FCN calls, leaving x at the start.
TEST_P(Nleq1NoReduction, BoundingFactorOneCannotLoopForever) {
    // With bounded damping and a bounding factor of 1 the damping factor can
    // never decrease; persistent trial failures must still end the iteration.
    const int code = GetParam().fcnCode;
    ScriptedProblem p;
    p.script = [code](int call, const double*, double* f) {
        if (call == 0) return 0;
        // The start residual is -2, so 1e3 at the trial is a clear increase.
        if (code == 0) f[0] = 1e3;  // monotonicity failure
        return code;
    };
    NleqOptions o = quietOptions();
    o.JACGEN = 1;
    o.IBDAMP = 1;
    o.FCBND = 1.0;
    std::vector<double> x{0.0}, xscal{1.0};
    EXPECT_EQ(p.nleq1(1, x.data(), xscal.data(), 1e-10, o), 3);
    EXPECT_LT(p.calls, 10);
    EXPECT_EQ(x[0], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Causes, Nleq1NoReduction,
                         ::testing::Values(NoReductionCase{"FcnReduction", 1}, NoReductionCase{"Monotonicity", 0}),
                         [](const ::testing::TestParamInfo<NoReductionCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- band singular

TEST(Nleq1Band, SingularBandJacobianEndsWith1) {
    // F = (x0 - 1, 0 * x1 + 1): the second column of the Jacobian is zero.
    LambdaProblem p([](int, const double* x, double* f) {
        // The Jacobian is [[1, 0], [0, 0]], so factorising it fails on the second column.
        f[0] = x[0] - 1.0;
        f[1] = 1.0;
        return 0;
    });
    NleqOptions o = quietOptions();
    o.MSTOR = 1;
    o.ML = 1;
    o.MU = 1;
    o.MPRERR = 1;
    DriverRun d(60, 300);
    d.setOptions(o);
    std::vector<double> x{0.0, 0.0}, xscal{1, 1};
    startCapture();
    EXPECT_EQ(d.run(p, 2, x.data(), xscal.data(), 1e-10), 1);
    EXPECT_EQ(endCapture(), "Iteration terminates due to singular jacobian matrix\n");
    // The run ends with 1 and only the singular-matrix line is printed.
    EXPECT_EQ(d.iwk[23], 2);  // INFO of the factorisation
}

// ---------------------------------------------------------------- order monitor

namespace {
// F(t) = (exp(t) - 1) t^2 / (t^2 + d^2), t = x - 1: quadratic convergence far
// from the root, only linear (rate 2/3) once |t| << d.
constexpr double kDelta = 1e-9;
// Where |t| is much larger than kDelta the fraction is about 1 and F is about expm1(t), so Newton
// converges quadratically. Where |t| is much smaller, F is about t^3 / kDelta^2, a triple zero,
// and a Newton step maps t to 2t/3.
int slowFcn(int, const double* x, double* f) {
    const double t = x[0] - 1.0;
    f[0] = std::expm1(t) * t * t / (t * t + kDelta * kDelta);
    return 0;
}
// Quotient-rule derivative of slowFcn: d/dt [t^2 / q] = 2 t kDelta^2 / q^2, with q = t^2 +
// kDelta^2.
int slowJac(int, int, const double* x, double* a) {
    const double t = x[0] - 1.0, q = t * t + kDelta * kDelta;
    a[0] = std::exp(t) * t * t / q + std::expm1(t) * 2.0 * t * kDelta * kDelta / (q * q);
    return 0;
}
}  // namespace

// IORMON 3 stops with 4 and a warning once the observed convergence order drops. RTOL 1e-14 cannot
// be reached quickly in the linear phase.
TEST(Nleq1OrderMonitor, StopsWhenQuadraticConvergenceSlowsDown) {
    LambdaProblem p(slowFcn, slowJac);
    NleqOptions o = quietOptions();
    o.JACGEN = 1;
    o.IORMON = 3;
    o.MPRERR = 1;
    DriverRun d(60, 300);
    d.setOptions(o);
    std::vector<double> x{3.0}, xscal{1.0};
    startCapture();
    EXPECT_EQ(d.run(p, 1, x.data(), xscal.data(), 1e-14), 4);
    const std::string out = endCapture();
    EXPECT_EQ(out, " Warning: quadratic convergence slowed down;  RTOL requirement may be too stringent\n");
    // x received the last ordinary correction: one Newton step from the last
    // point F was evaluated at (the accepted iterate).
    const double xa = p.points.back()[0];
    double f, j;
    slowFcn(1, &xa, &f);
    slowJac(1, 1, &xa, &j);
    // x is exactly one Newton step from the last evaluated point, and it lies within kDelta of the
    // root.
    EXPECT_NEAR(x[0], xa - f / j, 1e-15);
    EXPECT_LT(std::fabs(x[0] - 1.0), kDelta);
    EXPECT_EQ(d.iwk[1], d.iwk[5] - 1);  // the stop comes before the iteration completes
}

// With IORMON 1 the slowdown is only observed. The run goes on through the linear phase, so either
// success or the 80-step limit is accepted, after more than 20 FCN calls.
TEST(Nleq1OrderMonitor, WithoutStopTheIterationGoesOn) {
    LambdaProblem p(slowFcn, slowJac);
    NleqOptions o = quietOptions();
    o.JACGEN = 1;
    o.IORMON = 1;
    o.NITMAX = 80;
    std::vector<double> x{3.0}, xscal{1.0};
    const int ierr = p.nleq1(1, x.data(), xscal.data(), 1e-14, o);
    EXPECT_TRUE(ierr == 0 || ierr == 2) << ierr;
    EXPECT_GT(p.fcnCalls, 20);
}

// ---------------------------------------------------------------- one-step mode

TEST(Nleq1OneStep, SteppingReproducesTheStandardRun) {
    // Runs the same problem twice: once straight through and once one step per call. The two runs
    // must agree in result and counters.
    TestSystem s = powellBadlyScaled();
    NleqOptions o = quietOptions();
    o.NONLIN = 3;
    o.MPRMON = 1;

    LambdaProblem ps(s.f);
    DriverRun standard(60, 300);
    standard.setOptions(o);
    std::vector<double> xs = s.start, scs{1, 1};
    startCapture();
    ASSERT_EQ(standard.run(ps, 2, xs.data(), scs.data(), 1e-10), 0);
    endCapture();

    LambdaProblem po(s.f);
    // One-step mode: each call performs one accepted iteration and returns. IOPT 1 stays 1 while
    // more steps are pending.
    o.MODE = 1;
    DriverRun stepped(60, 300);
    stepped.setOptions(o);
    std::vector<double> x = s.start, sc{1, 1};
    int calls = 0, ierr;
    startCapture();
    for (;;) {
        ierr = stepped.run(po, 2, x.data(), sc.data(), 1e-10);
        ++calls;
        // The loop stops on an error, on completion (IOPT 1 no longer 1), or after 100 calls.
        if (ierr != 0 || stepped.iopt[1] != 1 || calls > 100) break;
        EXPECT_EQ(stepped.iwk[1], calls);  // one accepted iteration per call
    }
    const std::string out = endCapture();
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(stepped.iopt[1], 0);  // finished
    EXPECT_EQ(calls, standard.iwk[1]);
    // Exact equality: stepping must follow the same arithmetic as the straight run.
    EXPECT_EQ(x, xs);
    EXPECT_EQ(po.fcnCalls, ps.fcnCalls);
    // These IWK counters must match the standard run after the last step.
    for (int k : {1, 3, 4, 5, 8, 9}) EXPECT_EQ(stepped.iwk[k], standard.iwk[k]) << "IWK " << k;
    // The banner belongs to the first call only.
    size_t count = 0;
    // Counts every occurrence of the banner, searching again from the position after each match.
    for (size_t pos = out.find("N L E Q 1"); pos != std::string::npos; pos = out.find("N L E Q 1", pos + 1)) ++count;
    EXPECT_EQ(count, 1u);
}

TEST(Nleq1OneStep, EntryStartsAFreshIterationEvenWhenAskedToContinue) {
    // The entry allocates new workspaces; a successive-call request cannot
    // refer to any stored state and starts from the given x.
    TestSystem s = rosenbrock();
    LambdaProblem p(s.f);
    NleqOptions o = quietOptions();
    // A continuation request through the entry cannot refer to stored state. The run starts at
    // s.start and converges to (1, 1).
    o.QSUCC = true;
    std::vector<double> x = s.start, xscal{1, 1};
    EXPECT_EQ(p.nleq1(2, x.data(), xscal.data(), 1e-10, o), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-10);
    EXPECT_NEAR(x[1], 1.0, 1e-10);
    EXPECT_EQ(p.points.front(), s.start);
}

// ---------------------------------------------------------------- exceptions

namespace {
// A distinct exception type, so EXPECT_THROW accepts only the exception thrown here.
struct Boom : std::runtime_error {
    Boom() : std::runtime_error("boom") {}
};
}  // namespace

struct ThrowCase {
    const char* name;
    // For n = 2, JACGEN 3 uses call 2 for its first Jacobian evaluation.
    int throwingCall;  // 0 start, 1 first difference column, 3 first trial (n = 2)
    int jacgen;
};

class Nleq1Throw : public ::testing::TestWithParam<ThrowCase> {};

// The exception must leave nleq1, x must be restored wherever it was perturbed, and a second run
// on the same object must succeed.
TEST_P(Nleq1Throw, ExceptionPassesAndTheSolverStaysUsable) {
    const auto& c = GetParam();
    TestSystem s = rosenbrock();
    int call = 0;
    bool armed = true;
    LambdaProblem p(
        [&](int n, const double* x, double* f) {
            // call++ is not evaluated once armed is false, so the counter stops when the second
            // run is made.
            if (armed && call++ == c.throwingCall) throw Boom();
            return s.f(n, x, f);
        },
        s.j);
    NleqOptions o = quietOptions();
    o.JACGEN = c.jacgen;
    std::vector<double> x = s.start, xscal{1, 1};
    EXPECT_THROW(p.nleq1(2, x.data(), xscal.data(), 1e-10, o), Boom);
    // Throws at the start or inside a Jacobian evaluation must leave x equal to the start. A throw
    // at the trial point (call 3) is not checked here.
    if (c.throwingCall < 3) {
        EXPECT_EQ(x, s.start);  // a perturbed column is put back
    }
    // The second run uses the same object with throwing disabled and a fresh start vector.
    armed = false;
    x = s.start;
    EXPECT_EQ(p.nleq1(2, x.data(), xscal.data(), 1e-10, o), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-10);
}

INSTANTIATE_TEST_SUITE_P(Where, Nleq1Throw,
                         ::testing::Values(ThrowCase{"Start", 0, 2}, ThrowCase{"DifferenceJacobian", 1, 2},
                                           ThrowCase{"FeedbackJacobian", 2, 3}, ThrowCase{"DampingLoop", 3, 2}),
                         [](const ::testing::TestParamInfo<ThrowCase>& i) { return std::string(i.param.name); });

TEST(Nleq1Throw, BandDifferenceJacobianRestoresTheGroup) {
    // With ML = MU = 1, columns are perturbed in groups. Call 0 evaluates the start and call 1 the
    // first group, so call 2 throws during the second group, which must be restored in x.
    const int n = 7;
    TestSystem s = broydenTridiagonal(n);
    int call = 0;
    LambdaProblem p([&](int n, const double* x, double* f) {
        if (call++ == 2) throw Boom();  // second group of columns
        return s.f(n, x, f);
    });
    NleqOptions o = quietOptions();
    o.MSTOR = 1;
    o.ML = o.MU = 1;
    std::vector<double> x = s.start, xscal(n, 1.0);
    EXPECT_THROW(p.nleq1(n, x.data(), xscal.data(), 1e-10, o), Boom);
    EXPECT_EQ(x, s.start);
}

TEST(Nleq1Throw, JacExceptionPasses) {
    TestSystem s = rosenbrock();
    // An exception from JAC must also propagate out of nleq1.
    LambdaProblem p(s.f, [](int, int, const double*, double*) -> int { throw Boom(); });
    NleqOptions o = quietOptions();
    o.JACGEN = 1;
    std::vector<double> x = s.start, xscal{1, 1};
    EXPECT_THROW(p.nleq1(2, x.data(), xscal.data(), 1e-10, o), Boom);
}

// ---------------------------------------------------------------- scripted residual sequences

namespace {
// One unknown, Jacobian 1 (user supplied): the ordinary correction at an
// iterate is -F there and the simplified correction at a trial point is -F
// at the trial, so a scripted sequence of residuals F_0, F_1, ... (one per
// FCN call) fixes every norm the monitor sees: Normx_k = |F_k|.
struct SequenceProblem : NonLinearEquationSolver {
    // One residual per FCN call. Calls past the end repeat the last value.
    std::vector<double> residuals;
    std::vector<double> points;
    int FCN(int, const double* x, double* f) override {
        // The call index, taken before the point is recorded.
        const size_t k = points.size();
        points.push_back(x[0]);
        f[0] = k < residuals.size() ? residuals[k] : residuals.back();
        return 0;
    }
    int JAC(int, int, const double*, double* a) override {
        a[0] = 1.0;
        return 0;
    }
};
}  // namespace

struct OrderCase {
    const char* name;
    int iormon;
    std::vector<double> residuals;
    double rtol;
    int ierr;
    const char* message;
    // The number of FCN calls, which also sets how many iterates are reconstructed below.
    int trials;  // FCN calls made
};

class Nleq1OrderSequence : public ::testing::TestWithParam<OrderCase> {};

// With Jacobian 1, each correction is -F. The scripted residuals therefore fix every norm, and the
// order monitor's decision can be traced by hand.
TEST_P(Nleq1OrderSequence, OrderMonitorReactsToTheObservedRates) {
    const auto& c = GetParam();
    SequenceProblem p;
    p.residuals = c.residuals;
    NleqOptions o = quietOptions();
    o.JACGEN = 1;
    o.IORMON = c.iormon;
    o.MPRERR = 1;
    std::vector<double> x{0.0}, xscal{1.0};
    startCapture();
    const int ierr = p.nleq1(1, x.data(), xscal.data(), c.rtol, o);
    const std::string out = endCapture();
    EXPECT_EQ(ierr, c.ierr);
    EXPECT_EQ(out, c.message);
    EXPECT_EQ((int)p.points.size(), c.trials);
    // Iterates: x_{k+1} = x_k - F_k (full steps).
    std::vector<double> iterates{0.0};
    // For StopAtSlowdown the iterates are 0, -0.1, -0.11, -0.1101, and so on.
    for (size_t k = 0; k + 1 < p.points.size(); ++k) iterates.push_back(iterates.back() - c.residuals[k]);
    for (size_t k = 0; k < p.points.size(); ++k) EXPECT_DOUBLE_EQ(p.points[k], iterates[k]) << k;
    const double last = p.points.back();
    const double fLast = c.residuals[p.points.size() - 1];
    const double fBefore = c.residuals[p.points.size() - 2];
    // The three endings differ: code 5 and the IORMON 3 stop each add one last correction to x. A
    // failed monotonicity test leaves x at the rejected trial.
    if (c.ierr == 5) {
        EXPECT_DOUBLE_EQ(x[0], last - fLast);  // the last simplified correction is added
    } else if (c.iormon == 3) {
        EXPECT_DOUBLE_EQ(x[0], last - fLast);  // the last ordinary correction is added
    } else {
        EXPECT_DOUBLE_EQ(x[0], last);  // stop at the trial that failed the test
        // The rejected trial's residual grew, for example 1e-7 after 0.5e-8.
        EXPECT_GT(std::fabs(fLast), std::fabs(fBefore));
    }
}

// StopAtSlowdown stops after 5 calls with 4. MonotonicityAfterSlowdown continues until the
// residual jumps to 1e-7 at call 6, which also ends with 4 but with the monotonicity warning.
// LinearConvergenceOnly halves the residual at each step. It reaches 7.5e-7 below RTOL 1e-6 after
// 18 calls and returns 5 with the linear-convergence warning.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Nleq1OrderSequence,
    ::testing::Values(
        // Quadratic rates, then a rate of 1/2: the observed order drops to 0.075.
        OrderCase{"StopAtSlowdown", 3, {1e-1, 1e-2, 1e-4, 1e-8, 0.5e-8, 0.4e-8}, 1e-15, 4,
                  " Warning: quadratic convergence slowed down;  RTOL requirement may be too stringent\n", 5},
        // Without the stop the next failed monotonicity test ends the iteration.
        OrderCase{"MonotonicityAfterSlowdown", 2, {1e-1, 1e-2, 1e-4, 1e-8, 0.5e-8, 1e-7}, 1e-15, 4,
                  " Warning: Monotonicity test failed after;  superlinear convergence was already checked; RTOL "
                  "requirement may be too stringent\n",
                  6},
        // Only linear convergence observed up to the tolerance.
        OrderCase{"LinearConvergenceOnly", 2, {1e-1, 5e-2, 2.5e-2, 1.25e-2, 6.25e-3, 3.125e-3, 1.5625e-3, 7.8e-4, 3.9e-4,
                                                1.95e-4, 9.8e-5, 4.9e-5, 2.4e-5, 1.2e-5, 6e-6, 3e-6, 1.5e-6, 7.5e-7},
                  1e-6, 5,
                  "Warning: No quadratic or superlinear convergence established yet\n"
                  "        your solution may perhaps may be less accurate as indicated by the standard error estimate\n",
                  18}),
    [](const ::testing::TestParamInfo<OrderCase>& i) { return std::string(i.param.name); });
