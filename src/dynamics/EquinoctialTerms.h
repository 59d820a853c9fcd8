// Trigonometric and algebraic terms of the equinoctial Gauss equations at one
// true longitude (mu = 1), shared by the control law and the dynamics so that
// one evaluation computes them once.
#pragma once

#include <cmath>

struct EquinoctialTerms {
    double c, s;    // cos L, sin L
    double e2;      // ex^2 + ey^2
    double A;       // sqrt(1 - e^2)
    double B;       // sqrt(1 + 2 ex c + 2 ey s + e^2)  (= v sqrt(p))
    double O;       // 1 + ex c + ey s  (= p / r)
    double K;       // hx s - hy c
    double chi;     // 1 + hx^2 + hy^2
    double Mx, My;  // in-plane normal terms of the ex and ey rows
    double sqa;     // sqrt(a)
};

// elements = (a, ex, ey, hx, hy).  For e^2 >= 1 the terms are not finite.
inline void ComputeEquinoctialTerms(const double* elements, double L, EquinoctialTerms& t) {
    const double a = elements[0], ex = elements[1], ey = elements[2], hx = elements[3],
                 hy = elements[4];
    t.c = std::cos(L);
    t.s = std::sin(L);
    t.e2 = ex * ex + ey * ey;
    t.A = std::sqrt(1.0 - t.e2);
    t.B = std::sqrt(2.0 * (t.s * ey + t.c * ex) + 1.0 + t.e2);
    t.O = t.c * ex + 1.0 + t.s * ey;
    t.sqa = std::sqrt(a);
    const double dex = ex * ex - ey * ey;
    t.Mx = 2.0 * ex * ey * t.c - dex * t.s + 2.0 * ey + t.s;
    t.My = dex * t.c + 2.0 * ex * ey * t.s + 2.0 * ex + t.c;
    t.K = hx * t.s - hy * t.c;
    t.chi = 1.0 + hx * hx + hy * hy;
}
