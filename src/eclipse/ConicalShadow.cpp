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

// The same, with the half angle alpha the chord subtends at the centre
// (the segment is rho^2 (2 alpha - sin 2 alpha)/2).
double segmentArea(double rho, double h, double& alpha) {
    const double u = std::fmax(0.0, std::fmin(1.0, h / (2.0 * rho)));
    alpha = 2.0 * std::asin(std::sqrt(u));
    const double w = 2.0 * alpha;
    if (w < 1e-2) {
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

double litFractionGradient(const double position[3], const double sunPosition[3],
                           double earthRadius, double sunRadius, double dPosition[3],
                           double dSunPosition[3]) {
    for (int k = 0; k < 3; ++k) dPosition[k] = dSunPosition[k] = 0.0;
    const double* r = position;
    const double d[3] = {sunPosition[0] - r[0], sunPosition[1] - r[1], sunPosition[2] - r[2]};
    const double rn = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(rn > earthRadius)) return 0.0;
    const double sinAe = earthRadius / rn, sinAs = std::fmin(1.0, sunRadius / dn);
    const double ae = std::asin(sinAe);
    const bool sunFills = !(sunRadius < dn);
    const double as = std::asin(sinAs);
    const double cx = r[1] * d[2] - r[2] * d[1], cy = r[2] * d[0] - r[0] * d[2],
                 cz = r[0] * d[1] - r[1] * d[0];
    const double cross = std::sqrt(cx * cx + cy * cy + cz * cz);
    const double dot = -(r[0] * d[0] + r[1] * d[1] + r[2] * d[2]);
    const double th = std::atan2(cross, dot);
    if (th >= as + ae) return 1.0;
    if (th <= ae - as) return 0.0;

    double lit, dAe, dAs, dTh;  // the fraction and its partial derivatives
    if (th <= as - ae) {
        // The Earth's disc inside the Sun's: an annular eclipse.
        lit = 1.0 - (ae * ae) / (as * as);
        dAe = -2.0 * ae / (as * as);
        dAs = 2.0 * ae * ae / (as * as * as);
        dTh = 0.0;
    } else {
        const double gap = as + ae - th;
        const double hs = gap * (ae - as + th) / (2.0 * th);
        const double he = gap * (as - ae + th) / (2.0 * th);
        // The half angles the common chord subtends at the two centres come
        // with the segments; the half chord is as sin(alpha_s).
        double alphaS, alphaE;
        const double area = segmentArea(as, hs, alphaS) + segmentArea(ae, he, alphaE);
        lit = 1.0 - area / (PI * as * as);
        const double c = as * std::sin(alphaS);
        const double k = 1.0 / (PI * as * as);
        dTh = 2.0 * c * k;
        dAs = -2.0 * as * alphaS * k + 2.0 * area * k / as;
        dAe = -2.0 * ae * alphaE * k;
        if (lit <= 0.0 || lit >= 1.0) return std::fmax(0.0, std::fmin(1.0, lit));
    }

    // The apparent radii and the separation as functions of r and rs.
    const double ru[3] = {r[0] / rn, r[1] / rn, r[2] / rn};
    const double du[3] = {d[0] / dn, d[1] / dn, d[2] / dn};
    // d asin(R/r)/dr = -tan(ae)/r, tan(ae) = sin/sqrt(1 - sin^2).
    const double dAeDr = -sinAe / std::sqrt(1.0 - sinAe * sinAe) / rn;  // times r^
    const double dAsDd = sunFills ? 0.0 : -sinAs / std::sqrt(1.0 - sinAs * sinAs) / dn;  // times d^
    // th is the angle between u = -r and d: dth/du = (cos th u^ - d^)/(|u| sin th),
    // dth/dd = (cos th d^ - u^)/(|d| sin th).
    const double sinTh = cross / (rn * dn), cosTh = dot / (rn * dn);
    for (int k = 0; k < 3; ++k) {
        const double uk = -ru[k];
        const double thU = (sinTh > 0.0) ? (cosTh * uk - du[k]) / (rn * sinTh) : 0.0;
        const double thD = (sinTh > 0.0) ? (cosTh * du[k] - uk) / (dn * sinTh) : 0.0;
        const double asD = dAsDd * du[k];
        dPosition[k] = dAe * dAeDr * ru[k] - dAs * asD + dTh * (-thU - thD);
        dSunPosition[k] = dAs * asD + dTh * thD;
    }
    return lit;
}

double litFractionOnOrbitGradient(const double el[5], double L, const double sun[3],
                                  double sunDistance, double earthRadius, double sunRadius,
                                  double dElements[5], double dSunPosition[3]) {
    return litFractionOnOrbitGradient(el, std::cos(L), std::sin(L), sun, sunDistance, earthRadius,
                                      sunRadius, dElements, dSunPosition);
}

double litFractionOnOrbitGradient(const double el[5], double c, double s, const double sun[3],
                                  double sunDistance, double earthRadius, double sunRadius,
                                  double dElements[5], double dSunPosition[3]) {
    const double a = el[0], ex = el[1], ey = el[2], hx = el[3], hy = el[4];
    const double e2 = ex * ex + ey * ey;
    const double O = 1.0 + ex * c + ey * s;
    const double rad = a * (1.0 - e2) / O;
    const double chi = 1.0 + hx * hx + hy * hy;
    const double f[3] = {(1.0 + hx * hx - hy * hy) / chi, 2.0 * hx * hy / chi, -2.0 * hy / chi};
    const double g[3] = {2.0 * hx * hy / chi, (1.0 - hx * hx + hy * hy) / chi, 2.0 * hx / chi};
    // The position as positionOnOrbit writes it (the same roundings).
    double r[3];
    {
        const double radius = a * (1.0 - ex * ex - ey * ey) / (1.0 + ex * c + ey * s);
        const double X = radius * c / chi, Y = radius * s / chi;
        r[0] = X * (1.0 + hx * hx - hy * hy) + Y * 2.0 * hx * hy;
        r[1] = X * 2.0 * hx * hy + Y * (1.0 - hx * hx + hy * hy);
        r[2] = -X * 2.0 * hy + Y * 2.0 * hx;
    }
    const double rs[3] = {sunDistance * sun[0], sunDistance * sun[1], sunDistance * sun[2]};
    double dR[3];
    const double lit = litFractionGradient(r, rs, earthRadius, sunRadius, dR, dSunPosition);
    // dr/da = r/a, dr/dex = r (-2 ex/(1 - e^2) - c/O), dr/dey likewise, and
    // through the frame df/dhx = ((2hx, 2hy, 0) - 2hx f)/chi, df/dhy = ((-2hy, 2hx, -2) - 2hy f)/chi,
    // dg/dhx = ((2hy, -2hx, 2) - 2hx g)/chi, dg/dhy = ((2hx, 2hy, 0) - 2hy g)/chi.
    const double gr = dR[0] * r[0] + dR[1] * r[1] + dR[2] * r[2];
    dElements[0] = gr / a;
    dElements[1] = gr * (-2.0 * ex / (1.0 - e2) - c / O);
    dElements[2] = gr * (-2.0 * ey / (1.0 - e2) - s / O);
    const double fx[3] = {(2.0 * hx - 2.0 * hx * f[0]) / chi, (2.0 * hy - 2.0 * hx * f[1]) / chi,
                          (-2.0 * hx * f[2]) / chi};
    const double fy[3] = {(-2.0 * hy - 2.0 * hy * f[0]) / chi, (2.0 * hx - 2.0 * hy * f[1]) / chi,
                          (-2.0 - 2.0 * hy * f[2]) / chi};
    const double gx[3] = {(2.0 * hy - 2.0 * hx * g[0]) / chi, (-2.0 * hx - 2.0 * hx * g[1]) / chi,
                          (2.0 - 2.0 * hx * g[2]) / chi};
    const double gy[3] = {(2.0 * hx - 2.0 * hy * g[0]) / chi, (2.0 * hy - 2.0 * hy * g[1]) / chi,
                          (-2.0 * hy * g[2]) / chi};
    double dhx = 0.0, dhy = 0.0;
    for (int k = 0; k < 3; ++k) {
        dhx += dR[k] * rad * (c * fx[k] + s * gx[k]);
        dhy += dR[k] * rad * (c * fy[k] + s * gy[k]);
    }
    dElements[3] = dhx;
    dElements[4] = dhy;
    return lit;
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
