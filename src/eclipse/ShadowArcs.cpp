#include "eclipse/ShadowArcs.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "eclipse/TrigPolynomial.h"
#include "orbit/Constants.h"
#include "records/LtProblem.h"

namespace qv {

ShadowCone cylindricalShadow(double earthRadius) {
    ShadowCone c;
    c.radiusAtCentre = earthRadius;
    c.slope = 0.0;
    c.zMax = 0.0;
    return c;
}

ShadowCone penumbralCone(double earthRadius, double sunRadius, double sunDistance) {
    // Apex between the bodies at x = R / sin(alpha) towards the Sun, with
    // sin(alpha) = (Rs + R)/D; the cone touches the Earth in the plane z = R sin(alpha).
    const double sa = (sunRadius + earthRadius) / sunDistance;
    const double ca = std::sqrt(1.0 - sa * sa);
    ShadowCone c;
    c.radiusAtCentre = earthRadius / ca;
    c.slope = -sa / ca;
    c.zMax = earthRadius * sa;
    return c;
}

ShadowCone umbralCone(double earthRadius, double sunRadius, double sunDistance) {
    // Apex behind the Earth at z = -R / sin(alpha), sin(alpha) = (Rs - R)/D; the
    // cone touches the Earth in the plane z = -R sin(alpha).
    const double sa = (sunRadius - earthRadius) / sunDistance;
    const double ca = std::sqrt(1.0 - sa * sa);
    ShadowCone c;
    c.radiusAtCentre = earthRadius / ca;
    c.slope = sa / ca;
    c.zMax = -earthRadius * sa;
    c.zMin = -earthRadius / sa;
    return c;
}

double ShadowArc::length() const {
    if (entry.boundary == BOUNDARY_NONE) return TWO_PI;
    double d = exit.L - entry.L;
    if (d < 0.0) d += TWO_PI;
    return d;
}

bool ShadowArc::contains(double L) const {
    if (entry.boundary == BOUNDARY_NONE) return true;
    double d = std::remainder(L - entry.L, TWO_PI);
    if (d < 0.0) d += TWO_PI;
    return d < length();
}

double ShadowArcs::totalLength() const {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += arcs[i].length();
    return sum;
}

bool ShadowArcs::contains(double L) const {
    for (int i = 0; i < count; ++i)
        if (arcs[i].contains(L)) return true;
    return false;
}

namespace {

// The orbit, the Sun and the cone in the quantities the conditions use.
struct Geometry {
    double a, ex, ey, e2, p;
    double sf, sg;            // s.f, s.g
    double f[3], g[3];        // equinoctial frame vectors
    double sfx, sgx, sfy, sgy;  // s.df/dhx, s.dg/dhx, s.df/dhy, s.dg/dhy
    double d, slope;          // cone radius at z = 0 over p, slope
    double kMax, kMin;        // zMax / p, zMin / p
    bool apexMatters;         // the orbit reaches beyond zMin
    TrigPoly2 F;              // the cone condition in L
};

void check(const double el[5], const double sun[3]) {
    const double e2 = el[1] * el[1] + el[2] * el[2];
    bool finite = true;
    for (int k = 0; k < 5; ++k) finite = finite && std::isfinite(el[k]);
    for (int k = 0; k < 3; ++k) finite = finite && std::isfinite(sun[k]);
    if (!finite || !(el[0] > 0.0) || !(e2 < 1.0)) {
        char text[256];
        std::snprintf(text, sizeof(text),
                      "shadowArcs: the orbit must be elliptic (a=%g, ex=%g, ey=%g, hx=%g, hy=%g)",
                      el[0], el[1], el[2], el[3], el[4]);
        throw LtException(text);
    }
}

Geometry geometry(const double el[5], const double s[3], const ShadowCone& cone) {
    Geometry G;
    G.a = el[0];
    G.ex = el[1];
    G.ey = el[2];
    const double hx = el[3], hy = el[4];
    G.e2 = G.ex * G.ex + G.ey * G.ey;
    G.p = G.a * (1.0 - G.e2);
    const double chi = 1.0 + hx * hx + hy * hy;
    G.f[0] = (1.0 + hx * hx - hy * hy) / chi;
    G.f[1] = 2.0 * hx * hy / chi;
    G.f[2] = -2.0 * hy / chi;
    G.g[0] = 2.0 * hx * hy / chi;
    G.g[1] = (1.0 - hx * hx + hy * hy) / chi;
    G.g[2] = 2.0 * hx / chi;
    G.sf = s[0] * G.f[0] + s[1] * G.f[1] + s[2] * G.f[2];
    G.sg = s[0] * G.g[0] + s[1] * G.g[1] + s[2] * G.g[2];
    // df/dhx = ((2hx, 2hy, 0) - 2hx f)/chi, df/dhy = ((-2hy, 2hx, -2) - 2hy f)/chi,
    // dg/dhx = ((2hy, -2hx, 2) - 2hx g)/chi, dg/dhy = ((2hx, 2hy, 0) - 2hy g)/chi.
    G.sfx = (2.0 * hx * s[0] + 2.0 * hy * s[1] - 2.0 * hx * G.sf) / chi;
    G.sfy = (-2.0 * hy * s[0] + 2.0 * hx * s[1] - 2.0 * s[2] - 2.0 * hy * G.sf) / chi;
    G.sgx = (2.0 * hy * s[0] - 2.0 * hx * s[1] + 2.0 * s[2] - 2.0 * hx * G.sg) / chi;
    G.sgy = (2.0 * hx * s[0] + 2.0 * hy * s[1] - 2.0 * hy * G.sg) / chi;

    G.d = cone.radiusAtCentre / G.p;
    G.slope = cone.slope;
    G.kMax = cone.zMax / G.p;
    G.kMin = cone.zMin / G.p;
    G.apexMatters = G.a * (1.0 + std::sqrt(G.e2)) > -cone.zMin;

    // F = 1 - q^2 - W^2 with q = sf c + sg s and W = d O + slope q = w0 + wc c + ws s.
    const double w0 = G.d, wc = G.d * G.ex + G.slope * G.sf, ws = G.d * G.ey + G.slope * G.sg;
    G.F.c0 = 1.0 - 0.5 * (G.sf * G.sf + G.sg * G.sg) - w0 * w0 - 0.5 * (wc * wc + ws * ws);
    G.F.c1 = -2.0 * w0 * wc;
    G.F.s1 = -2.0 * w0 * ws;
    G.F.c2 = -0.5 * (G.sf * G.sf - G.sg * G.sg) - 0.5 * (wc * wc - ws * ws);
    G.F.s2 = -G.sf * G.sg - wc * ws;
    return G;
}

// No point of the orbit can be inside: rho >= r |sin(beta)| everywhere, while
// the region's radius at distance r from the centre is at most R0 + |slope| r.
bool surelyLit(const Geometry& G, const ShadowCone& cone) {
    const double sin2 = 1.0 - G.sf * G.sf - G.sg * G.sg;
    const double sinBeta = std::sqrt(sin2 > 0.0 ? sin2 : 0.0);
    const double margin = sinBeta - std::fabs(cone.slope);
    const double rp = G.a * (1.0 - std::sqrt(G.e2));
    return margin > 0.0 && rp * margin >= cone.radiusAtCentre;
}

// The part of the orbit below a plane z = k p, q - k O < 0, that is
// A cos L + B sin L < k, an arc of half-width h about the longitude centre,
// given with its cosine and sine.  Returns 0 for no point, 1 for an arc, 2 for
// the whole orbit (centre then opposite to the plane's nearest point).
struct Window {
    int kind;
    double centre, cosCentre, sinCentre, h;
};

Window belowPlane(const Geometry& G, double k) {
    Window w{0, 0.0, 1.0, 0.0, PI};
    const double A = G.sf - k * G.ex, B = G.sg - k * G.ey;
    const double rho = std::sqrt(A * A + B * B);
    if (rho <= std::fabs(k)) {
        if (k > 0.0) w.kind = 2;
        if (rho > 0.0) {
            w.cosCentre = -A / rho;
            w.sinCentre = -B / rho;
            w.centre = std::atan2(w.sinCentre, w.cosCentre);
        }
        return w;
    }
    w.kind = 1;
    w.cosCentre = -A / rho;
    w.sinCentre = -B / rho;
    w.centre = std::atan2(w.sinCentre, w.cosCentre);
    w.h = (k == 0.0) ? 0.5 * PI : PI - std::acos(k / rho);
    return w;
}

// The trigonometric terms of the conditions at L.
struct AtL {
    double c, s, q, qL, O, OL;
};

AtL at(const Geometry& G, double c, double s) {
    AtL t;
    t.c = c;
    t.s = s;
    t.q = G.sf * c + G.sg * s;
    t.qL = -G.sf * s + G.sg * c;
    t.O = 1.0 + G.ex * c + G.ey * s;
    t.OL = -G.ex * s + G.ey * c;
    return t;
}

// dL/dx = -(dG/dx)/(dG/dL) for the condition G that fixes the limit at L,
// whose cosine and sine are c and s.
ShadowLimit limitAt(const Geometry& G, double L, double c, double s, ShadowBoundary boundary) {
    ShadowLimit lim;
    lim.L = L;
    lim.boundary = boundary;
    if (boundary == BOUNDARY_NONE) return lim;

    const AtL t = at(G, c, s);
    const double pa = 1.0 - G.e2, pex = -2.0 * G.a * G.ex, pey = -2.0 * G.a * G.ey;
    const double qhx = G.sfx * t.c + G.sgx * t.s, qhy = G.sfy * t.c + G.sgy * t.s;
    double dL, dp, dex, dey, dq;  // dG/dL, dG/dp, the explicit parts in ex, ey, dG/dq
    if (boundary == BOUNDARY_CONE) {
        const double W = G.d * t.O + G.slope * t.q;
        dq = -2.0 * t.q - 2.0 * W * G.slope;
        dL = dq * t.qL - 2.0 * W * G.d * t.OL;
        dp = 2.0 * W * t.O * G.d / G.p;  // through d = R0 / p
        dex = -2.0 * W * G.d * t.c;
        dey = -2.0 * W * G.d * t.s;
    } else {
        const double k = (boundary == BOUNDARY_NEAR_PLANE) ? G.kMax : G.kMin;
        dq = 1.0;
        dL = t.qL - k * t.OL;
        dp = k * t.O / G.p;  // through k = z / p
        dex = -k * t.c;
        dey = -k * t.s;
    }
    const double inv = -1.0 / dL;
    lim.dElements[0] = inv * dp * pa;
    lim.dElements[1] = inv * (dp * pex + dex);
    lim.dElements[2] = inv * (dp * pey + dey);
    lim.dElements[3] = inv * dq * qhx;
    lim.dElements[4] = inv * dq * qhy;
    for (int k = 0; k < 3; ++k) lim.dSun[k] = inv * dq * (G.f[k] * t.c + G.g[k] * t.s);
    return lim;
}

// The window is searched in one or two pieces of half-width at most 0.6 pi, in
// the half-angle variable t = tan((L - centre)/2) of each: no trigonometric
// function is needed after the quartic is set up, since
//   cos(L - centre) = (1 - t^2)/(1 + t^2),  sin(L - centre) = 2t/(1 + t^2).
struct Piece {
    double centre, cosCentre, sinCentre, tEnd;
    double quartic[5];
};

// A point where the condition may change, as (piece, t).
enum CutKind : int { CUT_CONE, CUT_NEAR_PLANE, CUT_APEX_PLANE, CUT_JOIN };
struct Cut {
    int piece;
    double t;
    CutKind kind;
};

inline double horner4(const double* a, double t) {
    return (((a[4] * t + a[3]) * t + a[2]) * t + a[1]) * t + a[0];
}

// cos and sin of the longitude at (piece, t).
inline void cosSinAt(const Piece& P, double t, double& c, double& s) {
    const double w = 1.0 / (1.0 + t * t);
    const double cp = (1.0 - t * t) * w, sp = 2.0 * t * w;
    c = P.cosCentre * cp - P.sinCentre * sp;
    s = P.sinCentre * cp + P.cosCentre * sp;
}

inline double longitudeAt(const Piece& P, double t) {
    double L = P.centre + 2.0 * std::atan(t);
    if (L > PI) L -= TWO_PI;
    if (L <= -PI) L += TWO_PI;
    return L;
}

bool insideAt(const Geometry& G, const Piece& P, double t) {
    if (!(horner4(P.quartic, t) < 0.0)) return false;
    if (!G.apexMatters) return true;
    double c, s;
    cosSinAt(P, t, c, s);
    return G.sf * c + G.sg * s - G.kMin * (1.0 + G.ex * c + G.ey * s) > 0.0;
}

// Roots of A cos L + B sin L = k (the plane z = k p) in the piece, as t.
void planeCuts(const Geometry& G, double k, const Piece& P, int index, Cut* cuts, int& n) {
    const double A = G.sf - k * G.ex, B = G.sg - k * G.ey;
    const double rho = std::sqrt(A * A + B * B);
    if (!(rho > std::fabs(k))) return;
    const double phi = std::atan2(B, A), delta = std::acos(k / rho);
    for (double L : {phi - delta, phi + delta}) {
        const double psi = std::remainder(L - P.centre, TWO_PI);
        if (std::fabs(psi) >= PI) continue;
        const double t = std::tan(0.5 * psi);
        if (t > -P.tEnd && t < P.tEnd) cuts[n++] = {index, t, CUT_APEX_PLANE};
    }
}

}  // namespace

ShadowArcs shadowArcs(const double elements[5], const double sun[3], const ShadowCone& cone) {
    check(elements, sun);
    ShadowArcs result;
    const Geometry G = geometry(elements, sun, cone);
    if (surelyLit(G, cone)) return result;

    // The window: the orbit below the near plane.
    const Window w = belowPlane(G, G.kMax);
    if (w.kind == 0) return result;
    const bool whole = (w.kind == 2);
    Piece pieces[2];
    int np = 1;
    if (!whole && w.h <= 0.6 * PI) {
        pieces[0] = {w.centre, w.cosCentre, w.sinCentre, std::tan(0.5 * w.h), {}};
    } else {
        // Two halves about centre -+ h/2.
        np = 2;
        const double hh = 0.5 * w.h, c = std::cos(hh), s = std::sin(hh), tEnd = std::tan(0.5 * hh);
        pieces[0] = {w.centre - hh, w.cosCentre * c + w.sinCentre * s, w.sinCentre * c - w.cosCentre * s,
                     tEnd, {}};
        pieces[1] = {w.centre + hh, w.cosCentre * c - w.sinCentre * s, w.sinCentre * c + w.cosCentre * s,
                     tEnd, {}};
        for (Piece& P : pieces)
            if (P.centre > PI) P.centre -= TWO_PI; else if (P.centre <= -PI) P.centre += TWO_PI;
    }

    // Cuts in order along the window: its start, the roots of the cone condition
    // and of the apex plane in each piece, the junction of the pieces, its end.
    Cut cuts[16];
    int m = 0;
    const auto add = [&](const Cut& c) {
        // Roots that coincide to rounding (a tangency) make one cut.
        if (m > 0 && cuts[m - 1].piece == c.piece && c.t - cuts[m - 1].t < 1e-13) {
            if (cuts[m - 1].kind == CUT_JOIN) cuts[m - 1].kind = c.kind;
            return;
        }
        cuts[m++] = c;
    };
    for (int i = 0; i < np; ++i) {
        Piece& P = pieces[i];
        halfAngleQuartic(G.F.shifted(P.cosCentre, P.sinCentre), P.quartic);
        double t[5];
        const int nr = polynomialRoots(P.quartic, 4, -P.tEnd, P.tEnd, t);
        Cut local[8];
        int nl = 0;
        for (int k = 0; k < nr; ++k)
            if (t[k] > -P.tEnd && t[k] < P.tEnd) local[nl++] = {i, t[k], CUT_CONE};
        if (G.apexMatters) {
            planeCuts(G, G.kMin, P, i, local, nl);
            for (int k = 1; k < nl; ++k)  // insertion sort of a handful
                for (int j = k; j > 0 && local[j].t < local[j - 1].t; --j) std::swap(local[j], local[j - 1]);
        }
        add({i, -P.tEnd, (i == 0 && !whole) ? CUT_NEAR_PLANE : CUT_JOIN});
        for (int k = 0; k < nl; ++k) add(local[k]);
    }
    // The end: the near plane, or on the whole orbit the first cut again.
    const Cut last = whole ? Cut{0, -pieces[0].tEnd, CUT_JOIN} : Cut{np - 1, pieces[np - 1].tEnd, CUT_NEAR_PLANE};

    // Which of the intervals between cuts are inside (tested at their middle).
    bool in[16];
    bool all = true;
    for (int i = 0; i < m; ++i) {
        const Cut& a = cuts[i];
        const double tb = (i + 1 < m && cuts[i + 1].piece == a.piece) ? cuts[i + 1].t : pieces[a.piece].tEnd;
        in[i] = insideAt(G, pieces[a.piece], 0.5 * (a.t + tb));
        all = all && in[i];
    }
    if (whole && all) {
        result.count = 1;
        result.arcs[0].entry = limitAt(G, -PI, -1.0, 0.0, BOUNDARY_NONE);
        result.arcs[0].exit = limitAt(G, PI, -1.0, 0.0, BOUNDARY_NONE);
        return result;
    }
    // Runs of inside intervals, over junctions; on the whole orbit a run that
    // reaches the end goes on into the first interval.
    int first[16], past[16];  // cut index of each run's start, and of the cut that ends it (m: `last`)
    int na = 0;
    for (int i = 0; i < m;) {
        if (!in[i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < m && in[j + 1]) ++j;
        first[na] = i;
        past[na] = j + 1;
        ++na;
        i = j + 1;
    }
    if (whole && na >= 2 && in[0] && in[m - 1]) {
        first[0] = first[na - 1];
        --na;
    }
    const auto limit = [&](const Cut& c) {
        double cs, sn;
        cosSinAt(pieces[c.piece], c.t, cs, sn);
        const ShadowBoundary kind = (c.kind == CUT_NEAR_PLANE)   ? BOUNDARY_NEAR_PLANE
                                    : (c.kind == CUT_APEX_PLANE) ? BOUNDARY_APEX_PLANE
                                                                 : BOUNDARY_CONE;
        // A junction ends a run only where a root fell on it to rounding.
        return limitAt(G, longitudeAt(pieces[c.piece], c.t), cs, sn, kind);
    };
    for (int i = 0; i < na && result.count < MAX_SHADOW_ARCS; ++i) {
        ShadowArc& arc = result.arcs[result.count++];
        arc.entry = limit(cuts[first[i]]);
        arc.exit = limit(past[i] < m ? cuts[past[i]] : last);
    }
    return result;
}

namespace {

// The minimum of F over the window of the orbit below the near plane, and
// where it is.  Returns false when the window is empty.
bool conditionMinimum(const Geometry& G, double& depth, double& best) {
    const Window w = belowPlane(G, G.kMax);
    const int window = w.kind;
    if (window == 0) return false;
    const double centre = w.centre, lo = centre - w.h, hi = centre + w.h;
    // F' is again of degree two: F = c0 + c1 cos + s1 sin + c2 cos 2L + s2 sin 2L.
    TrigPoly2 dF;
    dF.c1 = G.F.s1;
    dF.s1 = -G.F.c1;
    dF.c2 = 2.0 * G.F.s2;
    dF.s2 = -2.0 * G.F.c2;
    double roots[8];
    const int n = trigRoots(dF, lo, hi, roots);
    best = (window == 2) ? centre : lo;
    depth = G.F(best);
    const auto consider = [&](double L) {
        const double v = G.F(L);
        if (v < depth) {
            depth = v;
            best = L;
        }
    };
    if (window == 1) consider(hi);
    for (int i = 0; i < n; ++i) consider(roots[i]);
    return true;
}

// dF/d(a, ex, ey, hx, hy) and dF/ds of the cone condition at fixed L (cosine
// c, sine s), and dF/dL; the partial derivatives of limitAt before the
// division by -dF/dL.
double coneGradient(const Geometry& G, double c, double s, double dEl[5], double dSun[3]) {
    const AtL t = at(G, c, s);
    const double pa = 1.0 - G.e2, pex = -2.0 * G.a * G.ex, pey = -2.0 * G.a * G.ey;
    const double qhx = G.sfx * t.c + G.sgx * t.s, qhy = G.sfy * t.c + G.sgy * t.s;
    const double W = G.d * t.O + G.slope * t.q;
    const double dq = -2.0 * t.q - 2.0 * W * G.slope;
    const double dL = dq * t.qL - 2.0 * W * G.d * t.OL;
    const double dp = 2.0 * W * t.O * G.d / G.p;
    dEl[0] = dp * pa;
    dEl[1] = dp * pex - 2.0 * W * G.d * t.c;
    dEl[2] = dp * pey - 2.0 * W * G.d * t.s;
    dEl[3] = dq * qhx;
    dEl[4] = dq * qhy;
    for (int k = 0; k < 3; ++k) dSun[k] = dq * (G.f[k] * t.c + G.g[k] * t.s);
    return dL;
}

// F(L* + u) - F(L*) and F'(L* + u) - F'(L*) of f = c0 + c1 cos + s1 sin +
// c2 cos 2L + s2 sin 2L, from cos(k(L*+u)) - cos(kL*) = -2 sin(kL* + ku/2)
// sin(ku/2) and sin(k(L*+u)) - sin(kL*) = 2 cos(kL* + ku/2) sin(ku/2); the
// second with sin(ku/2) replaced by sinHalf[k-1] / scale, so that it can be
// divided by sigma without loss.
struct Increments {
    double value, slope;
};
Increments increments(const TrigPoly2& F, double Lstar, double u, double scale) {
    Increments r{0.0, 0.0};
    const double ck[2] = {F.c1, F.c2}, sk[2] = {F.s1, F.s2};
    for (int k = 1; k <= 2; ++k) {
        const double half = std::sin(0.5 * k * u);
        const double mid = k * Lstar + 0.5 * k * u;
        const double cm = std::cos(mid), sm = std::sin(mid);
        r.value += 2.0 * half * (-ck[k - 1] * sm + sk[k - 1] * cm);
        r.slope += 2.0 * k * (half / scale) * (-ck[k - 1] * cm - sk[k - 1] * sm);
    }
    return r;
}

}  // namespace

double shadowDepth(const double elements[5], const double sun[3], const ShadowCone& cone,
                   double* where) {
    check(elements, sun);
    const Geometry G = geometry(elements, sun, cone);
    double depth = 1.0, best = 0.0;
    if (!conditionMinimum(G, depth, best)) {
        if (where) *where = 0.0;
        return 1.0;
    }
    if (where) {
        *where = std::remainder(best, TWO_PI);
        if (*where == -PI) *where = PI;
    }
    return depth;
}

TangentShadow tangentShadow(const double elements[5], const double sun[3], const ShadowCone& cone,
                            double sigmaGiven) {
    check(elements, sun);
    TangentShadow ts;
    const Geometry G = geometry(elements, sun, cone);
    double depth = 1.0, L = 0.0;
    if (!conditionMinimum(G, depth, L)) return ts;
    const TrigPoly2& F = G.F;
    const auto second = [&](double x) {
        const double c = std::cos(x), s = std::sin(x), c2 = c * c - s * s, s2 = 2.0 * s * c;
        return -F.c1 * c - F.s1 * s - 4.0 * F.c2 * c2 - 4.0 * F.s2 * s2;
    };
    // Polish the minimum: F'(L*) enters the increments below as an error
    // of order F'(L*)/sigma.
    for (int it = 0; it < 3; ++it) {
        const double k = second(L);
        if (!(k > 0.0)) break;
        const double step = F.derivative(L) / k;
        L -= step;
        if (std::fabs(step) < 1e-15) break;
    }
    const double curvature = second(L);
    if (!(curvature > 0.0)) return ts;
    ts.found = true;
    ts.depth = F(L);
    ts.curvature = curvature;
    ts.Lstar = std::remainder(L, TWO_PI);
    if (ts.Lstar == -PI) ts.Lstar = PI;
    coneGradient(G, std::cos(L), std::sin(L), ts.dDepth, ts.dDepthSun);
    const double sigma = sigmaGiven >= 0.0 ? sigmaGiven : std::sqrt(std::fmax(0.0, -ts.depth));
    ts.sigma = sigma;

    const double v0 = std::sqrt(2.0 / curvature);
    for (int side = 0; side < 2; ++side) {
        ShadowLimit& lim = side == 0 ? ts.entry : ts.exit;
        double v = side == 0 ? -v0 : v0;
        double slopeOverSigma = curvature * v;  // F_L / sigma at the limit, sigma = 0
        if (sigma > 0.0) {
            // (F(L* + sigma v) - F(L*)) / sigma^2 = 1 by Newton's method from
            // the quadratic's root.
            for (int it = 0; it < 30; ++it) {
                const Increments d = increments(F, L, sigma * v, sigma);
                const double phi = d.value / (sigma * sigma) - 1.0;
                const double dphi = d.slope;
                if (!(dphi * v > 0.0)) break;
                const double step = phi / dphi;
                v -= step;
                if (std::fabs(step) <= 1e-15 * std::fabs(v)) break;
            }
            slopeOverSigma = increments(F, L, sigma * v, sigma).slope;
        }
        double x = std::remainder(L + sigma * v, TWO_PI);
        if (x == -PI) x = PI;
        lim.L = x;
        lim.boundary = BOUNDARY_CONE;
        double dEl[5], dSun[3];
        coneGradient(G, std::cos(L + sigma * v), std::sin(L + sigma * v), dEl, dSun);
        const double inv = -1.0 / slopeOverSigma;
        for (int k = 0; k < 5; ++k) lim.dElements[k] = inv * dEl[k];
        for (int k = 0; k < 3; ++k) lim.dSun[k] = inv * dSun[k];
    }
    return ts;
}

double coneCondition(const double elements[5], const double sun[3], const ShadowCone& cone,
                     double L) {
    check(elements, sun);
    return geometry(elements, sun, cone).F(L);
}

}  // namespace qv
