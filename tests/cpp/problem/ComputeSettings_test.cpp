// The compute settings of a context: presets, range checks with the field
// named, and their effect on the solve and the propagation (the same
// answers, the rule's own answers for a uniform rule).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "orbit/State.h"
#include "problem/PropagateDriver.h"
#include "problem/SolveDriver.h"
#include "shooting/ShootingFactory.h"

namespace {

constexpr double MU = 398600.4418e9;

// Coplanar 7000 km to GEO, 1000 kg, 0.5 N, Isp 3000 s, from a guess near
// its solution.
struct CoplanarSolve : testing::Test {
    LtProblemDefinition definition;
    LtProblemContext_ context;

    void SetUp() override {
        definition.mu = MU;
        definition.radius = 6378137.0;
        definition.constraintType = C_ORBIT;
        definition.spacecraft = SpacecraftData("sc", ThrusterData(0.5, 3000 * 9.80665), 1000.0);
        definition.state0 = State(7000e3, 0, 0, 0, 0, 0, nullptr, MU);
        definition.state0.mass = 1000.0;
        definition.statef = State(42164e3, 0, 0, 0, 0, 0, nullptr, MU);
        context.setInitialGuess(1.0, 0, 0, 0, 0, 8.4, -1.0);
        context.rTol = 1e-10;
        context.outputFilename.clear();
        context.reportFilename.clear();
    }

    LtProblemSolution Solve() {
        LtProblemSolution solution;
        testing::internal::CaptureStdout();
        const int r = solve(definition, context, solution, false);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, 0);
        return solution;
    }
};

}  // namespace

TEST(ComputeSettings, PresetsSetTheFiveFields) {
    LtProblemContext c;
    // The defaults: SIMD lanes, the variational Jacobian.
    EXPECT_EQ(c.averagingNodes, 0);
    EXPECT_TRUE(c.vectorisedAveraging);
    EXPECT_EQ(c.integrationMethod, 51);
    EXPECT_EQ(c.jacobianThreads, 1);
    EXPECT_TRUE(c.variationalJacobian);
    EXPECT_TRUE(c.clampGuess);
    c.applyPreset("reference");
    EXPECT_EQ(c.averagingNodes, 0);
    EXPECT_FALSE(c.vectorisedAveraging);
    EXPECT_EQ(c.integrationMethod, 51);
    EXPECT_EQ(c.jacobianThreads, 1);
    EXPECT_FALSE(c.variationalJacobian);
    EXPECT_TRUE(c.clampGuess);
    c.applyPreset("fast");
    const LtProblemContext defaults;
    EXPECT_EQ(c.averagingNodes, defaults.averagingNodes);
    EXPECT_EQ(c.vectorisedAveraging, defaults.vectorisedAveraging);
    EXPECT_EQ(c.integrationMethod, defaults.integrationMethod);
    EXPECT_EQ(c.variationalJacobian, defaults.variationalJacobian);
    EXPECT_EQ(c.jacobianThreads, 0);
    testing::internal::CaptureStdout();
    EXPECT_THROW(c.applyPreset("Fast"), LtException);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unknown preset \"Fast\""), std::string::npos);
}

TEST(ComputeSettings, EachBadSettingIsNamed) {
    struct Case {
        const char* field;
        void (*set)(LtProblemContext&);
    } cases[] = {
        {"averagingNodes", [](LtProblemContext& c) { c.averagingNodes = 12; }},
        {"averagingNodes", [](LtProblemContext& c) { c.averagingNodes = -8; }},
        {"averagingNodes", [](LtProblemContext& c) { c.averagingNodes = 8192; }},
        {"integrationMethod", [](LtProblemContext& c) { c.integrationMethod = 45; }},
        {"jacobianThreads", [](LtProblemContext& c) { c.jacobianThreads = -2; }},
    };
    for (const Case& k : cases) {
        LtProblemContext c;
        k.set(c);
        testing::internal::CaptureStdout();
        try {
            CheckComputeSettings(c);
            ADD_FAILURE() << k.field << " accepted";
        } catch (const LtException& e) {
            EXPECT_NE(std::string(e.what()).find(k.field), std::string::npos) << e.what();
        }
        testing::internal::GetCapturedStdout();
    }
    LtProblemContext fine;
    fine.averagingNodes = 64;
    fine.integrationMethod = 853;
    fine.jacobianThreads = 0;
    EXPECT_NO_THROW(CheckComputeSettings(fine));
}

