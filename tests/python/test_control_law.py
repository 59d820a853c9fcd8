"""The core's minimum-time control law over arrays (thrustDirections), checked
against the Gauss matrix built independently: the derivatives of the
equinoctial elements with respect to the velocity, by finite differences of
the elements computed from position and velocity."""
import array
import math

import numpy as np
import pytest

import _main


def cartesian(a, ex, ey, hx, hy, L):
    """Position and velocity (mu = 1) of the equinoctial elements at the true
    longitude L."""
    e = math.hypot(ex, ey)
    raan = math.atan2(hy, hx)
    inc = 2.0 * math.atan(math.hypot(hx, hy))
    aop = math.atan2(ey, ex) - raan
    nu = L - aop - raan
    p = a * (1.0 - e * e)
    r = p / (1.0 + e * math.cos(nu))
    pos = np.array([r * math.cos(nu), r * math.sin(nu), 0.0])
    vel = np.array([-math.sin(nu), e + math.cos(nu), 0.0]) / math.sqrt(p)

    def rot(axis, angle):
        c, s = math.cos(angle), math.sin(angle)
        m = {"z": [[c, -s, 0], [s, c, 0], [0, 0, 1]], "x": [[1, 0, 0], [0, c, -s], [0, s, c]]}
        return np.array(m[axis])
    R = rot("z", raan) @ rot("x", inc) @ rot("z", aop)
    return R @ pos, R @ vel


def elements(pos, vel):
    """a, ex, ey, hx, hy of a position and velocity (mu = 1)."""
    r = np.linalg.norm(pos)
    a = 1.0 / (2.0 / r - vel @ vel)
    h = np.cross(pos, vel)
    w = h / np.linalg.norm(h)
    # tan(i/2) (cos raan, sin raan), w = (sin i sin raan, -sin i cos raan, cos i)
    hx, hy = -w[1] / (1.0 + w[2]), w[0] / (1.0 + w[2])
    evec = np.cross(vel, h) - pos / r
    k = 1.0 + hx * hx + hy * hy
    f = np.array([1.0 - hy * hy + hx * hx, 2.0 * hx * hy, -2.0 * hy]) / k
    g = np.array([2.0 * hx * hy, 1.0 + hy * hy - hx * hx, 2.0 * hx]) / k
    return np.array([a, evec @ f, evec @ g, hx, hy])


def direction_by_gauss_matrix(a, ex, ey, hx, hy, L, costates):
    """u = S/|S| with S = G^T lambda, G the derivatives of the elements along
    the velocity (T), normal to it in the plane (N) and along the angular
    momentum (W), by central differences."""
    pos, vel = cartesian(a, ex, ey, hx, hy, L)
    T = vel / np.linalg.norm(vel)
    W = np.cross(pos, vel)
    W /= np.linalg.norm(W)
    N = np.cross(W, T)
    step = 1e-6 * np.linalg.norm(vel)
    G = np.column_stack([(elements(pos, vel + step * d) - elements(pos, vel - step * d)) / (2 * step)
                         for d in (T, N, W)])
    S = G.T @ np.asarray(costates)
    return S / np.linalg.norm(S)


def rows(*points):
    """The core's rows (a, ex, ey, hx, hy, L, m, lambda_a..lambda_hy, lambda_L, lambda_m)."""
    out = np.zeros((len(points), 14))
    for k, (a, ex, ey, hx, hy, L, lam) in enumerate(points):
        out[k, :6] = (a, ex, ey, hx, hy, L)
        out[k, 6] = 1.0
        out[k, 7:12] = lam
    return out


POINTS = [
    (1.0, 0.0, 0.0, 0.0, 0.0, 0.3, (1.0, 0.0, 0.0, 0.0, 0.0)),
    (1.3, 0.1, -0.2, 0.15, 0.05, 2.0, (0.7, -0.3, 0.4, 0.9, -0.5)),
    (0.8, -0.35, 0.25, -0.4, 0.3, -1.2, (-0.2, 1.1, 0.6, -0.3, 0.8)),
    (2.5, 0.6, 0.1, 0.02, -0.7, 4.0, (0.05, 0.2, -0.9, 0.1, 0.3)),
]


