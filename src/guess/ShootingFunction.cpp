#include "guess/ShootingFunction.h"

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "orbit/State.h"
#include "output/StateNumericalPropagator.h"
#include "problem/ComputeSettings.h"

// A terminal constraint whose form can change between evaluations (the
// shooting problem keeps one constraint for its life).
class SwitchableConstraint : public TerminalConstraintBase {
public:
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
    std::unique_ptr<TerminalConstraintBase> inner;
    TargetForm form = TargetForm::Orbit;
};

ShootingFunction::ShootingFunction(const LtProblemDefinition& d, const LtProblemContext& c)
    : definition(d), context(c), constraint(std::make_unique<SwitchableConstraint>()) {}

ShootingFunction::~ShootingFunction() = default;

void ShootingFunction::build(double j2_) {
    j2 = j2_;
    built = true;
    problem.reset();
    ThrusterData thruster = definition.spacecraft.propulsion;
    thruster.thrusterType = 31;
    dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(definition.mu, j2, definition.radius,
                                                              thruster);
    ApplyComputeSettings(context, *dynamics);
    ShootingOptions options;
    ApplyComputeSettings(context, options);
    options.jacobianThreads = 1;
    options.maxSteps = SHOOTING_STEP_LIMIT;
    problem = std::make_unique<AveragedProblemNlp>(dynamics.get(), constraint.get(), options);
    const State& s0 = definition.state0;
    const double y[16] = {s0.equinoctialA[0], 0, 0, 0, 0, 0, s0.mass, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    problem->SetInitialConditions(y);
    if (definition.spacecraft.dryMass > 0.0)
        problem->attachDryMassDetector(definition.spacecraft.dryMass);
}

void ShootingFunction::prepare(const TransferPoint& point, const State* target) {
    // J2 is fixed when the dynamics is built (it moves along a J2 segment).
    if (!built || point.j2 != j2) build(point.j2);
    constraint->Use(point.form);
    const double y[16] = {point.initial[0], point.initial[1], point.initial[2], point.initial[3],
                          point.initial[4], 0.0, definition.state0.mass, 0, 0, 0, 0, 0, 0, 0, 0,
                          0};
    problem->SetInitialConditions(y);
    problem->SetTarget(target ? *target : targetState(point, definition.mu));
    problem->ApplyUnits();
}

AnswerCheck ShootingFunction::check(const TransferPoint& point, const double x[7],
                                    double tolerance, const State* target) {
    prepare(point, target);
    ShootingOptions options = problem->GetOptions();
    options.answerTolerance = tolerance;
    problem->SetOptions(options);
    const long before = problem->residualEvaluations;
    const long rhsBefore = problem->rhsEvaluations;
    AnswerCheck c = problem->CheckAnswer(x);
    evaluations += problem->residualEvaluations - before;
    rhs += problem->rhsEvaluations - rhsBefore;
    return c;
}

bool ShootingFunction::evaluate(const TransferPoint& point, const double x[7], double f[7],
                                double final[16], const State* target) {
    if (rhs > rhsLimit) return false;
    prepare(point, target);
    ++evaluations;
    const long before = problem->rhsEvaluations;
    const int rc = problem->FCN(7, x, f);
    rhs += problem->rhsEvaluations - before;
    problem->GetPropagator()->finalState(final);
    return rc == 0;
}
