// Per-longitude equinoctial dynamics with costates: the Gauss matrix against
// Cartesian velocity increments, the costate rates against finite differences
// of the longitude-parametrised Hamiltonian, and the scaled units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "DynamicsTestSupport.h"
#include "HamiltonianOracle.h"
#include "dynamics/OptimalControl.h"
#include "dynamics/TDynamicsEquinoctial.h"
#include "dynamics/Thruster.h"
#include "orbit/Frame.h"

using namespace dyntest;

namespace {

// SI values in m^3/s^2 and metres, so the scaling tests can compare the derived units with
// hand-computed ones; the radius is also the reference radius of the J2 coefficient (see
// ConstructionDefaults, where the coefficient is J2 R^2).
const double kMuEarth = 398600640000000.0;
const double kRadiusEarth = 6378137.0;

// The second argument acts as the exhaust velocity: ConstructionDefaults expects an inverse
// exhaust velocity of 1/30000 for the default.
ThrusterData Nep(double thrust = 0.5, double g0Isp = 30000.0) { return ThrusterData(thrust, g0Isp); }

// Keplerian true-longitude rate (mu = 1): h / r^2 = sqrt(p) / r^2.
double LongitudeRate(const double el[5], double L) {
    // Semi-latus rectum p = a (1 - f^2 - g^2) from el[0], el[1], el[2]; for the circular case {1,
    // 0, 0} at L = 0 this gives p = r = 1 and a rate of 1, the value
    // CircularEquatorialTangentialCase expects for f[5].
    const double p = el[0] * (1.0 - el[1] * el[1] - el[2] * el[2]);
    const double r = p / (1.0 + el[1] * std::cos(L) + el[2] * std::sin(L));
    return std::sqrt(p) / (r * r);
}

// Time-optimal Hamiltonian H = lambda.G u / m - lm / c - 1 with u held fixed.
double Hamiltonian(const double el[5], double m, double L, const double lam[7], const double u[3],
                   double invC) {
    // Only lam[0..4] and lam[6] enter; lam[5] is never read, so the finite differences below never
    // touch the longitude costate.
    double G[5][3];
    TDynamicsEquinoctial::GaussMatrix(el, L, G);
    double lGu = 0.0;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) lGu += lam[i] * G[i][j] * u[j];
    // The mass term uses the constant rate -invC, the same value the state-rate test expects for
    // f[6].
    return lGu / m - lam[6] * invC - 1.0;
}

// Both reference lengths equal 42164000 m, so the distance unit is 42164000 m, and SetScaling
// makes the scaled mu 1 (see the Scaling tests), which is what LongitudeRate assumes.
class EquinoctialDynamicsTest : public ::testing::Test {
protected:
    EquinoctialDynamicsTest() : dyn(kMuEarth, 1.08263e-3, kRadiusEarth, Nep()) {
        dyn.SetScaling(42164000.0, 42164000.0, 1500.0);
    }
    // Layout of y used throughout: 0..4 elements, 5 an ignored longitude slot, 6 mass, 7..13
    // costates, 14 theta, 15 time; a fresh record is filled on every call.
    void Evaluate(const double y[16], double L, double f[16]) {
        DynamicsRecord rec;
        dyn.LoadState(L, y, rec);
        dyn.ComputeDerivatives(L, rec, f);
    }
    TDynamicsEquinoctial dyn;
};

}  // namespace

