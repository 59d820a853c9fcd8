// The arcs of an osculating orbit that lie in the Earth's shadow, their limits
// in true longitude, and the derivatives of those limits with respect to the
// elements and to the Sun direction.
//
// Geometry.  With s the unit vector towards the Sun, a point r has the
// coordinate z = r.s along the Sun line and the distance rho = |r - z s| to it.
// Every shadow model here is a region of revolution about that line,
//     rho < radiusAtCentre + slope z   with   zMin < z < zMax,
// a cylinder of the Earth's radius behind the Earth, or the cones tangent to
// both the Earth and the Sun (penumbra: apex towards the Sun; umbra: apex
// behind the Earth).  zMax is the plane of the circle where the cone touches the
// Earth: on the Sun's side of it the cone lies in front of the Earth and is lit.
//
// On the orbit (equinoctial elements a, ex, ey, hx, hy with the unit vectors f,
// g of the equinoctial frame), at the true longitude L,
//     r = p/O (cos L f + sin L g),   p = a (1 - ex^2 - ey^2),   O = 1 + ex cos L + ey sin L,
// so with q = s.f cos L + s.g sin L (z = p q / O) the cone condition times O^2/p^2
//     F(L) = 1 - q^2 - (d O + slope q)^2 < 0,     d = radiusAtCentre / p,
// is a trigonometric polynomial of degree two in L (a quartic), and the plane
// conditions z < k are q - (k/p) O < 0, of degree one.  The arcs are found from
// the roots of these (TrigPolynomial.h) on the part of the orbit below the plane
// zMax: the roots of F on the Sun's side belong to the cone in front of the
// Earth and never bound a shadow.  The limits move with the orbit and the Sun;
// by the implicit function theorem on the condition G that bounds them (F, or a
// plane for an orbit that passes below the surface),
//     dL/dx = -(dG/dx) / (dG/dL).
// At the start and end of an eclipse season the orbit touches the cone: dF/dL
// vanishes at the double root and the derivatives grow like 1/sqrt(depth),
// depth being the minimum of F (shadowDepth below), which crosses zero smoothly.
//
// Units: lengths in any one unit (metres, or the scaled unit of the dynamics) for
// a, the radii and the Sun distance; angles in radians.
#pragma once

