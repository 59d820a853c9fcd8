"""The final costates of a minimum-time transfer are the gradient of the
least time of flight with respect to the target (up to the one constant that
normalises the costates): moving the target's semi-major axis or its node a
little and solving again changes the time of flight by the final costates
times the move.  Checked by central differences, without and with J2, on a
transfer whose node is fixed (where the J2 part of the Hamiltonian does not
vanish and a wrong adjoint or transversality condition shows at once)."""
import math

import numpy as np
import pytest

import quorvel as qv


def transfer(j2, sma_km=20000.0, raan_deg=40.0):
    return qv.Transfer(qv.Orbit.circular(radius_km=7000, inclination_deg=40, raan_deg=10),
                       qv.Orbit.circular(radius_km=sma_km, inclination_deg=45, raan_deg=raan_deg),
                       qv.Spacecraft(1500, 1.0, 3000), body=qv.Body.earth(j2=j2), fixed="orbit")


def gradient_ratios(j2):
    """d tof / d(target a) over the final costate of a, and d tof / d(target
    node) over the final costate's node component, both per scaled unit."""
    base = transfer(j2).solve(trajectory_file=None, report_file=None)
    guess = base.guess

    def tof(**target):
        return transfer(j2, **target).solve(guess=guess, clamp_guess=False).time_of_flight

    da, dn = 5.0, 0.2  # km, deg
    dT_da = (tof(sma_km=20000.0 + da) - tof(sma_km=20000.0 - da)) / (2 * da)
    dT_dn = (tof(raan_deg=40.0 + dn) - tof(raan_deg=40.0 - dn)) / (2 * math.radians(dn))
    tr = base.trajectory
    lam = np.asarray(tr.costates)[-1]
    hx, hy = tr.hx[-1], tr.hy[-1]
    unit_km = tr.length_unit / 1000.0
    # Turning the node by dn moves (hx, hy) along (-hy, hx).
    node_costate = -hy * lam[3] + hx * lam[4]
    return dT_da * unit_km / lam[0], dT_dn / node_costate


def test_final_costates_are_the_gradient_of_the_least_time():
    without = gradient_ratios(False)
    with_j2 = gradient_ratios(True)
    for along_a, along_node in (without, with_j2):
        assert along_node == pytest.approx(along_a, rel=1e-3)
    # one normalising constant, with and without J2
    assert with_j2[0] == pytest.approx(without[0], rel=1e-3)
