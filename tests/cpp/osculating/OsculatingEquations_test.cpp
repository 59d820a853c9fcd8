// The osculating equations against independent statements: the costate
// rates and the state rates against the Hamiltonian differentiated by Eigen's
// AutoDiff and by central differences, the Jacobian of the rates against
// central differences of the rates, Gauss's equations (true-longitude row
// included) against the elements of a Cartesian state pushed by an
// acceleration, and the J2 acceleration against the gradient of its
// potential.
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <unsupported/Eigen/AutoDiff>
#include <cmath>
#include <random>

#include "osculating/Jet.h"
#include "osculating/OrbitConversions.h"
#include "osculating/OsculatingEquations.h"
#include "osculating/OsculatingTerms.h"
#include "records/LtProblem.h"

namespace {

using qv::OSC_DIM;

// A point of the extremal: elements, mass and costates, all of moderate size.
struct Point {
    // Indices 0 to 5 hold the elements, 6 the mass and 7 to 13 their costates in the same order,
    // as HamiltonianOf and SymplecticRates read them.
    double z[OSC_DIM];
};

// Fixed seeds make the points reproducible: |e| below 0.7 at any angle, an inclination vector of
// length tan(i/2) with i in [0.1, 0.7), the first element in [0.4, 1.0), a longitude spanning
// several turns in (-10, 10), mass in [0.6, 1.0) and costates in (-1, 1); e.g. |u| = 0.5 in the
// inclination draw gives i = 0.4 and t = tan(0.2), about 0.203.
std::vector<Point> RandomPoints(int count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Point> pts;
    for (int k = 0; k < count; ++k) {
        Point p;
        const double e = 0.7 * std::fabs(u(gen)), w = 3.0 * u(gen);
        const double t = std::tan(0.5 * (0.1 + 0.6 * std::fabs(u(gen)))), W = 3.0 * u(gen);
        p.z[0] = 0.4 + 0.6 * std::fabs(u(gen));
        p.z[1] = e * std::cos(w);
        p.z[2] = e * std::sin(w);
        p.z[3] = t * std::cos(W);
        p.z[4] = t * std::sin(W);
        p.z[5] = 10.0 * u(gen);
        p.z[6] = 0.6 + 0.4 * std::fabs(u(gen));
        for (int i = 7; i < OSC_DIM; ++i) p.z[i] = u(gen);
        pts.push_back(p);
    }
    return pts;
}

// The Hamiltonian written from its definition, for any scalar type.
template <class T>
T HamiltonianOf(const T z[OSC_DIM], const qv::OsculatingParameters& p) {
    using std::sqrt;
    // G maps thrust components in (T, N, W) to element rates and f0 is the unforced drift, so S
    // below is the costate vector projected through G.
    T G[6][3], f0[6];
    qv::OsculatingTerms(z, p.j2, G, f0);
    T S[3];
    for (int j = 0; j < 3; ++j) {
        S[j] = z[7] * G[0][j];
        for (int i = 1; i < 6; ++i) S[j] += z[7 + i] * G[i][j];
    }
    T lf = z[7] * f0[0];
    for (int i = 1; i < 6; ++i) lf += z[7 + i] * f0[i];
    // |S| has no derivative where S = 0; the refusal test further below feeds exactly such a
    // point.
    const T n = sqrt(S[0] * S[0] + S[1] * S[1] + S[2] * S[2]);
    // Full-throttle Hamiltonian: thrust term |S|/m, drift lambda.f0 scaled by p.drift, mass
    // costate times -inverseExhaust; the constant -1 changes no derivative but enters the value
    // Rates and Hamiltonian are checked against.
    return n / z[6] + p.drift * lf - z[13] * p.inverseExhaust - 1.0;
}

// Moderate scaled values; only j2 varies between the parameterised runs.
qv::OsculatingParameters Parameters(double j2) {
    qv::OsculatingParameters p;
    p.drift = 37.0;  // 1/F~ of a low thrust
    p.inverseExhaust = 0.31;
    p.j2 = j2;
    return p;
}

// z' = (dH/dlambda, dH/dlm ; -dH/dx, -dH/dm) from a gradient in z order.
void SymplecticRates(const double grad[OSC_DIM], double out[OSC_DIM]) {
    // Hamilton's equations: state rates are the gradient entries of the matching costates and
    // costate rates the negated state entries, e.g. out[0] = dH/dz[7] and out[13] = -dH/dz[6].
    for (int k = 0; k < 7; ++k) {
        out[k] = grad[7 + k];
        out[7 + k] = -grad[k];
    }
}

class OsculatingEquationsTest : public ::testing::TestWithParam<double> {};

TEST_P(OsculatingEquationsTest, RatesAreTheHamiltoniansDerivativesByAutoDiff) {
    const qv::OsculatingParameters p = Parameters(GetParam());
    const qv::OsculatingEquations eq(p);
    using Ad = Eigen::AutoDiffScalar<Eigen::Matrix<double, OSC_DIM, 1>>;
    for (const Point& pt : RandomPoints(40, 11)) {
        Ad z[OSC_DIM];
        // Seeding variable k with a unit derivative in slot k lets one evaluation of H carry the
        // whole gradient in H.derivatives().
        for (int k = 0; k < OSC_DIM; ++k) z[k] = Ad(pt.z[k], OSC_DIM, k);
        const Ad H = HamiltonianOf(z, p);
        double grad[OSC_DIM], expected[OSC_DIM], dz[OSC_DIM];
        for (int k = 0; k < OSC_DIM; ++k) grad[k] = H.derivatives()[k];
        SymplecticRates(grad, expected);
        // The second argument is the throttle; Rates returns the Hamiltonian's value besides
        // writing the rates into dz.
        const double h = eq.Rates(pt.z, 1.0, dz);
        EXPECT_NEAR(h, H.value(), 1e-12 * (1.0 + std::fabs(H.value())));
        EXPECT_NEAR(eq.Hamiltonian(pt.z, 1.0), H.value(), 1e-12 * (1.0 + std::fabs(H.value())));
        for (int k = 0; k < OSC_DIM; ++k)
            EXPECT_NEAR(dz[k], expected[k], 1e-11 * (1.0 + std::fabs(expected[k]))) << "entry " << k;
    }
}

TEST_P(OsculatingEquationsTest, RatesAgreeWithCentralDifferencesOfTheHamiltonian) {
    const qv::OsculatingParameters p = Parameters(GetParam());
    const qv::OsculatingEquations eq(p);
    for (const Point& pt : RandomPoints(20, 12)) {
        double grad[OSC_DIM], expected[OSC_DIM], dz[OSC_DIM];
        for (int k = 0; k < OSC_DIM; ++k) {
            // The step is 1e-6 times the entry's size with a floor of 1e-6; the central-difference
            // error of order h^2 sits well inside the 2e-6 tolerance.
            const double h = 1e-6 * std::max(1.0, std::fabs(pt.z[k]));
            Point a = pt, b = pt;
            a.z[k] += h;
            b.z[k] -= h;
            grad[k] = (eq.Hamiltonian(a.z, 1.0) - eq.Hamiltonian(b.z, 1.0)) / (2.0 * h);
        }
        SymplecticRates(grad, expected);
        eq.Rates(pt.z, 1.0, dz);
        for (int k = 0; k < OSC_DIM; ++k)
            EXPECT_NEAR(dz[k], expected[k], 2e-6 * (1.0 + std::fabs(expected[k]))) << "entry " << k;
    }
}

TEST_P(OsculatingEquationsTest, JacobianAgreesWithCentralDifferencesOfTheRates) {
    const qv::OsculatingParameters p = Parameters(GetParam());
    const qv::OsculatingEquations eq(p);
    for (const Point& pt : RandomPoints(20, 13)) {
        double J[OSC_DIM * OSC_DIM], dz[OSC_DIM], plain[OSC_DIM];
        // RatesAndJacobian must reproduce the plain rates and Hamiltonian and adds J, row-major,
        // so J[r OSC_DIM + c] is the derivative of rate r by z[c].
        const double H = eq.RatesAndJacobian(pt.z, 1.0, dz, J);
        const double H1 = eq.Rates(pt.z, 1.0, plain);
        EXPECT_NEAR(H, H1, 1e-13 * (1.0 + std::fabs(H)));
        for (int k = 0; k < OSC_DIM; ++k) EXPECT_NEAR(dz[k], plain[k], 1e-12 * (1.0 + std::fabs(plain[k])));
        for (int c = 0; c < OSC_DIM; ++c) {
            const double h = 1e-6 * std::max(1.0, std::fabs(pt.z[c]));
            Point a = pt, b = pt;
            a.z[c] += h;
            b.z[c] -= h;
            double fa[OSC_DIM], fb[OSC_DIM];
            eq.Rates(a.z, 1.0, fa);
            eq.Rates(b.z, 1.0, fb);
            for (int r = 0; r < OSC_DIM; ++r) {
                const double fd = (fa[r] - fb[r]) / (2.0 * h);
                EXPECT_NEAR(J[r * OSC_DIM + c], fd, 2e-6 * (1.0 + std::fabs(fd)))
                    << "row " << r << " column " << c;
            }
        }
    }
}

TEST_P(OsculatingEquationsTest, ThrottleScalesTheThrustAndTheMassFlow) {
    const qv::OsculatingParameters p = Parameters(GetParam());
    const qv::OsculatingEquations eq(p);
    const Point pt = RandomPoints(1, 14)[0];
    double full[OSC_DIM], half[OSC_DIM], coast[OSC_DIM];
    eq.Rates(pt.z, 1.0, full);
    eq.Rates(pt.z, 0.5, half);
    eq.Rates(pt.z, 0.0, coast);
    // Half throttle must give the average of full and zero throttle, so every rate is affine in
    // the throttle.
    for (int k = 0; k < OSC_DIM; ++k)
        EXPECT_NEAR(half[k], 0.5 * (full[k] + coast[k]), 1e-12 * (1.0 + std::fabs(full[k])));
    // With no thrust, neither the mass nor its costate changes.
    EXPECT_EQ(coast[6], 0.0);
    EXPECT_EQ(coast[13], 0.0);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutJ2, OsculatingEquationsTest,
                         ::testing::Values(0.0, 1.08263e-3 * 0.6));

// dx/dt of the elements of a Cartesian state (r, v) under the acceleration
// acc, by central differences of the conversion along (v, -r/|r|^3 + acc).
void ElementRatesFromCartesian(const double r[3], const double v[3], const double acc[3],
                               double rates[6]) {
    // The rates are the directional derivative of the element map along the two-body flow plus
    // acc, with mu = 1, taken by a central step of 1e-6 in time.
    const double rn = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    double rdot[3], vdot[3];
    for (int k = 0; k < 3; ++k) {
        rdot[k] = v[k];
        vdot[k] = -r[k] / (rn * rn * rn) + acc[k];
    }
    const double h = 1e-6;
    double ra[3], va[3], rb[3], vb[3], ea[6], eb[6];
    for (int k = 0; k < 3; ++k) {
        ra[k] = r[k] + h * rdot[k];
        va[k] = v[k] + h * vdot[k];
        rb[k] = r[k] - h * rdot[k];
        vb[k] = v[k] - h * vdot[k];
    }
    qv::EquinoctialFromCartesian(ra, va, 1.0, ea);
    qv::EquinoctialFromCartesian(rb, vb, 1.0, eb);
    for (int k = 0; k < 6; ++k) {
        double d = ea[k] - eb[k];
        // The longitude difference is wrapped into [-pi, pi] before dividing, so crossing the
        // branch cut between the two evaluations cannot add 2 pi / 2h to the rate.
        if (k == 5) d = std::remainder(d, 2.0 * 3.141592653589793);
        rates[k] = d / (2.0 * h);
    }
}

TEST(OsculatingTerms, GaussEquationsMoveTheElementsAsTheCartesianStateMoves) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const Point& pt : RandomPoints(30, 21)) {
        double x[6];
        for (int k = 0; k < 6; ++k) x[k] = pt.z[k];
        double G[6][3], f0[6];
        // With J2 off, f0 holds only the Keplerian drift of the longitude (checked in the next
        // test), so G f + f0 is the whole rate.
        qv::OsculatingTerms(x, 0.0, G, f0);
        // A thrust acceleration in the frame (T, N, W).
        const double f[3] = {0.01 * u(gen), 0.01 * u(gen), 0.01 * u(gen)};
        double r[3], v[3];
        qv::OsculatingCartesian(x, r, v);
        // T along v, W along r x v, N = W x T.
        const double vn = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        double T[3], W[3], N[3];
        for (int k = 0; k < 3; ++k) T[k] = v[k] / vn;
        W[0] = r[1] * v[2] - r[2] * v[1];
        W[1] = r[2] * v[0] - r[0] * v[2];
        W[2] = r[0] * v[1] - r[1] * v[0];
        const double wn = std::sqrt(W[0] * W[0] + W[1] * W[1] + W[2] * W[2]);
        for (int k = 0; k < 3; ++k) W[k] /= wn;
        N[0] = W[1] * T[2] - W[2] * T[1];
        N[1] = W[2] * T[0] - W[0] * T[2];
        N[2] = W[0] * T[1] - W[1] * T[0];
        double acc[3];
        for (int k = 0; k < 3; ++k) acc[k] = f[0] * T[k] + f[1] * N[k] + f[2] * W[k];
        double expected[6];
        ElementRatesFromCartesian(r, v, acc, expected);
        for (int i = 0; i < 6; ++i) {
            // The relative tolerance 1e-7 leaves room for the 1e-6 time step of the finite
            // difference.
            const double rate = G[i][0] * f[0] + G[i][1] * f[1] + G[i][2] * f[2] + f0[i];
            EXPECT_NEAR(rate, expected[i], 1e-7 * (1.0 + std::fabs(expected[i]))) << "element " << i;
        }
    }
}

