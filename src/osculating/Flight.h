// Flying an answer: the osculating (non-averaged) equations integrated in time
// from the initial orbit at its departure true longitude, the thrust pointed
// by the minimum-time law with the averaged answer's costates taken at the
// same instant of the averaged transfer, at full thrust but in the Earth's
// shadow, whose entries and exits are located as events on the real orbit
// with the Sun moving.  The result is what an analyst checks before handing
// an answer over: the trajectory sampled along the orbit (Cartesian state,
// elements, mass, throttle and thrust direction), how far from the target
// the flight ends, its time and propellant against the averaged ones, and
// the lowest altitude flown.
//
// The same sampling integrates an exact (osculating) extremal for its
// trajectory (ExactSolve.h).
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "integration/OdeSystem.h"
#include "orbit/State.h"
#include "osculating/OsculatingEquations.h"
#include "records/LtProblem.h"

namespace qv {

class AveragedSteering;

// How a transfer's answer is turned into the osculating problem: its units
// (those of the averaged answer), constants and ends.
struct TransferFrame {
    double distanceUnit = 1.0;   // DU, m (the target's semi-major axis)
    double muReference = 1.0;    // m^3/s^2
    double massUnit = 1.0;       // MU, kg (the initial mass)
    double thrustScale = 1.0;    // F~
    double velocityUnit = 1.0;   // VU, m/s
    double secondsPerTau = 1.0;  // MU VU / Fth
    double bodyRadius = 0.0;     // m
    double dryMass = 0.0;        // kg
    double departureJd = 0.0;    // Julian day (UTC) of the departure
    EclipseModel eclipses = ECLIPSE_NONE;
    int constraint = C_ORBIT;
    State target;
    OsculatingParameters parameters;
    // Initial state (scaled): a, ex, ey, hx, hy, L (the departure true
    // longitude), m.
    double initial[OSC_STATE] = {0, 0, 0, 0, 0, 0, 1};

    // The frame of a transfer solved with the units `scaling` (the six scale
    // factors of a solution), starting at the true longitude `departure`
    // (NaN: that of the initial state).  Throws LtException for units that
    // are not positive and finite.
    static TransferFrame Of(const LtProblemDefinition& definition, const double scaling[6],
                            double departure = std::numeric_limits<double>::quiet_NaN());
};

struct FlightSettings {
    // Samples per revolution of true longitude (at least 1), besides the
    // start, the end and the events.
    int pointsPerRevolution = 36;
    // Relative and absolute tolerance of the integration (scaled units).
    double tolerance = 1e-11;
    // The departure true longitude, rad (NaN: that of the initial state).
    double departureLongitude = std::numeric_limits<double>::quiet_NaN();
    // Seconds to fly (NaN: the averaged time of flight).
    double duration = std::numeric_limits<double>::quiet_NaN();
};

struct FlightEvent {
    double time = 0.0;       // s since departure
    double longitude = 0.0;  // cumulated true longitude, rad
    // "shadow-entry", "shadow-exit" (cylindrical shadow), "penumbra-entry",
    // "penumbra-exit", "umbra-entry", "umbra-exit" (conical), "impact" (the
    // orbit met the body's surface), "dry-mass" (the propellant ran out).
    std::string kind;
};

// Where a flight ends against the target: the differences final - target of
// the elements the target fixes (NaN for those it leaves free or that are
// undefined on it: the node of an equatorial target, the perigee of a
// circular one), and the distance in position and velocity to the target
// orbit at the final true longitude, its free elements taken from the final
// orbit.
struct FlightMiss {
    double sma = 0.0;  // m
    double ecc = 0.0;
    double inc = 0.0;  // rad
    double raan = std::numeric_limits<double>::quiet_NaN();  // rad
    double aop = std::numeric_limits<double>::quiet_NaN();   // rad
    double position = 0.0;  // m
    double velocity = 0.0;  // m/s
};

struct FlightResult {
    // The samples: one row of names.size() values each, row-major.
    std::vector<std::string> names;
    std::vector<double> values;
    std::size_t rows = 0;
    std::vector<FlightEvent> events;
    std::string end;  // "time" (flown to the end), "impact", "dry-mass"

