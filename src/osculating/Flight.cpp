/*
 * Flies a transfer on the osculating dynamics under steering taken from averaged costates, and
 * reports where that flight ends against its target. TransferFrame::Of turns a definition and its
 * six scaling factors into scaled units, the initial state and the dynamics parameters.
 * FlightSystem derives the state rates from the costates of AveragedSteering and a throttle from
 * the shadow model. FlySystem drives an OdeRunner with a Sampler observer that checks each
 * accepted step for shadow crossings, impact and dry mass, writes samples every fixed step of
 * longitude and tracks the lowest altitude. A shadow crossing stops the integration, which
 * restarts from the event state. MissAgainstTarget compares the final elements with the target
 * orbit, and Fly chains these steps for an averaged answer.
 */
#include "osculating/Flight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "eclipse/ConicalShadow.h"
#include "eclipse/SunAlmanac.h"
#include "orbit/Constants.h"
#include "osculating/AveragedSteering.h"
#include "osculating/OdeRunner.h"
#include "osculating/OrbitConversions.h"
#include "osculating/OsculatingTerms.h"

namespace qv {

namespace {

double Dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// NaN fails the comparison and infinity is rejected by isfinite, so only finite strictly positive
// values pass.
bool Positive(double v) { return v > 0.0 && std::isfinite(v); }

// The Sun at tau in the frame's units: position (DU) from the Earth's centre.
void SunAt(const TransferFrame& frame, double tau, double sun[3]) {
    // Elapsed seconds (tau times secondsPerTau) are turned into days and added to the departure
    // Julian day.
    const SunPosition s =
        sunPosition(frame.departureJd + tau * frame.secondsPerTau / SECONDS_PER_DAY);
    // The Sun's distance is divided by the distance unit, so that the Earth–Sun vector is in DU
    // like the spacecraft's position.
    const double d = s.distance / frame.distanceUnit;
    for (int k = 0; k < 3; ++k) sun[k] = d * s.direction[k];
}

void PositionOf(const double* y, double r[3], double v[3]) {
    OsculatingCartesian(y, r, v);
}

// An angle difference in (-pi, pi].
double Wrapped(double d) { return std::remainder(d, TWO_PI); }

}  // namespace

// ---------------------------------------------------------------- the frame

TransferFrame TransferFrame::Of(const LtProblemDefinition& definition, const double scaling[6],
                                double departure) {
    // All six factors are checked before any division by them. An answer that was never solved
    // carries non-positive factors and is refused here.
    for (int k = 0; k < 6; ++k)
        if (!Positive(scaling[k]))
            throw LtException(
                "The answer has no units (its scaling factors must be positive): solve the "
                "transfer first");
    TransferFrame f;
    f.distanceUnit = scaling[0];
    f.muReference = scaling[1];
    f.massUnit = scaling[2];
    f.thrustScale = scaling[3];
    f.velocityUnit = scaling[4];
    f.secondsPerTau = scaling[5];
    // A non-positive definition radius falls back to EARTH_RADIUS for the shadow and altitude
    // computations.
    f.bodyRadius = definition.radius > 0.0 ? definition.radius : EARTH_RADIUS;
    f.dryMass = definition.spacecraft.dryMass;
    f.departureJd = departureJulianDay(definition.eclipses);
    f.eclipses = definition.eclipses.model;
    f.constraint = definition.constraintType;
    f.target = definition.statef;
    const double g0Isp = definition.spacecraft.propulsion.g0Isp;
    if (!Positive(g0Isp)) throw LtException("The thruster's exhaust velocity must be positive");
    f.parameters.drift = 1.0 / f.thrustScale;
    // The exhaust velocity is expressed in velocity units by taking the reciprocal of g0Isp scaled
    // by velocityUnit.
    f.parameters.inverseExhaust = f.velocityUnit / g0Isp;
    const double rr = definition.radius / f.distanceUnit;
    // The J2 coefficient is multiplied by (radius/DU)^2, so that the perturbation can be evaluated
    // with distances in DU.
    f.parameters.j2 = definition.cj2 * rr * rr;
    const State& s0 = definition.state0;
    // Only the semi-major axis carries a dimension; ex, ey, hx and hy are dimensionless and are
    // copied unchanged.
    f.initial[0] = s0.equinoctialA[0] / f.distanceUnit;
    for (int k = 1; k < 5; ++k) f.initial[k] = s0.equinoctialA[k];
    // A NaN departure (the default of the settings) takes the true longitude of the initial state.
    f.initial[5] = std::isfinite(departure) ? departure : DepartureTrueLongitude(s0);
    f.initial[6] = s0.mass / f.massUnit;
    return f;
}

// ---------------------------------------------------------------- the shadow

int ShadowSwitchingFunctions(const TransferFrame& frame, double tau, const double r[3],
                             double* g) {
    // Returns how many switching functions were written into g: 0 with no eclipses, 1 for the
    // cylinder and 2 for the cone. Callers size g for 2.
    if (frame.eclipses == ECLIPSE_NONE) return 0;
    double sun[3];
    SunAt(frame, tau, sun);
    const double R = frame.bodyRadius / frame.distanceUnit;
    const double rn = std::sqrt(Dot3(r, r));
    // The cylindrical shadow is a cylinder of radius R that extends from the Earth away from the
    // Sun.
    if (frame.eclipses == ECLIPSE_CYLINDRICAL) {
        const double sn = std::sqrt(Dot3(sun, sun));
        const double s[3] = {sun[0] / sn, sun[1] / sn, sun[2] / sn};
        const double along = Dot3(r, s);
        // On the Sun's side of the Earth g is the height above the surface, so it turns negative
        // only inside the body. Behind the Earth g is the distance from the shadow axis minus R.
        // Example with the Sun along +x, R = 1 and r = (-2, 0.5, 0): along = -2, p = (0, 0.5, 0),
        // so g = -0.5 and the spacecraft is in shadow.
        if (along >= 0.0) {
            g[0] = rn - R;
        } else {
            const double p[3] = {r[0] - along * s[0], r[1] - along * s[1], r[2] - along * s[2]};
            g[0] = std::sqrt(Dot3(p, p)) - R;
        }
        return 1;
    }
    // Conical: the angle th between the Earth's and the Sun's centres seen
    // from the spacecraft against the sum (penumbra) and the difference
    // (umbra) of their angular radii.
    const double d[3] = {sun[0] - r[0], sun[1] - r[1], sun[2] - r[2]};
    const double dn = std::sqrt(Dot3(d, d));
    // The argument is clamped to 1 so that asin stays defined when the spacecraft is inside the
    // body. In that case the Earth's angular radius is pi/2.
    const double ae = std::asin(std::fmin(1.0, R / rn));
    const double as = std::asin(std::fmin(1.0, SUN_RADIUS / frame.distanceUnit / dn));
    const double cx = r[1] * d[2] - r[2] * d[1], cy = r[2] * d[0] - r[0] * d[2],
                 cz = r[0] * d[1] - r[1] * d[0];
    // -r points to the Earth's centre and d points to the Sun. atan2 of |r x d| against -r.d gives
    // the angle between them, and stays accurate near 0 and pi, where acos loses precision.
    const double th = std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), -Dot3(r, d));
    // g[0] turns negative when the two discs start to overlap, which is penumbra entry. g[1] turns
    // negative when the Sun's disc lies wholly behind the Earth's, which is umbra.
    g[0] = th - (as + ae);
    g[1] = th - (ae - as);
    return 2;
}

