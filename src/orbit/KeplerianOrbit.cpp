/*
 * Stores a Keplerian orbit, elliptic or hyperbolic depending on the sign of a_, and converts
 * between its anomalies and to Cartesian coordinates. The constructor checks that a and e fit the
 * conic and turns the given anomaly into the true anomaly nu_ through the Kepler solvers. It
 * refuses a hyperbolic anomaly beyond the asymptotes, then calls computeCartesian.
 * meanToEllipticEccentric uses a starter and two fixed corrections, with eMeSinE taking over near
 * e = 1, E = 0. PropageKepLagr instead uses the base class Newton solver and Lagrange coefficients
 * to carry the cached state forward by dt.
 */
#include "orbit/KeplerianOrbit.h"
#include "messages/Messages.h"

#include <cmath>
#include <cstdio>

#include "orbit/Constants.h"
#include "orbit/QuorvelLibException.h"

namespace {

// E - e sin E written as (1 - e) sin E + (E - sin E), the second term summed as
// its series: free of the cancellation that hits E - e sin E for e -> 1, E -> 0.
double eMeSinE(double E, double e) {
    double x = (1.0 - e) * std::sin(E);
    const double mE2 = -E * E;
    // The series of E - sin E: each term is the previous one times -E^2/(k(k+1)) with k = 2, 4,
    // and so on. Subtracting the first term, -E^3/6, adds E^3/6; the next subtracts E^5/120.
    double term = E;
    double k = 0.0;
    for (int n = 0; n < 100; ++n) {
        k += 2.0;
        term *= mE2 / (k * (k + 1.0));
        const double x0 = x;
        x = x - term;
        // Stops once a term no longer changes x in double precision, or after 100 terms.
        if (x == x0) break;
    }
    return x;
}

}  // namespace

KeplerianOrbit::KeplerianOrbit(double a, double e, double i, double aop, double raan,
                               double anomaly, PositionAngle kind, Frame* frame,
                               const Epoch& epoch, double mu)
    : Orbit(frame, epoch, mu, KEPLERIAN_KIND),
      a_(a), e_(e), i_(i), aop_(aop), raan_(raan), nu_(0.0) {
    char text[256];
    // An ellipse needs a > 0 (e < 1), a hyperbola a < 0 (e > 1).
    if ((1.0 - e) * a < 0.0) {
        std::snprintf(text, sizeof(text),
                      "** ERROR KeplerianOrbit ORBIT_A_E_MISMATCH_WITH_CONIC_TYPE sma=%f, e=%f\n"
                      "   sma should be < 0 if e > 1.\n",
                      a, e);
        throw QuorvelLibException(text);
    }

    double nu;
    switch (kind) {
        case MEAN_ANOMALY:
            if (a < 0.0) {
                const double H = meanToHyperbolicEccentric(anomaly);
                // Hyperbolic anomaly H to true anomaly through tan(v/2) = sqrt((e+1)/(e-1))
                // tanh(H/2).
                nu = 2.0 * std::atan(std::sqrt((e + 1.0) / (e - 1.0)) * std::tanh(0.5 * H));
            } else {
                nu = eccentricToTrueAnomaly(meanToEllipticEccentric(anomaly));
            }
            break;
        case ECCENTRIC_ANOMALY:
            if (a < 0.0) {
                nu = 2.0 * std::atan(std::sqrt((e + 1.0) / (e - 1.0)) * std::tanh(0.5 * anomaly));
            } else {
                nu = eccentricToTrueAnomaly(anomaly);
            }
            break;
        case TRUE_ANOMALY:
            nu = anomaly;
            break;
        default:
            throw QuorvelLibException("Unknown anomaly type\n");
    }

    // On a hyperbola the radius p / (1 + e cos v) is finite only between the asymptotes.
    if (1.0 + e * std::cos(nu) <= 0.0) {
        const double vmax = std::acos(-1.0 / e);
        std::snprintf(text, sizeof(text),
                      "**Error KeplerianOrbit ORBIT_ANOMALY_OUT_OF_HYPERBOLIC_RANGE v=%8.3f, "
                      "ecc=%8.3f but v should be in [%8g %8g]\n",
                      nu, e, -vmax, vmax);
        throw QuorvelLibException(text);
    }

    nu_ = nu;
    computeCartesian();
}

// hx, hy, ex and ey give the equinoctial elements of the same orbit, with the definitions
// EquinoctialOrbit stores.
double KeplerianOrbit::hx() const { return std::tan(0.5 * i_) * std::cos(raan_); }
double KeplerianOrbit::hy() const { return std::tan(0.5 * i_) * std::sin(raan_); }
double KeplerianOrbit::ex() const { return e_ * std::cos(raan_ + aop_); }
double KeplerianOrbit::ey() const { return e_ * std::sin(raan_ + aop_); }