// The Gauss matrix maps a velocity increment to the change of the elements:
// apply +-dv along T (velocity), N (W x T) and W (angular momentum) to the
// Cartesian state and convert back.
TEST(GaussMatrix, MatchesCartesianVelocityIncrements) {
    // Fixed seed, so any failing trial number reproduces.
    std::mt19937 rng(11);
    const double dv = 1e-6;
    for (int trial = 0; trial < 200; ++trial) {
        // The second argument caps the eccentricity of the random point (0.8 here).
        const TestPoint p = RandomPoint(rng, 0.8);
        const std::array<double, 5> el = {p.y[0], p.y[1], p.y[2], p.y[3], p.y[4]};
        Vec3 r, v;
        ToCartesian(el, p.L, r, v);
        const Vec3 T = Scale(v, 1.0 / Norm(v));
        const Vec3 h = Cross(r, v);
        const Vec3 W = Scale(h, 1.0 / Norm(h));
        // N = W x T completes a right-handed frame with T along v and W along h, the column order
        // of G.
        const Vec3 N = Cross(W, T);
        const Vec3 axes[3] = {T, N, W};

        double G[5][3];
        TDynamicsEquinoctial::GaussMatrix(el.data(), p.L, G);
        for (int j = 0; j < 3; ++j) {
            // Position is held fixed and only the velocity moves, so the central difference is the
            // element change per unit impulse along axes[j], i.e. column j of G.
            const auto plus = FromCartesian(r, Add(v, Scale(axes[j], dv)));
            const auto minus = FromCartesian(r, Add(v, Scale(axes[j], -dv)));
            for (int k = 0; k < 5; ++k) {
                const double numeric = (plus[k] - minus[k]) / (2.0 * dv);
                // Relative tolerance 2e-6, because the difference quotient carries truncation and
                // rounding error at dv = 1e-6.
                EXPECT_NEAR(G[k][j], numeric, 2e-6 * (1.0 + std::fabs(numeric)))
                    << "trial " << trial << " row " << k << " column " << j;
            }
        }
    }
}

// Sanity check of the test's own conversion: elements -> Cartesian -> elements.
TEST(GaussMatrix, TestConversionRoundTrips) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 50; ++trial) {
        const TestPoint p = RandomPoint(rng, 0.9);
        const std::array<double, 5> el = {p.y[0], p.y[1], p.y[2], p.y[3], p.y[4]};
        Vec3 r, v;
        ToCartesian(el, p.L, r, v);
        double L = 0.0;
        // The extra pointer returns the recovered true longitude alongside the five elements.
        const auto back = FromCartesian(r, v, &L);
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(back[k], el[k], 1e-11 * (1.0 + std::fabs(el[k])));
        // Longitudes are compared modulo 2 pi: a recovered L that differs by 2 pi still gives a
        // remainder of 0.
        EXPECT_NEAR(std::remainder(L - p.L, 2.0 * kPi), 0.0, 1e-11);
    }
}

TEST_F(EquinoctialDynamicsTest, StateRatesAreGaussMatrixTimesControlOverMass) {
    std::mt19937 rng(21);
    const double invC = dyn.GetInverseExhaustVelocity();
    for (int trial = 0; trial < 100; ++trial) {
        const TestPoint p = RandomPoint(rng);
        double f[16];
        Evaluate(p.y, p.L, f);
        double u[3];
        double state[7], costate[7];
        // The control law needs the true longitude in slot 5, while y[5] is ignored by the
        // dynamics, so it is overwritten with p.L.
        std::memcpy(state, p.y, sizeof(state));
        std::memcpy(costate, p.y + 7, sizeof(costate));
        state[5] = p.L;
        MinTimeOptimalControl law(&dyn, 0);
        law.ComputeCommand(u, state, costate);
        double G[5][3];
        TDynamicsEquinoctial::GaussMatrix(p.y, p.L, G);
        for (int k = 0; k < 5; ++k) {
            // Expected rate is G u divided by the mass y[6], with u taken from the same law the
            // dynamics uses.
            const double expected = (G[k][0] * u[0] + G[k][1] * u[1] + G[k][2] * u[2]) / p.y[6];
            EXPECT_NEAR(f[k], expected, 1e-12 * (1.0 + std::fabs(expected)));
        }
        // Compared with the Keplerian h / r^2 at mu = 1 even though the fixture has J2 set.
        EXPECT_NEAR(f[5], LongitudeRate(p.y, p.L), 1e-12 * f[5]);
        // Exact equality: the mass rate is the constant -invC at these points.
        EXPECT_EQ(f[6], -invC);
        // Theta rate is zero and the time slot rate is exactly 1 in these expectations.
        EXPECT_EQ(f[14], 0.0);
        EXPECT_EQ(f[15], 1.0);
    }
}

