/*
 * Builds an averaged shooting problem from a problem definition. DynamicsSpec::Of and
 * ShootingSpec::Of copy the fields of the definition and the compute settings into plain specs.
 * MakeDynamics and MakeTerminalConstraint turn those specs into owned objects, and
 * ConfigureShootingProblem loads the orbit, mass, target, bounds and dry-mass detector into a
 * problem. MakeDynamics and ShootingOptionsOf run CheckComputeSettings first, so a bad setting
 * throws LtException before anything is built. MakeShooting makes the dynamics and the constraint
 * before the problem, which is made from both, and keeps all three in one Shooting.
 */
#include "shooting/ShootingFactory.h"

#include <cstdio>

#include "dynamics/Thruster.h"
#include "orbit/Constants.h"

namespace {

// Puts the field, the rule and the offending value into one message; snprintf cuts longer text at
// the 256-byte buffer.
[[noreturn]] void refuse(const char* field, const char* rule, long value) {
    char text[256];
    std::snprintf(text, sizeof text, "Invalid problem context: %s must be %s (got %ld)", field,
                  rule, value);
    throw LtException(text);
}

// The Julian day the dynamics places the Sun from: the departure's with a
// shadow, the dynamics' own default (2000-01-01 00:00) without.
double shadowJulianDay(const EclipseSettings& e) {
    return e.model == ECLIPSE_NONE ? qv::JD_2000_0H : qv::departureJulianDay(e);
}

}  // namespace

DynamicsSpec DynamicsSpec::Of(const LtProblemDefinition& definition,
                              const ComputeSettings& compute,
                              const EclipseSolveSettings& eclipseSolve) {
    DynamicsSpec spec;
    spec.mu = definition.mu;
    spec.cj2 = definition.cj2;
    spec.radius = definition.radius;
    spec.thruster = definition.spacecraft.propulsion;
    spec.compute = compute;
    spec.eclipses = definition.eclipses;
    spec.shadowBoundaryTerms = eclipseSolve.eclipseBoundaryTerms;
    return spec;
}

void CheckComputeSettings(const ComputeSettings& compute) {
    const long nodes = compute.averagingNodes;
    // Zero selects the table. Any other count must be a whole number of AveragingRule::kLanes
    // lanes, at least one lane and at most 4096, so 4104 fails on the upper bound alone.
    if (nodes != 0 && (nodes < AveragingRule::kLanes || nodes % AveragingRule::kLanes != 0 ||
                       nodes > 4096))
        refuse("averagingNodes", "0 (the 24-point table) or a multiple of 8 up to 4096", nodes);
    if (compute.integrationMethod != 51 && compute.integrationMethod != 853)
        refuse("integrationMethod", "51 (DOPRI5) or 853 (DOP853)", compute.integrationMethod);
    if (compute.jacobianThreads < 0 || compute.jacobianThreads > 1024)
        refuse("jacobianThreads", "between 0 (one per core) and 1024", compute.jacobianThreads);
}

std::unique_ptr<TDynamicsAveragedEquinoctial> MakeDynamics(const DynamicsSpec& spec) {
    CheckComputeSettings(spec.compute);
    // The electric (NEP) thruster, whatever the record's code says.
    ThrusterData thruster = spec.thruster;
    // The type is overwritten on a local copy, so the spec's thruster record keeps its own code.
    thruster.thrusterType = THRUSTER_CODE_NEP;
    auto dynamics =
        std::make_unique<TDynamicsAveragedEquinoctial>(spec.mu, spec.cj2, spec.radius, thruster);

    const ComputeSettings& c = spec.compute;
    dynamics->SetAveragingRule(c.averagingNodes == 0 ? AveragingRule::GaussLegendre24()
                                                     : AveragingRule::Uniform(c.averagingNodes));
    dynamics->SetAveragingKernel(c.vectorisedAveraging ? AveragingKernel::Vectorised
                                                       : AveragingKernel::Scalar);
    // With the shadow, the sunlit arcs get as many Gauss-Legendre nodes as
    // the revolution has (24 with the table).
    const int litNodes =
        c.averagingNodes == 0 ? ShadowQuadrature::kDefaultLitNodes : c.averagingNodes;
    if (litNodes != dynamics->GetShadowLitNodes())
        dynamics->SetShadowNodes(litNodes, ShadowQuadrature::kDefaultPenumbraNodes);

    // Without a shadow the model is ECLIPSE_NONE and the day is the fixed default, so no departure
    // date is needed.
    dynamics->SetShadow(spec.eclipses.model, shadowJulianDay(spec.eclipses),
                        spec.shadowBoundaryTerms);
    return dynamics;
}

