// Construction of a State from Keplerian or equinoctial elements: every
// representation of the state is filled so that all describe the same orbit.
#include <cmath>

#include "orbit/Frame.h"
#include "orbit/KeplerianOrbit.h"
#include "orbit/State.h"

// Fills the Keplerian set from the arguments, then derives the equinoctial sets and the position
// and velocity from it; both updates read frame, which the initializer list sets first, and the
// mass stays 0.
State::State(double a, double e, double i, double aop, double raan, double M, Frame* f,
             double mu)
    : frame(f), type(static_cast<DYNAMICALMODEL_TYPE>(63)) {
    keplerian[0] = a;
    keplerian[1] = e;
    keplerian[2] = i;
    keplerian[3] = aop;
    keplerian[4] = raan;
    keplerian[5] = M;
    mass = 0.0;
    updateEquinoctialSets(mu);
    updatePositionVelocity(mu);
}

State::State(const double elements[6], double m, double mu)
    : frame(nullptr), type(D_EQUINOCTIAL) {
    const double a = elements[0];
    const double ex = elements[1];
    const double ey = elements[2];
    const double hx = elements[3];
    const double hy = elements[4];
    const double L = elements[5];
    for (int k = 0; k < 6; ++k) {
        equinoctialA[k] = elements[k];
        equinoctialP[k] = elements[k];
    }
    // p = a(1 - e^2) with e^2 = ex^2 + ey^2; for example a = 7000, ex = 0.1, ey = 0 gives p =
    // 6930.
    equinoctialP[0] = a * (1.0 - ex * ex - ey * ey);
    mass = m;

    // L is read as a mean longitude, so M = L - w - W is a mean anomaly.
    const double raan = std::atan2(hy, hx);
    // atan2(ey, ex) is the angle aop + raan of the eccentricity vector, so raan, the angle of (hx,
    // hy), is taken off it.
    const double aop = std::atan2(ey, ex) - raan;
    keplerian[0] = a;
    keplerian[1] = std::sqrt(ex * ex + ey * ey);
    // Inverts h = tan(i/2); for example |h| = 1 gives i = pi/2.
    keplerian[2] = 2.0 * std::atan(std::sqrt(hx * hx + hy * hy));
    keplerian[3] = aop;
    keplerian[4] = raan;
    keplerian[5] = L - aop - raan;
    updatePositionVelocity(mu);
}

void State::updateEquinoctialSets(double mu) {
    const double a = keplerian[0];
    const double e = keplerian[1];
    const double i = keplerian[2];
    const double aop = keplerian[3];
    const double raan = keplerian[4];
    // The orbit turns the mean anomaly into a true anomaly, so both sets here store L as the true
    // longitude raan + aop + true anomaly.
    const KeplerianOrbit orbit(a, e, i, aop, raan, keplerian[5], MEAN_ANOMALY, frame, Epoch(),
                               mu);
    const double t = std::tan(0.5 * i);
    const double lv = raan + aop + orbit.trueAnomaly();  // true longitude
    const double values[6] = {a, e * std::cos(raan + aop), e * std::sin(raan + aop),
                              t * std::cos(raan), t * std::sin(raan), lv};
    for (int k = 0; k < 6; ++k) {
        equinoctialA[k] = values[k];
        equinoctialP[k] = values[k];
    }
    // Only the p-led set differs from the a-led one, and only in its first entry.
    equinoctialP[0] = (1.0 - e * e) * a;
}

void State::updatePositionVelocity(double mu) {
    const KeplerianOrbit orbit(keplerian[0], keplerian[1], keplerian[2], keplerian[3],
                               keplerian[4], keplerian[5], MEAN_ANOMALY, frame, Epoch(), mu);
    // Position and velocity are what the orbit returns for an elapsed time of 0.0, with frame and
    // mu passed through.
    const CartesianCoordinates c = orbit.PropageKepLagr(0.0);
    position[0] = c.position.x;
    position[1] = c.position.y;
    position[2] = c.position.z;
    velocity[0] = c.velocity.x;
    velocity[1] = c.velocity.y;
    velocity[2] = c.velocity.z;
}