def test_the_law_is_the_gauss_matrix_weighted_by_the_costates():
    y = rows(*POINTS)
    u = np.empty((len(POINTS), 3))
    assert _main.thrustDirections(y, u) == 0
    for k, p in enumerate(POINTS):
        np.testing.assert_allclose(u[k], direction_by_gauss_matrix(*p), atol=1e-7)
    np.testing.assert_allclose(np.linalg.norm(u, axis=1), 1.0, rtol=1e-15)


def test_a_circular_orbit_raised_thrusts_along_the_velocity_and_a_plane_change_across():
    y = rows((1.0, 0, 0, 0, 0, 0.7, (1, 0, 0, 0, 0)),
             (1.0, 0, 0, 0, 0, 0.0, (0, 0, 0, -1, 0)),
             (1.0, 0, 0, 0, 0, math.pi, (0, 0, 0, -1, 0)))
    u = np.empty((3, 3))
    _main.thrustDirections(y, u)
    np.testing.assert_allclose(u[0], [1, 0, 0], atol=1e-15)
    # lowering hx (the inclination about the x axis): against the angular
    # momentum at the node L = 0, along it half a revolution later
    np.testing.assert_allclose(u[1], [0, 0, -1], atol=1e-15)
    np.testing.assert_allclose(u[2], [0, 0, 1], atol=1e-15)


def test_rows_without_a_direction_are_nan_and_counted():
    y = rows((1.0, 0, 0, 0, 0, 0.0, (1, 0, 0, 0, 0)),
             (1.0, 0, 0, 0, 0, 0.0, (0, 0, 0, 0, 0)),    # no costate: S = 0
             (1.0, 1.2, 0, 0, 0, 0.0, (1, 0, 0, 0, 0)),  # hyperbolic
             (math.nan, 0, 0, 0, 0, 0.0, (1, 0, 0, 0, 0)),
             (-1.0, 0, 0, 0, 0, 0.0, (1, 0, 0, 0, 0)))
    u = np.zeros((5, 3))
    assert _main.thrustDirections(y, u) == 4
    assert np.isfinite(u[0]).all() and np.isnan(u[1:]).all()


def test_any_buffer_of_doubles_and_no_rows():
    y = array.array("d", rows(POINTS[1]).ravel())
    u = array.array("d", [0.0] * 3)
    assert _main.thrustDirections(y, u) == 0
    np.testing.assert_allclose(list(u), direction_by_gauss_matrix(*POINTS[1]), atol=1e-7)
    assert _main.thrustDirections(np.empty((0, 14)), np.empty((0, 3))) == 0


@pytest.mark.parametrize("y, u, error, words", [
    (np.zeros((2, 13)), np.zeros((2, 3)), ValueError, "rows of 14"),
    (np.zeros((2, 14)), np.zeros((3, 3)), ValueError, "3 values for each of the 2 rows"),
    (np.zeros((2, 14), dtype=np.float32), np.zeros((2, 3)), TypeError, "float64"),
    (np.zeros((14, 2)).T, np.zeros((2, 3)), TypeError, "C-contiguous"),
    (np.zeros((2, 14)), np.zeros((2, 3))[:, ::-1], TypeError, "C-contiguous writable"),
    (np.zeros((2, 14)), b"\0" * 48, TypeError, "writable"),
    ([0.0] * 14, np.zeros(3), TypeError, "stateCostates"),
    (np.zeros((2, 14)), np.zeros((2, 3), dtype=np.int64), TypeError, "float64"),
])
def test_bad_buffers_are_refused(y, u, error, words):
    with pytest.raises(error, match=words):
        _main.thrustDirections(y, u)


def test_read_only_output_is_refused():
    u = np.zeros((1, 3))
    u.flags.writeable = False
    with pytest.raises(TypeError, match="writable"):
        _main.thrustDirections(rows(POINTS[0]), u)
