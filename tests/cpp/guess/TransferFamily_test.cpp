/*
 * Checks the continuation path between two transfer problems. interpolate blends two TransferPoint
 * values by a parameter t, covering both element arrays and J2. targetState turns a point's target
 * elements into a State. The tests set ends through setEccentricity and setPlane and read results
 * back with eccentricityOf, pericentreLongitudeOf, inclinationOf and nodeOf, so each blend is
 * checked in classical angles.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "guess/TransferFamily.h"
#include "orbit/State.h"

namespace {

constexpr double DEG = M_PI / 180.0;

// Every point starts at a 7000 km semi-major axis and aims at 42164 km (element 0, in metres).
// Only eccentricity, pericentre longitude, inclination and node vary at each end.
TransferPoint pointWith(double e0, double w0, double i0, double node0, double ef, double wf,
                        double iF, double nodeF) {
    TransferPoint p;
    p.initial[0] = 7000e3;
    setEccentricity(p.initial, e0, w0);
    setPlane(p.initial, i0, node0);
    p.target[0] = 42164e3;
    setEccentricity(p.target, ef, wf);
    setPlane(p.target, iF, nodeF);
    return p;
}

TEST(TransferFamily, EndPointsAreExact) {
    const TransferPoint a = pointWith(0.0, 0.0, 28.5 * DEG, 10 * DEG, 0.0, 0.0, 28.5 * DEG, 10 * DEG);
    TransferPoint b = pointWith(0.3, 1.0, 28.5 * DEG, 10 * DEG, 0.1, 2.0, 5 * DEG, 200 * DEG);
    b.j2 = 1e-3;
    // t = 0 and t = 1 must return the end points bit for bit, J2 included, even though b differs
    // from a in every angle and in J2.
    for (double t : {0.0, 1.0}) {
        const TransferPoint p = interpolate(a, b, t);
        const TransferPoint& e = t == 0.0 ? a : b;
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(p.initial[k], e.initial[k]);
            EXPECT_EQ(p.target[k], e.target[k]);
        }
        EXPECT_EQ(p.j2, e.j2);
    }
}

TEST(TransferFamily, EccentricityGrowsAlongAFixedApsidalLine) {
    // From a circle the apsidal line is taken from the other end.
    const TransferPoint a = pointWith(0.0, 0.0, 0.3, 0.0, 0.0, 0.0, 0.3, 0.0);
    const TransferPoint b = pointWith(0.6, 2.5, 0.3, 0.0, 0.4, -1.0, 0.3, 0.0);
    for (double t : {0.25, 0.5, 0.75}) {
        const TransferPoint p = interpolate(a, b, t);
        // The start of a is circular, so the eccentricity is 0.6 t (0.15, 0.3, 0.45) while the
        // pericentre longitude stays at b's 2.5 rad.
        EXPECT_NEAR(eccentricityOf(p.initial), 0.6 * t, 1e-15);
        EXPECT_NEAR(pericentreLongitudeOf(p.initial), 2.5, 1e-14);
        EXPECT_NEAR(eccentricityOf(p.target), 0.4 * t, 1e-15);
        EXPECT_NEAR(pericentreLongitudeOf(p.target), -1.0, 1e-14);
    }
}

TEST(TransferFamily, PlaneTiltsLinearlyAndTheNodeTakesTheShorterArc) {
    // Node from 350 deg to 20 deg: through 0, not back through 180.
    const TransferPoint a = pointWith(0, 0, 10 * DEG, 350 * DEG, 0, 0, 10 * DEG, 350 * DEG);
    const TransferPoint b = pointWith(0, 0, 10 * DEG, 350 * DEG, 0, 0, 50 * DEG, 20 * DEG);
    const TransferPoint p = interpolate(a, b, 0.5);
    EXPECT_NEAR(inclinationOf(p.target), 30 * DEG, 1e-14);
    // Half-way along the 30 deg arc from 350 to 380 deg the node is 365 deg, that is 5 deg, so the
    // check is taken modulo 2 pi.
    EXPECT_NEAR(std::remainder(nodeOf(p.target) - 5 * DEG, 2 * M_PI), 0.0, 1e-14);
    // The equator tilts straight into the target plane (its node is taken).
    const TransferPoint c = pointWith(0, 0, 0.0, 0.0, 0, 0, 0.0, 0.0);
    const TransferPoint d = pointWith(0, 0, 0.0, 0.0, 0, 0, 40 * DEG, 123 * DEG);
    const TransferPoint q = interpolate(c, d, 0.25);
    // A quarter of the 0 to 40 deg tilt is 10 deg.
    EXPECT_NEAR(inclinationOf(q.target), 10 * DEG, 1e-14);
    EXPECT_NEAR(nodeOf(q.target), 123 * DEG, 1e-14);
}

TEST(TransferFamily, TargetStateCarriesTheElements) {
    const TransferPoint p = pointWith(0, 0, 0, 0, 0.2, 0.7, 35 * DEG, 1.1);
    const State s = targetState(p, 398600.4418e9);
    EXPECT_NEAR(s.getSma(), 42164e3, 1e-6);
    EXPECT_NEAR(s.eccentricity(), 0.2, 1e-15);
    EXPECT_NEAR(s.inclination(), 35 * DEG, 1e-14);
    EXPECT_NEAR(s.rightAscensionOfAscendingNode(), 1.1, 1e-14);
    // The argument of pericentre is the pericentre longitude minus the node: 0.7 - 1.1 rad.
    EXPECT_NEAR(s.argumentOfPericenter(), 0.7 - 1.1, 1e-14);
    for (int k = 1; k < 5; ++k) EXPECT_EQ(s.equinoctialP[k], p.target[k]);
}

}  // namespace
