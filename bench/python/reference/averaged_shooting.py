"""An independent implementation of the averaged minimum-time shooting
problem, for the benchmarks: the same equations as the library, written
again in Python and compiled with Numba, integrated with SciPy's DOP853 and
solved with SciPy's ``root(method="hybr")``.

What it computes (scaled units: DU the target semi-major axis, MU the
initial mass, mu = 1, the thrust normalised to 1):

* the Gauss equations of the equinoctial elements (a, ex, ey, hx, hy) at a
  true longitude L, the minimum-time thrust direction u = S/|S| with
  S = G^T lambda, the mass rate -1/c and the costate rates
  lambda_k' = -(1/m) u . (d S/d x_k) - D d(ln L')/dx_k, D = 1 + lm/c - |S|/m,
  with the derivatives of G written out entry by entry;
* their mean over one revolution with the 24-point Gauss-Legendre table,
  each node weighted by theta / L' (the rates per unit of the normalised
  independent variable s in [0, 1]);
* the secular J2 drift of the node and the pericentre with its costate
  terms, times (1/n)(theta/F~); the costate of a gains the derivative of that
  factor (-1.5 H_Z / a) and the accumulator y[12] gains -H_Z; the mean
  anomaly drift is left out of the Hamiltonian;
* the residuals of the whole-orbit terminal condition: the five final
  elements on the target, and the final costates of the longitude
  accumulator and of the mass zero.

It is a benchmark reference, not part of the library: the answers are
compared with the library's to about 1e-8, and its times are the yardstick
of the ratios.
"""
from __future__ import annotations

import math
import time
from dataclasses import dataclass

import numpy as np
from numba import njit
from scipy.integrate import solve_ivp
from scipy.optimize import root

# The 24-point table of the averaging: nodes on [-1, 1] (L = pi xi) and half weights.
XI = np.array([
    0.9951872200862402, 0.9747285557273185, 0.9382745523044702, 0.8864155267671706,
    0.8200019861007779, 0.7401241915325661, 0.6480936519476872, 0.545421471387437,
    0.4337935076261099, 0.3150426796961675, 0.1911188674736165, 0.0640568928626056,
    -0.0640568928626056, -0.1911188674736163, -0.3150426796961678, -0.4337935076261085,
    -0.5454214713874403, -0.6480936519476819, -0.7401241915326428, -0.8200019861000561,
    -0.8864155267704784, -0.9382745522964224, -0.9747285557374163, -0.9951872200815406])
W = np.array([
    0.0061706176387379, 0.014265691051189, 0.0221387219233359, 0.0296492910610061,
    0.0366732412645789, 0.0430950806102819, 0.0488093260801002, 0.053722135055175,
    0.0577528340269587, 0.0608352364639059, 0.0629187281734143, 0.0639690976733761,
    0.0639690976733761, 0.0629187281734142, 0.0608352364639062, 0.0577528340269566,
    0.0537221350551816, 0.0488093260800863, 0.0430950806105412, 0.0366732412613986,
    0.029649291080481, 0.0221387218562673, 0.0142656911862429, 0.0061706174944751])
L_NODES = math.pi * XI
COS_NODES = np.cos(L_NODES)
SIN_NODES = np.sin(L_NODES)


