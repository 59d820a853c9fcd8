// The solve driver's outcome: each way a solve ends gives its reason, a
// sentence, the work done and the state of the output files, on a small
// transfer (coplanar 7000 km to GEO, 1000 kg, 0.5 N, Isp 3000 s).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "orbit/State.h"
#include "problem/SolveDriver.h"

namespace {

constexpr double MU = 398600.4418e9;
// The converged unknowns of the transfer (unknown order).
constexpr double SOLVED[7] = {6.349352891473313, 0, 0, 0, 0, -1.349146462790896,
                              8.413966787161078};

bool exists(const std::string& path) {
    std::ifstream in(path);
    return in.good();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct SolveEnds : testing::Test {
    LtProblemDefinition definition;
    LtProblemContext_ context;
    LtProblemSolution solution;
    SolveOutcome outcome;
    std::string console;

    void SetUp() override {
        definition.mu = MU;
        definition.radius = 6378137.0;
        definition.constraintType = C_ORBIT;
        definition.spacecraft = SpacecraftData("sc", ThrusterData(0.5, 3000 * 9.80665), 1000.0);
        definition.state0 = State(7000e3, 0, 0, 0, 0, 0, nullptr, MU);
        definition.state0.mass = 1000.0;
        definition.statef = State(42164e3, 0, 0, 0, 0, 0, nullptr, MU);
        startAt(SOLVED, 1.0 + 1e-3);
        context.rTol = 1e-10;
    }

    // The guess: the answer scaled by `factor`.
    void startAt(const double x[7], double factor) {
        context.setInitialGuess(x[0] * factor, x[1], x[2], x[3], x[4], x[6] * factor,
                                x[5] * factor);
    }

    int run(bool verbose = false) {
        testing::internal::CaptureStdout();
        const int r = solve(definition, context, solution, verbose, outcome);
        console = testing::internal::GetCapturedStdout();
        return r;
    }
};

}  // namespace

TEST_F(SolveEnds, SolvedWritesBothFilesAndCountsTheWork) {
    context.outputFilename = testing::TempDir() + "solve_outcome_trajectory.txt";
    context.reportFilename = testing::TempDir() + "solve_outcome_report.txt";
    std::remove(context.outputFilename.c_str());
    std::remove(context.reportFilename.c_str());
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(outcome.reason, OutcomeReason::Solved);
    EXPECT_TRUE(outcome.IsSolutionUsable());
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.newtonCode, solution.res);
    EXPECT_TRUE(IsSolutionUsable(outcome.newtonCode));
    EXPECT_TRUE(contains(outcome.message, "Found a transfer of")) << outcome.message;
    EXPECT_EQ(outcome.work.attempts, 1);
    EXPECT_GT(outcome.work.newtonIterations, 0);
    // Every iteration takes a Jacobian (the variational one: no residual
    // evaluation) and a trial point, and the start and the answer check one
    // evaluation each.
    EXPECT_GE(outcome.work.residualEvaluations, outcome.work.newtonIterations + 2);
    EXPECT_GT(outcome.work.rhsEvaluations, outcome.work.residualEvaluations);
    for (const OutputFileStatus* file : {&outcome.trajectory, &outcome.report}) {
        EXPECT_TRUE(file->requested());
        EXPECT_TRUE(file->written) << file->path << ": " << file->error;
        EXPECT_TRUE(file->error.empty());
        EXPECT_TRUE(exists(file->path));
    }
    EXPECT_TRUE(outcome.warnings.empty());
    EXPECT_FALSE(contains(console, "Solution:"));  // not verbose: none of the driver's lines
    std::remove(context.outputFilename.c_str());
    std::remove(context.reportFilename.c_str());
}

