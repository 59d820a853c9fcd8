// Forward-mode automatic differentiation: a value with its derivatives along
// N directions at once, for the equations that are written once as templates
// (the node equations of the averaged dynamics, the secular J2 rates).
// Evaluated on Dual numbers they give the value and the N directional
// derivatives (Jacobian-vector products) of the same code, with no
// derivative written by hand.
//
// T is the type of the value and of each derivative: a double, or a SIMD pack
// (simd::Pack8, ...) holding one value per lane (the nodes of an averaging
// rule).  An operand that is not a Dual is a constant (no derivative): the
// cosines and sines of the nodes, the literals.  Values are computed by the
// very operations the plain code performs, in the same order, so the value
// part of a result is bitwise the result of the plain evaluation; only the
// derivative parts are new.
//
//   (a + b)' = a' + b'          (a b)' = a' b + a b'
//   (a / b)' = (a' - (a/b) b') / b      sqrt(a)' = a' / (2 sqrt(a))
#pragma once

#include <type_traits>
#include <utility>

#include "dynamics/SimdPack.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace ad {

template <class T, int N>
struct Dual {
    T v;     // the value
    T d[N];  // its derivatives along the N directions

    static constexpr int directions = N;
};

template <class X>
struct IsDual : std::false_type {};
template <class T, int N>
struct IsDual<Dual<T, N>> : std::true_type {};

// The value of a Dual, or the number itself.
template <class X>
QV_SIMD_INLINE auto valueOf(const X& x) {
    if constexpr (IsDual<X>::value)
        return x.v;
    else
        return x;
}

// x as a value of type R (a double broadcast to every lane of a pack).
template <class R, class X>
QV_SIMD_INLINE R lift(const X& x) {
    if constexpr (std::is_same_v<R, X>)
        return x;
    else
        return R{} + x;
}

// A constant of type T: no derivative.
template <int N, class T>
QV_SIMD_INLINE Dual<T, N> constant(const T& value) {
    Dual<T, N> r;
    r.v = value;
    for (int k = 0; k < N; ++k) r.d[k] = T{};
    return r;
}

// An independent variable: its derivative along direction k is seed[k].
template <int N>
QV_SIMD_INLINE Dual<double, N> variable(double value, const double* seed, int stride = 1) {
    Dual<double, N> r;
    r.v = value;
    for (int k = 0; k < N; ++k) r.d[k] = seed[k * stride];
    return r;
}

template <class A, class B>
using SumType = decltype(std::declval<A>() + std::declval<B>());
template <class A, class B>
using ProductType = decltype(std::declval<A>() * std::declval<B>());

// ---------------------------------------------------------------- + and -

template <class A, class B, int N>
QV_SIMD_INLINE Dual<SumType<A, B>, N> operator+(const Dual<A, N>& a, const Dual<B, N>& b) {
    Dual<SumType<A, B>, N> r;
    r.v = a.v + b.v;
    for (int k = 0; k < N; ++k) r.d[k] = a.d[k] + b.d[k];
    return r;
}
template <class A, class B, int N, class = std::enable_if_t<!IsDual<B>::value>>
QV_SIMD_INLINE Dual<SumType<A, B>, N> operator+(const Dual<A, N>& a, const B& b) {
    using R = SumType<A, B>;
    Dual<R, N> r;
    r.v = a.v + b;
    for (int k = 0; k < N; ++k) r.d[k] = lift<R>(a.d[k]);
    return r;
}
template <class A, class B, int N, class = std::enable_if_t<!IsDual<B>::value>>
QV_SIMD_INLINE Dual<SumType<B, A>, N> operator+(const B& b, const Dual<A, N>& a) {
    using R = SumType<B, A>;
    Dual<R, N> r;
    r.v = b + a.v;
    for (int k = 0; k < N; ++k) r.d[k] = lift<R>(a.d[k]);
    return r;
}