TEST(OsculatingTerms, TheJ2DriftIsTheCartesianJ2AccelerationOnTheElements) {
    const double j2 = 1.08263e-3 * 0.5;
    for (const Point& pt : RandomPoints(30, 22)) {
        double x[6];
        for (int k = 0; k < 6; ++k) x[k] = pt.z[k];
        double G[6][3], f0[6], G0[6][3], kepler[6];
        // f0 with J2 is compared with the element rates under Kepler gravity plus the Cartesian J2
        // acceleration; the J2-free call gives the Keplerian baseline.
        qv::OsculatingTerms(x, j2, G, f0);
        qv::OsculatingTerms(x, 0.0, G0, kepler);
        double r[3], v[3], acc[3], expected[6];
        qv::OsculatingCartesian(x, r, v);
        qv::J2Acceleration(r, 1.0, j2, acc);
        ElementRatesFromCartesian(r, v, acc, expected);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(f0[i], expected[i], 1e-7 * (1.0 + std::fabs(expected[i]))) << "element " << i;
        // Without J2 only the longitude moves.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(kepler[i], 0.0);
    }
}

TEST(OrbitConversions, TheJ2AccelerationIsTheGradientOfItsPotential) {
    // SI units here: the third argument is J2 times Re^2 in m^2, the same product the scaled tests
    // pass in their own units with radius 1.
    const double mu = 398600.4418e9, j2Re2 = 1.08263e-3 * 6378137.0 * 6378137.0;
    const double positions[][3] = {{7000e3, 0.0, 0.0},
                                   {4000e3, -3000e3, 5000e3},
                                   {-1000e3, 2000e3, -6900e3},
                                   {30000e3, 25000e3, 4000e3}};
    for (const auto& p : positions) {
        double acc[3];
        qv::J2Acceleration(p, mu, j2Re2, acc);
        for (int k = 0; k < 3; ++k) {
            const double h = 1.0;  // m
            double a[3] = {p[0], p[1], p[2]}, b[3] = {p[0], p[1], p[2]};
            a[k] += h;
            b[k] -= h;
            // A 1 m step on positions of thousands of kilometres keeps truncation error far below
            // the 1e-7 relative tolerance; the 1e-12 floor covers zero gradient components, such
            // as y and z at the first position.
            const double fd = (qv::J2Potential(a, mu, j2Re2) - qv::J2Potential(b, mu, j2Re2)) / (2 * h);
            EXPECT_NEAR(acc[k], fd, 1e-7 * std::fabs(fd) + 1e-12);
        }
    }
}

