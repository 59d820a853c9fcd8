#include "eclipse/ConicalShadow.h"

#include <cmath>

#include "orbit/Constants.h"

namespace qv {

namespace {

// Area of the segment of height h in [0, 2 rho] of a circle of radius rho:
// rho^2 (2 phi - sin 2 phi)/2 with cos(phi) = 1 - h/rho, phi = 2 asin(sqrt(h / (2 rho))).
double segmentArea(double rho, double h) {
    const double u = std::fmax(0.0, std::fmin(1.0, h / (2.0 * rho)));
    const double w = 4.0 * std::asin(std::sqrt(u));  // 2 phi
    if (w < 1e-2) {
        // 2 phi - sin 2 phi = w^3/6 - w^5/120 + w^7/5040, exact to rounding here.
        const double w2 = w * w;
        return 0.5 * rho * rho * w * w2 * (1.0 / 6.0 - w2 * (1.0 / 120.0 - w2 / 5040.0));
    }
    return 0.5 * rho * rho * (w - std::sin(w));
}

}  // namespace

double litFraction(const double position[3], const double sunPosition[3], double earthRadius,
                   double sunRadius) {
    const double* r = position;
    const double d[3] = {sunPosition[0] - r[0], sunPosition[1] - r[1], sunPosition[2] - r[2]};
    const double rn = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(rn > earthRadius)) return 0.0;
    const double ae = std::asin(earthRadius / rn);
    const double as = std::asin(std::fmin(1.0, sunRadius / dn));
    // Angle between -r and d, from its sine and cosine for accuracy near 0 and pi.
    const double cx = r[1] * d[2] - r[2] * d[1], cy = r[2] * d[0] - r[0] * d[2],
                 cz = r[0] * d[1] - r[1] * d[0];
    const double th =
        std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), -(r[0] * d[0] + r[1] * d[1] + r[2] * d[2]));
    if (th >= as + ae) return 1.0;
    if (th <= ae - as) return 0.0;
    if (th <= as - ae) return 1.0 - (ae * ae) / (as * as);
    // Overlap of the circles of radii as and ae with centres th apart: the sum
    // of the two circular segments cut off by their common chord, of heights
    //   hs = (ae^2 - (th - as)^2) / (2 th),  he = (as^2 - (th - ae)^2) / (2 th),
    // written as products so that each is accurate where it vanishes (the
    // discs touching from outside or from inside).
    const double gap = as + ae - th;  // > 0 here
    const double hs = gap * (ae - as + th) / (2.0 * th);
    const double he = gap * (as - ae + th) / (2.0 * th);
    const double area = segmentArea(as, hs) + segmentArea(ae, he);
    const double lit = 1.0 - area / (PI * as * as);
    return std::fmax(0.0, std::fmin(1.0, lit));
}

void positionOnOrbit(const double el[5], double L, double position[3]) {
    const double a = el[0], ex = el[1], ey = el[2], hx = el[3], hy = el[4];
    const double c = std::cos(L), s = std::sin(L);
    const double r = a * (1.0 - ex * ex - ey * ey) / (1.0 + ex * c + ey * s);
    const double chi = 1.0 + hx * hx + hy * hy;
    const double X = r * c / chi, Y = r * s / chi;
    position[0] = X * (1.0 + hx * hx - hy * hy) + Y * 2.0 * hx * hy;
    position[1] = X * 2.0 * hx * hy + Y * (1.0 - hx * hx + hy * hy);
    position[2] = -X * 2.0 * hy + Y * 2.0 * hx;
}

double litFractionOnOrbit(const double elements[5], double L, const double sun[3],
                          double sunDistance, double earthRadius, double sunRadius) {
    double r[3];
    positionOnOrbit(elements, L, r);
    const double rs[3] = {sunDistance * sun[0], sunDistance * sun[1], sunDistance * sun[2]};
    return litFraction(r, rs, earthRadius, sunRadius);
}

ConicalShadowArcs conicalShadowArcs(const double elements[5], const double sun[3],
                                    double sunDistance, double earthRadius, double sunRadius) {
    ConicalShadowArcs arcs;
    arcs.penumbra =
        shadowArcs(elements, sun, penumbralCone(earthRadius, sunRadius, sunDistance));
    // The umbra lies inside the penumbra: an orbit clear of the one is clear of the other.
    if (arcs.penumbra.count > 0)
        arcs.umbra = shadowArcs(elements, sun, umbralCone(earthRadius, sunRadius, sunDistance));
    return arcs;
}

}  // namespace qv
