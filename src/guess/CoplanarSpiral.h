// The closed-form minimum-time transfer between two coplanar circular orbits:
// the tangential spiral (its dv is the difference of circular speeds, the
// zero-plane-change case of T. N. Edelbaum, Propulsion requirements for
// controllable satellites, ARS Journal 31, 1961), with the initial costates
// and the final longitude derived below.
//
// Scaled units of the averaged dynamics: DU = target semi-major axis, MU =
// initial mass, mu = 1, unit thrust (time tau, thrust acceleration 1/m, mass
// rate -1/c).  On a circle with only lambda_a nonzero the thrust is tangential
// and, writing v = a^(-1/2) for the circular speed,
//     da/dtau = +-2 a^(3/2) / m,   dv/dtau = -+1/m,   m = exp(-|v - v0| / c).
// The Hamiltonian H = 2 a^(3/2) |lambda_a| / m - lambda_m / c - 1 vanishes
// along a minimum-time extremal and lambda_a a^(3/2) is a first integral
// (dlambda_a/da = -(3/2) lambda_a / a).  With lambda_m(tf) = 0 and af = 1:
//     lambda_a(0) = +-mf / (2 a0^(3/2)),   lambda_m(0) = c (mf - 1),
//     mf = exp(-|v0 - 1| / c)  (the rocket equation for dv = |v0 - vf|),
// and theta = F~ L_f = int n dtau = int v^3 m dv over the spiral.  The other
// costates stay zero: on a circle the in-plane rates of ex, ey average out
// and no out-of-plane thrust is asked for.  The same extremal solves the
// transfer between circles of one inclined plane, with or without J2, when
// the node is free (J2 only turns the plane, lambda_h stays zero).
#pragma once

struct SpiralSolution {
    double lambdaA;      // initial costate of the semi-major axis
    double lambdaM;      // initial costate of the mass
    double theta;        // scaled final cumulated longitude, F~ * L_f
    double finalMass;    // mf, in units of the initial mass
    double deltaV;       // |v0 - vf|, in units of VU
};

// a0: initial semi-major axis in units of the target one; c: exhaust velocity
// in units of VU = sqrt(mu / af).  Raising (a0 < 1) gives lambdaA > 0,
// lowering lambdaA < 0; a0 = 1 gives the trivial transfer (theta = 0).
SpiralSolution coplanarSpiral(double a0, double c);

// int v^power m(v) |dv| along the spiral
// (v = a^(-1/2), m = exp(-|v - v0|/c)): theta is the power 3; the J2 node
// drift of the spiral, sum of -(3/2) J2 (R/a)^2 n cos(i) dt, is
// -(3/2) J2 (R/DU)^2 cos(i) / F~ times the power 7 (dt = m |dv| / F~ in TU,
// n = v^3, (1/a)^2 = v^4).
double spiralIntegral(double a0, double c, int power);

// The seven unknowns of the shooting problem (costates of a, ex, ey, hx, hy,
// mass, then theta) for that spiral.
void coplanarSpiralUnknowns(double a0, double c, double x[7]);
