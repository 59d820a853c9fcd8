// The stepper's rules on small families: the steps each preset takes (as
// the guess-free paths and the shadow continuation took them), the secant
// predictor, the work budget, and what happens at a fold: a stall reported
// with the last two solutions, rescued by following the branch through the
// fold or by switching to the other branch.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ToyProblems.h"
#include "continuation/ArclengthFollower.h"
#include "continuation/ContinuationStepper.h"

namespace {

// A family whose corrector is scripted: it converges exactly when the step
// is at most `largest` (in `iterations` iterations), to x = 2t + 1.
struct Scripted : Homotopy {
    double largest = 1.0;
    long iterations = 2;
    int budget = 1000;  // trials allowed
    std::vector<double> tried;
    std::vector<double> predicted;

    Correction correct(double t, double h, double* x) override {
        tried.push_back(t);
        predicted.push_back(x[0]);
        --budget;
        if (h > largest) return Correction{false, iterations};
        x[0] = 2.0 * t + 1.0;
        return Correction{true, iterations};
    }
    bool exhausted() override { return budget <= 0; }
};

TEST(ContinuationStepper, PresetsTakeTheirOwnSteps) {
    struct Case {
        const char* name;
        StepAdjuster adjuster;
        double largest;
        long iterations;
        std::vector<double> tried;
    };
    const Case cases[] = {
        // The whole segment at once when Newton manages it.
        {"geometry, easy", StepAdjuster::GeometryPath(), 1.0, 3, {1.0}},
        // Halved until it converges, then doubled after a quick Newton.
        {"geometry, steps of 0.3", StepAdjuster::GeometryPath(), 0.3, 3,
         {1.0, 0.5, 0.25, 0.75, 0.5, 1.0, 0.75, 1.0}},
        // No growth after a slow Newton.
        {"geometry, slow Newton", StepAdjuster::GeometryPath(), 0.3, 4,
         {1.0, 0.5, 0.25, 0.5, 0.75, 1.0}},
        // The shadow's strength: a quarter, then half as much again.
        {"shadow, easy", StepAdjuster::ShadowStrength(), 1.0, 50, {0.25, 0.625, 1.0}},
        // Grown whatever Newton took, halved when it fails.
        {"shadow, steps of 0.3", StepAdjuster::ShadowStrength(), 0.3, 50,
         {0.25, 0.625, 0.4375, 0.71875, 1.0}},
    };
    for (const Case& c : cases) {
        Scripted family;
        family.largest = c.largest;
        family.iterations = c.iterations;
        double x = 1.0;
        const StepperRun run = ContinuationStepper(c.adjuster).run(family, &x, 1);
        EXPECT_EQ(run.outcome, StepperOutcome::Reached) << c.name;
        EXPECT_EQ(family.tried, c.tried) << c.name;
        EXPECT_EQ(run.reached, 1.0) << c.name;
        EXPECT_EQ(x, 3.0) << c.name;
        EXPECT_EQ(run.steps + run.failures, static_cast<int>(c.tried.size())) << c.name;
    }
}

TEST(ContinuationStepper, AStepCutAtTheEndShrinksFromItsCutLengthOrItsOwn) {
    // From t = 0.375 the step 0.75 is cut to the 0.625 left, which fails;
    // the next trial is half the cut step (the geometry's rule) or half the
    // step itself (the shadow's).
    for (const bool fromCut : {true, false}) {
        StepAdjuster adjuster = StepAdjuster::GeometryPath();
        adjuster.firstStep = 0.375;
        adjuster.shrinkFromCut = fromCut;
        Scripted family;
        family.largest = 0.4;
        double x = 1.0;
        ContinuationStepper(adjuster).run(family, &x, 1);
        const std::vector<double> expected = fromCut ? std::vector<double>{0.375, 1.0, 0.6875, 1.0}
                                                     : std::vector<double>{0.375, 1.0, 0.75, 1.0};
        EXPECT_EQ(family.tried, expected) << fromCut;
        EXPECT_EQ(x, 3.0);
    }
}

TEST(ContinuationStepper, TheSecantPredictsAStraightBranchExactly) {
    Scripted family;
    family.largest = 0.3;
    double x = 1.0;
    ContinuationStepper(StepAdjuster::GeometryPath()).run(family, &x, 1);
    // Until the first step is taken the prediction is the start; from the
    // second converged step on it is the solution itself.
    ASSERT_GE(family.tried.size(), 4u);
    EXPECT_EQ(family.predicted[2], 1.0);  // t = 0.25, the first converged step
    for (size_t k = 3; k < family.tried.size(); ++k)
        EXPECT_DOUBLE_EQ(family.predicted[k], 2.0 * family.tried[k] + 1.0) << k;
}

TEST(ContinuationStepper, StopsWhenTheWorkIsSpent) {
    Scripted family;
    family.largest = 0.01;
    family.budget = 3;
    double x = 1.0;
    const StepperRun run = ContinuationStepper(StepAdjuster::GeometryPath()).run(family, &x, 1);
    EXPECT_EQ(run.outcome, StepperOutcome::Exhausted);
    EXPECT_EQ(family.tried.size(), 3u);
    EXPECT_EQ(x, 1.0);  // nothing converged: the start stays
}

TEST(ContinuationStepper, RefusesMoreUnknownsThanItCarries) {
    Scripted family;
    double x[CONTINUATION_MAX_UNKNOWNS + 1] = {};
    ContinuationStepper stepper(StepAdjuster::GeometryPath());
    EXPECT_THROW(stepper.run(family, x, CONTINUATION_MAX_UNKNOWNS + 1), std::invalid_argument);
    EXPECT_THROW(stepper.run(family, x, 0), std::invalid_argument);
}

// The S-curve continued in t from its lower branch with Newton as the
// corrector: the branch turns back at the fold t = 0.7.
struct SCurveInT : Homotopy {
    toy::SCurve curve;
    Rescue (*rescue)(SCurveInT&, const Stall&) = nullptr;
    int stalls = 0;
    Stall stall;
    double stallX = 0.0, stallPreviousX = 0.0;

