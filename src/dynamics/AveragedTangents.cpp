/*
 * Computes the orbit-averaged rates F(y) and their Jacobian-vector products in one pass by running
 * the node equations on dual numbers. AveragedRatesAndTangents splits the columns of v into groups
 * of QV_TANGENT_GROUP; for each group RatesAndTangents seeds the 16 inputs with those columns,
 * sums the thrust terms over the averaging rule through AverageThrust (which picks a SIMD pack
 * width from the dynamics' instruction set), adds the J2 term when the dynamics has one, and
 * scatters values and derivatives out. AveragedVariationalSystem exposes this as an ODE system and
 * switches between these products and forward differences through products_.
 */
#include "dynamics/AveragedTangents.h"

#include <algorithm>
#include <cmath>

#include "dynamics/AveragingRule.h"
#include "dynamics/DualNumber.h"
#include "dynamics/MinTimeNodeEquations.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/ZonalPerturbation.h"
#include "integration/DifferenceProducts.h"

#pragma GCC diagnostic ignored "-Wpsabi"

// A constant of the node equations on dual numbers: no derivative.
namespace mintime {
template <class T, int N>
struct ConstantOf<ad::Dual<T, N>> {
    static QV_SIMD_INLINE ad::Dual<T, N> make(double x) {
        return ad::constant<N>(simd::Splat<T>(x));
    }
};
}  // namespace mintime

#ifndef QV_TANGENT_GROUP
// Group size per dual evaluation; can be set at build time, and the default equals
// kTangentDirections.
#define QV_TANGENT_GROUP 7
#endif

