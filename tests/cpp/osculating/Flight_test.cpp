// The osculating flight: coasting conserves the energy (with J2, the energy
// of the Kepler and J2 potentials), an averaged answer between coplanar
// circles flown for real ends near its target, a shadow's entries and exits
// come in turn with the thrust off between them, and the miss of a final
// state that is the target is zero.
#include <gtest/gtest.h>

#include <cmath>

#include "guess/AutoSolve.h"
#include "orbit/Constants.h"
#include "osculating/Flight.h"
#include "osculating/OrbitConversions.h"
#include "osculating/OsculatingTerms.h"
#include "records/LtProblem.h"

namespace {

constexpr double kMu = 398600.4418e9;

// Full coast: the equations with the throttle at zero.
class Coast : public qv::FlownSystem {
public:
    explicit Coast(const qv::OsculatingParameters& p) : equations(p) {}
    int dimension() const override { return qv::OSC_STATE; }
    void derivatives(double, const double* y, double* dy) override {
        const double lambda[6] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        double u[3];
        equations.StateRates(y, lambda, 0.0, dy, u);
    }
    void Control(double, const double*, double& throttle, double u[3]) override {
        throttle = 0.0;
        u[0] = 1.0;
        u[1] = u[2] = 0.0;
    }

private:
    qv::OsculatingEquations equations;
};

qv::TransferFrame UnitFrame(double j2) {
    qv::TransferFrame f;
    f.distanceUnit = 7000e3;
    f.muReference = kMu;
    f.massUnit = 1000.0;
    f.thrustScale = 1e-3;
    f.velocityUnit = std::sqrt(kMu / 7000e3);
    f.secondsPerTau = std::sqrt(std::pow(7000e3, 3) / kMu) / f.thrustScale;
    f.bodyRadius = 6378137.0;
    f.parameters.drift = 1.0 / f.thrustScale;
    f.parameters.inverseExhaust = 0.1;
    f.parameters.j2 = j2;
    return f;
}

// Energy per unit mass (scaled) with the J2 potential R (a = grad R).
double Energy(const double* y, double j2) {
    double r[3], v[3];
    qv::OsculatingCartesian(y, r, v);
    const double rn = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    return 0.5 * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) - 1.0 / rn -
           qv::J2Potential(r, 1.0, j2);
}

TEST(Flight, CoastingConservesTheEnergy) {
    for (double j2 : {0.0, 1.08263e-3 * std::pow(6378137.0 / 7000e3, 2)}) {
        qv::TransferFrame frame = UnitFrame(j2);
        const double y0[7] = {1.0, 0.05, -0.02, 0.2, 0.1, 0.3, 1.0};
        Coast system(frame.parameters);
        qv::FlightResult result;
        // Ten periods of the scaled time (a period is 2 pi TU = 2 pi F~ tau units).
        const double tauEnd = 10.0 * qv::TWO_PI * frame.thrustScale;
        qv::FlySystem(system, frame, y0, 0.0, tauEnd, 12, 1e-12, result);
        const std::size_t w = result.names.size();
        const double e0 = Energy(y0, j2);
        for (std::size_t r = 0; r < result.rows; ++r) {
            const double* row = result.values.data() + r * w;
            const double y[7] = {row[7] / frame.distanceUnit, row[8], row[9], row[10], row[11],
                                 row[12], row[13] / frame.massUnit};
            EXPECT_NEAR(Energy(y, j2), e0, 1e-11) << "sample " << r;
            if (j2 == 0.0) {
                EXPECT_NEAR(y[0], 1.0, 1e-11);
                for (int k = 1; k < 5; ++k) EXPECT_NEAR(y[k], y0[k], 1e-11);
            }
            EXPECT_EQ(row[14], 0.0);  // throttle
        }
        EXPECT_NEAR(result.propellant, 0.0, 0.0);
        if (j2 == 0.0) {
            // Ten periods bring the true longitude back, ten turns on.
            EXPECT_NEAR(result.finalElements[5], y0[5] + 10.0 * qv::TWO_PI, 1e-8);
            EXPECT_GE(result.rows, 120u);
        }
    }
}

TEST(Flight, MissAgainstTheTargetItselfIsZero) {
    qv::TransferFrame frame = UnitFrame(0.0);
    frame.constraint = C_ORBIT;
    frame.target = State(42164e3, 0.01, 0.1, 0.5, 0.7, 0.0, nullptr, kMu);
    const double el[6] = {42164e3, frame.target.equinoctialA[1], frame.target.equinoctialA[2],
                          frame.target.equinoctialA[3], frame.target.equinoctialA[4], 1.0};
    const qv::FlightMiss m = qv::MissAgainstTarget(frame, el);
    EXPECT_NEAR(m.sma, 0.0, 1e-6);
    EXPECT_NEAR(m.ecc, 0.0, 1e-12);
    EXPECT_NEAR(m.inc, 0.0, 1e-12);
    EXPECT_NEAR(m.raan, 0.0, 1e-12);
    EXPECT_NEAR(m.aop, 0.0, 1e-10);
    EXPECT_NEAR(m.position, 0.0, 1e-5);
    // A free node: the same orbit turned about the pole misses nothing.
    frame.constraint = C_SMA_ECC_INC_AOP;
    const double turned = 0.3;
    const double h = std::hypot(el[3], el[4]), W = std::atan2(el[4], el[3]) + turned;
    const double e = std::hypot(el[1], el[2]), w = std::atan2(el[2], el[1]) + turned;
    const double other[6] = {el[0], e * std::cos(w), e * std::sin(w), h * std::cos(W),
                             h * std::sin(W), el[5]};
    const qv::FlightMiss free = qv::MissAgainstTarget(frame, other);
    EXPECT_NEAR(free.position, 0.0, 1e-5);
    EXPECT_TRUE(std::isnan(free.raan));
    // Missing by 1 km in the semi-major axis.
    frame.constraint = C_ENERGY;
    double higher[6];
    for (int k = 0; k < 6; ++k) higher[k] = el[k];
    higher[0] += 1000.0;
    EXPECT_NEAR(qv::MissAgainstTarget(frame, higher).sma, 1000.0, 1e-6);
}

