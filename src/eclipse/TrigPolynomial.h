// Real roots of a trigonometric polynomial of degree two,
//   f(x) = c0 + c1 cos x + s1 sin x + c2 cos 2x + s2 sin 2x,
// the form every shadow condition on a Keplerian orbit takes.
//
// With t = tan(psi/2) about the centre of an interval of width below pi, f
// times (1 + t^2)^2 is a quartic in t.  Its roots are isolated by splitting the
// interval where its derivative vanishes (found the same way, one degree lower,
// down to a linear equation): on each piece the quartic is monotone, so a sign
// change brackets exactly one root, which a Newton iteration kept inside the
// bracket polishes to full precision.  A double root shows as a critical value
// of either sign within rounding: the two roots it splits into are then at most
// a few sqrt(eps) apart, and the arc between them is that small.
#pragma once

namespace qv {

struct TrigPoly2 {
    double c0 = 0.0, c1 = 0.0, s1 = 0.0, c2 = 0.0, s2 = 0.0;

    double operator()(double x) const;
    double derivative(double x) const;
    // g(psi) = f(x0 + psi).
    TrigPoly2 shifted(double x0) const;
    // The same from cos x0 and sin x0.
    TrigPoly2 shifted(double cosX0, double sinX0) const;
};

// The quartic in t = tan(psi/2) equal to g(psi) (1 + t^2)^2, g = f.shifted(x0):
// coefficients in ascending order.
void halfAngleQuartic(const TrigPoly2& g, double quartic[5]);

// Real roots of the polynomial sum_k coef[k] x^k (degree at most 4) in [lo, hi],
// ascending, written to roots (room for 5).  Returns their number.
int polynomialRoots(const double* coef, int degree, double lo, double hi, double* roots);

// Roots of f in [lo, hi] (hi - lo at most 2 pi), ascending, written to roots
// (room for 8).  Returns their number.
int trigRoots(const TrigPoly2& f, double lo, double hi, double* roots);

}  // namespace qv