@njit(cache=True, fastmath=False)
def node_rates(y, c, s, inv_c, out):
    """The minimum-time rates per unit thrust time at the true longitude of
    cosine c and sine s, into out[0..15]."""
    a, ex, ey, hx, hy = y[0], y[1], y[2], y[3], y[4]
    m = y[6]
    la, lex, ley, lhx, lhy, lm = y[7], y[8], y[9], y[10], y[11], y[13]
    e2 = ex * ex + ey * ey
    A = math.sqrt(1.0 - e2)
    O = 1.0 + ex * c + ey * s
    B = math.sqrt(1.0 + 2.0 * ex * c + 2.0 * ey * s + e2)
    K = hx * s - hy * c
    chi = 1.0 + hx * hx + hy * hy
    Mx = 2.0 * ex * ey * c - (ex * ex - ey * ey) * s + 2.0 * ey + s
    My = (ex * ex - ey * ey) * c + 2.0 * ex * ey * s + 2.0 * ex + c
    ra = math.sqrt(a)
    a32 = a * ra

    # Gauss matrix, rows a, ex, ey, hx, hy; columns T, N, W
    GaT = 2.0 * a32 * B / A
    GexT = 2.0 * ra * A * (ex + c) / B
    GexN = -ra * A * Mx / (B * O)
    GexW = -ra * A * K * ey / O
    GeyT = 2.0 * ra * A * (ey + s) / B
    GeyN = ra * A * My / (B * O)
    GeyW = ra * A * K * ex / O
    GhxW = ra * A * chi * c / (2.0 * O)
    GhyW = ra * A * chi * s / (2.0 * O)

    ST = la * GaT + lex * GexT + ley * GeyT
    SN = lex * GexN + ley * GeyN
    SW = lex * GexW + ley * GeyW + lhx * GhxW + lhy * GhyW
    nS = math.sqrt(ST * ST + SN * SN + SW * SW)
    uT, uN, uW = ST / nS, SN / nS, SW / nS

    out[0] = GaT * uT / m
    out[1] = (GexT * uT + GexN * uN + GexW * uW) / m
    out[2] = (GeyT * uT + GeyN * uN + GeyW * uW) / m
    out[3] = GhxW * uW / m
    out[4] = GhyW * uW / m
    out[5] = O * O / (A * A * A * a32)
    out[6] = -inv_c
    D = 1.0 + lm * inv_c - nS / m

    # costate of a: every entry but G_aT scales as sqrt(a)
    out[7] = 1.5 * D / a - (nS + 2.0 * la * GaT * uT) / (2.0 * a * m)

    # derivatives of G with respect to ex and ey
    AB, A3, B3, O2 = A * B, A * A * A, B * B * B, O * O
    dGaT_ex = 2.0 * a32 * ((ex + c) / AB + B * ex / A3)
    dGaT_ey = 2.0 * a32 * ((ey + s) / AB + B * ey / A3)
    dGexT_ex = 2.0 * ra * (A / B - ex * (ex + c) / AB - A * (ex + c) ** 2 / B3)
    dGexT_ey = -2.0 * ra * (ex + c) * (ey / AB + A * (ey + s) / B3)
    dGeyT_ex = -2.0 * ra * (ey + s) * (ex / AB + A * (ex + c) / B3)
    dGeyT_ey = 2.0 * ra * (A / B - ey * (ey + s) / AB - A * (ey + s) ** 2 / B3)
    dGexN_ex = -ra * (2.0 * A * (ey * c - ex * s) / (B * O) - ex * Mx / (AB * O)
                      - A * Mx * (ex + c) / (B3 * O) - A * Mx * c / (B * O2))
    dGexN_ey = -ra * (2.0 * A / B - ey * Mx / (AB * O) - A * Mx * (ey + s) / (B3 * O)
                      - A * Mx * s / (B * O2))
    dGeyN_ex = ra * (2.0 * A / B - ex * My / (AB * O) - A * My * (ex + c) / (B3 * O)
                     - A * My * c / (B * O2))
    dGeyN_ey = ra * (2.0 * A * (ex * s - ey * c) / (B * O) - ey * My / (AB * O)
                     - A * My * (ey + s) / (B3 * O) - A * My * s / (B * O2))
    dGexW_ex = ra * K * ey * (ex / (A * O) + A * c / O2)
    dGexW_ey = -ra * K * (A / O - ey * ey / (A * O) - A * ey * s / O2)
    dGeyW_ex = ra * K * (A / O - ex * ex / (A * O) - A * ex * c / O2)
    dGeyW_ey = -ra * K * ex * (ey / (A * O) + A * s / O2)
    kx = ex / (A * O) + A * c / O2
    ky = ey / (A * O) + A * s / O2
    dGhxW_ex = -(ra * chi * c / 2.0) * kx
    dGhxW_ey = -(ra * chi * c / 2.0) * ky
    dGhyW_ex = -(ra * chi * s / 2.0) * kx
    dGhyW_ey = -(ra * chi * s / 2.0) * ky

    dS_ex = (uT * (la * dGaT_ex + lex * dGexT_ex + ley * dGeyT_ex)
             + uN * (lex * dGexN_ex + ley * dGeyN_ex)
             + uW * (lex * dGexW_ex + ley * dGeyW_ex + lhx * dGhxW_ex + lhy * dGhyW_ex))
    dS_ey = (uT * (la * dGaT_ey + lex * dGexT_ey + ley * dGeyT_ey)
             + uN * (lex * dGexN_ey + ley * dGeyN_ey)
             + uW * (lex * dGexW_ey + ley * dGeyW_ey + lhx * dGhxW_ey + lhy * dGhyW_ey))
    out[8] = -dS_ex / m - D * (2.0 * c / O + 3.0 * ex / (A * A))
    out[9] = -dS_ey / m - D * (2.0 * s / O + 3.0 * ey / (A * A))

    Pe = ex * ley - ey * lex
    lh = lhx * c + lhy * s
    out[10] = -(uW / m) * (ra * A / O) * (Pe * s + hx * lh)
    out[11] = -(uW / m) * (ra * A / O) * (-Pe * c + hy * lh)
    out[12] = D
    out[13] = nS / (m * m)
    out[14] = 0.0
    out[15] = 1.0


