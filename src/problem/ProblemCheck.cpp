#include "problem/ProblemCheck.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "eclipse/ShadowModels.h"

namespace {

[[noreturn]] void refuseText(const std::string& text) {
    throw LtException("Invalid problem definition: " + text);
}

[[noreturn]] void refuse(const char* field, const char* rule, double value) {
    char text[256];
    std::snprintf(text, sizeof text, "%s must be %s (got %g)", field, rule, value);
    refuseText(text);
}

void finitePositive(const char* field, double value) {
    if (!(std::isfinite(value) && value > 0.0)) refuse(field, "finite and positive", value);
}

void finite(const char* field, double value) {
    if (!std::isfinite(value)) refuse(field, "finite", value);
}

std::string textf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string textf(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// The orbit of a state as the solve reads it: semi-major axis, eccentricity
// vector (ex, ey) and inclination vector (hx, hy); `name` is "state0" or
// "statef".
struct OrbitFields {
    const char* name;
    const char* sma;
    const char* ecc;
    const char* inc;
};

// The Keplerian elements a state was given, each finite: a non-finite one
// would otherwise show only through the equinoctial sets made from it.
void checkElements(const OrbitFields& name, const State& s) {
    const std::string state = name.name;
    const std::string fields[5] = {name.sma, name.ecc, name.inc,
                                   state + " argument of pericenter",
                                   state + " right ascension of the ascending node"};
    for (int k = 0; k < 5; ++k) finite(fields[k].c_str(), s.keplerian[k]);
}

void checkOrbit(const OrbitFields& name, double a, double ex, double ey, double hx, double hy) {
    finitePositive(name.sma, a);
    finite(name.ecc, ex);
    finite(name.ecc, ey);
    const double e = std::sqrt(ex * ex + ey * ey);
    if (!(e < 1.0)) refuse(name.ecc, "below 1", e);
    finite(name.inc, hx);
    finite(name.inc, hy);
}

// A semi-major axis given in kilometres where metres are meant puts the
// orbit a thousand times too low: a value far below the body's radius (a
// hundredth of it at most) that read as kilometres is outside the body gets
// a hint.
std::string kilometreHint(double a, double e, double radius) {
    if (!(a <= 0.01 * radius && a * 1e3 * (1.0 - e) >= radius)) return "";
    return textf("; a = %.10g m looks like kilometres (the semi-major axis is in metres: "
                 "%.10g km is %.10g m)",
                 a, a, a * 1e3);
}

// Refuses an orbit whose perigee a(1 - e) lies below the body's radius (for
// a target of the energy alone, whose shape is free, its semi-major axis).
void checkAboveSurface(const char* name, double a, double e, double radius, bool energyOnly) {
    if (energyOnly) {
        if (a >= radius) return;
        refuseText(std::string(name) + " lies inside the central body: " +
                   textf("its semi-major axis %.10g m (the only element a C_ENERGY target "
                         "fixes) is below the body's radius %.10g m",
                         a, radius) +
                   kilometreHint(a, 0.0, radius));
    }
    const double perigee = a * (1.0 - e);
    if (perigee >= radius) return;
    refuseText(std::string(name) + " passes inside the central body: " +
               textf("its perigee radius a(1 - e) = %.10g m is below the body's radius %.10g m",
                     perigee, radius) +
               kilometreHint(a, e, radius));
}

// The context's Newton and guess settings, as the definition is checked.
void checkContext(const LtProblemContext& context) {
    const double rTol = context.rTol;
    if (!(std::isfinite(rTol) && rTol > 0.0 && rTol <= MAX_RELATIVE_TOLERANCE))
        refuse("rTol", "finite, positive and at most 0.1", rTol);
    if (context.maxIter < 1) refuse("maxIter", "at least 1", context.maxIter);
    if (context.verbose < 0 || context.verbose > 6)
        refuse("verbose", "a print level from 0 to 6", context.verbose);
    if (context.initGuessMultiStartMaxAttempts < 0)
        refuse("initGuessMultiStartMaxAttempts", "zero or positive",
               context.initGuessMultiStartMaxAttempts);
    if (!(context.maxRhsEvaluations > 0))
        refuse("maxRhsEvaluations", "positive", static_cast<double>(context.maxRhsEvaluations));
    for (int k = 0; k < 6; ++k) finite("initguess", context.initguess[k]);
    finite("initguess_duration", context.initguess_duration);
}

}  // namespace

void CheckSolveInput(const LtProblemDefinition& definition, const LtProblemContext& context) {
    finitePositive("mu", definition.mu);
    finitePositive("radius", definition.radius);
    finite("cj2", definition.cj2);
    if (!(definition.cj2 >= 0.0 && definition.cj2 <= MAX_J2))
        refuse("cj2", "between 0 (no J2 term) and 0.1", definition.cj2);
    finitePositive("spacecraft.propulsion.Fth", definition.spacecraft.propulsion.Fth);
    finitePositive("spacecraft.propulsion.g0Isp", definition.spacecraft.propulsion.g0Isp);

    const double m0 = definition.state0.mass;
    finite("state0.mass", m0);
    if (m0 < 0.0) refuse("state0.mass", "positive", m0);
    const double dry = definition.spacecraft.dryMass;
    finite("spacecraft.dryMass", dry);
    // A mass the dynamics takes for zero (below 1e-14) is refused by the
    // dynamics with its own message; compare the dry mass only with others.
    if (dry > 0.0 && m0 >= 1e-14 && !(dry < m0))
        refuse("spacecraft.dryMass", "below state0.mass", dry);

    // The initial orbit is read from the set led by the semi-major axis, the
    // target from its Keplerian semi-major axis and its set led by p.
    const State& s0 = definition.state0;
    const OrbitFields initial{"state0", "state0 semi-major axis", "state0 eccentricity",
                              "state0 inclination"};
    checkElements(initial, s0);
    checkOrbit(initial, s0.equinoctialA[0], s0.equinoctialA[1], s0.equinoctialA[2],
               s0.equinoctialA[3], s0.equinoctialA[4]);
    const State& sf = definition.statef;
    const OrbitFields target{"statef", "statef semi-major axis", "statef eccentricity",
                             "statef inclination"};
    checkElements(target, sf);
    checkOrbit(target, sf.getSma(), sf.equinoctialP[1], sf.equinoctialP[2], sf.equinoctialP[3],
               sf.equinoctialP[4]);
    finite("statef eccentricity", sf.eccentricity());
    finite("statef inclination", sf.inclination());

    checkAboveSurface("state0", s0.equinoctialA[0], std::hypot(s0.equinoctialA[1], s0.equinoctialA[2]),
                      definition.radius, false);
    checkAboveSurface("statef", sf.getSma(), std::hypot(sf.equinoctialP[1], sf.equinoctialP[2]),
                      definition.radius, definition.constraintType == C_ENERGY);

    checkContext(context);
    switch (context.outputFormat) {
        case D_KEPLERIAN:
        case D_CARTESIAN:
        case D_EQUINOCTIAL:
        case D_EQUINOCTIAL_SMA: break;
        default:
            refuse("outputFormat", "D_KEPLERIAN (1), D_CARTESIAN (2), D_EQUINOCTIAL (4) or D_EQUINOCTIAL_SMA (8)",
                   static_cast<double>(context.outputFormat));
    }
    if (static_cast<double>(context.outputNbOfPoints) > MAX_OUTPUT_POINTS_PER_REVOLUTION)
        refuse("outputNbOfPoints", "at most 2e7 points per revolution",
               static_cast<double>(context.outputNbOfPoints));

    const EclipseSettings& e = definition.eclipses;
    if (!qv::findShadowModel(e.model))
        refuse("eclipses.model", qv::eclipseModelChoices().c_str(), static_cast<double>(e.model));
    if (e.model != ECLIPSE_NONE) {
        const std::string why = qv::checkCalendarDate(e.departure);
        if (!why.empty())
            throw LtException(
                "Invalid problem definition: eclipses.departure must be a UTC date (" + why + ")");
        finite("initguessTimeCostate", context.initguessTimeCostate);
    }
}
