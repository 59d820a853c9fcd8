// Shared helpers of the shadow tests: random orbits given by classical elements,
// their positions by the classical rotation (independent of the equinoctial
// frame used by the code under test), the shadow predicates written directly
// from the geometry, and the dense-sampling oracle that locates where a
// predicate changes along an orbit.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "orbit/Constants.h"

namespace ecltest {

constexpr double kPi = qv::PI;
constexpr double kR = 6378137.0;          // m
constexpr double kSunRadius = 695700000.0;  // m
constexpr double kAU = 149597870700.0;    // m

using Vec3 = std::array<double, 3>;

inline double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double Norm(const Vec3& a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

struct Orbit {
    double a, e, inc, argp, raan;
    std::array<double, 5> equinoctial() const {
        const double t = std::tan(0.5 * inc);
        return {a, e * std::cos(argp + raan), e * std::sin(argp + raan), t * std::cos(raan),
                t * std::sin(raan)};
    }
    // Position at the true longitude L = raan + argp + nu.
    Vec3 position(double L) const {
        const double nu = L - raan - argp;
        const double r = a * (1.0 - e * e) / (1.0 + e * std::cos(nu));
        const double u = argp + nu;
        const double cO = std::cos(raan), sO = std::sin(raan), ci = std::cos(inc), si = std::sin(inc);
        return {r * (cO * std::cos(u) - sO * std::sin(u) * ci),
                r * (sO * std::cos(u) + cO * std::sin(u) * ci), r * std::sin(u) * si};
    }
    Vec3 normal() const {
        return {std::sin(raan) * std::sin(inc), -std::cos(raan) * std::sin(inc), std::cos(inc)};
    }
};

inline Vec3 RandomUnit(std::mt19937_64& rng) {
    std::normal_distribution<double> n(0.0, 1.0);
    Vec3 v{n(rng), n(rng), n(rng)};
    const double k = 1.0 / Norm(v);
    return {v[0] * k, v[1] * k, v[2] * k};
}

// A unit vector at elevation beta above the plane of `o`, at azimuth phi in it.
inline Vec3 SunAtElevation(const Orbit& o, double beta, double phi) {
    const Vec3 p = o.position(o.raan);  // direction of the node, in the plane
    const double k = 1.0 / Norm(p);
    const Vec3 x{p[0] * k, p[1] * k, p[2] * k};
    const Vec3 w = o.normal();
    const Vec3 y = Cross(w, x);
    const double cb = std::cos(beta), sb = std::sin(beta), cp = std::cos(phi), sp = std::sin(phi);
    return {cb * (cp * x[0] + sp * y[0]) + sb * w[0], cb * (cp * x[1] + sp * y[1]) + sb * w[1],
            cb * (cp * x[2] + sp * y[2]) + sb * w[2]};
}

// Random elliptic orbit with perigee above 1.02 R, inclination below 170 deg.
inline Orbit RandomOrbit(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (;;) {
        Orbit o;
        o.a = kR * std::exp(std::log(1.05) + u(rng) * (std::log(12.0) - std::log(1.05)));
        o.e = (u(rng) < 0.15) ? 0.0 : 0.85 * u(rng);
        if (o.a * (1.0 - o.e) < 1.02 * kR) continue;
        o.inc = (u(rng) < 0.1) ? 0.0 : 170.0 / 180.0 * kPi * u(rng);
        o.argp = 2.0 * kPi * u(rng) - kPi;
        o.raan = 2.0 * kPi * u(rng) - kPi;
        return o;
    }
}

// A Sun direction that puts the orbit in its eclipse season about half the time.
// R is the Earth's radius in the unit of o.a.
inline Vec3 RandomSun(const Orbit& o, std::mt19937_64& rng, double R) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    if (u(rng) < 0.25) return RandomUnit(rng);
    const double rp = o.a * (1.0 - o.e);
    const double limit = std::asin(std::fmin(1.0, R / rp));
    return SunAtElevation(o, (2.0 * u(rng) - 1.0) * 1.3 * limit, 2.0 * kPi * u(rng));
}

// In the cylinder of radius R behind the Earth.
inline bool InCylinder(const Vec3& r, const Vec3& s, double R) {
    const double z = Dot(r, s);
    const Vec3 c = Cross(r, s);
    return z < 0.0 && Norm(c) < R;
}

// Apparent radii and separation of the Sun (at distance D along s) and the Earth.
struct Discs {
    double sun, earth, apart;
};
inline Discs DiscsSeenFrom(const Vec3& r, const Vec3& s, double D) {
    const Vec3 d{D * s[0] - r[0], D * s[1] - r[1], D * s[2] - r[2]};
    const Vec3 m{-r[0], -r[1], -r[2]};
    Discs g;
    g.sun = std::asin(kSunRadius / Norm(d));
    g.earth = std::asin(kR / Norm(r));
    g.apart = std::acos(std::fmax(-1.0, std::fmin(1.0, Dot(m, d) / (Norm(m) * Norm(d)))));
    return g;
}
inline bool InPenumbra(const Vec3& r, const Vec3& s, double D) {
    const Discs g = DiscsSeenFrom(r, s, D);
    return g.apart < g.sun + g.earth;
}
inline bool InUmbra(const Vec3& r, const Vec3& s, double D) {
    const Discs g = DiscsSeenFrom(r, s, D);
    return g.apart < g.earth - g.sun;
}

// Where a predicate of L changes along the orbit: sampled at n points, each
// change located by bisection.  entering = the predicate becomes true.
struct Crossing {
    double L;
    bool entering;
};
inline std::vector<Crossing> Crossings(const std::function<bool(double)>& in, int n) {
    std::vector<Crossing> out;
    const double h = 2.0 * kPi / n;
    double L0 = -kPi;
    bool b0 = in(L0);
    for (int k = 1; k <= n; ++k) {
        const double L1 = -kPi + k * h;
        const bool b1 = in(L1);
        if (b1 != b0) {
            double lo = L0, hi = L1;
            for (int it = 0; it < 80 && hi - lo > 1e-15; ++it) {
                const double mid = 0.5 * (lo + hi);
                if (in(mid) == b0) lo = mid; else hi = mid;
            }
            out.push_back({std::remainder(0.5 * (lo + hi), 2.0 * kPi), b1});
        }
        L0 = L1;
        b0 = b1;
    }
    return out;
}

inline double AngleDiff(double a, double b) { return std::remainder(a - b, 2.0 * kPi); }

}  // namespace ecltest