    Correction correct(double t, double, double* x) override {
        return toy::newton(curve, t, 1, x);
    }
    Rescue stalled(const Stall& s) override {
        ++stalls;
        stall = s;
        stallX = s.x[0];
        stallPreviousX = s.hasPrevious ? s.xPrevious[0] : NAN;
        return rescue ? rescue(*this, s) : Rescue::GiveUp;
    }
};

TEST(ContinuationStepper, StallsAtAFoldWithTheLastTwoSolutions) {
    SCurveInT family;
    double x = toy::SCurve::outer(-5.0);  // t = 0
    const StepperRun run = ContinuationStepper(StepAdjuster::GeometryPath()).run(family, &x, 1);
    EXPECT_EQ(run.outcome, StepperOutcome::Stalled);
    EXPECT_EQ(family.stalls, 1);
    // Within the smallest step below the fold, on the lower branch.
    EXPECT_LT(family.stall.t, 0.7);
    EXPECT_GT(family.stall.t, 0.7 - 2.0 / 256.0);
    EXPECT_EQ(run.reached, family.stall.t);
    ASSERT_TRUE(family.stall.hasPrevious);
    EXPECT_LT(family.stall.tPrevious, family.stall.t);
    for (double xs : {family.stallX, family.stallPreviousX}) EXPECT_LT(xs, -1.0);
    EXPECT_EQ(x, family.stallX);
    double f;
    family.curve.residuals(family.stall.t, &x, &f);
    EXPECT_NEAR(f, 0.0, 1e-9);
}

TEST(ContinuationStepper, AFoldFollowedByArclengthReachesTheEnd) {
    SCurveInT family;
    family.rescue = [](SCurveInT& self, const Stall& s) {
        const ArclengthRun branch =
            followArclength(self.curve, 1, s.tPrevious, s.xPrevious, s.t, s.x);
        if (!branch.reached) return Rescue::GiveUp;
        crossingOfEnd(branch, 1, s.x);
        return toy::newton(self.curve, 1.0, 1, s.x).solved ? Rescue::Reached : Rescue::GiveUp;
    };
    double x = toy::SCurve::outer(-5.0);
    const StepperRun run = ContinuationStepper(StepAdjuster::GeometryPath()).run(family, &x, 1);
    EXPECT_EQ(run.outcome, StepperOutcome::Reached);
    EXPECT_EQ(run.reached, 1.0);
    EXPECT_NEAR(x, toy::SCurve::outer(5.0), 1e-9);  // through both folds to the upper branch
}

TEST(ContinuationStepper, ResumesOnTheBranchItWasSwitchedTo) {
    SCurveInT family;
    // At the fold, jump to the upper branch at the same t and go on from it.
    family.rescue = [](SCurveInT& self, const Stall& s) {
        double y = 3.0;
        if (!toy::newton(self.curve, s.t, 1, &y, 20).solved) return Rescue::GiveUp;
        s.x[0] = y;
        return Rescue::Resumed;
    };
    double x = toy::SCurve::outer(-5.0);
    const StepperRun run = ContinuationStepper(StepAdjuster::GeometryPath()).run(family, &x, 1);
    EXPECT_EQ(run.outcome, StepperOutcome::Reached);
    EXPECT_EQ(family.stalls, 1);
    EXPECT_NEAR(x, toy::SCurve::outer(5.0), 1e-9);
}

}  // namespace
