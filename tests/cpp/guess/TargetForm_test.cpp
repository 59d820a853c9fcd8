#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "guess/TargetForm.h"
#include "orbit/State.h"
#include "records/LtProblem.h"

namespace {

constexpr double MU = 398600.4418e9;
constexpr double DEG = M_PI / 180.0;

struct FormCase {
    int kind;
    double e, i;
    TargetForm expected;
};

class RegularForm : public testing::TestWithParam<FormCase> {};

// A circular target fixes ex = ey = 0 rather than e^2 = 0, an equatorial one
// hx = hy = 0 rather than i = 0; a regular target keeps the user's kind.
TEST_P(RegularForm, IsChosenFromTheTarget) {
    const FormCase c = GetParam();
    EXPECT_EQ(regularTargetForm(c.kind, c.e, c.i), c.expected)
        << "kind " << c.kind << " e " << c.e << " i " << c.i;
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, RegularForm,
    testing::Values(FormCase{C_ENERGY, 0.0, 0.0, TargetForm::Energy},
                    FormCase{C_ORBIT, 0.0, 0.0, TargetForm::Orbit},
                    FormCase{C_SMA_ECC_INC, 0.1, 0.5, TargetForm::SmaEccInc},
                    FormCase{C_SMA_ECC_INC, 0.0, 0.5, TargetForm::OrbitFreeNode},
                    FormCase{C_SMA_ECC_INC, 0.1, 0.0, TargetForm::SmaEccIncRaan},
                    FormCase{C_SMA_ECC_INC, 0.0, 0.0, TargetForm::Orbit},
                    FormCase{C_SMA_ECC_INC_AOP, 0.1, 0.5, TargetForm::SmaEccIncAop},
                    FormCase{C_SMA_ECC_INC_AOP, 0.0, 0.5, TargetForm::OrbitFreeNode},
                    FormCase{C_SMA_ECC_INC_AOP, 0.1, 0.0, TargetForm::Orbit},
                    FormCase{C_SMA_ECC_INC_RAAN, 0.1, 0.0, TargetForm::SmaEccIncRaan},
                    FormCase{C_SMA_ECC_INC_RAAN, 0.0, 0.5, TargetForm::Orbit}));

TEST(RegularForm, RefusesAnUnknownKind) {
    EXPECT_THROW(regularTargetForm(7, 0.1, 0.1), LtException);
    EXPECT_THROW(targetFormOfKind(-1), LtException);
}

// A final vector at the target with given costates.
void finalVector(const State& target, const double lambda[5], double y[16]) {
    for (int k = 0; k < 16; ++k) y[k] = 0.0;
    y[0] = 1.0;  // in DU = target semi-major axis
    for (int k = 1; k < 5; ++k) y[k] = target.equinoctialP[k];
    for (int k = 0; k < 5; ++k) y[7 + k] = lambda[k];
}

// Transversality of the free node at fixed ex, ey and i: a final costate
// built from the gradients of the four target equations (the normal space of
// the admissible set) satisfies it, a costate along the free motion (the node
// turning, (hx, hy) -> (-hy, hx)) does not.
TEST(ConstraintOrbitFreeNode, TransversalityIsTheFreeNodeDirection) {
    const State target(42164e3, 0.2, 40 * DEG, 30 * DEG, 70 * DEG, 0.0, nullptr, MU);
    ConstraintOrbitFreeNode c;
    c.SetTarget(target);
    c.SetDistanceUnit(42164e3);
    const double hx = target.equinoctialP[3], hy = target.equinoctialP[4];
    const double eta = std::hypot(hx, hy);
    const double di = 2.0 / (1.0 + eta * eta) / eta;  // d i / d|h|
    // Gradients of a, ex, ey, i with respect to (a, ex, ey, hx, hy), mixed.
    const double normal[5] = {0.3, -1.2, 0.7, 2.5 * di * hx, 2.5 * di * hy};
    double y[16], f[7];
    finalVector(target, normal, y);
    ASSERT_TRUE(c.Evaluate(1.0, y, f));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(f[k], 0.0, 1e-15) << k;
    EXPECT_NEAR(f[4], 0.0, 1e-14);
    const double along[5] = {0.0, 0.0, 0.0, -hy, hx};
    finalVector(target, along, y);
    c.Evaluate(1.0, y, f);
    EXPECT_GT(std::fabs(f[4]), 0.01);
    // Turning the node leaves the four target residuals unchanged.
    y[3] = hx * std::cos(0.4) - hy * std::sin(0.4);
    y[4] = hx * std::sin(0.4) + hy * std::cos(0.4);
    c.Evaluate(1.0, y, f);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(f[k], 0.0, 1e-14) << k;
}

// The argument of pericentre residual of the form is continuous across the
// cut of either angle.
TEST(TargetForm, ArgumentOfPericentreIsContinuousAcrossTheAngleCuts) {
    const State target(30000e3, 0.3, 30 * DEG, 170 * DEG, 20 * DEG, 0.0, nullptr, MU);
    const std::unique_ptr<TerminalConstraintBase> c =
        makeTargetConstraint(TargetForm::SmaEccIncAop);
    c->SetTarget(target);
    c->SetDistanceUnit(30000e3);
    // The same orbit shape with the node turned by -30 deg: the pericentre
    // longitude (190 deg - 30 deg) stays on one side of the cut, the node
    // (20 - 30 deg) crosses zero - no cut; turned by +170 deg the longitude
    // of pericentre crosses 180 deg.
    for (double turn : {-30.0, 170.0, -175.0}) {
        const double raan = (20.0 + turn) * DEG, w = 170.0 * DEG;
        const State s(30000e3, 0.3, 30 * DEG, w, raan, 0.0, nullptr, MU);
        const double lambda[5] = {0, 0, 0, 0, 0};
        double y[16], f[7];
        finalVector(s, lambda, y);
        c->Evaluate(1.0, y, f);
        EXPECT_NEAR(f[2], 0.0, 1e-12) << turn;
    }
}

TEST(TargetForm, CostateResidualsPerForm) {
    // Energy: only a is an element equation.
    EXPECT_FALSE(isCostateResidual(TargetForm::Energy, 0));
    for (int k = 1; k < 7; ++k) EXPECT_TRUE(isCostateResidual(TargetForm::Energy, k));
    for (int k = 0; k < 5; ++k) EXPECT_FALSE(isCostateResidual(TargetForm::Orbit, k));
    EXPECT_TRUE(isCostateResidual(TargetForm::SmaEccInc, 3));
    EXPECT_FALSE(isCostateResidual(TargetForm::SmaEccInc, 2));
    EXPECT_TRUE(isCostateResidual(TargetForm::OrbitFreeNode, 4));
    EXPECT_FALSE(isCostateResidual(TargetForm::OrbitFreeNode, 3));
}

}  // namespace
