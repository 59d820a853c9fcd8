"""The module function propagate: one integration of the averaged
minimum-time dynamics from Python, with its trajectory file.

All problems here are in scaled units (mu = 1, a = 1, m = 1, Fth = 1, g0Isp
given directly as the scaled exhaust velocity c), so that the unit scale
factors the Python path uses are the true units.
"""
import math
import os

import pytest

import _main


def numbers(line):
    return [float(v) for v in line.split()]


def read_trajectory(path):
    with open(path) as f:
        text = f.read()
    lines = text.split("\n")
    return text, lines


def sample_rows(lines):
    """The sample lines: between the two header lines and the end marker."""
    rows = []
    for line in lines[2:]:
        if line == "":
            break
        rows.append(numbers(line))
    return rows


def make_problem(c=1.0, a=1.0, mass=1.0, theta=0.1, lam=(1.0, 0.0, 0.0, 0.0, 0.0), lm=None):
    d = _main.LtProblemDefinition()
    d.mu = 1.0
    d.state0 = _main.State(a, 0.0, 0.0, 0.0, 0.0, 0.0, None, 1.0)
    d.state0.mass = mass
    d.spacecraft = _main.SpacecraftData("probe", _main.ThrusterData(1.0, c), mass)
    ctx = _main.LtProblemContext()
    ctx.setInitialGuess(*lam, theta, c if lm is None else lm)
    return d, ctx


@pytest.mark.parametrize("c,theta", [(1.0, 0.1), (2.5, 0.15), (0.7, 0.05)])
def test_tangential_spiral_follows_the_rocket_equation(tmp_path, c, theta):
    # Circular equatorial start, lambda_a = 1, lambda_m = c: the Hamiltonian
    # starts at zero and the thrust stays tangential, so the orbit spirals out
    # with a^(-1/2) = 1 + c ln(m) along the whole trajectory.
    d, ctx = make_problem(c=c, theta=theta)
    path = tmp_path / "spiral.txt"
    ctx.outputFilename = str(path)
    ctx.outputNbOfPoints = 5000
    assert _main.propagate(d, ctx, False, None) == 1
    _, lines = read_trajectory(path)
    rows = sample_rows(lines)
    assert len(rows) > 20
    for r in rows:
        a, ex, ey, hx, hy, mass = r[1], r[2], r[3], r[4], r[5], r[7]
        assert a ** -0.5 == pytest.approx(1.0 + c * math.log(mass), abs=1e-8)
        assert abs(ex) < 1e-8 and abs(ey) < 1e-8
        assert hx == 0.0 and hy == 0.0
        # thrust along the velocity: uT = 1, uN = uW = 0, psi = xi = 0
        assert r[16] == pytest.approx(1.0, abs=1e-8)
        assert abs(r[17]) < 1e-8 and abs(r[18]) < 1e-8
    # the mass actually went down and the orbit grew
    assert rows[-1][7] < 0.99
    assert rows[-1][1] > 1.005
    # the last sample is the end of the arc: L = theta (in degrees), within
    # the quadrature's weight sum
    assert rows[-1][6] == pytest.approx(math.degrees(theta), rel=1e-8)


def test_file_layout_from_python(tmp_path):
    d, ctx = make_problem()
    path = tmp_path / "traj.txt"
    ctx.outputFilename = str(path)
    ctx.outputNbOfPoints = 500
    assert _main.propagate(d, ctx, False, None) == 1
    text, lines = read_trajectory(path)
    assert lines[0] == "%"
    assert lines[1].startswith("%     t (MJD)                  p[DU]                ex[-]")
    assert "             lsma              lex" in lines[1]
    assert lines[1].endswith("          |u|          uT          uN          uW          psi(deg)          xi(deg)")
    assert text.endswith("\n\n%END\n")
    rows = sample_rows(lines)
    assert all(len(r) == 1 + 6 + 1 + 7 + 1 + 5 for r in rows)
    # the first line is the initial point at time 0, written unscaled
    assert lines[2].startswith("    0.00000000000 ")
    assert rows[0][1:8] == [1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0]
    assert rows[0][8:15] == [1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0]
    # the time column is the scaled thrust time over 86400
    assert rows[-1][0] > 0.0
    # throttle column: always full thrust
    assert all(r[15] == 1.0 for r in rows)


def test_keplerian_output_without_costates(tmp_path):
    d, ctx = make_problem(theta=0.2)
    path = tmp_path / "kep.txt"
    ctx.outputFilename = str(path)
    ctx.outputFormat = _main.OrbitRepresentation.D_KEPLERIAN
    ctx.outputCostates = False
    ctx.outputNbOfPoints = 300
    assert _main.propagate(d, ctx, False, None) == 1
    _, lines = read_trajectory(path)
    assert lines[1].startswith("%     t (MJD)                   sma[m]                ecc[-]             inc[deg]")
    assert "lsma" not in lines[1]
    rows = sample_rows(lines)
    assert all(len(r) == 1 + 6 + 1 + 1 + 5 for r in rows)
    last = rows[-1]
    assert last[2] < 1e-8          # eccentricity
    assert last[3] == 0.0          # inclination in degrees
    assert last[6] == pytest.approx(math.degrees(0.2), rel=1e-8)   # cumulated longitude


def test_every_integrator_step_with_negative_density(tmp_path):
    d, ctx = make_problem()
    path = tmp_path / "steps.txt"
    ctx.outputFilename = str(path)
    ctx.outputNbOfPoints = -1
    assert _main.propagate(d, ctx, False, None) == 1
    rows = sample_rows(read_trajectory(path)[1])
    # the initial point twice (before the integration and at its start
    # callback), then one line per accepted step
    assert len(rows) >= 3
    assert rows[0] == rows[1]
    times = [r[0] for r in rows]
    assert times == sorted(times)