double ConicalLitFraction(const TransferFrame& frame, double tau, const double r[3]) {
    double sun[3];
    SunAt(frame, tau, sun);
    // The conical throttle is the fraction of the Sun's disc that litFraction reports as visible
    // from r. The angular radii use the same R and scaled Sun radius as the switching functions.
    return litFraction(r, sun, frame.bodyRadius / frame.distanceUnit,
                       SUN_RADIUS / frame.distanceUnit);
}

// ---------------------------------------------------------------- the flight's system

FlightSystem::FlightSystem(const TransferFrame& frame_, const AveragedSteering& steering_)
    : frame(frame_), steering(steering_), equations(frame_.parameters) {
    // Only the cylinder keeps the lit state between events, so its starting value must come from
    // the sign of g at tau 0. The conical throttle is recomputed from the position on every call.
    if (frame.eclipses == ECLIPSE_CYLINDRICAL) {
        double r[3], v[3], g[2];
        PositionOf(frame.initial, r, v);
        ShadowSwitchingFunctions(frame, 0.0, r, g);
        lit = g[0] >= 0.0;
    }
}

double FlightSystem::Throttle(double tau, const double* y) {
    switch (frame.eclipses) {
        case ECLIPSE_CYLINDRICAL:
            // The cylinder's throttle is constant between crossings and changes only through
            // ShadowCrossed. This keeps the right-hand side smooth within each integration
            // segment.
            return lit ? 1.0 : 0.0;
        case ECLIPSE_CONICAL: {
            double r[3], v[3];
            PositionOf(y, r, v);
            return ConicalLitFraction(frame, tau, r);
        }
        default:
            return 1.0;
    }
}

