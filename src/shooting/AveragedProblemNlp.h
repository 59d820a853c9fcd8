// The minimum-time transfer as seven nonlinear equations in seven unknowns,
// solved by the damped Newton method.  Unknowns: the initial costates of a,
// ex, ey, hx, hy and of the mass, and theta, the scaled final cumulated
// longitude.  One residual evaluation integrates the averaged dynamics over
// s in [0, 1] and hands the final vector to the terminal constraint.
#pragma once

#include <memory>

#include "newton/NonLinearEquationSolver.h"

class TDynamicsAveragedEquinoctial;
class TerminalConstraintBase;
class StateNumericalPropagator;
class SimulationEventManager;
class DryMassEventDetector;
class State;

class AveragedProblemNlp : public NonLinearEquationSolver {
public:
    // Neither the dynamics nor the constraint is owned; both must outlive this object.
    AveragedProblemNlp(TDynamicsAveragedEquinoctial* dynamics, TerminalConstraintBase* constraint);
    ~AveragedProblemNlp() override;

    int FCN(int n, const double* x, double* f) override;
    // The difference Jacobian is used; never called.
    int JAC(int n, int ldjac, const double* x, double* a) override { return 0; }

    // y: the 16-entry initial vector in physical units (m, kg).
    void SetInitialConditions(const double y[16]);
    void SetTarget(const State& target);
    // Bounds of the starting guess; the seventh pair is in seconds of thrust time.
    void SetBounds(const double lower[7], const double upper[7]);
    // Stops every later integration when the spacecraft mass falls to dryMass (kg).
    void attachDryMassDetector(double dryMass);

    // Sets the units, clamps the guess and runs the Newton solver; returns its code.
    int Solve(int n, double* x, double* xscal, double rtol, const NleqOptions& options);
    // scales: DU, mu_ref, MU, F~ (at least four entries).
    void ClampUnknowns(const double* scales, double x[7]) const;

    StateNumericalPropagator* GetPropagator() const { return propagator.get(); }

    // Work done since construction: residual evaluations and right-hand sides
    // of the averaged dynamics they integrated.
    long residualEvaluations = 0;
    long rhsEvaluations = 0;
    double GetDryMassThreshold() const;

private:
    TDynamicsAveragedEquinoctial* dynamics;
    TerminalConstraintBase* constraint;
    std::unique_ptr<StateNumericalPropagator> propagator;
    double initialSma = 0.0;
    double targetSemiMajorAxis = 0.0;
    double initialMass = 0.0;
    double initialSmaScaled = 0.0;
    double initialEx = 0.0, initialEy = 0.0, initialHx = 0.0, initialHy = 0.0;
    double initialMassScaled = 0.0;
    double upperBounds[7] = {0, 0, 0, 0, 0, 0, 0};
    double lowerBounds[7] = {0, 0, 0, 0, 0, 0, 0};

    // Dry-mass event: the threshold is kept in kg and handed to the detector in
    // units of the initial mass, the unit of the integrated mass.
    double dryMassKg = 0.0;
    std::unique_ptr<SimulationEventManager> eventManager;
    std::unique_ptr<DryMassEventDetector> dryMassDetector;
};