// f[7+k] = -L' d(H/L')/dx_k with u held at its optimum; f[13] = -dH/dm;
// f[12] = D = -H.  Central differences at many random elliptic, inclined points.
TEST_F(EquinoctialDynamicsTest, CostateRatesMatchFiniteDifferencesOfHamiltonianOverLongitudeRate) {
    std::mt19937 rng(7);
    const double invC = dyn.GetInverseExhaustVelocity();
    for (int trial = 0; trial < 300; ++trial) {
        const TestPoint p = RandomPoint(rng, 0.7);
        double f[16];
        Evaluate(p.y, p.L, f);

        double state[7], lam[7];
        std::memcpy(state, p.y, sizeof(state));
        std::memcpy(lam, p.y + 7, sizeof(lam));
        state[5] = p.L;
        double u[3];
        MinTimeOptimalControl law(&dyn, 0);
        law.ComputeCommand(u, state, lam);

        const double m = p.y[6];
        double el[5];
        std::memcpy(el, p.y, sizeof(el));
        const double Ldot = LongitudeRate(el, p.L);
        const double H = Hamiltonian(el, m, p.L, lam, u, invC);
        // The longitude-costate rate f[12] must equal -H evaluated with the optimal u held fixed.
        EXPECT_NEAR(f[12], -H, 1e-12 * (1.0 + std::fabs(H))) << "trial " << trial;

        for (int k = 0; k < 5; ++k) {
            // Step is relative for a (element 0) and absolute 1e-6 for the dimensionless f, g, h,
            // k.
            const double step = 1e-6 * (k == 0 ? el[0] : 1.0);
            double ep[5], em[5];
            std::memcpy(ep, el, sizeof(el));
            std::memcpy(em, el, sizeof(el));
            ep[k] += step;
            em[k] -= step;
            // H is divided by L' because rates are per unit longitude; L' depends on the elements,
            // so it is differenced along with H.
            const double gp = Hamiltonian(ep, m, p.L, lam, u, invC) / LongitudeRate(ep, p.L);
            const double gm = Hamiltonian(em, m, p.L, lam, u, invC) / LongitudeRate(em, p.L);
            // Multiplying back by L' gives f[7+k] = -L' d(H/L')/dx_k, matching the test's stated
            // form.
            const double expected = -Ldot * (gp - gm) / (2.0 * step);
            EXPECT_NEAR(f[7 + k], expected, 1e-6 * (1.0 + std::fabs(expected)))
                << "trial " << trial << " element " << k;
        }
        // L' does not depend on mass, so the mass costate rate is plain -dH/dm, differenced with a
        // step relative to m.
        const double dm = 1e-6 * m;
        const double dHdm = (Hamiltonian(el, m + dm, p.L, lam, u, invC) -
                             Hamiltonian(el, m - dm, p.L, lam, u, invC)) / (2.0 * dm);
        EXPECT_NEAR(f[13], -dHdm, 1e-6 * (1.0 + std::fabs(dHdm))) << "trial " << trial;
    }
}

// Every rate against the Hamiltonian H/L' differentiated exactly (automatic
// differentiation of an independent statement of G, H and L'): the state
// rates dH/dlambda, the costate rates with the 18 hand-expanded partial
// derivatives of G, -dH/dm, D = -H and L'.  Elliptic points up to e = 0.8.
TEST_F(EquinoctialDynamicsTest, RatesMatchTheHamiltonianDifferentiatedExactly) {
    std::mt19937 rng(17);
    const double invC = dyn.GetInverseExhaustVelocity();
    double worst = 0.0;
    for (int trial = 0; trial < 500; ++trial) {
        const TestPoint p = RandomPoint(rng, 0.8);
        double f[16], exact[16];
        Evaluate(p.y, p.L, f);
        // The oracle is independent code, so agreement to 1e-12 checks all 16 rates, including the
        // hand-expanded partials of G.
        oracle::RatesFromHamiltonian(p.y, p.L, invC, exact);
        for (int k = 0; k < 16; ++k) {
            const double err = std::fabs(f[k] - exact[k]) / (1.0 + std::fabs(exact[k]));
            worst = std::max(worst, err);
            EXPECT_LE(err, 1e-12) << "trial " << trial << " rate " << k;
        }
    }
    // The worst relative error is reported as a test property so it can be tracked across runs
    // even when every trial passes.
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty("worst_relative_error", text);
}