namespace {

template <int N>
using Scalar = ad::Dual<double, N>;

// The averaged channels of the vectorised kernel (VectorisedAveraging.cpp):
// every rate but the longitude slot, the mass, theta and the thrust time.
constexpr int kChannels[] = {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13};
// Twelve channels come from the node sums; slots 5, 6, 14 and 15 are filled afterwards from theta,
// the weight sum and the summed weights.
constexpr int kChannelCount = sizeof kChannels / sizeof kChannels[0];

// Sum of one block of kLanes values of a dual pack held in parts, in the
// kernel's fixed order (simd::SumBlock), value and derivatives alike.
template <class P, int N>
QV_SIMD_INLINE Scalar<N> SumBlock(ad::Dual<P, N>* parts) {
    // Packs of type P that make up one block of simd::kLanes nodes: for instance, with 8 lanes and
    // 2 per pack there are 4 parts.
    constexpr int kParts = simd::kLanes / simd::kLanesOf<P>;
    Scalar<N> r;
    P buffer[kParts];
    // Value first, then each derivative, through the same SumBlock, so every component is combined
    // in the kernel's order.
    for (int h = 0; h < kParts; ++h) buffer[h] = parts[h].v;
    r.v = simd::SumBlock(buffer);
    for (int k = 0; k < N; ++k) {
        for (int h = 0; h < kParts; ++h) buffer[h] = parts[h].d[k];
        r.d[k] = simd::SumBlock(buffer);
    }
    return r;
}

// The thrust part of the averaged rates with its derivatives: the kernel of
// VectorisedAveraging.cpp on dual numbers (the same sums in the same order).
template <class P, int N>
QV_SIMD_INLINE bool AverageThrustTangents(const mintime::OrbitPointT<Scalar<N>>& p,
                                          Scalar<N> theta, const AveragingRule& rule,
                                          Scalar<N> f[16]) {
    using V = ad::Dual<P, N>;
    constexpr int kWidth = simd::kLanesOf<P>;
    constexpr int kParts = simd::kLanes / kWidth;
    const double* cosL = rule.Cosines();
    const double* sinL = rule.Sines();
    const double* w = rule.Weights();
    const int count = rule.PaddedCount();

    // Each part keeps its own partial sums and they are combined only at the end, so the order of
    // additions matches the vectorised kernel.
    V sum[kChannelCount][kParts];
    V sumPerRate[kParts];
    for (int h = 0; h < kParts; ++h) {
        for (int k = 0; k < kChannelCount; ++k) sum[k][h] = ad::constant<N>(simd::Splat<P>(0.0));
        sumPerRate[h] = ad::constant<N>(simd::Splat<P>(0.0));
    }

    const Scalar<N> thetaOverRate = theta * p.inverseRateFactor;
    // The padded count is a multiple of kLanes, so every load is a full pack; padded nodes repeat
    // the last node with weight zero and add nothing while their rates are finite.
    for (int block = 0; block < count; block += simd::kLanes) {
        for (int h = 0; h < kParts; ++h) {
            const int j = block + h * kWidth;
            const auto t = mintime::TermsAt(p, simd::Load<P>(cosL + j), simd::Load<P>(sinL + j));
            V rates[16];
            mintime::Thrust<V> u;
            mintime::RatesAt(p, t, rates, u);
            // Per-node weight: w_j times theta times inverseRateFactor times iO squared;
            // sumPerRate collects these weights alone.
            const V q = (simd::Load<P>(w + j) * thetaOverRate) * (t.iO * t.iO);
            for (int k = 0; k < kChannelCount; ++k) sum[k][h] += rates[kChannels[k]] * q;
            sumPerRate[h] += q;
        }
    }

    // std::isnan does not catch infinities; on NaN the function returns before slots 5, 6, 14 and
    // 15 are written.
    bool finite = true;
    for (int k = 0; k < kChannelCount; ++k) {
        f[kChannels[k]] = SumBlock<P, N>(sum[k]);
        finite = finite && !std::isnan(f[kChannels[k]].v);
        for (int d = 0; d < N; ++d) finite = finite && !std::isnan(f[kChannels[k]].d[d]);
    }
    if (!finite) return false;
    const Scalar<N> perRate = SumBlock<P, N>(sumPerRate);
    // The longitude slot is theta times the rule's weight sum rather than a node sum; the mass
    // rate is -invC times the summed weights, and the thrust time gets the summed weights.
    f[5] = theta * rule.WeightSum();
    f[6] = -p.invC * perRate;
    f[14] = ad::constant<N>(0.0);
    f[15] = perRate;
    return true;
}

template <int N>
bool AverageGeneric(const mintime::OrbitPointT<Scalar<N>>& p, Scalar<N> theta,
                    const AveragingRule& rule, Scalar<N> f[16]) {
    return AverageThrustTangents<simd::Pack2, N>(p, theta, rule, f);
}

#if defined(__x86_64__)
// The clones carry their own target attributes, so the rest of the file builds without AVX flags;
// which one runs is decided only by the isa argument.
#define QV_HAVE_X86_CLONES 1
template <int N>
__attribute__((target("avx2"))) bool AverageAvx2(const mintime::OrbitPointT<Scalar<N>>& p,
                                                 Scalar<N> theta, const AveragingRule& rule,
                                                 Scalar<N> f[16]) {
    return AverageThrustTangents<simd::Pack4, N>(p, theta, rule, f);
}
template <int N>
__attribute__((target("avx512f"))) bool AverageAvx512(const mintime::OrbitPointT<Scalar<N>>& p,
                                                      Scalar<N> theta, const AveragingRule& rule,
                                                      Scalar<N> f[16]) {
    return AverageThrustTangents<simd::Pack8, N>(p, theta, rule, f);
}
#endif

template <int N>
bool AverageThrust(const mintime::OrbitPointT<Scalar<N>>& p, Scalar<N> theta,
                   const AveragingRule& rule, Scalar<N> f[16], SimdIsa isa) {
#if defined(QV_HAVE_X86_CLONES)
    // AVX-512 uses Pack8, AVX2 Pack4, and any other isa, or any non-x86-64 build, falls back to
    // Pack2.
    if (isa == SimdIsa::Avx512) return AverageAvx512<N>(p, theta, rule, f);
    if (isa == SimdIsa::Avx2) return AverageAvx2<N>(p, theta, rule, f);
#endif
    return AverageGeneric<N>(p, theta, rule, f);
}

// The secular J2 term of the averaged rates, as the dynamics adds it: the
// rates per unit time (the mean-anomaly drift left out) times
// (1/n)(theta/F~), the costate of a with the derivative of that factor and
// the accumulator y[12] with minus the J2 Hamiltonian.
template <int N>
void AddZonal(const ZonalPerturbation& zonal, double muScaled, double thrustScale,
              const Scalar<N> state[7], const Scalar<N> costate[7], Scalar<N> theta,
              Scalar<N> f[16]) {
    Scalar<N> lam[7];
    for (int k = 0; k < 7; ++k) lam[k] = costate[k];
    // costate[5] is y[12], the accumulator; zeroing it keeps the accumulator out of the J2 rates.
    lam[5] = ad::constant<N>(0.0);
    Scalar<N> q[16], hz;
    // When the zonal rates cannot be formed, f keeps the thrust part only and no failure is
    // reported.
    if (!zonal.AveragedRatesAlgebraicT<Scalar<N>>(state, lam, q, &hz)) return;
    const Scalar<N> a = state[0];
    const Scalar<N> n = ad::Sqrt(muScaled / (a * a * a));
    const Scalar<N> factor = (1.0 / n) * (theta / thrustScale);
    // Since 1/n grows as a^1.5, d(factor)/da = 1.5 factor / a, so the costate rate of a, minus the
    // derivative of hz times factor, gains -1.5 hz / a before the common factor is applied.
    q[7] -= 1.5 * hz / a;
    q[12] = -hz;
    for (int k = 0; k < 16; ++k) f[k] += q[k] * factor;
}

// F(y) and its derivatives along the (up to) N columns of v starting at
// column `first` of `count`.
template <int N>
bool RatesAndTangents(TDynamicsAveragedEquinoctial& dynamics, const double y[16], int first,
                      int count, const double* v, double* f, double* jv) {
    Scalar<N> in[16];
    for (int i = 0; i < 16; ++i) {
        in[i].v = y[i];
        // Direction k is column first + k of v; columns past count are seeded with zero. Example:
        // count 10, group 7: the second group covers columns 7 to 9 and directions 3 to 6 stay
        // zero.
        for (int k = 0; k < N; ++k) in[i].d[k] = first + k < count ? v[(first + k) * 16 + i] : 0.0;
    }
    const Scalar<N> elements[5] = {in[0], in[1], in[2], in[3], in[4]};
    const Scalar<N> costates[7] = {in[7], in[8], in[9], in[10], in[11], in[12], in[13]};
    // ex squared plus ey squared above 1 is a hyperbolic orbit; rejected on the values before any
    // node is evaluated.
    if (ad::valueOf(in[1]) * ad::valueOf(in[1]) + ad::valueOf(in[2]) * ad::valueOf(in[2]) > 1.0)
        return false;
    const mintime::OrbitPointT<Scalar<N>> point(elements, in[6], costates,
                                             dynamics.GetInverseExhaustVelocity());
    Scalar<N> out[16];
    if (!AverageThrust<N>(point, in[14], dynamics.GetAveragingRule(), out, dynamics.GetSimdIsa()))
        return false;
    if (const ZonalPerturbation* zonal = dynamics.GetZonal()) {
        const Scalar<N> state[7] = {in[0], in[1], in[2], in[3], in[4], in[5], in[6]};
        AddZonal<N>(*zonal, dynamics.GetMu().second, dynamics.GetThrustScale(), state, costates,
                 in[14], out);
    }
    for (int i = 0; i < 16; ++i) {
        if (f) f[i] = out[i].v;
        // jv is written only for real columns; f only when non-null.
        for (int k = 0; k < N && first + k < count; ++k) jv[(first + k) * 16 + i] = out[i].d[k];
    }
    return true;
}

}  // namespace