double KeplerianOrbit::trueToEccentricAnomaly() const {
    const double sinNu = std::sin(nu_);
    const double cosNu = std::cos(nu_);
    if (a_ < 0.0) {
        // For a < 0, sinh H = sqrt(e^2 - 1) sin v / (1 + e cos v), and asinh gives H the sign of
        // v.
        return std::asinh(std::sqrt(e_ * e_ - 1.0) * sinNu / (1.0 + e_ * cosNu));
    }
    // beta < 1 keeps 1 + beta cos v positive, so E stays within pi of nu_ and keeps its revolution
    // count.
    const double beta = e_ / (1.0 + std::sqrt((1.0 - e_) * (1.0 + e_)));
    return nu_ - 2.0 * std::atan(beta * sinNu / (1.0 + beta * cosNu));
}

double KeplerianOrbit::eccentricToTrueAnomaly(double E) const {
    const double beta = e_ / (1.0 + std::sqrt((1.0 - e_) * (1.0 + e_)));
    // Same half-angle form in reverse: 1 - beta cos E > 0, so v keeps E's revolutions.
    return E + 2.0 * std::atan(beta * std::sin(E) / (1.0 - beta * std::cos(E)));
}

double KeplerianOrbit::meanAnomaly() const {
    const double E = trueToEccentricAnomaly();
    // Hyperbolic mean anomaly M = e sinh H - H, the counterpart of E - e sin E.
    if (a_ < 0.0) return e_ * std::sinh(E) - E;
    return E - e_ * std::sin(E);
}

double KeplerianOrbit::meanToEllipticEccentric(double M) const {
    const double e = e_;
    // Reduce M to [-pi, pi).
    const double reducedM = M - qv::TWO_PI * std::floor((M + qv::PI) / qv::TWO_PI);

    // Starter of Odell and Gooding: cube-root expansion near the pericentre, a
    // rational fit elsewhere.
    constexpr double A = 1.2043347651023166;  // 3 (pi - 1)^2 / (3 pi + 2)
    constexpr double B = 4.64788969626918;    // (6 pi - 1)^2 / (6 (3 pi + 2))
    double E;
    // Near the pericentre, |M| < 1/6, the start blends the cube root of 6M by e. Elsewhere it uses
    // the rational fit in w = pi - |M|, mirrored for negative M.
    if (std::fabs(reducedM) < 1.0 / 6.0) {
        E = reducedM + e * (std::cbrt(6.0 * reducedM) - reducedM);
    } else if (reducedM < 0.0) {
        const double w = qv::PI + reducedM;
        E = reducedM + e * (A * w / (B - w) - qv::PI - reducedM);
    } else {
        const double w = qv::PI - reducedM;
        E = reducedM + e * (qv::PI - A * w / (B - w) - reducedM);
    }

    // Two third-order corrections; near e = 1, E = 0 the residual and its
    // derivative are evaluated in cancellation-free form.
    const double e1 = 1.0 - e;
    // Decided once from the starter. Example: e = 0.99, E = 0.3 gives 0.01 + 0.015 = 0.025 < 0.1.
    // Both corrections then use eMeSinE and write 1 - e cos E as (1 - e) + 2e sin^2(E/2).
    const bool safe = (e1 + E * E / 6.0) >= 0.1;
    for (int j = 0; j < 2; ++j) {
        const double fdd = e * std::sin(E);
        const double fddd = e * std::cos(E);
        double f;
        double fd;
        if (safe) {
            f = (E - fdd) - reducedM;
            fd = 1.0 - fddd;
        } else {
            f = eMeSinE(E, e) - reducedM;
            const double s = std::sin(0.5 * E);
            fd = e1 + 2.0 * e * s * s;
        }
        // dee is the Halley step from f, fd and fdd. The next two lines combine it with fddd into
        // the higher-order correction that the last line applies to E.
        const double dee = f * fd / (0.5 * f * fdd - fd * fd);
        const double w = fd + 0.5 * dee * (fdd + dee * fddd / 3.0);
        fd += dee * (fdd + 0.5 * dee * fddd);
        E -= (f - dee * (fd - w)) / fd;
    }
    // Adds back the whole revolutions removed from M, so E lies near the unreduced M.
    return E + (M - reducedM);
}

double KeplerianOrbit::meanToHyperbolicEccentric(double M) const {
    // Halley iteration on s = H + M.
    double s = 0.0;
    // Starts from H = -M. Each step updates s and recomputes H = s - M, for at most 50 steps.
    double H = s - M;
    double delta = 1.0;
    for (int iter = 0; iter < 50; ++iter) {
        const double esh = e_ * std::sinh(H);
        const double g = esh - s;
        const double gd = e_ * std::cosh(H) - 1.0;
        delta = 2.0 * g * gd / (2.0 * gd * gd - g * esh);
        s -= delta;
        H = s - M;
        if (std::fabs(delta) <= 1e-12) break;
    }
    // Written so that a step that overflowed to NaN counts as a failure too.
    if (!(std::fabs(delta) <= 1e-12)) throw QuorvelLibException("meanToHyperbolicEccentric error!");
    return H;
}

