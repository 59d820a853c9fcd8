/*
 * Interpolates transfer members along a straight path. interpolateElements moves a linearly and
 * moves the eccentricity and plane vectors in polar form, turning each angle along the shorter arc
 * through angleStep. The accessors convert between (ex, ey), (hx, hy) and magnitude and angle.
 */
#include "guess/TransferFamily.h"

#include <cmath>

#include "orbit/Constants.h"
#include "orbit/State.h"

namespace {

using qv::PI;

// b - a brought to (-pi, pi].
double angleStep(double a, double b) {
    // fmod keeps the sign of b - a, so d lies in (-2pi, 2pi) before folding; for example, a = 0.1
    // and b = 6.2 give 6.1, which becomes about -0.183.
    double d = std::fmod(b - a, 2.0 * PI);
    if (d > PI) d -= 2.0 * PI;
    if (d <= -PI) d += 2.0 * PI;
    return d;
}

// Magnitude and angle moved from (r1, a1) to (r2, a2); the angle of a zero
// magnitude is the other end's.
void polar(double r1, double a1, double r2, double a2, double t, double& r, double& a) {
    // For example, a circle (r1 = 0) growing into an ellipse with angle 1 takes angle 1 at both
    // ends, so the angle stays 1 all the way.
    if (r1 == 0.0) a1 = a2;
    if (r2 == 0.0) a2 = a1;
    r = r1 + t * (r2 - r1);
    // The result is not wrapped and may leave (-pi, pi]; setEccentricity and setPlane use only its
    // cosine and sine.
    a = a1 + t * angleStep(a1, a2);
}

void interpolateElements(const double from[5], const double to[5], double t, double out[5]) {
    out[0] = from[0] + t * (to[0] - from[0]);
    double e, w;
    polar(eccentricityOf(from), pericentreLongitudeOf(from), eccentricityOf(to),
          pericentreLongitudeOf(to), t, e, w);
    double i, node;
    polar(inclinationOf(from), nodeOf(from), inclinationOf(to), nodeOf(to), t, i, node);
    setEccentricity(out, e, w);
    setPlane(out, i, node);
    // Keep exact end points (no round trip through the polar form).
    if (t == 1.0)
        for (int k = 0; k < 5; ++k) out[k] = to[k];
    if (t == 0.0)
        for (int k = 0; k < 5; ++k) out[k] = from[k];
}

}  // namespace

double eccentricityOf(const double el[5]) { return std::hypot(el[1], el[2]); }
double inclinationOf(const double el[5]) { return 2.0 * std::atan(std::hypot(el[3], el[4])); }
double nodeOf(const double el[5]) { return std::atan2(el[4], el[3]); }
double pericentreLongitudeOf(const double el[5]) { return std::atan2(el[2], el[1]); }

void setEccentricity(double el[5], double e, double w) {
    el[1] = e * std::cos(w);
    el[2] = e * std::sin(w);
}

void setPlane(double el[5], double i, double node) {
    // tan(i/2) inverts inclinationOf's 2 atan|h|.
    const double t = std::tan(0.5 * i);
    el[3] = t * std::cos(node);
    el[4] = t * std::sin(node);
}

TransferPoint interpolate(const TransferPoint& from, const TransferPoint& to, double t) {
    TransferPoint p;
    interpolateElements(from.initial, to.initial, t, p.initial);
    interpolateElements(from.target, to.target, t, p.target);
    // At t = 1, J2 is copied exactly instead of computed.
    p.j2 = t == 1.0 ? to.j2 : from.j2 + t * (to.j2 - from.j2);
    // The form is always that of `to`, even at t = 0.
    p.form = to.form;
    return p;
}

State targetState(const TransferPoint& p, double mu) {
    const double el[6] = {p.target[0], p.target[1], p.target[2], p.target[3], p.target[4], 0.0};
    return State(el, 0.0, mu);
}
