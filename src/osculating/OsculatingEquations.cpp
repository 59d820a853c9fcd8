/*
 * Evaluates the osculating minimum-time extremal at one point: state rates, costate rates, their
 * Jacobian and H. Most evaluations check the point with CheckOsculatingPoint, get Ghat and f0 from
 * OsculatingTerms and form S = Ghat^T lambda with Switching, whose unit vector u is the thrust
 * direction. The scalar type chooses how many derivatives come with them: doubles for StateRates
 * and Hamiltonian, first-order jets for Rates, nested jets giving second derivatives for
 * RatesAndJacobian. Points outside the domain throw OsculatingDomainError, except in Direction,
 * which returns false. Rates and RatesAndJacobian return the same H as Hamiltonian.
 */
#include "osculating/OsculatingEquations.h"

#include <cmath>
#include <cstdio>

#include "osculating/Jet.h"
#include "osculating/OsculatingTerms.h"

namespace qv {

namespace {

// Masses below this count as zero; the rates divide by m, and the Jacobian by m^2.
constexpr double kMinimumMass = 1e-14;

using Jet1 = Jet<double, 6>;
using Jet2 = Jet<Jet1, 6>;

// Never returns, so a caller can throw from a branch that computes no value.
[[noreturn]] void NoDirection(const double* z, const double S[3]) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Osculating dynamics: the thrust direction is not defined (|S| = %g) at "
                  "a=%g ex=%g ey=%g hx=%g hy=%g L=%g",
                  std::sqrt(S[0] * S[0] + S[1] * S[1] + S[2] * S[2]), z[0], z[1], z[2], z[3],
                  z[4], z[5]);
    throw OsculatingDomainError(text);
}

// S = Ghat^T lambda, |S| and u; false when the direction is not defined.
bool Switching(const double G[6][3], const double* lambda, double S[3], double& n, double u[3]) {
    // S_j = sum_i lambda_i G_ij; with u = S/|S|, lambda . Ghat u = |S|, which is how |S| enters H.
    for (int j = 0; j < 3; ++j) {
        S[j] = 0.0;
        for (int i = 0; i < 6; ++i) S[j] += lambda[i] * G[i][j];
    }
    n = std::sqrt(S[0] * S[0] + S[1] * S[1] + S[2] * S[2]);
    // Rejects a zero, NaN or infinite norm before dividing; u is then left unwritten.
    if (!(n > 0.0) || !std::isfinite(n)) return false;
    for (int j = 0; j < 3; ++j) u[j] = S[j] / n;
    return true;
}

}  // namespace

void CheckOsculatingPoint(const double x[6], double m) {
    const double e2 = x[1] * x[1] + x[2] * x[2];
    // Written as negations so that NaN elements are rejected too.
    if (!(e2 < 1.0) || !(x[0] > 0.0)) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Osculating dynamics: not an elliptic orbit (a=%g, ex=%g, ey=%g)", x[0],
                      x[1], x[2]);
        throw OsculatingDomainError(text);
    }
    if (!(m >= kMinimumMass)) throw OsculatingDomainError("Osculating dynamics: mass is zero!");
}

double OrbitStepLimit(const double x[6], double drift) {
    const double e = std::sqrt(x[1] * x[1] + x[2] * x[2]);
    // Outside the elliptic domain it returns 0, which OdeRunner::maxStep reads as no limit.
    // Example: a = 1, e = 0.5, drift = 1 gives p = 0.75, rp = 0.5, rate ≈ 3.46 and a step ≈ 0.144;
    // a circular orbit with a = 1 gives 0.5.
    if (!(e < 1.0) || !(x[0] > 0.0)) return 0.0;
    // Perigee rate of the true longitude, sqrt(p) / r_p^2 (mu = 1).
    const double p = x[0] * (1.0 - e * e), rp = x[0] * (1.0 - e);
    const double rate = drift * std::sqrt(p) / (rp * rp);
    return 0.5 / rate;
}

void OsculatingEquations::Terms(const double x[6], double G[6][3], double f0[6]) const {
    OsculatingTerms(x, params.j2, G, f0);
}

bool OsculatingEquations::Direction(const double x[6], const double lambda[6], double u[3]) const {
    double G[6][3], f0[6], S[3], n, d[3];
    // j2 = 0 suffices: OsculatingTerms fills Ghat before it looks at j2, and only f0, unused here,
    // depends on it.
    OsculatingTerms(x, 0.0, G, f0);
    if (!Switching(G, lambda, S, n, d)) return false;
    // Copied from d only after success, so u stays untouched when there is no direction.
    for (int j = 0; j < 3; ++j) u[j] = d[j];
    return true;
}

