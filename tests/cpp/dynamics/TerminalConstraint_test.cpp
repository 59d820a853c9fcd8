#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "dynamics/TerminalConstraint.h"

namespace {

State makeTarget(double a, double e, double i, double aop, double raan) {
    State s;
    s.setSma(a);
    s.setInclination(i);
    s.setRightAscensionOfAscendingNode(raan);
    s.setArgumentOfPericenter(aop);
    s.setEccentricity(e);
    s.setSma(a);
    return s;
}

// Final vector with the given elements (a, ex, ey, hx, hy) and costates.
void fillFinal(double y[16], const double el[5], const double lam[5], double l12, double lm) {
    for (int k = 0; k < 16; ++k) y[k] = 0.0;
    for (int k = 0; k < 5; ++k) {
        y[k] = el[k];
        y[7 + k] = lam[k];
    }
    y[6] = 0.8;
    y[12] = l12;
    y[13] = lm;
    y[14] = 123.0;
}

std::unique_ptr<TerminalConstraintBase> make(int kind) {
    switch (kind) {
        case 0: return std::make_unique<ConstraintEnergy>();
        case 1: return std::make_unique<ConstraintOrbit>();
        case 2: return std::make_unique<ConstraintSmaEccInc>();
        case 3: return std::make_unique<ConstraintSmaExEyInc>();
        default: return std::make_unique<ConstraintSmaEccIncRaan>();
    }
}

// Number of target equations of each kind (the rest of f[0..4] are
// transversality conditions).
int equationCount(int kind) {
    switch (kind) {
        case 0: return 1;
        case 1: return 5;
        case 2: return 3;
        default: return 4;
    }
}

}  // namespace

TEST(TerminalConstraint, OrbitAtTargetGivesZeros) {
    ConstraintOrbit c;
    const State t = makeTarget(4.2e7, 0.01, 0.1, 0.2, 0.3);
    c.SetTarget(t);
    c.SetDistanceUnit(4.2e7);
    const double el[5] = {1.0, t.equinoctialP[1], t.equinoctialP[2], t.equinoctialP[3],
                          t.equinoctialP[4]};
    const double lam[5] = {0.3, 0.1, -0.2, 0.5, 0.7};
    double y[16], f[7];
    fillFinal(y, el, lam, 0.0, 0.0);
    ASSERT_TRUE(c.Evaluate(1.0, y, f));
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(f[k], 0.0, 1e-15) << k;
}

TEST(TerminalConstraint, EnergyIgnoresTheShapeOfTheFinalOrbit) {
    ConstraintEnergy c;
    c.SetTarget(makeTarget(2.0e7, 0.3, 0.4, 0.5, 0.6));
    c.SetDistanceUnit(1.0e7);
    const double lam[5] = {0.1, 0.2, 0.3, 0.4, 0.5};
    const double el1[5] = {2.5, 0.1, 0.2, 0.3, 0.4};
    const double el2[5] = {2.5, -0.3, 0.0, 0.9, -0.1};
    double y1[16], y2[16], f1[7], f2[7];
    fillFinal(y1, el1, lam, 0.7, 0.8);
    fillFinal(y2, el2, lam, 0.7, 0.8);
    c.Evaluate(1.0, y1, f1);
    c.Evaluate(1.0, y2, f2);
    EXPECT_DOUBLE_EQ(f1[0], 0.5);
    EXPECT_EQ(f1[0], f2[0]);
    // The free elements leave their costates as residuals.
    for (int k = 1; k < 5; ++k) EXPECT_EQ(f1[k], lam[k]);
}

TEST(TerminalConstraint, DistanceUnitDividesThePhysicalValueOnce) {
    for (int kind = 0; kind < 5; ++kind) {
        auto c = make(kind);
        c->SetTarget(makeTarget(3.0e7, 0.1, 0.2, 0.3, 0.4));
        c->SetDistanceUnit(1.0e7);
        c->SetDistanceUnit(1.0e7);
        EXPECT_DOUBLE_EQ(c->targetSma, 3.0) << kind;
        EXPECT_EQ(c->targetSmaPhysical, 3.0e7) << kind;
        EXPECT_FALSE(c->HasJacobian());
    }
}

TEST(TerminalConstraint, ArgumentOfPericentreTargetIsStored) {
    ConstraintSmaExEyInc c;
    c.SetTarget(makeTarget(4.2e7, 0.2, 0.5, 0.1, 0.3));
    EXPECT_NEAR(c.targetAop, 0.1, 1e-15);
    EXPECT_NEAR(c.targetRaan, 0.3, 1e-15);
    EXPECT_NEAR(c.targetEccSquared, 0.04, 1e-16);
    EXPECT_NEAR(c.targetTanHalfIncSquared, std::pow(std::tan(0.25), 2), 1e-16);
}

// The node is free under this kind: a final orbit of the target's shape and
// argument of pericentre meets it at any node, however the two angles behind
// the argument of pericentre fall on either side of +-pi.
TEST(TerminalConstraint, ArgumentOfPericentreMetAtAnyNode) {
    const double deg = std::acos(-1.0) / 180.0;
    ConstraintSmaExEyInc c;
    c.SetTarget(makeTarget(3.25e7, 0.2, 45.0 * deg, 156.0 * deg, 61.0 * deg));
    c.SetDistanceUnit(3.25e7);
    const double lam[5] = {0.3, 0.1, -0.2, 0.5, 0.7};
    for (double raan : {-170.0, -90.0, 0.0, 61.0, 100.0, 179.0}) {
        const State z = makeTarget(3.25e7, 0.2, 45.0 * deg, 156.0 * deg, raan * deg);
        const double el[5] = {1.0, z.equinoctialP[1], z.equinoctialP[2], z.equinoctialP[3],
                              z.equinoctialP[4]};
        double y[16], f[7];
        fillFinal(y, el, lam, 0.0, 0.0);
        ASSERT_TRUE(c.Evaluate(1.0, y, f));
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(f[k], 0.0, 1e-12) << "raan " << raan << " f" << k;
    }
    // Off the target by a small angle, the residual is that angle, of either sign.
    for (double d : {-0.01, 0.01}) {
        const State z = makeTarget(3.25e7, 0.2, 45.0 * deg, 156.0 * deg + d, -170.0 * deg);
        const double el[5] = {1.0, z.equinoctialP[1], z.equinoctialP[2], z.equinoctialP[3],
                              z.equinoctialP[4]};
        double y[16], f[7];
        fillFinal(y, el, lam, 0.0, 0.0);
        ASSERT_TRUE(c.Evaluate(1.0, y, f));
        EXPECT_NEAR(f[2], d, 1e-12);
    }
}

