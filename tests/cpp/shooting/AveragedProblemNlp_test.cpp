#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "shooting/AveragedProblemNlp.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TerminalConstraint.h"
#include "orbit/State.h"
#include "output/StateNumericalPropagator.h"

namespace {

constexpr double MU = 398600.4418e9;

struct Shooting : testing::Test {
    // A low exhaust velocity burns the propellant before the orbit changes
    // much, so that the dry mass can be reached without escaping.
    ThrusterData thruster{0.5, 500.0};
    TDynamicsAveragedEquinoctial dynamics{MU, 0.0, 6378137.0, thruster};
    ConstraintOrbit constraint;
    AveragedProblemNlp problem{&dynamics, &constraint};
    double lower[7] = {-1, -1, -1, -1, -1, -1, 1e-6};
    double upper[7] = {1, 1, 1, 1, 1, 1, 1000.0 / (0.5 / 500.0)};

    void SetUp() override {
        const double y[16] = {7e6, 0, 0, 0, 0, 0, 1000.0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        problem.SetInitialConditions(y);
        problem.SetTarget(State(42164e3, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, MU));
        problem.SetBounds(lower, upper);
    }

    // Sets the units the way a solve does, with a single quiet Newton step.
    void setUnits() {
        NleqOptions options;
        options.MPRERR = 0;
        options.MPRMON = 0;
        options.MPRSOL = 0;
        options.NITMAX = 0;
        double x[7] = {1, 0, 0, 0, 0, -1, 0.1};
        double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
        try {
            problem.Solve(7, x, xscal, 1e-8, options);
        } catch (const std::exception&) {
        }
    }

    double scaledExhaustVelocity() const {
        double s[5];
        dynamics.GetScales(s);
        return 500.0 / s[4];
    }

    double finalMass() {
        double y[16];
        problem.GetPropagator()->finalState(y);
        return y[6];
    }
};

}  // namespace

TEST_F(Shooting, ClampingShapesTheStartingGuess) {
    setUnits();
    double scales[6];
    dynamics.GetScales(scales);
    const double c = scaledExhaustVelocity();

    double x[7] = {5, -5, 0.5, 0, 0, 0, 0.0};
    problem.ClampUnknowns(problem.GetUnits(), x);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], -1.0);
    EXPECT_EQ(x[2], 0.5);
    const double k = std::sqrt(scales[0] * scales[0] * scales[0] / scales[1]) / scales[3];
    EXPECT_DOUBLE_EQ(x[6], std::max(1e-6, 1e-6 / k));

    double far[7] = {0, 0, 0, 0, 0, 0, 1e6};
    problem.ClampUnknowns(problem.GetUnits(), far);
    EXPECT_NEAR(far[6], c, 1e-12 * c);
}

TEST_F(Shooting, DryMassThresholdIsComparedInUnitsOfTheInitialMass) {
    // 150 kg of dry mass on a 1000 kg spacecraft: the integration must stop
    // when 850 kg are burnt, not at the first step.
    problem.attachDryMassDetector(150.0);
    setUnits();
    EXPECT_DOUBLE_EQ(problem.GetDryMassThreshold(), 0.15);
    double f[7];

    // A short arc burns little: no event.
    const double shortArc[7] = {1, 0, 0, 0, 0, -1, 0.5};
    EXPECT_EQ(problem.FCN(7, shortArc, f), 0);
    EXPECT_GT(finalMass(), 0.15);
    EXPECT_FALSE(problem.LastEvaluationStoppedAtDryMass());

    // An arc long enough to burn the whole spacecraft stops near the dry
    // mass: no trajectory of these unknowns, a point where the residual
    // cannot be evaluated.
    const double longArc[7] = {1, 0, 0, 0, 0, -1, 5.0};
    EXPECT_EQ(problem.FCN(7, longArc, f), AveragedProblemNlp::RESIDUAL_NOT_EVALUABLE);
    EXPECT_TRUE(problem.LastEvaluationStoppedAtDryMass());
    EXPECT_LT(finalMass(), 0.15);
    EXPECT_GT(finalMass(), 0.05);
    // The residuals describe the stopped state.
    double y[16];
    problem.GetPropagator()->finalState(y);
    EXPECT_DOUBLE_EQ(f[6], y[13]);
    EXPECT_DOUBLE_EQ(f[0], y[0] - 1.0);
}

