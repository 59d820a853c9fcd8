#include "eclipse/TrigPolynomial.h"

#include <cmath>
#include <utility>

#include "orbit/Constants.h"

namespace qv {

double TrigPoly2::operator()(double x) const {
    const double c = std::cos(x), s = std::sin(x);
    return c0 + c1 * c + s1 * s + c2 * (c * c - s * s) + s2 * (2.0 * s * c);
}

double TrigPoly2::derivative(double x) const {
    const double c = std::cos(x), s = std::sin(x);
    return -c1 * s + s1 * c - 2.0 * c2 * (2.0 * s * c) + 2.0 * s2 * (c * c - s * s);
}

TrigPoly2 TrigPoly2::shifted(double x0) const { return shifted(std::cos(x0), std::sin(x0)); }

TrigPoly2 TrigPoly2::shifted(double c, double s) const {
    // cos(x0 + psi) = cos x0 cos psi - sin x0 sin psi, and likewise for 2 x0.
    const double cc = c * c - s * s, ss = 2.0 * s * c;
    TrigPoly2 g;
    g.c0 = c0;
    g.c1 = c1 * c + s1 * s;
    g.s1 = s1 * c - c1 * s;
    g.c2 = c2 * cc + s2 * ss;
    g.s2 = s2 * cc - c2 * ss;
    return g;
}

namespace {

// The polynomial of degree n (a fixed number, so that the loops unroll) and its
// first two derivatives by Horner's rule.
template <int n>
inline double horner(const double* a, double x) {
    double v = a[n];
    for (int k = n - 1; k >= 0; --k) v = v * x + a[k];
    return v;
}

template <int n>
inline double hornerDerivative(const double* a, double x) {
    double v = n * a[n];
    for (int k = n - 1; k >= 1; --k) v = v * x + k * a[k];
    return v;
}

template <int n>
inline double hornerSecondDerivative(const double* a, double x) {
    double v = n * (n - 1) * a[n];
    for (int k = n - 1; k >= 2; --k) v = v * x + k * (k - 1) * a[k];
    return v;
}

// The single root of a monotone polynomial between xa and xb, where its values
// fa and fb have opposite signs, to the absolute tolerance tol.  Newton steps
// that leave the shrinking bracket or fail to halve the previous step are
// replaced by bisections.
template <int n>
double bracketedRoot(const double* a, double xa, double xb, double fa, double fb,
                     double tol) {
    // Start from the root of the second-order model at the end nearer in value:
    // an end is often an extremum (f' = 0), where a secant or a Newton step
    // would throw the iterate far off.
    double x;
    {
        const bool fromA = std::fabs(fa) <= std::fabs(fb);
        const double x0 = fromA ? xa : xb, f0 = fromA ? fa : fb;
        const double d1 = hornerDerivative<n>(a, x0), d2 = hornerSecondDerivative<n>(a, x0);
        // f0 + d1 h + d2 h^2 / 2 = 0 for the h towards the other end, the small root.
        const double disc = d1 * d1 - 2.0 * d2 * f0;
        const double dir = fromA ? 1.0 : -1.0;
        double h = -1.0;
        if (disc >= 0.0) {
            const double q = -(d1 + std::copysign(std::sqrt(disc), d1));  // 2 x the larger root's d2 h
            const double h1 = (q != 0.0) ? 2.0 * f0 / q : 0.0, h2 = (d2 != 0.0) ? q / d2 : 0.0;
            for (double c : {h1, h2})
                if (c * dir > 0.0 && (h < 0.0 || std::fabs(c) < h)) h = std::fabs(c);
        }
        x = x0 + dir * h;
        if (!(h > 0.0) || !(x > xa && x < xb)) x = xa - fa * (xb - xa) / (fb - fa);
        if (!(x > xa && x < xb)) x = 0.5 * (xa + xb);
    }
    double previousStep = xb - xa;
    for (int it = 0; it < 100; ++it) {
        const double f = horner<n>(a, x);
        if (f == 0.0) return x;
        if ((f < 0.0) == (fa < 0.0)) {
            xa = x;
            fa = f;
        } else {
            xb = x;
        }
        const double df = hornerDerivative<n>(a, x);
        const double step = (df != 0.0) ? f / df : 2.0 * (xb - xa);
        // Converged: the Newton correction is below the tolerance (it may then
        // point just outside the bracket, from rounding).
        if (std::fabs(step) <= tol) return x - step;
        double next = x - step;
        if (!(next > xa && next < xb) || std::fabs(step) > 0.5 * previousStep) {
            next = 0.5 * (xa + xb);
        }
        previousStep = std::fabs(next - x);
        if (xb - xa <= tol) return next;
        x = next;
    }
    return x;
}

// Roots of a quadratic in [lo, hi], ascending, without cancellation.
int quadraticRoots(const double* c, double lo, double hi, double* roots) {
    const double a = c[2], b = c[1], k = c[0];
    if (a == 0.0) {
        if (b == 0.0) return 0;
        const double x = -k / b;
        if (x >= lo && x <= hi) {
            roots[0] = x;
            return 1;
        }
        return 0;
    }
    const double disc = b * b - 4.0 * a * k;
    if (disc < 0.0) return 0;
    const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
    double x1 = q / a, x2 = (q != 0.0) ? k / q : x1;
    if (x1 > x2) std::swap(x1, x2);
    int n = 0;
    if (x1 >= lo && x1 <= hi) roots[n++] = x1;
    if (x2 >= lo && x2 <= hi && (n == 0 || x2 != roots[0])) roots[n++] = x2;
    return n;
}

// Roots of the polynomial of degree n (3 or 4) in [lo, hi] to the absolute tolerance tol.
template <int n>
int rootsWithin(const double* coef, double lo, double hi, double tol, double* roots) {
    // Split [lo, hi] at the critical points; the polynomial is monotone between.
    // They need only half the digits: the value at an extremum is insensitive
    // to its position to first order.
    double derivative[n];
    for (int k = 1; k <= n; ++k) derivative[k - 1] = k * coef[k];
    double cuts[n + 2];
    int m;
    if constexpr (n == 3) {
        m = quadraticRoots(derivative, lo, hi, cuts + 1);
    } else {
        m = rootsWithin<n - 1>(derivative, lo, hi, 1e-9 * (hi - lo), cuts + 1);
    }
    cuts[0] = lo;
    cuts[m + 1] = hi;

    int count = 0;
    double xa = lo, fa = horner<n>(coef, lo);
    if (fa == 0.0) roots[count++] = lo;
    for (int i = 1; i <= m + 1; ++i) {
        const double xb = cuts[i];
        const double fb = horner<n>(coef, xb);
        if (fb == 0.0) {
            if (count == 0 || roots[count - 1] != xb) roots[count++] = xb;
        } else if (fa != 0.0 && (fa < 0.0) != (fb < 0.0)) {
            roots[count++] = bracketedRoot<n>(coef, xa, xb, fa, fb, tol);
        }
        xa = xb;
        fa = fb;
        if (count == n + 1) break;  // only an identically zero polynomial gets here
    }
    return count;
}

}  // namespace

void halfAngleQuartic(const TrigPoly2& g, double quartic[5]) {
    // cos psi = (1 - t^2)/(1 + t^2), sin psi = 2t/(1 + t^2), cos 2psi = ((1 - t^2)^2 - 4t^2)/(1 + t^2)^2,
    // sin 2psi = 4t(1 - t^2)/(1 + t^2)^2.
    quartic[0] = g.c0 + g.c1 + g.c2;
    quartic[1] = 2.0 * g.s1 + 4.0 * g.s2;
    quartic[2] = 2.0 * g.c0 - 6.0 * g.c2;
    quartic[3] = 2.0 * g.s1 - 4.0 * g.s2;
    quartic[4] = g.c0 - g.c1 + g.c2;
}

int polynomialRoots(const double* coef, int degree, double lo, double hi, double* roots) {
    if (!(hi >= lo)) return 0;
    // Full precision: a few units of rounding of the larger end.
    const double tol = 4e-16 * std::fmax(std::fabs(lo), std::fabs(hi));
    switch (degree) {
        case 1: {
            const double c[3] = {coef[0], coef[1], 0.0};
            return quadraticRoots(c, lo, hi, roots);
        }
        case 2: return quadraticRoots(coef, lo, hi, roots);
        case 3: return rootsWithin<3>(coef, lo, hi, tol, roots);
        case 4: return rootsWithin<4>(coef, lo, hi, tol, roots);
        default: return 0;
    }
}

namespace {

// Roots of f in [x0 - h, x0 + h], h <= pi/2 + a little.
int rootsAbout(const TrigPoly2& f, double x0, double h, double* roots) {
    double quartic[5];
    halfAngleQuartic(f.shifted(x0), quartic);
    const double tEnd = std::tan(0.5 * h);
    double t[5];
    const int n = polynomialRoots(quartic, 4, -tEnd, tEnd, t);
    for (int i = 0; i < n; ++i) {
        // The ends map back exactly, so that a root on an end stays on it.
        roots[i] = (t[i] == -tEnd) ? x0 - h : (t[i] == tEnd) ? x0 + h : x0 + 2.0 * std::atan(t[i]);
    }
    return n;
}

}  // namespace

int trigRoots(const TrigPoly2& f, double lo, double hi, double* roots) {
    const double width = hi - lo;
    if (!(width > 0.0)) return 0;
    if (width <= 1.2 * PI) return rootsAbout(f, 0.5 * (lo + hi), 0.5 * width, roots);
    // Two halves, the common end counted once.
    const double h = 0.25 * width;
    int n = rootsAbout(f, lo + h, h, roots);
    double second[5];
    const int m = rootsAbout(f, hi - h, h, second);
    for (int i = 0; i < m; ++i) {
        if (n > 0 && second[i] <= roots[n - 1]) continue;
        roots[n++] = second[i];
    }
    return n;
}

}  // namespace qv
