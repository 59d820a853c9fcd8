// An independent statement of the time-optimal problem at one true longitude,
// templated on its scalar type so that automatic differentiation
// (Eigen::AutoDiffScalar) gives its exact partial derivatives: the Gauss
// matrix written straight from its table, and the Hamiltonian of the
// longitude-parametrised problem H/L', with the thrust direction maximising
// H (so H = |G^T lambda|/m - lm/c - 1, no control appears).
//
// With H/L' differentiated exactly:
//   x_k'       =  L' d(H/L')/d lambda_k            (state rates)
//   lambda_k'  = -L' d(H/L')/dx_k                  (costate rates)
//   m'         =  L' d(H/L')/d lm = -1/c,   lm' = -L' d(H/L')/dm
// which are the equations the dynamics code writes out by hand.
#pragma once

#include <Eigen/Core>
#include <unsupported/Eigen/AutoDiff>

#include <cmath>

namespace oracle {

using std::sqrt;

// G[row][col], rows a, ex, ey, hx, hy, columns T, N, W; mu = 1.
template <class T>
void GaussMatrix(const T el[5], double L, T G[5][3]) {
    const T &a = el[0], &ex = el[1], &ey = el[2], &hx = el[3], &hy = el[4];
    const double c = std::cos(L), s = std::sin(L);
    const T e2 = ex * ex + ey * ey;
    const T A = sqrt(1.0 - e2);
    const T O = 1.0 + ex * c + ey * s;
    const T B = sqrt(1.0 + 2.0 * ex * c + 2.0 * ey * s + e2);
    const T K = hx * s - hy * c;
    const T chi = 1.0 + hx * hx + hy * hy;
    const T Mx = 2.0 * ex * ey * c - (ex * ex - ey * ey) * s + 2.0 * ey + s;
    const T My = (ex * ex - ey * ey) * c + 2.0 * ex * ey * s + 2.0 * ex + c;
    const T r = sqrt(a);
    const T zero = 0.0 * a;
    G[0][0] = 2.0 * a * r * B / A;
    G[0][1] = zero;
    G[0][2] = zero;
    G[1][0] = 2.0 * r * A * (ex + c) / B;
    G[1][1] = -r * A * Mx / (B * O);
    G[1][2] = -r * A * K * ey / O;
    G[2][0] = 2.0 * r * A * (ey + s) / B;
    G[2][1] = r * A * My / (B * O);
    G[2][2] = r * A * K * ex / O;
    G[3][0] = zero;
    G[3][1] = zero;
    G[3][2] = r * A * chi * c / (2.0 * O);
    G[4][0] = zero;
    G[4][1] = zero;
    G[4][2] = r * A * chi * s / (2.0 * O);
}

// Keplerian true-longitude rate O^2 / (A^3 a^(3/2)).
template <class T>
T LongitudeRate(const T el[5], double L) {
    const T e2 = el[1] * el[1] + el[2] * el[2];
    const T A = sqrt(1.0 - e2);
    const T O = 1.0 + el[1] * std::cos(L) + el[2] * std::sin(L);
    return O * O / (A * A * A * el[0] * sqrt(el[0]));
}

// Unknowns of the oracle: a, ex, ey, hx, hy, m, la, lex, ley, lhx, lhy, lm.
constexpr int kVariables = 12;
using Derivatives = Eigen::Matrix<double, kVariables, 1>;
using Dual = Eigen::AutoDiffScalar<Derivatives>;

template <class T>
T HamiltonianOverRate(const T v[kVariables], double L, double invC) {
    const T el[5] = {v[0], v[1], v[2], v[3], v[4]};
    const T& m = v[5];
    T G[5][3];
    GaussMatrix(el, L, G);
    T S[3];
    for (int j = 0; j < 3; ++j) {
        S[j] = v[6] * G[0][j];
        for (int i = 1; i < 5; ++i) S[j] += v[6 + i] * G[i][j];
    }
    const T normS = sqrt(S[0] * S[0] + S[1] * S[1] + S[2] * S[2]);
    const T H = normS / m - v[11] * invC - 1.0;
    return H / LongitudeRate(el, L);
}

// The 16 rates of the state vector per unit tau from the Hamiltonian:
// y = (a, ex, ey, hx, hy, L, m, la, lex, ley, lhx, lhy, l12, lm, theta, tau).
inline void RatesFromHamiltonian(const double y[16], double L, double invC, double f[16]) {
    const int index[kVariables] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 13};
    Dual v[kVariables];
    for (int k = 0; k < kVariables; ++k) v[k] = Dual(y[index[k]], kVariables, k);
    const Dual hOverRate = HamiltonianOverRate(v, L, invC);
    const double el[5] = {y[0], y[1], y[2], y[3], y[4]};
    const double rate = LongitudeRate(el, L);
    const Derivatives& d = hOverRate.derivatives();
    for (int k = 0; k < 5; ++k) {
        f[k] = rate * d[6 + k];        // dx/dtau = dH/dlambda
        f[7 + k] = -rate * d[k];       // dlambda/dtau = -L' d(H/L')/dx
    }
    f[5] = rate;
    f[6] = rate * d[11];               // -1/c
    f[12] = -rate * hOverRate.value(); // D = -H
    f[13] = -rate * d[5];              // -dH/dm
    f[14] = 0.0;
    f[15] = 1.0;
}

// dG/dex and dG/dey of every entry.
inline void GaussMatrixPartials(const double elements[5], double L, double dGdex[5][3],
                                double dGdey[5][3]) {
    using Dual2 = Eigen::AutoDiffScalar<Eigen::Vector2d>;
    Dual2 el[5];
    for (int k = 0; k < 5; ++k) el[k] = Dual2(elements[k], Eigen::Vector2d::Zero());
    el[1] = Dual2(elements[1], 2, 0);
    el[2] = Dual2(elements[2], 2, 1);
    Dual2 G[5][3];
    GaussMatrix(el, L, G);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) {
            const Eigen::Vector2d& d = G[i][j].derivatives();
            dGdex[i][j] = d.size() > 0 ? d[0] : 0.0;
            dGdey[i][j] = d.size() > 1 ? d[1] : 0.0;
        }
}

}  // namespace oracle
