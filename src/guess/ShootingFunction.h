// The residuals of the shooting problem for any member of the transfer
// family, evaluated by one integration of the averaged dynamics: the same
// equations, tolerances, step limit and dry-mass event as the shooting
// problem, with the member (initial orbit, target, form) changed between
// evaluations.  Used to check answers and to follow a family of extremals
// whose parameter is itself an unknown.
#pragma once

#include <memory>

#include "guess/TransferFamily.h"
#include "problem/LtProblem.h"

class TDynamicsAveragedEquinoctial;
class StateNumericalPropagator;
class SimulationEventManager;
class DryMassEventDetector;

class ShootingFunction {
public:
    ShootingFunction(const LtProblemDefinition& definition, double j2);
    ~ShootingFunction();

    // Residuals of `point` (its form, towards `target` or the point's own
    // target) at the unknowns x, and the final vector (scaled units).  True
    // when the integration reached the end; false when it raised or an event
    // stopped it.
    bool evaluate(const TransferPoint& point, const double x[7], double f[7], double final[16],
                  const State* target = nullptr);

    double distanceUnit() const { return du; }
    long evaluations = 0;
    long rhs = 0;

private:
    // Builds the dynamics and its propagator for the J2 coefficient j2.
    void build(double j2);

    const LtProblemDefinition& definition;
    double du;
    double j2 = 0.0;
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    std::unique_ptr<StateNumericalPropagator> propagator;
    std::unique_ptr<SimulationEventManager> events;
    std::unique_ptr<DryMassEventDetector> dryMass;
};

// Step limit of one integration.  A transfer takes tens to a few hundred
// steps at the shooting tolerance; a trial point that needs thousands is
// heading for a degenerate orbit (e -> 1), and is cheaper to reject than to
// integrate to the integrator's default limit of 1e5 steps.
constexpr int SHOOTING_STEP_LIMIT = 5000;
