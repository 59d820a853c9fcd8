// The orbit average of the minimum-time equations with the longitudes in
// SIMD lanes: the thrust part of the averaged right-hand side, summed over
// the nodes of an averaging rule, and a vectorised sine and cosine.
//
// The instruction set is chosen when the program runs: the kernel is
// compiled once for each of SSE2 (any x86-64), AVX2 and AVX-512 and the
// widest one the processor supports is used, so a portable build gets the
// fast path wherever it runs.  Every lane operation is a plain IEEE
// operation, so all three give bitwise identical results.
#pragma once

#include "dynamics/MinTimeNodeEquations.h"

class AveragingRule;

enum class SimdIsa { Generic, Avx2, Avx512 };

// The widest instruction set this processor supports.
SimdIsa BestSimdIsa();
bool SimdIsaSupported(SimdIsa isa);
const char* SimdIsaName(SimdIsa isa);

// f[k] = sum_j w_j (theta / L'_j) rates_k(L_j) over the nodes of the rule:
// the element, mass, costate and thrust-time rates per unit s (f[5] = theta
// times the weight sum, f[14] = 0).  Returns false, with f incomplete, when
// a sum is NaN, as it is when the thrust direction is not finite at some
// node (all costates zero, e^2 = 1, non-finite input): the caller then
// evaluates the reference equations, which report the error.  isa must be
// supported.
bool AverageThrustRatesVectorised(const mintime::OrbitPoint& point, double theta,
                                  const AveragingRule& rule, double f[16], SimdIsa isa);

// s[j] = sin x[j], c[j] = cos x[j], j < n, within about one unit in the last
// place; arguments beyond 1e5 in magnitude (and non-finite ones) are handed
// to the C library.
void SinCosVectorised(const double* x, double* s, double* c, int n, SimdIsa isa);
