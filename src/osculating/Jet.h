// Forward-mode automatic differentiation: a number with its derivatives with
// respect to N variables, Jet<T, N> = (value, d value / d x_0 .. x_{N-1}).
// The value and the derivatives are of type T, so that a Jet of Jets carries
// second derivatives (Jet<Jet<double, N>, N>: the Hessian in the inner
// derivatives of the outer ones).  Fixed size, no allocation: the osculating
// equations are evaluated in these types inside the integrator's right-hand
// side.
//
// Only what the equations of motion use is defined: the four operations
// (with plain numbers on either side), negation, sqrt, sin, cos.
#pragma once

#include <cmath>

namespace qv {

template <class T, int N>
struct Jet {
    T v{};      // value
    T d[N]{};   // derivatives

    Jet() = default;
    // A constant.
    Jet(double c) : v(c) {}  // NOLINT: implicit, as for a plain number
    // The variable k with the given value.
    static Jet variable(const T& value, int k) {
        Jet j;
        j.v = value;
        j.d[k] = T(1.0);
        return j;
    }
    static Jet constant(const T& value) {
        Jet j;
        j.v = value;
        return j;
    }
};

// The value of a number, whatever its type (the innermost double).
inline double valueOf(double x) { return x; }
template <class T, int N>
double valueOf(const Jet<T, N>& x) {
    return valueOf(x.v);
}

template <class T, int N>
inline Jet<T, N> operator-(const Jet<T, N>& a) {
    Jet<T, N> r;
    r.v = -a.v;
    for (int k = 0; k < N; ++k) r.d[k] = -a.d[k];
    return r;
}

template <class T, int N>
inline Jet<T, N> operator+(const Jet<T, N>& a, const Jet<T, N>& b) {
    Jet<T, N> r;
    r.v = a.v + b.v;
    for (int k = 0; k < N; ++k) r.d[k] = a.d[k] + b.d[k];
    return r;
}
template <class T, int N>
inline Jet<T, N> operator-(const Jet<T, N>& a, const Jet<T, N>& b) {
    Jet<T, N> r;
    r.v = a.v - b.v;
    for (int k = 0; k < N; ++k) r.d[k] = a.d[k] - b.d[k];
    return r;
}
template <class T, int N>
inline Jet<T, N> operator*(const Jet<T, N>& a, const Jet<T, N>& b) {
    Jet<T, N> r;
    r.v = a.v * b.v;
    for (int k = 0; k < N; ++k) r.d[k] = a.v * b.d[k] + a.d[k] * b.v;
    return r;
}
template <class T, int N>
inline Jet<T, N> operator/(const Jet<T, N>& a, const Jet<T, N>& b) {
    Jet<T, N> r;
    const T inv = 1.0 / b.v;
    r.v = a.v * inv;
    for (int k = 0; k < N; ++k) r.d[k] = (a.d[k] - r.v * b.d[k]) * inv;
    return r;
}

// With a plain number.
template <class T, int N>
inline Jet<T, N> operator+(const Jet<T, N>& a, double b) {
    Jet<T, N> r = a;
    r.v = a.v + b;
    return r;
}
template <class T, int N>
inline Jet<T, N> operator+(double a, const Jet<T, N>& b) {
    return b + a;
}
template <class T, int N>
inline Jet<T, N> operator-(const Jet<T, N>& a, double b) {
    Jet<T, N> r = a;
    r.v = a.v - b;
    return r;
}
template <class T, int N>
inline Jet<T, N> operator-(double a, const Jet<T, N>& b) {
    Jet<T, N> r;
    r.v = a - b.v;
    for (int k = 0; k < N; ++k) r.d[k] = -b.d[k];
    return r;
}
template <class T, int N>
inline Jet<T, N> operator*(const Jet<T, N>& a, double b) {
    Jet<T, N> r;
    r.v = a.v * b;
    for (int k = 0; k < N; ++k) r.d[k] = a.d[k] * b;
    return r;
}
template <class T, int N>
inline Jet<T, N> operator*(double a, const Jet<T, N>& b) {
    return b * a;
}
template <class T, int N>
inline Jet<T, N> operator/(const Jet<T, N>& a, double b) {
    return a * (1.0 / b);
}
template <class T, int N>
inline Jet<T, N> operator/(double a, const Jet<T, N>& b) {
    Jet<T, N> r;
    const T inv = 1.0 / b.v;
    r.v = a * inv;
    const T f = -r.v * inv;
    for (int k = 0; k < N; ++k) r.d[k] = f * b.d[k];
    return r;
}

template <class T, int N, class U>
inline Jet<T, N>& operator+=(Jet<T, N>& a, const U& b) {
    return a = a + b;
}
template <class T, int N, class U>
inline Jet<T, N>& operator-=(Jet<T, N>& a, const U& b) {
    return a = a - b;
}
template <class T, int N, class U>
inline Jet<T, N>& operator*=(Jet<T, N>& a, const U& b) {
    return a = a * b;
}

template <class T, int N>
inline Jet<T, N> sqrt(const Jet<T, N>& a) {
    using std::sqrt;
    Jet<T, N> r;
    r.v = sqrt(a.v);
    const T f = 0.5 / r.v;
    for (int k = 0; k < N; ++k) r.d[k] = f * a.d[k];
    return r;
}
template <class T, int N>
inline Jet<T, N> sin(const Jet<T, N>& a) {
    using std::cos;
    using std::sin;
    Jet<T, N> r;
    r.v = sin(a.v);
    const T c = cos(a.v);
    for (int k = 0; k < N; ++k) r.d[k] = c * a.d[k];
    return r;
}
template <class T, int N>
inline Jet<T, N> cos(const Jet<T, N>& a) {
    using std::cos;
    using std::sin;
    Jet<T, N> r;
    r.v = cos(a.v);
    const T s = -sin(a.v);
    for (int k = 0; k < N; ++k) r.d[k] = s * a.d[k];
    return r;
}

}  // namespace qv