void FlightSystem::derivatives(double tau, const double* y, double* dy) {
    double lambda[6], u[3];
    // The costates are read from the averaged steering at tau and are not integrated; only the
    // seven state rates are produced.
    steering.Costates(tau, lambda);
    equations.StateRates(y, lambda, Throttle(tau, y), dy, u);
}

void FlightSystem::Control(double tau, const double* y, double& throttle, double u[3]) {
    double lambda[6];
    steering.Costates(tau, lambda);
    throttle = Throttle(tau, y);
    // When Direction fails, the components are set to NaN, so a sample shows no direction rather
    // than a meaningless one.
    if (!equations.Direction(y, lambda, u)) u[0] = u[1] = u[2] = std::nan("");
}

int FlightSystem::ShadowFunctions(double tau, const double* y, double* g) {
    if (frame.eclipses == ECLIPSE_NONE) return 0;
    double r[3], v[3];
    PositionOf(y, r, v);
    return ShadowSwitchingFunctions(frame, tau, r, g);
}

void FlightSystem::ShadowCrossed(int j, bool entering) {
    // Only the cylinder's function 0 changes the lit state. Conical crossings are only recorded as
    // events.
    if (frame.eclipses == ECLIPSE_CYLINDRICAL && j == 0) lit = !entering;
}

const char* FlightSystem::ShadowEventName(int j, bool entering) const {
    if (frame.eclipses == ECLIPSE_CYLINDRICAL) return entering ? "shadow-entry" : "shadow-exit";
    if (j == 0) return entering ? "penumbra-entry" : "penumbra-exit";
    return entering ? "umbra-entry" : "umbra-exit";
}

// ---------------------------------------------------------------- sampling and events

namespace {

// Equals the largest count ShadowSwitchingFunctions returns, which is the size of every g and sign
// array below.
constexpr int kMaxShadow = 2;
constexpr int kSubSteps = 4;  // sign checks per step

// The order of these names must match the order in which Sample writes each row; the row width is
// taken from this list.
std::vector<std::string> SampleNames(int costates) {
    std::vector<std::string> n = {"time_s",   "x_m",      "y_m",      "z_m",      "vx_mps",
                                  "vy_mps",   "vz_mps",   "sma_m",    "ex",       "ey",
                                  "hx",       "hy",       "longitude_rad", "mass_kg", "throttle",
                                  "thrust_t", "thrust_n", "thrust_w", "thrust_x", "thrust_y",
                                  "thrust_z", "altitude_m"};
    // The seven costate columns are added only when the system reports costates to sample.
    if (costates)
        n.insert(n.end(), {"lambda_sma", "lambda_ex", "lambda_ey", "lambda_hx", "lambda_hy",
                           "lambda_longitude", "lambda_mass"});
    return n;
}

// Observes each accepted step of an OdeRunner. It checks kSubSteps points of the step's dense
// output for shadow sign changes, impact and dry mass, and locates the earliest event by root
// finding. It samples at each dL of longitude and tracks perigees and the lowest altitude. To end
// an integration it returns -1 and leaves restart or terminal, tauEvent and yEvent for FlySystem
// to read.
class Sampler : public StepObserver {
public:
    Sampler(FlownSystem& system, const TransferFrame& frame, int pointsPerRevolution,
            FlightResult& result)
        : system(system),
          frame(frame),
          result(result),
          n(system.dimension()),
          dL(TWO_PI / std::max(1, pointsPerRevolution)),
          R(frame.bodyRadius / frame.distanceUnit),
          dry(frame.dryMass / frame.massUnit) {
        // SampleCostates is called on a zero state only to learn how many costate columns exist;
        // its values go to scratch.
        costates = system.SampleCostates(zero, scratch);
        result.names = SampleNames(costates);
        width = result.names.size();
        y.resize(n);
        ya.resize(n);
        yb.resize(n);
        yEvent.resize(n);
    }