TEST(TerminalConstraint, LongitudeAndMassCostatesAreCopied) {
    for (int kind = 0; kind < 5; ++kind) {
        auto c = make(kind);
        c->SetTarget(makeTarget(3.0e7, 0.1, 0.2, 0.3, 0.4));
        c->SetDistanceUnit(3.0e7);
        const double el[5] = {1.1, 0.05, 0.02, 0.1, 0.2};
        const double lam[5] = {1, 2, 3, 4, 5};
        double y[16], f[7];
        fillFinal(y, el, lam, -0.125, 0.375);
        c->Evaluate(1.0, y, f);
        EXPECT_EQ(f[5], -0.125) << kind;
        EXPECT_EQ(f[6], 0.375) << kind;
    }
}

// Transversality, checked independently of the closed forms: at a point of the
// target set, any final costate that is a combination of the gradients of the
// target equations (the normal space of the set) must satisfy the remaining
// conditions, and a costate with a component along the admissible motion must
// not.  The gradients are taken by central differences of the constraint's own
// target equations.
class Transversality : public testing::TestWithParam<int> {};

TEST_P(Transversality, HoldsExactlyForNormalCostates) {
    const int kind = GetParam();
    const int m = equationCount(kind);
    std::mt19937 rng(7 + kind);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
        const double a = 1.0 + 0.5 * (u(rng) + 1.0);
        const double e = 0.05 + 0.3 * (u(rng) + 1.0) / 2.0;
        const double inc = 0.1 + 1.2 * (u(rng) + 1.0) / 2.0;
        const double aop = 3.0 * u(rng), raan = 3.0 * u(rng);
        auto c = make(kind);
        const State t = makeTarget(a, e, inc, aop, raan);
        c->SetTarget(t);
        c->SetDistanceUnit(1.0);
        const double el[5] = {a, t.equinoctialP[1], t.equinoctialP[2], t.equinoctialP[3],
                              t.equinoctialP[4]};
        const double zero[5] = {0, 0, 0, 0, 0};

        // Gradients of the target equations with respect to the five elements.
        double grad[5][5] = {};
        const double h = 1e-6;
        for (int j = 0; j < 5; ++j) {
            double yp[16], ym[16], fp[7], fm[7];
            double ep[5], em[5];
            for (int k = 0; k < 5; ++k) ep[k] = em[k] = el[k];
            ep[j] += h;
            em[j] -= h;
            fillFinal(yp, ep, zero, 0, 0);
            fillFinal(ym, em, zero, 0, 0);
            c->Evaluate(1.0, yp, fp);
            c->Evaluate(1.0, ym, fm);
            for (int r = 0; r < m; ++r) grad[r][j] = (fp[r] - fm[r]) / (2 * h);
        }
        // The target equations vanish at the target.
        double y[16], f[7];
        fillFinal(y, el, zero, 0, 0);
        c->Evaluate(1.0, y, f);
        for (int r = 0; r < m; ++r) EXPECT_NEAR(f[r], 0.0, 1e-12) << "kind " << kind << " eq " << r;

        double nu[5];
        for (int r = 0; r < m; ++r) nu[r] = u(rng);
        double lam[5] = {0, 0, 0, 0, 0};
        for (int r = 0; r < m; ++r)
            for (int j = 0; j < 5; ++j) lam[j] += nu[r] * grad[r][j];
        fillFinal(y, el, lam, 0, 0);
        c->Evaluate(1.0, y, f);
        for (int r = m; r < 5; ++r)
            EXPECT_NEAR(f[r], 0.0, 1e-7) << "kind " << kind << " condition " << r;

        // A costate along the rotation of the eccentricity vector (argument of
        // pericentre) or of the whole orbit about the pole (node) is seen by a
        // free-element condition whenever that motion is admissible.
        const double ex = el[1], ey = el[2], hx = el[3], hy = el[4];
        const double node[5] = {0, -ey, ex, -hy, hx};
        const double aopRot[5] = {0, -ey, ex, 0, 0};
        const bool aopFree = (kind == 0 || kind == 2 || kind == 4);
        const bool nodeFree = (kind == 0 || kind == 2 || kind == 3);
        if (aopFree) {
            fillFinal(y, el, aopRot, 0, 0);
            c->Evaluate(1.0, y, f);
            double worst = 0;
            for (int r = m; r < 5; ++r) worst = std::max(worst, std::fabs(f[r]));
            EXPECT_GT(worst, 1e-4) << "kind " << kind;
        }
        if (nodeFree) {
            fillFinal(y, el, node, 0, 0);
            c->Evaluate(1.0, y, f);
            double worst = 0;
            for (int r = m; r < 5; ++r) worst = std::max(worst, std::fabs(f[r]));
            EXPECT_GT(worst, 1e-4) << "kind " << kind;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, Transversality, testing::Values(0, 2, 3, 4));
