// The options of the embedded Runge-Kutta integrators: what IsValid accepts
// (the same as init), the defaults written in, the historical member names
// as views of the options, and what DOP853 gains from the shared step loop
// (per-component tolerances and a subset of dense components).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "OdeIntegrator.h"
#include "integration/DOP853.h"
#include "integration/RungeKuttaOptions.h"
#include "orbit/Constants.h"

namespace {

// why is both the text IsValid writes and the exact standard output of a verbose init; an empty
// string means valid.
struct OptionCase {
    const char* name;
    std::function<void(RungeKuttaOptions&)> set;
    const char* why;  // "" when valid
};

class RungeKuttaOptionsCheck : public ::testing::TestWithParam<OptionCase> {};

TEST_P(RungeKuttaOptionsCheck, IsValidAgreesWithInit) {
    const OptionCase& c = GetParam();
    RungeKuttaOptions o;
    c.set(o);
    // The stale prefill checks that IsValid overwrites why, with an empty string on success.
    std::string why = "stale";
    EXPECT_EQ(o.IsValid(&why), std::string(c.why).empty()) << c.name;
    EXPECT_EQ(why, c.why);
    // A null pointer is allowed and gives the same verdict.
    EXPECT_EQ(o.IsValid(nullptr), std::string(c.why).empty());

    OdeIntegrator ode(2, [](double, const double*, double* f) { f[0] = f[1] = 0.0; });
    ode.options = o;
    // Per-component lists of equal length are padded to n = 2 so the count rule does not fail;
    // unequal lengths are kept to trigger their own message.
    if (!o.atolPerComponent.empty() && o.atolPerComponent.size() == o.rtolPerComponent.size()) {
        ode.options.atolPerComponent.resize(2, 1e-8);
        ode.options.rtolPerComponent.resize(2, 1e-8);
    }
    ode.verbose = 1;
    testing::internal::CaptureStdout();
    // init must fail exactly when IsValid does and print the same text.
    EXPECT_EQ(ode.init(0), std::string(c.why).empty() ? 1 : -1) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.why);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RungeKuttaOptionsCheck,
    ::testing::Values(
        OptionCase{"defaults", [](RungeKuttaOptions&) {}, ""},
        OptionCase{"chosen", [](RungeKuttaOptions& o) {
                       o.nmax = 10;
                       // A negative nstiff is valid; init maps it to a large period.
                       o.nstiff = -1;
                       o.meth = 1;
                       o.uround = 1e-15;
                       o.safe = 0.8;
                       o.facmin = 0.2;
                       o.facmax = 10.0;
                       o.beta = 0.04;
                   }, ""},
        OptionCase{"negative beta becomes 0", [](RungeKuttaOptions& o) { o.beta = -1.0; }, ""},
        OptionCase{"nmax", [](RungeKuttaOptions& o) { o.nmax = -1; }, "Wrong input, nmax = -1\n"},
        OptionCase{"meth", [](RungeKuttaOptions& o) { o.meth = 3; }, "Curious input, meth = 3\n"},
        OptionCase{"uround", [](RungeKuttaOptions& o) { o.uround = 1e-40; },
                   "Which machine do you have ? Your uround was : 9.9999999999999993e-41\n"},
        OptionCase{"safe", [](RungeKuttaOptions& o) { o.safe = 1.0; },
                   "Curious input for safety factor, safe = 1.0000000000000000e+00\n"},
        OptionCase{"beta", [](RungeKuttaOptions& o) { o.beta = 0.25; },
                   "Curious input for beta : beta = 2.5000000000000000e-01\n"},
        OptionCase{"per-component lengths", [](RungeKuttaOptions& o) {
                       o.atolPerComponent = {1e-8, 1e-8};
                       o.rtolPerComponent = {1e-8};
                   }, "Curious input, per-component atol and rtol of different lengths\n"},
        OptionCase{"two problems", [](RungeKuttaOptions& o) {
                       o.nmax = -2;
                       o.safe = 2.0;
                   }, "Wrong input, nmax = -2\nCurious input for safety factor, safe = 2.0000000000000000e+00\n"}),
    [](const ::testing::TestParamInfo<OptionCase>& i) {
        std::string s = i.param.name;
        for (char& ch : s)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST(RungeKuttaOptions, DefaultsAreWrittenIn) {
    RungeKuttaOptions o;
    // Negative nstiff and beta are replaced by their mapped values, not rejected.
    o.nstiff = -5;
    o.beta = -0.1;
    o.CompleteDefaults();
    EXPECT_EQ(o.nmax, 100000);
    EXPECT_EQ(o.nstiff, 100010);  // no test within the step limit
    EXPECT_EQ(o.meth, 1);
    EXPECT_EQ(o.uround, 2.3e-16);
    EXPECT_EQ(o.safe, 0.9);
    EXPECT_EQ(o.facmin, 0.333);
    EXPECT_EQ(o.facmax, 6.0);
    EXPECT_EQ(o.beta, 0.0);
    RungeKuttaOptions chosen;
    chosen.nmax = 7;
    chosen.safe = 0.5;
    // Values already set are kept; only unset ones are filled.
    chosen.CompleteDefaults();
    EXPECT_EQ(chosen.nmax, 7);
    EXPECT_EQ(chosen.safe, 0.5);
}

TEST(RungeKuttaOptions, HistoricalNamesAreTheOptions) {
    OdeIntegrator ode(1, [](double, const double* y, double* f) { f[0] = y[0]; });
    // The historical members alias the options: a write through either name is seen through the
    // other.
    ode.options.nmax = 25;
    ode.facmax = 4.0;
    EXPECT_EQ(ode.nmax, 25);
    EXPECT_EQ(ode.options.facmax, 4.0);
    ode.setNmax(30);
    EXPECT_EQ(ode.options.nmax, 30);
    ode.setTolerances(1e-6, 1e-7);
    EXPECT_EQ(ode.options.atol, 1e-6);
    EXPECT_EQ(ode.options.rtol, 1e-7);
}

TEST(RungeKuttaOptions, PerComponentToleranceCountMustBeN) {
    OdeIntegrator ode(2, [](double, const double*, double* f) { f[0] = f[1] = 0.0; });
    // Three tolerances for n = 2 fail even though the two lists agree in length.
    ode.options.atolPerComponent = {1e-8, 1e-8, 1e-8};
    ode.options.rtolPerComponent = {1e-8, 1e-8, 1e-8};
    ode.verbose = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ode.init(0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Curious input, 3 per-component tolerances for n = 2\n");
}

// Kepler's problem (mu = 1, e = 0.6) with DOP853 driven by functions.
class Kepler853 : public DOP853 {
public:
    Kepler853() : DOP853(4) {}
    void rhs(double, const double* y, double* f) override {
        const double r2 = y[0] * y[0] + y[1] * y[1];
        const double r3 = r2 * std::sqrt(r2);
        f[0] = y[2];
        f[1] = y[3];
        f[2] = -y[0] / r3;
        f[3] = -y[1] / r3;
    }
    int solutionOutput(int nr, double xold_, double x, const double*) override {
        if (nr >= 2) {
            // Records all four components 30 percent into each accepted step.
            const double xm = xold_ + 0.3 * (x - xold_);
            for (unsigned i = 0; i < 4; ++i) dense.push_back(denseValue(i, xm));
        }
        return 0;
    }
    std::vector<double> dense;
};

// Worked: r = 0.4, v = 2 gives energy 2 - 1/0.4 = -0.5, so a = 1, and pericentre r = a(1 - e)
// gives e = 0.6, with period 2 pi.
std::vector<double> keplerStart() { return {0.4, 0.0, 0.0, 2.0}; }

TEST(Dop853SharedLoop, PerComponentTolerancesEqualToTheScalarsChangeNothing) {
    Kepler853 scalar, perComponent;
    scalar.setTolerances(1e-9, 1e-10);
    const double atol[4] = {1e-9, 1e-9, 1e-9, 1e-9}, rtol[4] = {1e-10, 1e-10, 1e-10, 1e-10};
    perComponent.setTolerances(atol, rtol);
    ASSERT_EQ(scalar.init(), 1);
    ASSERT_EQ(perComponent.init(), 1);
    std::vector<double> ys = keplerStart(), yp = keplerStart();
    double xs = 0.0, xp = 0.0;
    // 4 pi is two orbits for a = 1.
    ASSERT_EQ(scalar.solve(xs, ys.data(), 4.0 * qv::PI, 2, 0.0, 0.0), 1);
    ASSERT_EQ(perComponent.solve(xp, yp.data(), 4.0 * qv::PI, 2, 0.0, 0.0), 1);
    // Exact equality of states, step counts and dense values: equal per-component tolerances must
    // follow the same path as the scalars.
    EXPECT_EQ(ys, yp);
    EXPECT_EQ(scalar.nstep, perComponent.nstep);
    EXPECT_EQ(scalar.dense, perComponent.dense);

    // A looser tolerance on the velocities alone takes fewer steps.
    Kepler853 loose;
    const double atolLoose[4] = {1e-9, 1e-9, 1e-5, 1e-5}, rtolLoose[4] = {1e-10, 1e-10, 1e-5, 1e-5};
    loose.setTolerances(atolLoose, rtolLoose);
    ASSERT_EQ(loose.init(), 1);
    std::vector<double> yl = keplerStart();
    double xl = 0.0;
    ASSERT_EQ(loose.solve(xl, yl.data(), 4.0 * qv::PI, 0, 0.0, 0.0), 1);
    // Looser velocity tolerances alone take fewer steps than the scalar run.
    EXPECT_LT(loose.nstep, scalar.nstep);
}

TEST(Dop853SharedLoop, DenseComponentSubsetMatchesTheFullInterpolant) {
    Kepler853 full;
    ASSERT_EQ(full.init(), 1);
    std::vector<double> y = keplerStart();
    double x = 0.0;
    ASSERT_EQ(full.solve(x, y.data(), 2.0 * qv::PI, 2, 0.0, 0.0), 1);

    // Components 3 and 0 only; the others have no dense output.
    class Subset : public Kepler853 {
    public:
        int solutionOutput(int nr, double xold_, double x_, const double*) override {
            if (nr >= 2) {
                const double xm = xold_ + 0.3 * (x_ - xold_);
                dense.push_back(denseValue(0, xm));
                dense.push_back(denseValue(3, xm));
                // The snapshot holds only the two listed components.
                snapshotCount = takeDenseSnapshot().count;
            }
            return 0;
        }
        unsigned snapshotCount = 0;
    } subset;
    subset.setDenseComponents(2);
    subset.icont[0] = 3;
    subset.icont[1] = 0;
    ASSERT_EQ(subset.init(), 1);
    y = keplerStart();
    x = 0.0;
    ASSERT_EQ(subset.solve(x, y.data(), 2.0 * qv::PI, 2, 0.0, 0.0), 1);
    // The full run stored four values per step and the subset two, so the two runs took the same
    // steps.
    ASSERT_EQ(subset.dense.size(), full.dense.size() / 2);
    for (std::size_t s = 0; s < subset.dense.size() / 2; ++s) {
        // Bit-for-bit equality: a smaller dense list does not change the steps or the interpolant.
        EXPECT_EQ(subset.dense[2 * s], full.dense[4 * s]);
        EXPECT_EQ(subset.dense[2 * s + 1], full.dense[4 * s + 3]);
    }
    EXPECT_EQ(subset.snapshotCount, 2u);
    testing::internal::CaptureStdout();
    // The last interpolant is still queried after solve; component 1 is not listed.
    EXPECT_EQ(subset.denseValue(1, x), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No dense output available for 1th component\n");
}

}  // namespace
