// Orbit in classical elements (a, e, i, aop, raan) with the true anomaly; elliptic
// (a > 0, e < 1) or hyperbolic (a < 0, e > 1).
#pragma once

#include "orbit/Orbit.h"

class KeplerianOrbit : public Orbit {
public:
    // `anomaly` is mean, eccentric (hyperbolic when a < 0) or true according to
    // `kind`. Raises QuorvelLibException when a and e disagree with the conic
    // type, when the hyperbolic Kepler equation does not converge, or when the
    // anomaly lies outside the hyperbola's asymptotes.
    KeplerianOrbit(double a, double e, double i, double aop, double raan, double anomaly,
                   PositionAngle kind, Frame* frame, const Epoch& epoch, double mu);

    double semiMajorAxis() const override { return a_; }
    double ecc() const override { return e_; }
    double inc() const override { return i_; }
    double hx() const override;
    double hy() const override;
    void computeCartesian() const override;

    double argumentOfPericenter() const { return aop_; }
    double rightAscensionOfAscendingNode() const { return raan_; }
    double trueAnomaly() const { return nu_; }
    double ex() const;
    double ey() const;
    double trueLongitude() const { return raan_ + aop_ + nu_; }

    // Eccentric anomaly E (or hyperbolic H when a < 0) of the stored true anomaly.
    double trueToEccentricAnomaly() const;
    // True anomaly of the elliptic eccentric anomaly E.
    double eccentricToTrueAnomaly(double E) const;
    // Mean anomaly of the stored true anomaly.
    double meanAnomaly() const;
    // Elliptic Kepler equation M = E - e sin E, accurate to the last bits for
    // every e < 1 and any M.
    double meanToEllipticEccentric(double M) const;
    // Hyperbolic Kepler equation M = e sinh H - H (Halley's method).
    double meanToHyperbolicEccentric(double M) const;

    // Position and velocity after dt along the ellipse, by Lagrange coefficients.
    CartesianCoordinates PropageKepLagr(double dt) const;

private:
    double a_, e_, i_, aop_, raan_, nu_;
};
