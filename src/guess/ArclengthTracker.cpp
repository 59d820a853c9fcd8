/*
 * Follows a family of shooting solutions along the straight segment between two transfer points by
 * arclength continuation, with the segment fraction t carried as z[7] beside seven shooting
 * unknowns. SegmentSystem supplies the residuals at any t. trackArclength runs the continuation
 * and reports the branch along with the shooting evaluations and right-hand-side calls it cost.
 */
#include "guess/ArclengthTracker.h"
#include "messages/Messages.h"

namespace {

// The shooting residuals of the member a fraction t of the way along the
// segment.
class SegmentSystem : public ParametrisedSystem {
public:
    SegmentSystem(ShootingFunction& shooting, const TransferPoint& from, const TransferPoint& to)
        : shooting(shooting), from(from), to(to) {}

    bool residuals(double t, const double* x, double* f) override {
        const TransferPoint p = interpolate(from, to, t);
        // final only receives the evaluation's end state; just the success flag and the residuals
        // in f reach the continuation.
        double final[16];
        return shooting.evaluate(p, x, f, final);
    }
    // A transfer runs forwards: positive final longitude.
    bool admissible(const double* z) const override { return z[6] > 0.0; }

private:
    ShootingFunction& shooting;
    // Both points are held by reference, so they must outlive the system, as they do within
    // trackArclength's call.
    const TransferPoint& from;
    const TransferPoint& to;
};

}  // namespace

ArclengthResult trackArclength(ShootingFunction& shooting, const TransferPoint& from,
                               const TransferPoint& to, double ta, const double xa[7], double tb,
                               const double xb[7], int maxSteps, bool verbose) {
    SegmentSystem system(shooting, from, to);
    ArclengthOptions options;
    options.maxPoints = maxSteps;
    const auto print = [](const ArclengthTrial& trial) {
        qv::print("   arclength    t = %6.4f  res = %2d  iterations = %2ld  ds = %.3e%s\n",
                  trial.z[7], trial.code, trial.iterations, trial.ds,
                  trial.accepted ? "" : "  (failed)");
    };
    // The counters on the shooting object are cumulative, so this run's cost is the difference
    // taken around it.
    const long before = shooting.evaluations;
    const long rhsBefore = shooting.rhs;
    ArclengthResult result;
    result.branch = verbose ? followArclength(system, 7, ta, xa, tb, xb, options, print)
                            : followArclength(system, 7, ta, xa, tb, xb, options);
    result.evaluations = shooting.evaluations - before;
    result.rhs = shooting.rhs - rhsBefore;
    return result;
}