namespace qv {

struct ShadowCone {
    double radiusAtCentre = 0.0;  // radius of the region in the plane z = 0
    double slope = 0.0;           // its growth per unit z (negative: widens behind the Earth)
    double zMax = 0.0;            // the region lies on the night side of this plane
    double zMin = -1e300;         // and on the Sun's side of this one (the umbra's apex)
};

// Shadow cylinder of radius R behind the Earth.
ShadowCone cylindricalShadow(double earthRadius);
// Cone tangent to the Earth and the Sun between them: inside it some of the
// Sun's disc is hidden.  The cones need sunDistance > sunRadius + earthRadius,
// the umbra also sunRadius > earthRadius.
ShadowCone penumbralCone(double earthRadius, double sunRadius, double sunDistance);
// Cone tangent to the Earth and the Sun on the same side, apex behind the
// Earth: inside it (before the apex) all of the Sun's disc is hidden.
ShadowCone umbralCone(double earthRadius, double sunRadius, double sunDistance);

// What fixes a limit of an arc.
enum ShadowBoundary : int {
    BOUNDARY_CONE = 0,        // the surface of the cone or cylinder (the usual case)
    BOUNDARY_NEAR_PLANE = 1,  // the plane zMax, met only by an orbit passing below the surface
    BOUNDARY_APEX_PLANE = 2,  // the plane zMin, met only beyond the umbra's apex
    BOUNDARY_NONE = 3         // none: the whole orbit is in the region
};

struct ShadowLimit {
    double L = 0.0;                                 // true longitude in (-pi, pi]
    double dElements[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // dL/d(a, ex, ey, hx, hy)
    double dSun[3] = {0.0, 0.0, 0.0};                 // dL/ds, s the Sun direction
    ShadowBoundary boundary = BOUNDARY_CONE;
};

// The orbit enters the region at entry.L and leaves it at exit.L, moving with
// increasing L; the arc may contain L = pi (then entry.L > exit.L).
struct ShadowArc {
    ShadowLimit entry, exit;
    double length() const;         // in [0, 2 pi]
    bool contains(double L) const; // for any L, wrapped
};

constexpr int MAX_SHADOW_ARCS = 4;  // a quartic and two planes; a real orbit has at most one

struct ShadowArcs {
    int count = 0;
    ShadowArc arcs[MAX_SHADOW_ARCS];
    double totalLength() const;
    bool contains(double L) const;
};

// elements = (a, ex, ey, hx, hy) with a > 0 and ex^2 + ey^2 < 1; sun a unit
// vector in the frame of the elements.  Raises LtException on other input.
ShadowArcs shadowArcs(const double elements[5], const double sun[3], const ShadowCone& cone);

// The minimum of F over the part of the orbit below the plane zMax (the apex
// plane ignored): negative when the orbit crosses the region, zero at a
// tangency.  It is smooth in the state wherever the minimum is a single
// nondegenerate one, as it is where an eclipse season begins or ends, so it
// locates the birth and death of an arc.  Returns 1 when no point of the orbit
// is below the plane.  Where the minimum is, in true longitude, goes to *where
// when asked for.
double shadowDepth(const double elements[5], const double sun[3], const ShadowCone& cone,
                   double* where = nullptr);

// The shadow near the start or end of an eclipse season, written so that it
// stays finite at the tangency itself.  Around the deepest point L* of the
// cone condition F (depth = F(L*) < 0 for an orbit dipping into the region)
// the limits are L* + sigma v, sigma = sqrt(-depth), where v solves
//     (F(L* + sigma v) - F(L*)) / sigma^2 = 1
// (v = -+sqrt(2/F''(L*)) at sigma = 0): smooth in sigma through the tangency.
// Their derivatives grow like 1/sigma; sigma times them,
//     sigma dL/dx = -(dF/dx) / (F_L / sigma),
// has a finite limit at the tangency.  The differences F(L* + u) - F(L*) and
// F_L(L* + u) - F_L(L*) are formed from products of sines, without
// cancellation.  The depth's gradient is that of F at L* (its minimum).
struct TangentShadow {
    bool found = false;  // the cone condition has its minimum on the night side
    double depth = 1.0;  // F(L*)
    double Lstar = 0.0;  // in (-pi, pi]
    double curvature = 0.0;  // F''(L*)
    double dDepth[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // d depth / d(a, ex, ey, hx, hy)
    double dDepthSun[3] = {0.0, 0.0, 0.0};         // d depth / ds
    // d depth / d(Sun's distance), for a region whose shape follows it (the
    // cones); 0 unless a shadow model fills it (ShadowModel::tangentRevolution).
    double dDepthDistance = 0.0;
    double sigma = 0.0;  // sqrt(max(0, -depth))
    // Entry (v < 0) and exit (v > 0); dElements and dSun hold sigma times the
    // derivatives of the limit.  Both at L* when sigma = 0.
    ShadowLimit entry, exit;
};

// Raises LtException like shadowArcs.  found is false (and depth 1) when no
// point of the orbit is below the plane zMax or F has no positive curvature
// at its minimum.  With sigma >= 0 given, the limits are those of the level
// F = F(L*) + sigma^2 instead of F = 0 (the same when sigma^2 = -depth): an
// integration across the season boundary in the variable sigma then sees
// rates smooth in the state, where sqrt(-depth) of the state is not.
TangentShadow tangentShadow(const double elements[5], const double sun[3], const ShadowCone& cone,
                            double sigma = -1.0);

// The cone condition F at the true longitude L (negative inside the region,
// the plane zMax ignored); raises LtException like shadowArcs.
double coneCondition(const double elements[5], const double sun[3], const ShadowCone& cone,
                     double L);

}  // namespace qv