void OsculatingEquations::StateRates(const double y[OSC_STATE], const double lambda[6], double nu,
                                     double dy[OSC_STATE], double u[3]) const {
    CheckOsculatingPoint(y, y[6]);
    double G[6][3], f0[6], S[3], n;
    OsculatingTerms(y, params.j2, G, f0);
    if (!Switching(G, lambda, S, n, u)) NoDirection(y, S);
    // q = nu/m is the thrust acceleration in scaled units.
    const double q = nu / y[6];
    for (int i = 0; i < 6; ++i)
        dy[i] = q * (G[i][0] * u[0] + G[i][1] * u[1] + G[i][2] * u[2]) + params.drift * f0[i];
    dy[6] = -nu * params.inverseExhaust;
}

double OsculatingEquations::Hamiltonian(const double z[OSC_DIM], double nu) const {
    CheckOsculatingPoint(z, z[6]);
    double G[6][3], f0[6], S[3], n, u[3];
    OsculatingTerms(z, params.j2, G, f0);
    if (!Switching(G, z + 7, S, n, u)) NoDirection(z, S);
    double lf = 0.0;
    for (int i = 0; i < 6; ++i) lf += z[7 + i] * f0[i];
    return nu / z[6] * n + params.drift * lf - nu * z[13] * params.inverseExhaust - 1.0;
}

double OsculatingEquations::Rates(const double z[OSC_DIM], double nu, double dz[OSC_DIM]) const {
    CheckOsculatingPoint(z, z[6]);
    Jet1 x[6];
    // Element k is seeded as the k-th variable, so G[i][j].d[k] is dG_ij/dx_k.
    for (int k = 0; k < 6; ++k) x[k] = Jet1::variable(z[k], k);
    Jet1 G[6][3], f0[6];
    OsculatingTerms(x, params.j2, G, f0);
    double g[6][3], S[3], n, u[3];
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 3; ++j) g[i][j] = G[i][j].v;
    const double* lambda = z + 7;
    if (!Switching(g, lambda, S, n, u)) NoDirection(z, S);
    const double m = z[6], q = nu / m, eps = params.drift;
    double lf = 0.0;
    for (int i = 0; i < 6; ++i) {
        dz[i] = q * (g[i][0] * u[0] + g[i][1] * u[1] + g[i][2] * u[2]) + eps * f0[i].v;
        lf += lambda[i] * f0[i].v;
    }
    dz[6] = -nu * params.inverseExhaust;
    // d|S|/dx_k = u . dS/dx_k, so u needs no derivative here.
    for (int k = 0; k < 6; ++k) {
        // u . dS/dx_k and lambda . df0/dx_k
        double uds = 0.0, ldf = 0.0;
        for (int i = 0; i < 6; ++i) {
            uds += lambda[i] * (G[i][0].d[k] * u[0] + G[i][1].d[k] * u[1] + G[i][2].d[k] * u[2]);
            ldf += lambda[i] * f0[i].d[k];
        }
        dz[7 + k] = -q * uds - eps * ldf;
    }
    // lm' = -dH/dm = nu |S| / m^2, written as q n / m.
    dz[13] = q * n / m;
    return q * n + eps * lf - nu * z[13] * params.inverseExhaust - 1.0;
}