TEST(OrbitConversions, CartesianAndElementsRoundTrip) {
    const double mu = 398600.4418e9;
    for (const Point& pt : RandomPoints(50, 31)) {
        // Scaling by 42164e3 puts the first element between about 16866 km and 42164 km.
        const double el[6] = {pt.z[0] * 42164e3, pt.z[1], pt.z[2], pt.z[3], pt.z[4], pt.z[5]};
        double r[3], v[3], back[6], r2[3], v2[3];
        qv::CartesianFromEquinoctial(el, mu, r, v);
        qv::EquinoctialFromCartesian(r, v, mu, back);
        EXPECT_NEAR(back[0], el[0], 1e-7);
        for (int k = 1; k < 5; ++k) EXPECT_NEAR(back[k], el[k], 1e-13);
        // The drawn longitude spans (-10, 10) and may differ from the returned one by whole turns,
        // so only the remainder modulo 2 pi is compared.
        EXPECT_NEAR(std::remainder(back[5] - el[5], 2 * 3.141592653589793), 0.0, 1e-13);
        qv::CartesianFromEquinoctial(back, mu, r2, v2);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(r2[k], r[k], 1e-7);
            EXPECT_NEAR(v2[k], v[k], 1e-10);
        }
    }
}

TEST(OrbitConversions, ElementsOfACircularEquatorialOrbit) {
    const double el[6] = {7000e3, 0.0, 0.0, 0.0, 0.0, 0.5};
    double r[3], v[3];
    qv::CartesianFromEquinoctial(el, 4e14, r, v);
    EXPECT_NEAR(r[0], 7000e3 * std::cos(0.5), 1e-6);
    EXPECT_NEAR(r[1], 7000e3 * std::sin(0.5), 1e-6);
    // Circular speed sqrt(4e14 / 7e6), about 7559 m/s, is perpendicular to the radius at angle
    // 0.5, so its x component is negative.
    EXPECT_NEAR(v[0], -std::sqrt(4e14 / 7000e3) * std::sin(0.5), 1e-9);
    const double away[3] = {1.0, 0.0, 0.0}, still[3] = {0.0, 0.0, 0.0};
    double out[6];
    EXPECT_THROW(qv::EquinoctialFromCartesian(away, still, 1.0, out), LtException);
    const double fast[3] = {0.0, 2.0, 0.0};
    // With mu = 1 at r = 1 the escape speed is sqrt(2), about 1.414, so speed 2 is hyperbolic and
    // must be refused.
    EXPECT_THROW(qv::EquinoctialFromCartesian(away, fast, 1.0, out), LtException);
}