template <class A, class B, int N>
QV_SIMD_INLINE Dual<SumType<A, B>, N> operator-(const Dual<A, N>& a, const Dual<B, N>& b) {
    Dual<SumType<A, B>, N> r;
    r.v = a.v - b.v;
    for (int k = 0; k < N; ++k) r.d[k] = a.d[k] - b.d[k];
    return r;
}
template <class A, class B, int N, class = std::enable_if_t<!IsDual<B>::value>>
QV_SIMD_INLINE Dual<SumType<A, B>, N> operator-(const Dual<A, N>& a, const B& b) {
    using R = SumType<A, B>;
    Dual<R, N> r;
    r.v = a.v - b;
    for (int k = 0; k < N; ++k) r.d[k] = lift<R>(a.d[k]);
    return r;
}
template <class A, class B, int N, class = std::enable_if_t<!IsDual<B>::value>>
QV_SIMD_INLINE Dual<SumType<B, A>, N> operator-(const B& b, const Dual<A, N>& a) {
    using R = SumType<B, A>;
    Dual<R, N> r;
    r.v = b - a.v;
    for (int k = 0; k < N; ++k) r.d[k] = lift<R>(-a.d[k]);
    return r;
}
template <class A, int N>
QV_SIMD_INLINE Dual<A, N> operator-(const Dual<A, N>& a) {
    Dual<A, N> r;
    r.v = -a.v;
    for (int k = 0; k < N; ++k) r.d[k] = -a.d[k];
    return r;
}

// ---------------------------------------------------------------- *

template <class A, class B, int N>
QV_SIMD_INLINE Dual<ProductType<A, B>, N> operator*(const Dual<A, N>& a, const Dual<B, N>& b) {
    Dual<ProductType<A, B>, N> r;
    r.v = a.v * b.v;
    for (int k = 0; k < N; ++k) r.d[k] = a.d[k] * b.v + a.v * b.d[k];
    return r;
}
template <class A, class B, int N, class = std::enable_if_t<!IsDual<B>::value>>
QV_SIMD_INLINE Dual<ProductType<A, B>, N> operator*(const Dual<A, N>& a, const B& b) {
    Dual<ProductType<A, B>, N> r;
    r.v = a.v * b;
    for (int k = 0; k < N; ++k) r.d[k] = a.d[k] * b;
    return r;
}
template <class A, class B, int N, class = std::enable_if_t<!IsDual<B>::value>>
QV_SIMD_INLINE Dual<ProductType<B, A>, N> operator*(const B& b, const Dual<A, N>& a) {
    Dual<ProductType<B, A>, N> r;
    r.v = b * a.v;
    for (int k = 0; k < N; ++k) r.d[k] = b * a.d[k];
    return r;
}

// ---------------------------------------------------------------- /

template <class A, class B, int N>
QV_SIMD_INLINE Dual<ProductType<A, B>, N> operator/(const Dual<A, N>& a, const Dual<B, N>& b) {
    Dual<ProductType<A, B>, N> r;
    r.v = a.v / b.v;
    const B ib = 1.0 / b.v;
    for (int k = 0; k < N; ++k) r.d[k] = (a.d[k] - r.v * b.d[k]) * ib;
    return r;
}
template <class A, class B, int N, class = std::enable_if_t<!IsDual<B>::value>>
QV_SIMD_INLINE Dual<ProductType<A, B>, N> operator/(const Dual<A, N>& a, const B& b) {
    Dual<ProductType<A, B>, N> r;
    r.v = a.v / b;
    const B ib = 1.0 / b;
    for (int k = 0; k < N; ++k) r.d[k] = a.d[k] * ib;
    return r;
}
template <class A, class B, int N, class = std::enable_if_t<!IsDual<B>::value>>
QV_SIMD_INLINE Dual<ProductType<B, A>, N> operator/(const B& b, const Dual<A, N>& a) {
    Dual<ProductType<B, A>, N> r;
    r.v = b / a.v;
    const auto q = -r.v / a.v;  // d(b/a)/da
    for (int k = 0; k < N; ++k) r.d[k] = q * a.d[k];
    return r;
}

// ---------------------------------------------------------------- compound

template <class A, class B, int N>
QV_SIMD_INLINE Dual<A, N>& operator+=(Dual<A, N>& a, const B& b) {
    a = a + b;
    return a;
}
template <class A, class B, int N>
QV_SIMD_INLINE Dual<A, N>& operator-=(Dual<A, N>& a, const B& b) {
    a = a - b;
    return a;
}
template <class A, class B, int N>
QV_SIMD_INLINE Dual<A, N>& operator*=(Dual<A, N>& a, const B& b) {
    a = a * b;
    return a;
}

// ---------------------------------------------------------------- functions

// sqrt, on the value the way the plain code takes it (simd::Sqrt).
template <class A, int N>
QV_SIMD_INLINE Dual<A, N> Sqrt(const Dual<A, N>& a) {
    Dual<A, N> r;
    r.v = simd::Sqrt(a.v);
    const A h = 0.5 / r.v;
    for (int k = 0; k < N; ++k) r.d[k] = a.d[k] * h;
    return r;
}

}  // namespace ad

#pragma GCC diagnostic pop
