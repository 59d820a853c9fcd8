// Shared helpers of the dynamics tests: random test points, an independent
// equinoctial <-> Cartesian conversion (mu = 1) and small vector utilities.
#pragma once

#include <array>
#include <cmath>
#include <random>

namespace dyntest {

constexpr double kPi = 3.141592653589793;

using Vec3 = std::array<double, 3>;

inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double Norm(const Vec3& a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Scale(const Vec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
inline Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// Equinoctial elements (a, ex, ey, hx, hy) from Keplerian ones.
inline std::array<double, 5> FromKeplerian(double a, double e, double inc, double argp,
                                           double raan) {
    const double t = std::tan(0.5 * inc);
    return {a, e * std::cos(argp + raan), e * std::sin(argp + raan), t * std::cos(raan),
            t * std::sin(raan)};
}

// Equinoctial reference frame (f, g, w) of the elements hx, hy.
inline void EquinoctialFrame(double hx, double hy, Vec3& f, Vec3& g) {
    const double s = 1.0 / (1.0 + hx * hx + hy * hy);
    f = {s * (1.0 + hx * hx - hy * hy), s * 2.0 * hx * hy, -s * 2.0 * hy};
    g = {s * 2.0 * hx * hy, s * (1.0 - hx * hx + hy * hy), s * 2.0 * hx};
}

// Position and velocity (mu = 1) of elements at true longitude L.
inline void ToCartesian(const std::array<double, 5>& el, double L, Vec3& r, Vec3& v) {
    const double a = el[0], ex = el[1], ey = el[2];
    Vec3 f, g;
    EquinoctialFrame(el[3], el[4], f, g);
    const double p = a * (1.0 - ex * ex - ey * ey);
    const double c = std::cos(L), s = std::sin(L);
    const double rad = p / (1.0 + ex * c + ey * s);
    r = Add(Scale(f, rad * c), Scale(g, rad * s));
    const double k = std::sqrt(1.0 / p);
    v = Add(Scale(f, -k * (ey + s)), Scale(g, k * (ex + c)));
}

// Elements (a, ex, ey, hx, hy) and true longitude of a Cartesian state (mu = 1).
inline std::array<double, 5> FromCartesian(const Vec3& r, const Vec3& v, double* L = nullptr) {
    const double rn = Norm(r);
    const double a = 1.0 / (2.0 / rn - Dot(v, v));
    const Vec3 h = Cross(r, v);
    const Vec3 w = Scale(h, 1.0 / Norm(h));
    const double hx = -w[1] / (1.0 + w[2]);
    const double hy = w[0] / (1.0 + w[2]);
    Vec3 f, g;
    EquinoctialFrame(hx, hy, f, g);
    const Vec3 evec = Add(Cross(v, h), Scale(r, -1.0 / rn));
    if (L) *L = std::atan2(Dot(r, g), Dot(r, f));
    return {a, Dot(evec, f), Dot(evec, g), hx, hy};
}

// A random elliptic, inclined test point with random costates.
struct TestPoint {
    double y[16];
    double L;
};

inline TestPoint RandomPoint(std::mt19937& rng, double maxEcc = 0.6) {
    std::uniform_real_distribution<double> U(0.0, 1.0);
    TestPoint p{};
    const double a = 0.6 + 2.4 * U(rng);
    const double e = 0.02 + (maxEcc - 0.02) * U(rng);
    const double inc = (5.0 + 145.0 * U(rng)) * kPi / 180.0;
    const auto el = FromKeplerian(a, e, inc, 2.0 * kPi * U(rng), 2.0 * kPi * U(rng));
    for (int k = 0; k < 5; ++k) p.y[k] = el[k];
    p.y[5] = 0.0;
    p.y[6] = 0.3 + 0.7 * U(rng);
    for (int k = 7; k < 14; ++k) p.y[k] = 2.0 * U(rng) - 1.0;
    p.y[14] = 0.5 + 50.0 * U(rng);
    p.y[15] = 3.0 * U(rng);
    p.L = 2.0 * kPi * U(rng) - kPi;
    return p;
}

}  // namespace dyntest