    // At the start of an integration from (tau, y0); first: of the flight.
    void Begin(double tau, const double* y0, bool first) {
        // The first Begin of a flight sets the next sample longitude to L0 + dL. A result that
        // already has rows keeps its earlier lowest point when that point is lower; otherwise the
        // starting state is sampled.
        if (first) {
            nextL = y0[5] + dL;
            lowest = Altitude(y0);
            lowestTau = tau;
            if (result.rows == 0) {
                Sample(tau, y0);
            } else if (result.lowestAltitude / frame.distanceUnit < lowest) {
                lowest = result.lowestAltitude / frame.distanceUnit;
                lowestTau = result.lowestAltitudeTime / frame.secondsPerTau;
            }
        }
        // The signs are re-read at every start, because the lit side may have changed since the
        // last step.
        nShadow = system.ShadowFunctions(tau, y0, gLast);
        for (int j = 0; j < nShadow; ++j) sign[j] = gLast[j] >= 0.0;
        // Right after a restart at a root, the crossed function is near zero and may read on its
        // old side by rounding. Its sign is forced to the post-crossing side (negative when
        // entering), so the same crossing is not detected again.
        if (crossed >= 0) sign[crossed] = !crossedEntering;
        crossed = -1;
        double r[3], v[3];
        PositionOf(y0, r, v);
        // Seeds the perigee test, which looks for r.v going from negative to non-negative.
        radialLast = Dot3(r, v);
        // Cleared so that FlySystem sees only the outcome of the integration that starts here.
        restart = false;
        terminal.clear();
    }

    int accepted(double x0, double x1, const double*, const OdeRunner& runner) override {
        // Stored so that State and Root read the dense output of this step; it is only valid for
        // times within [x0, x1].
        rk = &runner;
        // The earliest event that ends this integration: a shadow boundary
        // (the integration restarts there), the surface or the dry mass.
        double tEvent = x1;
        int which = -1;  // 0..nShadow-1 shadow, 10 impact, 11 dry mass
        bool entering = false;
        double t0 = x0;
        bool s0[kMaxShadow];
        for (int j = 0; j < nShadow; ++j) s0[j] = sign[j];
        // The quarters are checked in order, and the loop stops at the first quarter that holds
        // any event. The s0 signs stay those at x0, which still hold for the quarters already
        // passed without an event.
        for (int k = 1; k <= kSubSteps && which < 0; ++k) {
            const double t1 = x0 + (x1 - x0) * k / kSubSteps;
            State(t1, yb.data());
            double g[kMaxShadow];
            system.ShadowFunctions(t1, yb.data(), g);
            for (int j = 0; j < nShadow; ++j) {
                const bool s1 = g[j] >= 0.0;
                if (s1 != s0[j]) {
                    const double t = Root(t0, t1, [&](double t, const double* yy) {
                        double gg[kMaxShadow];
                        system.ShadowFunctions(t, yy, gg);
                        return gg[j];
                    }, s0[j]);
                    // When several events fall in the same quarter, the earliest root wins. A
                    // function that was non-negative before the crossing is entering the shadow.
                    if (which < 0 || t < tEvent) {
                        tEvent = t;
                        which = j;
                        entering = s0[j];
                    }
                }
            }
            // The root search starts from the positive side. Root returns the first point on the
            // far side, so the impact time is just past the surface.
            if (Altitude(yb.data()) < 0.0) {
                const double t = Root(t0, t1, [&](double, const double* yy) { return Altitude(yy); }, true);
                if (which < 0 || t < tEvent) {
                    tEvent = t;
                    which = 10;
                }
            }
            // Mass is in mass units, and dry is the dry mass scaled the same way.
            if (yb[6] < dry) {
                const double t = Root(t0, t1, [&](double, const double* yy) { return yy[6] - dry; }, true);
                if (which < 0 || t < tEvent) {
                    tEvent = t;
                    which = 11;
                }
            }
            t0 = t1;
        }

        // Samples, perigees and the lowest point up to the event (or the step's end).
        const double tEnd = tEvent;
        // Samples are taken only up to the event; those beyond it belong to the integration that
        // restarts there.
        State(tEnd, yb.data());
        // A long step may cross several sample longitudes. For example, with dL of 10 degrees a
        // step covering 25 degrees yields two or three samples. Each one is located by a root of
        // L(t) - nextL.
        while (yb[5] >= nextL) {
            const double L = nextL;
            const double t = Root(x0, tEnd, [&](double, const double* yy) { return yy[5] - L; }, false);
            State(t, y.data());
            Sample(t, y.data());
            nextL += dL;
        }
        Perigees(x0, tEnd);
        // With no event, the signs at the step's end become the reference for the next step, and
        // returning 1 lets the integration go on.
        if (which < 0) {
            double g[kMaxShadow];
            State(x1, yb.data());
            system.ShadowFunctions(x1, yb.data(), g);
            for (int j = 0; j < nShadow; ++j) sign[j] = g[j] >= 0.0;
            return 1;
        }
        // The event.
        State(tEvent, yEvent.data());
        tauEvent = tEvent;
        FlightEvent e;
        e.time = tEvent * frame.secondsPerTau;
        e.longitude = yEvent[5];
        // A shadow crossing records an event, updates the lit state and samples at the crossing,
        // then asks for a restart there. Impact and dry mass end the flight instead.
        if (which < kMaxShadow) {
            e.kind = system.ShadowEventName(which, entering);
            result.events.push_back(e);
            crossed = which;
            crossedEntering = entering;
            system.ShadowCrossed(which, entering);
            Sample(tEvent, yEvent.data());
            restart = true;
        } else {
            e.kind = which == 10 ? "impact" : "dry-mass";
            result.events.push_back(e);
            terminal = e.kind;
        }
        // Returning -1 stops the runner; FlySystem then reads restart or terminal to decide what
        // follows.
        return -1;
    }

