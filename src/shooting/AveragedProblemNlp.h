// The minimum-time transfer as seven nonlinear equations in seven unknowns,
// solved by the damped Newton method.  Unknowns: the initial costates of a,
// ex, ey, hx, hy and of the mass, and theta, the scaled final cumulated
// longitude.  One residual evaluation integrates the averaged dynamics over
// s in [0, 1] and hands the final vector to the terminal constraint.
//
// With the Earth's shadow and its switching terms the dynamics depend on
// the elapsed time (the Sun moves), whose costate p_tau is an eighth unknown
// (its initial value) with the eighth equation p_tau(1) = 0: the time of
// flight does not depend on the final time itself.  UnknownCount() says how
// many there are.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "newton/NonLinearEquationSolver.h"
#include "shooting/ShootingOptions.h"
#include "shooting/Units.h"

class TDynamicsAveragedEquinoctial;
class TerminalConstraintBase;
class StateNumericalPropagator;
class SimulationEventManager;
class DryMassEventDetector;
class State;
class AveragedVariationalSystem;
class SensitivityIntegrator;

// What one more evaluation at an answer of the Newton solver says about it.
struct AnswerCheck {
    // True when x is a real transfer: theta > 0, the trajectory integrates
    // to its end without reaching the dry mass, the elapsed thrust time and
    // the propellant are finite and positive, and every residual is within
    // ShootingOptions::answerTolerance.
    bool usable = false;
    // max |f_i| of the seven residuals at x (shooting units); NaN when x was
    // not evaluated (non-finite unknowns, theta <= 0) or could not be.
    double residualNorm;
    // theta <= 0: x is a root of the equations run backwards in longitude,
    // whose mirror (-x) is a good start for another attempt.
    bool backwards = false;
    // Final mass (MU, the initial mass is 1) and elapsed scaled time tau of
    // the evaluation (the thrust time, or with the shadow the time of flight);
    // NaN when not evaluated.
    double finalMass;
    double thrustTime;
    // The integration of x was stopped by the dry-mass event: the transfer
    // needs more propellant than the spacecraft carries.
    bool dryMassReached = false;
    // Empty when usable; otherwise why x is not a transfer, in a sentence.
    std::string reason;

    AnswerCheck();
};

// Raised by a residual evaluation asked for once the problem's work budget
// (ShootingOptions::maxRhsEvaluations) is spent; it leaves the Newton
// solver, which lets its callbacks' exceptions pass.
class WorkBudgetExhausted : public std::runtime_error {
public:
    explicit WorkBudgetExhausted(long budget);
    long budget;  // right-hand sides allowed
};

class AveragedProblemNlp : public NonLinearEquationSolver {
public:
    // FCN's answer when the residual cannot be evaluated at x (the solver's
    // code 1): the trajectory could not be integrated to its end (step size
    // collapse, an orbit turning hyperbolic, the mass vanishing) or the
    // dry-mass event stopped it.  Inside the damping loop the solver halves
    // the damping factor and retries; at the start point and inside a
    // difference Jacobian it ends the attempt with code 82.
    static constexpr int RESIDUAL_NOT_EVALUABLE = 1;

    // Neither the dynamics nor the constraint is owned; both must outlive this
    // object.  Throws LtException when the options are not valid.
    AveragedProblemNlp(TDynamicsAveragedEquinoctial* dynamics, TerminalConstraintBase* constraint,
                       const ShootingOptions& options = ShootingOptions());
    ~AveragedProblemNlp() override;

    // 7, or 8 with the costate of the elapsed time (a shadow with switching
    // terms): the n of Solve, FCN and CheckAnswer.
    int UnknownCount() const;

    // The residuals at x (UnknownCount()).  Returns 0, or RESIDUAL_NOT_EVALUABLE: f then
    // holds the residuals of the state where a dry-mass stop ended the
    // integration, or NaN when the integration failed.
    int FCN(int n, const double* x, double* f) override;
    // The Jacobian at x (full storage, a[i * ldjac + j] = df_i/dx_j), for
    // Newton's method when UsesVariationalJacobian(): that of the
    // variational equations, or, where they cannot be integrated, forward
    // differences of FCN.  Returns 0, or -1 when neither can be had.
    int JAC(int n, int ldjac, const double* x, double* a) override;
    // Whether Solve hands Newton's method the Jacobian of the variational
    // equations (ShootingOptions::variationalJacobian, a dynamics whose
    // rates can be differentiated: no shadow); otherwise Newton's method
    // takes its own difference Jacobian.
    bool UsesVariationalJacobian() const;
    // The Jacobian at x by the variational equations: one integration of the
    // trajectory with the sensitivities of its state to the seven unknowns,
    // the terminal conditions differentiated along them.  False when it
    // cannot be had (UsesVariationalJacobian false, or the trajectory cannot
    // be integrated); a is then untouched.  Requires the units (Solve or
    // ApplyUnits).
    bool VariationalJacobian(const double* x, double* a, int ldjac);
    // The Jacobian for a caller that runs its own Newton iterations: the
    // variational one when UsesVariationalJacobian(), else forward
    // differences from the residual f0 at x (DifferenceJacobian, increments
    // sqrt(10 eps) max(|x_k|, 1), the columns on the Jacobian threads).
    // Returns 0, or FCN's nonzero code of a column that failed (-1 when the
    // variational integration failed and f0 is null).
    int ShootingJacobian(int n, const double* x, const double* f0, double* a, int ldjac);
    // The points of a difference Jacobian, on ShootingOptions::jacobianThreads
    // threads at once (each with its own copy of the dynamics and its own
    // propagator); the outcome is that of FCN on one point after the other.
    void FCNColumns(int n, int count, const double* xs, double* fs, int* codes,
                    int& evaluated) override;