TEST_F(Shooting, DryMassStopOfJacobianPointsIsToldInTheSerialOrder) {
    // Points evaluated together, on one thread or several: the flag is that
    // of the last point the serial order reaches (the first that stops).
    problem.attachDryMassDetector(150.0);
    setUnits();
    const double ok[7] = {1, 0, 0, 0, 0, -1, 0.5};
    const double stops[7] = {1, 0, 0, 0, 0, -1, 5.0};
    for (int threads : {1, 3}) {
        ShootingOptions o = problem.GetOptions();
        o.jacobianThreads = threads;
        problem.SetOptions(o);
        double xs[21], fs[21];
        int codes[3];
        for (int k = 0; k < 7; ++k) {
            xs[k] = ok[k];
            xs[7 + k] = stops[k];
            xs[14 + k] = ok[k];
        }
        int evaluated = 0;
        problem.FCNColumns(7, 3, xs, fs, codes, evaluated);
        EXPECT_EQ(evaluated, 2) << threads;
        EXPECT_EQ(codes[1], AveragedProblemNlp::RESIDUAL_NOT_EVALUABLE) << threads;
        EXPECT_TRUE(problem.LastEvaluationStoppedAtDryMass()) << threads;
        for (int k = 0; k < 7; ++k) xs[7 + k] = ok[k];
        evaluated = 0;
        problem.FCNColumns(7, 3, xs, fs, codes, evaluated);
        EXPECT_EQ(evaluated, 3) << threads;
        EXPECT_FALSE(problem.LastEvaluationStoppedAtDryMass()) << threads;
    }
}

TEST_F(Shooting, RepeatedSolvesKeepTheUnitsAndResiduals) {
    setUnits();
    const double x[7] = {1, 0.01, 0, 0, 0, -1, 0.5};
    double f1[7], f2[7];
    ASSERT_EQ(problem.FCN(7, x, f1), 0);
    setUnits();
    ASSERT_EQ(problem.FCN(7, x, f2), 0);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(f1[k], f2[k]) << k;
    double s[5];
    dynamics.GetScales(s);
    EXPECT_EQ(s[0], 42164e3);
    EXPECT_EQ(s[2], 1000.0);
}

TEST_F(Shooting, LongitudeCostateStartsAtZero) {
    setUnits();
    // With lambda_12 starting at 0 and theta = tiny, the accumulated residual
    // f[5] is tiny as well, whatever the other unknowns are.
    const double x[7] = {0.3, -0.2, 0.1, 0.4, -0.5, 0.7, 1e-6};
    double f[7];
    ASSERT_EQ(problem.FCN(7, x, f), 0);
    EXPECT_LT(std::fabs(f[5]), 1e-4);
}

// ------------------------------------------------------------------------
// The coplanar circle-to-circle raise has a closed-form solution.  With
// tangential thrust on circles v = a^(-1/2) falls as dv/dtau = -1/m, the mass
// as dm/dtau = -1/c (scaled units, m0 = 1, thrust normalised to 1).  The
// Hamiltonian H = |S|/m - lambda_m/c - 1 vanishes along a time-optimal arc,
// |S| = 2 a^(3/2) lambda_a = K is constant (lambda_a ~ a^(-3/2)), and
// lambda_m(tf) = 0 gives K = mf; hence
//   lambda_a(0) = mf / (2 a0^(3/2)),  lambda_m(0) = c (mf - 1),
//   mf = exp(-(v0 - 1)/c),
//   theta = int a^(-3/2) dtau = int_1^v0 v^3 m(v) dv with m = exp((v - v0)/c),
// and the last integral is c e^((v-v0)/c) (v^3 - 3c v^2 + 6c^2 v - 6c^3).

namespace {

struct CoplanarRaise : testing::Test {
    // LEO 7000 km to GEO, 1000 kg, 1 N, Isp 3000 s.
    static constexpr double A0 = 7000e3, AF = 42164e3, M0 = 1000.0, THRUST = 1.0;
    static constexpr double G0ISP = 3000.0 * 9.80665;
    ThrusterData thruster{THRUST, G0ISP};
    TDynamicsAveragedEquinoctial dynamics{MU, 0.0, 6378137.0, thruster};
    ConstraintOrbit constraint;
    AveragedProblemNlp problem{&dynamics, &constraint};
    double exact[7] = {0, 0, 0, 0, 0, 0, 0};
    double closedFormDv = 0.0;  // m/s

