// The scaled units of one transfer and the conversions between the shooting
// unknowns and physical quantities.
#pragma once

#include <array>

// The averaged dynamics run in units where mu = 1 and the thrust is
// normalised to 1:
//   DU     distance unit, m: the target semi-major axis
//   mu_ref gravitational parameter the units are built from, m^3/s^2
//   MU     mass unit, kg: the initial mass of the spacecraft (the mass of the
//          initial state; there is no other initial mass)
//   F~     thrust acceleration at the mass unit in units of mu_ref/DU^2,
//          (DU^2/mu_ref) * Fth/MU
//   VU     velocity unit sqrt(mu_ref/DU), m/s
// and, derived from them,
//   TU     time unit sqrt(DU^3/mu_ref), s
//   k      thrust-time factor MU*VU/Fth (= TU/F~): seconds per unit of the
//          scaled thrust time tau.
// The seventh unknown theta is the final cumulated longitude times F~, and
// the independent time variable of the equations is tau = F~ t / TU.
struct Units {
    double distance = 1.0;          // DU, m
    double muReference = 1.0;       // mu_ref, m^3/s^2
    double mass = 1.0;              // MU, kg
    double thrustScale = 1.0;       // F~
    double velocity = 1.0;          // VU, m/s
    double thrustTimeFactor = 1.0;  // k = MU*VU/Fth, s

    // From the five units of the dynamics (DU, mu_ref, MU, F~, VU, in that
    // order) and the physical thrust Fth (N).
    static Units FromDynamicsScales(const double scales[5], double thrust);
    // From the six scale factors stored with a solution (the five units and k).
    static Units FromScaleFactors(const double factors[6]);
    // All factors 1: a propagation run on physical values as they are.
    static Units Identity() { return Units(); }

    // (DU, mu_ref, MU, F~, VU, k): the `scaling` entries of a solution, and
    // what the propagate driver takes.
    std::array<double, 6> ScaleFactors() const;
    // (DU, mu_ref, MU, F~, VU): what the dynamics' SetScales takes.
    void DynamicsScales(double out[5]) const;

    double TimeUnit() const;  // TU, s

    // theta <-> final cumulated longitude (rad).
    double LongitudeFromTheta(double theta) const { return theta / thrustScale; }
    double ThetaFromLongitude(double longitude) const { return longitude * thrustScale; }
    // Scaled thrust time tau <-> seconds.  The factor k is computed two ways
    // that agree to rounding: MU*VU/Fth (stored, used for output) and TU/F~
    // (from the units alone, used to bring bounds in seconds to tau); each
    // conversion keeps the evaluation order the solver has always used, so
    // that solutions are reproduced to the last bit.
    double SecondsFromTau(double tau) const { return tau * thrustTimeFactor; }
    double TauFromSeconds(double seconds) const { return seconds / (TimeUnit() / thrustScale); }
    // Semi-major axis and mass between scaled and physical values.
    double MetresFromDistance(double a) const { return a * distance; }
    double DistanceFromMetres(double metres) const { return metres / distance; }
    double KilogramsFromMass(double m) const { return m * mass; }
    double MassFromKilograms(double kg) const { return kg / mass; }
};
