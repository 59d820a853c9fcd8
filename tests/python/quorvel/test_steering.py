"""The thrust direction the package evaluates at the true longitude: the same
law as the core's, and the steering the physics asks for."""
import math

import numpy as np
import pytest

from quorvel._steering import angles, thrust_direction


def test_same_law_as_the_core(inclined):
    # The core's file columns evaluate the law at the cumulated longitude of
    # each sample: the package's law gives the same directions there, to the
    # file's printed digits.
    tr = inclined.trajectory
    u = thrust_direction(tr.sma / tr.length_unit, tr.ex, tr.ey, tr.hx, tr.hy, tr.longitude,
                         tr.costates[:, :5])
    core = np.stack([tr.column("u_t"), tr.column("u_n"), tr.column("u_w")], axis=1)
    np.testing.assert_allclose(u, core, atol=1e-12)
    np.testing.assert_allclose(tr.thrust_direction, core, atol=1e-12)
    psi, xi = angles(u)
    np.testing.assert_allclose(np.degrees(psi), tr.column("psi_deg"), atol=1e-9)
    np.testing.assert_allclose(np.degrees(xi), tr.column("xi_deg"), atol=1e-9)


def test_coplanar_circular_raise_thrusts_along_the_velocity(coplanar):
    tr = coplanar.trajectory
    u = tr.thrust_direction
    np.testing.assert_allclose(np.linalg.norm(u, axis=1), 1.0, rtol=1e-14)
    assert np.abs(tr.in_plane_angle).max() < 1e-4
    assert np.abs(tr.out_of_plane_angle).max() < 1e-12
    for k in (0, len(tr) // 2, -1):
        _, v = tr.steering(k)
        assert np.abs(v[:, 0] - 1.0).max() < 1e-6


def test_plane_change_reverses_the_out_of_plane_thrust_at_the_antinodes(inclined):
    # The out-of-plane thrust lowers the inclination with the sign of
    # -cos(L - raan), reversing 90 deg from the nodes, antisymmetric between
    # the two halves of the revolution.  J2 turns the node as the transfer
    # goes: the switching follows it.
    tr = inclined.trajectory
    k = len(tr) // 3
    assert abs(tr.raan[k]) > 0.5  # the node has moved
    L, u = tr.steering(k, points=721)
    _, xi = angles(u)
    assert np.corrcoef(xi, np.cos(L - tr.raan[k]))[0, 1] < -0.95
    np.testing.assert_allclose(xi[:360], -xi[360:720], atol=2e-3)
    assert np.degrees(np.abs(xi)).max() > 30.0


def test_directions_at_the_samples_are_the_steering_at_their_longitude(inclined):
    tr = inclined.trajectory
    k = 1234
    L = tr.longitude[k] % (2 * math.pi)
    u = thrust_direction(tr.sma[k] / tr.length_unit, tr.ex[k], tr.ey[k], tr.hx[k], tr.hy[k], L,
                         tr.costates[k, :5])
    np.testing.assert_allclose(tr.thrust_direction[k], u, atol=1e-13)