    void SetUp() override {
        const double y[16] = {A0, 0, 0, 0, 0, 0, M0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        problem.SetInitialConditions(y);
        problem.SetTarget(State(AF, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, MU));
        const double lower[7] = {-1, -1, -1, -1, -1, -1, 1e-6};
        const double upper[7] = {1, 1, 1, 1, 1, 1, M0 / (THRUST / G0ISP)};
        problem.SetBounds(lower, upper);

        const double vu = std::sqrt(MU / AF);
        const double c = G0ISP / vu;
        const double a0 = A0 / AF, v0 = 1.0 / std::sqrt(a0);
        const double mf = std::exp(-(v0 - 1.0) / c);
        auto primitive = [&](double v) {
            return c * std::exp((v - v0) / c) * (v * v * v - 3 * c * v * v + 6 * c * c * v - 6 * c * c * c);
        };
        exact[0] = mf / (2.0 * std::pow(a0, 1.5));
        exact[5] = c * (mf - 1.0);
        exact[6] = primitive(v0) - primitive(1.0);
        closedFormDv = (v0 - 1.0) * vu;
    }

    static NleqOptions quiet() {
        NleqOptions o;
        o.MPRERR = 0;
        o.MPRMON = 0;
        o.MPRSOL = 0;
        o.NITMAX = 100;
        return o;
    }

    // Velocity increment of the trajectory last integrated by the problem.
    double lastDv() const {
        double y[16];
        problem.GetPropagator()->finalState(y);
        return G0ISP * std::log(1.0 / y[6]);
    }
};

double maxAbs(const double f[7]) {
    double m = 0.0;
    for (int i = 0; i < 7; ++i) m = std::max(m, std::fabs(f[i]));
    return m;
}

}  // namespace

TEST_F(CoplanarRaise, ClosedFormUnknownsSolveTheShootingEquations) {
    problem.ApplyUnits();
    double f[7];
    ASSERT_EQ(problem.FCN(7, exact, f), 0);
    // The integration tolerance (1e-9) bounds how well the closed form is met.
    EXPECT_LT(maxAbs(f), 1e-7);
    EXPECT_NEAR(lastDv(), closedFormDv, 1e-6 * closedFormDv);
}

TEST_F(CoplanarRaise, AnswerCheckSeparatesTransfersFromOtherPoints) {
    const AnswerCheck good = problem.CheckAnswer(exact);
    EXPECT_TRUE(good.usable) << good.reason;
    EXPECT_TRUE(good.reason.empty());
    EXPECT_LT(good.residualNorm, 1e-7);
    EXPECT_FALSE(good.backwards);
    // tau = c (1 - mf): the mass falls at the constant rate 1/c.
    const double c = G0ISP / std::sqrt(MU / AF);
    EXPECT_NEAR(good.thrustTime, c * (1.0 - good.finalMass), 1e-9);

    struct Case {
        const char* name;
        int index;
        double value;  // replaces exact[index]; NaN multiplies nothing
        bool scale;    // value multiplies exact[index] instead
        const char* reason;
        bool backwards;
    } cases[] = {
        {"theta negated", 6, -1.0, true, "theta", true},
        {"theta zero", 6, 0.0, false, "theta", false},
        {"theta 0.1 % long", 6, 1.001, true, "residual", false},
        {"mass costate off", 5, 1.01, true, "residual", false},
        {"not finite", 2, std::nan(""), false, "not finite", false},
        {"escapes before the end", 6, 1.03, true, "cannot be integrated", false},
    };
    for (const Case& k : cases) {
        double x[7];
        for (int j = 0; j < 7; ++j) x[j] = exact[j];
        x[k.index] = k.scale ? x[k.index] * k.value : k.value;
        testing::internal::CaptureStdout();  // the failed integration prints its error
        const AnswerCheck check = problem.CheckAnswer(x);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(check.usable) << k.name;
        EXPECT_NE(check.reason.find(k.reason), std::string::npos) << k.name << ": " << check.reason;
        EXPECT_EQ(check.backwards, k.backwards) << k.name;
    }
}

TEST_F(CoplanarRaise, AnswerCheckRejectsAStopAtTheDryMass) {
    // A dry mass above the final mass of the transfer: the integration of the
    // exact unknowns stops before the target.
    problem.attachDryMassDetector(0.9 * M0);
    const AnswerCheck check = problem.CheckAnswer(exact);
    EXPECT_FALSE(check.usable);
    EXPECT_NE(check.reason.find("dry mass"), std::string::npos) << check.reason;
}

TEST_F(CoplanarRaise, TheWorkBudgetRefusesEvaluationsButNotTheAnswerCheck) {
    ShootingOptions options;
    options.maxRhsEvaluations = 1;
    problem.SetOptions(options);
    problem.ApplyUnits();
    double f[7];
    EXPECT_FALSE(problem.BudgetSpent());
    ASSERT_EQ(problem.FCN(7, exact, f), 0);  // started within the budget
    EXPECT_TRUE(problem.BudgetSpent());
    const long spent = problem.rhsEvaluations;
    try {
        problem.FCN(7, exact, f);
        ADD_FAILURE() << "no exception";
    } catch (const WorkBudgetExhausted& e) {
        EXPECT_EQ(e.budget, 1);
        EXPECT_STREQ(e.what(), "the work budget of 1 right-hand sides is spent");
    }
    double xs[14];
    double fs[14];
    int codes[2], evaluated = 0;
    for (int j = 0; j < 14; ++j) xs[j] = exact[j % 7];
    EXPECT_THROW(problem.FCNColumns(7, 2, xs, fs, codes, evaluated), WorkBudgetExhausted);
    EXPECT_EQ(problem.rhsEvaluations, spent);  // nothing integrated after the end
    // The check of an answer is one evaluation that always runs.
    EXPECT_TRUE(problem.CheckAnswer(exact).usable);
    // Newton's method: the exception leaves it.
    double x[7];
    for (int j = 0; j < 7; ++j) x[j] = exact[j] * 1.001;
    double scal[7] = {1, 1, 1, 1, 1, 1, 1};
    EXPECT_THROW(problem.Solve(7, x, scal, 1e-10, quiet()), WorkBudgetExhausted);
}

TEST_F(CoplanarRaise, WithoutTheDryMassStopTheIntegrationRunsPastIt) {
    problem.attachDryMassDetector(0.9 * M0);  // the transfer burns some 20 %
    problem.ApplyUnits();
    double f[7];
    EXPECT_NE(problem.FCN(7, exact, f), 0);
    EXPECT_EQ(problem.dryMassStops, 1);
    problem.SetDryMassStop(false);
    EXPECT_EQ(problem.FCN(7, exact, f), 0);
    EXPECT_LT(maxAbs(f), 1e-7);
    EXPECT_TRUE(problem.CheckAnswer(exact).usable);
    problem.SetDryMassStop(true);
    EXPECT_FALSE(problem.CheckAnswer(exact).usable);
    EXPECT_EQ(problem.dryMassStops, 2);
}

TEST_F(CoplanarRaise, EscapingTrialPointIsNotEvaluableAndRaisesNothing) {
    // theta 3 % too long: a grows without bound before s = 1 (near s = 0.995).
    problem.ApplyUnits();
    double x[7];
    for (int j = 0; j < 7; ++j) x[j] = exact[j];
    x[6] *= 1.03;
    double f[7] = {0, 0, 0, 0, 0, 0, 0};
    testing::internal::CaptureStdout();
    int rc = -99;
    EXPECT_NO_THROW(rc = problem.FCN(7, x, f));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, AveragedProblemNlp::RESIDUAL_NOT_EVALUABLE);
    EXPECT_NE(out.find("Integration error"), std::string::npos);
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(std::isnan(f[i])) << i;
    EXPECT_GT(problem.GetPropagator()->getCurrentAbscissa(), 0.99);
}

