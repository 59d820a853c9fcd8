// Orbital state of the spacecraft, kept in four representations side by side
// (Cartesian, equinoctial led by p, equinoctial led by a, Keplerian) with the mass.
#pragma once

#include "orbit/Representation.h"

class Frame;

class State {
public:
    Frame* frame = nullptr;  // not owned; only handed on to the orbits built from the state
    DYNAMICALMODEL_TYPE type = D_NONE;
    double position[3] = {0, 0, 0};
    double velocity[3] = {0, 0, 0};
    double equinoctialP[6] = {0, 0, 0, 0, 0, 0};  // p, ex, ey, hx, hy, L
    double equinoctialA[6] = {0, 0, 0, 0, 0, 0};  // a, ex, ey, hx, hy, L
    double keplerian[6] = {0, 0, 0, 0, 0, 0};     // a, e, i, aop, raan, M
    double mass = 0.0;

    State() = default;
    // From Keplerian elements with a mean anomaly M (type 63).
    State(double a, double e, double i, double aop, double raan, double M, Frame* frame,
          double mu);
    // From the equinoctial set led by a; L is read as a mean longitude (type 4).
    State(const double elements[6], double mass, double mu);

    void setMass(double m) { mass = m; }
    double getSma() const { return keplerian[0]; }
    double eccentricity() const { return keplerian[1]; }
    double inclination() const { return keplerian[2]; }
    double argumentOfPericenter() const { return keplerian[3]; }
    double rightAscensionOfAscendingNode() const { return keplerian[4]; }

    // The setters keep the element sets consistent with each other; they do not
    // refresh the position, the velocity, L or M.
    void setSma(double x);
    void setEccentricity(double x);
    void setInclination(double x);
    void setArgumentOfPericenter(double x);
    void setRightAscensionOfAscendingNode(double x);

    void updateEquinoctialSets(double mu);
    void updatePositionVelocity(double mu);

private:
    void setEquinoctial(int k, double v) { equinoctialP[k] = v; equinoctialA[k] = v; }
};
