// Secular effect of the J2 zonal harmonic on the equinoctial elements, with the
// matching terms of the costate equations.
//
// Only the first-order secular drifts of the argument of pericentre, of the
// node and of the mean anomaly are modelled; the short-period (instantaneous)
// part is taken as zero.
#pragma once

#include <cmath>

#include "dynamics/DualNumber.h"

class ZonalPerturbation {
public:
    // J the zonal coefficient, n its order (2..6), R the reference radius (m),
    // mu the gravitational parameter (m^3/s^2).  Throws QuorvelLibException for
    // an order outside 2..6.
    ZonalPerturbation(double J, int n, double R, double mu);

    // Scaled units: coefficient / DU^n and mu / muRef.
    void Rescale(double DU, double muRef);

    // Short-period part: writes 16 zeros (when out is given); returns false.
    // Inline, so that the per-longitude equations pay nothing for it.
    bool InstantaneousRates(double L, const double state[7], const double costate[7],
                            double out[16]) const {
        if (out != nullptr)
            for (int k = 0; k < 16; ++k) out[k] = 0.0;
        return false;
    }

    // Secular rates per unit scaled time of the 16-entry vector: element rates
    // in out[0..6], costate rates -dH_Z/dx in out[7..11], zeros elsewhere.
    // Returns false, writing nothing, for a zero coefficient or an equatorial
    // orbit.  state = (a, ex, ey, hx, hy, L, m), costate = (la, lex, ley, lhx,
    // lhy, l12, lm), scaled units.  When `hamiltonian` is given it receives
    // H_Z = lex ex' + ley ey' + lhx hx' + lhy hy' + l12 M' (per unit time).
    bool AveragedRates(const double state[7], const double costate[7], double out[16],
                       double* hamiltonian = nullptr) const;
    // The same rates with cos i, sin i and a^(7/2) evaluated algebraically
    // from tan(i/2) and sqrt(a) instead of by atan, cos, sin and pow: equal to
    // rounding, at a quarter of the cost (the vectorised averaging uses it).
    bool AveragedRatesAlgebraic(const double state[7], const double costate[7], double out[16],
                                double* hamiltonian = nullptr) const;
    // The same in numbers of type T: a double, or a dual number (its
    // derivatives along chosen directions of the state come with the rates).
    template <class T>
    bool AveragedRatesAlgebraicT(const T state[7], const T costate[7], T out[16],
                                 T* hamiltonian = nullptr) const;

    double GetCoefficient() const { return coefficient; }
    double GetCoefficientScaled() const { return coefficientScaled; }
    int GetOrder() const { return order; }
    double GetMu() const { return mu; }
    double GetMuScaled() const { return muScaled; }

private:
    // The rates from tan(i/2) = eta, C = cos i, Sn = sin i and
    // P = a^(7/2) (1-e^2)^2.
    template <class T>
    void SecularRates(const T state[7], const T costate[7], T eta, T C, T Sn, T P, T out[16],
                      T* hamiltonian) const;

    double coefficient;        // J_n R^n, physical
    double coefficientScaled;  // J_n (R/DU)^n
    int order;
    double mu;
    double muScaled;
};

template <class T>
bool ZonalPerturbation::AveragedRatesAlgebraicT(const T state[7], const T costate[7], T out[16],
                                                T* hamiltonian) const {
    using simd::Sqrt;
    if (std::fabs(coefficient) < 2.220446049250313e-16) return false;

    const T a = state[0], ex = state[1], ey = state[2], hx = state[3], hy = state[4];
    const T eta = Sqrt(hx * hx + hy * hy);  // tan(i/2)
    // i = 2 atan(eta) equals 2 eta in floating point wherever it is this small.
    if (2.0 * ad::valueOf(eta) < 2.220446049250313e-16) return false;

    // cos i and sin i from tan(i/2); a^(7/2) = a^3 sqrt(a).
    const T eta2 = eta * eta;
    const T inverseOnePlusEta2 = 1.0 / (1.0 + eta2);
    const T e2 = ex * ex + ey * ey;
    const T oneMinusE2 = 1.0 - e2;
    const T P = (a * a * a * Sqrt(a)) * oneMinusE2 * oneMinusE2;
    SecularRates<T>(state, costate, eta, (1.0 - eta2) * inverseOnePlusEta2,
                    2.0 * eta * inverseOnePlusEta2, P, out, hamiltonian);
    return true;
}