TEST_F(CoplanarRaise, NewtonHalvesTheDampingWhereTrialsEscape) {
    // theta too short: the first full Newton step overshoots into escaping
    // trajectories; the damping loop retreats and the solve converges to the
    // closed form.
    for (double factor : {0.9, 0.8, 0.6}) {
        double x[7];
        for (int j = 0; j < 7; ++j) x[j] = exact[j];
        x[6] *= factor;
        double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
        ShootingOptions keep;
        keep.clampGuess = false;  // start from exactly this point
        problem.SetOptions(keep);
        testing::internal::CaptureStdout();
        int code = -1;
        EXPECT_NO_THROW(code = problem.Solve(7, x, xscal, 1e-8, quiet()));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Integration error"), std::string::npos) << factor;
        ASSERT_TRUE(IsSolutionUsable(code)) << factor << " code " << code;
        const AnswerCheck check = problem.CheckAnswer(x);
        EXPECT_TRUE(check.usable) << factor << ": " << check.reason;
        EXPECT_NEAR(x[0], exact[0], 1e-6 * exact[0]) << factor;
        EXPECT_NEAR(x[5], exact[5], 1e-6 * std::fabs(exact[5])) << factor;
        EXPECT_NEAR(x[6], exact[6], 1e-6 * exact[6]) << factor;
        EXPECT_NEAR(lastDv(), closedFormDv, 1e-6 * closedFormDv) << factor;
    }
}

