#include "guess/StageSolver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

#include "orbit/State.h"
#include "output/StateNumericalPropagator.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/ShootingFactory.h"

namespace {

// Tolerance of the variational Jacobian when a step is tried again.
constexpr double kTightJacobianTolerance = 1e-7;

constexpr double HUGE_BOUND = 1e300;

// The shooting problem supplying its own Jacobian: the shooting problem's
// (the variational one, or NLEQ1's difference Jacobian with the scaling 1
// of the stages' unknowns, the columns evaluated together so that they run
// on the shooting problem's Jacobian threads), except that the first one of
// a continuation step may be the last one of the step before.  Newton's first correction from that
// Jacobian is the tangent predictor of the continuation, for one residual
// evaluation instead of eight.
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
        // The residual at x, for a difference Jacobian, when it is at hand
        // (ShootingJacobian evaluates it when it needs it and it is not); a
        // copy, since the columns' evaluations overwrite lastF.
        double f0[7];
        const bool held = holds(x);
        if (held) std::copy(lastF, lastF + 7, f0);
        if (ShootingJacobian(n, x, held ? f0 : nullptr, a, ldjac) != 0) return -1;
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

// The transfer without shadow of `definition` with J2 `j2`.
DynamicsSpec stageDynamics(const LtProblemDefinition& definition, const ComputeSettings& compute,
                           double j2) {
    DynamicsSpec spec = DynamicsSpec::Of(definition, compute, EclipseSolveSettings());
    spec.cj2 = j2;
    spec.eclipses = EclipseSettings();
    return spec;
}

}  // namespace

struct StageSolver::Instance {
    Shooting<CachingNlp> shooting;
};

StageSolver::StageSolver(const LtProblemDefinition& d, const ComputeSettings& c, int verbose)
    : definition(d), compute(c), newtonVerbose(verbose) {
    // The units of every stage: DU the target semi-major axis, MU the
    // initial mass (J2 does not enter them).
    const std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics =
        MakeDynamics(stageDynamics(d, c, 0.0));
    const double du = d.statef.getSma();
    dynamics->SetScaling(du, du, d.state0.mass);
    double scales[5];
    dynamics->GetScales(scales);
    units_ = Units::FromDynamicsScales(scales, d.spacecraft.propulsion.Fth);
    exhaustVelocity = d.spacecraft.propulsion.g0Isp / units_.velocity;
}

StageSolver::~StageSolver() = default;

StageSolver::Instance& StageSolver::instanceFor(const TransferPoint& point, double tolerance) {
    ShootingSpec spec;
    spec.dynamics = stageDynamics(definition, compute, point.j2);
    spec.options = ShootingOptionsOf(compute);
    spec.options.clampGuess = false;  // start exactly from the last answer
    spec.options.answerTolerance = tolerance;
    spec.options.maxSteps = SHOOTING_STEP_LIMIT;
    for (int k = 0; k < 5; ++k) spec.initial[k] = point.initial[k];
    spec.mass = definition.state0.mass;
    spec.target = targetState(point, definition.mu);
    for (int j = 0; j < 7; ++j) {
        spec.lower[j] = -HUGE_BOUND;
        spec.upper[j] = HUGE_BOUND;
    }
    spec.dryMass = definition.spacecraft.dryMass;
    auto in = std::make_unique<Instance>();
    in->shooting = MakeShooting<CachingNlp>(spec, makeTargetConstraint(point.form), jacobian);
    current = std::move(in);
    return *current;
}

StageResult StageSolver::solve(const TransferPoint& point, double x[7], double rtol, int maxIter,
                               double tolerance, int nonlinearity, bool reuseJacobian) {
    StageResult r;
    ++attempts;
    CachingNlp& problem = *instanceFor(point, tolerance).shooting.problem;
    // A failed attempt leaves the cache as it found it: its Jacobians belong
    // to iterates that led nowhere.
    const JacobianCache before = jacobian;
    problem.rhsAllowance = rhsLimit - totalRhs;
    problem.reuseOnce = reuseJacobian && jacobian.valid && jacobian.form == point.form;
    jacobian.form = point.form;
    if (!problem.reuseOnce) jacobian.valid = false;

    NleqOptions options;
    options.MPRERR = newtonVerbose > 0 ? 1 : 0;
    options.MPRMON = newtonVerbose;
    options.MPRSOL = 0;
    options.NITMAX = maxIter;
    options.NONLIN = nonlinearity;
    options.JACGEN = 1;
    double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
    double start[7];
    for (int k = 0; k < 7; ++k) start[k] = x[k];
    const long evaluationsBefore = problem.residualEvaluations;
    const long rhsBefore = problem.rhsEvaluations;
    try {
        r.code = problem.Solve(7, x, xscal, rtol, options);
    } catch (const std::exception&) {
        r.code = -1;
    }
    r.iterations = problem.lastStatistics.iterations;
    // A variational Jacobian integrated at its loose tolerance can mislead
    // Newton near degenerate orbits (e -> 1): a step that fails with it is
    // tried once more from the same start with the Jacobian integrated as
    // tightly as the residuals.
    if (!IsSolutionUsable(r.code) && problem.UsesVariationalJacobian() &&
        problem.GetOptions().jacobianTolerance > kTightJacobianTolerance) {
        const ShootingOptions loose = problem.GetOptions();
        ShootingOptions tight = loose;
        tight.jacobianTolerance = kTightJacobianTolerance;
        problem.SetOptions(tight);
        for (int k = 0; k < 7; ++k) x[k] = start[k];
        xscal[0] = xscal[1] = xscal[2] = xscal[3] = xscal[4] = xscal[5] = xscal[6] = 1.0;
        try {
            r.code = problem.Solve(7, x, xscal, rtol, options);
        } catch (const std::exception&) {
            r.code = -1;
        }
        r.iterations += problem.lastStatistics.iterations;
        problem.SetOptions(loose);
    }
    if (r.code >= 0) lastNewtonCode = r.code;
    if (IsSolutionUsable(r.code)) {
        problem.rhsAllowance = LONG_MAX;  // a converged answer is always checked
        const AnswerCheck check = problem.CheckAnswer(x);
        r.solved = check.usable;
        r.residual = check.residualNorm;
        if (r.solved) problem.GetPropagator()->finalState(r.final);
    }
    r.evaluations = problem.residualEvaluations - evaluationsBefore;
    r.rhs = problem.rhsEvaluations - rhsBefore;
    if (!r.solved) {
        for (int k = 0; k < 7; ++k) x[k] = start[k];
        jacobian = before;
    }
    totalEvaluations += r.evaluations;
    totalRhs += r.rhs;
    totalIterations += r.iterations;
    return r;
}
