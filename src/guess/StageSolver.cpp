#include "guess/StageSolver.h"

#include <cmath>
#include <exception>

#include "guess/ShootingFunction.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "integration/SimulationEvent.h"
#include "orbit/State.h"
#include "output/StateNumericalPropagator.h"
#include "shooting/AveragedProblemNlp.h"

namespace {

constexpr int DOPRI5_METHOD = 51;
constexpr double HUGE_BOUND = 1e300;

// The shooting problem remembering its last residuals, so that the answer
// Newton returns is checked without integrating it once more, and supplying
// its own difference Jacobian: the one NLEQ1 would build (forward
// differences, increment sqrt(10 eps) max(|x_k|, 1) with the sign of x_k),
// except that the first one of a continuation step may be the last one of
// the step before.  Newton's first correction from that Jacobian is the
// tangent predictor of the continuation, for one residual evaluation instead
// of eight.
class RecordingNlp : public AveragedProblemNlp {
public:
    RecordingNlp(TDynamicsAveragedEquinoctial* dynamics, TerminalConstraintBase* constraint,
                 JacobianCache& cache)
        : AveragedProblemNlp(dynamics, constraint), cache(cache) {}

    int FCN(int n, const double* x, double* f) override {
        valid = false;
        const int rc = AveragedProblemNlp::FCN(n, x, f);
        for (int k = 0; k < 7; ++k) {
            lastX[k] = x[k];
            lastF[k] = f[k];
        }
        GetPropagator()->finalState(lastFinal);
        lastCode = rc;
        valid = true;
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
        double f0[7], f1[7], xp[7];
        if (holds(x)) {
            for (int i = 0; i < 7; ++i) f0[i] = lastF[i];
        } else if (FCN(n, x, f0) != 0) {
            return -1;
        }
        const double delta = std::sqrt(10.0 * epmach);
        for (int j = 0; j < 7; ++j) xp[j] = x[j];
        for (int j = 0; j < 7; ++j) {
            const double u = x[j];
            const double d = std::copysign(delta * std::fmax(std::fabs(u), 1.0), u);
            xp[j] = u + d;
            const int rc = FCN(n, xp, f1);
            xp[j] = u;
            if (rc != 0) return -1;
            for (int i = 0; i < 7; ++i) a[i * ldjac + j] = (f1[i] - f0[i]) / d;
        }
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j) cache.a[i * 7 + j] = a[i * ldjac + j];
        cache.valid = true;
        return 0;
    }

    bool holds(const double x[7]) const {
        if (!valid || lastCode != 0) return false;
        for (int k = 0; k < 7; ++k)
            if (lastX[k] != x[k]) return false;
        return true;
    }

    JacobianCache& cache;
    bool reuseOnce = false;
    double lastX[7] = {}, lastF[7] = {}, lastFinal[16] = {};
    int lastCode = -1;
    bool valid = false;
};

}  // namespace

struct StageSolver::Instance {
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    std::unique_ptr<TerminalConstraintBase> constraint;
    std::unique_ptr<RecordingNlp> problem;
};

StageSolver::StageSolver(const LtProblemDefinition& def, int verbose_)
    : definition(def), verbose(verbose_) {
    ThrusterData thruster = definition.spacecraft.propulsion;
    thruster.thrusterType = 31;
    TDynamicsAveragedEquinoctial dynamics(definition.mu, 0.0, definition.radius, thruster);
    du = definition.statef.getSma();
    dynamics.SetScaling(du, du, definition.state0.mass);
    dynamics.GetScales(units);
    units[5] = units[2] / thruster.Fth * units[4];
    exhaustVelocity = thruster.g0Isp / units[4];
}

StageSolver::~StageSolver() = default;

void StageSolver::scales(double out[6]) const {
    for (int k = 0; k < 6; ++k) out[k] = units[k];
}

