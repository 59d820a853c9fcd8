"""The Earth's shadow in the package: the Transfer's eclipses and departure,
the Solution's split of the time of flight and launch-date sensitivity, the
trajectory's throttle, warm starts carrying the eighth unknown, and the
problem file round trip."""
import datetime as dt
import math

import pytest

import quorvel as qv
from pkg_support import example, no_files


@pytest.fixture(scope="module")
def gto():
    return no_files(qv.Transfer.from_xml(example("gto_geo")))


@pytest.fixture(scope="module")
def plain(solved_example):
    return solved_example("gto_geo")


@pytest.fixture(scope="module")
def shadowed(gto, plain):
    t = gto.replace(eclipses="conical", departure="2025-12-21")
    return t.solve(guess=plain.guess)


@pytest.mark.parametrize("given, expected", [
    ("2025-03-20", dt.datetime(2025, 3, 20)),
    ("2025-03-20T06:30:00Z", dt.datetime(2025, 3, 20, 6, 30)),
    (" 2025-03-20 06:30:00.250+02:00", dt.datetime(2025, 3, 20, 4, 30, 0, 250000)),
    (dt.date(2025, 6, 21), dt.datetime(2025, 6, 21)),
    (dt.datetime(2025, 6, 21, 23, 0, tzinfo=dt.timezone(dt.timedelta(hours=-3))),
     dt.datetime(2025, 6, 22, 2, 0)),
])
def test_departure_is_kept_in_utc(gto, given, expected):
    t = gto.replace(eclipses="Cylindrical", departure=given)
    assert t.departure == expected
    assert t.eclipses == "cylindrical" and t.has_eclipses


@pytest.mark.parametrize("changes, error, match", [
    ({"eclipses": "umbra", "departure": "2025-03-20"}, ValueError, "eclipses must be one of"),
    ({"eclipses": 1, "departure": "2025-03-20"}, TypeError, "eclipses must be a str"),
    ({"eclipses": "conical"}, ValueError, "needs the departure date"),
    ({"eclipses": "conical", "departure": "20th of March"}, ValueError, "ISO 8601"),
    ({"eclipses": "conical", "departure": "2025-02-30"}, ValueError, "day 30 is outside 1..28"),
    ({"eclipses": "conical", "departure": 2025.2}, TypeError, "departure must be"),
])
def test_bad_shadow_arguments_are_refused(gto, changes, error, match):
    with pytest.raises(error, match=match):
        gto.replace(**changes)


def test_without_eclipses_nothing_changes(gto, plain):
    assert not gto.has_eclipses
    assert plain.thrust_time is None and plain.coast_time is None
    assert plain.launch_sensitivity is None
    assert plain.guess.time_costate == 0.0
    assert "eclipses" not in str(plain)
    again = gto.replace(departure="2025-06-21").solve(guess=gto.guess)
    assert again.time_of_flight == plain.time_of_flight and again.dv == plain.dv


def test_shadowed_solution_splits_the_time_of_flight(plain, shadowed):
    s = shadowed
    assert s.time_of_flight > plain.time_of_flight
    assert s.thrust_time + s.coast_time == pytest.approx(s.time_of_flight, rel=1e-14)
    assert 0.0 < s.coast_time < 0.1 * s.time_of_flight
    assert s.launch_sensitivity == -s.guess.time_costate
    text = str(s)
    assert "conical, departure 2025-12-21T00:00:00 UTC" in text
    assert "days per day of delay" in text
    summary = s.summary()
    assert summary["eclipses"] == "conical" and summary["departure"] == "2025-12-21T00:00:00"
    assert summary["coast_time_days"] == s.coast_time
    # Flown again: the trajectory ends at the time claimed, on GEO; the
    # throttle is the lit fraction, 0 in the umbra, in between in the penumbra.
    tr = s.trajectory
    assert tr.time[-1] == pytest.approx(s.time_of_flight, rel=1e-12)
    assert tr.sma[-1] == pytest.approx(qv.GEO_RADIUS, rel=1e-7)
    assert tr.ecc[-1] == pytest.approx(0.0, abs=1e-6)
    assert tr.throttle.min() == 0.0 and tr.throttle.max() == 1.0
    assert ((tr.throttle > 0.0) & (tr.throttle < 1.0)).any()


def test_the_solution_guess_restarts_the_shadowed_problem(shadowed):
    again = shadowed.transfer.solve(guess=shadowed.guess)
    assert again.time_of_flight == pytest.approx(shadowed.time_of_flight, rel=1e-9)
    assert again.launch_sensitivity == pytest.approx(shadowed.launch_sensitivity, rel=1e-6)


def test_the_simpler_extremal_through_the_solver_options(gto, plain):
    t = gto.replace(eclipses="cylindrical", departure="2025-09-22",
                    solver=qv.SolverOptions(eclipse_boundary_terms=False))
    s = t.solve(guess=plain.guess)
    assert s.launch_sensitivity is None and s.guess.time_costate == 0.0
    assert s.coast_time > 0.0


def test_problem_file_round_trip_keeps_the_shadow(gto, shadowed, tmp_path):
    t = shadowed.transfer.replace(guess=shadowed.guess,
                                  solver=qv.SolverOptions(eclipse_boundary_terms=False))
    path = tmp_path / "shadow.xml"
    text = t.to_xml(path)
    assert '<eclipses model="conical">' in text and "<costate_time>" in text
    back = qv.Transfer.from_xml(path)
    assert back.eclipses == "conical" and back.departure == t.departure
    assert back.solver.eclipse_boundary_terms is False
    assert back.guess.time_costate == t.guess.time_costate
    assert "<eclipses" not in gto.to_xml()


def test_continuation_from_the_transfer_without_shadow(gto, plain, shadowed):
    """Following the shadow's strength from 0 to 1 ends on the extremal the
    direct jump found here."""
    t = shadowed.transfer.replace(solver=qv.SolverOptions(eclipse_continuation=True))
    s = t.solve(guess=plain.guess, verbose=True)
    assert "shadow strength 1.0000: solved" in s.console
    assert s.time_of_flight == pytest.approx(shadowed.time_of_flight, rel=1e-8)
    assert s.launch_sensitivity == pytest.approx(shadowed.launch_sensitivity, rel=1e-4)


def test_launch_date_sweep(gto, plain):
    """A trade study over the launch date: the sweep's departure_mjd axis,
    each point warm-started from its neighbour; the times of flight follow
    the launch-date sensitivity."""
    from datetime import datetime
    from quorvel.sweep import sweep
    base = gto.replace(eclipses="cylindrical", departure="2025-09-22", guess=plain.guess)
    mjd = (datetime(2025, 9, 22) - datetime(1858, 11, 17)).days
    rows = sweep(base, {"departure_mjd": [mjd - 1, mjd, mjd + 1]}, workers=1, guess_free=False,
                 progress=False)
    assert rows["converged"].all()
    tof = dict(zip(rows["departure_mjd"], rows["time_of_flight_days"]))
    at = base.solve(guess=plain.guess)
    assert tof[mjd] == pytest.approx(at.time_of_flight, rel=1e-8)
    assert (tof[mjd + 1] - tof[mjd - 1]) / 2.0 == pytest.approx(at.launch_sensitivity, rel=0.05)