TEST_F(CoplanarRaise, AStartThatCannotBeEvaluatedEndsTheAttemptWithCode82) {
    double x[7];
    for (int j = 0; j < 7; ++j) x[j] = exact[j];
    x[6] *= 1.03;
    double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
    ShootingOptions keep;
    keep.clampGuess = false;
    problem.SetOptions(keep);
    testing::internal::CaptureStdout();
    int code = -1;
    EXPECT_NO_THROW(code = problem.Solve(7, x, xscal, 1e-8, quiet()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, NLEQ1_FCN_FAILED);
    EXPECT_EQ(problem.lastStatistics.fcnEvaluations, 1);
}

TEST_F(CoplanarRaise, ClampGuessShapesOnlyTheStart) {
    // The exact lambda_a (6.35) lies outside the costate bounds [-1, 1]: with
    // the clamp the solve starts from lambda_a = 1 and needs more iterations
    // to come back; without it the start is already the answer.
    auto iterationsFromExact = [&](bool clamp) {
        ShootingOptions o;
        o.clampGuess = clamp;
        problem.SetOptions(o);
        double x[7];
        for (int j = 0; j < 7; ++j) x[j] = exact[j];
        double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
        testing::internal::CaptureStdout();
        const int code = problem.Solve(7, x, xscal, 1e-8, quiet());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(IsSolutionUsable(code)) << code;
        EXPECT_NEAR(x[6], exact[6], 1e-6 * exact[6]);
        return problem.lastStatistics.iterations;
    };
    const long unclamped = iterationsFromExact(false);
    const long clamped = iterationsFromExact(true);
    EXPECT_LE(unclamped, 2);
    EXPECT_GT(clamped, unclamped);
}

TEST_F(CoplanarRaise, IntegrationTolerancesComeFromTheOptions) {
    problem.ApplyUnits();
    auto rhsPerEvaluation = [&](double tol) {
        ShootingOptions o;
        o.absoluteTolerance = tol;
        o.relativeTolerance = tol;
        problem.SetOptions(o);
        double f[7];
        const long before = problem.rhsEvaluations;
        EXPECT_EQ(problem.FCN(7, exact, f), 0);
        return problem.rhsEvaluations - before;
    };
    const long tight = rhsPerEvaluation(1e-9);  // the default
    const long loose = rhsPerEvaluation(1e-5);
    EXPECT_LT(loose, tight);
}

// A trial point whose integration needs more steps than the options allow is
// not evaluable (the Newton solver then halves its damping) rather than an
// integration of seconds: the exact transfer, integrated at 1e-12 in a few
// hundred steps, is refused under a limit of 100 steps and accepted under the
// default one.
TEST_F(CoplanarRaise, StepLimitMakesATrialNotEvaluable) {
    problem.ApplyUnits();
    ShootingOptions o;
    o.absoluteTolerance = o.relativeTolerance = 1e-12;
    problem.SetOptions(o);
    double f[7];
    ASSERT_EQ(problem.FCN(7, exact, f), 0);
    const int steps = problem.GetPropagator()->nstep;
    ASSERT_GT(steps, 100);
    ASSERT_LT(steps, o.maxSteps);

    o.maxSteps = 100;
    problem.SetOptions(o);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = problem.FCN(7, exact, f);
    testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, AveragedProblemNlp::RESIDUAL_NOT_EVALUABLE);
    EXPECT_NE(out.find("Integration error (-2)"), std::string::npos) << out;
    EXPECT_LE(problem.GetPropagator()->nstep, 101);
}

