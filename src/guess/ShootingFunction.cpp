#include "guess/ShootingFunction.h"

#include <exception>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "integration/SimulationEvent.h"
#include "orbit/State.h"
#include "output/StateNumericalPropagator.h"

namespace {
constexpr int DOPRI5_METHOD = 51;
}

ShootingFunction::ShootingFunction(const LtProblemDefinition& d, double j2_)
    : definition(d), du(d.statef.getSma()) {
    build(j2_);
}

void ShootingFunction::build(double j2_) {
    const LtProblemDefinition& d = definition;
    j2 = j2_;
    ThrusterData thruster = d.spacecraft.propulsion;
    thruster.thrusterType = 31;
    // The event manager refers to the propagator's dynamics: rebuild all.
    propagator.reset();
    events.reset();
    dryMass.reset();
    dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(d.mu, j2, d.radius, thruster);
    dynamics->SetScaling(du, du, d.state0.mass);
    propagator = std::make_unique<StateNumericalPropagator>(dynamics.get(), nullptr, DOPRI5_METHOD);
    propagator->setTolerances(1e-9, 1e-9);
    propagator->setNmax(SHOOTING_STEP_LIMIT);
    if (d.spacecraft.dryMass > 0.0) {
        events = std::make_unique<SimulationEventManager>(DOPRI5_METHOD);
        // The integrated mass is in units of the initial mass.
        dryMass = std::make_unique<DryMassEventDetector>(d.spacecraft.dryMass / d.state0.mass);
        events->addHandler(dryMass.get());
        propagator->setEventManager(events.get());
    }
}

ShootingFunction::~ShootingFunction() = default;

bool ShootingFunction::evaluate(const TransferPoint& point, const double x[7], double f[7],
                                double final[16], const State* target) {
    // J2 is set when the dynamics is built (it moves along a J2 segment).
    if (point.j2 != j2) build(point.j2);
    std::unique_ptr<TerminalConstraintBase> constraint = makeTargetConstraint(point.form);
    constraint->SetTarget(target ? *target : targetState(point, definition.mu));
    constraint->SetDistanceUnit(du);
    const double y[16] = {point.initial[0] / du, point.initial[1], point.initial[2],
                          point.initial[3], point.initial[4], 0.0, 1.0, x[0], x[1], x[2], x[3],
                          x[4], 0.0, x[5], x[6], 0.0};
    ++evaluations;
    int rc;
    try {
        rc = propagator->propagateState(0.0, y, 1.0, D_NONE);
    } catch (const std::exception&) {
        rhs += propagator->nfcn;
        return false;
    }
    rhs += propagator->nfcn;
    propagator->finalState(final);
    constraint->Evaluate(1.0, final, f);
    return rc == 1;
}