    double departureLongitude = 0.0;  // rad
    double time = 0.0;                // s flown
    double averagedTime = 0.0;        // s, the averaged answer's time of flight
    double propellant = 0.0;          // kg
    double averagedPropellant = 0.0;  // kg
    double finalElements[6] = {0, 0, 0, 0, 0, 0};  // a (m), ex, ey, hx, hy, cumulated L (rad)
    double finalMass = 0.0;                         // kg
    double finalPosition[3] = {0, 0, 0};            // m, EME2000
    double finalVelocity[3] = {0, 0, 0};            // m/s
    FlightMiss miss;
    double lowestAltitude = 0.0;      // m above the body's radius
    double lowestAltitudeTime = 0.0;  // s
    double shadowTime = 0.0;          // s without thrust in the shadow (the throttle's deficit)
    long steps = 0;
    long rhsEvaluations = 0;
};

// Flies the averaged answer `solution` of the transfer (definition, context).
// Throws LtException when the answer has no usable units or costates, or the
// integration fails.
FlightResult Fly(const LtProblemDefinition& definition, const LtProblemContext_& context,
                 const LtProblemSolution& solution, const FlightSettings& settings);

// The pieces the exact refinement shares.

// A system integrated by the sampler: the flight's state or the extremal.
class FlownSystem : public OdeSystem {
public:
    // The throttle and the thrust direction (T, N, W) at (tau, y).
    virtual void Control(double tau, const double* y, double& throttle, double u[3]) = 0;
    // Costates reported with the samples (0 or 7) into out.
    virtual int SampleCostates(const double* y, double* out) const { return 0; }
    // The shadow's switching functions at (tau, y) into g (negative in the
    // shadow); their number (0 without shadow).
    virtual int ShadowFunctions(double tau, const double* y, double* g) { return 0; }
    // Function j changed sign (entering: it became negative).
    virtual void ShadowCrossed(int j, bool entering) {}
    // Names of function j's events.
    virtual const char* ShadowEventName(int j, bool entering) const { return ""; }
};

// Integrates `system` from (tau0, y0) to tauEnd with samples along the
// orbit and events; fills everything of `result` but the averaged figures
// and the miss (MissAgainstTarget).  A result that already holds samples is
// continued (the pieces of a multiple-shooting solution): its rows, events,
// lowest altitude and work grow, the final figures are this piece's.
void FlySystem(FlownSystem& system, const TransferFrame& frame, const double* y0, double tau0,
               double tauEnd, int pointsPerRevolution, double tolerance, FlightResult& result);

// The miss of the final elements (a in m, ex, ey, hx, hy, L) against the
// frame's target.
FlightMiss MissAgainstTarget(const TransferFrame& frame, const double finalElements[6]);

// The osculating flight's own system: the averaged answer's steering, the
// throttle of the shadow.
class FlightSystem : public FlownSystem {
public:
    FlightSystem(const TransferFrame& frame, const AveragedSteering& steering);
    int dimension() const override { return OSC_STATE; }
    void derivatives(double tau, const double* y, double* dy) override;
    void Control(double tau, const double* y, double& throttle, double u[3]) override;
    int ShadowFunctions(double tau, const double* y, double* g) override;
    void ShadowCrossed(int j, bool entering) override;
    const char* ShadowEventName(int j, bool entering) const override;

private:
    double Throttle(double tau, const double* y);

    const TransferFrame& frame;
    const AveragedSteering& steering;
    OsculatingEquations equations;
    bool lit = true;  // the cylinder's mode between its events
};

// The shadow's switching functions of a model at a position (scaled, the
// frame's units) and time: the cylinder's (one) or the penumbra's and the
// umbra's (two); their number.
int ShadowSwitchingFunctions(const TransferFrame& frame, double tau, const double position[3],
                             double* g);
// The lit fraction of the conical model at a position and time.
double ConicalLitFraction(const TransferFrame& frame, double tau, const double position[3]);

}  // namespace qv