TEST(OsculatingEquations, PointsWithoutADirectionOrOrbitAreRefused) {
    const qv::OsculatingEquations eq(Parameters(0.0));
    // The aggregate leaves entries 7 to 13 at zero, so S = 0 and there is no thrust direction.
    double z[OSC_DIM] = {1.0, 0.1, 0.0, 0.0, 0.0, 0.3, 1.0};  // costates zero
    double dz[OSC_DIM];
    EXPECT_THROW(eq.Rates(z, 1.0, dz), qv::OsculatingDomainError);
    z[7] = 1.0;
    z[1] = 1.2;  // hyperbolic
    EXPECT_THROW(eq.Rates(z, 1.0, dz), qv::OsculatingDomainError);
    z[1] = 0.1;
    // Zero mass would put zero under the thrust term |S|/m.
    z[6] = 0.0;
    EXPECT_THROW(eq.Rates(z, 1.0, dz), qv::OsculatingDomainError);
}

TEST(Jet, SecondOrderJetsGiveTheHessian) {
    // f(x, y) = sin(x) y^2 / sqrt(x + y)
    using J1 = qv::Jet<double, 2>;
    using J2 = qv::Jet<J1, 2>;
    const double x0 = 0.7, y0 = 1.3;
    // Nesting gives second derivatives: inner and outer jets seed the same slot, so f.v.v is the
    // value, f.d[i].v a first derivative and f.d[i].d[j] a Hessian entry.
    const J2 x = J2::variable(J1::variable(x0, 0), 0), y = J2::variable(J1::variable(y0, 1), 1);
    const J2 f = sin(x) * y * y / sqrt(x + y);
    auto fn = [](double a, double b) { return std::sin(a) * b * b / std::sqrt(a + b); };
    // h = 1e-4 keeps truncation near 1e-8, while the second differences lose only about 1e-16 /
    // 1e-8 to rounding, inside the 1e-6 tolerances.
    const double h = 1e-4;
    EXPECT_NEAR(f.v.v, fn(x0, y0), 1e-15);
    EXPECT_NEAR(f.d[0].v, (fn(x0 + h, y0) - fn(x0 - h, y0)) / (2 * h), 1e-7);
    const double fxy = (fn(x0 + h, y0 + h) - fn(x0 + h, y0 - h) - fn(x0 - h, y0 + h) +
                        fn(x0 - h, y0 - h)) / (4 * h * h);
    EXPECT_NEAR(f.d[0].d[1], fxy, 1e-6);
    EXPECT_NEAR(f.d[1].d[0], fxy, 1e-6);
    const double fxx = (fn(x0 + h, y0) - 2 * fn(x0, y0) + fn(x0 - h, y0)) / (h * h);
    EXPECT_NEAR(f.d[0].d[0], fxx, 1e-6);
}

}  // namespace

