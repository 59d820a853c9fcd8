// The one place where the objects of a shooting problem are built: the
// dynamics (of an objective, with its averaging and the Earth's shadow), the
// terminal constraint of a kind, and the shooting problem with its initial
// orbit, target, starting bounds and dry-mass event.  The solve and
// propagate drivers, the guess-free stages and the benchmarks build through
// it, so that a new dynamics, objective or option is added here once.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TerminalConstraint.h"
#include "orbit/State.h"
#include "records/LtProblem.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/ShootingOptions.h"

// What the transfer minimises.  Minimum time is the only objective so far;
// minimum propellant (its throttle law and switching function) goes beside
// it, chosen here.
enum class Objective { MinimumTime };

// The equations of motion.  The orbit-averaged dynamics is the only one so
// far; the osculating (non-averaged) dynamics goes beside it.
enum class DynamicsKind { Averaged };

// Everything the dynamics of a transfer is built from.
struct DynamicsSpec {
    DynamicsKind kind = DynamicsKind::Averaged;
    Objective objective = Objective::MinimumTime;
    double mu = 0.0;      // m^3/s^2
    double cj2 = 0.0;     // J2 (0: no zonal term)
    double radius = 0.0;  // reference radius, m
    // The thruster; the electric thruster model is built whatever its
    // thrusterType says.
    ThrusterData thruster;
    // Averaging rule and kernel (and, with the shadow, the sunlit arcs'
    // nodes); the integrator is the shooting options' and the propagator's.
    ComputeSettings compute;
    // The shadow (ECLIPSE_NONE: thrust all the way round) and the choice of
    // extremal with it.
    EclipseSettings eclipses;
    bool shadowBoundaryTerms = true;

    // The dynamics of `definition` with the compute settings and the choice
    // of extremal of a context.
    static DynamicsSpec Of(const LtProblemDefinition& definition, const ComputeSettings& compute,
                           const EclipseSolveSettings& eclipseSolve);
};

// Throws LtException "Invalid problem context: <field> must be <rule> (got
// <value>)" naming the first compute setting out of range.
void CheckComputeSettings(const ComputeSettings& compute);

// The dynamics of `spec`; throws LtException for compute settings out of
// range or an unknown shadow model.
std::unique_ptr<TDynamicsAveragedEquinoctial> MakeDynamics(const DynamicsSpec& spec);

// The terminal constraint of a kind (C_ENERGY .. C_SMA_ECC_INC_RAAN), with
// its seven residuals; throws LtException "Unknown constraint type!" for any
// other value.
std::unique_ptr<TerminalConstraintBase> MakeTerminalConstraint(int kind);

// The shooting options of the compute settings (integrator, Jacobian
// threads, variational Jacobian); the rest keep their defaults.
ShootingOptions ShootingOptionsOf(const ComputeSettings& compute);

// Everything a shooting problem is built from.
struct ShootingSpec {
    DynamicsSpec dynamics;
    // The constraint kind, when the factory makes the constraint.
    int constraint = C_ENERGY;
    ShootingOptions options;
    // The initial orbit (a in m, ex, ey, hx, hy) and mass (kg): the mass
    // unit of every solve.
    double initial[5] = {0, 0, 0, 0, 0};
    double mass = 0.0;
    // Given to the problem and its constraint when set.
    std::optional<State> target;
    // Bounds of the starting guess (the seventh pair in seconds of thrust
    // time); all zero, as a problem has them before SetBounds.
    double lower[7] = {0, 0, 0, 0, 0, 0, 0};
    double upper[7] = {0, 0, 0, 0, 0, 0, 0};
    // Greater than 0: every integration stops where the mass falls to it (kg).
    double dryMass = 0.0;

    // The transfer of `definition`: its dynamics, constraint kind, the
    // initial orbit and mass of state0, the target statef, the solve
    // driver's starting bounds (costates in [-1, 1], theta from 1e-6 s up
    // to the thrust time that burns the whole initial mass) and its dry
    // mass; the options of the compute settings.
    static ShootingSpec Of(const LtProblemDefinition& definition, const ComputeSettings& compute,
                           const EclipseSolveSettings& eclipseSolve);
};

// Gives a built problem the initial orbit, target, bounds and dry-mass event
// of `spec`.
void ConfigureShootingProblem(AveragedProblemNlp& problem, const ShootingSpec& spec);

// The objects of one shooting problem, released together (the problem
// refers to the dynamics and the constraint).
template <class Problem = AveragedProblemNlp>
struct Shooting {
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    std::unique_ptr<TerminalConstraintBase> constraint;
    std::unique_ptr<Problem> problem;
};

// The problem of `spec` on a dynamics and a constraint that outlive it:
// Problem(dynamics, constraint, spec.options, extra...), configured.
// Problem is AveragedProblemNlp or a class derived from it.
template <class Problem = AveragedProblemNlp, class... Extra>
std::unique_ptr<Problem> MakeShootingProblem(TDynamicsAveragedEquinoctial& dynamics,
                                             TerminalConstraintBase& constraint,
                                             const ShootingSpec& spec, Extra&&... extra) {
    auto problem = std::make_unique<Problem>(&dynamics, &constraint, spec.options,
                                             std::forward<Extra>(extra)...);
    ConfigureShootingProblem(*problem, spec);
    return problem;
}

// The dynamics, the given constraint and the problem of `spec`.
template <class Problem = AveragedProblemNlp, class... Extra>
Shooting<Problem> MakeShooting(const ShootingSpec& spec,
                               std::unique_ptr<TerminalConstraintBase> constraint,
                               Extra&&... extra) {
    Shooting<Problem> s;
    s.dynamics = MakeDynamics(spec.dynamics);
    s.constraint = std::move(constraint);
    s.problem = MakeShootingProblem<Problem>(*s.dynamics, *s.constraint, spec,
                                             std::forward<Extra>(extra)...);
    return s;
}

// The same with the constraint of the spec's kind.
Shooting<> MakeShooting(const ShootingSpec& spec);
