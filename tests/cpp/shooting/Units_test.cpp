/*
 * Checks the scaling units of the shooting problem. Built from the dynamics' scales and the
 * thrust, they give the distance, mass, velocity and scaled-thrust units, and they map back to the
 * same scales. The conversions between physical and scaled longitude, time, distance and mass
 * invert each other. The six scale factors keep their order through FromScaleFactors and
 * ScaleFactors, and Identity gives all ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "shooting/Units.h"

namespace {
// MU here is the gravitational parameter, not the mass unit called MU in the comment below.
constexpr double MU = 398600.4418e9;
constexpr double PI = 3.14159265358979323846;
}

TEST(Units, FollowFromTheTargetTheInitialMassAndTheThrust) {
    // GEO target, 1500 kg, 0.8 N: DU = target semi-major axis, MU = initial
    // mass, VU = sqrt(mu/DU), F~ = (DU^2/mu)(Fth/MU).
    const double du = 42164e3, m0 = 1500.0, thrust = 0.8;
    TDynamicsAveragedEquinoctial dynamics{MU, 0.0, 6378137.0, ThrusterData(thrust, 20000.0)};
    dynamics.SetScaling(du, du, m0);
    double s[5];
    dynamics.GetScales(s);
    const Units u = Units::FromDynamicsScales(s, thrust);
    EXPECT_EQ(u.distance, du);
    EXPECT_EQ(u.muReference, MU);
    EXPECT_EQ(u.mass, m0);
    EXPECT_DOUBLE_EQ(u.velocity, std::sqrt(MU / du));
    // For example, (42164e3)^2 / 398600.4418e9 * 0.8 / 1500 gives about 2.38e-3.
    EXPECT_DOUBLE_EQ(u.thrustScale, du * du / MU * thrust / m0);
    // k = MU VU / Fth is also TU / F~.
    EXPECT_DOUBLE_EQ(u.thrustTimeFactor, m0 * std::sqrt(MU / du) / thrust);
    // The tolerance allows for rounding, since the two sides are computed along different paths.
    EXPECT_NEAR(u.thrustTimeFactor, u.TimeUnit() / u.thrustScale, 1e-15 * u.thrustTimeFactor);

    double back[5];
    u.DynamicsScales(back);
    // The scales come back bit for bit, so nothing is lost by storing the units in place of the
    // scales.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(back[k], s[k]) << k;
}

TEST(Units, ConversionsRoundTripAndMeanWhatTheySay) {
    Units u;
    u.distance = 42164e3;
    u.muReference = MU;
    u.mass = 1000.0;
    u.velocity = std::sqrt(MU / u.distance);
    const double thrust = 0.5, g0Isp = 29420.0;
    u.thrustScale = u.distance * u.distance / MU * thrust / u.mass;
    // These are the same relations the previous test checks, set by hand without any dynamics.
    u.thrustTimeFactor = u.mass / thrust * u.velocity;

    // Three revolutions of longitude.
    EXPECT_NEAR(u.LongitudeFromTheta(u.ThetaFromLongitude(6 * PI)), 6 * PI, 1e-14);
    // Theta is longitude times thrustScale, so dividing recovers three revolutions.
    EXPECT_DOUBLE_EQ(u.LongitudeFromTheta(6 * PI * u.thrustScale), 6 * PI);
    // The burn time of the whole initial mass is the scaled exhaust velocity.
    const double burnSeconds = u.mass / (thrust / g0Isp);
    // With VU of about 3074.7 m/s, the full burn is about 29420 / 3074.7 ≈ 9.57 time units.
    EXPECT_NEAR(u.TauFromSeconds(burnSeconds), g0Isp / u.velocity, 1e-13 * g0Isp / u.velocity);
    EXPECT_NEAR(u.SecondsFromTau(u.TauFromSeconds(12345.0)), 12345.0, 1e-9);
    EXPECT_DOUBLE_EQ(u.MetresFromDistance(u.DistanceFromMetres(7000e3)), 7000e3);
    EXPECT_DOUBLE_EQ(u.KilogramsFromMass(u.MassFromKilograms(850.0)), 850.0);
}

// Index 3 is thrustScale and index 5 is thrustTimeFactor, which pins the order of the factors.
TEST(Units, ScaleFactorsKeepTheirOrder) {
    const double f[6] = {1, 2, 3, 4, 5, 6};
    const Units u = Units::FromScaleFactors(f);
    const auto back = u.ScaleFactors();
    for (int k = 0; k < 6; ++k) EXPECT_EQ(back[k], f[k]) << k;
    EXPECT_EQ(u.thrustScale, 4.0);
    EXPECT_EQ(u.thrustTimeFactor, 6.0);
    const auto one = Units::Identity().ScaleFactors();
    for (double v : one) EXPECT_EQ(v, 1.0);
}
