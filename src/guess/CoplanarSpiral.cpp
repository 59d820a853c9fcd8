#include "guess/CoplanarSpiral.h"

#include <cmath>

namespace {

// int_0^x w^k e^(-w) dw / k!, the regularised lower incomplete gamma function
// P(k + 1, x), summed as e^(-x) sum_{j > k} x^j / j!: no cancellation for
// small x, and all terms are positive.
double lowerGammaRegularised(int k, double x) {
    double term = 1.0;  // x^j / j! for j = 0
    for (int j = 1; j <= k + 1; ++j) term *= x / j;
    double sum = 0.0;
    for (int j = k + 1; j < k + 400; ++j) {
        sum += term;
        if (term < 1e-17 * sum) break;
        term *= x / (j + 1);
    }
    return std::exp(-x) * sum;
}

}  // namespace

double spiralIntegral(double a0, double c, int power) {
    const double v0 = 1.0 / std::sqrt(a0);
    const double delta = std::fabs(v0 - 1.0);
    const double sign = a0 < 1.0 ? 1.0 : -1.0;
    // int_0^delta (v0 - sign w)^p e^(-w/c) dw with w = |v - v0|: expand the
    // power and integrate w^k e^(-w/c) = c^(k+1) k! P(k+1, delta/c).
    const double x = delta / c;
    double sum = 0.0, binomial = 1.0, factorial = 1.0, ck = c, sk = 1.0;
    for (int k = 0; k <= power; ++k) {
        if (k > 0) {
            binomial *= static_cast<double>(power - k + 1) / k;
            factorial *= k;
            ck *= c;
            sk *= -sign;
        }
        sum += binomial * std::pow(v0, power - k) * sk * ck * factorial * lowerGammaRegularised(k, x);
    }
    return sum;
}

SpiralSolution coplanarSpiral(double a0, double c) {
    const double v0 = 1.0 / std::sqrt(a0);
    const double delta = std::fabs(v0 - 1.0);
    const double sign = a0 < 1.0 ? 1.0 : (a0 > 1.0 ? -1.0 : 0.0);
    SpiralSolution s;
    s.deltaV = delta;
    s.finalMass = std::exp(-delta / c);
    s.lambdaA = sign * s.finalMass / (2.0 * a0 * std::sqrt(a0));
    s.lambdaM = c * (s.finalMass - 1.0);
    s.theta = spiralIntegral(a0, c, 3);
    return s;
}

void coplanarSpiralUnknowns(double a0, double c, double x[7]) {
    const SpiralSolution s = coplanarSpiral(a0, c);
    x[0] = s.lambdaA;
    x[1] = x[2] = x[3] = x[4] = 0.0;
    x[5] = s.lambdaM;
    x[6] = s.theta;
}