    // The last sample, at the end of the flight.
    void Finish(double tau, const double* yEnd) {
        // Prevents a duplicate row when the last sample already lies at the final time.
        if (lastSampleTau < tau) Sample(tau, yEnd);
        const double h = Altitude(yEnd);
        if (h < lowest) {
            lowest = h;
            lowestTau = tau;
        }
        // The lowest altitude and its time are converted from DU and tau back to metres and
        // seconds.
        result.lowestAltitude = lowest * frame.distanceUnit;
        result.lowestAltitudeTime = lowestTau * frame.secondsPerTau;
    }

    bool restart = false;
    std::string terminal;
    double tauEvent = 0.0;
    std::vector<double> yEvent;

private:
    // The height above a sphere of the body's radius, in DU.
    double Altitude(const double* yy) const {
        double r[3], v[3];
        PositionOf(yy, r, v);
        return std::sqrt(Dot3(r, r)) - R;
    }

    // The dense output of the current step is used, so t must lie inside the step given to
    // accepted.
    void State(double t, double* out) const {
        for (int i = 0; i < n; ++i) out[i] = rk->dense(static_cast<unsigned>(i), t);
    }

    // The root of g(t, y(t)) in [a, b], g(a) of sign `positiveAtA` (true:
    // >= 0), by the Illinois variant of the false position.
    template <class G>
    double Root(double a, double b, G g, bool positiveAtA) {
        State(a, ya2.data());
        double fa = g(a, ya2.data());
        State(b, ya2.data());
        double fb = g(b, ya2.data());
        // The function's sign at a may differ from the remembered one by a
        // rounding: a restart at a root.
        if ((fa >= 0.0) != positiveAtA) fa = positiveAtA ? 0.0 : -0.0;
        // With no sign change on [a, b] there is nothing to locate, and b is returned.
        if ((fa >= 0.0) == (fb >= 0.0)) return b;
        int side = 0;
        for (int it = 0; it < 200; ++it) {
            // Takes the false-position point and falls back to the midpoint when the two values
            // are equal or the point falls outside (a, b).
            double t = (fa == fb) ? 0.5 * (a + b) : b - fb * (b - a) / (fb - fa);
            if (!(t > a && t < b)) t = 0.5 * (a + b);
            State(t, ya2.data());
            const double ft = g(t, ya2.data());
            if ((ft >= 0.0) == (fa >= 0.0)) {
                a = t;
                fa = ft;
                // Illinois rule: when the same end is kept twice in a row, the value at the other
                // end is halved. This keeps one end from stalling the convergence.
                if (side == -1) fb *= 0.5;
                side = -1;
            } else {
                b = t;
                fb = ft;
                if (side == 1) fa *= 0.5;
                side = 1;
            }
            // Stops when the bracket is about 4e-16 relative to |b|, or after 200 iterations.
            if (b - a <= 4e-16 * std::max(1.0, std::fabs(b))) break;
        }
        return b;  // the first point on the far side
    }

