#include "shooting/BatchSolver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "newton/NonLinearEquationSolver.h"
#include "orbit/Constants.h"
#include "output/StateNumericalPropagator.h"
#include "shooting/AveragedProblemNlp.h"
#include "shooting/ShootingFactory.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The last Jacobian computed in a batch, the first one of the next attempt.
struct SharedJacobian {
    double a[49] = {};
    bool valid = false;
};

// The shooting problem of one transfer of a batch: it keeps its last
// residual, so that the answer check at the point where Newton's method
// stopped (its last evaluation) integrates nothing again, and its first
// Jacobian may be the last one of the transfer before.
class BatchProblem : public AveragedProblemNlp {
public:
    BatchProblem(TDynamicsAveragedEquinoctial* dynamics, TerminalConstraintBase* constraint,
                 const ShootingOptions& options, SharedJacobian& shared)
        : AveragedProblemNlp(dynamics, constraint, options), shared(shared) {}

    int FCN(int n, const double* x, double* f) override {
        // The propagator still holds the trajectory of the last evaluation
        // (the Jacobians integrate with their own integrator).
        if (hasLast && std::equal(x, x + 7, lastX)) {
            std::copy(lastF, lastF + 7, f);
            return lastCode;
        }
        const int rc = AveragedProblemNlp::FCN(n, x, f);
        std::copy(x, x + 7, lastX);
        std::copy(f, f + 7, lastF);
        lastCode = rc;
        hasLast = true;
        return rc;
    }

    int JAC(int n, int ldjac, const double* x, double* a) override {
        if (reuseOnce && shared.valid) {
            reuseOnce = false;
            for (int i = 0; i < 7; ++i)
                for (int j = 0; j < 7; ++j) a[i * ldjac + j] = shared.a[i * 7 + j];
            return 0;
        }
        reuseOnce = false;
        const int rc = AveragedProblemNlp::JAC(n, ldjac, x, a);
        if (rc == 0) {
            for (int i = 0; i < 7; ++i)
                for (int j = 0; j < 7; ++j) shared.a[i * 7 + j] = a[i * ldjac + j];
            shared.valid = true;
        }
        return rc;
    }

    // The last point evaluated, when its residual could be evaluated.
    bool LastEvaluated(double x[7]) const {
        if (!hasLast || lastCode != 0) return false;
        std::copy(lastX, lastX + 7, x);
        return true;
    }

    SharedJacobian& shared;
    bool reuseOnce = false;

private:
    bool hasLast = false;
    double lastX[7] = {}, lastF[7] = {};
    int lastCode = 0;
};

std::string textf(const char* format, int a, const char* b) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

BatchResult::BatchResult()
    : unknowns{NaN, NaN, NaN, NaN, NaN, NaN, NaN},
      residual(NaN),
      dv(NaN),
      propellant(NaN),
      finalMass(NaN),
      timeOfFlight(NaN),
      revolutions(NaN) {}

BatchSolver::BatchSolver(const BatchOptions& options) : options_(options) {}