TEST_F(SolveEnds, NoConvergenceFromABadStartGivesTheNewtonCode) {
    context.outputFilename = testing::TempDir() + "solve_outcome_never.txt";
    std::remove(context.outputFilename.c_str());
    // Thrust against the motion, two iterations: Newton cannot get there.
    const double backwards[7] = {-1.0, 0, 0, 0, 0, -1.0, 1.0};
    startAt(backwards, 1.0);
    context.maxIter = 2;
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(outcome.reason, OutcomeReason::NoConvergence);
    EXPECT_FALSE(outcome.IsSolutionUsable());
    EXPECT_EQ(outcome.code, -1);
    EXPECT_EQ(outcome.newtonCode, solution.res);
    EXPECT_FALSE(IsSolutionUsable(solution.res));
    EXPECT_TRUE(contains(outcome.message, Nleq1CodeDescription(solution.res))) << outcome.message;
    EXPECT_EQ(outcome.work.attempts, 1);
    EXPECT_GT(outcome.work.newtonIterations, 0);
    EXPECT_FALSE(outcome.trajectory.written);
    EXPECT_EQ(outcome.trajectory.error, "no transfer was found");
    EXPECT_FALSE(outcome.report.requested());
    EXPECT_TRUE(outcome.report.error.empty());
    EXPECT_FALSE(exists(context.outputFilename));
    EXPECT_EQ(solution.dvcost, 0.0);
}

TEST_F(SolveEnds, MultiStartCountsEveryAttempt) {
    const double backwards[7] = {-1.0, 0, 0, 0, 0, -1.0, 1.0};
    startAt(backwards, 1.0);
    context.maxIter = 2;
    context.initGuessMultiStart = true;
    context.initGuessMultiStartMaxAttempts = 3;
    run();
    EXPECT_EQ(outcome.work.attempts, 3);
    EXPECT_NE(outcome.reason, OutcomeReason::Solved);
    EXPECT_EQ(outcome.newtonCode, solution.res);
}

TEST_F(SolveEnds, ARootRunBackwardsIsRejectedWithTheCheckReason) {
    // The mirror of the answer (-lambda, -theta) solves the equations run
    // backwards in longitude: Newton converges there, the check refuses it.
    double mirror[7];
    for (int j = 0; j < 7; ++j) mirror[j] = -SOLVED[j];
    startAt(mirror, 1.0);
    context.clampGuess = false;
    EXPECT_EQ(run(true), -1);
    EXPECT_TRUE(IsSolutionUsable(solution.res)) << solution.res;
    EXPECT_EQ(outcome.reason, OutcomeReason::AnswerRejected);
    EXPECT_TRUE(contains(outcome.message, "is not positive")) << outcome.message;
    EXPECT_TRUE(contains(console, "answer rejected: theta = ")) << console;
}

TEST_F(SolveEnds, DryMassReachedFromTheStart) {
    // 10 kg of propellant cannot take the spacecraft to GEO: the first
    // integration stops at the dry mass.
    definition.spacecraft.dryMass = 990.0;
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(outcome.reason, OutcomeReason::DryMassReached) << outcome.message;
    EXPECT_EQ(solution.res, NLEQ1_FCN_FAILED);
    EXPECT_TRUE(contains(outcome.message, "dry mass")) << outcome.message;
}

TEST_F(SolveEnds, PropellantExhaustedSaysHowMuchTheTransferNeeds) {
    // The transfer burns 140.999 kg (its figure without a dry mass); with
    // 120 kg above the dry mass it cannot be flown.  From a start near the
    // answer the first integration stops at the dry mass (code 82); from a
    // short theta the trial points run into it and the damping collapses
    // (code 3).  Either way the reason is the dry mass, with the need found
    // by solving the transfer without the stop.
    definition.spacecraft.dryMass = 0.0;
    ASSERT_EQ(run(), 0);
    const double needed = solution.dmcost;
    ASSERT_NEAR(needed, 140.999, 1e-3);
    definition.spacecraft.dryMass = 880.0;
    for (const double theta : {1.001, 0.7}) {
        double start[7];
        for (int j = 0; j < 7; ++j) start[j] = SOLVED[j];
        start[6] *= theta;
        startAt(start, 1.0);
        solution = LtProblemSolution();
        EXPECT_EQ(run(), -1) << theta;
        EXPECT_EQ(outcome.reason, OutcomeReason::DryMassReached) << theta << ": " << outcome.message;
        char figures[160];
        std::snprintf(figures, sizeof figures,
                      "the transfer needs %.3f kg of propellant, %.3f kg more than the 120.000 kg",
                      needed, needed - 120.0);
        EXPECT_TRUE(contains(outcome.message, "reaches its dry mass of 880.000 kg")) << outcome.message;
        EXPECT_TRUE(contains(outcome.message, figures)) << outcome.message;
        EXPECT_EQ(outcome.work.attempts, 2);  // the attempt and the solve without the stop
        EXPECT_EQ(solution.dvcost, 0.0);
    }
}

