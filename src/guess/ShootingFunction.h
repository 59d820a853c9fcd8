// The residuals of the shooting problem for any member of the transfer
// family, evaluated by the shooting problem itself (same equations,
// averaging rule, integrator, tolerances and dry-mass event as a solve), with
// the member (initial orbit, target, form of the terminal condition, J2)
// changed between evaluations.  Used to check answers against another form
// and to follow a family of extremals whose parameter is itself an unknown.
#pragma once

#include <climits>
#include <memory>

#include "guess/TransferFamily.h"
#include "records/LtProblem.h"
#include "shooting/AveragedProblemNlp.h"

class TDynamicsAveragedEquinoctial;
class SwitchableConstraint;

// Step limit of one integration in the guess-free solve (the shooting
// problem's own is 50,000).  A transfer takes tens to a few hundred steps at
// the shooting tolerance; a continuation step whose trial point needs
// thousands is heading for a degenerate orbit (e -> 1) and is cheaper
// rejected (the step is halved) than integrated.
constexpr int SHOOTING_STEP_LIMIT = 3000;

class ShootingFunction {
public:
    // The spacecraft, body and initial mass of `definition` (which must
    // outlive this object), the compute settings (averaging rule and kernel,
    // integrator).
    ShootingFunction(const LtProblemDefinition& definition, const ComputeSettings& compute);
    // The same with the compute settings of `context`.
    ShootingFunction(const LtProblemDefinition& definition, const LtProblemContext& context)
        : ShootingFunction(definition, context.compute()) {}
    ~ShootingFunction();

    // Residuals of `point` (its form, towards `target` or else the point's
    // own target) at the unknowns x, and the final vector (scaled units).
    // True when the integration reached the end; false when it could not or
    // the dry mass stopped it.
    bool evaluate(const TransferPoint& point, const double x[7], double f[7], double final[16],
                  const State* target = nullptr);

    // The shooting problem's answer check of x for `point` (towards
    // `target` or the point's own target), residuals within `tolerance`;
    // integrated at `integrationTolerance` when it is given (> 0), at the
    // shooting's own otherwise.
    AnswerCheck check(const TransferPoint& point, const double x[7], double tolerance,
                      const State* target = nullptr, double integrationTolerance = 0.0);

    long evaluations = 0;
    long rhs = 0;
    // Beyond this many right-hand sides, evaluate refuses (returns false).
    long rhsLimit = LONG_MAX;

private:
    void prepare(const TransferPoint& point, const State* target);
    void build(double j2);

    const LtProblemDefinition& definition;
    ComputeSettings compute;
    double j2 = 0.0;
    bool built = false;
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    SwitchableConstraint* constraint = nullptr;  // the problem's
    std::unique_ptr<TerminalConstraintBase> constraintOwner;
    std::unique_ptr<AveragedProblemNlp> problem;
};
