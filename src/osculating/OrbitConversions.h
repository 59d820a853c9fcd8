// Cartesian position and velocity <-> equinoctial elements led by the
// semi-major axis with the true longitude, for any gravitational parameter
// (the osculating flight and its outputs), and the J2 potential and
// acceleration in Cartesian form (the reference the element equations are
// checked against).
#pragma once

#include "orbit/State.h"

namespace qv {

// Position and velocity of (a, ex, ey, hx, hy, L true longitude), mu in the
// units of a (m^3/s^2 with a in m).
void CartesianFromEquinoctial(const double elements[6], double mu, double position[3],
                              double velocity[3]);

// The elements (a, ex, ey, hx, hy, L) of an elliptic orbit from its position
// and velocity; L in (-pi, pi].  Throws LtException for a state that is not
// an elliptic orbit (r x v = 0, retrograde equatorial, energy >= 0).
void EquinoctialFromCartesian(const double position[3], const double velocity[3], double mu,
                              double elements[6]);

// The true longitude of a state at departure: that of its position in the
// plane of its elements (Keplerian or equinoctial constructor alike); its
// stored L when it has no position.
double DepartureTrueLongitude(const State& state);

// The J2 perturbing potential R = -(J2 Re^2 mu / (2 r^3)) (3 z^2/r^2 - 1) and
// its gradient, the J2 acceleration, at a position (j2Re2 = J2 Re^2).
double J2Potential(const double position[3], double mu, double j2Re2);
void J2Acceleration(const double position[3], double mu, double j2Re2, double acceleration[3]);

}  // namespace qv