TEST_F(SolveEnds, ATransferThatNeverReachesTheDryMassIsFoundEvenIfTrialsDid) {
    // 142 kg above the dry mass, 141 kg needed: a long theta first runs
    // into the dry mass and Newton's method gives up; solved without the
    // stop the transfer keeps 1 kg to spare, so it is the answer.
    definition.spacecraft.dryMass = 858.0;
    double start[7];
    for (int j = 0; j < 7; ++j) start[j] = SOLVED[j];
    start[6] *= 1.02;
    startAt(start, 1.0);
    context.clampGuess = false;
    ASSERT_EQ(run(), 0) << outcome.message;
    EXPECT_EQ(outcome.reason, OutcomeReason::Solved);
    EXPECT_NEAR(solution.dmcost, 140.999, 1e-3);
    EXPECT_GT(solution.finalState[6], 858.0);
    EXPECT_EQ(outcome.work.attempts, 2);
}

TEST_F(SolveEnds, TheWorkBudgetEndsTheSearch) {
    // From a backwards start a hundred iterations cost far more than 3000
    // right-hand sides: the solve stops there, whatever multi-start asks.
    const double backwards[7] = {-1.0, 0, 0, 0, 0, -1.0, 1.0};
    startAt(backwards, 1.0);
    context.maxRhsEvaluations = 3000;
    context.initGuessMultiStart = true;
    context.initGuessMultiStartMaxAttempts = 50;
    context.outputFilename = testing::TempDir() + "solve_outcome_budget.txt";
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(outcome.reason, OutcomeReason::WorkBudgetExhausted);
    EXPECT_STREQ(OutcomeReasonName(outcome.reason), "work-budget-exhausted");
    EXPECT_TRUE(contains(outcome.message, "3000 right-hand sides (maxRhsEvaluations)"))
        << outcome.message;
    EXPECT_TRUE(contains(console, "no solution found: the work budget is spent\n")) << console;
    EXPECT_LT(outcome.work.attempts, 50);
    // An evaluation starts only while the budget lasts: it is passed by at
    // most the last evaluation's right-hand sides (a variational Jacobian's
    // count eight each).
    EXPECT_GE(outcome.work.rhsEvaluations, 3000);
    EXPECT_LT(outcome.work.rhsEvaluations, 3000 + 8 * 2000);
    EXPECT_EQ(outcome.trajectory.error, "no transfer was found");
    EXPECT_EQ(solution.dvcost, 0.0);

    // The default leaves an ordinary solve alone.
    SetUp();
    context.initGuessMultiStart = false;
    context.maxRhsEvaluations = LtProblemContext_().maxRhsEvaluations;
    context.outputFilename.clear();
    EXPECT_EQ(run(), 0);
    EXPECT_LT(outcome.work.rhsEvaluations, context.maxRhsEvaluations / 100);
}