@njit(cache=True, fastmath=False)
def zonal_rates(y, j2s, out):
    """The secular J2 rates per unit time and minus the derivatives of the J2
    Hamiltonian H_Z (without the mean anomaly drift) into out; returns H_Z,
    or NaN when the orbit is equatorial (no contribution)."""
    a, ex, ey, hx, hy = y[0], y[1], y[2], y[3], y[4]
    lex, ley, lhx, lhy = y[8], y[9], y[10], y[11]
    eta = math.sqrt(hx * hx + hy * hy)
    inc = 2.0 * math.atan(eta)
    if abs(inc) < 2.220446049250313e-16:
        return math.nan
    C, Sn = math.cos(inc), math.sin(inc)
    k = 0.75 * j2s
    q = 1.0 - (ex * ex + ey * ey)
    P = a ** 3.5 * q * q
    wd = k * (5.0 * C * C - 1.0) / P
    nd = -2.0 * k * C / P
    # partial derivatives
    wd_a, nd_a = -3.5 * wd / a, -3.5 * nd / a
    wd_ex, nd_ex = 4.0 * ex * wd / q, 4.0 * ex * nd / q
    wd_ey, nd_ey = 4.0 * ey * wd / q, 4.0 * ey * nd / q
    di = 2.0 / (1.0 + eta * eta)
    wd_i, nd_i = -10.0 * k * C * Sn / P, 2.0 * k * Sn / P
    bx, by = di * hx / eta, di * hy / eta
    g = wd + nd
    Pe = ex * ley - ey * lex
    Ph = hx * lhy - hy * lhx
    for i in range(16):
        out[i] = 0.0
    out[1] = -ey * g
    out[2] = ex * g
    out[3] = -hy * nd
    out[4] = hx * nd
    out[7] = -(Pe * (wd_a + nd_a) + Ph * nd_a)
    out[8] = -(Pe * (wd_ex + nd_ex) + ley * g + Ph * nd_ex)
    out[9] = -(Pe * (wd_ey + nd_ey) - lex * g + Ph * nd_ey)
    out[10] = -(Pe * (wd_i + nd_i) * bx + Ph * nd_i * bx + lhy * nd)
    out[11] = -(Pe * (wd_i + nd_i) * by + Ph * nd_i * by - lhx * nd)
    return Pe * g + Ph * nd


@njit(cache=True, fastmath=False)
def averaged_rhs(y, inv_c, j2s, thrust_scale, cosL, sinL, w):
    """The averaged right-hand side per unit s (16 entries)."""
    f = np.zeros(16)
    v = np.empty(16)
    theta = y[14]
    for j in range(cosL.shape[0]):
        node_rates(y, cosL[j], sinL[j], inv_c, v)
        scale = theta / v[5]
        for k in range(16):
            f[k] += v[k] * scale * w[j]
    if j2s != 0.0:
        q = np.empty(16)
        hz = zonal_rates(y, j2s, q)
        if not math.isnan(hz):
            a = y[0]
            n = math.sqrt(1.0 / (a * a * a))
            factor = (1.0 / n) * (theta / thrust_scale)
            q[7] -= 1.5 * hz / a
            q[12] = -hz
            for k in range(16):
                f[k] += q[k] * factor
    return f


@dataclass
class Problem:
    """A whole-orbit transfer in the solver's scaled units."""
    y0: np.ndarray          # initial a, ex, ey, hx, hy (scaled), mass 1
    target: np.ndarray      # a, ex, ey, hx, hy of the target
    inv_c: float            # 1 / scaled exhaust velocity
    j2s: float              # J2 (R/DU)^2
    thrust_scale: float     # F~
    guess: np.ndarray       # the seven unknowns
    rtol: float             # the Newton precision asked
    units: tuple            # DU (m), MU (kg), VU (m/s), g0 Isp (m/s)


