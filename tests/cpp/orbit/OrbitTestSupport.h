// Independent two-body helpers for the orbit tests: vector algebra, the classical
// elements recovered from position and velocity, and a Runge-Kutta reference
// integration of the two-body problem.
#pragma once

#include <array>
#include <cmath>

#include "orbit/Frame.h"

namespace orbit_test {

constexpr double MU = 398600640000000.0;

using V3 = std::array<double, 3>;

inline V3 v3(const Vector3& v) { return {v.x, v.y, v.z}; }
inline V3 v3(const double* v) { return {v[0], v[1], v[2]}; }
inline double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const V3& a) { return std::sqrt(dot(a, a)); }
inline V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double dist(const V3& a, const V3& b) { return norm(sub(a, b)); }

// Angle difference wrapped into (-pi, pi].
inline double angleDiff(double a, double b) {
    return std::remainder(a - b, 2.0 * 3.141592653589793);
}

// Specific orbital energy v^2/2 - mu/r.
inline double energy(const V3& r, const V3& v, double mu) {
    return 0.5 * dot(v, v) - mu / norm(r);
}

struct Elements {
    double a, e, i, aop, raan, nu;
};

// Classical elements from position and velocity (inclined, non-circular orbits).
inline Elements elementsFromRv(const V3& r, const V3& v, double mu) {
    const V3 h = cross(r, v);
    const double rn = norm(r);
    const V3 vxh = cross(v, h);
    const V3 ev = {vxh[0] / mu - r[0] / rn, vxh[1] / mu - r[1] / rn, vxh[2] / mu - r[2] / rn};
    const V3 node = {-h[1], h[0], 0.0};  // z x h
    Elements el;
    el.e = norm(ev);
    el.a = 1.0 / (2.0 / rn - dot(v, v) / mu);
    el.i = std::acos(h[2] / norm(h));
    el.raan = std::atan2(node[1], node[0]);
    double aop = std::acos(dot(node, ev) / (norm(node) * el.e));
    if (ev[2] < 0.0) aop = -aop;
    el.aop = aop;
    double nu = std::acos(std::fmax(-1.0, std::fmin(1.0, dot(ev, r) / (el.e * rn))));
    if (dot(r, v) < 0.0) nu = -nu;
    el.nu = nu;
    return el;
}

// Classical fourth-order Runge-Kutta integration of r'' = -mu r / |r|^3.
inline void integrateTwoBody(V3& r, V3& v, double mu, double duration, int steps) {
    const double h = duration / steps;
    auto acc = [mu](const V3& x) {
        const double rn = norm(x);
        const double k = -mu / (rn * rn * rn);
        return V3{k * x[0], k * x[1], k * x[2]};
    };
    for (int n = 0; n < steps; ++n) {
        const V3 a1 = acc(r);
        V3 r2, r3, r4, v2, v3_, v4;
        for (int j = 0; j < 3; ++j) { r2[j] = r[j] + 0.5 * h * v[j]; v2[j] = v[j] + 0.5 * h * a1[j]; }
        const V3 a2 = acc(r2);
        for (int j = 0; j < 3; ++j) { r3[j] = r[j] + 0.5 * h * v2[j]; v3_[j] = v[j] + 0.5 * h * a2[j]; }
        const V3 a3 = acc(r3);
        for (int j = 0; j < 3; ++j) { r4[j] = r[j] + h * v3_[j]; v4[j] = v[j] + h * a3[j]; }
        const V3 a4 = acc(r4);
        for (int j = 0; j < 3; ++j) {
            r[j] += h / 6.0 * (v[j] + 2.0 * v2[j] + 2.0 * v3_[j] + v4[j]);
            v[j] += h / 6.0 * (a1[j] + 2.0 * a2[j] + 2.0 * a3[j] + a4[j]);
        }
    }
}

}  // namespace orbit_test
