"""The Earth's shadow through the module: the bundled GTO-GEO transfer solved
with the thruster coasting in eclipses, checked as physics.

The answer is flown again (the trajectory file ends on GEO at the time of
flight claimed), the time splits into thrust and coast with the thrust time
given by the propellant, the launch-date sensitivity agrees with solves a
few days apart, the exact extremal is at least as fast as the simpler one,
and the model none leaves everything as it was."""
import math
import struct
import os

import pytest

import _main

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples", "gto_geo.xml")
G0 = 9.80665
GEO = 42164e3


def records(model=_main.ECLIPSE_CYLINDRICAL, departure="2025-09-22", exact=True):
    d, c = _main.readXml(EXAMPLE)
    c.outputFilename = ""
    c.reportFilename = ""
    c.initGuessMultiStart = False
    c.clampGuess = False  # the file's guess is the transfer without shadow
    d.eclipseModel = model
    if model != _main.ECLIPSE_NONE:
        d.departure = departure
    c.eclipseBoundaryTerms = exact
    return d, c


def solve(d, c):
    s = _main.LtProblemSolution()
    assert _main.solve(d, c, s, False) == 0, f"Newton code {s.res}"
    return s


def trajectory_rows(path):
    rows = []
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("%"):
                rows.append([float(v) for v in line.split()])
    return rows


@pytest.fixture(scope="module")
def plain():
    d, c = records(_main.ECLIPSE_NONE)
    return solve(d, c)


@pytest.fixture(scope="module")
def september(tmp_path_factory):
    """The transfer leaving at the September equinox, with its files."""
    d, c = records()
    folder = tmp_path_factory.mktemp("eclipses")
    c.outputFilename = str(folder / "trajectory.txt")
    c.outputFormat = _main.D_KEPLERIAN
    c.outputCostates = False
    c.outputNbOfPoints = 36
    c.reportFilename = str(folder / "report.xml")
    return d, c, solve(d, c)


def test_the_records_carry_the_shadow():
    d = _main.LtProblemDefinition()
    assert d.eclipseModel == _main.ECLIPSE_NONE
    assert d.departure == "2000-01-01T00:00:00.000"
    d.departure = "2025-03-20T06:30:15.5Z"
    assert d.departure == "2025-03-20T06:30:15.500"
    for bad in ("2025-13-01", "2025-02-29", "20250320", "2025-03-20T25:00", "yesterday"):
        with pytest.raises(ValueError, match="invalid UTC date"):
            d.departure = bad
    assert d.departure == "2025-03-20T06:30:15.500"  # unchanged by the refusals
    with pytest.raises(TypeError):
        d.eclipseModel = 1
    c = _main.LtProblemContext()
    assert c.eclipseBoundaryTerms is True and c.initguessTimeCostate == 0.0
    s = _main.LtProblemSolution()
    assert all(math.isnan(v) for v in (s.thrustDuration, s.coastDuration, s.timeCostate,
                                       s.launchSensitivity))


def test_the_shadow_lengthens_the_transfer_into_a_real_one(plain, september):
    d, c, s = september
    assert s.duration > plain.duration + 1.0
    # Thrust and coast add up to the time of flight; the thrust time is the
    # propellant over the flow, the elapsed time the trajectory's last time.
    assert s.thrustDuration + s.coastDuration == pytest.approx(s.duration, rel=1e-14)
    assert s.coastDuration > 1.0
    prop = d.spacecraft.propulsion
    dm = _main.solutionData(s)["dmcost"]
    assert s.thrustDuration == pytest.approx(dm / (prop.Fth / prop.g0Isp) / 86400, rel=1e-12)
    assert s.dvcost == pytest.approx(prop.g0Isp * math.log(2500.0 / (2500.0 - dm)), rel=1e-12)
    rows = trajectory_rows(c.outputFilename)
    last = rows[-1]
    assert last[0] == pytest.approx(s.duration, rel=1e-9)
    assert last[1] == pytest.approx(GEO, rel=1e-7)
    assert last[2] == pytest.approx(0.0, abs=1e-7)
    assert last[3] == pytest.approx(0.0, abs=1e-6)
    assert last[7] == pytest.approx(2500.0 - dm, rel=1e-9)
    # The throttle column: the thruster is off at some samples, on at most.
    throttle = [r[8] for r in rows]
    assert set(throttle) <= {0.0, 1.0}
    assert 0 < throttle.count(0.0) < len(throttle) // 4
    assert s.launchSensitivity == -s.timeCostate