std::unique_ptr<TerminalConstraintBase> MakeTerminalConstraint(int kind) {
    switch (kind) {
        // Every constraint is built for 7 unknowns, the size of the bounds and of the shooting
        // vector. C_SMA_ECC_INC_AOP builds ConstraintSmaExEyInc, and an unlisted kind throws.
        case C_ENERGY: return std::make_unique<ConstraintEnergy>(7);
        case C_ORBIT: return std::make_unique<ConstraintOrbit>(7);
        case C_SMA_ECC_INC: return std::make_unique<ConstraintSmaEccInc>(7);
        case C_SMA_ECC_INC_AOP: return std::make_unique<ConstraintSmaExEyInc>(7);
        case C_SMA_ECC_INC_RAAN: return std::make_unique<ConstraintSmaEccIncRaan>(7);
        default: throw LtException("Unknown constraint type!");
    }
}

ShootingOptions ShootingOptionsOf(const ComputeSettings& compute) {
    CheckComputeSettings(compute);
    ShootingOptions options;
    options.integrationMethod = compute.integrationMethod;
    options.jacobianThreads = compute.jacobianThreads;
    options.variationalJacobian = compute.variationalJacobian;
    return options;
}

ShootingSpec ShootingSpec::Of(const LtProblemDefinition& definition,
                              const ComputeSettings& compute,
                              const EclipseSolveSettings& eclipseSolve) {
    ShootingSpec spec;
    spec.dynamics = DynamicsSpec::Of(definition, compute, eclipseSolve);
    spec.constraint = definition.constraintType;
    spec.options = ShootingOptionsOf(compute);
    const State& s0 = definition.state0;
    for (int k = 0; k < 5; ++k) spec.initial[k] = s0.equinoctialA[k];
    // The one initial mass: the mass of the initial state.  It is the mass
    // of the integration, the mass unit and the bound of the burn time.
    spec.mass = s0.mass;
    spec.target = definition.statef;
    const double fth = definition.spacecraft.propulsion.Fth;
    const double g0Isp = definition.spacecraft.propulsion.g0Isp;
    // The six costates lie in [-1, 1]. The seventh unknown runs from 1e-6 to the time that burns
    // the whole initial mass at the constant flow Fth/g0Isp: mass 1000, Fth 0.5 and g0Isp 30000
    // give a flow of 1/60000 and a bound of 6e7.
    const double lower[7] = {-1, -1, -1, -1, -1, -1, 1e-6};
    const double upper[7] = {1, 1, 1, 1, 1, 1, spec.mass / (fth / g0Isp)};
    for (int j = 0; j < 7; ++j) {
        spec.lower[j] = lower[j];
        spec.upper[j] = upper[j];
    }
    spec.dryMass = definition.spacecraft.dryMass;
    return spec;
}

void ConfigureShootingProblem(AveragedProblemNlp& problem, const ShootingSpec& spec) {
    // The costates of the initial vector are the unknowns of each
    // evaluation; only the orbit and the mass are kept.
    const double y[16] = {spec.initial[0], spec.initial[1], spec.initial[2], spec.initial[3],
                          spec.initial[4], 0.0, spec.mass, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    problem.SetInitialConditions(y);
    // The target is optional, and the dry-mass detector is attached only for a positive dry mass.
    if (spec.target) problem.SetTarget(*spec.target);
    problem.SetBounds(spec.lower, spec.upper);
    if (spec.dryMass > 0.0) problem.attachDryMassDetector(spec.dryMass);
}

Shooting<> MakeShooting(const ShootingSpec& spec) {
    Shooting<> s;
    s.dynamics = MakeDynamics(spec.dynamics);
    s.constraint = MakeTerminalConstraint(spec.constraint);
    s.problem = MakeShootingProblem(*s.dynamics, *s.constraint, spec);
    return s;
}