namespace {

// A Newton solve of the coplanar raise from a perturbed closed form with the
// given options; the answer and the work it took.
struct NewtonRun {
    int code;
    double x[7];
    NleqStatistics stats;
    long residuals;
};

}  // namespace

// The difference-Jacobian columns on several threads: the same Newton path,
// bit for bit, as one column after the other, for every thread count and
// for the averaging kernels and integrators.
TEST_F(CoplanarRaise, JacobianColumnsOnThreadsGiveTheSerialAnswer) {
    auto solveWith = [&](int threads, AveragingKernel kernel, int method) {
        ShootingOptions o;
        o.jacobianThreads = threads;
        o.integrationMethod = method;
        o.clampGuess = false;
        problem.SetOptions(o);
        dynamics.SetAveragingKernel(kernel);
        NewtonRun out;
        // theta too short: the damping loop meets escaping trial points
        for (int j = 0; j < 6; ++j) out.x[j] = exact[j] * (1.0 + 0.002 * (j + 1));
        out.x[6] = 0.9 * exact[6];
        double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
        const long before = problem.residualEvaluations;
        testing::internal::CaptureStdout();
        out.code = problem.Solve(7, out.x, xscal, 1e-10, quiet());
        testing::internal::GetCapturedStdout();
        out.stats = problem.lastStatistics;
        out.residuals = problem.residualEvaluations - before;
        return out;
    };
    for (AveragingKernel kernel : {AveragingKernel::Scalar, AveragingKernel::Vectorised})
        for (int method : {51, 853}) {
            const NewtonRun serial = solveWith(1, kernel, method);
            ASSERT_TRUE(IsSolutionUsable(serial.code)) << serial.code;
            EXPECT_NEAR(lastDv(), closedFormDv, 1e-6 * closedFormDv);
            for (int threads : {0, 2, 3, 7, 16}) {
                const NewtonRun parallel = solveWith(threads, kernel, method);
                EXPECT_EQ(parallel.code, serial.code) << threads;
                for (int j = 0; j < 7; ++j) EXPECT_EQ(parallel.x[j], serial.x[j]) << threads << " " << j;
                EXPECT_EQ(parallel.stats.iterations, serial.stats.iterations);
                EXPECT_EQ(parallel.stats.fcnForJacobian, serial.stats.fcnForJacobian);
                EXPECT_EQ(parallel.residuals, serial.residuals) << threads;
            }
        }
}

// A column whose integration reaches the dry mass (the one that lengthens
// the transfer, when the dry mass is set just below the final mass of the
// start): the threads report it like the serial evaluation, code 82 with
// FCN's code, after the same evaluations.
TEST_F(CoplanarRaise, ThreadedColumnsReportADryMassStop) {
    problem.ApplyUnits();
    double f[7];
    ASSERT_EQ(problem.FCN(7, exact, f), 0);
    double y[16];
    problem.GetPropagator()->finalState(y);
    problem.attachDryMassDetector(M0 * y[6] * (1.0 - 1e-10));
    auto run = [&](int threads) {
        ShootingOptions o;
        o.jacobianThreads = threads;
        o.clampGuess = false;
        problem.SetOptions(o);
        double x[7];
        for (int j = 0; j < 7; ++j) x[j] = exact[j];
        double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
        const int code = problem.Solve(7, x, xscal, 1e-8, quiet());
        EXPECT_EQ(problem.lastStatistics.fcnEvaluations, 1);  // the start evaluates
        return std::make_pair(code, problem.lastStatistics.fcnForJacobian);
    };
    const auto serial = run(1);
    EXPECT_EQ(serial.first, NLEQ1_FCN_FAILED);
    EXPECT_EQ(serial.second, 7);  // the seventh column (theta) stops
    EXPECT_EQ(run(4), serial);
    EXPECT_EQ(run(0), serial);
}

TEST_F(CoplanarRaise, Dop853SolvesTheSameTransfer) {
    ShootingOptions o;
    o.integrationMethod = 853;
    o.clampGuess = false;
    problem.SetOptions(o);
    EXPECT_EQ(problem.GetPropagator()->getIntegrationMethod(), 853);
    double x[7];
    for (int j = 0; j < 7; ++j) x[j] = exact[j] * 1.01;
    double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
    const int code = problem.Solve(7, x, xscal, 1e-10, quiet());
    ASSERT_TRUE(IsSolutionUsable(code)) << code;
    EXPECT_NEAR(x[6], exact[6], 1e-6 * exact[6]);
    EXPECT_NEAR(lastDv(), closedFormDv, 1e-6 * closedFormDv);
}

