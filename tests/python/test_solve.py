"""Minimum-time transfers end to end, checked against physics rather than
against the library's own formulas."""
import math
import os

import pytest

import _main

MU = 398600.4418e9
RE = 6378137.0
G0 = 9.80665

# The 24-point Gauss-Legendre rule used by the orbit averaging, positive half
# (the rule is symmetric to the precision that matters here).
GL_NODES = [0.9951872200862402, 0.9747285557273185, 0.9382745523044702, 0.8864155267671706,
            0.8200019861007779, 0.7401241915325661, 0.6480936519476872, 0.545421471387437,
            0.4337935076261099, 0.3150426796961675, 0.1911188674736165, 0.0640568928626056]
GL_WEIGHTS = [0.0061706176387379, 0.014265691051189, 0.0221387219233359, 0.0296492910610061,
              0.0366732412645789, 0.0430950806102819, 0.0488093260801002, 0.053722135055175,
              0.0577528340269587, 0.0608352364639059, 0.0629187281734143, 0.0639690976733761]


def circular_state(a, inc=0.0, raan=0.0, mass=0.0):
    s = _main.State(a, 0.0, inc, 0.0, raan, 0.0, None, MU)
    s.mass = mass
    return s


def make_problem(a0, af, inc0=0.0, incf=0.0, mass=1000.0, thrust=0.5, isp=3000.0, j2=0.0,
                 constraint=_main.C_ORBIT):
    d = _main.LtProblemDefinition()
    d.mu = MU
    d.radius = RE
    d.cj2 = j2
    d.spacecraft = _main.SpacecraftData("sc", _main.ThrusterData(thrust, isp * G0), mass)
    d.constraintType = constraint
    d.state0 = circular_state(a0, inc0, mass=mass)
    d.statef = circular_state(af, incf)
    return d


def context(guess, theta):
    c = _main.LtProblemContext()
    c.setInitialGuess(guess[0], guess[1], guess[2], guess[3], guess[4], theta, guess[5])
    return c


def solve(d, c, verbose=False):
    s = _main.LtProblemSolution()
    r = _main.solve(d, c, s, verbose)
    return r, s


def test_coplanar_circle_to_circle_matches_the_closed_form():
    # Tangential thrust on a circle: dv/dt = -F/m for v = sqrt(mu/a), so the
    # velocity increment of the spiral is the difference of circular speeds.
    a0, af, m0, thrust, isp = 7000e3, 42164e3, 1000.0, 0.5, 3000.0
    d = make_problem(a0, af, mass=m0, thrust=thrust, isp=isp)
    r, s = solve(d, context([1, 0, 0, 0, 0, -1], 8.4))
    assert r == 0 and _main.isSolutionUsable(s.res)
    dv = math.sqrt(MU / a0) - math.sqrt(MU / af)
    assert s.dvcost == pytest.approx(dv, rel=1e-6)
    # Rocket equation at constant thrust: propellant and burn time.
    c = isp * G0
    mf = m0 * math.exp(-dv / c)
    assert s.duration == pytest.approx((m0 - mf) / (thrust / c) / 86400.0, rel=1e-6)
    # The revolutions follow from the spiral: dL/dv = -(n / (F/m)) ... integrate
    # numerically over the rocket equation, L = int n dt with a(v) = mu / v^2.
    steps = 20000
    total = 0.0
    for k in range(steps):
        v = math.sqrt(MU / a0) - (k + 0.5) * dv / steps
        m = m0 * math.exp(-(math.sqrt(MU / a0) - v) / c)
        a = MU / v ** 2
        total += math.sqrt(MU / a ** 3) * (m / thrust) * dv / steps
    assert s.nbRevolutions == pytest.approx(total / (2 * math.pi), rel=1e-5)


def test_pure_plane_change_follows_edelbaum():
    # Between circles of the same radius, out-of-plane thrust reversed at the
    # antinodes gives di/dt = <|cos u|> (F/m) / v.  Over a full revolution
    # <|cos u|> = 2/pi, Edelbaum's dv = (pi/2) v di.  The averaging uses the
    # fixed 24-point rule, whose mean of |cos| exceeds 2/pi by 0.475 % (the
    # integrand has kinks at the antinodes), so the solved transfer is that
    # much cheaper.  Both figures are checked.
    a = 42164e3
    di = math.radians(1.0)
    d = make_problem(a, a, inc0=di, incf=0.0)
    r, s = solve(d, context([0, 0, 0, -2, 0, 0], math.pi / 2 * di))
    assert r == 0
    v = math.sqrt(MU / a)
    mean_abs_cos = 2 * sum(w * abs(math.cos(math.pi * x)) for x, w in zip(GL_NODES, GL_WEIGHTS))
    assert s.dvcost == pytest.approx(v * di / mean_abs_cos, rel=1e-3)
    assert s.dvcost == pytest.approx(math.pi / 2 * v * di, rel=1e-2)