TEST_F(SolveEnds, AStartOnTheTargetIsTheTransferOfZeroTime) {
    context.outputFilename = testing::TempDir() + "solve_zero_trajectory.txt";
    context.reportFilename = testing::TempDir() + "solve_zero_report.txt";
    context.outputFormat = D_KEPLERIAN;
    for (const double j2 : {0.0, 1.08263e-3}) {
        definition.cj2 = j2;
        definition.statef = definition.state0;
        solution = LtProblemSolution();
        ASSERT_EQ(run(true), 0) << j2;
        EXPECT_EQ(outcome.reason, OutcomeReason::Solved);
        EXPECT_TRUE(contains(outcome.message, "already on the target")) << outcome.message;
        EXPECT_EQ(outcome.work.attempts, 0);
        EXPECT_EQ(solution.res, 0);
        EXPECT_EQ(solution.duration, 0.0);
        EXPECT_EQ(solution.dvcost, 0.0);
        EXPECT_EQ(solution.dmcost, 0.0);
        EXPECT_EQ(solution.nbRevolutions, 0.0);
        EXPECT_EQ(solution.finalState[0], 7000e3);
        EXPECT_EQ(solution.finalState[6], 1000.0);
        EXPECT_EQ(solution.scaling[0], 7000e3);  // the solve's units: the target's a
        EXPECT_TRUE(contains(console, "   tof       = 0.000 days\n")) << console;
        EXPECT_TRUE(contains(console, "   dv        = 0.000 m/s\n")) << console;
        // The trajectory is its initial point; the report says zero.
        std::ifstream traj(context.outputFilename);
        std::string line, text;
        int lines = 0;
        while (std::getline(traj, line)) {
            ++lines;
            text += line + "\n";
        }
        EXPECT_EQ(lines, 5) << text;  // two title lines, the point, the end marker
        EXPECT_TRUE(contains(text, "    0.00000000000               7000000")) << text;
        std::ifstream report(context.outputFilename == "" ? "" : context.reportFilename);
        std::string all((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(contains(all, "   <tof unit=day>0.000</tof>\n")) << all;
        EXPECT_TRUE(contains(all, "   <dv unit=m/s>0.000</dv>\n")) << all;
        EXPECT_TRUE(outcome.trajectory.written && outcome.report.written);
    }
    std::remove(context.outputFilename.c_str());
    std::remove(context.reportFilename.c_str());
}

TEST_F(SolveEnds, OnTheTargetMeansWithinTheAnswerToleranceOfTheFixedElements) {
    // The energy fixes a alone: a start of that a is on the target whatever
    // its shape and plane; 10 km away it is not.
    definition.constraintType = C_ENERGY;
    definition.statef = State(7000e3, 0.3, 0.5, 0, 0, 0, nullptr, MU);
    EXPECT_TRUE(StartsOnTarget(definition, 1e-6));
    definition.statef = State(7010e3, 0.0, 0.0, 0, 0, 0, nullptr, MU);
    EXPECT_FALSE(StartsOnTarget(definition, 1e-6));
    // The whole orbit: every element counts, to the tolerance.
    definition.constraintType = C_ORBIT;
    definition.statef = State(7000e3 * (1 + 5e-7), 0, 0, 0, 0, 0, nullptr, MU);
    EXPECT_TRUE(StartsOnTarget(definition, 1e-6));
    definition.statef = State(7000e3, 0, 1e-5, 0, 0, 0, nullptr, MU);
    EXPECT_FALSE(StartsOnTarget(definition, 1e-6));
    // a, e, i fixed: another node is still the target.
    definition.constraintType = C_SMA_ECC_INC;
    definition.state0 = State(7000e3, 0.1, 0.5, 0.2, 0.3, 0, nullptr, MU);
    definition.statef = State(7000e3, 0.1, 0.5, 1.2, 2.0, 0, nullptr, MU);
    EXPECT_TRUE(StartsOnTarget(definition, 1e-6));
    // The tolerance of the answer check follows rTol within its cap.
    EXPECT_EQ(SolveAnswerTolerance(1e-10), 1e-6);
    EXPECT_DOUBLE_EQ(SolveAnswerTolerance(1e-7), 1e-5);
    EXPECT_EQ(SolveAnswerTolerance(0.1), MAX_ANSWER_TOLERANCE);
}

TEST_F(SolveEnds, FailedFinalPropagation) {
    // The answer is found, but the final propagation refuses a trajectory
    // of more than 2e7 samples (2e7 per revolution over several revolutions).
    context.outputNbOfPoints = 20000000;
    EXPECT_EQ(run(true), -1);
    EXPECT_TRUE(IsSolutionUsable(solution.res));
    EXPECT_EQ(outcome.reason, OutcomeReason::PropagationFailed);
    EXPECT_EQ(outcome.message, "The final propagation of the answer failed.");
    EXPECT_TRUE(contains(console, "Exception during propagation\n"));
    EXPECT_TRUE(contains(console, "no solution: the final propagation failed\n"));
    EXPECT_EQ(solution.dvcost, 0.0);
}

TEST_F(SolveEnds, TrajectoryFileThatCannotBeWritten) {
    struct Case {
        const char* what;
        std::string path;
        const char* error;  // the start of OutputFileStatus::error
    } cases[] = {
        {"missing directory", testing::TempDir() + "no/such/dir/traj.txt", "could not be opened"},
        {"full disk", "/dev/full", "writing the file failed"},
    };
    for (const Case& k : cases) {
        if (k.path == "/dev/full" && !exists("/dev/full")) continue;
        context.outputFilename = k.path;
        context.outputNbOfPoints = 50;
        ASSERT_EQ(run(), 0) << k.what;
        // The transfer stands; the file is reported, on the console as always
        // and in the outcome.
        EXPECT_EQ(outcome.reason, OutcomeReason::Solved) << k.what;
        const std::string failed = "   Failed writing solution to file!\n";
        ASSERT_GE(console.size(), failed.size());
        EXPECT_EQ(console.substr(console.size() - failed.size()), failed) << k.what;
        EXPECT_TRUE(outcome.trajectory.failed()) << k.what;
        EXPECT_EQ(outcome.trajectory.error.rfind(k.error, 0), 0u)
            << k.what << ": " << outcome.trajectory.error;
        ASSERT_EQ(outcome.warnings.size(), 1u) << k.what;
        EXPECT_TRUE(contains(outcome.warnings[0], k.path)) << outcome.warnings[0];
    }
}

TEST_F(SolveEnds, ReportThatCannotBeOpened) {
    context.reportFilename = testing::TempDir() + "no/such/dir/report.txt";
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(outcome.reason, OutcomeReason::Solved);
    // said on the console as a report that fails later is
    EXPECT_TRUE(contains(console, "   Failed writing report to file!\n")) << console;
    EXPECT_TRUE(outcome.report.failed());
    EXPECT_EQ(outcome.report.error.rfind("could not be opened", 0), 0u) << outcome.report.error;
    EXPECT_FALSE(outcome.trajectory.requested());
    ASSERT_EQ(outcome.warnings.size(), 1u);
}

TEST_F(SolveEnds, InvalidInputIsNamedAndStillRaised) {
    struct Case {
        const char* what;  // in the message
        void (*spoil)(LtProblemDefinition&, LtProblemContext_&);
    } cases[] = {
        {"mu", [](LtProblemDefinition& d, LtProblemContext_&) { d.mu = 0.0; }},
        {"jacobianThreads", [](LtProblemDefinition&, LtProblemContext_& c) { c.jacobianThreads = -1; }},
        {"Unknown constraint type!", [](LtProblemDefinition& d, LtProblemContext_&) {
             d.constraintType = static_cast<TerminalConstraintType>(7);
         }},
    };
    for (const Case& k : cases) {
        definition = LtProblemDefinition();
        context = LtProblemContext_();
        SetUp();
        k.spoil(definition, context);
        testing::internal::CaptureStdout();
        EXPECT_THROW(solve(definition, context, solution, false, outcome), LtException) << k.what;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(outcome.reason, OutcomeReason::InvalidInput) << k.what;
        EXPECT_TRUE(contains(outcome.message, k.what)) << outcome.message;
        EXPECT_EQ(outcome.work.attempts, 0);
    }
}

TEST_F(SolveEnds, VerboseConsoleIsTheDriversLines) {
    context.outputNbOfPoints = 2;
    ASSERT_EQ(run(true), 0);
    const std::string head = "Initializing Dynamics...\nInitializing Constraints...\n"
                             "Initializing NLP...\nSolving...\n";
    EXPECT_EQ(console.rfind(head, 0), 0u) << console;
    EXPECT_TRUE(contains(console, "res = "));
    EXPECT_TRUE(contains(console, "Solution:\n   lambda    = "));
    EXPECT_TRUE(contains(console, "   dv        = "));
}

TEST(OutcomeReasons, HaveStableNamesAndOnlySolvedIsUsable) {
    const struct {
        OutcomeReason reason;
        const char* name;
    } reasons[] = {{OutcomeReason::Solved, "solved"},
                   {OutcomeReason::NotAttempted, "not-attempted"},
                   {OutcomeReason::InvalidInput, "invalid-input"},
                   {OutcomeReason::NoConvergence, "no-convergence"},
                   {OutcomeReason::AnswerRejected, "answer-rejected"},
                   {OutcomeReason::DryMassReached, "dry-mass-reached"},
                   {OutcomeReason::PropagationFailed, "propagation-failed"},
                   {OutcomeReason::WorkBudgetExhausted, "work-budget-exhausted"},
                   {OutcomeReason::Exception, "exception"}};
    for (const auto& r : reasons) {
        EXPECT_STREQ(OutcomeReasonName(r.reason), r.name);
        SolveOutcome o;
        o.reason = r.reason;
        EXPECT_EQ(o.IsSolutionUsable(), r.reason == OutcomeReason::Solved) << r.name;
        EXPECT_EQ(o.BriefReport().rfind(r.name, 0), 0u) << o.BriefReport();
    }
}