bool AveragedTangentsAvailable(const TDynamicsAveragedEquinoctial& dynamics) {
    return !dynamics.GetShadow().castsShadow();
}

bool AveragedRatesAndTangents(TDynamicsAveragedEquinoctial& dynamics, const double y[16],
                              int count, const double* v, double* f, double* jv) {
    // With no directions the N = 1 pass writes f and leaves v and jv untouched, because its column
    // bound is zero.
    if (count <= 0) {
        // The rates alone (a pass without directions).
        return RatesAndTangents<1>(dynamics, y, 0, 0, v, f, jv);
    }
    constexpr int G = QV_TANGENT_GROUP;
    for (int first = 0; first < count; first += G) {
        // Every group computes the same value part, so f is written only by the first; a failing
        // group returns false with earlier columns already written.
        if (!RatesAndTangents<G>(dynamics, y, first, count, v, first == 0 ? f : nullptr, jv))
            return false;
    }
    return true;
}

AveragedVariationalSystem::AveragedVariationalSystem(TDynamicsAveragedEquinoctial& dynamics)
    : dynamics_(dynamics) {}

void AveragedVariationalSystem::derivatives(double x, const double* y, double* dy) {
    dynamics_.derivatives(x, y, dy);
}

bool AveragedVariationalSystem::hasJacobianProducts() const {
    return AveragedTangentsAvailable(dynamics_);
}

bool AveragedVariationalSystem::jacobianProducts(double x, const double* y, int count,
                                                 const double* v, double* jv) {
    if (!AveragedTangentsAvailable(dynamics_)) return false;
    // Automatic products need no F(y); the difference path needs it as the base point, hence the
    // local f.
    if (products_ == Products::Automatic)
        return AveragedRatesAndTangents(dynamics_, y, count, v, nullptr, jv);
    double f[16];
    return derivativesAndJacobianProducts(x, y, f, count, v, jv);
}

bool AveragedVariationalSystem::derivativesAndJacobianProducts(double x, const double* y,
                                                               double* dy, int count,
                                                               const double* v, double* jv) {
    if (!AveragedTangentsAvailable(dynamics_)) return false;
    if (products_ == Products::Automatic) {
        // Only with the vectorised kernel is the dual value part that kernel's right-hand side, so
        // one call gives both; otherwise dy comes from the dynamics' own kernel to match
        // derivatives().
        if (dynamics_.GetAveragingKernel() == AveragingKernel::Vectorised)
            return AveragedRatesAndTangents(dynamics_, y, count, v, dy, jv);
        dynamics_.derivatives(x, y, dy);
        return AveragedRatesAndTangents(dynamics_, y, count, v, nullptr, jv);
    }
    dynamics_.derivatives(x, y, dy);
    return DifferenceJacobianProducts(dynamics_, x, y, dy, count, v, jv);
}
