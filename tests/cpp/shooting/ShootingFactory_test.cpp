// The factory of the shooting problem: the dynamics of a spec (thruster,
// averaging, shadow), the constraint of each kind, the spec of a definition,
// and a problem built by it that evaluates exactly as one set up by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dynamics/Thruster.h"
#include "orbit/Constants.h"
#include "output/StateNumericalPropagator.h"
#include "shooting/ShootingFactory.h"

namespace {

constexpr double MU = 398600.4418e9;

LtProblemDefinition leoToGeo() {
    LtProblemDefinition d;
    d.mu = MU;
    d.cj2 = 1.08263e-3;
    d.radius = 6378137.0;
    d.constraintType = C_SMA_ECC_INC;
    d.spacecraft = SpacecraftData("sc", ThrusterData(0.5, 3000 * 9.80665), 1000.0);
    d.state0 = State(7000e3, 0.01, 0.3, 0.2, 0.1, 0, nullptr, MU);
    d.state0.mass = 900.0;  // the initial mass is the state's, not the spacecraft's
    d.statef = State(42164e3, 0, 0.1, 0, 0, 0, nullptr, MU);
    return d;
}

}  // namespace

TEST(ShootingFactory, ConstraintOfEachKind) {
    const LtProblemDefinition d = leoToGeo();
    // The same final vector, residuals of each kind: the factory's class is
    // the kind's (the free-pericentre form is told by its transversality
    // residual, the free-node one by its e^2 residual).
    double y[16] = {1.01, 0.02, -0.01, 0.03, 0.04, 0, 0.9, 0.5, 0.1, -0.2, 0.3, 0.4, 0.05, 0.06};
    struct Case {
        int kind;
        std::unique_ptr<TerminalConstraintBase> reference;
    } cases[] = {{C_ENERGY, std::make_unique<ConstraintEnergy>(7)},
                 {C_ORBIT, std::make_unique<ConstraintOrbit>(7)},
                 {C_SMA_ECC_INC, std::make_unique<ConstraintSmaEccInc>(7)},
                 {C_SMA_ECC_INC_AOP, std::make_unique<ConstraintSmaExEyInc>(7)},
                 {C_SMA_ECC_INC_RAAN, std::make_unique<ConstraintSmaEccIncRaan>(7)}};
    for (Case& k : cases) {
        const auto made = MakeTerminalConstraint(k.kind);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->dimension, 7);
        made->SetTarget(d.statef);
        made->SetDistanceUnit(42164e3);
        k.reference->SetTarget(d.statef);
        k.reference->SetDistanceUnit(42164e3);
        double f[7], g[7];
        made->Evaluate(1.0, y, f);
        k.reference->Evaluate(1.0, y, g);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(f[i], g[i]) << k.kind << " " << i;
    }
    for (int bad : {-1, 5, 99}) {
        testing::internal::CaptureStdout();
        try {
            MakeTerminalConstraint(bad);
            ADD_FAILURE() << bad << " accepted";
        } catch (const LtException& e) {
            EXPECT_STREQ(e.what(), "Unknown constraint type!");
        }
        testing::internal::GetCapturedStdout();
    }
}

TEST(ShootingFactory, DynamicsOfASpec) {
    const LtProblemDefinition d = leoToGeo();
    ComputeSettings compute;
    compute.averagingNodes = 64;
    compute.vectorisedAveraging = true;
    EclipseSolveSettings eclipse;
    eclipse.eclipseBoundaryTerms = false;
    DynamicsSpec spec = DynamicsSpec::Of(d, compute, eclipse);
    EXPECT_EQ(spec.mu, MU);
    EXPECT_EQ(spec.cj2, d.cj2);
    EXPECT_EQ(spec.radius, d.radius);
    EXPECT_EQ(spec.objective, Objective::MinimumTime);
    // A thruster code other than the electric one is no obstacle: the
    // factory builds the electric thruster (32 alone would be refused).
    spec.thruster.thrusterType = THRUSTER_CODE_SEP;
    const auto plain = MakeDynamics(spec);
    EXPECT_EQ(plain->GetAveragingRule().Name(), "uniform-64");
    EXPECT_EQ(plain->GetAveragingKernel(), AveragingKernel::Vectorised);
    EXPECT_EQ(plain->GetShadowModel(), ECLIPSE_NONE);
    EXPECT_EQ(plain->StateSize(), 16);
    EXPECT_EQ(plain->GetThruster()->thrustPhysical, 0.5);

    spec.eclipses.model = ECLIPSE_CONICAL;
    spec.eclipses.departure = CalendarDate{2025, 3, 20, 0, 0, 0.0};
    const auto shadowed = MakeDynamics(spec);
    EXPECT_EQ(shadowed->GetShadowModel(), ECLIPSE_CONICAL);
    EXPECT_FALSE(shadowed->GetShadowBoundaryTerms());
    EXPECT_EQ(shadowed->GetDepartureJulianDay(), qv::departureJulianDay(spec.eclipses));
    EXPECT_EQ(shadowed->GetShadowLitNodes(), 64);
    EXPECT_EQ(shadowed->StateSize(), 17);

    spec.compute.averagingNodes = 12;  // not a multiple of 8
    testing::internal::CaptureStdout();
    try {
        MakeDynamics(spec);
        ADD_FAILURE() << "12 nodes accepted";
    } catch (const LtException& e) {
        EXPECT_NE(std::string(e.what()).find("averagingNodes"), std::string::npos) << e.what();
    }
    testing::internal::GetCapturedStdout();
}

