/*
 * Computes the minimum-time thrust direction from an equinoctial state and its costates. The
 * two-array overload packs state and costate into one array of 14 and forwards. The 14-array
 * overload rejects hyperbolic points, evaluates the equinoctial terms at the longitude y[5] and
 * passes them to ComputeCommandWithTerms. That method forms the switching vector S, records its
 * norm, normalises it and reports failures as LtException carrying the elements and costates.
 */
#include "dynamics/OptimalControl.h"

#include <cmath>
#include <cstdio>

#include "records/LtProblem.h"

double* MinTimeOptimalControl::ComputeCommand(double u[3], const double state[7],
                                              const double costate[7]) {
    // Layout the 14-array overload expects: state in slots 0 to 6, costates in slots 7 to 13.
    double sc[14];
    for (int k = 0; k < 7; ++k) {
        sc[k] = state[k];
        sc[7 + k] = costate[k];
    }
    return ComputeCommand(u, sc);
}

namespace {
[[noreturn]] void ThrowHyperbolic(const double y[14]) {
    char buf[255];
    std::snprintf(buf, sizeof(buf),
                  "Command is not valid for hyperbolic orbit!.\n   sma = %f, ex=%f, ey=%f, "
                  "hx=%f, hy=%f, L=%f\n",
                  y[0], y[1], y[2], y[3], y[4], y[5]);
    throw LtException(buf);
}
}  // namespace

double* MinTimeOptimalControl::ComputeCommand(double u[3], const double y[14]) {
    // Checked before ComputeEquinoctialTerms, so no terms are evaluated for a point with ex^2 +
    // ey^2 > 1.
    if (y[1] * y[1] + y[2] * y[2] > 1.0) ThrowHyperbolic(y);
    EquinoctialTerms t;
    ComputeEquinoctialTerms(y, y[5], t);
    return ComputeCommandWithTerms(u, y, t);
}

double* MinTimeOptimalControl::ComputeCommandWithTerms(double u[3], const double y[14],
                                                       const EquinoctialTerms& t) {
    const double a = y[0], ex = y[1], ey = y[2];
    const double la = y[7], lex = y[8], ley = y[9], lhx = y[10], lhy = y[11];
    // Repeated here because callers of this method supply their own terms and skip the check
    // above.
    if (t.e2 > 1.0) ThrowHyperbolic(y);

    const double c = t.c, s = t.s, A = t.A, B = t.B, O = t.O, r = t.sqa;

    // S_j = sum_k lambda_k G_kj (tangential, normal in-plane, out-of-plane).
    const double ST = 2.0 * r * ((A / B) * ((s + ey) * ley + (c + ex) * lex) + a * (B / A) * la);
    const double SN = (A / B) * (r / O) * (t.My * ley - t.Mx * lex);
    const double SW =
        (A * r / O) * (0.5 * t.chi * (s * lhy + c * lhx) + t.K * (ley * ex - lex * ey));

    const double norm = std::sqrt(ST * ST + SN * SN + SW * SW);
    // Stored before the NaN test, so GetSwitchingNorm still reports |S| when the throw below
    // follows.
    switchingNorm = norm;
    // A zero norm gives k = inf, and 0 * inf is NaN, which the test below catches; all costates
    // zero make ST = SN = SW = 0 this way.
    const double k = 1.0 / norm;
    const double uT = k * ST, uN = k * SN, uW = k * SW;
    if (std::isnan(uT) || std::isnan(uN) || std::isnan(uW)) {
        char buf[255];
        std::snprintf(buf, sizeof(buf),
                      "Command contains NaN!.\n   sma = %f, ex=%f, ey=%f, hx=%f, hy=%f, L=%f\n   "
                      "lambda = %f %f %f %f %f %f\n    f = [%f %f %f]\n",
                      a, ex, ey, y[3], y[4], y[5], la, lex, ley, lhx, lhy, y[12], ST, SN, SW);
        throw LtException(buf);
    }
    // u is written only after every check has passed. For example S = (3, 0, 4) has norm 5 and
    // gives u = (0.6, 0, 0.8).
    u[0] = uT;
    u[1] = uN;
    u[2] = uW;
    return u;
}
