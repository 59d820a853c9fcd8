// DOPRI5 against closed-form solutions, its step control, dense output,
// return codes and option handling.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "AllocationCounter.h"
#include "OdeIntegrator.h"
#include "orbit/Constants.h"

namespace {

using qv::PI;

// Integrates y' = f from x0 to x1 and returns the code.
int integrate(OdeIntegrator& ode, double x0, std::vector<double>& y, double x1, int stepflags = 0,
              double hmax = 0.0, double h = 0.0) {
    // The start abscissa is copied into a local, so the caller never sees where solve stopped;
    // tests that check the final x call solve directly.
    double x = x0;
    return ode.solve(x, y.data(), x1, stepflags, hmax, h);
}

// ---------------------------------------------------------------- linear growth / decay

struct ExpCase {
    // The rate of y' = lambda y; with y(x0) = 1 the exact value at x1 is exp(lambda (x1 - x0)),
    // which holds just as well when x1 lies before x0.
    double lambda;
    double x0, x1;
};

class ExponentialTest : public ::testing::TestWithParam<ExpCase> {};

TEST_P(ExponentialTest, MatchesClosedForm) {
    const ExpCase c = GetParam();
    // The lambda captures c by reference; c lives for the whole test body, so the reference is
    // valid during every evaluation inside solve.
    OdeIntegrator ode(1, [&](double, const double* y, double* f) { f[0] = c.lambda * y[0]; });
    // The first argument is the absolute and the second the relative tolerance, as the option test
    // that reads options.atol and options.rtol shows.
    ode.setTolerances(1e-12, 1e-10);
    ASSERT_EQ(ode.init(0), 1);
    std::vector<double> y{1.0};
    double x = c.x0;
    ASSERT_EQ(ode.solve(x, y.data(), c.x1, 0, 0.0, 0.0), 1);
    // solve writes the reached abscissa back into x, and on success it must land exactly on c.x1.
    EXPECT_DOUBLE_EQ(x, c.x1);
    // Worked case {-2, 0, 10}: exact = exp(-20), about 2.1e-9, so the bound 1e-8 * exact + 1e-11
    // is set almost entirely by its absolute part.
    const double exact = std::exp(c.lambda * (c.x1 - c.x0));
    // relative accuracy, down to the absolute tolerance for the decaying cases
    EXPECT_NEAR(y[0], exact, 1e-8 * exact + 1e-11) << "lambda=" << c.lambda;
    EXPECT_GT(ode.naccpt, 0);
    // six evaluations per attempted step, one at the start and one for the
    // initial step guess
    EXPECT_EQ(ode.nfcn, 6 * ode.nstep + 2);
}

// The last two cases have x1 < x0, so the integrator has to take negative steps.
INSTANTIATE_TEST_SUITE_P(GrowthDecayForwardBackward, ExponentialTest,
                         ::testing::Values(ExpCase{1.0, 0.0, 5.0}, ExpCase{-1.0, 0.0, 5.0},
                                           ExpCase{3.0, 1.0, 2.0}, ExpCase{-2.0, 0.0, 10.0},
                                           ExpCase{1.0, 5.0, 0.0},     // backward, decaying
                                           ExpCase{-1.0, 2.0, -1.0}));  // backward, growing

// ---------------------------------------------------------------- harmonic oscillator

TEST(Dopri5, HarmonicOscillatorTenPeriods) {
    // With w = 2 the period is pi and the exact solution from (1, 0) is (cos 2x, -2 sin 2x).
    const double w = 2.0;
    OdeIntegrator ode(2, [&](double, const double* y, double* f) {
        f[0] = y[1];
        f[1] = -w * w * y[0];
    });
    ode.setTolerances(1e-12, 1e-12);
    ASSERT_EQ(ode.init(0), 1);
    std::vector<double> y{1.0, 0.0};
    // Ten periods plus 0.3, so the end point is not a zero of the sine; T = 10 pi + 0.3, about
    // 31.716.
    const double T = 10.0 * 2.0 * PI / w + 0.3;
    ASSERT_EQ(integrate(ode, 0.0, y, T), 1);
    EXPECT_NEAR(y[0], std::cos(w * T), 1e-9);
    // The bound is twice the one on y[0] because the velocity's amplitude is w = 2.
    EXPECT_NEAR(y[1], -w * std::sin(w * T), 2e-9);
    // energy is conserved to the tolerance
    EXPECT_NEAR(0.5 * y[1] * y[1] + 0.5 * w * w * y[0] * y[0], 0.5 * w * w, 1e-9);
}

// ---------------------------------------------------------------- two-body problem

// Kepler's solution of the planar two-body problem (mu = 1) started at the
// pericentre of an orbit of semi-major axis a and eccentricity e.
void keplerState(double a, double e, double t, double out[4]) {
    // Mean motion n = sqrt(mu / a^3) with mu = 1; the period is 2 pi / n.
    const double n = std::sqrt(1.0 / (a * a * a));
    const double M = n * t;
    // Newton's method on Kepler's equation E - e sin E = M from the guess M + e sin M, stopping
    // once a correction falls below 1e-15 or after 50 iterations.
    double E = M + e * std::sin(M);
    for (int k = 0; k < 50; ++k) {
        const double dE = (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
        E -= dE;
        if (std::fabs(dE) < 1e-15) break;
    }
    // b is the semi-minor axis; differentiating Kepler's equation gives (1 - e cos E) dE/dt = n,
    // which is edot.
    const double b = a * std::sqrt(1.0 - e * e);
    const double edot = n / (1.0 - e * std::cos(E));
    // The focus is at the origin and the pericentre lies on +x: at t = 0, E = 0 gives position
    // (a(1 - e), 0) and velocity (0, b n / (1 - e)).
    out[0] = a * (std::cos(E) - e);
    out[1] = b * std::sin(E);
    out[2] = -a * std::sin(E) * edot;
    out[3] = b * std::cos(E) * edot;
}

// EXPECT rather than ASSERT is used inside, since gtest's ASSERT macros need a function returning
// void; the result is the position distance to Kepler's solution after whole periods.
double twoBodyError(double tol, double a, double e, int periods, int* steps = nullptr) {
    OdeIntegrator ode(4, [](double, const double* y, double* f) {
        const double r2 = y[0] * y[0] + y[1] * y[1];
        const double r3 = r2 * std::sqrt(r2);
        f[0] = y[2];
        f[1] = y[3];
        f[2] = -y[0] / r3;
        f[3] = -y[1] / r3;
    });
    ode.setTolerances(tol, tol);
    EXPECT_EQ(ode.init(0), 1);
    std::vector<double> y(4);
    keplerState(a, e, 0.0, y.data());
    // Whole periods of 2 pi sqrt(a^3), so the reference state is again the pericentre, reached
    // through the same Newton solve.
    const double T = periods * 2.0 * PI * std::sqrt(a * a * a);
    EXPECT_EQ(integrate(ode, 0.0, y, T), 1);
    double ref[4];
    keplerState(a, e, T, ref);
    // naccpt counts accepted steps only.
    if (steps) *steps = ode.naccpt;
    return std::hypot(y[0] - ref[0], y[1] - ref[1]);
}

TEST(Dopri5, TwoBodyTenPeriodsMatchesKepler) {
    const double err = twoBodyError(1e-11, 1.0, 0.3, 10);
    EXPECT_LT(err, 1e-7);
}

TEST(Dopri5, GlobalErrorFollowsTolerance) {
    // Tighter tolerances give proportionally smaller global errors (the
    // step-size control makes the local error per unit step ~ tol).
    std::vector<double> errs;
    std::vector<int> steps;
    // Tolerances a factor 100 apart; each tightening must cut the error by more than 10 but less
    // than 1e4 and must take more accepted steps.
    for (double tol : {1e-6, 1e-8, 1e-10}) {
        int s = 0;
        errs.push_back(twoBodyError(tol, 1.0, 0.5, 10, &s));
        steps.push_back(s);
    }
    for (size_t k = 0; k + 1 < errs.size(); ++k) {
        EXPECT_LT(errs[k + 1], errs[k] / 10.0) << k;
        EXPECT_GT(errs[k + 1], errs[k] / 1e4) << k;
        EXPECT_GT(steps[k + 1], steps[k]);
    }
    // Only the last, tightest run faces an absolute bound.
    EXPECT_LT(errs.back(), 1e-5);
}

// ---------------------------------------------------------------- order checks with fixed steps

// Fixed steps: tolerances so loose that every step is accepted, and hmax = h.
double fixedStepError(double h, bool denseMidpoints) {
    // y' = y cos x, y(0) = 1: y = exp(sin x)
    double maxDenseErr = 0.0;
    // The callback is built before ode exists, so it captures this pointer, which is set right
    // after construction; the callback reads it only during solve.
    OdeIntegrator* self = nullptr;
    OdeIntegrator ode(
        1, [](double x, const double* y, double* f) { f[0] = y[0] * std::cos(x); },
        [&](int nr, double xold, double x, const double*) {
            // nr below 2 marks the start call, where there is no step yet and so no interpolant to
            // evaluate.
            if (nr >= 2 && denseMidpoints) {
                for (double s : {0.25, 0.5, 0.75}) {
                    const double xs = xold + s * (x - xold);
                    maxDenseErr = std::max(maxDenseErr,
                                           std::fabs(self->denseValue(0, xs) - std::exp(std::sin(xs))));
                }
            }
            return 0;
        });
    self = &ode;
    // Tolerances of 1 keep every error estimate small, so no step is rejected, and with hmax = h
    // the step sequence is fixed.
    ode.setTolerances(1.0, 1.0);
    // As many dense components as the dimension needs no icont list: init succeeds here without
    // one.
    ode.setDenseComponents(1);
    EXPECT_EQ(ode.init(2), 1);
    std::vector<double> y{1.0};
    const double X = 2.0;
    // Only the dense case asks for per-step callbacks (stepflags 2); both the initial and the
    // largest step are h.
    EXPECT_EQ(integrate(ode, 0.0, y, X, denseMidpoints ? 2 : 0, h, h), 1);
    EXPECT_EQ(ode.nrejct, 0);
    // Worked: h = 0.1 gives about 20 steps; the slack of 1 allows for a shortened final step onto
    // X.
    EXPECT_NEAR(ode.naccpt, X / h, 1.0);
    return denseMidpoints ? maxDenseErr : std::fabs(y[0] - std::exp(std::sin(X)));
}

TEST(Dopri5, FifthOrderConvergence) {
    // Expected ratio per halving is 2^5 = 32; the first band, 22 to 45, is wider since h = 0.2 is
    // further from the asymptotic regime.
    const double e1 = fixedStepError(0.2, false);
    const double e2 = fixedStepError(0.1, false);
    const double e3 = fixedStepError(0.05, false);
    // halving the step divides the global error by about 2^5
    EXPECT_GT(e1 / e2, 22.0);
    EXPECT_LT(e1 / e2, 45.0);
    EXPECT_GT(e2 / e3, 25.0);
    EXPECT_LT(e2 / e3, 40.0);
}

TEST(Dopri5, DenseOutputIsOfOrderFour) {
    // The interpolant's error inside a step is O(h^5): a ratio of about 32 per
    // halving (a cubic Hermite interpolant would only give 16).
    const double e1 = fixedStepError(0.2, true);
    const double e2 = fixedStepError(0.1, true);
    const double e3 = fixedStepError(0.05, true);
    // The first halving has no upper bound, only a lower one.
    EXPECT_GT(e1 / e2, 24.0);
    EXPECT_GT(e2 / e3, 26.0);
    EXPECT_LT(e2 / e3, 40.0);
}

TEST(Dopri5, QuarticRightHandSideIsIntegratedExactly) {
    // y' = 5 x^4 + 1: the fifth-order weights integrate polynomials of degree
    // four exactly, whatever the step sequence.
    OdeIntegrator ode(1, [](double x, const double*, double* f) { f[0] = 5 * x * x * x * x + 1.0; });
    // Loose tolerances are enough: every step is exact for this right-hand side, so only rounding
    // error is left for the 1e-12 check.
    ode.setTolerances(1e-3, 1e-3);
    ASSERT_EQ(ode.init(0), 1);
    std::vector<double> y{0.0};
    ASSERT_EQ(integrate(ode, 0.0, y, 2.0), 1);
    // The exact value is x^5 + x at 2, which is 32 + 2 = 34.
    EXPECT_NEAR(y[0], 34.0, 1e-12);
}

// The solution is (cos x, -sin x); each step's interpolant is checked at its end against the
// returned state and at nine interior points against the exact solution.
TEST(Dopri5, DenseOutputReproducesStepEndsAndSolution) {
    std::vector<double> bad;
    OdeIntegrator* self = nullptr;
    double worst = 0.0;
    int calls = 0;
    OdeIntegrator ode(
        2,
        [](double, const double* y, double* f) {
            f[0] = y[1];
            f[1] = -y[0];
        },
        [&](int nr, double xold, double x, const double* y) {
            ++calls;
            // The start call (nr 1) has no step behind it, so nothing is checked there.
            if (nr < 2) return 0;
            // s = 1 gives the new point
            EXPECT_NEAR(self->denseValue(0, x), y[0], 1e-14);
            EXPECT_NEAR(self->denseValue(1, x), y[1], 1e-14);
            for (int k = 1; k < 10; ++k) {
                const double xs = xold + 0.1 * k * (x - xold);
                worst = std::max(worst, std::fabs(self->denseValue(0, xs) - std::cos(xs)));
                worst = std::max(worst, std::fabs(self->denseValue(1, xs) + std::sin(xs)));
            }
            return 0;
        });
    self = &ode;
    ode.setTolerances(1e-10, 1e-10);
    ode.setDenseComponents(2);
    ASSERT_EQ(ode.init(2), 1);
    std::vector<double> y{1.0, 0.0};
    ASSERT_EQ(integrate(ode, 0.0, y, 20.0, 2), 1);
    // One start call plus one per accepted step: rejected attempts make no callback.
    EXPECT_EQ(calls, ode.naccpt + 1);
    EXPECT_LT(worst, 1e-7);
}

TEST(Dopri5, SnapshotOutlivesTheStep) {
    // The snapshots are copies taken during the run and evaluated after solve has finished, so
    // they must not depend on the integrator's later state.
    std::vector<DenseOutputSnapshot> snaps;
    OdeIntegrator* self = nullptr;
    OdeIntegrator ode(
        1, [](double, const double* y, double* f) { f[0] = -y[0]; },
        [&](int nr, double, double x, const double*) {
            if (nr >= 2) {
                snaps.push_back(self->takeDenseSnapshot());
                // xold and hout describe the step just accepted; xm is 37 percent of the way into
                // it.
                const double xm = self->xold + 0.37 * self->hout;
                double v;
                snaps.back().evaluate(xm, &v);
                // Exact equality: the snapshot must give bit for bit what the integrator's own
                // interpolant gives.
                EXPECT_EQ(v, self->denseValue(0, xm));
                EXPECT_EQ(snaps.back().evaluateComponent(0, xm), v);
            }
            return 0;
        });
    self = &ode;
    ode.setTolerances(1e-9, 1e-9);
    ode.setDenseComponents(1);
    ASSERT_EQ(ode.init(2), 1);
    std::vector<double> y{1.0};
    ASSERT_EQ(integrate(ode, 0.0, y, 3.0, 2), 1);
    ASSERT_GE(snaps.size(), 3u);
    for (const DenseOutputSnapshot& s : snaps) {
        // Each snapshot must report the order, method code and component count of a one-component
        // DOPRI5 run.
        EXPECT_EQ(s.order, 5);
        EXPECT_EQ(s.methodCode, 51);
        EXPECT_EQ(s.count, 1u);
        const double xm = s.xold + 0.5 * s.h;
        double v;
        s.evaluate(xm, &v);
        // Each stored step is evaluated at its midpoint long after that step ended and compared
        // with exp(-xm).
        EXPECT_NEAR(v, std::exp(-xm), 1e-8);
    }
}

// Three uncoupled components: decay, growth, and y = x, whose interpolant is exact.
TEST(Dopri5, DenseComponentSubset) {
    OdeIntegrator* self = nullptr;
    bool checked = false;
    OdeIntegrator ode(
        3,
        [](double, const double* y, double* f) {
            f[0] = -y[0];
            f[1] = 2.0 * y[1];
            f[2] = 1.0;
        },
        [&](int nr, double xold, double x, const double*) {
            // The checks run in the single callback whose nr is 3; checked confirms that it
            // happened.
            if (nr == 3) {
                const double xm = 0.5 * (xold + x);
                EXPECT_NEAR(self->denseValue(2, xm), xm, 1e-12);
                EXPECT_NEAR(self->denseValue(0, xm), std::exp(-xm), 1e-8);
                testing::internal::CaptureStdout();
                // Component 1 is not in the list: denseValue returns 0 and prints a message to
                // standard output.
                EXPECT_EQ(self->denseValue(1, xm), 0.0);
                EXPECT_EQ(testing::internal::GetCapturedStdout(),
                          "No dense output available for 1th component\n");
                // the snapshot holds the dense components in list order
                DenseOutputSnapshot s = self->takeDenseSnapshot();
                EXPECT_EQ(s.count, 2u);
                EXPECT_NEAR(s.evaluateComponent(0, xm), xm, 1e-12);
                EXPECT_NEAR(s.evaluateComponent(1, xm), std::exp(-xm), 1e-8);
                checked = true;
            }
            return 0;
        });
    self = &ode;
    ode.setTolerances(1e-10, 1e-10);
    ode.setDenseComponents(2);
    // icont holds zero-based component indices; the order 2, 0 sets the order in which a snapshot
    // stores them.
    ode.icont[0] = 2;
    ode.icont[1] = 0;
    ASSERT_EQ(ode.init(2), 1);
    // y[2] starts at 0 with slope 1, so it equals x.
    std::vector<double> y{1.0, 1.0, 0.0};
    ASSERT_EQ(integrate(ode, 0.0, y, 1.0, 2), 1);
    EXPECT_TRUE(checked);
}

TEST(Dopri5, DenseComponentListMustBeValid) {
    OdeIntegrator ode(3, [](double, const double*, double* f) { f[0] = f[1] = f[2] = 0; });
    ode.setDenseComponents(2);  // list left unfilled
    EXPECT_EQ(ode.init(2), -1);
    ode.icont[0] = 1;
    ode.icont[1] = 1;  // duplicate
    EXPECT_EQ(ode.init(2), -1);
    // Indices run from 0 to n - 1, so 3 is outside for n = 3.
    ode.icont[1] = 3;  // out of range
    EXPECT_EQ(ode.init(2), -1);
    ode.icont[1] = 2;
    // Distinct indices below 3 pass, and the same object can be initialised again after failed
    // attempts.
    EXPECT_EQ(ode.init(2), 1);
}

// ---------------------------------------------------------------- callbacks, last step, codes

TEST(Dopri5, CallbackModes) {
    int calls = 0;
    int firstNr = -1;
    double firstXold = -1, firstHout = -1;
    OdeIntegrator* self = nullptr;
    OdeIntegrator ode(
        1, [](double, const double* y, double* f) { f[0] = y[0]; },
        [&](int nr, double xold, double x, const double*) {
            // Only the first call is recorded; it must be the start call, with xold equal to x.
            if (calls++ == 0) {
                firstNr = nr;
                firstXold = xold;
                firstHout = self->hout;
                EXPECT_EQ(xold, x);
            }
            return 0;
        });
    self = &ode;
    ASSERT_EQ(ode.init(0), 1);
    std::vector<double> y{1.0};
    // stepflags 0 makes no callback at all.
    ASSERT_EQ(integrate(ode, 0.5, y, 2.0, 0), 1);
    EXPECT_EQ(calls, 0);

    y = {1.0};
    // The same object, initialised with 0, calls back here because this solve passes stepflags 1;
    // no init is needed between the two runs.
    ASSERT_EQ(integrate(ode, 0.5, y, 2.0, 1), 1);
    EXPECT_EQ(calls, ode.naccpt + 1);
    EXPECT_EQ(firstNr, 1);
    EXPECT_EQ(firstXold, 0.5);
    // The hout read during the start call is expected to be 1.0.
    EXPECT_EQ(firstHout, 1.0);
}

TEST(Dopri5, LastStepEndsExactlyOnXend) {
    OdeIntegrator ode(1, [](double, const double* y, double* f) { f[0] = std::sin(y[0]) + 1.0; });
    ASSERT_EQ(ode.init(0), 1);
    // One init serves all four runs; 1/3 is not exactly representable and -2.5 needs backward
    // steps, yet x must equal xend exactly.
    for (double xend : {0.1, 1.0 / 3.0, 7.77, -2.5}) {
        std::vector<double> y{0.2};
        double x = 0.0;
        ASSERT_EQ(ode.solve(x, y.data(), xend, 0, 0.0, 0.0), 1);
        EXPECT_EQ(x, xend);
        EXPECT_EQ(ode.xout, x);
    }
}

TEST(Dopri5, CallbackStopReturnsTwo) {
    OdeIntegrator ode(
        1, [](double, const double* y, double* f) { f[0] = y[0]; },
        [](int, double, double x, const double*) { return x > 0.5 ? -1 : 0; });
    ASSERT_EQ(ode.init(1), 1);
    std::vector<double> y{1.0};
    double x = 0.0;
    ASSERT_EQ(ode.solve(x, y.data(), 2.0, 1, 0.0, 0.0), 2);
    // solve stops after the accepted step that crossed 0.5, so x lies past it but short of 2; y is
    // still accurate there.
    EXPECT_GT(x, 0.5);
    EXPECT_LT(x, 2.0);
    EXPECT_NEAR(y[0], std::exp(x), 1e-8);

    // a negative answer to the start call stops before any step
    OdeIntegrator atStart(
        1, [](double, const double* y, double* f) { f[0] = y[0]; },
        [](int, double, double, const double*) { return -1; });
    ASSERT_EQ(atStart.init(1), 1);
    y = {1.0};
    x = 0.0;
    // Code 2 with x and nstep untouched.
    EXPECT_EQ(atStart.solve(x, y.data(), 2.0, 1, 0.0, 0.0), 2);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(atStart.nstep, 0);
}

TEST(Dopri5, StepLimitReturnsMinusTwo) {
    OdeIntegrator ode(1, [](double, const double* y, double* f) { f[0] = std::cos(10 * y[0]); });
    // Five steps with tolerances of 1e-12 cannot cover [0, 100].
    ode.setNmax(5);
    ode.setTolerances(1e-12, 1e-12);
    ASSERT_EQ(ode.init(0), 1);
    std::vector<double> y{0.0};
    double x = 0.0;
    EXPECT_EQ(ode.solve(x, y.data(), 100.0, 0, 0.0, 0.0), -2);
    EXPECT_EQ(ode.nstep, 6);  // nmax + 1 attempts are allowed by the loop test
    // xout is kept equal to the x reached even when solve fails.
    EXPECT_EQ(ode.xout, x);
    EXPECT_LT(x, 100.0);
}

TEST(Dopri5, StepSizeTooSmallReturnsMinusThree) {
    // xend = x with the automatic initial step: the guess is 0
    OdeIntegrator ode(1, [](double, const double* y, double* f) { f[0] = y[0]; });
    ASSERT_EQ(ode.init(0), 1);
    std::vector<double> y{1.0};
    double x = 1.0;
    // -3 without attempting a step and with hout left at 0.
    EXPECT_EQ(ode.solve(x, y.data(), 1.0, 0, 0.0, 0.0), -3);
    EXPECT_EQ(ode.nstep, 0);
    EXPECT_EQ(ode.hout, 0.0);

    // blow-up of y' = y^2 at x = 1
    OdeIntegrator blow(1, [](double, const double* y, double* f) { f[0] = y[0] * y[0]; });
    ASSERT_EQ(blow.init(0), 1);
    y = {1.0};
    x = 0.0;
    const int rc = blow.solve(x, y.data(), 2.0, 0, 0.0, 0.0);
    EXPECT_EQ(rc, -3);
    // The solution 1 / (1 - x) blows up at 1; the steps shrink until too small, so x stops near 1.
    EXPECT_NEAR(x, 1.0, 1e-3);
}

TEST(Dopri5, StiffnessDetection) {
    // y' = -2000 (y - cos x): the steps are limited by stability, h*|lambda|
    // hovers at the border of the stability region.
    auto f = [](double x, const double* y, double* dy) { dy[0] = -2000.0 * (y[0] - std::cos(x)); };
    {
        OdeIntegrator ode(1, f);
        // nstiff = 1 with verbose off: stiffness is reported as code -4 before reaching 2.
        ode.nstiff = 1;
        ode.setTolerances(1e-6, 1e-6);
        ASSERT_EQ(ode.init(0), 1);
        std::vector<double> y{1.0};
        double x = 0.0;
        EXPECT_EQ(ode.solve(x, y.data(), 2.0, 0, 0.0, 0.0), -4);
        EXPECT_LT(x, 2.0);
        EXPECT_EQ(ode.xout, x);
    }
    {
        // verbose: the message is printed and the integration goes on
        OdeIntegrator ode(1, f);
        ode.nstiff = 1;
        // With verbose on the same detection only prints and the run reaches 2 with code 1.
        ode.verbose = 1;
        ode.setTolerances(1e-6, 1e-6);
        ASSERT_EQ(ode.init(0), 1);
        std::vector<double> y{1.0};
        double x = 0.0;
        testing::internal::CaptureStdout();
        const int rc = ode.solve(x, y.data(), 2.0, 0, 0.0, 0.0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, 1);
        EXPECT_NE(out.find("The problem seems to become stiff at x = "), std::string::npos);
    }
    {
        // a negative period disables the test within the step limit
        OdeIntegrator ode(1, f);
        ode.nstiff = -1;
        ode.setTolerances(1e-6, 1e-6);
        ASSERT_EQ(ode.init(0), 1);
        // init turns a negative period into the default step limit plus 10, larger than nmax, so
        // the test never fires within the limit.
        EXPECT_EQ(ode.nstiff, 100000 + 10);
        std::vector<double> y{1.0};
        double x = 0.0;
        EXPECT_EQ(ode.solve(x, y.data(), 2.0, 0, 0.0, 0.0), 1);
    }
}

TEST(Dopri5, SolveBeforeInitReturnsMinusNine) {
    OdeIntegrator ode(1, [](double, const double* y, double* f) { f[0] = y[0]; });
    std::vector<double> y{1.0};
    double x = 0.0;
    testing::internal::CaptureStderr();
    // solve refuses to run before a successful init, returns -9 and writes to standard error.
    EXPECT_EQ(ode.solve(x, y.data(), 1.0, 0, 0.0, 0.0), -9);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DOPRI5 must be initialised before calling solve()\n");
    ode.nmax = -5;
    // A failed init leaves the object uninitialised, so solve again returns -9.
    EXPECT_EQ(ode.init(0), -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ode.solve(x, y.data(), 1.0, 0, 0.0, 0.0), -9);
    // The captured text is discarded; y must be left as it was.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(y[0], 1.0);
}

TEST(Dopri5, RejectionsCountOnlyAfterFirstAcceptedStep) {
    // A jump of the right-hand side forces rejections once steps have been
    // accepted.
    int accepted = 0;
    OdeIntegrator ode(
        1, [](double x, const double*, double* f) { f[0] = x > 1.5 ? 50.0 : 1.0; },
        [&](int nr, double, double, const double*) {
            if (nr >= 2) ++accepted;
            return 0;
        });
    ode.setTolerances(1e-10, 1e-10);
    ASSERT_EQ(ode.init(1), 1);
    std::vector<double> y{0.0};
    double x = 0.0;
    ASSERT_EQ(ode.solve(x, y.data(), 3.0, 1, 0.0, 0.0), 1);
    EXPECT_GT(ode.nrejct, 0);
    EXPECT_EQ(ode.naccpt, accepted);
    // Attempts that are neither accepted nor counted as rejected make up the difference.
    EXPECT_LE(ode.naccpt + ode.nrejct, ode.nstep);

    // Start with a step far too large: every attempt fails until the first
    // acceptance, and none of those is counted.
    OdeIntegrator ode2(1, [](double, const double* y, double* f) { f[0] = std::cos(30 * y[0]); });
    ode2.setTolerances(1e-12, 1e-12);
    ASSERT_EQ(ode2.init(0), 1);
    y = {0.0};
    x = 0.0;
    // setNmax after init still limits this run, as the -2 shows.
    ode2.setNmax(3);
    // The initial step of 5 is far too large; three attempts fail before any acceptance, and none
    // of them counts as a rejection.
    EXPECT_EQ(ode2.solve(x, y.data(), 10.0, 0, 0.0, 5.0), -2);
    EXPECT_EQ(ode2.naccpt, 0);
    EXPECT_EQ(ode2.nrejct, 0);
}

TEST(Dopri5, StepAfterARejectionDoesNotGrow) {
    // After a rejected attempt, the accepted step is followed by a step no
    // larger than itself.  Jumps of the right-hand side force rejections.
    struct Step {
        // Length of an accepted step and the rejection count when its callback ran.
        double h;
        int rejectionsBefore;
    };
    std::vector<Step> steps;
    OdeIntegrator* self = nullptr;
    OdeIntegrator ode(
        1,
        [](double x, const double* y, double* f) {
            // sin(3x) y plus a jump of 20 on the upper half of every unit interval, giving a jump
            // at each half-integer and integer.
            f[0] = std::sin(3.0 * x) * y[0] + (std::fmod(x, 1.0) > 0.5 ? 20.0 : 0.0);
        },
        [&](int nr, double xold, double x, const double*) {
            if (nr >= 2) steps.push_back({x - xold, self->nrejct});
            return 0;
        });
    self = &ode;
    ode.setTolerances(1e-9, 1e-9);
    ASSERT_EQ(ode.init(1), 1);
    std::vector<double> y{1.0};
    double x = 0.0;
    ASSERT_EQ(ode.solve(x, y.data(), 6.0, 1, 0.0, 0.0), 1);
    int checked = 0;
    // Step k had a rejection just before it when the count grew since step k - 1; then step k + 1
    // must be no longer. More than three such cases are required so the check is not empty.
    for (std::size_t k = 1; k + 1 < steps.size(); ++k) {
        if (steps[k].rejectionsBefore > steps[k - 1].rejectionsBefore) {
            EXPECT_LE(steps[k + 1].h, steps[k].h) << k;
            ++checked;
        }
    }
    EXPECT_GT(checked, 3);
}

TEST(Dopri5, ExceptionsFromRightHandSidePassThrough) {
    int calls = 0;
    OdeIntegrator ode(1, [&](double, const double* y, double* f) {
        // The 20th evaluation throws; solve passes the exception on to the caller.
        if (++calls == 20) throw std::runtime_error("model failure");
        f[0] = y[0];
    });
    ASSERT_EQ(ode.init(0), 1);
    std::vector<double> y{1.0};
    double x = 0.0;
    EXPECT_THROW(ode.solve(x, y.data(), 10.0, 0, 0.0, 0.0), std::runtime_error);
    // the integrator is still usable
    calls = -1000000;
    y = {1.0};
    x = 0.0;
    EXPECT_EQ(ode.solve(x, y.data(), 1.0, 0, 0.0, 0.0), 1);
    EXPECT_NEAR(y[0], std::exp(1.0), 1e-8);
}

TEST(Dopri5, HmaxBoundsTheSteps) {
    std::vector<double> steps;
    OdeIntegrator ode(
        1, [](double, const double*, double* f) { f[0] = 1.0; },
        [&](int nr, double xold, double x, const double*) {
            if (nr >= 2) steps.push_back(x - xold);
            return 0;
        });
    ASSERT_EQ(ode.init(1), 1);
    std::vector<double> y{0.0};
    double x = 10.0;
    // From 10 back to 0 with hmax 0.25.
    ASSERT_EQ(ode.solve(x, y.data(), 0.0, 1, 0.25, 0.0), 1);
    ASSERT_FALSE(steps.empty());
    for (double h : steps) {
        EXPECT_LT(h, 0.0);
        // Step lengths may exceed 0.25 only by 1e-15, to allow for rounding in x - xold.
        EXPECT_GE(h, -0.25 - 1e-15);
    }
    // y' = 1 from y(10) = 0 gives y(0) = -10.
    EXPECT_NEAR(y[0], -10.0, 1e-12);
}

// ---------------------------------------------------------------- options

TEST(Dopri5, InitCompletesDefaults) {
    OdeIntegrator ode(2, [](double, const double*, double* f) { f[0] = f[1] = 0; });
    // init writes the defaults into unset options.
    ASSERT_EQ(ode.init(0), 1);
    EXPECT_EQ(ode.nmax, 100000);
    EXPECT_EQ(ode.meth, 1);
    EXPECT_EQ(ode.nstiff, 1000);
    EXPECT_EQ(ode.uround, 2.3e-16);
    EXPECT_EQ(ode.safe, 0.9);
    EXPECT_EQ(ode.facmin, 0.333);
    EXPECT_EQ(ode.facmax, 6.0);
    EXPECT_EQ(ode.beta, 0.0);
    ode.beta = -0.3;  // a negative beta becomes 0
    ASSERT_EQ(ode.init(0), 1);
    EXPECT_EQ(ode.beta, 0.0);
}

// A named setter that plants one bad value, with the exact text init prints for it in verbose
// mode.
struct BadOption {
    const char* name;
    void (*set)(OdeIntegrator&);
    const char* message;
};

class InitRejects : public ::testing::TestWithParam<BadOption> {};

// Each case runs twice: verbose, expecting the exact message, and quiet, expecting failure without
// output.
TEST_P(InitRejects, WithMessageWhenVerbose) {
    const BadOption b = GetParam();
    OdeIntegrator ode(2, [](double, const double*, double* f) { f[0] = f[1] = 0; });
    b.set(ode);
    ode.verbose = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ode.init(0), -1) << b.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), b.message);
    // silent without verbose
    OdeIntegrator quiet(2, [](double, const double*, double* f) { f[0] = f[1] = 0; });
    b.set(quiet);
    testing::internal::CaptureStdout();
    EXPECT_EQ(quiet.init(0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Doubles are printed with 17 significant digits, so 1e-5 and 0.3 show their binary rounding;
// nrdens = 3 set directly for n = 2 fails, whereas setDenseComponents clamps such a count.
INSTANTIATE_TEST_SUITE_P(
    Options, InitRejects,
    ::testing::Values(
        BadOption{"nmax", [](OdeIntegrator& o) { o.nmax = -3; }, "Wrong input, nmax = -3\n"},
        BadOption{"meth", [](OdeIntegrator& o) { o.meth = 2; }, "Curious input, meth = 2\n"},
        BadOption{"nrdens", [](OdeIntegrator& o) { o.nrdens = 3; }, "Curious input, nrdens = 3\n"},
        BadOption{"uround", [](OdeIntegrator& o) { o.uround = 1.5; },
                  "Which machine do you have ? Your uround was : 1.5000000000000000e+00\n"},
        BadOption{"safe", [](OdeIntegrator& o) { o.safe = 1e-5; },
                  "Curious input for safety factor, safe = 1.0000000000000001e-05\n"},
        BadOption{"beta", [](OdeIntegrator& o) { o.beta = 0.3; },
                  "Curious input for beta : beta = 2.9999999999999999e-01\n"}));

TEST(Dopri5, InitReportsEveryProblemInItsOrder) {
    // The dimension and step-limit checks, then the dense components, then
    // the step control: one line each, all printed before init fails.
    OdeIntegrator ode(2, [](double, const double*, double* f) { f[0] = f[1] = 0; });
    ode.verbose = 1;
    ode.beta = 0.3;
    ode.safe = 1e-5;
    ode.uround = 1.5;
    ode.nrdens = 3;
    ode.meth = 2;
    ode.nmax = -3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ode.init(0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Wrong input, nmax = -3\n"
              "Curious input, meth = 2\n"
              "Curious input, nrdens = 3\n"
              "Which machine do you have ? Your uround was : 1.5000000000000000e+00\n"
              "Curious input for safety factor, safe = 1.0000000000000001e-05\n"
              "Curious input for beta : beta = 2.9999999999999999e-01\n");
}

// A dense list with init(1) warns but succeeds; a count above n through setDenseComponents becomes
// n with the list cleared, and init(2) is then silent.
TEST(Dopri5, DenseWarnings) {
    OdeIntegrator ode(3, [](double, const double*, double* f) { f[0] = f[1] = f[2] = 0; });
    ode.verbose = 1;
    ode.setDenseComponents(1);
    ode.icont[0] = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ode.init(1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning : set stepflags = call_for_dense_output for dense output\n");
    ode.setDenseComponents(5);  // more than n: all, no list
    EXPECT_EQ(ode.nrdens, 3u);
    EXPECT_TRUE(ode.icont.empty());
    testing::internal::CaptureStdout();
    EXPECT_EQ(ode.init(2), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Dopri5, PerComponentTolerances) {
    // The loose component drives nothing: with a tight tolerance on the first
    // component only, its error is small; the second, uncoupled and loose,
    // contributes nothing to the step control.
    auto f = [](double, const double* y, double* dy) {
        dy[0] = -y[0];
        dy[1] = 0.0;
    };
    OdeIntegrator tight(2, f);
    // Tight on the decaying component, loose on the constant one.
    const double atol[2] = {1e-12, 1.0};
    const double rtol[2] = {1e-12, 1.0};
    tight.setTolerances(atol, rtol);
    EXPECT_TRUE(tight.hasPerComponentTolerances());
    ASSERT_EQ(tight.init(0), 1);
    std::vector<double> y{1.0, 0.0};
    ASSERT_EQ(integrate(tight, 0.0, y, 3.0), 1);
    EXPECT_NEAR(y[0], std::exp(-3.0), 1e-11);

    OdeIntegrator loose(2, f);
    const double atol2[2] = {1e-4, 1e-12};
    const double rtol2[2] = {1e-4, 1e-12};
    loose.setTolerances(atol2, rtol2);
    ASSERT_EQ(loose.init(0), 1);
    y = {1.0, 0.0};
    ASSERT_EQ(integrate(loose, 0.0, y, 3.0), 1);
    // Loosening the decaying component and tightening only the constant one takes fewer steps.
    EXPECT_LT(loose.naccpt, tight.naccpt);
    loose.setTolerances(1e-12, 1e-12);
    // Scalar tolerances switch per-component mode off again.
    EXPECT_FALSE(loose.hasPerComponentTolerances());
}

TEST(Dopri5, SolveAllocatesNothing) {
    OdeIntegrator* self = nullptr;
    double sum = 0.0;
    OdeIntegrator ode(
        4,
        [](double, const double* y, double* f) {
            f[0] = y[1];
            f[1] = -y[0];
            f[2] = y[3];
            f[3] = -4.0 * y[2];
        },
        [&](int nr, double xold, double x, const double*) {
            if (nr >= 2) sum += self->denseValue(1, 0.5 * (xold + x));
            return 0;
        });
    self = &ode;
    ode.setDenseComponents(4);
    ASSERT_EQ(ode.init(2), 1);
    std::vector<double> y{1.0, 0.0, 1.0, 0.0};
    double x = 0.0;
    // alloccount counts heap allocations; the whole run, dense output and std::function callbacks
    // included, must add none.
    const std::size_t before = alloccount::allocations();
    ASSERT_EQ(ode.solve(x, y.data(), 50.0, 2, 0.0, 0.0), 1);
    EXPECT_EQ(alloccount::allocations(), before);
    EXPECT_GT(ode.naccpt, 10);

    // Refilling an existing snapshot does not allocate either.
    DenseOutputSnapshot snap = ode.takeDenseSnapshot();
    const std::size_t before2 = alloccount::allocations();
    ode.takeDenseSnapshot(snap);
    EXPECT_EQ(alloccount::allocations(), before2);
}

}  // namespace
