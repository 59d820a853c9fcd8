// The family of transfers the guess-free solve walks through: a transfer is
// given by its initial orbit, its target orbit, the J2 coefficient and the
// form of its terminal condition; the continuation moves from one member to
// another along a straight path in the elements.
#pragma once

#include "guess/TargetForm.h"

class State;

struct TransferPoint {
    double initial[5] = {0, 0, 0, 0, 0};  // a (m), ex, ey, hx, hy
    double target[5] = {0, 0, 0, 0, 0};   // a (m), ex, ey, hx, hy
    double j2 = 0.0;
    TargetForm form = TargetForm::Orbit;
};

// The point a fraction t of the way from `from` to `to` (form of `to`).  The
// eccentricity vectors move in polar form (e linear, the longitude of
// pericentre along the shorter arc) and so do the planes (i linear, the node
// along the shorter arc); an angle of a zero vector is taken from the other
// end, so that a circle grows into an ellipse with a fixed apsidal line and
// the equator tilts straight into the target plane.
TransferPoint interpolate(const TransferPoint& from, const TransferPoint& to, double t);

// The target as a State (mean longitude 0).
State targetState(const TransferPoint& p, double mu);

// Polar helpers on (ex, ey) and (hx, hy).
double eccentricityOf(const double elements[5]);
double inclinationOf(const double elements[5]);   // radians
double nodeOf(const double elements[5]);          // atan2(hy, hx)
double pericentreLongitudeOf(const double elements[5]);  // atan2(ey, ex)
void setEccentricity(double elements[5], double e, double longitudeOfPericentre);
void setPlane(double elements[5], double inclination, double node);
