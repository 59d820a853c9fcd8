// The minimum-time equations at a true longitude L, written once for one
// longitude (V = double) or for a pack of longitudes in SIMD lanes
// (V = simd::Pack): the Gauss matrix in equinoctial elements led by the
// semi-major axis, the control law u = S/|S| with S = G^T lambda and the
// partial derivatives of S, and the state and costate rates of the
// time-optimal problem.  Scaled units, mu = 1, unit thrust (time variable tau, thrust
// acceleration 1/m, mass rate -1/c).
//
// What does not depend on L (elements, costates and their combinations) is
// computed once per evaluation in OrbitPoint; everything of type V depends on
// L.  Instead of the eighteen expanded partial derivatives of G, the
// derivatives of S follow from its few factors by the product rule (a third of
// the arithmetic); both forms are checked against the Hamiltonian
// differentiated exactly (automatic differentiation) in the tests.
//
// Equations, with c = cos L, s = sin L, A = sqrt(1 - e^2),
// O = 1 + ex c + ey s (= p/r), B = sqrt(1 + 2 ex c + 2 ey s + e^2) (= v sqrt p),
// K = hx s - hy c, chi = 1 + hx^2 + hy^2:
//   H = |S|/m - lm/c - 1,          D = -H,
//   x' = G u / m,                  m' = -1/c,
//   lambda_k' = -(1/m) u . dS/dx_k - D d(ln L')/dx_k,
// the adjoint equations of the longitude-parametrised Hamiltonian H/L', with
// L' = O^2 / (A^3 a^(3/2)) the Keplerian longitude rate.
#pragma once

#include <cmath>

#include "dynamics/SimdPack.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace mintime {

using simd::Sqrt;

// x in every lane of V: a constant of the rates (V a pack, a double, or a
// dual type, which specialises it).
template <class V>
struct ConstantOf {
    static QV_SIMD_INLINE V make(double x) { return simd::Splat<V>(x); }
};
template <class V>
QV_SIMD_INLINE V Splat(double x) {
    return ConstantOf<V>::make(x);
}

// State, costates and the longitude-independent terms of one evaluation, in
// numbers of type S (double, or a dual number carrying derivatives).
template <class S>
struct OrbitPointT {
    S a, ex, ey, hx, hy;             // elements
    S m;                             // mass
    S la, lex, ley, lhx, lhy, lm;    // costates of a, ex, ey, hx, hy and m
    double invC;                     // 1/c, c the scaled exhaust velocity

    S e2;            // ex^2 + ey^2
    S A, iA, iA2, iA3;  // sqrt(1 - e^2) and its powers -1, -2, -3
    S sqa, a32;      // sqrt(a), a^(3/2)
    S rA;            // sqrt(a) A, the factor of every row but a
    S chi;           // 1 + hx^2 + hy^2
    S exx_eyy;       // ex^2 - ey^2
    S twoExEy;       // 2 ex ey
    S invM, invA;    // 1/m, 1/a
    S Pe;            // ex ley - ey lex
    S D0;            // 1 + lm/c, the part of D = -H without |S|
    S inverseRateFactor;  // A^3 a^(3/2): 1/L' = inverseRateFactor / O^2

    OrbitPointT() = default;
    OrbitPointT(const S elements[5], S mass, const S costates[7], double invC_) {
        a = elements[0];
        ex = elements[1];
        ey = elements[2];
        hx = elements[3];
        hy = elements[4];
        m = mass;
        la = costates[0];
        lex = costates[1];
        ley = costates[2];
        lhx = costates[3];
        lhy = costates[4];
        lm = costates[6];
        invC = invC_;

        e2 = ex * ex + ey * ey;
        A = Sqrt(1.0 - e2);
        iA = 1.0 / A;
        iA2 = iA * iA;
        iA3 = iA2 * iA;
        sqa = Sqrt(a);
        a32 = a * sqa;
        rA = sqa * A;
        chi = 1.0 + hx * hx + hy * hy;
        exx_eyy = ex * ex - ey * ey;
        twoExEy = 2.0 * ex * ey;
        invM = 1.0 / m;
        invA = 1.0 / a;
        Pe = ex * ley - ey * lex;
        D0 = 1.0 + lm * invC;
        inverseRateFactor = A * A * A * a32;
    }
};

using OrbitPoint = OrbitPointT<double>;

// Terms of the Gauss equations at L (C the type of its cosine and sine).
template <class V, class C = V>
struct LongitudeTerms {
    C c, s;     // cos L, sin L
    V O, iO;    // 1 + ex c + ey s, and 1/O
    V B, iB;    // sqrt(1 + 2 ex c + 2 ey s + e^2), and 1/B
    V K;        // hx s - hy c
    V Mx, My;   // in-plane normal terms of the ex and ey rows
};