def test_the_report_gains_the_shadow_lines(september):
    d, c, s = september
    with open(c.reportFilename) as f:
        text = f.read()
    assert "   <eclipses>cylindrical</eclipses>\n" in text
    assert "   <departure unit=UTC>2025-09-22T00:00:00.000</departure>\n" in text
    assert f"   <thrust_time unit=day>{s.thrustDuration:.3f}</thrust_time>\n" in text
    assert f"   <coast_time unit=day>{s.coastDuration:.3f}</coast_time>\n" in text
    assert (f"   <launch_sensitivity unit=day/day>{s.launchSensitivity:.6f}"
            "</launch_sensitivity>\n") in text
    assert f"      <lambda_time>{s.timeCostate:.8f}</lambda_time>\n" in text


def test_launch_date_sensitivity_agrees_with_solves_days_apart(september):
    _, _, s = september
    tof = {}
    for day in ("2025-09-20", "2025-09-24"):
        d, c = records(departure=day)
        c.initguess = list(s.solution)
        c.initguess_duration = s.solution[6]
        c.initguessTimeCostate = s.timeCostate
        tof[day] = solve(d, c).duration
    difference = (tof["2025-09-24"] - tof["2025-09-20"]) / 4.0
    assert abs(s.launchSensitivity) > 0.05  # the shadow's season moves
    assert s.launchSensitivity == pytest.approx(difference, rel=0.02)


def test_the_simpler_extremal_is_no_faster_and_has_no_sensitivity(september):
    _, _, exact = september
    d, c = records(exact=False)
    simpler = solve(d, c)
    assert math.isnan(simpler.launchSensitivity) and math.isnan(simpler.timeCostate)
    assert simpler.duration >= exact.duration - 1e-6
    # here it costs hours
    assert simpler.duration - exact.duration > 0.05


@pytest.mark.parametrize("model", [_main.ECLIPSE_CYLINDRICAL, _main.ECLIPSE_CONICAL])
def test_both_models_at_the_march_equinox(model, plain):
    d, c = records(model, "2025-03-20")
    s = solve(d, c)
    assert 0.0 < s.coastDuration < 5.0
    assert s.duration > plain.duration
    assert math.isfinite(s.launchSensitivity)


def test_model_none_keeps_the_results(plain):
    d, c = _main.readXml(EXAMPLE)
    c.outputFilename = ""
    c.reportFilename = ""
    c.initGuessMultiStart = False
    c.clampGuess = False
    d.departure = "2025-09-22"  # without a model the date plays no part
    s = solve(d, c)
    assert s.duration == plain.duration and s.dvcost == plain.dvcost
    assert list(s.solution) == list(plain.solution)
    assert math.isnan(s.thrustDuration)


def test_problem_file_with_the_eclipses_element(tmp_path):
    with open(EXAMPLE) as f:
        text = f.read()
    path = tmp_path / "gto_geo_shadow.xml"
    path.write_text(text.replace(
        "</problem_context>",
        '  <eclipses model="CONICAL">\n    <departure>2025-12-21T12:00Z</departure>\n'
        "    <boundary_terms>no</boundary_terms>\n  </eclipses>\n</problem_context>"))
    d, c = _main.readXml(str(path))
    assert d.eclipseModel == _main.ECLIPSE_CONICAL
    assert d.departure == "2025-12-21T12:00:00.000"
    assert c.eclipseBoundaryTerms is False
    d0, _ = _main.readXml(EXAMPLE)
    assert d0.eclipseModel == _main.ECLIPSE_NONE