TEST(ShootingFactory, SpecOfADefinition) {
    const LtProblemDefinition d = leoToGeo();
    ComputeSettings compute;
    compute.integrationMethod = 853;
    compute.jacobianThreads = 2;
    const ShootingSpec spec = ShootingSpec::Of(d, compute, EclipseSolveSettings());
    EXPECT_EQ(spec.constraint, C_SMA_ECC_INC);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(spec.initial[k], d.state0.equinoctialA[k]) << k;
    EXPECT_EQ(spec.mass, 900.0);
    ASSERT_TRUE(spec.target.has_value());
    EXPECT_EQ(spec.target->getSma(), 42164e3);
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(spec.lower[j], -1.0);
        EXPECT_EQ(spec.upper[j], 1.0);
    }
    EXPECT_EQ(spec.lower[6], 1e-6);
    // The thrust time that burns the whole initial mass, s.
    EXPECT_EQ(spec.upper[6], 900.0 / (0.5 / (3000 * 9.80665)));
    EXPECT_EQ(spec.dryMass, d.spacecraft.dryMass);
    EXPECT_EQ(spec.options.integrationMethod, 853);
    EXPECT_EQ(spec.options.jacobianThreads, 2);
    EXPECT_TRUE(spec.options.clampGuess);
    EXPECT_EQ(spec.options.answerTolerance, ShootingOptions().answerTolerance);
}

TEST(ShootingFactory, ProblemEvaluatesAsOneSetUpByHand) {
    const LtProblemDefinition d = leoToGeo();
    const Shooting<> made =
        MakeShooting(ShootingSpec::Of(d, ComputeSettings(), EclipseSolveSettings()));

    ThrusterData thruster = d.spacecraft.propulsion;
    TDynamicsAveragedEquinoctial dynamics(d.mu, d.cj2, d.radius, thruster);
    dynamics.SetAveragingKernel(AveragingKernel::Vectorised);  // the default compute settings'
    ConstraintSmaEccInc constraint(7);
    AveragedProblemNlp byHand(&dynamics, &constraint);
    const double y[16] = {d.state0.equinoctialA[0], d.state0.equinoctialA[1],
                          d.state0.equinoctialA[2], d.state0.equinoctialA[3],
                          d.state0.equinoctialA[4], 0, d.state0.mass, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    byHand.SetInitialConditions(y);
    byHand.SetTarget(d.statef);
    byHand.attachDryMassDetector(d.spacecraft.dryMass);

    made.problem->ApplyUnits();
    byHand.ApplyUnits();
    EXPECT_EQ(made.problem->GetUnits().mass, 900.0);
    EXPECT_EQ(made.problem->GetDryMassThreshold(), byHand.GetDryMassThreshold());
    const double x[7] = {1.2, 0.05, -0.03, 0.4, 0.2, -0.8, 3.0};
    double f[7], g[7];
    ASSERT_EQ(made.problem->FCN(7, x, f), 0);
    ASSERT_EQ(byHand.FCN(7, x, g), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f[i], g[i]) << i;

    // The bounds reach the clamping of the guess: theta is raised to its
    // lower bound, the costates brought into [-1, 1].
    double start[7] = {5, -5, 0, 0, 0, 0, 0};
    made.problem->ClampUnknowns(made.problem->GetUnits(), start);
    EXPECT_EQ(start[0], 1.0);
    EXPECT_EQ(start[1], -1.0);
    EXPECT_GT(start[6], 0.0);
}

namespace {
// A problem class of a caller's own, with an argument of its own.
class TaggedProblem : public AveragedProblemNlp {
public:
    TaggedProblem(TDynamicsAveragedEquinoctial* d, TerminalConstraintBase* c,
                  const ShootingOptions& o, int tag)
        : AveragedProblemNlp(d, c, o), tag(tag) {}
    int tag;
};
}  // namespace

TEST(ShootingFactory, DerivedProblemWithTheCallersConstraint) {
    const LtProblemDefinition d = leoToGeo();
    ShootingSpec spec = ShootingSpec::Of(d, ComputeSettings(), EclipseSolveSettings());
    spec.target.reset();  // no target: the caller's constraint gets one later
    spec.dryMass = 0.0;
    auto constraint = std::make_unique<ConstraintOrbit>(7);
    TerminalConstraintBase* given = constraint.get();
    const Shooting<TaggedProblem> s = MakeShooting<TaggedProblem>(spec, std::move(constraint), 42);
    EXPECT_EQ(s.problem->tag, 42);
    EXPECT_EQ(s.constraint.get(), given);
    EXPECT_EQ(s.problem->GetDryMassThreshold(), 0.0);  // no event armed
    // The constraint was never given a target.
    EXPECT_EQ(static_cast<ConstraintOrbit*>(given)->targetSmaPhysical, 0.0);
}
