"""Shared pieces of the sweep tests: the inclined LEO-GEO example as the base
of a small thrust x inclination grid, and the check that a row is a transfer."""
import math

import pytest

import quorvel as qv
from pkg_support import example, no_files

#: 4 thrusts x 5 inclinations around the example (1 N, 28.5 deg).
GRID = {"thrust_n": [0.8, 0.9, 1.0, 1.1], "initial_inclination_deg": [26.0, 27.0, 28.0, 29.0, 30.0]}
POINTS = 20


def base():
    """The inclined example, its guess the converged answer at 1 N, 28.5 deg."""
    return no_files(qv.Transfer.from_xml(example("leo_geo_inclined")))


def assert_row_is_a_transfer(b, row):
    """Fly the row's answer again: its transfer, solved from the row's
    unknowns taken as they are, is already converged, and its trajectory
    ends on the target with the row's figures."""
    transfer = b.replace(
        spacecraft=qv.Spacecraft(b.spacecraft.mass_kg, row["thrust_n"], b.spacecraft.isp_s),
        initial=qv.Orbit.circular(radius_km=b.initial.sma_km,
                                  inclination_deg=row["initial_inclination_deg"]))
    unknowns = [row[c] for c in ("lambda_sma", "lambda_ex", "lambda_ey", "lambda_hx",
                                 "lambda_hy", "lambda_mass", "theta")]
    sol = transfer.solve(guess=qv.Guess(unknowns[:6], unknowns[6]), clamp_guess=False)
    assert sol.newton_iterations <= 1
    # The row holds the last iterate Newton evaluated (batched sweeps) or the
    # point it returned: within the Newton precision (1e-9 of the unknowns'
    # scale) of the answer solved again.
    assert sol.guess.unknowns == pytest.approx(unknowns, rel=1e-8, abs=1e-8)
    # A batched sweep takes its figures from the answer check's trajectory
    # (the shooting tolerance, 1e-9), the solve from one more propagation at
    # 1e-10: they agree to a few 1e-9.
    assert sol.dv == pytest.approx(row["dv_mps"], rel=1e-8)
    tr = sol.trajectory
    assert tr.time[-1] == pytest.approx(row["time_of_flight_days"], rel=1e-8)
    assert tr.mass[-1] == pytest.approx(row["final_mass_kg"], rel=1e-8)
    assert tr.sma[-1] == pytest.approx(transfer.target.sma, rel=1e-7)
    assert tr.ecc[-1] < 1e-6 and tr.inc[-1] < 1e-6
    assert tr.inc[0] == pytest.approx(math.radians(row["initial_inclination_deg"]), rel=1e-12)
    sc = transfer.spacecraft
    assert row["dv_mps"] == pytest.approx(
        sc.exhaust_velocity * math.log(sc.mass_kg / row["final_mass_kg"]), rel=1e-12)
    assert row["time_of_flight_days"] * 86400 == pytest.approx(row["propellant_kg"] / sc.mass_flow,
                                                               rel=1e-12)