TEST_F(EquinoctialDynamicsTest, RatesDoNotDependOnThetaOrTheLongitudeCostate) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 20; ++trial) {
        TestPoint p = RandomPoint(rng);
        double f1[16], f2[16];
        Evaluate(p.y, p.L, f1);
        // Perturbs theta, the longitude costate, time and the ignored slot 5; every rate must stay
        // bit-identical, so none of these inputs may be read by ComputeDerivatives.
        p.y[14] *= 17.0;
        p.y[12] += 3.0;
        p.y[15] += 1.0;
        p.y[5] += 1.0;  // the longitude slot: x is the longitude
        Evaluate(p.y, p.L, f2);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(f1[k], f2[k]) << k;
    }
}

TEST(EquinoctialDynamics, CircularEquatorialTangentialCase) {
    // mu = 1, no J2, unit radius, thrust 1 and exhaust velocity 4; no SetScaling, so every scale
    // stays 1.
    TDynamicsEquinoctial dyn(1.0, 0.0, 1.0, Nep(1.0, 4.0));
    // Circular equatorial orbit at a = 1, mass 1, only lambda_a = 1 nonzero among the costates,
    // theta 1, time 0.
    const double y[16] = {1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0};
    DynamicsRecord rec;
    dyn.LoadState(0.0, y, rec);
    double f[16];
    dyn.ComputeDerivatives(0.0, rec, f);
    // Full thrust along T gives da/dt = 2 a^(3/2) / sqrt(mu) = 2, and L' = 1 leaves it unchanged
    // per longitude.
    EXPECT_DOUBLE_EQ(f[0], 2.0);
    EXPECT_DOUBLE_EQ(f[1], 2.0);  // thrusting along v at L = 0 pushes the pericentre to L = 0
    for (int k = 2; k < 5; ++k) EXPECT_NEAR(f[k], 0.0, 1e-15) << k;
    EXPECT_DOUBLE_EQ(f[5], 1.0);
    // Mass rate is -1/c = -1/4.
    EXPECT_DOUBLE_EQ(f[6], -0.25);
    // H = lambda_a * 2 / m - 0 - 1 = 1, so D = -H = -1.
    EXPECT_DOUBLE_EQ(f[12], -1.0);
    // -dH/dm = lambda.G u / m^2 = 2 / 1 = 2.
    EXPECT_DOUBLE_EQ(f[13], 2.0);
    // lambda_a rate: 1.5 D / a - (|S| + 2 la G_aT uT) / (2 a m) = -1.5 - 3.
    EXPECT_DOUBLE_EQ(f[7], -4.5);
}

TEST(EquinoctialDynamics, LoadStateFillsTheRecord) {
    TDynamicsEquinoctial dyn(kMuEarth, 0.0, kRadiusEarth, Nep());
    dyn.SetScaling(7e6, 7e6, 1000.0);
    double y[16];
    for (int k = 0; k < 16; ++k) y[k] = 0.01 * (k + 1);
    y[6] = 0.9;
    DynamicsRecord rec;
    // LoadState reports success and copies state, costates, theta and time verbatim; the element
    // and element-costate arrays are the same values as state and costate.
    EXPECT_TRUE(dyn.LoadState(0.25, y, rec));
    EXPECT_EQ(rec.time, y[15]);
    EXPECT_EQ(rec.x, 0.25);
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(rec.state[k], y[k]);
        EXPECT_EQ(rec.costate[k], y[7 + k]);
        EXPECT_EQ(rec.elementCostates[k], y[7 + k]);
    }
    for (int k = 0; k < 6; ++k) EXPECT_EQ(rec.elements[k], y[k]);
    EXPECT_EQ(rec.mass, y[6]);
    EXPECT_EQ(rec.theta, y[14]);
    Thruster* th = dyn.GetThruster();
    EXPECT_EQ(rec.thrustValue, th->thrust);
    // Mass flow is thrust divided by exhaust velocity; DOUBLE_EQ because it is a computed
    // quotient.
    EXPECT_DOUBLE_EQ(rec.massFlowValue, th->thrust / th->exhaustVelocity);
    EXPECT_EQ(rec.exhaustVelocityValue, th->exhaustVelocity);
}