    // Perigee passages (r . v from negative to non-negative) in [a, b]: the
    // lowest point of each.
    void Perigees(double a, double b) {
        // Besides the perigee roots, the altitude at each sub-point is also checked. This catches
        // a minimum at a segment boundary, for example a descent cut short by an impact event.
        double t0 = a;
        double rv0 = radialLast;
        for (int k = 1; k <= kSubSteps; ++k) {
            const double t1 = a + (b - a) * k / kSubSteps;
            State(t1, yb.data());
            double r[3], v[3];
            PositionOf(yb.data(), r, v);
            const double rv1 = Dot3(r, v);
            if (rv0 < 0.0 && rv1 >= 0.0) {
                const double t = Root(t0, t1, [&](double, const double* yy) {
                    double rr[3], vv[3];
                    PositionOf(yy, rr, vv);
                    return Dot3(rr, vv);
                }, false);
                State(t, ya2.data());
                const double h = Altitude(ya2.data());
                if (h < lowest) {
                    lowest = h;
                    lowestTau = t;
                }
            }
            const double h1 = Altitude(yb.data());
            if (h1 < lowest) {
                lowest = h1;
                lowestTau = t1;
            }
            t0 = t1;
            rv0 = rv1;
        }
        // The last r.v is carried to the next step, so that a perigee falling across a step
        // boundary is still found.
        radialLast = rv0;
    }

    // The columns are written in the order of SampleNames; the costates, when present, come last.
    void Sample(double tau, const double* yy) {
        lastSampleTau = tau;
        const std::size_t at = result.values.size();
        result.values.resize(at + width);
        double* row = result.values.data() + at;
        double r[3], v[3];
        PositionOf(yy, r, v);
        double nu = 1.0, u[3] = {0.0, 0.0, 0.0};
        // A domain error in the control does not prevent the sample: the row is written with NaN
        // thrust direction.
        try {
            system.Control(tau, yy, nu, u);
        } catch (const OsculatingDomainError&) {
            u[0] = u[1] = u[2] = std::nan("");
        }
        // The thrust frame (T along v, W along r x v, N = W x T) in EME2000.
        const double vn = std::sqrt(Dot3(v, v));
        const double T[3] = {v[0] / vn, v[1] / vn, v[2] / vn};
        double W[3] = {r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2],
                       r[0] * v[1] - r[1] * v[0]};
        const double wn = std::sqrt(Dot3(W, W));
        for (double& w : W) w /= wn;
        const double N[3] = {W[1] * T[2] - W[2] * T[1], W[2] * T[0] - W[0] * T[2],
                             W[0] * T[1] - W[1] * T[0]};
        const double du = frame.distanceUnit;
        // Velocities are converted with sqrt(mu/DU), the circular speed at one distance unit.
        const double vu = std::sqrt(frame.muReference / du);
        int c = 0;
        row[c++] = tau * frame.secondsPerTau;
        for (int k = 0; k < 3; ++k) row[c++] = r[k] * du;
        for (int k = 0; k < 3; ++k) row[c++] = v[k] * vu;
        row[c++] = yy[0] * du;
        for (int k = 1; k < 6; ++k) row[c++] = yy[k];
        row[c++] = yy[6] * frame.massUnit;
        row[c++] = nu;
        for (int k = 0; k < 3; ++k) row[c++] = u[k];
        // The direction u has components along T, N and W, and is rotated here into the inertial
        // frame of r and v.
        for (int k = 0; k < 3; ++k) row[c++] = u[0] * T[k] + u[1] * N[k] + u[2] * W[k];
        row[c++] = (std::sqrt(Dot3(r, r)) - R) * du;
        if (costates) c += system.SampleCostates(yy, row + c);
        ++result.rows;
    }

    FlownSystem& system;
    const TransferFrame& frame;
    FlightResult& result;
    const OdeRunner* rk = nullptr;
    int n;
    int costates = 0;
    std::size_t width = 0;
    double dL;
    double R, dry;
    double nextL = 0.0;
    double lowest = 0.0, lowestTau = 0.0;
    double lastSampleTau = -1.0;
    int nShadow = 0;
    bool sign[kMaxShadow] = {true, true};
    double gLast[kMaxShadow] = {0.0, 0.0};
    int crossed = -1;
    bool crossedEntering = false;
    double radialLast = 0.0;
    // Root writes its evaluations into ya2, so yb keeps the sub-point state that accepted still
    // uses after each root search.
    std::vector<double> y, ya, yb, ya2 = std::vector<double>(OSC_DIM * 2, 0.0);
    double zero[OSC_DIM] = {};
    double scratch[OSC_DIM] = {};
};

}  // namespace

