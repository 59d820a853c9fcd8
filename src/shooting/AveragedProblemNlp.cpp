#include "shooting/AveragedProblemNlp.h"

#include <cmath>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TerminalConstraint.h"
#include "integration/SimulationEvent.h"
#include "output/StateNumericalPropagator.h"

namespace {
constexpr int DOPRI5_METHOD = 51;
}

AveragedProblemNlp::AveragedProblemNlp(TDynamicsAveragedEquinoctial* dynamics_,
                                       TerminalConstraintBase* constraint_)
    : dynamics(dynamics_), constraint(constraint_),
      propagator(std::make_unique<StateNumericalPropagator>(dynamics_, nullptr, DOPRI5_METHOD)) {
    propagator->setTolerances(1e-9, 1e-9);
}

AveragedProblemNlp::~AveragedProblemNlp() = default;

void AveragedProblemNlp::SetInitialConditions(const double y[16]) {
    initialSma = y[0];
    initialEx = y[1];
    initialEy = y[2];
    initialHx = y[3];
    initialHy = y[4];
    initialMass = y[6];
    dynamics->SetInitialConditions(y);
}

void AveragedProblemNlp::SetTarget(const State& target) {
    targetSemiMajorAxis = target.getSma();
    constraint->SetTarget(target);
}

void AveragedProblemNlp::SetBounds(const double lower[7], const double upper[7]) {
    for (int j = 0; j < 7; ++j) {
        lowerBounds[j] = lower[j];
        upperBounds[j] = upper[j];
    }
}

void AveragedProblemNlp::attachDryMassDetector(double dryMass) {
    dryMassKg = dryMass;
    eventManager = std::make_unique<SimulationEventManager>(DOPRI5_METHOD);
    dryMassDetector = std::make_unique<DryMassEventDetector>(GetDryMassThreshold());
    eventManager->addHandler(dryMassDetector.get());
    propagator->setEventManager(eventManager.get());
}

double AveragedProblemNlp::GetDryMassThreshold() const {
    // The integrated mass is in units of the initial mass.
    return initialMass > 0.0 ? dryMassKg / initialMass : dryMassKg;
}

int AveragedProblemNlp::Solve(int n, double* x, double* xscal, double rtol,
                              const NleqOptions& options) {
    dynamics->SetScaling(targetSemiMajorAxis, targetSemiMajorAxis, initialMass);
    double scales[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    dynamics->GetScales(scales);
    const double du = scales[0];
    if (constraint) constraint->SetDistanceUnit(du);
    initialSmaScaled = initialSma / du;
    initialMassScaled = initialMass / scales[2];
    if (dryMassDetector) dryMassDetector->dryMass = dryMassKg / scales[2];
    ClampUnknowns(scales, x);
    NleqOptions copy = options;
    return nleq1(n, x, xscal, rtol, copy);
}

void AveragedProblemNlp::ClampUnknowns(const double* scales, double x[7]) const {
    for (int j = 0; j < 7; ++j) {
        const double t = x[j] > upperBounds[j] ? upperBounds[j] : x[j];
        x[j] = lowerBounds[j] > t ? lowerBounds[j] : t;
    }
    // The seventh bounds are seconds of thrust time; k converts them to the
    // scaled variable (the upper one becomes the scaled exhaust velocity, the
    // scaled thrust time at which the whole initial mass is burnt).
    const double du = scales[0], muRef = scales[1], thrustScale = scales[3];
    const double tu = std::sqrt(du * du * du / muRef);
    const double k = tu / thrustScale;
    const double upper = upperBounds[6] / k, lower = lowerBounds[6] / k;
    const double t = x[6] > upper ? upper : x[6];
    x[6] = lower > t ? lower : t;
}

int AveragedProblemNlp::FCN(int, const double* x, double* f) {
    const double y[16] = {initialSmaScaled, initialEx, initialEy, initialHx, initialHy, 0.0,
                          initialMassScaled, x[0], x[1], x[2], x[3], x[4], 0.0, x[5], x[6], 0.0};
    ++residualEvaluations;
    int rc;
    try {
        rc = propagator->propagateState(0.0, y, 1.0, D_NONE);
    } catch (...) {
        rhsEvaluations += propagator->nfcn;
        throw;
    }
    rhsEvaluations += propagator->nfcn;
    double final[16];
    propagator->finalState(final);
    if (constraint) constraint->Evaluate(1.0, final, f);
    return rc == 1 ? 0 : rc;
}