class MassCheck : public ::testing::TestWithParam<double> {};

TEST_P(MassCheck, TinyOrNegativeMassIsRejected) {
    TDynamicsEquinoctial dyn(kMuEarth, 0.0, kRadiusEarth, Nep());
    // Mass comes from the parameter; every other value is a valid elliptic state.
    double y[16] = {1, 0.1, 0.1, 0.1, 0.1, 0, GetParam(), 1, 0, 0, 0, 0, 0, 0, 1, 0};
    DynamicsRecord rec;
    try {
        dyn.LoadState(0.0, y, rec);
        FAIL() << "no exception";
    } catch (const LtException& e) {
        // The same message is expected for zero, tiny and negative masses alike.
        EXPECT_STREQ(e.what(), "TDynamicsEquinoctial: mass is zero!");
    }
    try {
        dyn.SetInitialConditions(y);
        FAIL() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "TDynamicsEquinoctial: mass is zero in SetInitialConditions!");
    }
    double o1 = 0, o2 = 0;
    // GetThrottle rejects the same masses, reading mass from y[6] through the state pointer.
    EXPECT_THROW(dyn.GetThrottle(0.0, y, y + 7, o1, o2), LtException);
}

// 9.9e-15 must also be rejected, so the cutoff lies above it, not just at zero.
INSTANTIATE_TEST_SUITE_P(Masses, MassCheck, ::testing::Values(0.0, 1e-15, -1.0, 9.9e-15));

TEST(EquinoctialDynamics, SetInitialConditionsClearsLongitudeAndTimeAndResetsMode) {
    TDynamicsEquinoctial dyn(kMuEarth, 0.0, kRadiusEarth, Nep());
    // A nonzero mode set beforehand must be cleared by SetInitialConditions.
    dyn.SetMode(3);
    double y[16];
    for (int k = 0; k < 16; ++k) y[k] = k + 1.0;
    dyn.SetInitialConditions(y);
    EXPECT_EQ(dyn.GetMode(), 0);
    const double* s = dyn.GetInitialState();
    // Every slot is copied except the longitude slot 5 and time slot 15, which are forced to 0.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(s[k], (k == 5 || k == 15) ? 0.0 : y[k]) << k;
}

TEST(EquinoctialDynamics, SetInitialConditionsAndThrusterReloadsPhysicalThruster) {
    TDynamicsEquinoctial dyn(kMuEarth, 0.0, kRadiusEarth, Nep());
    dyn.SetScaling(7e6, 7e6, 1000.0);
    // Entries past index 6 are zero-initialised.
    double y[16] = {1, 0, 0, 0, 0, 0, 1};
    dyn.SetInitialConditionsAndThruster(y, Nep(0.7, 20000.0));
    // Right after reloading, the thruster holds the physical thrust 0.7 unscaled, even though
    // scaling was set before; UpdateScaling must be called to get scaled values.
    EXPECT_EQ(dyn.GetThruster()->thrustPhysical, 0.7);
    EXPECT_EQ(dyn.GetThruster()->thrust, 0.7);
    dyn.UpdateScaling();
    const double VU = dyn.GetVelocityUnit();
    // After UpdateScaling the exhaust velocity is 20000 divided by the velocity unit.
    EXPECT_DOUBLE_EQ(dyn.GetThruster()->exhaustVelocity, 20000.0 / VU);
}