// The shooting function's Jacobian (variational equations) against central
// differences of the shooting function, on three arcs of an inclined,
// eccentric transfer with J2.
#include "dynamics/TerminalConstraint.h"
#include "osculating/ExactShooting.h"

namespace {

TEST(ExactShooting, JacobianAgreesWithDifferencesOfTheShootingFunction) {
    // The second j2 is the J2 coefficient times the square of the body radius over the 42164 km
    // distance unit.
    for (double j2 : {0.0, 1.08263e-3 * std::pow(6378137.0 / 42164e3, 2)}) {
        qv::OsculatingParameters p;
        p.drift = 300.0;
        p.inverseExhaust = 0.1;
        p.j2 = j2;
        const qv::OsculatingEquations eq(p);
        ConstraintOrbit constraint;
        const double mu = 398600.4418e9;
        constraint.SetTarget(State(42164e3, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, mu));
        constraint.SetDistanceUnit(42164e3);
        const double start[7] = {0.4, 0.3, 0.1, 0.2, -0.05, 1.0, 1.0};
        // Breakpoints 0, 0.3, 0.65 and 1 split the flight into three arcs with two interior nodes;
        // the assert fixes the unknowns at eight plus fifteen per interior node.
        qv::ExactShooting shooting(eq, constraint, start, {0.0, 0.3, 0.65, 1.0}, 1e-13);
        const int n = shooting.unknowns();
        ASSERT_EQ(n, 8 + 15 * 2);
        // Nodes near the extremal from the start (their own integration's
        // ends are not needed: the Jacobian holds anywhere).
        const double costates[7] = {0.8, 0.2, -0.1, 0.3, 0.05, 0.01, -0.2};
        // Each row of seven holds half a node in z order: elements and mass, then costates; the
        // longitudes 4.0 and 7.0 lie ahead of the start's 1.0.
        std::vector<double> nodes = {0.41, 0.29, 0.11, 0.2, -0.05, 4.0, 0.98,
                                     0.79, 0.21, -0.1, 0.3, 0.05, 0.01, -0.2,
                                     0.42, 0.28, 0.12, 0.21, -0.05, 7.0, 0.96,
                                     0.78, 0.22, -0.1, 0.3, 0.05, 0.01, -0.2};
        std::vector<double> X(n);
        shooting.Pack(costates, 0.02, nodes, X.data());
        std::vector<double> J(static_cast<std::size_t>(n) * n), f0(n), fp(n), fm(n);
        // Full storage (the problem is small): row i, column j at i n + j.
        shooting.options.ML = shooting.options.MU = 0;
        ASSERT_EQ(shooting.JAC(n, n, X.data(), J.data()), 0);
        for (int j = 0; j < n; ++j) {
            // Same relative step as the rate tests; the looser 1e-5 tolerance absorbs integration
            // error seen through the 1e-6 step.
            const double h = 1e-6 * std::max(1.0, std::fabs(X[j]));
            std::vector<double> a = X, b = X;
            a[j] += h;
            b[j] -= h;
            ASSERT_EQ(shooting.FCN(n, a.data(), fp.data()), 0);
            ASSERT_EQ(shooting.FCN(n, b.data(), fm.data()), 0);
            for (int i = 0; i < n; ++i) {
                const double fd = (fp[i] - fm[i]) / (2.0 * h);
                EXPECT_NEAR(J[static_cast<std::size_t>(i) * n + j], fd, 1e-5 * (1.0 + std::fabs(fd)))
                    << "row " << i << " column " << j << " j2 " << j2;
            }
        }
    }
}

}  // namespace