void KeplerianOrbit::computeCartesian() const {
    const double cosW = std::cos(aop_), sinW = std::sin(aop_);
    const double cosO = std::cos(raan_), sinO = std::sin(raan_);
    const double cosI = std::cos(i_), sinI = std::sin(i_);
    // Unit vectors towards the pericentre (p) and 90 degrees ahead of it (q).
    const double p[3] = {cosW * cosO - sinW * sinO * cosI, sinW * cosO * cosI + cosW * sinO,
                         sinI * sinW};
    const double q[3] = {-sinW * cosO - cosW * sinO * cosI, cosW * cosO * cosI - sinW * sinO,
                         sinI * cosW};

    double xp, xq, vp, vq;  // components along p and q
    // The ellipse works through E. The hyperbola (a < 0) works through nu_ and the semi-latus
    // rectum (1 - e^2) a, which is positive there because both factors are negative.
    if (a_ > 0.0) {
        const double E = trueToEccentricAnomaly();
        const double sinE = std::sin(E), cosE = std::cos(E);
        const double b = std::sqrt((1.0 - e_) * (1.0 + e_));
        // 1 - e cos E is r/a, so k = sqrt(mu/a) * a/r.
        const double k = std::sqrt(mu / a_) / (1.0 - e_ * cosE);
        xp = a_ * (cosE - e_);
        xq = a_ * b * sinE;
        vp = -k * sinE;
        vq = k * b * cosE;
    } else {
        const double sinNu = std::sin(nu_), cosNu = std::cos(nu_);
        const double slr = (1.0 - e_ * e_) * a_;
        const double r = slr / (1.0 + e_ * cosNu);
        const double c = std::sqrt(mu / slr);
        xp = r * cosNu;
        xq = r * sinNu;
        vp = -c * sinNu;
        vq = c * (e_ + cosNu);
    }
    storeCartesian(Vector3{xp * p[0] + xq * q[0], xp * p[1] + xq * q[1], xp * p[2] + xq * q[2]},
                   Vector3{vp * p[0] + vq * q[0], vp * p[1] + vq * q[1], vp * p[2] + vq * q[2]});
}

CartesianCoordinates KeplerianOrbit::PropageKepLagr(double dt) const {
    const CartesianCoordinates start = cartesian();
    // !(ecc() < 1) also sends a NaN eccentricity here. The returned acceleration is zero.
    if (!(ecc() < 1.0)) {
        qv::print("KeplerianOrbit::PropageKepLagr not implemented for ecc > 1!\n");
        // Not propagated: the coordinates of the current anomaly (exact for dt = 0).
        CartesianCoordinates out;
        out.position = start.position;
        out.velocity = start.velocity;
        return out;
    }
    const Vector3& r0v = start.position;
    const Vector3& v0v = start.velocity;
    const double r0 = std::sqrt(r0v.x * r0v.x + r0v.y * r0v.y + r0v.z * r0v.z);
    const double sqrtMu = std::sqrt(mu);
    // sigma0 = (r0 · v0) / sqrt(mu), the radial term used by r, f and g below.
    const double sigma0 = (r0v.x * v0v.x + r0v.y * v0v.y + r0v.z * v0v.z) / sqrtMu;

    const double a = a_;
    const double E0 = trueToEccentricAnomaly();
    // M is not reduced, so for long dt, dE = E - E0 can span whole turns; cos and sin of dE ignore
    // them.
    const double M = meanAnomaly() + meanMotion() * dt;
    const double E = Mean2EccentricAnomaly(M, e_);
    const double dE = E - E0;
    const double c = std::cos(dE);
    const double s = std::sin(dE);
    const double sqrtA = std::sqrt(a);

    // Lagrange coefficients in terms of the change of eccentric anomaly.
    const double r = a + (r0 - a) * c + sigma0 * sqrtA * s;
    const double f = 1.0 - (a / r0) * (1.0 - c);
    const double g = (a * sigma0 * (1.0 - c) + r0 * sqrtA * s) / sqrtMu;
    const double fdot = -sqrtA * sqrtMu * s / (r0 * r);
    const double gdot = 1.0 - (a / r) * (1.0 - c);

    CartesianCoordinates out;
    // Position f r0 + g v0 and velocity fdot r0 + gdot v0; the acceleration is left zero.
    out.position = Vector3{f * r0v.x + g * v0v.x, f * r0v.y + g * v0v.y, f * r0v.z + g * v0v.z};
    out.velocity = Vector3{fdot * r0v.x + gdot * v0v.x, fdot * r0v.y + gdot * v0v.y,
                           fdot * r0v.z + gdot * v0v.z};
    return out;
}
