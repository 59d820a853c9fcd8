// DOP853 against closed-form solutions (growth and decay, the harmonic
// oscillator, Kepler's two-body motion), its orders (eighth for the step,
// seventh for the continuous extension), its work counts, return codes and
// the snapshot of its interpolant.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

#include "AllocationCounter.h"
#include "OdeIntegrator.h"
#include "integration/DOP853.h"
#include "orbit/Constants.h"

namespace {

using qv::PI;

// A DOP853 whose right-hand side and callback are given as functions.
class Ode853 : public DOP853 {
public:
    using Rhs = std::function<void(double, const double*, double*)>;
    using Output = std::function<int(int, double, double, const double*)>;
    // Without a callback, solutionOutput returns 0, so every step is accepted as it comes and the
    // integration runs to its end.
    Ode853(unsigned n, Rhs f, Output out = nullptr)
        : DOP853(n), f_(std::move(f)), out_(std::move(out)) {}
    void rhs(double x, const double* y, double* dy) override { f_(x, y, dy); }
    // The callback's return value goes straight back to the integrator; a negative value stops
    // solve with code 2 (see ReturnCodes).
    int solutionOutput(int nr, double xold, double x, const double* y) override {
        return out_ ? out_(nr, xold, x, y) : 0;
    }

private:
    Rhs f_;
    Output out_;
};

// ---------------------------------------------------------------- closed forms

struct ExpCase {
    // Each case integrates y' = lambda y with y = 1 at x0 up to x1. Cases with x1 < x0 integrate
    // backwards.
    double lambda, x0, x1;
};

class Dop853Exponential : public ::testing::TestWithParam<ExpCase> {};

TEST_P(Dop853Exponential, MatchesClosedForm) {
    const ExpCase c = GetParam();
    Ode853 ode(1, [&](double, const double* y, double* f) { f[0] = c.lambda * y[0]; });
    ode.setTolerances(1e-12, 1e-10);
    // init returns 1 when the options pass its checks, and solve refuses to run until it has done
    // so.
    ASSERT_EQ(ode.init(), 1);
    std::vector<double> y{1.0};
    double x = c.x0;
    // x is updated in place and must end exactly on x1. Output mode 0 calls no dense output. The
    // two zeros leave both step arguments unset.
    ASSERT_EQ(ode.solve(x, y.data(), c.x1, 0, 0.0, 0.0), 1);
    EXPECT_DOUBLE_EQ(x, c.x1);
    const double exact = std::exp(c.lambda * (c.x1 - c.x0));
    EXPECT_NEAR(y[0], exact, 1e-9 * exact + 1e-11) << "lambda=" << c.lambda;
    // eleven new stages per attempted step, one first-same-as-last stage per
    // accepted step, one at the start and one for the initial step guess
    EXPECT_EQ(ode.nfcn, 11 * ode.nstep + ode.naccpt + 2);
}

INSTANTIATE_TEST_SUITE_P(GrowthDecayForwardBackward, Dop853Exponential,
                         ::testing::Values(ExpCase{1.0, 0.0, 5.0}, ExpCase{-1.0, 0.0, 5.0},
                                           ExpCase{3.0, 1.0, 2.0}, ExpCase{-2.0, 0.0, 10.0},
                                           ExpCase{1.0, 5.0, 0.0}, ExpCase{-1.0, 2.0, -1.0}));

TEST(Dop853, HarmonicOscillatorTenPeriods) {
    const double w = 2.0;
    Ode853 ode(2, [&](double, const double* y, double* f) {
        f[0] = y[1];
        f[1] = -w * w * y[0];
    });
    ode.setTolerances(1e-12, 1e-12);
    ASSERT_EQ(ode.init(), 1);
    std::vector<double> y{1.0, 0.0};
    double x = 0.0;
    // Ten periods of 2 pi / w = 10 pi, at which the exact solution cos(w x) is back at (1, 0).
    const double T = 10.0 * 2.0 * PI / w;
    ASSERT_EQ(ode.solve(x, y.data(), T, 0, 0.0, 0.0), 1);
    EXPECT_NEAR(y[0], 1.0, 1e-9);
    EXPECT_NEAR(y[1], 0.0, 1e-9);
}

void keplerState(double a, double e, double t, double out[4]) {
    // Units with mu = 1, so the mean motion is a^-3/2. For a = 1 one period is 2 pi.
    const double n = std::sqrt(1.0 / (a * a * a));
    const double M = n * t;
    // Newton iteration on Kepler's equation E - e sin E = M, started from M + e sin M, at most 50
    // times or until the correction falls below 1e-15.
    double E = M + e * std::sin(M);
    for (int k = 0; k < 50; ++k) {
        const double dE = (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
        E -= dE;
        if (std::fabs(dE) < 1e-15) break;
    }
    const double b = a * std::sqrt(1.0 - e * e);
    // dE/dt, which scales the velocity. At t = 0, E = 0 gives position (a(1 - e), 0) and velocity
    // (0, b n / (1 - e)).
    const double edot = n / (1.0 - e * std::cos(E));
    out[0] = a * (std::cos(E) - e);
    out[1] = b * std::sin(E);
    out[2] = -a * std::sin(E) * edot;
    out[3] = b * std::cos(E) * edot;
}

// Planar two-body motion with mu = 1 in the state (x, y, vx, vy).
void twoBody(double, const double* y, double* f) {
    const double r2 = y[0] * y[0] + y[1] * y[1];
    const double r3 = r2 * std::sqrt(r2);
    f[0] = y[2];
    f[1] = y[3];
    f[2] = -y[0] / r3;
    f[3] = -y[1] / r3;
}

// A template, so that DOP853 and OdeIntegrator, which share the solve call, run the same orbit.
template <class Integrator>
double twoBodyError(Integrator& ode, double a, double e, int periods) {
    std::vector<double> y(4);
    keplerState(a, e, 0.0, y.data());
    // An exact number of periods brings the reference back to its start, so the error is pure
    // integration drift.
    const double T = periods * 2.0 * PI * std::sqrt(a * a * a);
    double x = 0.0;
    EXPECT_EQ(ode.solve(x, y.data(), T, 0, 0.0, 0.0), 1);
    double ref[4];
    keplerState(a, e, T, ref);
    // Only the position error is returned.
    return std::hypot(y[0] - ref[0], y[1] - ref[1]);
}

// Ten periods of an e = 0.5 orbit: the global error follows the tolerance
// (about 5e3, 3e3 and 3e3 times it, as other implementations of the method
// give), and at tight tolerances DOP853 needs a fraction of DOPRI5's steps
// and fewer right-hand sides.
TEST(Dop853, TwoBodyMatchesKeplerInFewerStepsThanDopri5) {
    // Starting at 1 makes the first check err < 0.1. Each later tolerance, 100 times tighter, must
    // cut the error at least tenfold.
    double previous = 1.0;
    for (double tol : {1e-7, 1e-9, 1e-11}) {
        Ode853 ode(4, twoBody);
        ode.setTolerances(tol, tol);
        ASSERT_EQ(ode.init(), 1);
        const double err = twoBodyError(ode, 1.0, 0.5, 10);
        OdeIntegrator dopri(4, twoBody);
        dopri.setTolerances(tol, tol);
        ASSERT_EQ(dopri.init(0), 1);
        twoBodyError(dopri, 1.0, 0.5, 10);
        EXPECT_LT(err, 1e4 * tol) << tol;
        EXPECT_LT(err, previous / 10.0) << tol;
        previous = err;
        // Only at 1e-9 and 1e-11 is the eighth-order method expected to need under a third of
        // DOPRI5's accepted steps.
        if (tol <= 1e-9) {
            EXPECT_LT(3 * ode.naccpt, dopri.naccpt) << tol;
            EXPECT_LT(ode.nfcn, dopri.nfcn) << tol;
        }
    }
}

// ---------------------------------------------------------------- orders with fixed steps

// y' = y cos x, y(0) = 1 (y = exp(sin x)) with fixed steps h: the global
// error at x = 2, or the largest error of the interpolant inside the steps.
double fixedStepError(double h, bool dense) {
    double maxDenseErr = 0.0;
    // The callback needs the integrator's address, which exists only once ode is constructed. It
    // is captured by reference and set just after construction.
    Ode853* self = nullptr;
    Ode853 ode(
        1, [](double x, const double* y, double* f) { f[0] = y[0] * std::cos(x); },
        [&](int nr, double xold, double x, const double*) {
            // The first call (nr = 1) has no step behind it, so the interpolant is queried only
            // from nr = 2 on.
            if (nr >= 2 && dense)
                for (double s : {0.2, 0.45, 0.7, 0.9}) {
                    const double xs = xold + s * (x - xold);
                    maxDenseErr = std::max(
                        maxDenseErr, std::fabs(self->denseValue(0, xs) - std::exp(std::sin(xs))));
                }
            return 0;
        });
    self = &ode;
    // Tolerances of 1 keep the step from being cut. With h passed as both step arguments, each
    // step has length h, and 2 / 0.4, 2 / 0.2 and 2 / 0.1 are whole counts.
    ode.setTolerances(1.0, 1.0);
    EXPECT_EQ(ode.init(), 1);
    std::vector<double> y{1.0};
    double x = 0.0;
    EXPECT_EQ(ode.solve(x, y.data(), 2.0, dense ? 2 : 0, h, h), 1);
    // A rejected step would mean the step sequence was not the fixed one the order estimate
    // assumes.
    EXPECT_EQ(ode.nrejct, 0);
    return dense ? maxDenseErr : std::fabs(y[0] - std::exp(std::sin(2.0)));
}

TEST(Dop853, EighthOrderConvergence) {
    const double e1 = fixedStepError(0.4, false);
    const double e2 = fixedStepError(0.2, false);
    const double e3 = fixedStepError(0.1, false);
    // halving the step divides the global error by about 2^8 = 256
    EXPECT_GT(e1 / e2, 150.0);
    EXPECT_GT(e2 / e3, 180.0);
    EXPECT_LT(e2 / e3, 400.0);
}

TEST(Dop853, DenseOutputIsOfOrderSeven) {
    // The continuous extension's error inside a step is O(h^8).
    const double e1 = fixedStepError(0.4, true);
    const double e2 = fixedStepError(0.2, true);
    const double e3 = fixedStepError(0.1, true);
    // The interior error is O(h^8), so the ratios are expected near 256 as for the step error,
    // with looser lower bounds.
    EXPECT_GT(e1 / e2, 120.0);
    EXPECT_GT(e2 / e3, 160.0);
    EXPECT_LT(e2 / e3, 400.0);
}

TEST(Dop853, SeventhDegreeRightHandSideIsIntegratedExactly) {
    // y' = 8 x^7 + 1: the weights integrate polynomials of degree seven
    // exactly, whatever the step sequence.
    Ode853 ode(1, [](double x, const double*, double* f) { f[0] = 8.0 * std::pow(x, 7) + 1.0; });
    ode.setTolerances(1e-3, 1e-3);
    ASSERT_EQ(ode.init(), 1);
    std::vector<double> y{0.0};
    double x = 0.0;
    ASSERT_EQ(ode.solve(x, y.data(), 1.5, 0, 0.0, 0.0), 1);
    EXPECT_NEAR(y[0], std::pow(1.5, 8) + 1.5, 1e-12);
}

// The interpolant passes through both ends of every step; the snapshot
// evaluates it identically after the integrator has moved on; dense output
// costs three more stages per step.
TEST(Dop853, InterpolantMatchesStepEndsAndSnapshot) {
    Ode853* self = nullptr;
    std::vector<DenseOutputSnapshot> snaps;
    std::vector<double> mids, midAbscissae;
    // Holds the state passed to the previous callback, which is the state at the current step's
    // xold, so the interpolant's left end can be compared with it.
    double start[2] = {0, 0};
    double worstEnd = 0.0;
    Ode853 ode(
        2,
        [](double, const double* y, double* f) {
            f[0] = y[1];
            f[1] = -y[0] - 0.1 * y[1] * y[1];
        },
        [&](int nr, double xold, double x, const double* y) {
            if (nr >= 2) {
                for (int i = 0; i < 2; ++i) {
                    // The interpolant must reproduce the accepted values at both ends of the step
                    // to 1e-14.
                    worstEnd = std::max(worstEnd, std::fabs(self->denseValue(i, x) - y[i]));
                    worstEnd = std::max(worstEnd, std::fabs(self->denseValue(i, xold) - start[i]));
                }
                DenseOutputSnapshot s;
                self->takeDenseSnapshot(s);
                // A snapshot records the order 8 and the method code 853 alongside the
                // interpolant's coefficients.
                EXPECT_EQ(s.order, 8);
                EXPECT_EQ(s.methodCode, 853);
                snaps.push_back(s);
                // Midpoint values are taken live from the integrator and later compared bit for
                // bit with the snapshot, after the integration has moved past that step.
                midAbscissae.push_back(0.5 * (xold + x));
                mids.push_back(self->denseValue(1, midAbscissae.back()));
            }
            start[0] = y[0];
            start[1] = y[1];
            return 0;
        });
    self = &ode;
    ode.setTolerances(1e-10, 1e-10);
    ASSERT_EQ(ode.init(), 1);
    std::vector<double> y{1.0, 0.0};
    double x = 0.0;
    ASSERT_EQ(ode.solve(x, y.data(), 12.0, 2, 0.0, 0.0), 1);
    EXPECT_LT(worstEnd, 1e-14);
    // Compared with the 11 nstep + naccpt + 2 count without dense output, each accepted step costs
    // three more stages.
    EXPECT_EQ(ode.nfcn, 11 * ode.nstep + 4 * ode.naccpt + 2);
    ASSERT_EQ(snaps.size(), mids.size());
    for (std::size_t k = 0; k < snaps.size(); ++k) {
        const double xm = midAbscissae[k];
        double out[2];
        snaps[k].evaluate(xm, out);
        EXPECT_EQ(out[1], mids[k]);
        EXPECT_EQ(snaps[k].evaluateComponent(1, xm), mids[k]);
    }
}

// ---------------------------------------------------------------- codes

TEST(Dop853, ReturnCodes) {
    auto grow = [](double, const double* y, double* f) { f[0] = y[0]; };
    {
        Ode853 ode(1, grow);
        std::vector<double> y{1.0};
        double x = 0.0;
        // Calling solve before init returns -9 and writes the message below to stderr.
        testing::internal::CaptureStderr();
        EXPECT_EQ(ode.solve(x, y.data(), 1.0, 0, 0.0, 0.0), -9);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "DOP853 must be initialised before calling solve()\n");
    }
    {
        // The callback returns -1 from the first step that ends past 0.5. solve then stops with
        // code 2 at that step's end, with y still accurate there.
        Ode853 ode(1, grow, [](int, double, double x, const double*) { return x > 0.5 ? -1 : 0; });
        ASSERT_EQ(ode.init(), 1);
        std::vector<double> y{1.0};
        double x = 0.0;
        EXPECT_EQ(ode.solve(x, y.data(), 5.0, 1, 0.0, 0.0), 2);
        EXPECT_GT(x, 0.5);
        EXPECT_NEAR(y[0], std::exp(x), 1e-8 * y[0]);
    }
    {
        Ode853 ode(1, [](double, const double* y, double* f) { f[0] = std::cos(10 * y[0]); });
        // With five steps allowed and tight tolerances, 100 time units cannot be reached. solve
        // returns -2 once the step counter reaches 6, one past the limit.
        ode.setNmax(5);
        ode.setTolerances(1e-13, 1e-13);
        ASSERT_EQ(ode.init(), 1);
        std::vector<double> y{0.0};
        double x = 0.0;
        EXPECT_EQ(ode.solve(x, y.data(), 100.0, 0, 0.0, 0.0), -2);
        EXPECT_EQ(ode.nstep, 6);
    }
    {
        // y' = y^2 with y(0) = 1 is 1 / (1 - x), which blows up at x = 1. The step size collapses
        // there and solve returns -3 close to 1.
        Ode853 blow(1, [](double, const double* y, double* f) { f[0] = y[0] * y[0]; });
        ASSERT_EQ(blow.init(), 1);
        std::vector<double> y{1.0};
        double x = 0.0;
        EXPECT_EQ(blow.solve(x, y.data(), 2.0, 0, 0.0, 0.0), -3);
        EXPECT_NEAR(x, 1.0, 1e-3);
    }
    {
        // A decay rate of 2000 makes the problem stiff. With nstiff = 1 the stiffness test runs
        // from the first step, and solve gives up with -4 before reaching 2.
        Ode853 stiff(1, [](double x, const double* y, double* f) {
            f[0] = -2000.0 * (y[0] - std::cos(x));
        });
        stiff.nstiff = 1;
        stiff.setTolerances(1e-6, 1e-6);
        ASSERT_EQ(stiff.init(), 1);
        std::vector<double> y{1.0};
        double x = 0.0;
        EXPECT_EQ(stiff.solve(x, y.data(), 2.0, 0, 0.0, 0.0), -4);
        EXPECT_LT(x, 2.0);
    }
}

TEST(Dop853, InitValidatesOptions) {
    Ode853 ode(1, [](double, const double*, double* f) { f[0] = 0.0; });
    ASSERT_EQ(ode.init(), 1);
    // The defaults that init fills in when the options are left unset.
    EXPECT_EQ(ode.nmax, 100000);
    EXPECT_EQ(ode.nstiff, 1000);
    EXPECT_EQ(ode.safe, 0.9);
    EXPECT_EQ(ode.facmin, 0.333);
    EXPECT_EQ(ode.facmax, 6.0);
    // A safety factor of 2 and a beta of 0.5 are each rejected by init with -1.
    ode.safe = 2.0;
    EXPECT_EQ(ode.init(), -1);
    ode.safe = 0.9;
    ode.beta = 0.5;
    EXPECT_EQ(ode.init(), -1);
    std::vector<double> y{1.0};
    double x = 0.0;
    testing::internal::CaptureStderr();
    // After a failed init the integrator counts as uninitialised, so solve refuses with -9. The
    // message is captured only to keep stderr quiet.
    EXPECT_EQ(ode.solve(x, y.data(), 1.0, 0, 0.0, 0.0), -9);
    testing::internal::GetCapturedStderr();
}

TEST(Dop853, ExceptionsFromRightHandSidePassThrough) {
    int calls = 0;
    Ode853 ode(1, [&](double, const double* y, double* f) {
        // The 30th right-hand side call throws. solve must let the exception out rather than turn
        // it into a return code.
        if (++calls == 30) throw std::runtime_error("model failure");
        f[0] = y[0];
    });
    ASSERT_EQ(ode.init(), 1);
    std::vector<double> y{1.0};
    double x = 0.0;
    EXPECT_THROW(ode.solve(x, y.data(), 10.0, 0, 0.0, 0.0), std::runtime_error);
    // A large negative count keeps calls from reaching 30 again. The same integrator, restarted
    // after the exception, must then solve normally.
    calls = -1000000;
    y = {1.0};
    x = 0.0;
    EXPECT_EQ(ode.solve(x, y.data(), 1.0, 0, 0.0, 0.0), 1);
    EXPECT_NEAR(y[0], std::exp(1.0), 1e-9);
}

TEST(Dop853, SolveAllocatesNothing) {
    Ode853* self = nullptr;
    double sum = 0.0;
    DenseOutputSnapshot snap;
    Ode853 ode(
        4,
        [](double, const double* y, double* f) {
            f[0] = y[1];
            f[1] = -y[0];
            f[2] = y[3];
            f[3] = -4.0 * y[2];
        },
        [&](int nr, double xold, double x, const double*) {
            if (nr >= 2) {
                sum += self->denseValue(1, 0.5 * (xold + x));
                // The same snapshot object is refilled each step, so its storage must be reused
                // rather than reallocated.
                self->takeDenseSnapshot(snap);
            }
            return 0;
        });
    self = &ode;
    ASSERT_EQ(ode.init(), 1);
    std::vector<double> y{1.0, 0.0, 1.0, 0.0};
    double x = 0.0;
    // The first run sizes the workspace and the snapshot. Only the second run is counted.
    ASSERT_EQ(ode.solve(x, y.data(), 1.0, 2, 0.0, 0.0), 1);  // sizes the snapshot
    x = 0.0;
    const std::size_t before = alloccount::allocations();
    ASSERT_EQ(ode.solve(x, y.data(), 50.0, 2, 0.0, 0.0), 1);
    EXPECT_EQ(alloccount::allocations(), before);
    // Confirms that the allocation check covered many steps and callbacks.
    EXPECT_GT(ode.naccpt, 10);
}

// The interpolant prepared on demand (callback mode 3) is the one mode 2
// prepares, at the cost of its three stages only in the steps whose
// callback asks for it; the steps themselves are the same.
TEST(Dop853, DenseOutputOnDemandIsTheSameInterpolant) {
    auto f = [](double, const double* y, double* d) {
        d[0] = y[1];
        d[1] = -y[0] * (1.0 + 0.1 * y[0] * y[0]);
    };
    std::vector<double> eager, lazy;
    int eagerRhs = 0, lazyRhs = 0, steps = 0;
    // Mode 2 builds the interpolant at every step. Mode 3 builds it only when the callback calls
    // denseValue.
    for (int mode : {2, 3}) {
        Ode853* self = nullptr;
        std::vector<double>& values = mode == 2 ? eager : lazy;
        Ode853 ode(2, f, [&](int nr, double xold, double x, const double*) {
            // Every third step asks for its interpolant, twice.
            if (nr >= 2 && nr % 3 == 0) {
                values.push_back(self->denseValue(0, 0.3 * xold + 0.7 * x));
                values.push_back(self->denseValue(1, 0.5 * (xold + x)));
            }
            return 0;
        });
        self = &ode;
        ode.setTolerances(1e-10, 1e-10);
        ASSERT_EQ(ode.init(), 1);
        std::vector<double> y{1.0, 0.0};
        double x = 0.0;
        ASSERT_EQ(ode.solve(x, y.data(), 30.0, mode, 0.0, 0.0), 1);
        (mode == 2 ? eagerRhs : lazyRhs) = ode.nfcn;
        // Equal accepted-step counts confirm that mode 3 leaves the step sequence unchanged.
        if (mode == 2) steps = ode.naccpt;
        else EXPECT_EQ(ode.naccpt, steps);
    }
    ASSERT_EQ(eager.size(), lazy.size());
    // Bit-for-bit equality shows that both modes build the same interpolant from the same stages.
    for (std::size_t k = 0; k < eager.size(); ++k) EXPECT_EQ(eager[k], lazy[k]) << k;
    // Three stages per step for the eager interpolant, for a third of the
    // steps on demand.
    EXPECT_EQ(eagerRhs - lazyRhs, 3 * (steps - steps / 3));
}

}  // namespace