double OsculatingEquations::RatesAndJacobian(const double z[OSC_DIM], double nu,
                                             double dz[OSC_DIM], double* J) const {
    CheckOsculatingPoint(z, z[6]);
    Jet2 x[6];
    for (int k = 0; k < 6; ++k) {
        // Both jet levels differentiate by x_k, so .d[k].v is a first derivative and .d[k].d[l] a
        // second one.
        x[k] = Jet2::variable(Jet1::variable(z[k], k), k);
    }
    Jet2 G2[6][3], F2[6];
    OsculatingTerms(x, params.j2, G2, F2);

    // Values, gradients (d[k]) and Hessians (d[k].d[l]).
    double g[6][3], S[3], n, u[3];
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 3; ++j) g[i][j] = G2[i][j].v.v;
    const double* lambda = z + 7;
    if (!Switching(g, lambda, S, n, u)) NoDirection(z, S);
    const double m = z[6], q = nu / m, eps = params.drift;

    // DS[j][k] = dS_j/dx_k, Gu = Ghat u, P = (I - u u^T)/|S|.
    double DS[3][6], Gu[6], P[3][3];
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 6; ++k) {
            double s = 0.0;
            for (int i = 0; i < 6; ++i) s += lambda[i] * G2[i][j].d[k].v;
            DS[j][k] = s;
        }
    for (int i = 0; i < 6; ++i) Gu[i] = g[i][0] * u[0] + g[i][1] * u[1] + g[i][2] * u[2];
    // du = P dS: the change of S orthogonal to u, divided by |S|.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) P[a][b] = ((a == b ? 1.0 : 0.0) - u[a] * u[b]) / n;

    // Rates.
    double lf = 0.0;
    for (int i = 0; i < 6; ++i) {
        dz[i] = q * Gu[i] + eps * F2[i].v.v;
        lf += lambda[i] * F2[i].v.v;
    }
    dz[6] = -nu * params.inverseExhaust;
    double uDS[6];
    for (int k = 0; k < 6; ++k) {
        uDS[k] = u[0] * DS[0][k] + u[1] * DS[1][k] + u[2] * DS[2][k];
        double ldf = 0.0;
        for (int i = 0; i < 6; ++i) ldf += lambda[i] * F2[i].d[k].v;
        dz[7 + k] = -q * uDS[k] - eps * ldf;
    }
    dz[13] = q * n / m;

    // P DS_k and P G_l (3-vectors).
    double PDS[6][3], PG[6][3];
    for (int k = 0; k < 6; ++k)
        for (int a = 0; a < 3; ++a) {
            PDS[k][a] = P[a][0] * DS[0][k] + P[a][1] * DS[1][k] + P[a][2] * DS[2][k];
            PG[k][a] = P[a][0] * g[k][0] + P[a][1] * g[k][1] + P[a][2] * g[k][2];
        }

    // Row 6 stays zero: m' = -nu/c does not depend on z.
    for (int r = 0; r < OSC_DIM * OSC_DIM; ++r) J[r] = 0.0;
    auto at = [J](int r, int c) -> double& { return J[r * OSC_DIM + c]; };

    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < 6; ++k) {
            double dGu = 0.0, GPDS = 0.0;
            for (int j = 0; j < 3; ++j) {
                dGu += G2[i][j].d[k].v * u[j];
                GPDS += g[i][j] * PDS[k][j];
            }
            // dx_i'/dx_k = q (dGhat/dx_k u + Ghat du/dx_k) + eps df0/dx_k, with du/dx_k = P DS_k.
            at(i, k) = q * (dGu + GPDS) + eps * F2[i].d[k].v;
        }
        // q = nu/m, so dq/dm = -q/m.
        at(i, 6) = -q / m * Gu[i];
        // dS/dlambda_l is row l of Ghat, so dx_i'/dlambda_l = q Ghat_i P Ghat_l^T.
        for (int l = 0; l < 6; ++l)
            at(i, 7 + l) = q * (g[i][0] * PG[l][0] + g[i][1] * PG[l][1] + g[i][2] * PG[l][2]);
    }
    for (int k = 0; k < 6; ++k) {
        for (int l = 0; l < 6; ++l) {
            // u . d2S/dx_k dx_l, lambda . d2f0/dx_k dx_l, DS_k^T P DS_l
            double ud2S = 0.0, ld2f = 0.0;
            for (int i = 0; i < 6; ++i) {
                ud2S += lambda[i] * (G2[i][0].d[k].d[l] * u[0] + G2[i][1].d[k].d[l] * u[1] +
                                     G2[i][2].d[k].d[l] * u[2]);
                ld2f += lambda[i] * F2[i].d[k].d[l];
            }
            const double DPD =
                DS[0][k] * PDS[l][0] + DS[1][k] * PDS[l][1] + DS[2][k] * PDS[l][2];
            // dlambda_k'/dx_l: the second derivative of |S| is u . d2S plus DS_k^T P DS_l.
            at(7 + k, l) = -q * (ud2S + DPD) - eps * ld2f;
            // -dx_l'/dx_k
            at(7 + k, 7 + l) = -at(l, k);
        }
        // dlambda_k'/dm and dlm'/dx_k both come from d/dm of q = nu/m times d|S|/dx_k, so they are
        // equal.
        at(7 + k, 6) = q / m * uDS[k];
        at(13, k) = q / m * uDS[k];
    }
    // d/dm (nu n / m^2) = -2 nu n / m^3 = -2 q n / m^2.
    at(13, 6) = -2.0 * q * n / (m * m);
    // d|S|/dlambda_l = (Ghat u)_l.
    for (int l = 0; l < 6; ++l) at(13, 7 + l) = q / m * Gu[l];
    return q * n + eps * lf - nu * z[13] * params.inverseExhaust - 1.0;
}

}  // namespace qv