def test_node_drift_follows_the_secular_j2_rate(tmp_path):
    # Orbit raising with only the final semi-major axis fixed: the thrust stays
    # tangential, and the node moves only by J2:
    #   dRAAN/dt = -1.5 n J2 (R/p)^2 cos i.
    j2 = 1.08263e-3
    inc = math.radians(28.5)
    d = make_problem(7000e3, 8000e3, inc0=inc, incf=inc, mass=1500.0, thrust=1.0, isp=3000.0,
                     j2=j2, constraint=_main.C_ENERGY)
    c = context([0.6, 0, 0, 0, 0, -0.05], 0.078)
    c.outputFilename = str(tmp_path / "j2.txt")
    c.outputFormat = _main.D_KEPLERIAN
    c.outputCostates = False
    c.outputNbOfPoints = 10
    c.reportFilename = str(tmp_path / "j2.xml")
    r, s = solve(d, c)
    assert r == 0

    rows = []
    with open(c.outputFilename) as f:
        for line in f:
            if line.strip() and not line.startswith("%"):
                rows.append([float(x) for x in line.split()[:8]])
    assert len(rows) > 100
    expected = 0.0
    for r0, r1 in zip(rows, rows[1:]):
        rate = []
        for t, a, e, i_deg, *_ in (r0, r1):
            p = a * (1 - e * e)
            n = math.sqrt(MU / a ** 3)
            rate.append(-1.5 * n * j2 * (RE / p) ** 2 * math.cos(math.radians(i_deg)))
        expected += 0.5 * (rate[0] + rate[1]) * (r1[0] - r0[0]) * 86400.0
    report = open(c.reportFilename).read()
    hx, hy = (float(report.split(f"<{k}>")[1].split("<")[0]) for k in ("hx", "hy"))
    drift = math.atan2(hy, hx)  # the initial node is 0
    assert expected < -0.1  # tens of degrees westward over the transfer
    assert drift == pytest.approx(expected, rel=0.01)
    # The trajectory file's node column agrees with the final state.
    assert math.radians(rows[-1][5]) == pytest.approx(drift, abs=1e-6)


def test_solving_twice_gives_identical_results():
    d = make_problem(7000e3, 42164e3)
    results = [solve(d, context([1, 0, 0, 0, 0, -1], 8.4))[1] for _ in range(2)]
    assert results[0].solution == results[1].solution
    assert results[0].dvcost == results[1].dvcost
    assert results[0].duration == results[1].duration


def test_multistart_recovers_from_a_poor_guess(capfd):
    # Zero costates leave the thrust direction undefined: the first attempt
    # fails at its starting point, the random restarts find the transfer.
    d = make_problem(7000e3, 42164e3)
    c = context([0, 0, 0, 0, 0, 0], 0.0)
    c.initGuessMultiStart = True
    c.initGuessMultiStartMaxAttempts = 10
    r, s = solve(d, c, verbose=True)
    out = capfd.readouterr().out
    attempts = out.count("MULTISTART #")
    assert r == 0
    assert 1 < attempts <= 10
    assert "xInitguess = " in out
    assert s.dvcost == pytest.approx(math.sqrt(MU / 7000e3) - math.sqrt(MU / 42164e3), rel=1e-6)


def test_without_multistart_a_failure_changes_only_res():
    d = make_problem(7000e3, 42164e3)
    c = context([0, 0, 0, 0, 0, 0], 0.0)
    r, s = solve(d, c)
    assert r == -1
    assert s.res != 0
    assert s.dvcost == 0 and s.duration == 0 and s.solution == [0.0] * 7


def test_verbose_summary_and_report(tmp_path, capfd):
    d = make_problem(7000e3, 42164e3)
    c = context([1, 0, 0, 0, 0, -1], 8.4)
    c.reportFilename = str(tmp_path / "report.xml")
    r, s = solve(d, c, verbose=True)
    assert r == 0
    out = capfd.readouterr().out
    for line in ("Initializing Dynamics...", "Initializing Constraints...", "Initializing NLP...",
                 "Solving...", "Solution:", "   tof       = %.3f days" % s.duration,
                 "   dv        = %.3f m/s" % s.dvcost):
        assert line in out.splitlines()
    report = open(c.reportFilename).read().splitlines()
    assert report[0] == "<solution>" and report[-1] == "</solution>"
    assert "   <constraint>C_ORBIT</constraint>" in report
    assert "   <dv unit=m/s>%.3f</dv>" % s.dvcost in report