def test_empty_filename_writes_nothing_but_integrates(tmp_path, capfd):
    d, ctx = make_problem()
    ctx.outputFilename = ""
    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        assert _main.propagate(d, ctx, True, None) == 1
    finally:
        os.chdir(cwd)
    out = capfd.readouterr().out
    assert "Writing trajectory to file" not in out
    assert os.listdir(tmp_path) == []


def test_verbose_lines(tmp_path, capfd):
    d, ctx = make_problem(a=3.0, mass=2.0, theta=0.0)
    ctx.outputFilename = str(tmp_path / "v.txt")
    assert ctx.outputFormat == _main.OrbitRepresentation.D_EQUINOCTIAL
    assert _main.propagate(d, ctx, True, None) == 1
    out = capfd.readouterr().out
    lines = out.split("\n")
    assert lines[0] == "Propagating: theta0=0. thetaf=0.000000, format=4"
    # no rescaling from Python: the initial vector as given
    y = [3.0, 0, 0, 0, 0, 0, 2.0, 1.0, 0, 0, 0, 0, 0, 1.0, 0.0, 0]
    assert lines[1] == "S0 = [" + "".join("%18.12f " % v for v in y) + "]"
    assert lines[2] == "Writing trajectory to file"
    # theta = 0: nothing moves
    rows = sample_rows(read_trajectory(tmp_path / "v.txt")[1])
    assert rows[-1][1] == 3.0 and rows[-1][7] == 2.0


def test_quiet_run_prints_nothing(tmp_path, capfd):
    d, ctx = make_problem()
    ctx.outputFilename = str(tmp_path / "q.txt")
    assert _main.propagate(d, ctx, False, None) == 1
    assert capfd.readouterr().out == ""


def test_arguments_are_left_unchanged(tmp_path):
    d, ctx = make_problem()
    ctx.outputFilename = str(tmp_path / "u.txt")
    before = (ctx.getInitialGuess(), ctx.initguess_duration, d.state0.sma, d.state0.mass)
    _main.propagate(d, ctx, False, None)
    assert (ctx.getInitialGuess(), ctx.initguess_duration, d.state0.sma, d.state0.mass) == before


@pytest.mark.parametrize("final", [0.0, 1, [0.0] * 16, "x"])
def test_final_state_buffer_accepts_only_none(final):
    d, ctx = make_problem()
    with pytest.raises(TypeError):
        _main.propagate(d, ctx, False, final)


def test_missing_or_misplaced_arguments_raise_type_error():
    d, ctx = make_problem()
    with pytest.raises(TypeError):
        _main.propagate(d, ctx, False)
    with pytest.raises(TypeError):
        _main.propagate(ctx, d, False, None)


def test_unwritable_file_reports_and_keeps_the_result(tmp_path, capfd):
    d, ctx = make_problem()
    ctx.outputFilename = str(tmp_path / "missing-dir" / "t.txt")
    assert _main.propagate(d, ctx, False, None) == 1
    assert capfd.readouterr().out == "   Failed writing solution to file!\n"


def failing_problems():
    # zero initial mass
    d, ctx = make_problem(mass=0.0)
    yield "zero mass", d, ctx
    # all costates zero: no thrust direction
    d, ctx = make_problem(lam=(0.0, 0.0, 0.0, 0.0, 0.0))
    yield "no direction", d, ctx
    # hyperbolic initial state from the Keplerian constructor
    d, ctx = make_problem()
    d.state0 = _main.State(-2.0, 1.5, 0.0, 0.0, 0.0, 0.1, None, 1.0)
    d.state0.mass = 1.0
    yield "hyperbolic", d, ctx
    # not-a-number costate and longitude
    d, ctx = make_problem(lam=(float("nan"), 0.0, 0.0, 0.0, 0.0))
    yield "nan costate", d, ctx
    d, ctx = make_problem(theta=float("inf"))
    yield "infinite theta", d, ctx
    # default records: everything zero
    yield "defaults", _main.LtProblemDefinition(), _main.LtProblemContext()


@pytest.mark.parametrize("name,d,ctx", list(failing_problems()), ids=lambda v: v if isinstance(v, str) else "")
def test_bad_input_is_reported_not_fatal(tmp_path, capfd, name, d, ctx):
    path = tmp_path / "bad.txt"
    ctx.outputFilename = str(path)
    assert _main.propagate(d, ctx, False, None) == 0
    out = capfd.readouterr().out
    assert "Exception during propagation\n" in out
    assert not path.exists()


def test_absurd_output_density_is_refused(tmp_path, capfd):
    d, ctx = make_problem(theta=1.0)
    path = tmp_path / "dense.txt"
    ctx.outputFilename = str(path)
    ctx.outputNbOfPoints = 2**31 - 1
    assert _main.propagate(d, ctx, False, None) == 0
    out = capfd.readouterr().out
    assert "*** More than 20000000 output samples requested" in out
    assert out.endswith("Exception during propagation\n")
    assert not path.exists()


def test_negative_theta_runs_backwards_in_longitude(tmp_path):
    # A negative arc length is not a transfer, but it must not hang or crash:
    # the longitude falls, no sample can be spaced along it, and only the
    # initial point is written.
    d, ctx = make_problem(theta=-0.05)
    path = tmp_path / "neg.txt"
    ctx.outputFilename = str(path)
    assert _main.propagate(d, ctx, False, None) == 1
    rows = sample_rows(read_trajectory(path)[1])
    assert len(rows) == 1
    assert rows[0][1] == 1.0