template <class T>
void ZonalPerturbation::SecularRates(const T state[7], const T costate[7], T eta, T C, T Sn,
                                     T P, T out[16], T* hamiltonian) const {
    using simd::Sqrt;
    const T a = state[0], ex = state[1], ey = state[2], hx = state[3], hy = state[4];
    const T lex = costate[1], ley = costate[2], lhx = costate[3], lhy = costate[4];
    const T l12 = costate[5];

    // J2 model: coefficientScaled is J2 (R/DU)^2.
    const double k = 0.75 * std::sqrt(muScaled) * coefficientScaled;
    const T e2 = ex * ex + ey * ey;
    const T oneMinusE2 = 1.0 - e2;
    const T rootOneMinusE2 = Sqrt(oneMinusE2);

    // Secular rates of the argument of pericentre, node and mean anomaly.
    const T wDot = k * (5.0 * C * C - 1.0) / P;
    const T nodeDot = -2.0 * k * C / P;
    const T mDot = k * (3.0 * C * C - 1.0) * rootOneMinusE2 / P;

    // Partial derivatives.  a enters through a^(-7/2); the eccentricity through
    // (1-e^2)^(-2) (and (1-e^2)^(-3/2) for the mean anomaly); hx, hy through i.
    const T wDot_a = -3.5 * wDot / a, nodeDot_a = -3.5 * nodeDot / a, mDot_a = -3.5 * mDot / a;
    const T wDot_ex = 4.0 * ex * wDot / oneMinusE2, nodeDot_ex = 4.0 * ex * nodeDot / oneMinusE2,
            mDot_ex = 3.0 * ex * mDot / oneMinusE2;
    const T wDot_ey = 4.0 * ey * wDot / oneMinusE2, nodeDot_ey = 4.0 * ey * nodeDot / oneMinusE2,
            mDot_ey = 3.0 * ey * mDot / oneMinusE2;
    // di/dh = (2/(1+eta^2)) h/eta
    const T di = 2.0 / (1.0 + eta * eta);
    const T beta_hx = di * hx / eta, beta_hy = di * hy / eta;
    const T wDot_i = -10.0 * k * C * Sn / P;
    const T nodeDot_i = 2.0 * k * Sn / P;
    const T mDot_i = -6.0 * k * C * Sn * rootOneMinusE2 / P;
    const T wDot_hx = wDot_i * beta_hx, nodeDot_hx = nodeDot_i * beta_hx, mDot_hx = mDot_i * beta_hx;
    const T wDot_hy = wDot_i * beta_hy, nodeDot_hy = nodeDot_i * beta_hy, mDot_hy = mDot_i * beta_hy;

    const T perigeeLongitudeDot = wDot + nodeDot;  // rate of omega + Omega

    // Element rates: (ex, ey) turns with omega + Omega, (hx, hy) with Omega.
    const T zero{};
    out[0] = zero;
    out[1] = -ey * perigeeLongitudeDot;
    out[2] = ex * perigeeLongitudeDot;
    out[3] = -hy * nodeDot;
    out[4] = hx * nodeDot;
    out[5] = zero;
    out[6] = zero;

    // H_Z = Pe (wDot + nodeDot) + Ph nodeDot + l12 mDot, and out = -dH_Z/dx.
    const T Pe = ex * ley - ey * lex;
    const T Ph = hx * lhy - hy * lhx;
    out[7] = -(Pe * (wDot_a + nodeDot_a) + Ph * nodeDot_a + l12 * mDot_a);
    out[8] = -(Pe * (wDot_ex + nodeDot_ex) + ley * perigeeLongitudeDot + Ph * nodeDot_ex +
               l12 * mDot_ex);
    out[9] = -(Pe * (wDot_ey + nodeDot_ey) - lex * perigeeLongitudeDot + Ph * nodeDot_ey +
               l12 * mDot_ey);
    out[10] = -(Pe * (wDot_hx + nodeDot_hx) + Ph * nodeDot_hx + lhy * nodeDot + l12 * mDot_hx);
    out[11] = -(Pe * (wDot_hy + nodeDot_hy) + Ph * nodeDot_hy - lhx * nodeDot + l12 * mDot_hy);
    out[12] = zero;
    out[13] = zero;
    out[14] = zero;
    out[15] = zero;
    if (hamiltonian) *hamiltonian = Pe * perigeeLongitudeDot + Ph * nodeDot + l12 * mDot;
}
