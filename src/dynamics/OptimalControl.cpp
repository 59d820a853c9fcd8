#include "dynamics/OptimalControl.h"

#include <cmath>
#include <cstdio>

#include "problem/LtProblem.h"

double* MinTimeOptimalControl::ComputeCommand(double u[3], const double state[7],
                                              const double costate[7]) {
    double sc[14];
    for (int k = 0; k < 7; ++k) {
        sc[k] = state[k];
        sc[7 + k] = costate[k];
    }
    return ComputeCommand(u, sc);
}

double* MinTimeOptimalControl::ComputeCommand(double u[3], const double y[14]) {
    const double a = y[0], ex = y[1], ey = y[2], hx = y[3], hy = y[4], L = y[5];
    const double la = y[7], lex = y[8], ley = y[9], lhx = y[10], lhy = y[11];

    const double e2 = ex * ex + ey * ey;
    if (e2 > 1.0) {
        char buf[255];
        std::snprintf(buf, sizeof(buf),
                      "Command is not valid for hyperbolic orbit!.\n   sma = %f, ex=%f, ey=%f, "
                      "hx=%f, hy=%f, L=%f\n",
                      a, ex, ey, hx, hy, L);
        throw LtException(buf);
    }

    const double c = std::cos(L), s = std::sin(L);
    const double A = std::sqrt(1.0 - e2);
    const double B = std::sqrt(2.0 * (s * ey + c * ex) + 1.0 + e2);
    const double O = c * ex + 1.0 + s * ey;
    const double r = std::sqrt(a);
    const double dex = ex * ex - ey * ey;
    const double Mx = 2.0 * ex * ey * c - dex * s + 2.0 * ey + s;
    const double My = dex * c + 2.0 * ex * ey * s + 2.0 * ex + c;
    const double K = hx * s - hy * c;
    const double chi = 1.0 + hx * hx + hy * hy;

    // S_j = sum_k lambda_k G_kj (tangential, normal in-plane, out-of-plane).
    const double ST = 2.0 * r * ((A / B) * ((s + ey) * ley + (c + ex) * lex) + a * (B / A) * la);
    const double SN = (A / B) * (r / O) * (My * ley - Mx * lex);
    const double SW = (A * r / O) * (0.5 * chi * (s * lhy + c * lhx) + K * (ley * ex - lex * ey));

    const double norm = std::sqrt(ST * ST + SN * SN + SW * SW);
    switchingNorm = norm;
    const double k = 1.0 / norm;
    const double uT = k * ST, uN = k * SN, uW = k * SW;
    if (std::isnan(uT) || std::isnan(uN) || std::isnan(uW)) {
        char buf[255];
        std::snprintf(buf, sizeof(buf),
                      "Command contains NaN!.\n   sma = %f, ex=%f, ey=%f, hx=%f, hy=%f, L=%f\n   "
                      "lambda = %f %f %f %f %f %f\n    f = [%f %f %f]\n",
                      a, ex, ey, hx, hy, L, la, lex, ley, lhx, lhy, y[12], ST, SN, SW);
        throw LtException(buf);
    }
    u[0] = uT;
    u[1] = uN;
    u[2] = uW;
    return u;
}