// The right-hand sides run inside every integration step: no allocation.
#include "integration/AllocationCounter.h"
#include "osculating/ExtremalSystem.h"

namespace {

TEST(ExtremalSystem, RightHandSidesAllocateNothing) {
    qv::OsculatingParameters p;
    p.drift = 300.0;
    p.inverseExhaust = 0.1;
    p.j2 = 2e-5;
    const qv::OsculatingEquations eq(p);
    // The two systems differ only in the second constructor argument; y is sized for the
    // variational one, whose entries past the first OSC_DIM hold Phi column by column, column c
    // starting at OSC_DIM (1 + c), set here to the identity.
    qv::ExtremalSystem plain(eq, 0), variational(eq, qv::OSC_DIM);
    std::vector<double> y(variational.dimension(), 0.0), dy(variational.dimension());
    const double z[qv::OSC_DIM] = {0.4, 0.3, 0.1, 0.2, -0.05, 1.0, 1.0,
                                   0.8, 0.2, -0.1, 0.3, 0.05, 0.01, -0.2};
    for (int k = 0; k < qv::OSC_DIM; ++k) {
        y[k] = z[k];
        y[qv::OSC_DIM * (1 + k) + k] = 1.0;
    }
    // The count is read after every vector is built, so only allocations inside the derivative
    // calls can change it.
    const std::size_t before = alloccount::allocations();
    for (int r = 0; r < 10; ++r) {
        plain.derivatives(0.0, y.data(), dy.data());
        variational.derivatives(0.0, y.data(), dy.data());
    }
    EXPECT_EQ(alloccount::allocations(), before);
    // Phi' = J Phi with Phi = I: the columns are J's.
    double J[qv::OSC_DIM * qv::OSC_DIM], rates[qv::OSC_DIM];
    eq.RatesAndJacobian(z, 1.0, rates, J);
    for (int r = 0; r < qv::OSC_DIM; ++r)
        for (int c = 0; c < qv::OSC_DIM; ++c)
            EXPECT_EQ(dy[qv::OSC_DIM * (1 + c) + r], J[r * qv::OSC_DIM + c]);
}

}  // namespace