StageSolver::Instance& StageSolver::instanceFor(const TransferPoint& point) {
    auto in = std::make_unique<Instance>();
    ThrusterData thruster = definition.spacecraft.propulsion;
    thruster.thrusterType = 31;
    in->dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(definition.mu, point.j2,
                                                                  definition.radius, thruster);
    in->constraint = makeTargetConstraint(point.form);
    in->problem = std::make_unique<RecordingNlp>(in->dynamics.get(), in->constraint.get(), jacobian);
    const double y[16] = {point.initial[0], point.initial[1], point.initial[2], point.initial[3],
                          point.initial[4], 0.0, definition.state0.mass, 0, 0, 0, 0, 0, 0, 0,
                          0, 0};
    in->problem->GetPropagator()->setNmax(SHOOTING_STEP_LIMIT);
    in->problem->SetInitialConditions(y);
    // The target's semi-major axis is the distance unit: keep it the user's
    // even when the constraint itself ignores the rest of the state.
    State target = targetState(point, definition.mu);
    in->problem->SetTarget(target);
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
    Instance& in = instanceFor(point);
    // A failed attempt leaves the cache as it found it: its Jacobians belong
    // to iterates that led nowhere.
    const JacobianCache before = jacobian;
    in.problem->reuseOnce = reuseJacobian && jacobian.valid && jacobian.form == point.form;
    jacobian.form = point.form;
    if (!in.problem->reuseOnce) jacobian.valid = false;
    NleqOptions options;
    options.MPRERR = verbose > 0 ? 1 : 0;
    options.MPRMON = verbose;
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
    r.evaluations = in.problem->residualEvaluations - evaluationsBefore;
    r.rhs = in.problem->rhsEvaluations - rhsBefore;
    const bool usable = r.code == 0 || r.code == 4 || r.code == 5;
    if (usable) {
        double f[7], final[16];
        bool ok;
        if (in.problem->holds(x)) {
            for (int k = 0; k < 7; ++k) f[k] = in.problem->lastF[k];
            for (int k = 0; k < 16; ++k) final[k] = in.problem->lastFinal[k];
            ok = true;
        } else {
            ok = evaluate(point, x, f, final);
            ++r.evaluations;
        }
        r.solved = ok && isRealTransfer(point.form, x, f, final, tolerance, &r.residual);
        for (int k = 0; k < 16; ++k) r.final[k] = final[k];
    }
    if (!r.solved) {
        for (int k = 0; k < 7; ++k) x[k] = start[k];
        jacobian = before;
    }
    totalEvaluations += r.evaluations;
    totalIterations += r.iterations;
    return r;
}

bool StageSolver::evaluate(const TransferPoint& point, const double x[7], double f[7],
                           double final[16], const State* target) {
    ShootingFunction shooting(definition, point.j2);
    const bool ok = shooting.evaluate(point, x, f, final, target);
    totalEvaluations += shooting.evaluations;
    return ok;
}

bool StageSolver::isRealTransfer(TargetForm form, const double x[7], const double f[7],
                                 const double final[16], double tolerance, double* largest) {
    for (int k = 0; k < 7; ++k)
        if (!std::isfinite(x[k]) || !std::isfinite(f[k])) return false;
    for (int k = 0; k < 16; ++k)
        if (!std::isfinite(final[k])) return false;
    if (!(x[6] > 0.0)) return false;                       // runs forwards
    if (!(final[6] > 0.0 && final[6] < 1.0)) return false;  // burnt some, not all
    if (!(final[0] > 0.0)) return false;
    if (!(final[1] * final[1] + final[2] * final[2] < 1.0)) return false;
    double costateScale = 1.0;
    for (int k = 0; k < 6; ++k) costateScale = std::fmax(costateScale, std::fabs(x[k]));
    double worst = 0.0;
    for (int k = 0; k < 7; ++k) {
        const double scale = isCostateResidual(form, k) ? costateScale : 1.0;
        worst = std::fmax(worst, std::fabs(f[k]) / scale);
    }
    if (largest) *largest = worst;
    return worst <= tolerance;
}
