#include "guess/ArclengthTracker.h"
#include "messages/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "newton/NonLinearEquationSolver.h"

namespace {

// The eight equations on z = (x, t): the shooting residuals of the family
// member at t, and the arclength condition.
class ArclengthProblem : public NonLinearEquationSolver {
public:
    ArclengthProblem(ShootingFunction& shooting, const TransferPoint& from, const TransferPoint& to)
        : shooting(shooting), from(from), to(to) {}

    int FCN(int, const double* z, double* f) override {
        const TransferPoint p = interpolate(from, to, z[7]);
        double final[16];
        if (!shooting.evaluate(p, z, f, final)) return 1;
        double s = 0.0;
        for (int k = 0; k < 8; ++k) s += tangent[k] * (z[k] - anchor[k]);
        f[7] = s - ds;
        return 0;
    }
    int JAC(int, int, const double*, double*) override { return 0; }

    double tangent[8] = {};
    double anchor[8] = {};
    double ds = 0.0;

private:
    ShootingFunction& shooting;
    const TransferPoint& from;
    const TransferPoint& to;
};

double distance(const double* a, const double* b) {
    double s = 0.0;
    for (int k = 0; k < 8; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

}  // namespace

ArclengthResult trackArclength(ShootingFunction& shooting, const TransferPoint& from,
                               const TransferPoint& to, double ta, const double xa[7], double tb,
                               const double xb[7], int maxSteps, bool verbose) {
    ArclengthResult result;
    double za[8], zb[8];
    for (int k = 0; k < 7; ++k) {
        za[k] = xa[k];
        zb[k] = xb[k];
    }
    za[7] = ta;
    zb[7] = tb;
    ArclengthProblem problem(shooting, from, to);
    NleqOptions options;
    options.MPRERR = 0;
    options.MPRMON = 0;
    options.MPRSOL = 0;
    options.NITMAX = 8;
    double ds = distance(za, zb);
    const double dsMin = 1e-3 * ds;
    const long before = shooting.evaluations;
    const long rhsBefore = shooting.rhs;
    while (result.steps < maxSteps && ds >= dsMin) {
        const double length = distance(za, zb);
        if (!(length > 0.0)) break;
        double z[8];
        for (int k = 0; k < 8; ++k) {
            problem.tangent[k] = (zb[k] - za[k]) / length;
            problem.anchor[k] = zb[k];
            z[k] = zb[k] + ds * problem.tangent[k];
        }
        problem.ds = ds;
        double scale[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        int code;
        ++result.attempts;
        try {
            code = problem.nleq1(8, z, scale, 1e-6, options);
        } catch (const std::exception&) {
            code = -1;
        }
        const bool ok = (code == 0 || code == 4 || code == 5) && std::isfinite(z[7]) && z[6] > 0.0;
        if (verbose)
            qv::print("   arclength    t = %6.4f  res = %2d  iterations = %2ld  ds = %.3e%s\n",
                      z[7], code, problem.lastStatistics.iterations, ds,
                      ok ? "" : "  (failed)");
        if (!ok) {
            ds *= 0.5;
            continue;
        }
        ++result.steps;
        for (int k = 0; k < 8; ++k) {
            za[k] = zb[k];
            zb[k] = z[k];
        }
        if (zb[7] >= 1.0) {
            result.reached = true;
            break;
        }
        // The branch runs back towards the start: this family does not lead on.
        if (zb[7] < ta - 0.5) break;
        if (problem.lastStatistics.iterations <= 3) ds *= 1.5;
    }
    for (int k = 0; k < 8; ++k) {
        result.z[k] = zb[k];
        result.zPrevious[k] = za[k];
    }
    result.evaluations = shooting.evaluations - before;
    result.rhs = shooting.rhs - rhsBefore;
    return result;
}
