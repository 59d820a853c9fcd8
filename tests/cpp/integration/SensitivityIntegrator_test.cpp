// The variational integration against closed forms (the sensitivities of
// Kepler-like and logistic flows to their initial state), against central
// differences of whole integrations run with the same steps, its step
// control on the state alone, and its failure when the products cannot be
// evaluated.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OdeIntegrator.h"
#include "integration/DOP853.h"
#include "integration/OdeSystem.h"
#include "integration/SensitivityIntegrator.h"

namespace {

// y' = -y^2 (each component), y(x) = y0 / (1 + y0 x), dy/dy0 = 1 / (1 + y0 x)^2;
// and a rotation coupling two more components: u' = w v, v' = -w u with w = 1 + u^2 + v^2
// (a nonlinear oscillator whose frequency depends on the amplitude).
class TestSystem : public OdeSystem {
public:
    int dimension() const override { return 4; }
    void derivatives(double, const double* y, double* f) override {
        f[0] = -y[0] * y[0];
        f[1] = -y[1] * y[1];
        const double w = 1.0 + y[2] * y[2] + y[3] * y[3];
        f[2] = w * y[3];
        f[3] = -w * y[2];
    }
    bool hasJacobianProducts() const override { return true; }
    bool jacobianProducts(double, const double* y, int count, const double* v,
                          double* jv) override {
        if (failAt > 0.0 && y[0] < failAt) return false;
        const double w = 1.0 + y[2] * y[2] + y[3] * y[3];
        for (int j = 0; j < count; ++j) {
            const double* c = v + 4 * j;
            double* o = jv + 4 * j;
            o[0] = -2.0 * y[0] * c[0];
            o[1] = -2.0 * y[1] * c[1];
            const double dw = 2.0 * y[2] * c[2] + 2.0 * y[3] * c[3];
            o[2] = dw * y[3] + w * c[3];
            o[3] = -dw * y[2] - w * c[2];
        }
        return true;
    }
    double failAt = 0.0;
};

TEST(SensitivityIntegrator, LogisticColumnsMatchTheClosedForm) {
    for (int method : {SensitivityIntegrator::DOPRI5_METHOD, SensitivityIntegrator::DOP853_METHOD}) {
        TestSystem system;
        SensitivityIntegrator integrator(system, 2, method);
        integrator.setTolerances(1e-11, 1e-11);
        double y[4] = {1.5, 0.25, 0.3, 0.0};
        double V[8] = {1, 0, 0, 0, 0, 1, 0, 0};
        ASSERT_EQ(integrator.integrate(0.0, y, V, 2.0), 1);
        EXPECT_NEAR(y[0], 1.5 / (1.0 + 3.0), 1e-9);
        EXPECT_NEAR(V[0], 1.0 / 16.0, 1e-9) << method;
        EXPECT_NEAR(V[5], 1.0 / (1.5 * 1.5), 1e-9) << method;
        EXPECT_EQ(V[1], 0.0);
        EXPECT_EQ(V[4], 0.0);
        EXPECT_GT(integrator.rhsEvaluations(), 0);
    }
}

// The oscillator's sensitivities against central differences of plain
// integrations: the frequency grows with the amplitude, so the columns grow
// linearly in time (a test of the products themselves, not only of the
// integration of a linear equation).
TEST(SensitivityIntegrator, OscillatorColumnsMatchCentralDifferences) {
    for (int method : {SensitivityIntegrator::DOPRI5_METHOD, SensitivityIntegrator::DOP853_METHOD}) {
        TestSystem system;
        SensitivityIntegrator integrator(system, 2, method);
        integrator.setTolerances(1e-12, 1e-12);
        double y[4] = {1.0, 1.0, 0.6, 0.2};
        double V[8] = {0, 0, 1, 0, 0, 0, 0.3, 1};
        const double y0[4] = {y[0], y[1], y[2], y[3]};
        ASSERT_EQ(integrator.integrate(0.0, y, V, 10.0), 1);
        for (int j = 0; j < 2; ++j) {
            const double h = 1e-6;
            double yp[4], ym[4];
            for (int i = 0; i < 4; ++i) {
                yp[i] = y0[i] + h * (j == 0 ? (i == 2) : (i == 2 ? 0.3 : i == 3));
                ym[i] = 2 * y0[i] - yp[i];
            }
            OdeIntegrator plain(4, [&](double x, const double* z, double* f) {
                system.derivatives(x, z, f);
            });
            plain.setTolerances(1e-13, 1e-13);
            ASSERT_EQ(plain.init(0), 1);
            double x = 0.0;
            ASSERT_EQ(plain.solve(x, yp, 10.0, 0, 0.0, 0.0), 1);
            x = 0.0;
            ASSERT_EQ(plain.solve(x, ym, 10.0, 0, 0.0, 0.0), 1);
            for (int i = 2; i < 4; ++i)
                EXPECT_NEAR(V[4 * j + i], (yp[i] - ym[i]) / (2 * h), 1e-5 * (1 + std::fabs(V[4 * j + i])))
                    << "method " << method << " column " << j << " entry " << i;
        }
    }
}

// Only y is under step control: with the same tolerances the state follows a
// plain DOPRI5 integration of y bit for bit, with the same steps.
TEST(SensitivityIntegrator, StepsAreThoseOfTheStateAlone) {
    TestSystem system;
    SensitivityIntegrator integrator(system, 3, SensitivityIntegrator::DOPRI5_METHOD);
    integrator.setTolerances(1e-8, 1e-8);
    double y[4] = {1.0, 2.0, 0.5, -0.3};
    double V[12] = {1e6, 0, 0, 0, 0, 1e6, 0, 0, 0, 0, 1e6, 1e6};  // huge columns: no effect
    ASSERT_EQ(integrator.integrate(0.0, y, V, 5.0), 1);

    OdeIntegrator plain(4, [&](double x, const double* z, double* f) { system.derivatives(x, z, f); });
    plain.setTolerances(1e-8, 1e-8);
    ASSERT_EQ(plain.init(0), 1);
    double x = 0.0, z[4] = {1.0, 2.0, 0.5, -0.3};
    ASSERT_EQ(plain.solve(x, z, 5.0, 0, 0.0, 0.0), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(y[i], z[i]);
    EXPECT_EQ(integrator.steps(), plain.nstep);
    EXPECT_EQ(integrator.rhsEvaluations(), plain.nfcn);
}

TEST(SensitivityIntegrator, ProductsThatCannotBeEvaluatedEndTheIntegration) {
    TestSystem system;
    system.failAt = 0.5;  // y[0] falls below 0.5 at x = 1
    SensitivityIntegrator integrator(system, 1, SensitivityIntegrator::DOP853_METHOD);
    double y[4] = {1.0, 1.0, 0.0, 0.0};
    double V[4] = {1, 0, 0, 0};
    const double before[4] = {y[0], y[1], y[2], y[3]};
    EXPECT_EQ(integrator.integrate(0.0, y, V, 3.0), SensitivityIntegrator::NOT_EVALUABLE);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(y[i], before[i]);  // left as given
}

}  // namespace