template <class Point, class C>
QV_SIMD_INLINE auto TermsAt(const Point& p, C c, C s) {
    using V = decltype(p.ex * c);
    LongitudeTerms<V, C> t;
    t.c = c;
    t.s = s;
    const V eCos = p.ex * c + p.ey * s;  // e cos(L - longitude of pericentre)
    t.O = 1.0 + eCos;
    t.B = Sqrt((1.0 + p.e2) + 2.0 * eCos);
    const V iOB = 1.0 / (t.O * t.B);  // one division for both reciprocals
    t.iO = t.B * iOB;
    t.iB = t.O * iOB;
    t.K = p.hx * s - p.hy * c;
    t.Mx = p.twoExEy * c - p.exx_eyy * s + 2.0 * p.ey + s;
    t.My = p.exx_eyy * c + p.twoExEy * s + 2.0 * p.ex + c;
    return t;
}

// The nonzero entries of the Gauss matrix (rows a, ex, ey, hx, hy; columns
// T along the velocity, N = W x T in the plane, W along r x v).
template <class V>
struct GaussEntries {
    V aT;
    V exT, exN, exW;
    V eyT, eyN, eyW;
    V hxW;
    V hyW;
};

template <class Point, class V, class C>
QV_SIMD_INLINE GaussEntries<V> GaussMatrix(const Point& p, const LongitudeTerms<V, C>& t) {
    GaussEntries<V> G;
    const V rA_BO = p.rA * t.iB * t.iO;
    const V rA_O = p.rA * t.iO;
    G.aT = (2.0 * p.a32 * p.iA) * t.B;
    G.exT = (2.0 * p.rA) * (p.ex + t.c) * t.iB;
    G.exN = -t.Mx * rA_BO;
    G.exW = -(p.ey * t.K) * rA_O;
    G.eyT = (2.0 * p.rA) * (p.ey + t.s) * t.iB;
    G.eyN = t.My * rA_BO;
    G.eyW = (p.ex * t.K) * rA_O;
    G.hxW = (0.5 * p.chi) * t.c * rA_O;
    G.hyW = (0.5 * p.chi) * t.s * rA_O;
    return G;
}

// The control law: S = G^T lambda and the unit thrust direction u = S/|S|,
// with S written through the factors of the Gauss matrix,
//   S_T = 2 a^(3/2) la B/A + 2 sqrt(a) (A/B) P,   P = (ex + c) lex + (ey + s) ley,
//   S_N = R Q,   R = sqrt(a) A / (B O),   Q = My ley - Mx lex,
//   S_W = W Z,   W = sqrt(a) A / O,       Z = chi/2 (lhx c + lhy s) + K Pe,
// so that its partial derivatives follow by the product rule.
template <class V>
struct Thrust {
    V STa, STe;    // the a-row and the (ex, ey)-rows parts of S_T
    V Q, R, W, Z;  // the factors of S_N and S_W
    V ST, SN, SW;  // S along T, N, W
    V normS;       // |S|
    V uT, uN, uW;  // u
};

template <class Point, class V, class C>
QV_SIMD_INLINE Thrust<V> ControlLaw(const Point& p, const LongitudeTerms<V, C>& t) {
    Thrust<V> u;
    const V P = (p.ex + t.c) * p.lex + (p.ey + t.s) * p.ley;
    u.STa = (2.0 * p.a32 * p.iA * p.la) * t.B;
    u.STe = (2.0 * p.rA) * t.iB * P;
    u.Q = t.My * p.ley - t.Mx * p.lex;
    u.R = p.rA * t.iB * t.iO;
    u.W = p.rA * t.iO;
    u.Z = (0.5 * p.chi) * (p.lhx * t.c + p.lhy * t.s) + t.K * p.Pe;
    u.ST = u.STa + u.STe;
    u.SN = u.R * u.Q;
    u.SW = u.W * u.Z;
    u.normS = Sqrt(u.ST * u.ST + u.SN * u.SN + u.SW * u.SW);
    const V k = 1.0 / u.normS;
    u.uT = k * u.ST;
    u.uN = k * u.SN;
    u.uW = k * u.SW;
    return u;
}

// dS/dex and dS/dey.  With the logarithmic derivatives
//   d(ln A)/dex = -ex/A^2,  d(ln B)/dex = (ex + c)/B^2,  d(ln O)/dex = c/O
// (s and ey in place of c and ex for ey), and dP/dex = lex, dPe/dex = ley,
// dQ/dex = 2 (O ley - V lex), dQ/dey = -2 (O lex + V ley), V = ey c - ex s.
template <class V>
struct SwitchingVectorPartials {
    V dST_dex, dSN_dex, dSW_dex;
    V dST_dey, dSN_dey, dSW_dey;
};

