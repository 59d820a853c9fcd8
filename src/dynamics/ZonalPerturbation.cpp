#include "dynamics/ZonalPerturbation.h"

#include <cmath>

#include "orbit/QuorvelLibException.h"

namespace {
const double kEpsilon = 2.220446049250313e-16;

double PowerOfOrder(double x, int n) { return n == 2 ? x * x : std::pow(x, n); }
}  // namespace

ZonalPerturbation::ZonalPerturbation(double J, int n, double R, double mu_)
    : coefficient(J * PowerOfOrder(R, n)),
      coefficientScaled(coefficient),
      order(n),
      mu(mu_),
      muScaled(mu_) {
    if (n < 2 || n > 6)
        throw QuorvelLibException("Invalid order for zonal perturbation. 2 <= order <= 6.\n");
}

void ZonalPerturbation::Rescale(double DU, double muRef) {
    coefficientScaled = coefficient / PowerOfOrder(DU, order);
    muScaled = mu / muRef;
}

bool ZonalPerturbation::AveragedRates(const double state[7], const double costate[7],
                                      double out[16], double* hamiltonian) const {
    if (std::fabs(coefficient) < kEpsilon) return false;

    const double a = state[0], ex = state[1], ey = state[2], hx = state[3], hy = state[4];
    const double eta = std::sqrt(hx * hx + hy * hy);  // tan(i/2)
    const double inc = 2.0 * std::atan(eta);
    if (std::fabs(inc) < kEpsilon) return false;  // equatorial: node undefined

    const double e2 = ex * ex + ey * ey;
    const double oneMinusE2 = 1.0 - e2;
    const double P = std::pow(a, 3.5) * oneMinusE2 * oneMinusE2;  // a^(7/2) (1-e^2)^2
    SecularRates(state, costate, eta, std::cos(inc), std::sin(inc), P, out, hamiltonian);
    return true;
}

bool ZonalPerturbation::AveragedRatesAlgebraic(const double state[7], const double costate[7],
                                               double out[16], double* hamiltonian) const {
    if (std::fabs(coefficient) < kEpsilon) return false;

    const double a = state[0], ex = state[1], ey = state[2], hx = state[3], hy = state[4];
    const double eta = std::sqrt(hx * hx + hy * hy);  // tan(i/2)
    // i = 2 atan(eta) equals 2 eta in floating point wherever it is this small.
    if (2.0 * eta < kEpsilon) return false;

    // cos i and sin i from tan(i/2); a^(7/2) = a^3 sqrt(a).
    const double eta2 = eta * eta;
    const double inverseOnePlusEta2 = 1.0 / (1.0 + eta2);
    const double e2 = ex * ex + ey * ey;
    const double oneMinusE2 = 1.0 - e2;
    const double P = (a * a * a * std::sqrt(a)) * oneMinusE2 * oneMinusE2;
    SecularRates(state, costate, eta, (1.0 - eta2) * inverseOnePlusEta2,
                 2.0 * eta * inverseOnePlusEta2, P, out, hamiltonian);
    return true;
}

void ZonalPerturbation::SecularRates(const double state[7], const double costate[7], double eta,
                                     double C, double Sn, double P, double out[16],
                                     double* hamiltonian) const {
    const double a = state[0], ex = state[1], ey = state[2], hx = state[3], hy = state[4];
    const double lex = costate[1], ley = costate[2], lhx = costate[3], lhy = costate[4];
    const double l12 = costate[5];

    // J2 model: coefficientScaled is J2 (R/DU)^2.
    const double k = 0.75 * std::sqrt(muScaled) * coefficientScaled;
    const double e2 = ex * ex + ey * ey;
    const double oneMinusE2 = 1.0 - e2;
    const double rootOneMinusE2 = std::sqrt(oneMinusE2);

    // Secular rates of the argument of pericentre, node and mean anomaly.
    const double wDot = k * (5.0 * C * C - 1.0) / P;
    const double nodeDot = -2.0 * k * C / P;
    const double mDot = k * (3.0 * C * C - 1.0) * rootOneMinusE2 / P;

    // Partial derivatives.  a enters through a^(-7/2); the eccentricity through
    // (1-e^2)^(-2) (and (1-e^2)^(-3/2) for the mean anomaly); hx, hy through i.
    const double wDot_a = -3.5 * wDot / a, nodeDot_a = -3.5 * nodeDot / a,
                 mDot_a = -3.5 * mDot / a;
    const double wDot_ex = 4.0 * ex * wDot / oneMinusE2, nodeDot_ex = 4.0 * ex * nodeDot / oneMinusE2,
                 mDot_ex = 3.0 * ex * mDot / oneMinusE2;
    const double wDot_ey = 4.0 * ey * wDot / oneMinusE2, nodeDot_ey = 4.0 * ey * nodeDot / oneMinusE2,
                 mDot_ey = 3.0 * ey * mDot / oneMinusE2;
    // di/dh = (2/(1+eta^2)) h/eta
    const double di = 2.0 / (1.0 + eta * eta);
    const double beta_hx = di * hx / eta, beta_hy = di * hy / eta;
    const double wDot_i = -10.0 * k * C * Sn / P;
    const double nodeDot_i = 2.0 * k * Sn / P;
    const double mDot_i = -6.0 * k * C * Sn * rootOneMinusE2 / P;
    const double wDot_hx = wDot_i * beta_hx, nodeDot_hx = nodeDot_i * beta_hx,
                 mDot_hx = mDot_i * beta_hx;
    const double wDot_hy = wDot_i * beta_hy, nodeDot_hy = nodeDot_i * beta_hy,
                 mDot_hy = mDot_i * beta_hy;

    const double perigeeLongitudeDot = wDot + nodeDot;  // rate of omega + Omega

    // Element rates: (ex, ey) turns with omega + Omega, (hx, hy) with Omega.
    out[0] = 0.0;
    out[1] = -ey * perigeeLongitudeDot;
    out[2] = ex * perigeeLongitudeDot;
    out[3] = -hy * nodeDot;
    out[4] = hx * nodeDot;
    out[5] = 0.0;
    out[6] = 0.0;

    // H_Z = Pe (wDot + nodeDot) + Ph nodeDot + l12 mDot, and out = -dH_Z/dx.
    const double Pe = ex * ley - ey * lex;
    const double Ph = hx * lhy - hy * lhx;
    out[7] = -(Pe * (wDot_a + nodeDot_a) + Ph * nodeDot_a + l12 * mDot_a);
    out[8] = -(Pe * (wDot_ex + nodeDot_ex) + ley * perigeeLongitudeDot + Ph * nodeDot_ex +
               l12 * mDot_ex);
    out[9] = -(Pe * (wDot_ey + nodeDot_ey) - lex * perigeeLongitudeDot + Ph * nodeDot_ey +
               l12 * mDot_ey);
    out[10] = -(Pe * (wDot_hx + nodeDot_hx) + Ph * nodeDot_hx + lhy * nodeDot + l12 * mDot_hx);
    out[11] = -(Pe * (wDot_hy + nodeDot_hy) + Ph * nodeDot_hy - lhx * nodeDot + l12 * mDot_hy);
    out[12] = 0.0;
    out[13] = 0.0;
    out[14] = 0.0;
    out[15] = 0.0;
    if (hamiltonian) *hamiltonian = Pe * perigeeLongitudeDot + Ph * nodeDot + l12 * mDot;
}
