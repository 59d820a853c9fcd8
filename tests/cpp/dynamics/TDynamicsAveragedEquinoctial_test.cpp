// Orbit-averaged dynamics: the quadrature tables, the assembly of the mean,
// the low-thrust spiral, the orbital period, the J2 term and the averaged
// adjoint equations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <random>

#include "DynamicsTestSupport.h"
#include "integration/AllocationCounter.h"
#include "dynamics/GaussLegendreQuad.h"
#include "dynamics/OptimalControl.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "ShadowHamiltonian.h"
#include "eclipse/ShadowArcs.h"
#include "eclipse/SunAlmanac.h"
#include "eclipse/ConicalShadow.h"

using namespace dyntest;

namespace {

const double kMuEarth = 398600640000000.0;
const double kRadiusEarth = 6378137.0;
const double kJ2 = 1.08263e-3;

double WeightSum() {
    double s = 0.0;
    for (int j = 0; j < 24; ++j) s += GaussLegendreQuad24::kWeights[j];
    return s;
}

// Quadrature of a fixed function of L (2 components) through the virtual slot.
class TestQuad : public GaussLegendreQuad24 {
public:
    explicit TestQuad(double (*g)(double)) : GaussLegendreQuad24(2), g_(g) {}
    void Integrand(double L, double* out) override {
        out[0] = g_(L);
        out[1] = 2.0;
    }

private:
    double (*g_)(double);
};

double Constant(double) { return -3.5; }
double CosSquared(double L) { return std::cos(L) * std::cos(L); }
double EvenPower(double L) { return std::pow(L / kPi, 46); }
double Smooth(double L) { return 1.0 / (1.3 + std::cos(L)); }  // mean 1/sqrt(1.3^2 - 1)

// Evaluates the averaged dynamics at y.
void Averaged(TDynamicsAveragedEquinoctial& dyn, const double y[16], double f[16]) {
    DynamicsRecord rec;
    dyn.LoadState(0.0, y, rec);
    dyn.ComputeDerivatives(0.0, rec, f);
}

}  // namespace

TEST(GaussLegendre24, TableProperties) {
    TestQuad q(Constant);
    EXPECT_EQ(q.GetPointCount(), 24);
    EXPECT_EQ(q.GetDimension(), 2);
    for (int j = 0; j < 24; ++j) {
        EXPECT_EQ(q.GetNodes()[j], GaussLegendreQuad24::kNodes[j]);
        EXPECT_EQ(q.GetWeights()[j], GaussLegendreQuad24::kWeights[j]);
        if (j > 0) {
            EXPECT_LT(q.GetNodes()[j], q.GetNodes()[j - 1]);
        }
    }
    // Half weights: they sum to 1 up to the accuracy of the stored tables.
    EXPECT_NEAR(WeightSum(), 1.0, 1e-8);
    EXPECT_NE(WeightSum(), 1.0);
    // The rule is exact for polynomials of degree up to 47 (to table accuracy).
    for (int k = 0; k <= 23; ++k) {
        double s = 0.0;
        for (int j = 0; j < 24; ++j)
            s += GaussLegendreQuad24::kWeights[j] * std::pow(GaussLegendreQuad24::kNodes[j], 2 * k);
        EXPECT_NEAR(s, 1.0 / (2 * k + 1), 1e-8) << "degree " << 2 * k;
    }
}

// The rules built for any number of nodes: exact for polynomials of degree
// 2n - 1, and the 24-point one agrees with the stored table to its accuracy.
TEST(GaussLegendreRule, IsExactToDegreeTwoNMinusOne) {
    for (int n : {1, 2, 5, 8, 24, 48, 96}) {
        std::vector<double> x(n), w(n);
        GaussLegendreRule(n, x.data(), w.data());
        for (int j = 1; j < n; ++j) EXPECT_LT(x[j - 1], x[j]);
        for (int d = 0; d <= 2 * n - 1; ++d) {
            double s = 0.0;
            for (int j = 0; j < n; ++j) s += w[j] * std::pow(x[j], d);
            EXPECT_NEAR(s, d % 2 ? 0.0 : 2.0 / (d + 1), 1e-13) << n << " " << d;
        }
        if (n == 24)
            for (int j = 0; j < 24; ++j) {
                EXPECT_NEAR(x[j], GaussLegendreQuad24::kNodes[23 - j], 1e-9);
                EXPECT_NEAR(0.5 * w[j], GaussLegendreQuad24::kWeights[23 - j], 5e-9);
            }
    }
}

TEST(GaussLegendre24, AveragesOverOneRevolution) {
    struct Case {
        double (*g)(double);
        double mean, tol;
    } cases[] = {{Constant, -3.5 * WeightSum(), 0.0},
                 {CosSquared, 0.5, 1e-8},
                 {EvenPower, 1.0 / 47.0, 1e-8},
                 {Smooth, 1.0 / std::sqrt(1.3 * 1.3 - 1.0), 1e-7}};
    for (const Case& c : cases) {
        TestQuad q(c.g);
        double r[2] = {99, 99};
        q.Average(kPi, r);
        EXPECT_NEAR(r[0], c.mean, c.tol);
        EXPECT_DOUBLE_EQ(r[1], 2.0 * WeightSum());
    }
}

class AveragedDynamicsTest : public ::testing::Test {
protected:
    AveragedDynamicsTest()
        : dyn(kMuEarth, kJ2, kRadiusEarth, ThrusterData(0.5, 30000.0)),
          noJ2(kMuEarth, 0.0, kRadiusEarth, ThrusterData(0.5, 30000.0)),
          perLongitude(kMuEarth, 0.0, kRadiusEarth, ThrusterData(0.5, 30000.0)) {
        dyn.SetScaling(42164e3, 42164e3, 2000.0);
        noJ2.SetScaling(42164e3, 42164e3, 2000.0);
        perLongitude.SetScaling(42164e3, 42164e3, 2000.0);
    }
    TDynamicsAveragedEquinoctial dyn, noJ2;
    TDynamicsEquinoctial perLongitude;
};

TEST_F(AveragedDynamicsTest, Construction) {
    EXPECT_EQ(dyn.GetType(), 8);
    EXPECT_EQ(dyn.GetPointCount(), 24);
    EXPECT_EQ(dyn.GetDimension(), 16);
    TDynamicsAveragedEquinoctial fresh(1.0, 0.0, 1.0, ThrusterData(1.0, 1.0));
    EXPECT_EQ(fresh.GetContext().theta, 1.0);
    EXPECT_EQ(fresh.GetContext().mass, 0.0);
    EXPECT_EQ(fresh.GetContext().state[0], 0.0);
}

// Without J2 the right-hand side is exactly the 24-node sum of
// theta v(L_j) / L'(L_j) w_j; summing the nodes in reverse order changes it
// only at rounding level.
TEST_F(AveragedDynamicsTest, RightHandSideIsTheWeightedNodeSum) {
    std::mt19937 rng(4);
    for (int trial = 0; trial < 30; ++trial) {
        TestPoint p = RandomPoint(rng);
        if (trial % 3 == 0) p.y[3] = p.y[4] = 0.0;  // equatorial: J2 declines
        double f[16];
        Averaged(trial % 3 == 0 ? dyn : noJ2, p.y, f);
        double sum[16] = {};
        DynamicsRecord rec;
        perLongitude.LoadState(0.0, p.y, rec);
        for (int j = 23; j >= 0; --j) {
            const double L = kPi * GaussLegendreQuad24::kNodes[j];
            double v[16];
            perLongitude.ComputeDerivatives(L, rec, v);
            for (int k = 0; k < 16; ++k) sum[k] += v[k] * (p.y[14] / v[5]) * GaussLegendreQuad24::kWeights[j];
        }
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(f[k], sum[k], 1e-13 * (1.0 + std::fabs(sum[k]))) << "trial " << trial << " k " << k;
        EXPECT_DOUBLE_EQ(f[5], p.y[14] * WeightSum());
        EXPECT_EQ(f[14], 0.0);
    }
}