TEST(EquinoctialDynamics, ConstructionDefaults) {
    TDynamicsEquinoctial dyn(kMuEarth, 1e-3, kRadiusEarth, Nep(0.5, 30000.0));
    EXPECT_EQ(dyn.GetType(), 4);
    EXPECT_EQ(dyn.GetMode(), 0);
    EXPECT_EQ(dyn.GetFrame(), EME2000);
    EXPECT_EQ(dyn.GetMu().first, kMuEarth);
    EXPECT_EQ(dyn.GetMu().second, kMuEarth);
    double s[5];
    dyn.GetScales(s);
    for (double v : s) EXPECT_EQ(v, 1.0);
    EXPECT_DOUBLE_EQ(dyn.GetInverseExhaustVelocity(), 1.0 / 30000.0);
    ASSERT_NE(dyn.GetControlLaw(), nullptr);
    EXPECT_NE(dynamic_cast<MinTimeOptimalControl*>(dyn.GetControlLaw()), nullptr);
    // The zonal coefficient stored is J2 R^2: 1e-3 * 6378137^2.
    EXPECT_DOUBLE_EQ(dyn.GetZonal()->GetCoefficient(), 1e-3 * kRadiusEarth * kRadiusEarth);
    double o1 = 0, o2 = 0;
    const double st[7] = {1, 0, 0, 0, 0, 0, 1}, co[7] = {1, 0, 0, 0, 0, 0, 0};
    dyn.GetThrottle(0.3, st, co, o1, o2);
    // With these inputs both throttle outputs are exactly 1.
    EXPECT_EQ(o1, 1.0);
    EXPECT_EQ(o2, 1.0);
    dyn.SetMuScale(0.5);
    // Only the second mu is scaled; the first stays physical.
    EXPECT_EQ(dyn.GetMu().second, 0.5 * kMuEarth);
}

struct ScalingCase {
    // In all three cases expectedDU is the larger of a and b.
    double a, b, massUnit, expectedDU;
};

class Scaling : public ::testing::TestWithParam<ScalingCase> {};

TEST_P(Scaling, UnitsFollowFromTheProblem) {
    const ScalingCase sc = GetParam();
    const double Fth = 0.5, c0 = 30000.0, J2 = 1.08263e-3;
    TDynamicsEquinoctial dyn(kMuEarth, J2, kRadiusEarth, Nep(Fth, c0));
    dyn.SetScaling(sc.a, sc.b, sc.massUnit);
    // VU = sqrt(mu/DU), TU = sqrt(DU^3/mu); for DU = 7e6, VU is about 7546 m/s.
    const double DU = sc.expectedDU, VU = std::sqrt(kMuEarth / DU);
    const double TU = std::sqrt(DU * DU * DU / kMuEarth);
    double s[5];
    dyn.GetScales(s);
    EXPECT_EQ(s[0], DU);
    EXPECT_EQ(s[1], kMuEarth);
    EXPECT_EQ(s[2], sc.massUnit);
    // F~ is the thrust acceleration at the mass unit in units of mu/DU^2.
    EXPECT_NEAR(s[3], (Fth / sc.massUnit) / (DU / (TU * TU)), 1e-14 * s[3]);
    EXPECT_NEAR(s[4], VU, 1e-15 * VU);
    EXPECT_DOUBLE_EQ(dyn.GetMu().second, 1.0);
    EXPECT_NEAR(dyn.GetThruster()->thrust, s[3], 1e-14 * s[3]);
    EXPECT_NEAR(dyn.GetThruster()->exhaustVelocity, c0 / VU, 1e-14 * c0 / VU);
    EXPECT_NEAR(dyn.GetInverseExhaustVelocity(), VU / c0, 1e-15 * VU / c0);
    // J2 scales by (R/DU)^2 because lengths are measured in DU.
    EXPECT_NEAR(dyn.GetZonal()->GetCoefficientScaled(), J2 * (kRadiusEarth / DU) * (kRadiusEarth / DU),
                1e-15 * J2);
    EXPECT_EQ(dyn.GetZonal()->GetMuScaled(), 1.0);
    // Thruster queries in scaled units.
    const double pv[6] = {};
    // Thrust queries ignore time and position here and return the stored scaled thrust.
    EXPECT_EQ(dyn.GetThruster()->Thrust(0.0, pv), dyn.GetThruster()->thrust);
    EXPECT_DOUBLE_EQ(dyn.GetThruster()->MassFlowRate(0.0, pv), s[3] / (c0 / VU));
}

