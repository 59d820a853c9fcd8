// Orbit in equinoctial elements: a, ex = e cos(w+W), ey = e sin(w+W),
// hx = tan(i/2) cos W, hy = tan(i/2) sin W and the true longitude lv.
#pragma once

#include "orbit/Orbit.h"

class EquinoctialOrbit : public Orbit {
public:
    // L is the mean, eccentric or true longitude according to `kind`. Elliptic
    // orbits only (ex^2 + ey^2 < 1). Computes the Cartesian coordinates at once.
    EquinoctialOrbit(double a, double ex, double ey, double hx, double hy, double L,
                     PositionAngle kind, Frame* frame, const Epoch& epoch, double mu);

    double semiMajorAxis() const override { return a_; }
    double ecc() const override;
    double inc() const override;
    double hx() const override { return hx_; }
    double hy() const override { return hy_; }
    void computeCartesian() const override;

    double ex() const { return ex_; }
    double ey() const { return ey_; }
    double trueLongitude() const { return lv_; }

    // Eccentric longitude F -> true longitude.
    double eccentricToTrueLongitude(double F) const;
    // Eccentric longitude of the stored true longitude.
    double trueToEccentricLongitude() const;
    // Solves the equinoctial Kepler equation lM = F - ex sin F + ey cos F for F
    // (Halley's method); raises when it does not converge.
    double meanToEccentric(double lM) const;

private:
    double a_, ex_, ey_, hx_, hy_, lv_;
};
