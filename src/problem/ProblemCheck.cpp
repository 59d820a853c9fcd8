#include "problem/ProblemCheck.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "eclipse/ShadowModels.h"

namespace {

[[noreturn]] void refuse(const char* field, const char* rule, double value) {
    char text[256];
    std::snprintf(text, sizeof text, "Invalid problem definition: %s must be %s (got %g)", field,
                  rule, value);
    throw LtException(text);
}

void finitePositive(const char* field, double value) {
    if (!(std::isfinite(value) && value > 0.0)) refuse(field, "finite and positive", value);
}

void finite(const char* field, double value) {
    if (!std::isfinite(value)) refuse(field, "finite", value);
}

// The orbit of a state as the solve reads it: semi-major axis, eccentricity
// vector (ex, ey) and inclination vector (hx, hy).
struct OrbitFields {
    const char* sma;
    const char* ecc;
    const char* inc;
};

void checkOrbit(const OrbitFields& name, double a, double ex, double ey, double hx, double hy) {
    finitePositive(name.sma, a);
    finite(name.ecc, ex);
    finite(name.ecc, ey);
    const double e = std::sqrt(ex * ex + ey * ey);
    if (!(e < 1.0)) refuse(name.ecc, "below 1", e);
    finite(name.inc, hx);
    finite(name.inc, hy);
}

}  // namespace

void CheckSolveInput(const LtProblemDefinition& definition, const LtProblemContext& context) {
    finitePositive("mu", definition.mu);
    finitePositive("radius", definition.radius);
    finite("cj2", definition.cj2);
    finitePositive("spacecraft.propulsion.Fth", definition.spacecraft.propulsion.Fth);
    finitePositive("spacecraft.propulsion.g0Isp", definition.spacecraft.propulsion.g0Isp);

    const double m0 = definition.state0.mass;
    finite("state0.mass", m0);
    const double dry = definition.spacecraft.dryMass;
    finite("spacecraft.dryMass", dry);
    // A mass the dynamics takes for zero (below 1e-14) is refused by the
    // dynamics with its own message; compare the dry mass only with others.
    if (dry > 0.0 && m0 >= 1e-14 && !(dry < m0))
        refuse("spacecraft.dryMass", "below state0.mass", dry);

    // The initial orbit is read from the set led by the semi-major axis, the
    // target from its Keplerian semi-major axis and its set led by p.
    const State& s0 = definition.state0;
    checkOrbit({"state0 semi-major axis", "state0 eccentricity", "state0 inclination"},
               s0.equinoctialA[0], s0.equinoctialA[1], s0.equinoctialA[2], s0.equinoctialA[3],
               s0.equinoctialA[4]);
    const State& sf = definition.statef;
    checkOrbit({"statef semi-major axis", "statef eccentricity", "statef inclination"},
               sf.getSma(), sf.equinoctialP[1], sf.equinoctialP[2], sf.equinoctialP[3],
               sf.equinoctialP[4]);
    finite("statef eccentricity", sf.eccentricity());
    finite("statef inclination", sf.inclination());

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