def _equinoctial(state) -> np.ndarray:
    """a, ex, ey, hx, hy of a State from its Keplerian elements."""
    e, i = state.eccentricity, state.inclination
    w, node = state.argumentOfPericenter, state.rightAscensionOfAscendingNode
    t = math.tan(0.5 * i)
    return np.array([state.sma, e * math.cos(w + node), e * math.sin(w + node),
                     t * math.cos(node), t * math.sin(node)])


def problem_from_xml(path: str) -> Problem:
    """The transfer of a problem file (read with the library's reader), in
    scaled units."""
    import _main
    with _main.silenceMessages():
        d, c = _main.readXml(path)
    mu = d.mu
    du = d.statef.sma
    mu_mass = d.state0.mass
    vu = math.sqrt(mu / du)
    fth = d.spacecraft.propulsion.Fth
    g0isp = d.spacecraft.propulsion.g0Isp
    thrust_scale = du * du / mu * fth / mu_mass
    y0 = _equinoctial(d.state0)
    y0[0] /= du
    target = _equinoctial(d.statef)
    target[0] /= du
    g = c.getInitialGuess()
    guess = np.array([g[0], g[1], g[2], g[3], g[4], g[5], c.initguess_duration])
    j2s = d.cj2 * (d.radius / du) ** 2
    return Problem(y0, target, vu / g0isp, j2s, thrust_scale, guess, c.rTol,
                   (du, mu_mass, vu, g0isp))


class Shooting:
    """The residuals of a problem: one DOP853 integration over s in [0, 1]."""

    def __init__(self, p: Problem, tol: float = 1e-9):
        self.p = p
        self.tol = tol
        self.evaluations = 0
        self.rhs = 0
        self.cosL, self.sinL, self.w = COS_NODES.copy(), SIN_NODES.copy(), W.copy()

    def initial(self, x):
        p = self.p
        y = np.zeros(16)
        y[0:5] = p.y0
        y[6] = 1.0
        y[7:12] = x[0:5]
        y[13] = x[5]
        y[14] = x[6]
        return y

    def fun(self, s, y):
        p = self.p
        return averaged_rhs(y, p.inv_c, p.j2s, p.thrust_scale, self.cosL, self.sinL, self.w)

    def final(self, x):
        self.evaluations += 1
        sol = solve_ivp(self.fun, (0.0, 1.0), self.initial(np.asarray(x, dtype=float)),
                        method="DOP853", rtol=self.tol, atol=self.tol)
        self.rhs += sol.nfev
        if not sol.success:
            return None
        return sol.y[:, -1]

    def residual(self, x):
        yf = self.final(x)
        if yf is None or not np.all(np.isfinite(yf)):
            return np.full(7, 1e3)
        t = self.p.target
        return np.array([yf[0] - t[0], yf[1] - t[1], yf[2] - t[2], yf[3] - t[3],
                         yf[4] - t[4], yf[12], yf[13]])

    def solve(self, x0=None):
        """hybr from the guess to the problem's precision; (unknowns, success)."""
        x0 = self.p.guess if x0 is None else x0
        r = root(self.residual, x0, method="hybr", options={"xtol": self.p.rtol})
        return r.x, bool(r.success)

    def dv(self, x):
        """Velocity increment of the transfer with the unknowns x, m/s."""
        yf = self.final(x)
        du, mu_mass, vu, g0isp = self.p.units
        return g0isp * math.log(1.0 / yf[6])


def warm_up():
    """Compiles the kernels (cached on disk after the first run)."""
    y = np.zeros(16)
    y[0], y[3], y[6], y[7], y[14] = 1.0, 0.1, 1.0, 1.0, 1.0
    averaged_rhs(y, 0.1, 1e-3, 1.0, COS_NODES, SIN_NODES, W)


def cpu_seconds(fn, repeats):
    """Median CPU time of fn() over the repeats, seconds, and its last result."""
    times, out = [], None
    for _ in range(repeats):
        t0 = time.process_time()
        out = fn()
        times.append(time.process_time() - t0)
    times.sort()
    return times[len(times) // 2], out
