// The propagator layer over an ODE system: the integrator sees the system's
// right-hand side only, with the default tolerances.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "integration/NumericalPropagator.h"

namespace {

// y'' = -y as a first-order system, counting its evaluations.
class Oscillator : public OdeSystem {
public:
    int dimension() const override { return 2; }
    void derivatives(double, const double* y, double* dy) override {
        dy[0] = y[1];
        dy[1] = -y[0];
        ++calls;
    }
    int calls = 0;
};

// Keeps the last state of every callback, as a concrete propagator must.
class Keeping : public NumericalPropagator {
public:
    using NumericalPropagator::NumericalPropagator;
    int solutionOutput(int, double, double, const double* y) override {
        for (int k = 0; k < n; ++k) lastState[k] = y[k];
        ++callbacks;
        return 0;
    }
    int callbacks = 0;
};

TEST(NumericalPropagator, IntegratesTheSystemItIsGiven) {
    Oscillator oscillator;
    Keeping p(2, &oscillator, 51);
    EXPECT_EQ(p.getSystem(), &oscillator);
    EXPECT_EQ(p.dimensionOfState(), 2);
    ASSERT_EQ(p.init(1), 1);
    double x = 0.0;
    std::vector<double> y{1.0, 0.0};
    const double xend = 10.0;
    ASSERT_EQ(p.solve(x, y.data(), xend, 1, 0.0, 0.0), 1);
    // The default tolerances (1e-12 absolute, 1e-10 relative) over a few periods.
    EXPECT_NEAR(y[0], std::cos(xend), 1e-8);
    EXPECT_NEAR(y[1], -std::sin(xend), 1e-8);
    EXPECT_EQ(p.getLastState()[0], y[0]);
    EXPECT_EQ(p.getLastState()[1], y[1]);
    EXPECT_EQ(oscillator.calls, p.nfcn);
    EXPECT_EQ(p.callbacks, p.naccpt + 1);
}

}  // namespace
