// A pack of kLanes doubles processed together (one SIMD register on AVX-512,
// two on AVX2, four on SSE2), with the few operations the averaging kernel
// needs beyond + - * /: square root, NaN test, loads and stores, and sin and
// cos.  Built on the compiler's generic vector types, so one source compiles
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

constexpr int kLanes = 8;

typedef double Pack __attribute__((vector_size(kLanes * sizeof(double))));
typedef std::int64_t Mask __attribute__((vector_size(kLanes * sizeof(double))));

#define QV_SIMD_INLINE inline __attribute__((always_inline))

QV_SIMD_INLINE Pack Broadcast(double x) {
    Pack p;
    for (int i = 0; i < kLanes; ++i) p[i] = x;
    return p;
}
// x in every lane of V (V = Pack, or double itself).
template <class V>
QV_SIMD_INLINE V Splat(double x);
template <>
QV_SIMD_INLINE double Splat<double>(double x) {
    return x;
}
template <>
QV_SIMD_INLINE Pack Splat<Pack>(double x) {
    return Broadcast(x);
}

QV_SIMD_INLINE Pack Load(const double* from) {
    Pack p;
    std::memcpy(&p, from, sizeof p);
    return p;
}
QV_SIMD_INLINE void Store(double* to, Pack p) { std::memcpy(to, &p, sizeof p); }

QV_SIMD_INLINE Pack Sqrt(Pack x) {
    Pack r;
    for (int i = 0; i < kLanes; ++i) r[i] = __builtin_sqrt(x[i]);
    return r;
}
QV_SIMD_INLINE double Sqrt(double x) { return std::sqrt(x); }

// All-ones lanes where x is NaN.
QV_SIMD_INLINE Mask IsNaN(Pack x) { return x != x; }
QV_SIMD_INLINE bool AnyLane(Mask m) {
    std::int64_t any = 0;
    for (int i = 0; i < kLanes; ++i) any |= m[i];
    return any != 0;
}

// Sum of the lanes in a fixed order (pairwise), the same on every target.
QV_SIMD_INLINE double SumLanes(Pack p) {
    return ((p[0] + p[4]) + (p[2] + p[6])) + ((p[1] + p[5]) + (p[3] + p[7]));
}

QV_SIMD_INLINE Pack Select(Mask m, Pack ifSet, Pack otherwise) {
    Mask a, b;
    std::memcpy(&a, &ifSet, sizeof a);
    std::memcpy(&b, &otherwise, sizeof b);
    const Mask r = (a & m) | (b & ~m);
    Pack out;
    std::memcpy(&out, &r, sizeof out);
    return out;
}
QV_SIMD_INLINE Pack FlipSign(Mask m, Pack x) {
    Mask bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits ^= m & static_cast<std::int64_t>(0x8000000000000000ULL);
    Pack out;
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
QV_SIMD_INLINE void SinCosReduced(Pack x, Pack& sinX, Pack& cosX) {
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kPio2Part1 = 1.57079632673412561417e+00;
    constexpr double kPio2Part2 = 6.07710050630396597660e-11;
    constexpr double kPio2Part3 = 2.02226624871116645580e-21;
    // Adding and subtracting 1.5 * 2^52 rounds to the nearest integer and
    // leaves that integer in the low bits of the sum.
    constexpr double kRoundingShift = 6755399441055744.0;

    const Pack shifted = x * kTwoOverPi + kRoundingShift;
    const Pack n = shifted - kRoundingShift;
    Mask quadrant;
    std::memcpy(&quadrant, &shifted, sizeof quadrant);

    const Pack r = ((x - n * kPio2Part1) - n * kPio2Part2) - n * kPio2Part3;
    const Pack z = r * r;

    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                     C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                     C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    const Pack sinR = r + (r * z) * (S1 + z * (S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)))));
    const Pack cosR =
        (1.0 - 0.5 * z) + (z * z) * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));

    // n mod 4: 1 and 3 swap sine and cosine; sin is negative in quadrants 2
    // and 3, cos in quadrants 1 and 2.
    const Mask swap = (quadrant & 1) != 0;
    const Mask sinNegative = (quadrant & 2) != 0;
    const Mask cosNegative = ((quadrant + 1) & 2) != 0;
    sinX = FlipSign(sinNegative, Select(swap, cosR, sinR));
    cosX = FlipSign(cosNegative, Select(swap, sinR, cosR));
}

}  // namespace simd

#pragma GCC diagnostic pop