TEST_F(AveragedDynamicsTest, ZeroThetaGivesZeroRates) {
    std::mt19937 rng(8);
    TestPoint p = RandomPoint(rng);
    p.y[14] = 0.0;
    double f[16];
    Averaged(dyn, p.y, f);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(f[k], 0.0) << k;
}

// The mean of dt/dL over a revolution in true longitude is 1/n: per unit s the
// scaled thrust time grows by theta a^(3/2) and the mass falls by that over c.
TEST_F(AveragedDynamicsTest, TimeAndMassFollowTheOrbitalPeriod) {
    for (double e : {0.0, 0.1, 0.3}) {
        const double a = 0.7, theta = 12.0;
        const auto el = FromKeplerian(a, e, 0.4, 1.0, 2.0);
        double y[16] = {el[0], el[1], el[2], el[3], el[4], 0, 0.8, 1, 0.2, -0.3, 0.1, 0.4, 0, 0.5, theta, 0};
        double f[16];
        Averaged(noJ2, y, f);
        const double period = theta * std::pow(a, 1.5);
        EXPECT_NEAR(f[15], period, 1e-7 * period) << e;
        EXPECT_NEAR(f[6], -period * noJ2.GetInverseExhaustVelocity(), 1e-7 * period) << e;
    }
}

// Circular equatorial orbit under tangential thrust: the slow spiral
// da/dtau = 2 a^(3/2) / m (d(a^(-1/2))/dtau = -1/m), and no other element moves.
TEST_F(AveragedDynamicsTest, CircularTangentialThrustGivesTheLowThrustSpiral) {
    for (double a : {0.2, 1.0, 1.7}) {
        const double m = 0.8;
        double y[16] = {a, 0, 0, 0, 0, 0, m, 1, 0, 0, 0, 0, 0, 0, 25.0, 0};
        double f[16];
        Averaged(dyn, y, f);  // equatorial: J2 declines
        const double dadtau = f[0] / f[15];
        EXPECT_NEAR(dadtau, 2.0 * std::pow(a, 1.5) / m, 1e-12 * dadtau);
        EXPECT_NEAR(-0.5 * std::pow(a, -1.5) * dadtau, -1.0 / m, 1e-12);
        // The other elements average out, to the symmetry of the stored tables
        // (the per-tau rates are of size 2 sqrt(a) / m at each node).
        for (int k = 1; k < 5; ++k) EXPECT_NEAR(f[k] / f[15], 0.0, 1e-8 * 2.0 * std::sqrt(a) / m) << k;
    }
}

// Slot 12 accumulates minus the Hamiltonian per unit s, the J2 part included,
// and the costate rates are minus its gradient: f[7..11] = d f[12] / d(a, ex,
// ey, hx, hy) and f[13] = d f[12] / dm, by central differences, with and
// without J2 and with both kernels.  (The J2 part is multiplied by 1/n, which
// depends on a: leaving that out of the costate of a, or the J2 Hamiltonian
// out of slot 12, breaks this at low orbits by far more than the tolerance.)
TEST_F(AveragedDynamicsTest, CostateRatesAreMinusTheGradientOfTheHamiltonianPerUnitS) {
    for (const bool vectorised : {false, true}) {
        for (TDynamicsAveragedEquinoctial* d : {&dyn, &noJ2}) {
            d->SetAveragingKernel(vectorised ? AveragingKernel::Vectorised
                                             : AveragingKernel::Scalar);
            std::mt19937 rng(21);
            for (int trial = 0; trial < 30; ++trial) {
                TestPoint p = RandomPoint(rng, 0.5);
                p.y[0] = 0.16 + 0.5 * p.y[0];  // low orbits, where J2 matters most
                double f[16];
                Averaged(*d, p.y, f);
                const int slots[6] = {0, 1, 2, 3, 4, 6};
                for (int j = 0; j < 6; ++j) {
                    const int k = slots[j];
                    const double h = 1e-6 * (k == 0 || k == 6 ? p.y[k] : 1.0);
                    double yp[16], ym[16], fp[16], fm[16];
                    std::memcpy(yp, p.y, sizeof yp);
                    std::memcpy(ym, p.y, sizeof ym);
                    yp[k] += h;
                    ym[k] -= h;
                    Averaged(*d, yp, fp);
                    Averaged(*d, ym, fm);
                    const double fd = (fp[12] - fm[12]) / (2.0 * h);
                    const double got = f[k == 6 ? 13 : 7 + k];
                    EXPECT_NEAR(got, fd, 1e-6 * (1.0 + std::fabs(fd)))
                        << (d == &dyn ? "J2 " : "no J2 ") << (vectorised ? "simd " : "scalar ")
                        << "trial " << trial << " slot " << k;
                }
            }
            d->SetAveragingKernel(AveragingKernel::Scalar);
        }
    }
}

// The J2 part, divided by the time per unit s, is the textbook secular node and
// perigee motion in scaled units.
TEST_F(AveragedDynamicsTest, J2PartReproducesSecularRatesPerUnitTime) {
    const double DU = dyn.GetDistanceUnit();
    const double J2s = kJ2 * (kRadiusEarth / DU) * (kRadiusEarth / DU);
    std::mt19937 rng(12);
    for (int trial = 0; trial < 20; ++trial) {
        TestPoint p = RandomPoint(rng, 0.3);
        p.y[0] = 0.15 + 0.3 * p.y[0];  // low orbits, where J2 matters
        double fJ2[16], f0[16];
        Averaged(dyn, p.y, fJ2);
        Averaged(noJ2, p.y, f0);
        const double timePerS = f0[15] / dyn.GetThrustScale();  // TU per unit s
        double d[16];
        for (int k = 0; k < 16; ++k) d[k] = (fJ2[k] - f0[k]) / timePerS;
        const double a = p.y[0], ex = p.y[1], ey = p.y[2], hx = p.y[3], hy = p.y[4];
        const double e2 = ex * ex + ey * ey;
        const double inc = 2.0 * std::atan(std::sqrt(hx * hx + hy * hy));
        const double n = std::pow(a, -1.5), pp = a * (1.0 - e2);
        const double nodeDot = -1.5 * n * J2s * std::cos(inc) / (pp * pp);
        const double argpDot = 0.75 * n * J2s * (5.0 * std::cos(inc) * std::cos(inc) - 1.0) / (pp * pp);
        const double gotNode = (hx * d[4] - hy * d[3]) / (hx * hx + hy * hy);
        const double gotVarpi = (ex * d[2] - ey * d[1]) / e2;
        EXPECT_NEAR(gotNode, nodeDot, 1e-6 * std::fabs(nodeDot)) << trial;
        EXPECT_NEAR(gotVarpi, argpDot + nodeDot, 1e-6 * (std::fabs(argpDot) + std::fabs(nodeDot))) << trial;
        EXPECT_EQ(d[0], 0.0);
        EXPECT_EQ(d[6], 0.0);
        EXPECT_EQ(d[15], 0.0);
    }
}

