#include "dynamics/TerminalConstraint.h"

#include <cmath>

namespace {
// Components of the final vector.
struct Final {
    double a, ex, ey, hx, hy, lex, ley, lhx, lhy, l12, lm;
    explicit Final(const double y[16])
        : a(y[0]), ex(y[1]), ey(y[2]), hx(y[3]), hy(y[4]), lex(y[8]), ley(y[9]), lhx(y[10]),
          lhy(y[11]), l12(y[12]), lm(y[13]) {}
    double eccSquared() const { return ex * ex + ey * ey; }
    double tanHalfIncSquared() const { return hx * hx + hy * hy; }
    double inclination() const { return 2.0 * std::atan(std::sqrt(tanHalfIncSquared())); }
    // Costate component along a rotation of the eccentricity vector about the
    // orbit normal (changes the argument of pericentre only).
    double eccentricityRotation() const { return ex * ley - ey * lex; }
    // Costate component along a rotation of the node vector (hx, hy) about the
    // polar axis at fixed inclination.
    double nodeRotation() const { return hx * lhy - hy * lhx; }
};
}  // namespace

void TerminalConstraintBase::SetTarget(const State& state) {
    target = state;
    targetSma = targetSmaPhysical = state.getSma();
    targetEx = state.equinoctialP[1];
    targetEy = state.equinoctialP[2];
    targetHx = state.equinoctialP[3];
    targetHy = state.equinoctialP[4];
}

void ConstraintEnergy::SetTarget(const State& state) { targetSmaPhysical = state.getSma(); }

bool ConstraintEnergy::Evaluate(double, const double y[16], double f[7]) {
    const Final z(y);
    f[0] = z.a - targetSma;
    f[1] = z.lex;
    f[2] = z.ley;
    f[3] = z.lhx;
    f[4] = z.lhy;
    f[5] = z.l12;
    f[6] = z.lm;
    return true;
}

bool ConstraintOrbit::Evaluate(double, const double y[16], double f[7]) {
    const Final z(y);
    f[0] = z.a - targetSma;
    f[1] = z.ex - targetEx;
    f[2] = z.ey - targetEy;
    f[3] = z.hx - targetHx;
    f[4] = z.hy - targetHy;
    f[5] = z.l12;
    f[6] = z.lm;
    return true;
}

void ConstraintSmaEccInc::SetTarget(const State& state) {
    TerminalConstraintBase::SetTarget(state);
    targetEccSquared = state.eccentricity() * state.eccentricity();
    targetInclination = state.inclination();
}

bool ConstraintSmaEccInc::Evaluate(double, const double y[16], double f[7]) {
    const Final z(y);
    f[0] = z.a - targetSma;
    f[1] = z.eccSquared() - targetEccSquared;
    f[2] = z.inclination() - targetInclination;
    f[3] = z.eccentricityRotation();
    f[4] = z.nodeRotation();
    f[5] = z.l12;
    f[6] = z.lm;
    return true;
}

bool ConstraintSmaEccIncRaan::Evaluate(double, const double y[16], double f[7]) {
    const Final z(y);
    f[0] = z.a - targetSma;
    f[1] = z.eccSquared() - targetEccSquared;
    f[2] = z.hx - targetHx;
    f[3] = z.hy - targetHy;
    f[4] = z.eccentricityRotation();
    f[5] = z.l12;
    f[6] = z.lm;
    return true;
}

void ConstraintSmaExEyInc::SetTarget(const State& state) {
    TerminalConstraintBase::SetTarget(state);
    targetEccSquared = state.eccentricity() * state.eccentricity();
    targetTanHalfIncSquared = targetHx * targetHx + targetHy * targetHy;
    targetRaan = state.rightAscensionOfAscendingNode();
    targetAop = std::atan2(targetEy, targetEx) - targetRaan;
}

bool ConstraintSmaExEyInc::Evaluate(double, const double y[16], double f[7]) {
    const Final z(y);
    f[0] = z.a - targetSma;
    f[1] = z.eccSquared() - targetEccSquared;
    // The angle's difference taken in (-pi, pi]: the two atan2 can fall on
    // either side of +-pi, and an orbit at the target's argument of
    // pericentre would otherwise read as a miss of 2 pi.
    f[2] = std::remainder(std::atan2(z.ey, z.ex) - std::atan2(z.hy, z.hx) - targetAop,
                          2.0 * 3.141592653589793);
    f[3] = z.tanHalfIncSquared() - targetTanHalfIncSquared;
    // The free node: rotating the orbit about the polar axis by dRaan at fixed
    // shape, inclination and argument of pericentre turns both (ex, ey) and
    // (hx, hy) by dRaan, i.e. moves the elements along (-ey, ex, -hy, hx).
    // That direction keeps all four equations above satisfied, so it spans the
    // admissible final orbits, and transversality asks the final costate to be
    // orthogonal to it.
    f[4] = z.eccentricityRotation() + z.nodeRotation();
    f[5] = z.l12;
    f[6] = z.lm;
    return true;
}
