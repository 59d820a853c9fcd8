// The conical shadow: penumbra and umbra arcs of an orbit, and the fraction of
// the Sun's disc that a point sees.
//
// Seen from the spacecraft the Sun's disc (angular radius as = asin(Rs/|rs - r|))
// and the Earth's (ae = asin(R/|r|)) are apart by the angle th between the
// directions to their centres.  The point is lit for th >= as + ae, in the umbra
// for th <= ae - as, in the antumbra (an annular eclipse beyond the umbra's apex)
// for th <= as - ae; in between the hidden part of the Sun is the overlap of the
// two discs, taken as plane circles of radii as and ae (Montenbruck and Gill,
// Satellite Orbits, 3.4.2).  The loci th = as + ae and th = ae - as are the two
// cones tangent to both spheres (ShadowArcs.h), so the lit fraction is exactly 1
// at a penumbra limit and exactly 0 at an umbra limit, and continuous across.
#pragma once

#include "eclipse/ShadowArcs.h"

namespace qv {

// position and sunPosition from the Earth's centre, in one length unit with the
// radii.  A point inside the Earth sees no Sun.
double litFraction(const double position[3], const double sunPosition[3], double earthRadius,
                   double sunRadius);

// The lit fraction at the true longitude L of the orbit (a, ex, ey, hx, hy),
// with the Sun at sunDistance along the unit vector sun.
double litFractionOnOrbit(const double elements[5], double L, const double sun[3],
                          double sunDistance, double earthRadius, double sunRadius);

// Position at the true longitude L, p / O (cos L f + sin L g).
void positionOnOrbit(const double elements[5], double L, double position[3]);

// The lit fraction with its gradient with respect to the position
// (dPosition) and to the Sun's position (dSunPosition).  With the overlap A
// of the discs (radii as, ae, centres th apart) the fraction is 1 - A/(pi as^2)
// and dA/dth = -2c (c the half chord), dA/das = 2 as alpha_s, dA/dae =
// 2 ae alpha_e (alpha the half angle the chord subtends at each centre); the
// gradient is zero where the fraction is constant (lit, umbra).  It is
// continuous across the penumbra's limits and grows like the square root of
// the depth into the penumbra.
double litFractionGradient(const double position[3], const double sunPosition[3],
                           double earthRadius, double sunRadius, double dPosition[3],
                           double dSunPosition[3]);

// The lit fraction at the true longitude L of the orbit with its gradient
// with respect to (a, ex, ey, hx, hy) at fixed L and to the Sun's position
// (Sun at sunDistance along the unit vector sun).
double litFractionOnOrbitGradient(const double elements[5], double L, const double sun[3],
                                  double sunDistance, double earthRadius, double sunRadius,
                                  double dElements[5], double dSunPosition[3]);
// The same from cos L and sin L.
double litFractionOnOrbitGradient(const double elements[5], double cosL, double sinL,
                                  const double sun[3], double sunDistance, double earthRadius,
                                  double sunRadius, double dElements[5], double dSunPosition[3]);

struct ConicalShadowArcs {
    ShadowArcs penumbra;  // some of the Sun hidden: the whole eclipse, umbra included
    ShadowArcs umbra;     // all of it hidden
};

ConicalShadowArcs conicalShadowArcs(const double elements[5], const double sun[3],
                                    double sunDistance, double earthRadius, double sunRadius);

}  // namespace qv