// A coplanar transfer between circles, solved by the averaged solve.
LtProblemDefinition CoplanarCircles(EclipseModel eclipses) {
    LtProblemDefinition d;
    d.mu = kMu;
    d.cj2 = 0.0;
    d.radius = 6378137.0;
    d.constraintType = C_SMA_ECC_INC;
    d.spacecraft = SpacecraftData("test", ThrusterData(1.0, 3000.0 * qv::G0), 1000.0);
    d.state0 = State(7000e3, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, kMu);
    d.state0.mass = 1000.0;
    d.statef = State(7800e3, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, kMu);
    d.eclipses.model = eclipses;
    d.eclipses.departure = CalendarDate{2025, 3, 20, 0, 0, 0.0};
    return d;
}

TEST(Flight, AnAveragedAnswerBetweenCoplanarCirclesEndsNearItsTarget) {
    const LtProblemDefinition d = CoplanarCircles(ECLIPSE_NONE);
    LtProblemContext_ c;
    LtProblemSolution s;
    ASSERT_EQ(solveAuto(d, c, s, false), 0);
    qv::FlightSettings settings;
    const qv::FlightResult f = qv::Fly(d, c, s, settings);
    EXPECT_EQ(f.end, "time");
    EXPECT_NEAR(f.time, s.duration * qv::SECONDS_PER_DAY, 1e-6);
    // Full thrust all the way: the same propellant as the averaged answer.
    EXPECT_NEAR(f.propellant, s.dmcost, 1e-6 * s.dmcost);
    // The flight misses the 7800 km circle by the short-period terms the
    // averaging removed: a few km (thrust acceleration 1e-3 m/s^2 against
    // gravity 7 m/s^2), never hundreds.
    EXPECT_LT(f.miss.position, 20e3) << "miss " << f.miss.position << " m";
    EXPECT_LT(std::fabs(f.miss.sma), 20e3);
    EXPECT_LT(std::fabs(f.miss.ecc), 3e-3);
    // The orbit rises: the lowest altitude is the start's.
    EXPECT_NEAR(f.lowestAltitude, 7000e3 - 6378137.0, 2e3);
    EXPECT_TRUE(f.events.empty());
    // Samples grow along the orbit in time and longitude.
    const std::size_t w = f.names.size();
    for (std::size_t r = 1; r < f.rows; ++r) {
        EXPECT_GT(f.values[r * w], f.values[(r - 1) * w]);
        EXPECT_GT(f.values[r * w + 12], f.values[(r - 1) * w + 12]);
    }
}

TEST(Flight, ShadowEntriesAndExitsComeInTurnWithTheThrustOffBetween) {
    const LtProblemDefinition d = CoplanarCircles(ECLIPSE_CYLINDRICAL);
    LtProblemContext_ c;
    LtProblemSolution s;
    ASSERT_EQ(solveAuto(d, c, s, false), 0);
    qv::FlightSettings settings;
    settings.duration = 2.0 * qv::SECONDS_PER_DAY;  // some thirty revolutions
    const qv::FlightResult f = qv::Fly(d, c, s, settings);
    ASSERT_GE(f.events.size(), 20u);
    for (std::size_t k = 0; k < f.events.size(); ++k)
        EXPECT_EQ(f.events[k].kind, k % 2 == 0 ? "shadow-entry" : "shadow-exit") << k;
    // An equatorial LEO near an equinox spends about a third of each
    // revolution in the cylinder's shadow.
    EXPECT_GT(f.shadowTime / f.time, 0.3);
    EXPECT_LT(f.shadowTime / f.time, 0.42);
    // Less propellant than thrusting all the time.
    EXPECT_LT(f.propellant, 2.0 * qv::SECONDS_PER_DAY * 1.0 / (3000.0 * qv::G0) * 0.75);
    // The samples in the shadow have no thrust.
    const std::size_t w = f.names.size();
    int dark = 0;
    for (std::size_t r = 0; r < f.rows; ++r) {
        const double t = f.values[r * w];
        bool inside = false;
        for (std::size_t k = 0; k + 1 < f.events.size(); k += 2)
            inside = inside || (t > f.events[k].time + 1.0 && t < f.events[k + 1].time - 1.0);
        if (inside) {
            EXPECT_EQ(f.values[r * w + 14], 0.0);
            ++dark;
        }
    }
    EXPECT_GT(dark, 50);
}

TEST(Flight, RefusesAnswersWithoutUnitsAndBadSettings) {
    const LtProblemDefinition d = CoplanarCircles(ECLIPSE_NONE);
    LtProblemContext_ c;
    LtProblemSolution s;  // never solved
    EXPECT_THROW(qv::Fly(d, c, s, qv::FlightSettings()), LtException);
    ASSERT_EQ(solveAuto(d, c, s, false), 0);
    qv::FlightSettings bad;
    bad.pointsPerRevolution = 0;
    EXPECT_THROW(qv::Fly(d, c, s, bad), LtException);
    bad = qv::FlightSettings();
    bad.duration = -1.0;
    EXPECT_THROW(qv::Fly(d, c, s, bad), LtException);
}

}  // namespace