// ---------------------------------------------------------------- the Earth's shadow

// With a shadow and its switching terms the costate of the elapsed time is
// an eighth unknown and its final value an eighth residual; the simpler
// extremal keeps seven.  The propagator follows a shadow set after the
// problem was built.
TEST_F(CoplanarRaise, ShadowWithSwitchingTermsAddsTheTimeCostate) {
    EXPECT_EQ(problem.UnknownCount(), 7);
    dynamics.SetShadow(ECLIPSE_CYLINDRICAL, 2460754.5, false);
    EXPECT_EQ(problem.UnknownCount(), 7);
    dynamics.SetShadow(ECLIPSE_CYLINDRICAL, 2460754.5, true);
    ASSERT_EQ(problem.UnknownCount(), 8);
    problem.ApplyUnits();
    EXPECT_EQ(problem.GetPropagator()->stateSize(), 17);
    double x[8] = {exact[0], exact[1], exact[2], exact[3], exact[4], exact[5], exact[6], 0.25};
    double f[8];
    ASSERT_EQ(problem.FCN(8, x, f), 0);
    double y[17];
    problem.GetPropagator()->finalStateAll(y);
    EXPECT_EQ(f[7], y[16]);
    // The equatorial orbit is in the shadow every revolution at the equinox:
    // the time of flight exceeds the thrust time tau_thrust = c (1 - mf).
    EXPECT_GT(y[15], (1.0 - y[6]) / dynamics.GetInverseExhaustVelocity() * 1.01);
}

// The raise to GEO at the March equinox, coasting in the cylinder's shadow:
// Newton's method from the transfer without shadow reaches a checked answer
// with all eight residuals small.
TEST_F(CoplanarRaise, SolvesTheTransferWithEclipses) {
    dynamics.SetShadow(ECLIPSE_CYLINDRICAL, 2460754.5, true);
    ShootingOptions options = problem.GetOptions();
    options.absoluteTolerance = options.relativeTolerance = 1e-11;
    options.clampGuess = false;
    problem.SetOptions(options);
    double x[8] = {exact[0], exact[1], exact[2], exact[3], exact[4], exact[5], exact[6], 0.0};
    double xscal[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const int code = problem.Solve(8, x, xscal, 1e-9, quiet());
    EXPECT_TRUE(IsSolutionUsable(code)) << code;
    const AnswerCheck check = problem.CheckAnswer(x);
    EXPECT_TRUE(check.usable) << check.reason;
    EXPECT_LT(check.residualNorm, 1e-8);
    // Coasting in the shadow, the spiral needs more revolutions.
    EXPECT_GT(x[6], exact[6]);
}

// With the shadow the Jacobian's columns on threads (each thread its own
// copy of the dynamics, shadow and seasons included) give the serial answer
// to the last bit.
TEST_F(CoplanarRaise, ShadowedJacobianColumnsOnThreadsGiveTheSerialAnswer) {
    for (EclipseModel model : {ECLIPSE_CYLINDRICAL, ECLIPSE_CONICAL}) {
        dynamics.SetShadow(model, 2460754.5, true);
        double answers[2][8];
        long residuals[2];
        for (int t = 0; t < 2; ++t) {
            ShootingOptions o;
            o.jacobianThreads = t == 0 ? 1 : 3;
            o.absoluteTolerance = o.relativeTolerance = 1e-11;
            o.clampGuess = false;
            problem.SetOptions(o);
            double* x = answers[t];
            for (int j = 0; j < 7; ++j) x[j] = exact[j];
            x[7] = 0.0;
            double xscal[8] = {1, 1, 1, 1, 1, 1, 1, 1};
            NleqOptions options = quiet();
            options.NITMAX = 2;
            const long before = problem.residualEvaluations;
            problem.Solve(8, x, xscal, 1e-9, options);
            residuals[t] = problem.residualEvaluations - before;
        }
        for (int j = 0; j < 8; ++j) EXPECT_EQ(answers[1][j], answers[0][j]) << model << " " << j;
        EXPECT_EQ(residuals[1], residuals[0]);
    }
}