void FlySystem(FlownSystem& system, const TransferFrame& frame, const double* y0, double tau0,
               double tauEnd, int pointsPerRevolution, double tolerance, FlightResult& result) {
    const int n = system.dimension();
    OdeRunner runner(system, static_cast<unsigned>(n));
    runner.tolerances(tolerance, tolerance);
    Sampler sampler(system, frame, pointsPerRevolution, result);
    std::vector<double> y(y0, y0 + n);
    double tau = tau0;
    sampler.Begin(tau, y.data(), true);
    result.end = "time";
    while (tau < tauEnd) {
        int code;
        // The step limit is recomputed from the current state at every start and restart.
        runner.maxStep(OrbitStepLimit(y.data(), frame.parameters.drift));
        try {
            // A domain error from the dynamics becomes an LtException that states how far the
            // flight got, in seconds.
            code = runner.integrate(tau, y.data(), tauEnd, &sampler);
        } catch (const OsculatingDomainError& e) {
            char text[400];
            std::snprintf(text, sizeof text, "The osculating integration stopped near %.6g s: %s",
                          tau * frame.secondsPerTau, e.what());
            throw LtException(text);
        }
        // Code 1 means tauEnd was reached.
        if (code == 1) break;
        // A shadow crossing restarts from the event state. Begin is called with first false, so
        // the sample longitude and the lowest point carry over.
        if (code == 2 && sampler.restart) {
            tau = sampler.tauEvent;
            y = sampler.yEvent;
            sampler.Begin(tau, y.data(), false);
            continue;
        }
        // Impact or dry mass ends the flight at the event, and result.end names the reason instead
        // of "time".
        if (code == 2 && !sampler.terminal.empty()) {
            tau = sampler.tauEvent;
            y = sampler.yEvent;
            result.end = sampler.terminal;
            break;
        }
        // Any other return code is a failure and aborts the flight.
        char text[160];
        std::snprintf(text, sizeof text,
                      "The osculating integration failed (code %d) after %.6g s of flight", code,
                      tau * frame.secondsPerTau);
        throw LtException(text);
    }
    sampler.Finish(tau, y.data());
    result.time = tau * frame.secondsPerTau;
    // The propellant is the drop in mass since the initial state, converted to kg.
    result.propellant = (frame.initial[6] - y[6]) * frame.massUnit;
    result.finalElements[0] = y[0] * frame.distanceUnit;
    for (int k = 1; k < 6; ++k) result.finalElements[k] = y[k];
    result.finalMass = y[6] * frame.massUnit;
    CartesianFromEquinoctial(result.finalElements, frame.muReference, result.finalPosition,
                             result.finalVelocity);
    // These counters are accumulated rather than assigned, so several calls with the same result
    // add up their work.
    result.steps += runner.totalSteps();
    result.rhsEvaluations += runner.totalRhs();
    // The throttle's deficit from the samples is too coarse; the events give
    // the time in the cylinder's shadow exactly.
    if (frame.eclipses == ECLIPSE_CYLINDRICAL) {
        // Each shadow exit is paired with the preceding entry. An exit without an entry counts
        // from time 0, because the flight started in shadow. An entry without an exit counts to
        // the end: for example, an entry at 3000 s in a 3600 s flight adds 600 s.
        double entered = -1.0, dark = 0.0;
        for (const FlightEvent& e : result.events) {
            if (e.kind == "shadow-entry") entered = e.time;
            if (e.kind == "shadow-exit") {
                dark += e.time - (entered < 0.0 ? 0.0 : entered);
                entered = -1.0;
            }
        }
        if (entered >= 0.0) dark += result.time - entered;
        result.shadowTime = dark;
    }
}

// ---------------------------------------------------------------- the miss