TEST(ComputeSettings, AppliedToTheDynamicsAndTheShootingOptions) {
    LtProblemContext c;
    c.averagingNodes = 48;
    c.vectorisedAveraging = true;
    c.integrationMethod = 853;
    c.jacobianThreads = 3;
    DynamicsSpec spec;
    spec.mu = MU;
    spec.radius = 6378137.0;
    spec.thruster = ThrusterData(0.5, 30000.0);
    spec.compute = c;
    const auto dynamics = MakeDynamics(spec);
    EXPECT_EQ(dynamics->GetAveragingRule().Name(), "uniform-48");
    EXPECT_EQ(dynamics->GetAveragingKernel(), AveragingKernel::Vectorised);
    EXPECT_EQ(dynamics->GetShadowLitNodes(), 48);  // the sunlit arcs get as many nodes
    const ShootingOptions o = ShootingOptionsOf(c);
    EXPECT_EQ(o.integrationMethod, 853);
    EXPECT_EQ(o.jacobianThreads, 3);
    EXPECT_TRUE(o.IsValid(nullptr));
}

// The defaults and the fast preset give the reference answer (rounding, the
// Newton precision and the integrator's error aside); so do DOP853, the
// threads and the variational Jacobian alone.  The closed form
// sqrt(mu/a0) - sqrt(mu/af) holds for each.
TEST_F(CoplanarSolve, SettingsKeepTheAnswer) {
    const double closedForm = std::sqrt(MU / 7000e3) - std::sqrt(MU / 42164e3);
    context.applyPreset("reference");
    const LtProblemSolution reference = Solve();
    EXPECT_NEAR(reference.dvcost, closedForm, 1e-6 * closedForm);
    struct Case {
        const char* what;
        void (*set)(LtProblemContext&);
        double tolerance;
    } cases[] = {{"fast", [](LtProblemContext& c) { c.applyPreset("fast"); }, 1e-12},
                 {"defaults", [](LtProblemContext& c) { static_cast<ComputeSettings&>(c) = ComputeSettings(); }, 1e-12},
                 {"variational", [](LtProblemContext& c) { c.variationalJacobian = true; }, 1e-12},
                 {"threads", [](LtProblemContext& c) { c.jacobianThreads = 4; }, 0.0},
                 {"DOP853", [](LtProblemContext& c) { c.integrationMethod = 853; }, 1e-8}};
    for (const Case& k : cases) {
        context.applyPreset("reference");
        k.set(context);
        const LtProblemSolution s = Solve();
        EXPECT_NEAR(s.dvcost, reference.dvcost, k.tolerance * reference.dvcost) << k.what;
        EXPECT_NEAR(s.duration, reference.duration, std::max(k.tolerance, 1e-15) * 10 * reference.duration)
            << k.what;
    }
}

// A uniform rule solves its own averaged problem, and the propagation that
// gives the figures uses the same rule.  On a plane change, where the rules
// differ by 0.4 % (the out-of-plane thrust reverses at the antinodes), the
// propagated transfer still meets the target orbit, and the dv is the
// rule's, closer to Edelbaum's than the table's.
TEST_F(CoplanarSolve, UniformRuleAnswerIsPropagatedWithThatRule) {
    const double a = 42164e3, di = 1.0 * M_PI / 180.0;
    definition.state0 = State(a, 0, di, 0, 0, 0, nullptr, MU);
    definition.state0.mass = 1000.0;
    definition.statef = State(a, 0, 0, 0, 0, 0, nullptr, MU);
    context.setInitialGuess(0, 0, 0, -2, 0, M_PI / 2 * di, 0);
    const LtProblemSolution table = Solve();
    context.averagingNodes = 64;
    context.vectorisedAveraging = true;
    const LtProblemSolution uniform = Solve();
    EXPECT_NEAR(uniform.finalState[3], 0.0, 1e-9);  // hx of the propagated end
    EXPECT_NEAR(uniform.finalState[4], 0.0, 1e-9);
    const double edelbaum = M_PI / 2 * std::sqrt(MU / a) * di;
    EXPECT_LT(std::fabs(uniform.dvcost - edelbaum), 0.2 * std::fabs(table.dvcost - edelbaum));
}
