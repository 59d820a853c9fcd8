// The osculating (non-averaged) equations of motion in equinoctial elements
// led by the semi-major axis, at one point of the orbit, templated on the
// scalar type so that forward-mode automatic differentiation (osculating/Jet.h,
// or Eigen's AutoDiffScalar in the tests) gives their exact derivatives.
//
// Elements x = (a, ex, ey, hx, hy, L), L the true longitude; units with
// mu = 1.  Gauss's equations for an acceleration f given in the thrust frame
// (T along the velocity, W along r x v, N = W x T) are
//   dx/dt = Ghat(x) f + e_L Ldot_kepler(x),
// Ghat the 6 x 3 matrix of TDynamicsEquinoctial::GaussMatrix with one more
// row, that of the true longitude (Walker, Ireland and Owens, Celestial
// Mechanics 36, 1985, with p = a (1 - e^2)):
//   G_LT = G_LN = 0,  G_LW = sqrt(a) A K / O,
//   Ldot_kepler = O^2 / (A^3 a^(3/2)),
// A = sqrt(1 - ex^2 - ey^2), O = 1 + ex cos L + ey sin L, K = hx sin L - hy cos L.
//
// The oblateness of the central body enters with its full (not only
// secular) acceleration, the gradient of the potential
//   R = -(J2 Re^2 / (2 r^3)) (3 z^2 / r^2 - 1),
//   a_J2 = -(3 J2 Re^2 / (2 r^5)) [(1 - 5 z^2/r^2) r + 2 z k],
// k the polar axis of the frame of the elements (EME2000: the J2000 mean
// equator stands for the Earth's), projected on the thrust frame.  In the
// orbit's frame (f, g, w) of the equinoctial elements, with r = p / O,
//   r = r (cos L f + sin L g),  z = 2 r K / chi,  chi = 1 + hx^2 + hy^2,
//   k . f = -2 hy / chi,  k . g = 2 hx / chi,  k . w = (1 - hx^2 - hy^2) / chi,
//   T = (-(sin L + ey) f + (cos L + ex) g) / B,
//   N = -((cos L + ex) f + (sin L + ey) g) / B,
//   B = sqrt(1 + 2 ex cos L + 2 ey sin L + e^2).
#pragma once

#include <cmath>

namespace qv {

// The free motion of one point: Ghat (6 x 3) and the drift f0 (6), the rates
// of the elements without thrust (Keplerian motion and J2).  j2 is
// J2 (Re / DU)^2 in the units of the elements (0: no oblateness).
template <class T>
void OsculatingTerms(const T x[6], double j2, T G[6][3], T f0[6]) {
    using std::cos;
    using std::sin;
    using std::sqrt;
    const T &a = x[0], &ex = x[1], &ey = x[2], &hx = x[3], &hy = x[4];
    const T c = cos(x[5]), s = sin(x[5]);
    const T e2 = ex * ex + ey * ey;
    const T A2 = 1.0 - e2;
    const T A = sqrt(A2);
    const T O = 1.0 + ex * c + ey * s;
    const T B = sqrt(1.0 + 2.0 * (ex * c + ey * s) + e2);
    const T K = hx * s - hy * c;
    const T chi = 1.0 + hx * hx + hy * hy;
    const T dex = ex * ex - ey * ey;
    const T exy2 = 2.0 * ex * ey;
    const T Mx = exy2 * c - dex * s + 2.0 * ey + s;
    const T My = dex * c + exy2 * s + 2.0 * ex + c;
    const T sqa = sqrt(a);
    const T rA = sqa * A;
    const T iO = 1.0 / O, iB = 1.0 / B;
    const T zero = 0.0 * a;

    G[0][0] = 2.0 * a * sqa * B / A;
    G[0][1] = zero;
    G[0][2] = zero;
    G[1][0] = 2.0 * rA * (ex + c) * iB;
    G[1][1] = -rA * Mx * iB * iO;
    G[1][2] = -rA * K * ey * iO;
    G[2][0] = 2.0 * rA * (ey + s) * iB;
    G[2][1] = rA * My * iB * iO;
    G[2][2] = rA * K * ex * iO;
    G[3][0] = zero;
    G[3][1] = zero;
    G[3][2] = 0.5 * rA * chi * c * iO;
    G[4][0] = zero;
    G[4][1] = zero;
    G[4][2] = 0.5 * rA * chi * s * iO;
    G[5][0] = zero;
    G[5][1] = zero;
    G[5][2] = rA * K * iO;

    for (int i = 0; i < 6; ++i) f0[i] = zero;
    // Keplerian true-longitude rate O^2 / p^(3/2), p = a A^2.
    f0[5] = O * O / (a * sqa * A2 * A);
    if (j2 == 0.0) return;

    // J2 in the orbit's frame (f, g, w), then on (T, N, W).
    const T p = a * A2;
    const T r = p * iO;
    const T ichi = 1.0 / chi;
    const T z = 2.0 * r * K * ichi;
    const T q = 1.0 - 20.0 * K * K * ichi * ichi;  // 1 - 5 z^2 / r^2
    const T r2 = r * r;
    const T k = -1.5 * j2 / (r2 * r2 * r);
    const T twoZ = 2.0 * z * ichi;
    const T af = k * (q * r * c - 2.0 * hy * twoZ);
    const T ag = k * (q * r * s + 2.0 * hx * twoZ);
    const T aw = k * twoZ * (1.0 - hx * hx - hy * hy);
    const T cx = c + ex, sy = s + ey;
    const T aT = (cx * ag - sy * af) * iB;
    const T aN = -(cx * af + sy * ag) * iB;
    for (int i = 0; i < 6; ++i) f0[i] = G[i][0] * aT + G[i][1] * aN + G[i][2] * aw;
    f0[5] = f0[5] + O * O / (a * sqa * A2 * A);
}

// Position and velocity (mu = 1) of the elements x, in the frame of the
// elements.
template <class T>
void OsculatingCartesian(const T x[6], T position[3], T velocity[3]) {
    using std::cos;
    using std::sin;
    using std::sqrt;
    const T &a = x[0], &ex = x[1], &ey = x[2], &hx = x[3], &hy = x[4];
    const T c = cos(x[5]), s = sin(x[5]);
    const T p = a * (1.0 - ex * ex - ey * ey);
    const T O = 1.0 + ex * c + ey * s;
    const T r = p / O;
    const T ichi = 1.0 / (1.0 + hx * hx + hy * hy);
    const T f[3] = {(1.0 + hx * hx - hy * hy) * ichi, 2.0 * hx * hy * ichi, -2.0 * hy * ichi};
    const T g[3] = {2.0 * hx * hy * ichi, (1.0 - hx * hx + hy * hy) * ichi, 2.0 * hx * ichi};
    const T iSqrtP = 1.0 / sqrt(p);
    for (int k = 0; k < 3; ++k) {
        position[k] = r * (c * f[k] + s * g[k]);
        velocity[k] = iSqrtP * ((c + ex) * g[k] - (s + ey) * f[k]);
    }
}

}  // namespace qv