// Averaged adjoint equations: with the node directions held fixed,
// f[7+k] = -d/dx_k of theta sum_j w_j H(L_j)/L'(L_j), f[13] the same in m, and
// f[12] = minus that averaged Hamiltonian.
TEST_F(AveragedDynamicsTest, AveragedCostateRatesMatchFiniteDifferences) {
    const double invC = noJ2.GetInverseExhaustVelocity();
    std::mt19937 rng(31);
    for (int trial = 0; trial < 40; ++trial) {
        const TestPoint p = RandomPoint(rng, 0.5);
        double f[16];
        Averaged(noJ2, p.y, f);

        double u[24][3];
        MinTimeOptimalControl law(nullptr, 0);
        for (int j = 0; j < 24; ++j) {
            double st[7];
            std::memcpy(st, p.y, sizeof(st));
            st[5] = kPi * GaussLegendreQuad24::kNodes[j];
            law.ComputeCommand(u[j], st, p.y + 7);
        }
        const double* lam = p.y + 7;
        auto Havg = [&](const double el[5], double m) {
            double s = 0.0;
            for (int j = 0; j < 24; ++j) {
                const double L = kPi * GaussLegendreQuad24::kNodes[j];
                double G[5][3];
                TDynamicsEquinoctial::GaussMatrix(el, L, G);
                double lGu = 0.0;
                for (int i = 0; i < 5; ++i)
                    for (int c = 0; c < 3; ++c) lGu += lam[i] * G[i][c] * u[j][c];
                const double H = lGu / m - lam[6] * invC - 1.0;
                const double pp = el[0] * (1.0 - el[1] * el[1] - el[2] * el[2]);
                const double r = pp / (1.0 + el[1] * std::cos(L) + el[2] * std::sin(L));
                s += GaussLegendreQuad24::kWeights[j] * H * r * r / std::sqrt(pp);
            }
            return p.y[14] * s;
        };
        double el[5];
        std::memcpy(el, p.y, sizeof(el));
        const double m = p.y[6];
        const double H0 = Havg(el, m);
        EXPECT_NEAR(f[12], -H0, 1e-10 * (1.0 + std::fabs(H0)));
        for (int k = 0; k < 5; ++k) {
            double ep[5], em[5];
            std::memcpy(ep, el, sizeof(el));
            std::memcpy(em, el, sizeof(el));
            const double h = 1e-6 * (k == 0 ? el[0] : 1.0);
            ep[k] += h;
            em[k] -= h;
            const double expected = -(Havg(ep, m) - Havg(em, m)) / (2.0 * h);
            EXPECT_NEAR(f[7 + k], expected, 1e-6 * (1.0 + std::fabs(expected))) << trial << " " << k;
        }
        const double dm = 1e-6 * m;
        const double expected = -(Havg(el, m + dm) - Havg(el, m - dm)) / (2.0 * dm);
        EXPECT_NEAR(f[13], expected, 1e-6 * (1.0 + std::fabs(expected))) << trial;
    }
}