INSTANTIATE_TEST_SUITE_P(Cases, Scaling,
                         ::testing::Values(ScalingCase{7e6, 6e6, 1000.0, 7e6},
                                           ScalingCase{6e6, 7e6, 1000.0, 7e6},
                                           ScalingCase{42164e3, 42164e3, 2500.0, 42164e3}));

TEST(EquinoctialDynamics, ScalingIsIdempotentAndReproducibleFromScales) {
    TDynamicsEquinoctial dyn(kMuEarth, 1.08263e-3, kRadiusEarth, Nep());
    dyn.SetScaling(2.6e7, 2.6e7, 1200.0);
    // Captures the five scales plus the derived scaled quantities so whole states can be compared
    // slot by slot.
    auto snapshot = [&](double out[10]) {
        dyn.GetScales(out);
        out[5] = dyn.GetThruster()->thrust;
        out[6] = dyn.GetThruster()->exhaustVelocity;
        out[7] = dyn.GetInverseExhaustVelocity();
        out[8] = dyn.GetMu().second;
        out[9] = dyn.GetZonal()->GetCoefficientScaled();
    };
    double first[10], again[10], restored[10];
    snapshot(first);
    // Repeated UpdateScaling and SetScaling must not compound: results stay bit-identical, so
    // scaling is recomputed from physical values each time.
    dyn.UpdateScaling();
    dyn.UpdateScaling();
    dyn.SetScaling(2.6e7, 2.6e7, 1200.0);
    snapshot(again);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(first[k], again[k]) << k;

    TDynamicsEquinoctial other(kMuEarth, 1.08263e-3, kRadiusEarth, Nep());
    double scales[5];
    dyn.GetScales(scales);
    // Applying the saved scales twice to a fresh object must reproduce exactly the same scaled
    // quantities.
    other.SetScales(scales);
    other.SetScales(scales);
    double o[10];
    other.GetScales(o);
    o[5] = other.GetThruster()->thrust;
    o[6] = other.GetThruster()->exhaustVelocity;
    o[7] = other.GetInverseExhaustVelocity();
    o[8] = other.GetMu().second;
    o[9] = other.GetZonal()->GetCoefficientScaled();
    for (int k = 0; k < 10; ++k) restored[k] = o[k];
    for (int k = 0; k < 10; ++k) EXPECT_EQ(first[k], restored[k]) << k;
}

TEST(EquinoctialDynamics, ControlLawErrorsPassThroughComputeDerivatives) {
    TDynamicsEquinoctial dyn(1.0, 0.0, 1.0, Nep(1.0, 1.0));
    // f^2 + g^2 = 0.64 + 0.49 = 1.13 > 1, so p = a(1 - 1.13) is negative; LoadState still succeeds
    // and the error must come from ComputeDerivatives.
    double y[16] = {1, 0.8, 0.7, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0};
    DynamicsRecord rec;
    dyn.LoadState(0.0, y, rec);
    double f[16];
    EXPECT_THROW(dyn.ComputeDerivatives(0.0, rec, f), LtException);
    y[1] = 0.1;
    y[2] = 0.0;
    // With all costates zero the control law has no thrust direction and must throw.
    y[7] = 0.0;  // all costates zero: no direction
    dyn.LoadState(0.0, y, rec);
    EXPECT_THROW(dyn.ComputeDerivatives(0.0, rec, f), LtException);
}
