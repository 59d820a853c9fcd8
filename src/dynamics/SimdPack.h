// Packs of doubles processed together (eight in one AVX-512 register, four
// in one AVX2 register, two in one SSE2 register), with the few operations
// the averaging kernel needs beyond + - * /: square root, loads, a
// fixed-order sum, and sin and cos.  Built on the compiler's generic vector types, so one source compiles
// to whatever instruction set the enclosing function is compiled for; every
// lane operation is an IEEE operation (correctly rounded + - * / and sqrt, no
// contraction into FMA), so the result does not depend on that instruction
// set.
//
// Everything here is inlined into the kernels; the translation units that use
// it are compiled with -fno-math-errno so that the lane-wise square root
// becomes one vector instruction (it changes no result, only errno).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Values of the pack type are only passed between inlined functions; the
// note about the ABI of 64-byte vector arguments does not concern them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace simd {

// Nodes per block: the widest pack.  Narrower packs process a block in
// several parts and sum it in the same order (SumBlock), so every
// instruction set gives the same bits.
constexpr int kLanes = 8;

typedef double Pack8 __attribute__((vector_size(8 * sizeof(double))));  // AVX-512
typedef double Pack4 __attribute__((vector_size(4 * sizeof(double))));  // AVX2
typedef double Pack2 __attribute__((vector_size(2 * sizeof(double))));  // SSE2
using Pack = Pack8;

template <class P>
constexpr int kLanesOf = static_cast<int>(sizeof(P) / sizeof(double));
// The integer vector a comparison of two packs gives: all ones where true.
template <class P>
using MaskOf = decltype(P() < P());

#define QV_SIMD_INLINE inline __attribute__((always_inline))

// x in every lane of V (V = a pack, or double itself).
template <class V>
QV_SIMD_INLINE V Splat(double x) {
    V p;
    for (int i = 0; i < kLanesOf<V>; ++i) p[i] = x;
    return p;
}
template <>
QV_SIMD_INLINE double Splat<double>(double x) {
    return x;
}

template <class P = Pack>
QV_SIMD_INLINE P Load(const double* from) {
    P p;
    std::memcpy(&p, from, sizeof p);
    return p;
}

template <class P>
QV_SIMD_INLINE P SqrtLanes(P x) {
    P r;
    for (int i = 0; i < kLanesOf<P>; ++i) r[i] = __builtin_sqrt(x[i]);
    return r;
}
QV_SIMD_INLINE Pack8 Sqrt(Pack8 x) { return SqrtLanes(x); }
QV_SIMD_INLINE Pack4 Sqrt(Pack4 x) { return SqrtLanes(x); }
QV_SIMD_INLINE Pack2 Sqrt(Pack2 x) { return SqrtLanes(x); }
QV_SIMD_INLINE double Sqrt(double x) { return std::sqrt(x); }

// Sum of one block of kLanes values held in kLanes / kLanesOf<P> packs, in a
// fixed order whatever the pack width: the upper half is added to the lower
// half until one value is left,
//   ((v0 + v4) + (v2 + v6)) + ((v1 + v5) + (v3 + v7)).
template <class P>
QV_SIMD_INLINE double SumBlock(P* parts) {
    for (int n = kLanes / kLanesOf<P>; n > 1; n /= 2)
        for (int h = 0; h < n / 2; ++h) parts[h] += parts[h + n / 2];
    P v = parts[0];
    for (int n = kLanesOf<P>; n > 1; n /= 2)
        for (int i = 0; i < n / 2; ++i) v[i] += v[i + n / 2];
    return v[0];
}

template <class P>
QV_SIMD_INLINE P Select(MaskOf<P> m, P ifSet, P otherwise) {
    MaskOf<P> a, b;
    std::memcpy(&a, &ifSet, sizeof a);
    std::memcpy(&b, &otherwise, sizeof b);
    const MaskOf<P> r = (a & m) | (b & ~m);
    P out;
    std::memcpy(&out, &r, sizeof out);
    return out;
}
template <class P>
QV_SIMD_INLINE P FlipSign(MaskOf<P> m, P x) {
    MaskOf<P> bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits ^= m & static_cast<std::int64_t>(0x8000000000000000ULL);
    P out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

// Arguments beyond this magnitude (or not finite) are left to the C library:
// the three-part reduction below is exact only while n = round(2x/pi) has at
// most 20 bits.
constexpr double kSinCosReducedRange = 1.0e5;

// sin x and cos x of every lane, |x| <= kSinCosReducedRange, within about one
// unit in the last place.
//   x = n pi/2 + r, |r| <= pi/4, pi/2 split in three 33-bit parts so that each
//   product n * part is exact (Cody and Waite);
//   sin r and cos r by their minimax polynomials on [-pi/4, pi/4] (the
//   coefficients of Sun's fdlibm kernels, error below 2^-58);
//   the quadrant n mod 4 swaps them and sets the signs.
template <class P>
QV_SIMD_INLINE void SinCosReduced(P x, P& sinX, P& cosX) {
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kPio2Part1 = 1.57079632673412561417e+00;
    constexpr double kPio2Part2 = 6.07710050630396597660e-11;
    constexpr double kPio2Part3 = 2.02226624871116645580e-21;
    // Adding and subtracting 1.5 * 2^52 rounds to the nearest integer and
    // leaves that integer in the low bits of the sum.
    constexpr double kRoundingShift = 6755399441055744.0;

    const P shifted = x * kTwoOverPi + kRoundingShift;
    const P n = shifted - kRoundingShift;
    MaskOf<P> quadrant;
    std::memcpy(&quadrant, &shifted, sizeof quadrant);

    const P r = ((x - n * kPio2Part1) - n * kPio2Part2) - n * kPio2Part3;
    const P z = r * r;

    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                     C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                     C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    const P sinR = r + (r * z) * (S1 + z * (S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)))));
    const P cosR =
        (1.0 - 0.5 * z) + (z * z) * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));

    // n mod 4: 1 and 3 swap sine and cosine; sin is negative in quadrants 2
    // and 3, cos in quadrants 1 and 2.
    const MaskOf<P> swap = (quadrant & 1) != 0;
    const MaskOf<P> sinNegative = (quadrant & 2) != 0;
    const MaskOf<P> cosNegative = ((quadrant + 1) & 2) != 0;
    sinX = FlipSign(sinNegative, Select(swap, cosR, sinR));
    cosX = FlipSign(cosNegative, Select(swap, sinR, cosR));
}

}  // namespace simd

#pragma GCC diagnostic pop
