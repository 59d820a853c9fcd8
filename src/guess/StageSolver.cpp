#include "guess/StageSolver.h"

#include <climits>
#include <cmath>
#include <exception>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/Thruster.h"
#include "orbit/State.h"
#include "output/StateNumericalPropagator.h"
#include "problem/ComputeSettings.h"
#include "shooting/AveragedProblemNlp.h"

namespace {

constexpr double HUGE_BOUND = 1e300;

// The shooting problem supplying its own difference Jacobian: the one NLEQ1
// builds (forward differences, increment sqrt(10 eps) max(|x_k|, 1) with the
// sign of x_k, the columns evaluated together so that they run on the
// shooting problem's Jacobian threads), except that the first one of a
// continuation step may be the last one of the step before.  Newton's first
// correction from that Jacobian is the tangent predictor of the
// continuation, for one residual evaluation instead of eight.
class CachingNlp : public AveragedProblemNlp {
public:
    CachingNlp(TDynamicsAveragedEquinoctial* dynamics, TerminalConstraintBase* constraint,
               const ShootingOptions& options, JacobianCache& cache)
        : AveragedProblemNlp(dynamics, constraint, options), cache(cache) {}

    int FCN(int n, const double* x, double* f) override {
        // The work allowed is spent: no more integrations.
        if (rhsEvaluations > rhsAllowance) {
            for (int k = 0; k < 7; ++k) f[k] = std::nan("");
            lastCode = RESIDUAL_NOT_EVALUABLE;
            return RESIDUAL_NOT_EVALUABLE;
        }
        const int rc = AveragedProblemNlp::FCN(n, x, f);
        for (int k = 0; k < 7; ++k) {
            lastX[k] = x[k];
            lastF[k] = f[k];
        }
        lastCode = rc;
        return rc;
    }

    int JAC(int n, int ldjac, const double* x, double* a) override {
        if (reuseOnce && cache.valid) {
            reuseOnce = false;
            for (int i = 0; i < 7; ++i)
                for (int j = 0; j < 7; ++j) a[i * ldjac + j] = cache.a[i * 7 + j];
            return 0;
        }
        reuseOnce = false;
        double f0[7];
        if (holds(x)) {
            for (int i = 0; i < 7; ++i) f0[i] = lastF[i];
        } else if (FCN(n, x, f0) != 0) {
            return -1;
        }
        const double delta = std::sqrt(10.0 * epmach);
        double xs[49], fs[49], d[7];
        int codes[7];
        for (int j = 0; j < 7; ++j) {
            for (int k = 0; k < 7; ++k) xs[j * 7 + k] = x[k];
            d[j] = std::copysign(delta * std::fmax(std::fabs(x[j]), 1.0), x[j]);
            xs[j * 7 + j] = x[j] + d[j];
        }
        int evaluated = 0;
        FCNColumns(7, 7, xs, fs, codes, evaluated);
        for (int j = 0; j < 7; ++j) {
            if (j >= evaluated || codes[j] != 0) return -1;
            for (int i = 0; i < 7; ++i) a[i * ldjac + j] = (fs[j * 7 + i] - f0[i]) / d[j];
        }
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j) cache.a[i * 7 + j] = a[i * ldjac + j];
        cache.valid = true;
        return 0;
    }

    bool holds(const double x[7]) const {
        if (lastCode != 0) return false;
        for (int k = 0; k < 7; ++k)
            if (lastX[k] != x[k]) return false;
        return true;
    }

    JacobianCache& cache;
    bool reuseOnce = false;
    long rhsAllowance = 0;  // right-hand sides this problem may integrate
    double lastX[7] = {}, lastF[7] = {};
    int lastCode = -1;
};

}  // namespace

struct StageSolver::Instance {
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    std::unique_ptr<TerminalConstraintBase> constraint;
    std::unique_ptr<CachingNlp> problem;
};

StageSolver::StageSolver(const LtProblemDefinition& d, const LtProblemContext& c)
    : definition(d), context(c) {
    ThrusterData thruster = d.spacecraft.propulsion;
    thruster.thrusterType = 31;
    TDynamicsAveragedEquinoctial dynamics(d.mu, 0.0, d.radius, thruster);
    const double du = d.statef.getSma();
    dynamics.SetScaling(du, du, d.state0.mass);
    double scales[5];
    dynamics.GetScales(scales);
    units_ = Units::FromDynamicsScales(scales, thruster.Fth);
    exhaustVelocity = thruster.g0Isp / units_.velocity;
}

StageSolver::~StageSolver() = default;