std::vector<BatchResult> BatchSolver::Solve(
    const std::vector<Array7>& seeds, const std::vector<LtProblemDefinition>& transfers,
    const std::vector<std::vector<BatchPrediction>>& predictions) {
    CheckComputeSettings(options_.compute);
    // The answers so far, by index (seeds, then transfers); solved[i] false
    // for a transfer without one.
    std::vector<Array7> known(seeds);
    std::vector<char> solved(seeds.size(), 1);
    std::vector<BatchResult> results;
    results.reserve(transfers.size());
    SharedJacobian jacobian;

    NleqOptions newton;
    newton.MPRERR = 0;
    newton.MPRMON = 0;
    newton.MPRSOL = 0;
    newton.NITMAX = options_.maxIter;
    newton.JACGEN = 1;  // the problem's Jacobian: variational, reused or by differences
    if (options_.rank1Updates) {
        // Newton's own rank-1 updates after steps that contracted well (at
        // most eight in a row, what the workspace of nleq1 holds).
        newton.QRANK1 = true;
        newton.NBROY = 8;
    }

    for (std::size_t k = 0; k < transfers.size(); ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        const LtProblemDefinition& definition = transfers[k];
        if (definition.eclipses.model != ECLIPSE_NONE)
            throw LtException("solveBatch: transfers with the Earth's shadow are solved one by one");
        BatchResult r;
        ShootingSpec spec = ShootingSpec::Of(definition, options_.compute, EclipseSolveSettings());
        spec.options.clampGuess = false;
        spec.options.jacobianTolerance = options_.jacobianTolerance;
        spec.options.answerTolerance =
            std::max(spec.options.answerTolerance, 100.0 * std::min(options_.rTol, 0.1));
        Shooting<BatchProblem> shooting =
            MakeShooting<BatchProblem>(spec, MakeTerminalConstraint(spec.constraint), jacobian);
        BatchProblem& problem = *shooting.problem;

        const std::vector<BatchPrediction> none;
        const std::vector<BatchPrediction>& starts = k < predictions.size() ? predictions[k] : none;
        std::vector<Array7> tried;
        r.reason = "no start: no prediction refers to solved transfers";
        for (std::size_t s = 0; s < starts.size() && !r.converged; ++s) {
            Array7 x0{};
            bool usable = !starts[s].empty();
            for (const BatchTerm& term : starts[s]) {
                const int i = term.index;
                if (i < 0 || i >= static_cast<int>(known.size()) || !solved[i]) {
                    usable = false;
                    break;
                }
                for (int j = 0; j < 7; ++j) x0[j] += term.weight * known[i][j];
            }
            for (double v : x0) usable = usable && std::isfinite(v);
            usable = usable && x0[6] > 0.0;
            if (!usable || std::find(tried.begin(), tried.end(), x0) != tried.end()) continue;
            tried.push_back(x0);

            // With the Jacobian of the transfer before, then, if that fails,
            // with one of its own.
            for (int fresh = options_.reuseJacobian && jacobian.valid ? 0 : 1; fresh < 2 && !r.converged;
                 ++fresh) {
                double x[7], xscal[7] = {1, 1, 1, 1, 1, 1, 1};
                std::copy(x0.begin(), x0.end(), x);
                problem.reuseOnce = fresh == 0;
                ++r.attempts;
                int code = -1;
                try {
                    code = problem.Solve(7, x, xscal, options_.rTol, newton);
                } catch (const std::exception& e) {
                    r.reason = std::string("an error ended the attempt: ") + e.what();
                    r.iterations += problem.lastStatistics.iterations;
                    continue;
                }
                r.code = code;
                r.iterations += problem.lastStatistics.iterations;
                if (!IsSolutionUsable(code)) {
                    r.reason = textf("Newton's method did not converge (code %d: %s)", code,
                                     Nleq1CodeDescription(code));
                    continue;
                }
                // The last iterate evaluated, whose check costs nothing, or
                // the point Newton's method returned.
                double last[7];
                AnswerCheck check;
                if (options_.answerAtLastIterate && problem.LastEvaluated(last) &&
                    !std::equal(x, x + 7, last)) {
                    check = problem.CheckAnswer(last);
                    if (check.usable) std::copy(last, last + 7, x);
                }
                if (!check.usable) check = problem.CheckAnswer(x);
                if (!check.usable) {
                    r.reason = "Newton's method returned a point that is no transfer: " + check.reason;
                    continue;
                }
                // The figures of the checked trajectory: the mass falls at a
                // constant rate, so the propellant gives the time of flight.
                const Units& u = problem.GetUnits();
                const double m0 = definition.state0.mass;
                const double fth = definition.spacecraft.propulsion.Fth;
                const double g0Isp = definition.spacecraft.propulsion.g0Isp;
                r.converged = true;
                r.start = static_cast<int>(s);
                r.reason.clear();
                std::copy(x, x + 7, r.unknowns);
                r.residual = check.residualNorm;
                r.finalMass = u.KilogramsFromMass(check.finalMass);
                r.propellant = m0 - r.finalMass;
                r.dv = g0Isp * std::log(m0 / r.finalMass);
                r.timeOfFlight = r.propellant / (fth / g0Isp) * qv::DAYS_PER_SECOND;
                r.revolutions = u.LongitudeFromTheta(x[6]) / qv::TWO_PI;
            }
        }
        r.evaluations = problem.residualEvaluations;
        r.jacobians = problem.variationalJacobians;
        r.rhs = problem.rhsEvaluations;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        Array7 answer;
        std::copy(r.unknowns, r.unknowns + 7, answer.begin());
        known.push_back(answer);
        solved.push_back(r.converged ? 1 : 0);
        const bool stop = !r.converged && options_.stopAtFailure;
        results.push_back(std::move(r));
        if (stop) break;
    }
    return results;
}