TEST_F(AveragedDynamicsTest, ControlLawAndMassErrorsLeaveTheEvaluation) {
    double y[16] = {1, 0.1, 0, 0.1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    double f[16];
    EXPECT_THROW(Averaged(dyn, y, f), LtException);  // zero costates: no direction
    y[7] = 1.0;
    y[6] = 0.0;
    EXPECT_THROW(Averaged(dyn, y, f), LtException);  // zero mass
}

// Integrating the averaged system over s in [0, 1] (classical Runge-Kutta) for
// a circular equatorial orbit with only the semi-major-axis and mass costates:
// the thrust stays tangential, so the rocket equation m = m0 - tau/c and the
// spiral a^(-1/2) = a0^(-1/2) - c ln(m0/m) hold at the end, and the orbit stays
// circular and equatorial.
TEST_F(AveragedDynamicsTest, IntegratedSpiralFollowsTheRocketEquation) {
    double y[16] = {7000e3 / 42164e3, 0, 0, 0, 0, 0, 1.0, 1.0, 0, 0, 0, 0, 0, 0.1, 6.0, 0};
    const double a0 = y[0], m0 = y[6];
    const int steps = 400;
    const double h = 1.0 / steps;
    double k1[16], k2[16], k3[16], k4[16], tmp[16];
    for (int i = 0; i < steps; ++i) {
        Averaged(dyn, y, k1);
        for (int k = 0; k < 16; ++k) tmp[k] = y[k] + 0.5 * h * k1[k];
        Averaged(dyn, tmp, k2);
        for (int k = 0; k < 16; ++k) tmp[k] = y[k] + 0.5 * h * k2[k];
        Averaged(dyn, tmp, k3);
        for (int k = 0; k < 16; ++k) tmp[k] = y[k] + h * k3[k];
        Averaged(dyn, tmp, k4);
        for (int k = 0; k < 16; ++k) y[k] += h * (k1[k] + 2.0 * k2[k] + 2.0 * k3[k] + k4[k]) / 6.0;
    }
    const double c = 1.0 / dyn.GetInverseExhaustVelocity();
    const double tau = y[15], m = y[6];
    ASSERT_GT(tau, 0.1);
    ASSERT_GT(y[0], 1.5 * a0);
    EXPECT_NEAR(m, m0 - tau / c, 1e-12);
    EXPECT_NEAR(1.0 / std::sqrt(y[0]), 1.0 / std::sqrt(a0) - c * std::log(m0 / m), 1e-9);
    EXPECT_NEAR(y[5], 6.0 * WeightSum(), 1e-12);
    for (int k = 1; k < 5; ++k) EXPECT_NEAR(y[k], 0.0, 1e-7) << k;
    EXPECT_EQ(y[14], 6.0);
}

// ---------------------------------------------------------------- one physical suite, every kernel

namespace {

// An averaging: rule, kernel and instruction set, and the accuracy the rule
// gives on the smooth integrands of the checks below (elliptic orbits up to
// e = 0.3); kinked integrands are compared with the rule's own discrete mean.
struct KernelCase {
    const char* name;
    AveragingRule (*rule)();
    AveragingKernel kernel;
    SimdIsa isa;
    double smoothAccuracy;
};

AveragingRule Table() { return AveragingRule::GaussLegendre24(); }
AveragingRule Uniform64() { return AveragingRule::Uniform(64); }
AveragingRule Uniform24() { return AveragingRule::Uniform(24); }

std::vector<KernelCase> AllKernels() {
    std::vector<KernelCase> cases = {
        {"table_scalar", Table, AveragingKernel::Scalar, SimdIsa::Generic, 1e-8},
        {"uniform64_scalar", Uniform64, AveragingKernel::Scalar, SimdIsa::Generic, 1e-13},
        {"table_generic", Table, AveragingKernel::Vectorised, SimdIsa::Generic, 1e-8},
        {"uniform24_generic", Uniform24, AveragingKernel::Vectorised, SimdIsa::Generic, 1e-8},
        {"uniform64_generic", Uniform64, AveragingKernel::Vectorised, SimdIsa::Generic, 1e-13}};
    if (SimdIsaSupported(SimdIsa::Avx2)) {
        cases.push_back({"table_avx2", Table, AveragingKernel::Vectorised, SimdIsa::Avx2, 1e-8});
        cases.push_back({"uniform64_avx2", Uniform64, AveragingKernel::Vectorised, SimdIsa::Avx2, 1e-13});
    }
    if (SimdIsaSupported(SimdIsa::Avx512)) {
        cases.push_back({"table_avx512", Table, AveragingKernel::Vectorised, SimdIsa::Avx512, 1e-8});
        cases.push_back(
            {"uniform64_avx512", Uniform64, AveragingKernel::Vectorised, SimdIsa::Avx512, 1e-13});
    }
    return cases;
}

class AveragedPhysics : public ::testing::TestWithParam<KernelCase> {
protected:
    AveragedPhysics()
        : dyn(kMuEarth, kJ2, kRadiusEarth, ThrusterData(0.5, 30000.0)),
          noJ2(kMuEarth, 0.0, kRadiusEarth, ThrusterData(0.5, 30000.0)) {
        for (TDynamicsAveragedEquinoctial* d : {&dyn, &noJ2}) {
            d->SetScaling(42164e3, 42164e3, 2000.0);
            d->SetAveragingRule(GetParam().rule());
            d->SetAveragingKernel(GetParam().kernel);
            d->SetSimdIsa(GetParam().isa);
        }
    }
    double WeightSumOfRule() const { return dyn.GetAveragingRule().WeightSum(); }

    TDynamicsAveragedEquinoctial dyn, noJ2;
};

}  // namespace

// Circular equatorial orbit, only the semi-major-axis and mass costates: the
// thrust is tangential at every node, da/dtau = 2 a^(3/2)/m, and integrated
// over the transfer (classical Runge-Kutta) the spiral follows the rocket
// equation, a^(-1/2) = a0^(-1/2) - c ln(m0/m), and stays circular.
TEST_P(AveragedPhysics, TangentialSpiralFollowsTheRocketEquation) {
    double y[16] = {7000e3 / 42164e3, 0, 0, 0, 0, 0, 1.0, 1.0, 0, 0, 0, 0, 0, 0.1, 6.0, 0};
    double f[16];
    Averaged(dyn, y, f);
    EXPECT_NEAR(f[0] / f[15], 2.0 * std::pow(y[0], 1.5) / y[6], 1e-12 * f[0] / f[15]);
    const double a0 = y[0], m0 = y[6];
    const int steps = 400;
    const double h = 1.0 / steps;
    double k1[16], k2[16], k3[16], k4[16], tmp[16];
    for (int i = 0; i < steps; ++i) {
        Averaged(dyn, y, k1);
        for (int k = 0; k < 16; ++k) tmp[k] = y[k] + 0.5 * h * k1[k];
        Averaged(dyn, tmp, k2);
        for (int k = 0; k < 16; ++k) tmp[k] = y[k] + 0.5 * h * k2[k];
        Averaged(dyn, tmp, k3);
        for (int k = 0; k < 16; ++k) tmp[k] = y[k] + h * k3[k];
        Averaged(dyn, tmp, k4);
        for (int k = 0; k < 16; ++k) y[k] += h * (k1[k] + 2.0 * k2[k] + 2.0 * k3[k] + k4[k]) / 6.0;
    }
    const double c = 1.0 / dyn.GetInverseExhaustVelocity();
    const double m = y[6];
    ASSERT_GT(y[0], 1.5 * a0);
    EXPECT_NEAR(m, m0 - y[15] / c, 1e-12);
    EXPECT_NEAR(1.0 / std::sqrt(y[0]), 1.0 / std::sqrt(a0) - c * std::log(m0 / m), 1e-9);
    for (int k = 1; k < 5; ++k) EXPECT_NEAR(y[k], 0.0, 10.0 * GetParam().smoothAccuracy) << k;
}

// Circular orbit, costates of (hx, hy) along the line of nodes: the thrust
// is out of plane and reverses at the antinodes, u_W = sign(cos(L - Omega)),
// so the inclination changes at the mean of |cos(L - Omega)| over the nodes
// times (F/m)/v, and the node drifts at the mean of
// sin(L - Omega) sign(cos(L - Omega)) (zero in the limit).  The rule's
// discrete means exactly, and Edelbaum's 2/pi to the rule's accuracy on this
// kinked integrand.
TEST_P(AveragedPhysics, PlaneChangeRateIsTheMeanOfTheAbsoluteCosine) {
    const double a = 1.0, eta = std::tan(0.5 * 4.5 * kPi / 180.0), node = 0.1, m = 0.9;
    double y[16] = {a, 0, 0, eta * std::cos(node), eta * std::sin(node), 0, m, 0, 0, 0,
                    std::cos(node), std::sin(node), 0, 0, 3.0, 0};
    double f[16];
    Averaged(noJ2, y, f);
    const AveragingRule& rule = noJ2.GetAveragingRule();
    double meanAbsCos = 0.0, meanNodeTerm = 0.0;
    for (int j = 0; j < rule.Count(); ++j) {
        const double u = rule.Longitudes()[j] - node;
        meanAbsCos += rule.Weights()[j] * std::fabs(std::cos(u));
        meanNodeTerm += rule.Weights()[j] * std::sin(u) * (std::cos(u) > 0.0 ? 1.0 : -1.0);
    }
    meanAbsCos /= rule.WeightSum();
    meanNodeTerm /= rule.WeightSum();
    // Per unit tau (f / f[15]): di/dtau = (2/chi) (hx hx' + hy hy') / eta and
    // eta dOmega/dtau = (hx hy' - hy hx') / eta.
    const double chi = 1.0 + eta * eta;
    const double hxRate = f[3] / f[15], hyRate = f[4] / f[15];
    const double incRate = 2.0 / chi * (y[3] * hxRate + y[4] * hyRate) / eta;
    const double nodeRate = (y[3] * hyRate - y[4] * hxRate) / (eta * eta);
    EXPECT_NEAR(incRate, std::sqrt(a) * meanAbsCos / m, 1e-13 * incRate);
    EXPECT_NEAR(nodeRate * 2.0 * eta / chi, std::sqrt(a) * meanNodeTerm / m, 1e-13 * incRate);
    const double edelbaum = (2.0 / kPi) * std::sqrt(a) / m;
    EXPECT_NEAR(incRate, edelbaum, 0.006 * edelbaum);
    EXPECT_NEAR(f[0], 0.0, 1e-12);
}

// The J2 part per unit time is the textbook secular node and perigee motion.
TEST_P(AveragedPhysics, J2GivesTheSecularNodeAndPerigeeRates) {
    const double DU = dyn.GetDistanceUnit();
    const double J2s = kJ2 * (kRadiusEarth / DU) * (kRadiusEarth / DU);
    std::mt19937 rng(12);
    for (int trial = 0; trial < 10; ++trial) {
        TestPoint p = RandomPoint(rng, 0.3);
        p.y[0] = 0.15 + 0.3 * p.y[0];
        double fJ2[16], f0[16];
        Averaged(dyn, p.y, fJ2);
        Averaged(noJ2, p.y, f0);
        const double timePerS = f0[15] / dyn.GetThrustScale();
        double d[16];
        for (int k = 0; k < 16; ++k) d[k] = (fJ2[k] - f0[k]) / timePerS;
        const double a = p.y[0], ex = p.y[1], ey = p.y[2], hx = p.y[3], hy = p.y[4];
        const double e2 = ex * ex + ey * ey;
        const double inc = 2.0 * std::atan(std::sqrt(hx * hx + hy * hy));
        const double n = std::pow(a, -1.5), pp = a * (1.0 - e2);
        const double nodeDot = -1.5 * n * J2s * std::cos(inc) / (pp * pp);
        const double argpDot =
            0.75 * n * J2s * (5.0 * std::cos(inc) * std::cos(inc) - 1.0) / (pp * pp);
        const double gotNode = (hx * d[4] - hy * d[3]) / (hx * hx + hy * hy);
        const double gotVarpi = (ex * d[2] - ey * d[1]) / e2;
        EXPECT_NEAR(gotNode, nodeDot, 1e-6 * std::fabs(nodeDot)) << trial;
        EXPECT_NEAR(gotVarpi, argpDot + nodeDot, 1e-6 * (std::fabs(argpDot) + std::fabs(nodeDot)))
            << trial;
    }
}

// The mean over a revolution of dt/dL is the period over 2 pi: per unit s
// the thrust time grows by theta a^(3/2) and the mass falls by that over c,
// for eccentric orbits too (to the rule's accuracy).
TEST_P(AveragedPhysics, ThrustTimeAndMassFollowTheOrbitalPeriod) {
    for (double e : {0.0, 0.1, 0.3}) {
        const double a = 0.7, theta = 12.0;
        const auto el = FromKeplerian(a, e, 0.4, 1.0, 2.0);
        double y[16] = {el[0], el[1], el[2], el[3], el[4], 0, 0.8, 1, 0.2, -0.3, 0.1, 0.4, 0, 0.5, theta, 0};
        double f[16];
        Averaged(noJ2, y, f);
        const double period = theta * std::pow(a, 1.5);
        const double tol = std::max(GetParam().smoothAccuracy, 1e-14);
        EXPECT_NEAR(f[15], period, tol * period) << e;
        EXPECT_NEAR(f[6], -period * noJ2.GetInverseExhaustVelocity(),
                    tol * period * noJ2.GetInverseExhaustVelocity()) << e;
        EXPECT_NEAR(f[5], theta * WeightSumOfRule(), 1e-14 * theta);
        EXPECT_EQ(f[14], 0.0);
    }
}

// Every rate is a derivative of the averaged Hamiltonian per unit s,
// f[12] = -theta <H/L'> (the directions being optimal at every node, no term
// of du/dx appears): f[7+k] = d f[12] / dx_k, f[13] = d f[12] / dm and
// f[k] = -d f[12] / d lambda_k.  Central differences of the kernel itself.
TEST_P(AveragedPhysics, RatesAreDerivativesOfTheAveragedHamiltonian) {
    std::mt19937 rng(31);
    for (int trial = 0; trial < 10; ++trial) {
        const TestPoint p = RandomPoint(rng, 0.5);
        double f[16];
        Averaged(noJ2, p.y, f);
        auto f12 = [&](int index, double step) {
            double y[16];
            std::memcpy(y, p.y, sizeof y);
            y[index] += step;
            double g[16];
            Averaged(noJ2, y, g);
            return g[12];
        };
        auto derivative = [&](int index) {
            const double h = 1e-6 * std::max(1.0, std::fabs(p.y[index]));
            return (f12(index, h) - f12(index, -h)) / (2.0 * h);
        };
        for (int k = 0; k < 5; ++k) {
            const double dx = derivative(k);
            EXPECT_NEAR(f[7 + k], dx, 1e-6 * (1.0 + std::fabs(dx))) << trial << " element " << k;
            const double dl = -derivative(7 + k);
            EXPECT_NEAR(f[k], dl, 1e-6 * (1.0 + std::fabs(dl))) << trial << " costate " << k;
        }
        const double dm = derivative(6);
        EXPECT_NEAR(f[13], dm, 1e-6 * (1.0 + std::fabs(dm))) << trial;
        const double dlm = -derivative(13);
        EXPECT_NEAR(f[6], dlm, 1e-6 * (1.0 + std::fabs(dlm))) << trial;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, AveragedPhysics, ::testing::ValuesIn(AllKernels()),
                         [](const ::testing::TestParamInfo<KernelCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- copies for other threads

TEST(AveragedDynamicsClone, GivesBitwiseTheSameRates) {
    TDynamicsAveragedEquinoctial dyn(kMuEarth, kJ2, kRadiusEarth, ThrusterData(0.7, 21000.0));
    dyn.SetScaling(30000e3, 30000e3, 1800.0);
    std::mt19937 rng(77);
    for (AveragingKernel kernel : {AveragingKernel::Scalar, AveragingKernel::Vectorised})
        for (int nodes : {0, 32}) {
            dyn.SetAveragingKernel(kernel);
            dyn.SetAveragingRule(nodes == 0 ? AveragingRule::GaussLegendre24()
                                            : AveragingRule::Uniform(nodes));
            const std::unique_ptr<TDynamicsAveragedEquinoctial> copy = dyn.Clone();
            EXPECT_EQ(copy->GetAveragingKernel(), kernel);
            EXPECT_EQ(copy->GetAveragingRule().Name(), dyn.GetAveragingRule().Name());
            for (int trial = 0; trial < 5; ++trial) {
                const TestPoint p = RandomPoint(rng, 0.5);
                double f[16], g[16];
                Averaged(dyn, p.y, f);
                Averaged(*copy, p.y, g);
                for (int k = 0; k < 16; ++k) EXPECT_EQ(f[k], g[k]) << k;
            }
        }
}

TEST(AveragedDynamicsClone, FollowsNewUnitsWithoutAllocating) {
    TDynamicsAveragedEquinoctial dyn(kMuEarth, kJ2, kRadiusEarth, ThrusterData(0.5, 30000.0));
    dyn.SetAveragingKernel(AveragingKernel::Vectorised);
    const std::unique_ptr<TDynamicsAveragedEquinoctial> copy = dyn.Clone();
    dyn.SetScaling(42164e3, 42164e3, 1500.0);
    const std::size_t before = alloccount::allocations();
    copy->CopyStateFrom(dyn);
    EXPECT_EQ(alloccount::allocations(), before);
    double a[5], b[5];
    dyn.GetScales(a);
    copy->GetScales(b);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(a[k], b[k]);
    EXPECT_EQ(copy->GetInverseExhaustVelocity(), dyn.GetInverseExhaustVelocity());
    EXPECT_EQ(copy->GetZonal()->GetCoefficientScaled(), dyn.GetZonal()->GetCoefficientScaled());
}

// ---------------------------------------------------------------- the Earth's shadow

namespace {

constexpr double kDepartureJd = 2460754.5;  // 2025-03-20T00:00 UTC, near the equinox

// Unit vector of the orbit normal w for hx, hy.
Vec3 OrbitNormal(double hx, double hy) {
    const double k = 1.0 / (1.0 + hx * hx + hy * hy);
    return {2.0 * hy * k, -2.0 * hx * k, (1.0 - hx * hx - hy * hy) * k};
}

// hx, hy of the plane with normal w (w_z > -1).
void PlaneOf(const Vec3& w, double& hx, double& hy) {
    hx = -w[1] / (1.0 + w[2]);
    hy = w[0] / (1.0 + w[2]);
}

class ShadowDynamicsTest : public ::testing::Test {
protected:
    ShadowDynamicsTest() : plain(kMuEarth, 0.0, kRadiusEarth, ThrusterData(0.5, 30000.0)) {
        plain.SetScaling(42164e3, 42164e3, 2000.0);
        for (EclipseModel model : {ECLIPSE_CYLINDRICAL, ECLIPSE_CONICAL}) {
            auto d = std::make_unique<TDynamicsAveragedEquinoctial>(kMuEarth, 0.0, kRadiusEarth,
                                                                    ThrusterData(0.5, 30000.0));
            d->SetScaling(42164e3, 42164e3, 2000.0);
            d->SetShadow(model, kDepartureJd, true);
            shadowed.push_back(std::move(d));
        }
    }
    TDynamicsAveragedEquinoctial& Cylinder() { return *shadowed[0]; }
    TDynamicsAveragedEquinoctial& Cone() { return *shadowed[1]; }

    // The Sun direction at tau for these units.
    Vec3 Sun(double tau) {
        const ShadowUnits u = Cylinder().GetShadowUnits();
        const qv::SunPosition s = qv::sunPosition(u.departureJd + tau * u.daysPerTau);
        return {s.direction[0], s.direction[1], s.direction[2]};
    }

    // A random eclipsed point: elements, mass, costates, theta, tau and p_tau,
    // the orbit's plane tilted by at most maxTilt from the Sun direction.
    void EclipsedPoint(std::mt19937& rng, double y[17], double maxEcc = 0.5) {
        std::uniform_real_distribution<double> U(0.0, 1.0);
        const double R = Cylinder().GetShadowUnits().earthRadius;
        for (;;) {
            TestPoint p = RandomPoint(rng, maxEcc);
            for (int k = 0; k < 16; ++k) y[k] = p.y[k];
            y[14] = 0.5 + 2.0 * U(rng);
            y[15] = 2.0 * U(rng);
            y[16] = 0.4 * U(rng) - 0.2;
            const double e = std::hypot(y[1], y[2]);
            y[0] = (0.25 + 1.0 * U(rng)) / (1.0 - e) * (1.0 - 0.5 * e);
            if (y[0] * (1.0 - e) < 1.05 * R) continue;
            // Tilt the plane so that the Sun is at a small elevation above it.
            const Vec3 s = Sun(y[15]);
            Vec3 t = {U(rng) - 0.5, U(rng) - 0.5, U(rng) - 0.5};
            t = Add(t, Scale(s, -Dot(t, s)));
            t = Scale(t, 1.0 / Norm(t));
            const double beta = (2.0 * U(rng) - 1.0) * 0.25;
            Vec3 w = Add(Scale(t, std::cos(beta)), Scale(s, std::sin(beta)));
            if (w[2] < -0.9) w = Scale(w, -1.0);
            PlaneOf(w, y[3], y[4]);
            // Costates that keep the control law away from |S| = 0.
            y[7] = 0.5 + 0.5 * U(rng);
            const double el[5] = {y[0], y[1], y[2], y[3], y[4]};
            const double sun[3] = {s[0], s[1], s[2]};
            const qv::ShadowArcs arcs = qv::shadowArcs(el, sun, qv::cylindricalShadow(R));
            // Away from the season's ends, where the derivatives grow without bound.
            if (arcs.count == 1 && qv::shadowDepth(el, sun, qv::cylindricalShadow(R)) < -2e-3) return;
        }
    }

    shadowtest::Setup SetupOf(TDynamicsAveragedEquinoctial& d) {
        return {d.GetShadowModel(), d.GetShadowUnits(), d.GetInverseExhaustVelocity()};
    }

    TDynamicsAveragedEquinoctial plain;
    std::vector<std::unique_ptr<TDynamicsAveragedEquinoctial>> shadowed;
};

void Rates17(TDynamicsAveragedEquinoctial& d, const double y[17], double f[17]) {
    DynamicsRecord rec;
    d.LoadState(0.0, y, rec);
    d.ComputeDerivatives(0.0, rec, f);
}

}  // namespace

TEST_F(ShadowDynamicsTest, CarriesTheCostateOfTheElapsedTime) {
    EXPECT_EQ(plain.StateSize(), 16);
    EXPECT_EQ(Cylinder().StateSize(), 17);
    EXPECT_EQ(Cone().StateSize(), 17);
    EXPECT_TRUE(Cylinder().NeedsSeasonSegments());
    EXPECT_TRUE(Cone().NeedsSeasonSegments());
    EXPECT_FALSE(plain.NeedsSeasonSegments());
    EXPECT_THROW(plain.SetShadow(static_cast<EclipseModel>(7), kDepartureJd, true), LtException);
}

// As an ODE system the dynamics gives LoadState then ComputeDerivatives; a
// propagator integrates the dynamics itself, or with a shadow the system
// that cuts the seasons (one more entry, s, and events of its own).
TEST_F(ShadowDynamicsTest, PropagatedSystemCutsTheSeasonsOfTheShadow) {
    EXPECT_EQ(&plain.PropagatedSystem(), static_cast<OdeSystem*>(&plain));
    EXPECT_EQ(plain.PropagatedSystem().systemEvents(), nullptr);
    EXPECT_NE(&Cone().PropagatedSystem(), static_cast<OdeSystem*>(&Cone()));
    EXPECT_EQ(Cone().PropagatedSystem().dimension(), 18);
    EXPECT_NE(Cone().PropagatedSystem().systemEvents(), nullptr);
    OdeSystem& seasons = Cylinder().PropagatedSystem();
    EXPECT_NE(&seasons, static_cast<OdeSystem*>(&Cylinder()));
    EXPECT_EQ(seasons.dimension(), 18);
    ASSERT_NE(seasons.systemEvents(), nullptr);

    std::mt19937 rng(3);
    double y[18];
    EclipsedPoint(rng, y);
    double expected[17], f[17], g[18];
    Rates17(Cylinder(), y, expected);
    Cylinder().derivatives(0.3, y, f);
    for (int k = 0; k < 17; ++k) EXPECT_EQ(f[k], expected[k]) << k;
    // In s, before its events are consulted: the rates and ds/ds = 1.
    y[17] = 0.0;
    ASSERT_TRUE(seasons.systemEvents()->begin(0.0, y, 1.0));
    seasons.derivatives(0.0, y, g);
    for (int k = 0; k < 17; ++k) EXPECT_EQ(g[k], expected[k]) << k;
    EXPECT_EQ(g[17], 1.0);
    seasons.systemEvents()->end();
    EXPECT_FALSE(Cylinder().ShadowSuspended());
}

// An orbit lit all the way round, or the model none: the rates of no shadow
// to the last bit, with both kernels and both averaging rules.
TEST_F(ShadowDynamicsTest, LitAllRoundGivesExactlyTheRatesWithoutShadow) {
    std::mt19937 rng(8);
    int checked = 0;
    for (AveragingKernel kernel : {AveragingKernel::Scalar, AveragingKernel::Vectorised})
        for (int nodes : {0, 64}) {
            const AveragingRule rule =
                nodes == 0 ? AveragingRule::GaussLegendre24() : AveragingRule::Uniform(nodes);
            for (auto* d : {&plain, &Cylinder(), &Cone()}) {
                d->SetAveragingKernel(kernel);
                d->SetAveragingRule(rule);
            }
            for (int trial = 0; trial < 40; ++trial) {
                TestPoint p = RandomPoint(rng, 0.6);
                double y[17];
                for (int k = 0; k < 16; ++k) y[k] = p.y[k];
                y[16] = 0.0;
                const Vec3 s = Sun(y[15]);
                // Sun well above the plane: no shadow for either model.
                const Vec3 w = OrbitNormal(y[3], y[4]);
                const double el[5] = {y[0], y[1], y[2], y[3], y[4]};
                const double R = Cylinder().GetShadowUnits().earthRadius;
                const double rp = y[0] * (1.0 - std::hypot(y[1], y[2]));
                if (std::fabs(Dot(s, w)) < 1.2 * R / rp) continue;
                (void)el;
                double f0[16], f1[17], f2[17];
                Averaged(plain, y, f0);
                Rates17(Cylinder(), y, f1);
                Rates17(Cone(), y, f2);
                for (int k = 0; k < 16; ++k) {
                    EXPECT_EQ(f1[k], f0[k]) << k;
                    EXPECT_EQ(f2[k], f0[k]) << k;
                }
                EXPECT_EQ(f1[16], 0.0);
                EXPECT_EQ(f2[16], 0.0);
                ++checked;
            }
        }
    EXPECT_GT(checked, 50);
    for (auto* d : {&plain, &Cylinder(), &Cone()}) {
        d->SetAveragingKernel(AveragingKernel::Scalar);
        d->SetAveragingRule(AveragingRule::GaussLegendre24());
    }
}

// Every rate is a derivative of the averaged Hamiltonian computed on its
// own (ShadowHamiltonian.h): states by the costates, costates by the states,
// the costate of the elapsed time by the Sun's motion, the switching terms
// of the moving limits included; at a partial strength of the shadow, of
// the blend of the Hamiltonians without and with it.
TEST_F(ShadowDynamicsTest, RatesAreDerivativesOfTheAveragedHamiltonianWithMovingLimits) {
    std::mt19937 rng(5);
    double worst = 0.0, worstTau = 0.0;
    for (int trial = 0; trial < 24; ++trial) {
        TDynamicsAveragedEquinoctial& d = trial % 2 ? Cone() : Cylinder();
        d.SetAveragingKernel(trial % 4 < 2 ? AveragingKernel::Scalar : AveragingKernel::Vectorised);
        d.SetAveragingRule(AveragingRule::Uniform(512));
        d.SetShadowNodes(256, 48);
        double y[17];
        EclipsedPoint(rng, y, 0.4);
        double f[17];
        Rates17(d, y, f);
        const shadowtest::Setup setup = SetupOf(d);
        // A third of the trials at a partial strength: the Hamiltonian is the
        // blend of those without and with the shadow.
        const double strength = trial % 3 == 2 ? 0.37 : 1.0;
        d.SetShadowStrength(strength);
        Rates17(d, y, f);
        shadowtest::Setup none = setup;
        none.model = ECLIPSE_NONE;
        const auto H = [&](const double* v) {
            const double full = shadowtest::AveragedHamiltonian(v, setup);
            return strength == 1.0 ? full
                                   : (1.0 - strength) * shadowtest::AveragedHamiltonian(v, none) +
                                         strength * full;
        };
        const auto derivative = [&](int k, double h) {
            double p[17], m[17];
            std::memcpy(p, y, sizeof p);
            std::memcpy(m, y, sizeof m);
            p[k] += h;
            m[k] -= h;
            return (H(p) - H(m)) / (2.0 * h);
        };
        const double scale = 1.0 + std::fabs(y[14]);
        const auto expect = [&](double got, double want, const char* what, int k) {
            const double err = std::fabs(got - want) / (scale + std::fabs(want));
            worst = std::max(worst, err);
            EXPECT_LT(err, 2e-7) << what << " " << k << " trial " << trial << " model "
                                 << d.GetShadowModel() << ": " << got << " vs " << want;
        };
        EXPECT_NEAR(f[12], -H(y), 1e-9 * scale) << trial;
        for (int k = 0; k < 5; ++k) {
            expect(f[k], derivative(7 + k, 1e-6), "state", k);
            expect(f[7 + k], -derivative(k, 1e-6 * (k == 0 ? y[0] : 1.0)), "costate", k);
        }
        expect(f[6], derivative(13, 1e-6), "mass", 6);
        expect(f[13], -derivative(6, 1e-6), "mass costate", 13);
        expect(f[15], derivative(16, 1e-6), "elapsed time", 15);
        // The Sun depends on tau through a Julian day of 2.46e6 days: a step
        // of 1e-4 (about 20 minutes here) keeps the rounding of the date
        // small, and Richardson's extrapolation the truncation.
        const double want = -(4.0 * derivative(15, 1e-4) - derivative(15, 2e-4)) / 3.0;
        worstTau = std::max(worstTau, std::fabs(f[16] - want) / (scale + std::fabs(want)));
        EXPECT_NEAR(f[16], want, 1e-7 * (scale + std::fabs(want))) << "time costate, trial " << trial;
        d.SetShadowStrength(1.0);
    }
    std::printf("shadow rates against the Hamiltonian: worst relative error %.2e (tau: %.2e)\n",
                worst, worstTau);
}

namespace {

// A circular orbit of radius r (DU) whose plane holds the Sun at tau, tilted
// by the elevation beta, with tangential thrust (lambda_a alone).
void CircularInTheSunsPlane(const Vec3& s, double r, double beta, double y[17]) {
    // A vector normal to s, then the normal w of the plane, beta from it.
    Vec3 t = Cross(s, Vec3{0.0, 0.0, 1.0});
    t = Scale(t, 1.0 / Norm(t));
    const Vec3 w = Add(Scale(t, std::cos(beta)), Scale(s, std::sin(beta)));
    for (int k = 0; k < 17; ++k) y[k] = 0.0;
    y[0] = r;
    PlaneOf(w[2] > 0.0 ? w : Scale(w, -1.0), y[3], y[4]);
    y[6] = 0.8;
    y[7] = 1.0;
    y[13] = -0.2;
    y[14] = 1.0;
}

}  // namespace

// On a circular orbit with the Sun in its plane the cylinder hides
// asin(R/r)/pi of the revolution; with tangential thrust the averaged
// semi-major axis and mass rates are those without shadow times the lit
// fraction, and at the geostationary radius the shadow lasts 69.4 minutes.
TEST_F(ShadowDynamicsTest, CircularOrbitWithTheSunInItsPlaneThrustsOnTheLitFraction) {
    const double R = Cylinder().GetShadowUnits().earthRadius;
    const double tau = 0.3;
    const Vec3 s = Sun(tau);
    for (AveragingKernel kernel : {AveragingKernel::Scalar, AveragingKernel::Vectorised}) {
        Cylinder().SetAveragingKernel(kernel);
        plain.SetAveragingKernel(kernel);
        for (double r : {0.2, 0.5, 1.0, 3.0}) {
            double y[17];
            CircularInTheSunsPlane(s, r, 0.0, y);
            y[15] = tau;
            double f0[16], f[17];
            Averaged(plain, y, f0);
            Rates17(Cylinder(), y, f);
            // (The stored 24-point table's weights sum to 1 + 2e-9.)
            const double lit = (1.0 - std::asin(R / r) / kPi) / WeightSum();
            EXPECT_NEAR(f[0] / f0[0], lit, 1e-12) << r;
            EXPECT_NEAR(f[6] / f0[6], lit, 1e-12) << r;
            // The elapsed time runs all the way round.
            EXPECT_NEAR(f[15], f0[15], 1e-12 * f0[15]) << r;
            if (r == 1.0) {
                // DU is the geostationary radius: the shadow per sidereal day.
                const double minutes = (1.0 - f[6] / f0[6]) * 86164.0905 / 60.0;
                EXPECT_NEAR(minutes, 69.4, 0.05);
            }
        }
    }
    Cylinder().SetAveragingKernel(AveragingKernel::Scalar);
    plain.SetAveragingKernel(AveragingKernel::Scalar);

    // The cone: the rates are today's times the mean lit fraction of the
    // Sun's disc along the orbit, here by dense sampling.
    const ShadowUnits cu = Cone().GetShadowUnits();
    const qv::SunPosition sun = qv::sunPosition(cu.departureJd + tau * cu.daysPerTau);
    for (double r : {0.3, 1.0}) {
        double y[17];
        CircularInTheSunsPlane(s, r, 0.0, y);
        y[15] = tau;
        const double el[5] = {y[0], y[1], y[2], y[3], y[4]};
        const int n = 400000;
        double mean = 0.0;
        for (int k = 0; k < n; ++k)
            mean += qv::litFractionOnOrbit(el, -kPi + (k + 0.5) * 2.0 * kPi / n, sun.direction,
                                           sun.distance / cu.lengthUnit, cu.earthRadius,
                                           cu.sunRadius);
        mean /= n;
        double f0[16], f[17];
        Averaged(plain, y, f0);
        Rates17(Cone(), y, f);
        EXPECT_NEAR(f[0] / f0[0] * WeightSum(), mean, 1e-7) << r;
        EXPECT_NEAR(f[6] / f0[6] * WeightSum(), mean, 1e-7) << r;
        // Between the umbra alone and the whole penumbra.
        EXPECT_LT(mean, 1.0 - std::asin(R / r) / kPi + 1e-3);
    }

    // The geostationary orbit itself (equatorial) at the March equinox of
    // 2025 (09:01 UTC): the Sun's EME2000 declination is a tenth of a degree.
    double y[17] = {1.0, 0, 0, 0, 0, 0, 0.8, 1.0, 0, 0, 0, 0, 0, -0.2, 1.0, 0, 0};
    const ShadowUnits u = Cylinder().GetShadowUnits();
    y[15] = (9.0 + 1.0 / 60.0) / 24.0 / u.daysPerTau;
    double f0[16], f[17];
    Averaged(plain, y, f0);
    Rates17(Cylinder(), y, f);
    EXPECT_NEAR((1.0 - f[6] / f0[6]) * 86164.0905 / 60.0, 69.4, 0.1);
}

TEST_F(ShadowDynamicsTest, NoShadowWhenTheSunIsHigherAboveThePlaneThanAsinROverR) {
    const double R = Cylinder().GetShadowUnits().earthRadius;
    const Vec3 s = Sun(0.0);
    for (double r : {0.3, 1.0, 2.0}) {
        const double limit = std::asin(R / r);
        for (double beta : {limit + 1e-6, -limit - 1e-6, limit + 0.1, limit - 1e-4, -limit + 1e-4}) {
            double y[17];
            CircularInTheSunsPlane(s, r, beta, y);
            double f0[16], f[17];
            Averaged(plain, y, f0);
            Rates17(Cylinder(), y, f);
            const bool lit = std::fabs(beta) > limit;
            for (int k = 0; k < 16; ++k) {
                if (lit) {
                    EXPECT_EQ(f[k], f0[k]) << r << " " << beta << " " << k;
                }
            }
            if (!lit) {
                EXPECT_LT(f[0], f0[0]) << r << " " << beta;
            }
        }
    }
}

// The cone's season regions are its penumbra and, inside it, its umbra.
// Across a boundary in xi = sqrt(|depth|) the rates are those in s times
// J = ds/dxi = 2 |xi| / |depth'|: inside the region with its arc at the true
// level (at xi^2 = -depth), outside it with the region left out (at xi^2 =
// depth); depth' is the depth's rate along the flow, the Sun moving in
// direction and distance with the elapsed time.
TEST_F(ShadowDynamicsTest, ConeSeasonRatesInXiAreTheRatesInSTimesDsDxi) {
    std::mt19937 rng(31);
    TDynamicsAveragedEquinoctial& d = Cone();
    ASSERT_EQ(d.SeasonRegionCount(), 2);
    int checked[2] = {0, 0};
    std::uniform_real_distribution<double> U(0.0, 1.0);
    const double R = d.GetShadowUnits().earthRadius;
    for (int trial = 0; trial < 80; ++trial) {
        double y[17];
        if (trial < 40) {
            EclipsedPoint(rng, y, 0.3);
        } else {
            // Orbits grazing the shadow: the Sun just above the plane's
            // shadow limit, mildly eccentric, with costates of all kinds.
            const double r = 0.2 + 0.8 * U(rng);
            y[15] = 2.0 * U(rng);
            CircularInTheSunsPlane(Sun(y[15]), r, std::asin(R / r) * (0.985 + 0.03 * U(rng)), y);
            y[1] = 0.05 * (U(rng) - 0.5);
            y[2] = 0.05 * (U(rng) - 0.5);
            for (int k = 8; k < 12; ++k) y[k] = 0.4 * (U(rng) - 0.5);
            y[16] = 0.2 * (U(rng) - 0.5);
        }
        const double depth[2] = {d.SeasonDepth(y, 0), d.SeasonDepth(y, 1)};
        // Inside or outside each region (the deeper ones left out).
        for (int r = 0; r < 2; ++r) {
            if (!(std::fabs(depth[r]) > 1e-8)) continue;
            const bool outside = depth[r] > 0.0;
            d.SetActiveSeasonRegions(outside ? r : r + 1);
            double fs[17], fx[18];
            Rates17(d, y, fs);
            DynamicsRecord rec;
            d.LoadState(0.0, y, rec);
            const double xi = outside ? std::sqrt(depth[r]) : std::sqrt(-depth[r]);
            d.ComputeSeasonDerivatives(rec, outside ? -xi : xi, fx, r, outside);
            const double rate = d.GetSeasonDepthRate();
            // depth' by central differences along the flow (the Sun depends
            // on tau through a Julian day of 2.46e6 days: steps of 1e-4 keep
            // the rounding of the date small, Richardson's extrapolation the
            // truncation).
            const auto difference = [&](double h) {
                double yp[17], ym[17];
                for (int k = 0; k < 17; ++k) {
                    yp[k] = y[k] + h * fs[k];
                    ym[k] = y[k] - h * fs[k];
                }
                return (d.SeasonDepth(yp, r) - d.SeasonDepth(ym, r)) / (2.0 * h);
            };
            const double want = (4.0 * difference(1e-4) - difference(2e-4)) / 3.0;
            EXPECT_NEAR(rate, want, 1e-6 * (std::fabs(want) + 1e-2)) << trial << " region " << r;
            const double J = fx[17];
            EXPECT_NEAR(J, 2.0 * xi / std::fabs(rate), 1e-14 * J);
            for (int k = 0; k < 17; ++k)
                EXPECT_NEAR(fx[k], J * fs[k], 1e-8 * J * (1.0 + std::fabs(fs[k])))
                    << trial << " region " << r << (outside ? " outside" : " inside") << " k "
                    << k;
            ++checked[outside];
        }
    }
    d.SetActiveSeasonRegions(TDynamicsAveragedEquinoctial::kAllRegions);
    EXPECT_GE(checked[0], 40);
    EXPECT_GE(checked[1], 10);
}

// Without the switching terms the state, mass, Hamiltonian and time rates
// are the same; only the costates of the elements and of the time lose the
// terms, and the costate of the time stays constant.
TEST_F(ShadowDynamicsTest, SimplerExtremalDropsOnlyTheSwitchingTerms) {
    std::mt19937 rng(12);
    for (EclipseModel model : {ECLIPSE_CYLINDRICAL, ECLIPSE_CONICAL}) {
        TDynamicsAveragedEquinoctial exact(kMuEarth, 0.0, kRadiusEarth, ThrusterData(0.5, 30000.0));
        TDynamicsAveragedEquinoctial simpler(kMuEarth, 0.0, kRadiusEarth, ThrusterData(0.5, 30000.0));
        for (auto* d : {&exact, &simpler}) d->SetScaling(42164e3, 42164e3, 2000.0);
        exact.SetShadow(model, kDepartureJd, true);
        simpler.SetShadow(model, kDepartureJd, false);
        EXPECT_TRUE(simpler.NeedsSeasonSegments());
        for (int trial = 0; trial < 10; ++trial) {
            double y[17];
            EclipsedPoint(rng, y);
            double fe[17], fs[17];
            Rates17(exact, y, fe);
            Rates17(simpler, y, fs);
            for (int k : {0, 1, 2, 3, 4, 5, 6, 12, 13, 14, 15}) EXPECT_EQ(fe[k], fs[k]) << k;
            EXPECT_EQ(fs[16], 0.0);
            EXPECT_NE(fe[16], 0.0);
            double change = 0.0;
            for (int k = 7; k < 12; ++k) change += std::fabs(fe[k] - fs[k]);
            EXPECT_GT(change, 1e-6);
        }
    }
}

TEST_F(ShadowDynamicsTest, ShadowedRatesAllocateNothing) {
    std::mt19937 rng(3);
    double y[17];
    EclipsedPoint(rng, y);
    for (AveragingKernel kernel : {AveragingKernel::Scalar, AveragingKernel::Vectorised})
        for (auto* d : {&Cylinder(), &Cone()}) {
            d->SetAveragingKernel(kernel);
            double f[17];
            Rates17(*d, y, f);  // warm-up
            const std::size_t before = alloccount::allocations();
            for (int k = 0; k < 5; ++k) {
                y[15] += 0.01;
                Rates17(*d, y, f);
            }
            double t1, t2;
            d->SampleThrottle(0.0, y, t1, t2);
            EXPECT_EQ(alloccount::allocations(), before);
            d->SetAveragingKernel(AveragingKernel::Scalar);
        }
}
