// The minimum-time problem on the osculating dynamics: the state equations,
// the costate equations and their Jacobian (for the variational equations),
// at one point, from the Hamiltonian
//
//   H(x, m, lambda, lm) = (nu/m) |S| + eps lambda . f0(x) - nu lm / c - 1,
//   S = Ghat(x)^T lambda  (3-vector),  u = S / |S|,
//
// x = (a, ex, ey, hx, hy, L), lambda their six costates (that of the true
// longitude included), m the mass and lm its costate; Ghat and f0 those of
// OsculatingTerms.h.  The units are those of the averaged problem: mu = 1,
// the target's semi-major axis DU, the initial mass MU, and the scaled time
// tau = F~ t / TU, in which a thrust acceleration of 1/m acts, the mass falls
// at nu/c, and the free motion runs at eps = 1/F~.  The costates are then
// those of the averaged problem (its unknowns start a refinement as they
// are), and H = 0 along a minimum-time extremal.  nu is the throttle (1: full
// thrust); the direction u maximises H over unit vectors.
//
// The rates are the Hamiltonian's derivatives:
//   x' = dH/dlambda = (nu/m) Ghat u + eps f0,   m' = dH/dlm = -nu/c,
//   lambda' = -dH/dx = -(nu/m) u . dS/dx - eps (df0/dx)^T lambda,
//   lm' = -dH/dm = nu |S| / m^2.
// dS/dx and df0/dx come from one evaluation of OsculatingTerms on first-order
// jets; the Jacobian of the rates (second derivatives of H) from one on
// second-order jets, assembled with du/dz = (I - u u^T)/|S| dS/dz.
#pragma once

#include <stdexcept>

namespace qv {

// A point where the equations do not apply (no thrust direction, not an
// elliptic orbit, no mass).  Not an LtException, which prints its message
// where it is made: a Newton trial point may well be such a point, and its
// caller decides what to say.
class OsculatingDomainError : public std::domain_error {
public:
    using std::domain_error::domain_error;
};

// Entries of the extremal's vector: the state (0..5 elements, 6 mass) and
// its costates (7..12 of the elements, 13 of the mass).
constexpr int OSC_STATE = 7;
constexpr int OSC_DIM = 14;

struct OsculatingParameters {
    double drift = 1.0;           // eps = 1/F~: the free motion per unit of tau
    double inverseExhaust = 0.0;  // 1/c in the scaled units
    double j2 = 0.0;              // J2 (Re/DU)^2 (0: no oblateness)
};

class OsculatingEquations {
public:
    explicit OsculatingEquations(const OsculatingParameters& p = OsculatingParameters())
        : params(p) {}

    const OsculatingParameters& parameters() const { return params; }
    void setParameters(const OsculatingParameters& p) { params = p; }

    // Ghat and f0 at the elements x (6).
    void Terms(const double x[6], double G[6][3], double f0[6]) const;

    // The rates of the 14-entry extremal vector z at throttle nu, and H.
    // Throws OsculatingDomainError for a point without a thrust direction (|S| = 0 or
    // not finite), a hyperbolic one (e >= 1) or a vanishing mass.
    double Rates(const double z[OSC_DIM], double nu, double dz[OSC_DIM]) const;
    // The same with the Jacobian J[r][c] = d dz_r / d z_c (row-major 14 x 14).
    double RatesAndJacobian(const double z[OSC_DIM], double nu, double dz[OSC_DIM],
                            double* J) const;
    // H at z (for the free final time, and the tests).
    double Hamiltonian(const double z[OSC_DIM], double nu) const;

    // The state rates y' (7: elements and mass) under the thrust direction of
    // the minimum-time law for the costates lambda (6; the last, that of L,
    // may be 0) at throttle nu; the direction (T, N, W) into u.  Throws as
    // Rates.
    void StateRates(const double y[OSC_STATE], const double lambda[6], double nu,
                    double dy[OSC_STATE], double u[3]) const;

    // The thrust direction of the law at the point (costates lambda, 6).
    // Returns false (u untouched) when it has none.
    bool Direction(const double x[6], const double lambda[6], double u[3]) const;

private:
    OsculatingParameters params;
};

// Checks shared by the evaluations: an elliptic point with a positive mass.
void CheckOsculatingPoint(const double x[6], double m);

// A step of the scaled time tau in which the orbit of the elements x turns
// by at most half a radian at its perigee (the free motion runs at `drift`
// per unit tau): the largest step the integrations of an orbit take.
double OrbitStepLimit(const double x[6], double drift);

}  // namespace qv
