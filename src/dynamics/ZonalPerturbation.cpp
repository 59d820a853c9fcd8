/*
 * Builds a zonal term from J, its order and the reference radius, rescales it to scaled units, and
 * gives its secular rates. AveragedRates gets cos i, sin i and a^(7/2) through atan, cos, sin and
 * pow; the algebraic path gets them from tan(i/2) and sqrt(a). Both hand the same inputs to
 * SecularRates.
 */
#include "dynamics/ZonalPerturbation.h"

#include <cmath>

#include "orbit/QuorvelLibException.h"

namespace {
const double kEpsilon = 2.220446049250313e-16;

// Order 2 is squared directly, so pow is used only for orders 3 to 6.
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

// Until this is called, the scaled fields equal the physical ones. For example, order 2 with DU =
// R gives coefficientScaled = J.
void ZonalPerturbation::Rescale(double DU, double muRef) {
    coefficientScaled = coefficient / PowerOfOrder(DU, order);
    muScaled = mu / muRef;
}

bool ZonalPerturbation::AveragedRates(const double state[7], const double costate[7],
                                      double out[16], double* hamiltonian) const {
    // Returns before reading any input, so out and hamiltonian are left untouched.
    if (std::fabs(coefficient) < kEpsilon) return false;

    const double a = state[0], ex = state[1], ey = state[2], hx = state[3], hy = state[4];
    const double eta = std::sqrt(hx * hx + hy * hy);  // tan(i/2)
    const double inc = 2.0 * std::atan(eta);
    if (std::fabs(inc) < kEpsilon) return false;  // equatorial: node undefined

    const double e2 = ex * ex + ey * ey;
    const double oneMinusE2 = 1.0 - e2;
    // SecularRates divides every rate by P, so e^2 = 1 makes P zero.
    const double P = std::pow(a, 3.5) * oneMinusE2 * oneMinusE2;  // a^(7/2) (1-e^2)^2
    SecularRates(state, costate, eta, std::cos(inc), std::sin(inc), P, out, hamiltonian);
    return true;
}

bool ZonalPerturbation::AveragedRatesAlgebraic(const double state[7], const double costate[7],
                                               double out[16], double* hamiltonian) const {
    return AveragedRatesAlgebraicT<double>(state, costate, out, hamiltonian);
}
