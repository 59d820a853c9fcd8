// Solves one member of the transfer family with the shooting problem, from
// exactly the unknowns it is given (the guess is not clamped), and accepts
// what Newton returns only when the shooting problem's answer check says it
// is a real transfer.
#pragma once

#include <climits>
#include <memory>

#include "guess/ShootingFunction.h"
#include "guess/TransferFamily.h"
#include "records/LtProblem.h"
#include "shooting/Units.h"

struct StageResult {
    int code = -1;          // Newton code; -1 when the attempt raised
    bool solved = false;    // a usable code and the answer passed the check
    long iterations = 0;    // Newton iterations
    long evaluations = 0;   // residual evaluations (integrations), the check included
    long rhs = 0;           // averaged right-hand sides of those integrations
    double residual = 0.0;  // largest residual at the answer (NaN when not evaluated)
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
    // The spacecraft, thruster and central body of `definition` (the initial
    // mass is that of its state0; it must outlive the solver), the compute
    // settings and the Newton print level (a context's verbose).
    StageSolver(const LtProblemDefinition& definition, const ComputeSettings& compute,
                int newtonVerbose);
    // The same with the compute settings and print level of `context`.
    StageSolver(const LtProblemDefinition& definition, const LtProblemContext& context)
        : StageSolver(definition, context.compute(), context.verbose) {}
    ~StageSolver();

    // Newton from x (updated in place; left unchanged on failure) on `point`,
    // at relative precision rtol with at most maxIter iterations; the answer
    // must leave residuals of at most `tolerance`.  reuseJacobian: Newton's
    // first Jacobian is the last one computed, when it belongs to the same
    // form (the next step of a continuation).
    StageResult solve(const TransferPoint& point, double x[7], double rtol, int maxIter,
                      double tolerance, int nonlinearity = 2, bool reuseJacobian = false);

    double scaledExhaustVelocity() const { return exhaustVelocity; }
    const Units& units() const { return units_; }

    long totalEvaluations = 0;  // residual evaluations of every call
    long totalRhs = 0;          // averaged right-hand sides of those evaluations
    // Beyond this many right-hand sides in all, no more integrations: the
    // residual is reported not evaluable and every solve fails.
    long rhsLimit = LONG_MAX;
    long totalIterations = 0;
    int attempts = 0;           // Newton solves
    // Code of the last Newton solve that returned (1 while none has, as the
    // solve driver reports when every attempt raised).
    int lastNewtonCode = 1;

private:
    struct Instance;
    Instance& instanceFor(const TransferPoint& point, double tolerance);

    const LtProblemDefinition& definition;
    ComputeSettings compute;
    int newtonVerbose = 0;
    Units units_;
    double exhaustVelocity = 1.0;
    std::unique_ptr<Instance> current;
    JacobianCache jacobian;
};