    // y: the 16-entry initial vector in physical units (m, kg).  Its mass
    // y[6] is the initial mass, the mass unit of every later solve.
    void SetInitialConditions(const double y[16]);
    void SetTarget(const State& target);
    // Bounds of the starting guess; the seventh pair is in seconds of thrust time.
    void SetBounds(const double lower[7], const double upper[7]);
    // Stops every later integration when the spacecraft mass falls to dryMass (kg).
    void attachDryMassDetector(double dryMass);

    // Replaces the options (the tolerances apply to the next evaluation).
    // Throws LtException when they are not valid.
    void SetOptions(const ShootingOptions& options);
    const ShootingOptions& GetOptions() const { return options_; }

    // Sets the units of the dynamics from the target semi-major axis and the
    // initial mass, and gives them to the constraint and to the scaled
    // initial state.  Idempotent; Solve and CheckAnswer call it.
    const Units& ApplyUnits();
    // The units of the last ApplyUnits (all 1 before the first).
    const Units& GetUnits() const { return units_; }
    double GetInitialMass() const { return initialMass; }

    // Sets the units, clamps the guess (ShootingOptions::clampGuess) and runs
    // the Newton solver; returns its code (an Nleq1Code).  x holds the answer
    // or the last iterate.  Exceptions other than the failures FCN reports
    // (allocation, a bad option) pass through.
    int Solve(int n, double* x, double* xscal, double rtol, const NleqOptions& options);

    // Checks an answer of Solve with one more residual evaluation; see
    // AnswerCheck.  Whatever code Solve returned, only a usable check makes
    // x a transfer.  Requires SetInitialConditions, SetTarget and the bounds
    // like Solve; sets the units itself.  Leaves the propagator holding the
    // trajectory of x.  x holds UnknownCount() values.
    AnswerCheck CheckAnswer(const double* x);

    // units: those of ApplyUnits.  Clamps the first seven unknowns into the
    // bounds, theta through the thrust-time conversion of the units (the
    // costate of the elapsed time is left as given).
    void ClampUnknowns(const Units& units, double x[7]) const;

    StateNumericalPropagator* GetPropagator() const { return propagator.get(); }

    // Work done since construction: residual evaluations and right-hand sides
    // of the averaged dynamics they integrated (a right-hand side with its
    // seven derivatives in a variational integration counts as eight, what
    // as many plain ones cost and about what it costs), the variational
    // Jacobians with their integrations' right-hand sides (included in
    // rhsEvaluations), and the evaluations the dry-mass event stopped short
    // of the end.
    long residualEvaluations = 0;
    long rhsEvaluations = 0;
    long variationalJacobians = 0;
    long variationalRhs = 0;
    long dryMassStops = 0;
    // Whether the work budget is spent: the next evaluation (but the answer
    // check's) raises WorkBudgetExhausted.
    bool BudgetSpent() const;
    double GetDryMassThreshold() const;
    // Whether the most recent evaluation, in the order the Newton solver
    // sees them, was stopped by the dry-mass event (so an attempt that ended
    // because the residual could not be evaluated ended on the dry mass).
    bool LastEvaluationStoppedAtDryMass() const { return lastDryMassStop_; }

    // Arms or disarms the dry-mass event attached with attachDryMassDetector
    // (the threshold is kept): disarmed, the integrations run past the dry
    // mass, which tells how much propellant a transfer would need.
    void SetDryMassStop(bool on);

private:
    // A copy of the dynamics with its own propagator and dry-mass search,
    // for a thread of FCNColumns.
    struct Worker;

    // Raises WorkBudgetExhausted when the budget is spent (not while the
    // answer check evaluates).
    void RequireBudget() const;

    // The residuals at x integrated by the given propagator; rhs grows by
    // the right-hand sides it took, dryMassStop tells whether the dry-mass
    // event stopped the integration.
    int Evaluate(StateNumericalPropagator& integrator, const double* x, double* f, long& rhs,
                 bool& dryMassStop);
    // A new propagator when the dynamics' state size changed (a shadow set
    // after construction), with the tolerances, method and dry-mass search.
    void RefreshPropagator();
    // Threads for count Jacobian points (1: evaluate them in order).
    int JacobianThreads(int count) const;
    // Makes `count` workers match the dynamics, tolerances, method and dry
    // mass of this problem.
    void PrepareWorkers(int count);

    TDynamicsAveragedEquinoctial* dynamics;
    TerminalConstraintBase* constraint;
    std::unique_ptr<StateNumericalPropagator> propagator;
    ShootingOptions options_;
    Units units_;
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

    std::vector<std::unique_ptr<Worker>> workers;
    bool lastDryMassStop_ = false;
    bool checking_ = false;  // the answer check's evaluation: the budget does not apply
    bool dryMassStopOn_ = true;

    // The variational integration (built when first needed).
    std::unique_ptr<AveragedVariationalSystem> variationalSystem;
    std::unique_ptr<SensitivityIntegrator> sensitivity;
};
