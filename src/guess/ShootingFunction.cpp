/*
 * Evaluates the shooting residuals and answer checks for any transfer member with one shooting
 * problem, which is rebuilt only when J2 changes. build assembles the dynamics, the constraint and
 * the problem through MakeShooting, using a SwitchableConstraint whose inner constraint Use
 * replaces when the terminal form changes. prepare must run before each evaluation: it rebuilds if
 * needed, picks the form, and loads the initial conditions and the target. evaluate and check add
 * their residual and right-hand-side counts to evaluations and rhs.
 */
#include "guess/ShootingFunction.h"

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "orbit/State.h"
#include "output/StateNumericalPropagator.h"
#include "shooting/ShootingFactory.h"

// A terminal constraint whose form can change between evaluations (the
// shooting problem keeps one constraint for its life).
class SwitchableConstraint : public TerminalConstraintBase {
public:
    // A new inner constraint is made only when there is none yet or the form differs, so repeated
    // evaluations of one form keep the same object.
    void Use(TargetForm f) {
        if (!inner || f != form) {
            inner = makeTargetConstraint(f);
            form = f;
        }
    }
    void SetTarget(const State& state) override {
        TerminalConstraintBase::SetTarget(state);
        inner->SetTarget(state);
    }
    void SetDistanceUnit(double du) override { inner->SetDistanceUnit(du); }
    bool Evaluate(double s, const double y[16], double f[7]) override {
        return inner->Evaluate(s, y, f);
    }
    bool HasJacobian() const override { return false; }

private:
    // Null until the first Use, and SetTarget and Evaluate dereference it, so Use must come first;
    // prepare does this.
    std::unique_ptr<TerminalConstraintBase> inner;
    TargetForm form = TargetForm::Orbit;
};

ShootingFunction::ShootingFunction(const LtProblemDefinition& d, const ComputeSettings& c)
    : definition(d), compute(c) {}

ShootingFunction::~ShootingFunction() = default;

void ShootingFunction::build(double j2_) {
    // Cleared before any work, so if MakeShooting throws, the object stays unbuilt and the next
    // prepare builds again.
    built = false;
    problem.reset();
    // The transfer without shadow, with the point's J2; the initial orbit
    // and the target are the point's, given at each evaluation.
    ShootingSpec spec;
    spec.dynamics = DynamicsSpec::Of(definition, compute, EclipseSolveSettings());
    spec.dynamics.cj2 = j2_;
    spec.dynamics.eclipses = EclipseSettings();
    spec.options = ShootingOptionsOf(compute);
    spec.options.jacobianThreads = 1;
    spec.options.maxSteps = SHOOTING_STEP_LIMIT;
    // Only a is set here; the full initial orbit is loaded by prepare through SetInitialConditions
    // at each evaluation.
    spec.initial[0] = definition.state0.equinoctialA[0];
    spec.mass = definition.state0.mass;
    spec.dryMass = definition.spacecraft.dryMass;
    auto switchable = std::make_unique<SwitchableConstraint>();
    // The raw pointer is taken before ownership moves into MakeShooting; it stays valid while
    // constraintOwner holds the object.
    SwitchableConstraint* made = switchable.get();
    Shooting<> shooting = MakeShooting(spec, std::move(switchable));
    dynamics = std::move(shooting.dynamics);
    constraintOwner = std::move(shooting.constraint);
    constraint = made;
    problem = std::move(shooting.problem);
    j2 = j2_;
    built = true;
}

void ShootingFunction::prepare(const TransferPoint& point, const State* target) {
    // J2 is fixed when the dynamics is built (it moves along a J2 segment).
    if (!built || point.j2 != j2) build(point.j2);
    constraint->Use(point.form);
    // The five initial elements, zero in slot 5, the initial mass in slot 6, and zeros in slots 7
    // to 15.
    const double y[16] = {point.initial[0], point.initial[1], point.initial[2], point.initial[3],
                          point.initial[4], 0.0, definition.state0.mass, 0, 0, 0, 0, 0, 0, 0, 0,
                          0};
    problem->SetInitialConditions(y);
    problem->SetTarget(target ? *target : targetState(point, definition.mu));
    problem->ApplyUnits();
}

AnswerCheck ShootingFunction::check(const TransferPoint& point, const double x[7],
                                    double tolerance, const State* target,
                                    double integrationTolerance) {
    prepare(point, target);
    const ShootingOptions own = problem->GetOptions();
    ShootingOptions options = own;
    options.answerTolerance = tolerance;
    if (integrationTolerance > 0.0) {
        options.absoluteTolerance = integrationTolerance;
        options.relativeTolerance = integrationTolerance;
        // A finer integration takes more steps.
        options.maxSteps = 20 * own.maxSteps;
    }
    problem->SetOptions(options);
    const long before = problem->residualEvaluations;
    const long rhsBefore = problem->rhsEvaluations;
    AnswerCheck c = problem->CheckAnswer(x);
    evaluations += problem->residualEvaluations - before;
    rhs += problem->rhsEvaluations - rhsBefore;
    // The restored options keep answerTolerance at `tolerance`, so the last tolerance asked for
    // stays in the problem after a check.
    if (integrationTolerance > 0.0) {
        ShootingOptions back = own;
        back.answerTolerance = tolerance;
        problem->SetOptions(back);
    }
    return c;
}

bool ShootingFunction::evaluate(const TransferPoint& point, const double x[7], double f[7],
                                double final[16], const State* target) {
    // The limit is tested before integrating, so one evaluation may pass it; for example, with
    // rhsLimit 1000 and rhs 990, a 50-step evaluation runs (rhs becomes 1040), and only the next
    // one is refused.
    if (rhs > rhsLimit) return false;
    prepare(point, target);
    ++evaluations;
    const long before = problem->rhsEvaluations;
    const int rc = problem->FCN(7, x, f);
    rhs += problem->rhsEvaluations - before;
    // The final vector is copied even when FCN failed.
    problem->GetPropagator()->finalState(final);
    return rc == 0;
}