template <class Point, class V, class C>
QV_SIMD_INLINE SwitchingVectorPartials<V> PartialsOfS(const Point& p,
                                                      const LongitudeTerms<V, C>& t,
                                                      const Thrust<V>& u) {
    const V iB2 = t.iB * t.iB;
    const auto lnA_ex = -p.ex * p.iA2, lnA_ey = -p.ey * p.iA2;
    const V lnB_ex = (p.ex + t.c) * iB2, lnB_ey = (p.ey + t.s) * iB2;
    const V lnO_ex = t.c * t.iO, lnO_ey = t.s * t.iO;
    const V Vt = p.ey * t.c - p.ex * t.s;
    const V dQ_dex = 2.0 * (t.O * p.ley - Vt * p.lex);
    const V dQ_dey = -2.0 * (t.O * p.lex + Vt * p.ley);
    const V rA_B2 = (2.0 * p.rA) * t.iB;  // 2 sqrt(a) A / B = dS_T/dP

    SwitchingVectorPartials<V> d;
    // S_T = STa (B/A) + STe (A/B)
    d.dST_dex = u.STa * (lnB_ex - lnA_ex) + u.STe * (lnA_ex - lnB_ex) + rA_B2 * p.lex;
    d.dST_dey = u.STa * (lnB_ey - lnA_ey) + u.STe * (lnA_ey - lnB_ey) + rA_B2 * p.ley;
    // S_N = R Q, R ~ A / (B O)
    d.dSN_dex = u.SN * ((lnA_ex - lnB_ex) - lnO_ex) + u.R * dQ_dex;
    d.dSN_dey = u.SN * ((lnA_ey - lnB_ey) - lnO_ey) + u.R * dQ_dey;
    // S_W = W Z, W ~ A / O, dZ/dex = K ley, dZ/dey = -K lex
    d.dSW_dex = u.SW * (lnA_ex - lnO_ex) + u.W * (t.K * p.ley);
    d.dSW_dey = u.SW * (lnA_ey - lnO_ey) - u.W * (t.K * p.lex);
    return d;
}

// Rates per unit tau at L, in the order of the 16-entry state vector, except
// that rates[14] (theta) is 0 and rates[15] (tau) is 1.  thrust receives the
// control (u and |S|) at L.
template <class Point, class V, class C>
QV_SIMD_INLINE void RatesAt(const Point& p, const LongitudeTerms<V, C>& t, V rates[16],
                            Thrust<V>& thrust) {
    const Thrust<V> u = ControlLaw(p, t);
    thrust = u;

    // Gauss equations: x' = G u / m, G from its factors (G_aT = 2 a^(3/2) B/A,
    // G_exT = 2 sqrt(a) A (ex + c)/B, G_exN = -R Mx, G_exW = -W K ey, ...).
    const V uTm = u.uT * p.invM, uNm = u.uN * p.invM, uWm = u.uW * p.invM;
    const V GxT = (2.0 * p.rA) * t.iB;  // G_exT / (ex + c) = G_eyT / (ey + s)
    rates[0] = ((2.0 * p.a32 * p.iA) * t.B) * uTm;
    rates[1] = (GxT * (p.ex + t.c)) * uTm - (u.R * t.Mx) * uNm - (u.W * t.K * p.ey) * uWm;
    rates[2] = (GxT * (p.ey + t.s)) * uTm + (u.R * t.My) * uNm + (u.W * t.K * p.ex) * uWm;
    rates[3] = ((0.5 * p.chi) * t.c * u.W) * uWm;
    rates[4] = ((0.5 * p.chi) * t.s * u.W) * uWm;
    rates[5] = (t.O * t.O) * (p.iA3 / p.a32);  // Keplerian longitude rate L'
    rates[6] = Splat<V>(-p.invC);              // -1/c

    // D = -H = 1 + lm/c - |S|/m.
    const V D = p.D0 - u.normS * p.invM;

    // Costate of a: S_T's a-row part scales as a^(3/2), everything else in S
    // as sqrt(a), and ln L' as -3/2 ln a:  d|S|/da = (|S| + 2 u_T STa)/(2a).
    rates[7] = D * (1.5 * p.invA) - (u.normS + 2.0 * (u.uT * u.STa)) * (0.5 * p.invA * p.invM);

    // Costates of ex and ey: -(1/m) u . dS/dx - D d(ln L')/dx, with
    // d(ln L')/dex = 2c/O + 3 ex/A^2.
    const SwitchingVectorPartials<V> dS = PartialsOfS(p, t, u);
    const V dNormS_dex = u.uT * dS.dST_dex + u.uN * dS.dSN_dex + u.uW * dS.dSW_dex;
    const V dNormS_dey = u.uT * dS.dST_dey + u.uN * dS.dSN_dey + u.uW * dS.dSW_dey;
    rates[8] = -dNormS_dex * p.invM - D * (2.0 * t.c * t.iO + 3.0 * p.ex * p.iA2);
    rates[9] = -dNormS_dey * p.invM - D * (2.0 * t.s * t.iO + 3.0 * p.ey * p.iA2);

    // Costates of hx and hy: they enter only S_W, through K and chi:
    // dZ/dhx = hx (lhx c + lhy s) + s Pe, dZ/dhy = hy (lhx c + lhy s) - c Pe.
    const V lambdaH = p.lhx * t.c + p.lhy * t.s;
    const V wFactor = -uWm * u.W;
    rates[10] = wFactor * (p.hx * lambdaH + p.Pe * t.s);
    rates[11] = wFactor * (p.hy * lambdaH - p.Pe * t.c);

    rates[12] = D;                            // theta transversality accumulator
    rates[13] = u.normS * (p.invM * p.invM);  // -dH/dm
    rates[14] = Splat<V>(0.0);                // theta is constant
    rates[15] = Splat<V>(1.0);                // d tau / d tau
}

}  // namespace mintime

#pragma GCC diagnostic pop
