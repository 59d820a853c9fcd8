/*
 * Converts between a Units value and the two arrays that carry it: five dynamics scales plus a
 * thrust, or six stored factors with k. Both use the same order.
 */
#include "shooting/Units.h"

#include <cmath>

Units Units::FromDynamicsScales(const double scales[5], double thrust) {
    Units u;
    u.distance = scales[0];
    u.muReference = scales[1];
    u.mass = scales[2];
    u.thrustScale = scales[3];
    u.velocity = scales[4];
    // Evaluated as MU / Fth * VU: the figure stored with every solution.
    u.thrustTimeFactor = u.mass / thrust * u.velocity;
    return u;
}

// k is read as stored and not recomputed from MU, VU and the thrust.
Units Units::FromScaleFactors(const double factors[6]) {
    Units u;
    u.distance = factors[0];
    u.muReference = factors[1];
    u.mass = factors[2];
    u.thrustScale = factors[3];
    u.velocity = factors[4];
    u.thrustTimeFactor = factors[5];
    return u;
}

std::array<double, 6> Units::ScaleFactors() const {
    return {{distance, muReference, mass, thrustScale, velocity, thrustTimeFactor}};
}

void Units::DynamicsScales(double out[5]) const {
    out[0] = distance;
    out[1] = muReference;
    out[2] = mass;
    out[3] = thrustScale;
    out[4] = velocity;
}

// For example, DU = 1 and mu_ref = 1 give TU = 1.
double Units::TimeUnit() const { return std::sqrt(distance * distance * distance / muReference); }
