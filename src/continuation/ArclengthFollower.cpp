/*
 * Extends a branch of solutions past its last known point by solving n + 1 equations on z = (x, t)
 * with Newton: the caller's n residuals plus one linear condition fixing the step along the
 * secant. followArclength keeps the last two accepted points in the run record, asks
 * ArclengthProblem::next for each new point, and grows or shrinks the step through a StepAdjuster
 * from each outcome. crossingOfEnd then reads those two points.
 */
#include "continuation/ArclengthFollower.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "newton/NonLinearEquationSolver.h"

namespace {

// The n + 1 equations on z = (x, t): F at (x, t), and the arclength condition.
class ArclengthProblem : public NonLinearEquationSolver {
public:
    ArclengthProblem(ParametrisedSystem& system, int n) : system(system), n(n) {}

    int FCN(int, const double* z, double* f) override {
        // The last unknown z[n] carries t; a failed evaluation returns nonzero to the solver.
        if (!system.residuals(z[n], z, f)) return 1;
        double s = 0.0;
        for (int k = 0; k <= n; ++k) s += tangent[k] * (z[k] - anchor[k]);
        f[n] = s - ds;
        return 0;
    }
    int JAC(int, int, const double*, double*) override { return 0; }

    // The point a step `step` beyond zb along the secant from za (of length
    // `length`), predicted and corrected by Newton into z; NLEQ1's code, -1
    // when the residuals threw.
    int next(const double* za, const double* zb, double length, double step, double rtol,
             const NleqOptions& newton, double* z) {
        // The prediction starts from zb, a distance `step` along the unit secant; e.g. za at t =
        // 0.2 and zb at t = 0.3 with step equal to their distance predict t = 0.4.
        for (int k = 0; k <= n; ++k) {
            tangent[k] = (zb[k] - za[k]) / length;
            anchor[k] = zb[k];
            z[k] = zb[k] + step * tangent[k];
        }
        ds = step;
        double scale[CONTINUATION_MAX_UNKNOWNS + 1];
        for (int k = 0; k <= n; ++k) scale[k] = 1.0;
        try {
            return nleq1(n + 1, z, scale, rtol, newton);
        } catch (const std::exception&) {
            return -1;
        }
    }

private:
    ParametrisedSystem& system;
    const int n;
    double tangent[CONTINUATION_MAX_UNKNOWNS + 1] = {};
    double anchor[CONTINUATION_MAX_UNKNOWNS + 1] = {};
    double ds = 0.0;
};

double distance(const double* a, const double* b, int m) {
    double s = 0.0;
    for (int k = 0; k < m; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

NleqOptions quietNewton(int maxIterations) {
    NleqOptions options;
    options.MPRERR = 0;
    options.MPRMON = 0;
    options.MPRSOL = 0;
    options.NITMAX = maxIterations;
    return options;
}

}  // namespace

ArclengthRun followArclength(ParametrisedSystem& system, int n, double ta, const double* xa,
                             double tb, const double* xb, const ArclengthOptions& options,
                             const std::function<void(const ArclengthTrial&)>& observer) {
    if (n < 1 || n > CONTINUATION_MAX_UNKNOWNS)
        throw std::invalid_argument("continuation: unsupported number of unknowns");
    // The last two points of the branch: za = run.zPrevious, zb = run.z.
    ArclengthRun run;
    double* za = run.zPrevious;
    double* zb = run.z;
    std::copy(xa, xa + n, za);
    std::copy(xb, xb + n, zb);
    za[n] = ta;
    zb[n] = tb;
    ArclengthProblem problem(system, n);
    const NleqOptions newton = quietNewton(options.maxIterations);
    const StepAdjuster adjuster = StepAdjuster::Arclength(distance(za, zb, n + 1));
    double ds = adjuster.firstStep;
    while (run.points < options.maxPoints && !adjuster.tooSmall(ds)) {
        const double length = distance(za, zb, n + 1);
        // Coincident points give no secant direction; the negated test also stops on a NaN length.
        if (!(length > 0.0)) break;
        double z[CONTINUATION_MAX_UNKNOWNS + 1];
        ++run.attempts;
        const int code = problem.next(za, zb, length, ds, options.rtol, newton, z);
        // A point counts only when NLEQ1's code is usable, its t is finite and the system admits
        // it.
        const bool ok = IsSolutionUsable(code) && std::isfinite(z[n]) && system.admissible(z);
        const long iterations = problem.lastStatistics.iterations;
        if (observer) observer(ArclengthTrial{z, code, iterations, ds, ok});
        if (!ok) {
            ds = adjuster.decrease(ds);
            continue;
        }
        ++run.points;
        // The old zb becomes zPrevious, so the next secant runs through the last two accepted
        // points.
        std::copy(zb, zb + n + 1, za);
        std::copy(z, z + n + 1, zb);
        if (zb[n] >= 1.0) {
            run.reached = true;
            break;
        }
        // The branch runs back towards the start: it does not lead on.
        if (zb[n] < ta - options.runBack) break;
        ds = adjuster.increase(ds, iterations);
    }
    return run;
}

void crossingOfEnd(const ArclengthRun& run, int n, double* x) {
    const double* p = run.zPrevious;
    const double* q = run.z;
    // w is the fraction of the last step at which t reaches 1; e.g. t of 0.9 then 1.2 gives w =
    // 1/3. If t did not rise, w = 1 takes the last point.
    const double w = q[n] > p[n] ? (1.0 - p[n]) / (q[n] - p[n]) : 1.0;
    for (int k = 0; k < n; ++k) x[k] = p[k] + w * (q[k] - p[k]);
}
