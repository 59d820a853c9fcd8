// Solves one member of the transfer family with the shooting problem, from
// exactly the unknowns it is given (no clamping of the start), and checks
// that what Newton returns is a real transfer.
#pragma once

#include <memory>

#include "guess/TransferFamily.h"
#include "newton/NonLinearEquationSolver.h"
#include "problem/LtProblem.h"

struct StageResult {
    int code = -1;          // Newton code; -1 when the attempt raised
    bool solved = false;    // a usable code and the answer passed the check
    long iterations = 0;    // Newton iterations
    long evaluations = 0;   // residual evaluations (integrations)
    long rhs = 0;           // averaged right-hand sides of those integrations
    double residual = 0.0;  // largest scaled residual at the answer
    double final[16] = {};  // the vector reached at the answer (scaled units)
};

// The last difference Jacobian of the shooting function, and the form of the
// terminal condition it belongs to.
struct JacobianCache {
    double a[49] = {};
    bool valid = false;
    TargetForm form = TargetForm::Orbit;
};

class StageSolver {
public:
    // The spacecraft, thruster and central body of `definition`; the initial
    // mass is that of its state0.  verbose is the Newton print level.
    StageSolver(const LtProblemDefinition& definition, int verbose);
    ~StageSolver();

    // Newton from x (updated in place) on `point`, at relative precision rtol
    // with at most maxIter iterations.  tolerance bounds the scaled residual
    // the answer may keep (see residualScale).
    // reuseJacobian: Newton's first Jacobian is the last one computed, when
    // it belongs to the same form (the next step of a continuation).
    StageResult solve(const TransferPoint& point, double x[7], double rtol, int maxIter,
                      double tolerance, int nonlinearity = 2, bool reuseJacobian = false);

    // One integration at x: returns false when it raised or stopped early;
    // f receives the residuals of the point's form towards `target` (the
    // point's own target when null) and final the 16 values reached (scaled
    // units).
    bool evaluate(const TransferPoint& point, const double x[7], double f[7], double final[16],
                  const State* target = nullptr);

    // Whether x, with the residuals f and the final vector it reaches, is a
    // real transfer: theta > 0, finite positive final mass, all finite, and
    // every residual within tolerance (elements in DU and radians, costate
    // conditions relative to the largest initial costate).
    static bool isRealTransfer(TargetForm form, const double x[7], const double f[7],
                               const double final[16], double tolerance,
                               double* largest = nullptr);

    // Exhaust velocity and initial semi-major axis in the solver's units.
    double scaledExhaustVelocity() const { return exhaustVelocity; }
    double distanceUnit() const { return du; }
    void scales(double out[6]) const;

    long totalEvaluations = 0;  // residual evaluations of every call
    long totalIterations = 0;
    int attempts = 0;           // calls of solve

private:
    struct Instance;
    Instance& instanceFor(const TransferPoint& point);

    LtProblemDefinition definition;
    int verbose;
    double du = 1.0, exhaustVelocity = 1.0;
    double units[6] = {1, 1, 1, 1, 1, 1};
    std::unique_ptr<Instance> current;
    JacobianCache jacobian;
};
