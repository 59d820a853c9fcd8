/*
 * Converts between Cartesian states and the (a, ex, ey, hx, hy, L) elements, and evaluates the J2
 * potential and acceleration straight from a position. Both conversions use one orbit frame (f, g,
 * w) built from hx and hy. CartesianFromEquinoctial goes through OsculatingCartesian at unit
 * semi-major axis and rescales. EquinoctialFromCartesian recovers hx and hy from the
 * angular-momentum direction and projects the eccentricity vector and the position on f and g.
 * States it cannot convert throw LtException.
 */
#include "osculating/OrbitConversions.h"

#include <cmath>
#include <cstdio>

#include "osculating/OsculatingTerms.h"
#include "records/LtProblem.h"

namespace qv {

namespace {

// The frame's unit vectors use s = 1/(1 + hx^2 + hy^2), the same expressions as
// OsculatingCartesian, so both conversion directions share one frame; at hx = hy = 0 they are the
// x, y and z axes.
void Frame(double hx, double hy, double f[3], double g[3], double w[3]) {
    const double s = 1.0 / (1.0 + hx * hx + hy * hy);
    f[0] = s * (1.0 + hx * hx - hy * hy);
    f[1] = s * 2.0 * hx * hy;
    f[2] = -s * 2.0 * hy;
    g[0] = s * 2.0 * hx * hy;
    g[1] = s * (1.0 - hx * hx + hy * hy);
    g[2] = s * 2.0 * hx;
    w[0] = s * 2.0 * hy;
    w[1] = -s * 2.0 * hx;
    w[2] = s * (1.0 - hx * hx - hy * hy);
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

void CartesianFromEquinoctial(const double el[6], double mu, double position[3],
                              double velocity[3]) {
    // In units of a (length) and mu = 1, then velocities scaled by sqrt(mu/a).
    const double a = el[0];
    // The template is evaluated at a = 1, so the position comes out in units of a and the velocity
    // in units of sqrt(mu/a); for ex = ey = 0 both have length 1, giving radius a and speed
    // sqrt(mu/a).
    const double x[6] = {1.0, el[1], el[2], el[3], el[4], el[5]};
    double r[3], v[3];
    OsculatingCartesian(x, r, v);
    const double vu = std::sqrt(mu / a);
    for (int k = 0; k < 3; ++k) {
        position[k] = a * r[k];
        velocity[k] = vu * v[k];
    }
}

void EquinoctialFromCartesian(const double r[3], const double v[3], double mu,
                              double elements[6]) {
    const double h[3] = {r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2],
                         r[0] * v[1] - r[1] * v[0]};
    const double hn = std::sqrt(Dot(h, h));
    const double rn = std::sqrt(Dot(r, r));
    const double energy = 0.5 * Dot(v, v) - mu / rn;
    // The negated comparisons also send NaN to the throw; energy >= 0 would make -mu/(2 energy) no
    // positive semi-major axis.
    if (!(hn > 0.0) || !(energy < 0.0) || !std::isfinite(energy)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "EquinoctialFromCartesian: not an elliptic orbit (r = %g, v = %g)", rn,
                      std::sqrt(Dot(v, v)));
        throw LtException(text);
    }
    const double w[3] = {h[0] / hn, h[1] / hn, h[2] / hn};
    // hx and hy below divide by 1 + w[2], which vanishes when w points along -z.
    if (!(1.0 + w[2] > 0.0))
        throw LtException("EquinoctialFromCartesian: retrograde equatorial orbit (i = 180 deg)");
    // This inverts Frame: from its w, 1 + w[2] = 2s and -w[1] = 2s hx, w[0] = 2s hy.
    const double hx = -w[1] / (1.0 + w[2]);
    const double hy = w[0] / (1.0 + w[2]);
    double f[3], g[3], ww[3];
    Frame(hx, hy, f, g, ww);
    // Eccentricity vector e = v x h / mu - r / |r|, in the frame (f, g).
    const double vxh[3] = {v[1] * h[2] - v[2] * h[1], v[2] * h[0] - v[0] * h[2],
                           v[0] * h[1] - v[1] * h[0]};
    double e[3];
    for (int k = 0; k < 3; ++k) e[k] = vxh[k] / mu - r[k] / rn;
    // Vis-viva: energy = -mu/(2a).
    elements[0] = -mu / (2.0 * energy);
    elements[1] = Dot(e, f);
    elements[2] = Dot(e, g);
    elements[3] = hx;
    elements[4] = hy;
    // L is the angle of r measured from f towards g in the orbit plane.
    elements[5] = std::atan2(Dot(r, g), Dot(r, f));
}

double DepartureTrueLongitude(const State& s) {
    const double* r = s.position;
    // A state with an all-zero position has no position to measure, so its stored L is returned.
    if (r[0] == 0.0 && r[1] == 0.0 && r[2] == 0.0) return s.equinoctialA[5];
    double f[3], g[3], w[3];
    Frame(s.equinoctialA[3], s.equinoctialA[4], f, g, w);
    return std::atan2(Dot(r, g), Dot(r, f));
}

double J2Potential(const double p[3], double mu, double j2Re2) {
    const double r2 = Dot(p, p), r = std::sqrt(r2);
    return -0.5 * mu * j2Re2 / (r2 * r) * (3.0 * p[2] * p[2] / r2 - 1.0);
}

void J2Acceleration(const double p[3], double mu, double j2Re2, double acc[3]) {
    const double r2 = Dot(p, p), r = std::sqrt(r2);
    // The gradient of J2Potential: the common factor is -1.5 mu J2 Re^2 / r^5.
    const double k = -1.5 * mu * j2Re2 / (r2 * r2 * r);
    const double q = 1.0 - 5.0 * p[2] * p[2] / r2;
    acc[0] = k * q * p[0];
    acc[1] = k * q * p[1];
    // The z component carries q + 2: the extra 2 z k term of the gradient.
    acc[2] = k * (q + 2.0) * p[2];
}

}  // namespace qv