StageSolver::Instance& StageSolver::instanceFor(const TransferPoint& point, double tolerance) {
    auto in = std::make_unique<Instance>();
    ThrusterData thruster = definition.spacecraft.propulsion;
    thruster.thrusterType = 31;
    in->dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(definition.mu, point.j2,
                                                                  definition.radius, thruster);
    ApplyComputeSettings(context, *in->dynamics);
    in->constraint = makeTargetConstraint(point.form);
    ShootingOptions options;
    ApplyComputeSettings(context, options);
    options.clampGuess = false;  // start exactly from the last answer
    options.answerTolerance = tolerance;
    options.maxSteps = SHOOTING_STEP_LIMIT;
    in->problem = std::make_unique<CachingNlp>(in->dynamics.get(), in->constraint.get(), options,
                                               jacobian);
    const double y[16] = {point.initial[0], point.initial[1], point.initial[2], point.initial[3],
                          point.initial[4], 0.0, definition.state0.mass, 0, 0, 0, 0, 0, 0, 0, 0,
                          0};
    in->problem->SetInitialConditions(y);
    in->problem->SetTarget(targetState(point, definition.mu));
    const double lower[7] = {-HUGE_BOUND, -HUGE_BOUND, -HUGE_BOUND, -HUGE_BOUND,
                             -HUGE_BOUND, -HUGE_BOUND, -HUGE_BOUND};
    const double upper[7] = {HUGE_BOUND, HUGE_BOUND, HUGE_BOUND, HUGE_BOUND,
                             HUGE_BOUND, HUGE_BOUND, HUGE_BOUND};
    in->problem->SetBounds(lower, upper);
    if (definition.spacecraft.dryMass > 0.0)
        in->problem->attachDryMassDetector(definition.spacecraft.dryMass);
    current = std::move(in);
    return *current;
}

StageResult StageSolver::solve(const TransferPoint& point, double x[7], double rtol, int maxIter,
                               double tolerance, int nonlinearity, bool reuseJacobian) {
    StageResult r;
    ++attempts;
    Instance& in = instanceFor(point, tolerance);
    // A failed attempt leaves the cache as it found it: its Jacobians belong
    // to iterates that led nowhere.
    const JacobianCache before = jacobian;
    in.problem->rhsAllowance = rhsLimit - totalRhs;
    in.problem->reuseOnce = reuseJacobian && jacobian.valid && jacobian.form == point.form;
    jacobian.form = point.form;
    if (!in.problem->reuseOnce) jacobian.valid = false;

    NleqOptions options;
    options.MPRERR = context.verbose > 0 ? 1 : 0;
    options.MPRMON = context.verbose;
    options.MPRSOL = 0;
    options.NITMAX = maxIter;
    options.NONLIN = nonlinearity;
    options.JACGEN = 1;
    double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
    double start[7];
    for (int k = 0; k < 7; ++k) start[k] = x[k];
    const long evaluationsBefore = in.problem->residualEvaluations;
    const long rhsBefore = in.problem->rhsEvaluations;
    try {
        r.code = in.problem->Solve(7, x, xscal, rtol, options);
    } catch (const std::exception&) {
        r.code = -1;
    }
    r.iterations = in.problem->lastStatistics.iterations;
    if (r.code >= 0) lastNewtonCode = r.code;
    if (IsSolutionUsable(r.code)) {
        in.problem->rhsAllowance = LONG_MAX;  // a converged answer is always checked
        const AnswerCheck check = in.problem->CheckAnswer(x);
        r.solved = check.usable;
        r.residual = check.residualNorm;
        if (r.solved) in.problem->GetPropagator()->finalState(r.final);
    }
    r.evaluations = in.problem->residualEvaluations - evaluationsBefore;
    r.rhs = in.problem->rhsEvaluations - rhsBefore;
    if (!r.solved) {
        for (int k = 0; k < 7; ++k) x[k] = start[k];
        jacobian = before;
    }
    totalEvaluations += r.evaluations;
    totalRhs += r.rhs;
    totalIterations += r.iterations;
    return r;
}

bool StageSolver::evaluate(const TransferPoint& point, const double x[7], double f[7],
                           double final[16], const State* target) {
    if (!shooting) shooting = std::make_unique<ShootingFunction>(definition, context);
    if (totalRhs > rhsLimit) return false;
    const long before = shooting->evaluations;
    const long rhsBefore = shooting->rhs;
    const bool ok = shooting->evaluate(point, x, f, final, target);
    totalEvaluations += shooting->evaluations - before;
    totalRhs += shooting->rhs - rhsBefore;
    return ok;
}
