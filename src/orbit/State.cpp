/*
 * Setters for single Keplerian elements that carry each change into both equinoctial sets, using
 * the other Keplerian values stored at the time: ex and ey come from e and aop + raan, hx and hy
 * from tan(i/2) and raan, and p from a(1 - e^2). Only setSma writes p, so an eccentricity set
 * later reaches p only through another setSma.
 */
#include "orbit/State.h"

#include <cmath>

void State::setSma(double x) {
    keplerian[0] = x;
    equinoctialA[0] = x;
    const double e = keplerian[1];
    equinoctialP[0] = (1.0 - e * e) * x;
}

void State::setEccentricity(double x) {
    keplerian[1] = x;
    const double w = keplerian[3] + keplerian[4];
    setEquinoctial(1, x * std::cos(w));
    setEquinoctial(2, x * std::sin(w));
}

void State::setInclination(double x) {
    keplerian[2] = x;
    const double t = std::tan(0.5 * x);
    const double raan = keplerian[4];
    setEquinoctial(3, t * std::cos(raan));
    setEquinoctial(4, t * std::sin(raan));
}

void State::setArgumentOfPericenter(double x) {
    keplerian[3] = x;
    const double e = keplerian[1];
    const double w = x + keplerian[4];
    setEquinoctial(1, e * std::cos(w));
    setEquinoctial(2, e * std::sin(w));
}

// raan enters both the angle of (ex, ey) and the angle of (hx, hy), so this setter rewrites both
// pairs.
void State::setRightAscensionOfAscendingNode(double x) {
    keplerian[4] = x;
    const double e = keplerian[1];
    const double w = keplerian[3] + x;
    setEquinoctial(1, e * std::cos(w));
    setEquinoctial(2, e * std::sin(w));
    const double t = std::tan(0.5 * keplerian[2]);
    setEquinoctial(3, t * std::cos(x));
    setEquinoctial(4, t * std::sin(x));
}