FlightMiss MissAgainstTarget(const TransferFrame& frame, const double fin[6]) {
    const State& t = frame.target;
    const double at = t.getSma(), et = t.eccentricity(), it = t.inclination();
    const double Wt = t.rightAscensionOfAscendingNode(), wt = t.argumentOfPericenter();
    const double ef = std::hypot(fin[1], fin[2]);
    const double hf = std::hypot(fin[3], fin[4]);
    // With h = tan(i/2), the inclination is 2 atan(|h|).
    const double if_ = 2.0 * std::atan(hf);
    const double Wf = std::atan2(fin[4], fin[3]);
    const double pif = std::atan2(fin[2], fin[1]);  // longitude of the perigee
    // The argument of perigee is the longitude of perigee minus the node.
    const double wf = pif - Wf;

    FlightMiss m;
    m.sma = fin[0] - at;
    const int kind = frame.constraint;
    // The energy constraint fixes only the semi-major axis, so the eccentricity and inclination
    // misses are NaN.
    m.ecc = kind == C_ENERGY ? std::nan("") : ef - et;
    m.inc = kind == C_ENERGY ? std::nan("") : if_ - it;
    // The node is undefined for an equatorial target and the perigee for a circular one; those
    // misses keep their default values.
    const bool circular = et < CIRCULAR_E, equatorial = std::sin(it) < EQUATORIAL_I;
    if ((kind == C_ORBIT || kind == C_SMA_ECC_INC_RAAN) && !equatorial) m.raan = Wrapped(Wf - Wt);
    if ((kind == C_ORBIT || kind == C_SMA_ECC_INC_AOP) && !circular)
        m.aop = equatorial ? Wrapped(pif - std::atan2(t.equinoctialP[2], t.equinoctialP[1]))
                           : Wrapped(wf - wt);

    // The target orbit with the free elements of the final one.
    double el[6] = {at, 0, 0, 0, 0, fin[5]};
    const double tt = std::tan(0.5 * it);
    switch (kind) {
        case C_ENERGY:
            for (int k = 1; k < 5; ++k) el[k] = fin[k];
            break;
        case C_ORBIT:
            for (int k = 1; k < 5; ++k) el[k] = t.equinoctialP[k];
            break;
        // Only the shape and tilt are fixed: the target's e and tan(i/2) are laid along the final
        // perigee and node directions.
        case C_SMA_ECC_INC:
            el[1] = et * std::cos(pif);
            el[2] = et * std::sin(pif);
            el[3] = tt * std::cos(Wf);
            el[4] = tt * std::sin(Wf);
            break;
        case C_SMA_ECC_INC_AOP:
            el[1] = et * std::cos(wt + Wf);
            el[2] = et * std::sin(wt + Wf);
            el[3] = tt * std::cos(Wf);
            el[4] = tt * std::sin(Wf);
            break;
        default:  // C_SMA_ECC_INC_RAAN
            el[1] = et * std::cos(wf + Wt);
            el[2] = et * std::sin(wf + Wt);
            el[3] = tt * std::cos(Wt);
            el[4] = tt * std::sin(Wt);
            break;
    }
    // Both orbits are evaluated at the same true longitude, so dr and dv measure the distance to
    // the matched point of the target orbit, not a phasing error.
    double r1[3], v1[3], r2[3], v2[3];
    CartesianFromEquinoctial(fin, frame.muReference, r1, v1);
    CartesianFromEquinoctial(el, frame.muReference, r2, v2);
    double dr[3], dv[3];
    for (int k = 0; k < 3; ++k) {
        dr[k] = r1[k] - r2[k];
        dv[k] = v1[k] - v2[k];
    }
    m.position = std::sqrt(Dot3(dr, dr));
    m.velocity = std::sqrt(Dot3(dv, dv));
    return m;
}

// ---------------------------------------------------------------- flying an answer

FlightResult Fly(const LtProblemDefinition& definition, const LtProblemContext_& context,
                 const LtProblemSolution& solution, const FlightSettings& settings) {
    // Checks the settings before any conversion, so that bad input fails before the flight starts.
    if (settings.pointsPerRevolution < 1 || settings.pointsPerRevolution > 100000)
        throw LtException("Flight: pointsPerRevolution must lie between 1 and 100000");
    if (!(settings.tolerance > 0.0 && settings.tolerance < 1e-3))
        throw LtException("Flight: the tolerance must lie in (0, 1e-3)");
    if (!(solution.duration > 0.0) || !std::isfinite(solution.duration))
        throw LtException("Flight: the answer has no time of flight: solve the transfer first");
    const TransferFrame frame =
        TransferFrame::Of(definition, solution.scaling.data(), settings.departureLongitude);
    const AveragedSteering steering(definition, context, solution);
    // The averaged duration is in days; it is converted to seconds and then to tau.
    double tauEnd = solution.duration * SECONDS_PER_DAY / frame.secondsPerTau;
    // A finite duration in seconds replaces the averaged one; NaN keeps the averaged duration.
    if (std::isfinite(settings.duration)) {
        if (!(settings.duration > 0.0)) throw LtException("Flight: the duration must be positive");
        tauEnd = settings.duration / frame.secondsPerTau;
    }
    FlightSystem system(frame, steering);
    FlightResult result;
    result.departureLongitude = frame.initial[5];
    // The flight starts at tau 0 from the scaled initial state of the frame.
    FlySystem(system, frame, frame.initial, 0.0, tauEnd, settings.pointsPerRevolution,
              settings.tolerance, result);
    result.averagedTime = solution.duration * SECONDS_PER_DAY;
    result.averagedPropellant = solution.dmcost;
    // The miss is computed from the final elements at the point where the flight actually ended,
    // whatever the reason.
    result.miss = MissAgainstTarget(frame, result.finalElements);
    return result;
}

}  // namespace qv
