#include "dynamics/VectorisedAveraging.h"

#include <cmath>

#include "dynamics/AveragingRule.h"
#include "dynamics/SimdPack.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using mintime::LongitudeTerms;
using mintime::OrbitPoint;
using mintime::Thrust;

// The averaged channels: every rate except the longitude slot (5), the mass
// (6, a constant times 1/L'), theta (14) and the thrust time (15, 1/L').
constexpr int kChannels[] = {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13};
constexpr int kChannelCount = sizeof kChannels / sizeof kChannels[0];

// The nodes go through in blocks of simd::kLanes, each block in as many
// packs of type P as it takes; the sums are kept per position in the block
// and added up in one fixed order at the end, so the pack width (the
// instruction set) does not change the result.
template <class P>
QV_SIMD_INLINE bool AverageThrustRates(const OrbitPoint& p, double theta,
                                       const AveragingRule& rule, double f[16]) {
    constexpr int kWidth = simd::kLanesOf<P>;
    constexpr int kParts = simd::kLanes / kWidth;
    const double* cosL = rule.Cosines();
    const double* sinL = rule.Sines();
    const double* w = rule.Weights();
    const int count = rule.PaddedCount();

    P sum[kChannelCount][kParts];
    P sumPerRate[kParts];  // sum of w theta / L'
    for (int h = 0; h < kParts; ++h) {
        for (int k = 0; k < kChannelCount; ++k) sum[k][h] = simd::Splat<P>(0.0);
        sumPerRate[h] = simd::Splat<P>(0.0);
    }

    // theta / L' = theta A^3 a^(3/2) / O^2
    const double thetaOverRate = theta * p.inverseRateFactor;
    for (int block = 0; block < count; block += simd::kLanes) {
        for (int h = 0; h < kParts; ++h) {
            const int j = block + h * kWidth;
            const LongitudeTerms<P> t =
                mintime::TermsAt(p, simd::Load<P>(cosL + j), simd::Load<P>(sinL + j));
            P rates[16];
            Thrust<P> u;
            mintime::RatesAt(p, t, rates, u);

            // Weight of the node per unit s.
            const P q = (simd::Load<P>(w + j) * thetaOverRate) * (t.iO * t.iO);
            for (int k = 0; k < kChannelCount; ++k) sum[k][h] += rates[kChannels[k]] * q;
            sumPerRate[h] += q;
        }
    }

    // A thrust direction that is not finite at some node makes every rate
    // of that node NaN (its weight may be zero), and so the sums.
    bool finite = true;
    for (int k = 0; k < kChannelCount; ++k) {
        f[kChannels[k]] = simd::SumBlock(sum[k]);
        finite = finite && !std::isnan(f[kChannels[k]]);
    }
    if (!finite) return false;
    const double perRate = simd::SumBlock(sumPerRate);
    f[5] = theta * rule.WeightSum();  // the longitude slot only accumulates
    f[6] = -p.invC * perRate;
    f[14] = 0.0;
    f[15] = perRate;
    return true;
}

template <class P>
QV_SIMD_INLINE void SinCos(const double* x, double* s, double* c, int n) {
    constexpr int kWidth = simd::kLanesOf<P>;
    for (int j = 0; j < n; j += kWidth) {
        const int lanes = n - j < kWidth ? n - j : kWidth;
        P xs = simd::Splat<P>(0.0);
        bool reducible = true;
        for (int i = 0; i < lanes; ++i) {
            xs[i] = x[j + i];
            reducible = reducible && std::fabs(x[j + i]) <= simd::kSinCosReducedRange;
        }
        if (!reducible) {
            for (int i = 0; i < lanes; ++i) {
                s[j + i] = std::sin(x[j + i]);
                c[j + i] = std::cos(x[j + i]);
            }
            continue;
        }
        P sp, cp;
        simd::SinCosReduced(xs, sp, cp);
        for (int i = 0; i < lanes; ++i) {
            s[j + i] = sp[i];
            c[j + i] = cp[i];
        }
    }
}

bool AverageGeneric(const OrbitPoint& p, double theta, const AveragingRule& rule, double f[16]) {
    return AverageThrustRates<simd::Pack2>(p, theta, rule, f);
}
void SinCosGeneric(const double* x, double* s, double* c, int n) { SinCos<simd::Pack2>(x, s, c, n); }

#if defined(__x86_64__)
#define QV_HAVE_X86_CLONES 1
__attribute__((target("avx2"))) bool AverageAvx2(const OrbitPoint& p, double theta,
                                                 const AveragingRule& rule, double f[16]) {
    return AverageThrustRates<simd::Pack4>(p, theta, rule, f);
}
__attribute__((target("avx2"))) void SinCosAvx2(const double* x, double* s, double* c, int n) {
    SinCos<simd::Pack4>(x, s, c, n);
}
__attribute__((target("avx512f"))) bool AverageAvx512(const OrbitPoint& p, double theta,
                                                      const AveragingRule& rule, double f[16]) {
    return AverageThrustRates<simd::Pack8>(p, theta, rule, f);
}
__attribute__((target("avx512f"))) void SinCosAvx512(const double* x, double* s, double* c,
                                                     int n) {
    SinCos<simd::Pack8>(x, s, c, n);
}
#endif

}  // namespace

bool SimdIsaSupported(SimdIsa isa) {
    switch (isa) {
        case SimdIsa::Generic:
            return true;
#if defined(QV_HAVE_X86_CLONES)
        case SimdIsa::Avx2:
            return __builtin_cpu_supports("avx2");
        case SimdIsa::Avx512:
            return __builtin_cpu_supports("avx512f");
#else
        default:
            return false;
#endif
    }
    return false;
}

SimdIsa BestSimdIsa() {
    static const SimdIsa best = SimdIsaSupported(SimdIsa::Avx512) ? SimdIsa::Avx512
                                : SimdIsaSupported(SimdIsa::Avx2) ? SimdIsa::Avx2
                                                                  : SimdIsa::Generic;
    return best;
}

const char* SimdIsaName(SimdIsa isa) {
    switch (isa) {
        case SimdIsa::Avx2:
            return "avx2";
        case SimdIsa::Avx512:
            return "avx512";
        case SimdIsa::Generic:
            break;
    }
    return "generic";
}

bool AverageThrustRatesVectorised(const OrbitPoint& point, double theta, const AveragingRule& rule,
                                  double f[16], SimdIsa isa) {
#if defined(QV_HAVE_X86_CLONES)
    if (isa == SimdIsa::Avx512) return AverageAvx512(point, theta, rule, f);
    if (isa == SimdIsa::Avx2) return AverageAvx2(point, theta, rule, f);
#endif
    return AverageGeneric(point, theta, rule, f);
}

void SinCosVectorised(const double* x, double* s, double* c, int n, SimdIsa isa) {
#if defined(QV_HAVE_X86_CLONES)
    if (isa == SimdIsa::Avx512) return SinCosAvx512(x, s, c, n);
    if (isa == SimdIsa::Avx2) return SinCosAvx2(x, s, c, n);
#endif
    SinCosGeneric(x, s, c, n);
}