def test_without_a_guess_the_shadowed_transfer_is_the_one_from_the_guess(september):
    """The guess-free solve finds the transfer without shadow, then adds the
    shadow: the same extremal as the solve from the file's guess, one stage
    more than the transfer without shadow takes."""
    d, c, given = september
    d2, c2 = records()
    c2.initguess = [0.0] * 7
    c2.initguess_duration = 0.0
    s = _main.LtProblemSolution()
    assert _main.solveAuto(d2, c2, s, False) == 0, f"Newton code {s.res}"
    assert s.duration == pytest.approx(given.duration, rel=1e-8)
    assert s.dvcost == pytest.approx(given.dvcost, rel=1e-8)
    assert s.coastDuration == pytest.approx(given.coastDuration, rel=1e-6)
    assert s.launchSensitivity == pytest.approx(given.launchSensitivity, rel=1e-5)
    d0, c0 = records(_main.ECLIPSE_NONE)
    s0 = _main.LtProblemSolution()
    assert _main.solveAuto(d0, c0, s0, False) == 0
    assert s.foundBy == s0.foundBy and s.stages == s0.stages + 1
    assert s.attempts > s0.attempts
    assert math.isnan(s0.coastDuration)


def low_start(model):
    """7000 km at 51.6 deg to 26,560 km at 55 deg (a, e and i fixed), J2,
    0.3 N, 1200 kg, Isp 1800 s, leaving 2026-03-01: the orbit is in the
    shadow for up to a third of each revolution, and the penumbra and the
    umbra are born and die twice on the way."""
    d = _main.LtProblemDefinition()
    d.mu, d.radius, d.cj2 = 398600.4418e9, 6378137.0, 1.08263e-3
    d.spacecraft = _main.SpacecraftData("sc", _main.ThrusterData(0.3, 1800 * G0), 1200.0)
    d.constraintType = _main.C_SMA_ECC_INC
    d.state0 = _main.State(7000e3, 0.0, math.radians(51.6), 0.0, 0.0, 0.0, None, d.mu)
    d.state0.mass = 1200.0
    d.statef = _main.State(26560e3, 0.0, math.radians(55.0), 0.0, 0.0, 0.0, None, d.mu)
    d.eclipseModel = model
    d.departure = "2026-03-01"
    c = _main.LtProblemContext()
    c.outputFilename = ""
    c.reportFilename = ""
    c.outputFormat = _main.D_KEPLERIAN
    return d, c


def test_a_low_start_reaches_the_cone_without_a_guess_through_the_cylinder():
    """The cone's extremal is found from no guess (the transfer without
    shadow, then the cylinder, then the cone), in a bounded work: it used to
    end with Newton code 3 after millions of right-hand sides, its seasons
    uncut.  It flies to the target and takes a few hours longer than the
    cylinder's (the penumbra's partial thrust outweighs the smaller umbra)."""
    d, c = low_start(_main.ECLIPSE_CYLINDRICAL)
    cylinder = _main.LtProblemSolution()
    assert _main.solveAuto(d, c, cylinder, False) == 0
    d, c = low_start(_main.ECLIPSE_CONICAL)
    s = _main.LtProblemSolution()
    outcome = _main.solveAutoOutcome(d, c, s, False)
    assert outcome.code == 0, outcome.message
    assert s.stages == cylinder.stages + 1
    assert outcome.work.rhsEvaluations < 1_500_000
    assert 0.0 < s.duration - cylinder.duration < 0.05
    assert s.coastDuration == pytest.approx(cylinder.coastDuration, rel=0.01)
    names, data, rows = _main.trajectory(d, c, s)
    last = dict(zip(names, struct.unpack_from(f"{len(names)}d", data, (rows - 1) * 8 * len(names))))
    assert last["time_days"] == pytest.approx(s.duration, rel=1e-12)
    assert last["sma_m"] == pytest.approx(26560e3, rel=1e-8)
    assert last["ecc"] < 1e-6
    assert last["inc_deg"] == pytest.approx(55.0, abs=1e-6)
    assert math.isfinite(s.launchSensitivity)