def test_quiet_solve_prints_nothing_of_its_own(capfd):
    d = make_problem(7000e3, 42164e3)
    r, _ = solve(d, context([1, 0, 0, 0, 0, -1], 8.4))
    assert r == 0
    out = capfd.readouterr().out
    # Only the Newton solver's own warnings (error level 1) may appear.
    for text in ("Initializing", "Solving", "Solution:", "Propagating", "res =", "dv "):
        assert text not in out


def test_unopenable_report_path_leaves_the_result(tmp_path):
    d = make_problem(7000e3, 42164e3)
    c = context([1, 0, 0, 0, 0, -1], 8.4)
    c.reportFilename = str(tmp_path / "missing" / "dir" / "report.xml")
    r, s = solve(d, c)
    assert r == 0 and s.dvcost > 0
    assert not os.path.exists(c.reportFilename)


def test_callers_objects_are_not_changed():
    d = make_problem(7000e3, 42164e3)
    c = context([1, 0, 0, 0, 0, -1], 8.4)
    r, _ = solve(d, c)
    assert r == 0
    assert c.getInitialGuess() == [1, 0, 0, 0, 0, -1, 8.4]
    assert d.state0.mass == 1000.0


def test_unknown_constraint_type_raises():
    d = make_problem(7000e3, 42164e3)
    d.constraintType = _main.TerminalConstraintType(7)
    with pytest.raises(RuntimeError, match="Unknown constraint type!"):
        solve(d, context([1, 0, 0, 0, 0, -1], 8.4))


@pytest.mark.parametrize("mass", [0.0, 1e-15])
def test_zero_mass_raises(mass):
    d = make_problem(7000e3, 42164e3)
    d.state0.mass = mass
    with pytest.raises(RuntimeError, match="TDynamicsEquinoctial: mass is zero in SetInitialConditions!"):
        solve(d, context([1, 0, 0, 0, 0, -1], 8.4))


@pytest.mark.parametrize("guess, theta, field", [
    ([float("nan"), 0, 0, 0, 0, -1], 8.4, "initguess"),
    ([1, 0, 0, 0, 0, -1], float("inf"), "initguess_duration"),
])
def test_non_finite_guesses_are_refused(guess, theta, field):
    # Before any work, naming the field, as other bad values of the
    # context are (they used to end the attempt as "no transfer").
    d = make_problem(7000e3, 42164e3)
    s = _main.LtProblemSolution()
    with pytest.raises(RuntimeError, match=f"Invalid problem definition: {field} must be finite"):
        with _main.silenceMessages():
            _main.solve(d, context(guess, theta), s, False)
    assert s.res == 0 and s.dvcost == 0


def test_an_absurd_theta_guess_ends_the_attempt():
    # theta is clamped to the burn time of the whole mass, beyond which the
    # mass vanishes: no transfer, and the record says only why.
    d = make_problem(7000e3, 42164e3)
    r, s = solve(d, context([1, 0, 0, 0, 0, -1], 1e9))
    assert r == -1
    assert not _main.isSolutionUsable(s.res)
    assert s.dvcost == 0 and s.duration == 0 and s.solution == [0.0] * 7


def test_a_huge_costate_is_clamped_into_the_box_and_solves():
    # The guess is clamped into [-1, 1] before Newton's method starts: 1e300
    # is read as 1 and the transfer (the tangential spiral) is found.
    d = make_problem(7000e3, 42164e3)
    r, s = solve(d, context([1, 1e300, 0, 0, 0, -1], 8.4))
    assert r == 0 and _main.isSolutionUsable(s.res)
    assert s.dvcost == pytest.approx(math.sqrt(MU / 7000e3) - math.sqrt(MU / 42164e3), rel=1e-6)


@pytest.mark.parametrize("field, value, words", [
    ("thrust", 0.0, "spacecraft.propulsion.Fth must be finite and positive"),
    ("isp", 0.0, "spacecraft.propulsion.g0Isp must be finite and positive"),
    ("mu", 0.0, "mu must be finite and positive"),
    ("mu", float("nan"), "mu must be finite and positive"),
    ("a0", -7000e3, "state0 semi-major axis must be finite and positive"),
])
def test_degenerate_problems_are_refused_naming_the_field(field, value, words):
    kwargs = {}
    if field in ("thrust", "isp"):
        kwargs[field] = value
    d = make_problem(7000e3, 42164e3, **kwargs)
    if field == "mu":
        d.mu = value
    if field == "a0":
        d.state0.setSma(value)
    s = _main.LtProblemSolution()
    with pytest.raises(RuntimeError, match=words):
        _main.solve(d, context([1, 0, 0, 0, 0, -1], 8.4), s, False)
    assert s.res == 0 and s.dvcost == 0
