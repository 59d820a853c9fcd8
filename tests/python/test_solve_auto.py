"""The guess-free solve: transfers found without a costate guess are real
transfers (integrated once more, independently, against the target and the
transversality conditions), the same the guess-given solve converges to from
next to them, and found the cheap way where a cheap way exists."""
import math
import os
import sys

import pytest

import _main

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "bench", "python"))
import auto_suite  # noqa: E402  (the seeded suite of the benchmark)

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples")
MU = 398600.4418e9
G0 = 9.80665


def solve_auto(d, c=None, verbose=False):
    s = _main.LtProblemSolution()
    return _main.solveAuto(d, c or _main.LtProblemContext(), s, verbose), s


def without_guess(c):
    c.setInitialGuess(0, 0, 0, 0, 0, 0, 0)
    c.initGuessMultiStart = False
    c.outputFilename = ""
    c.reportFilename = ""
    return c


@pytest.mark.parametrize("name", ["leo_geo_coplanar.xml", "leo_geo_inclined.xml", "gto_geo.xml"])
def test_bundled_examples_without_their_guesses(name):
    # The example files carry converged guesses: solved from them, and
    # without any, the answers are the same transfer.
    d, c = _main.readXml(os.path.join(EXAMPLES, name))
    c.outputFilename = ""
    c.reportFilename = ""
    c.verbose = 0
    c.clampGuess = False
    given = _main.LtProblemSolution()
    assert _main.solve(d, c, given, False) == 0
    r, s = solve_auto(d, without_guess(c))
    assert r == 0
    assert s.dvcost == pytest.approx(given.dvcost, rel=1e-8)
    assert s.duration == pytest.approx(given.duration, rel=1e-8)
    assert s.foundBy == ("closed-form" if name == "leo_geo_coplanar.xml" else "continuation")
    assert 1 <= s.stages <= s.attempts


def test_coplanar_circles_take_the_closed_form_and_one_newton_solve():
    d = auto_suite.Case(0, "raise-plane", (7000.0, 0.0, 0.0, 0.0, 0.0),
                        (42164.0, 0.0, 0.0, 0.0, 0.0), _main.C_ORBIT, 1000.0, 0.5, 3000.0,
                        0.0).definition()
    r, s = solve_auto(d)
    assert r == 0
    assert (s.foundBy, s.stages, s.attempts) == ("closed-form", 1, 1)
    # Tangential thrust on a circle: dv is the difference of circular speeds.
    assert s.dvcost == pytest.approx(math.sqrt(MU / 7000e3) - math.sqrt(MU / 42164e3), rel=1e-8)


def test_an_equatorial_start_with_a_free_node_takes_any_node(tmp_path):
    # From the equator every final node is as good (J2 included: it is
    # symmetric about the polar axis), so the user's form has a family of
    # answers and a singular Jacobian along it; the answer with the node the
    # path fixed is one of them.
    case = auto_suite.Case(266, "raise-plane", (6825.2, 0.0, 0.0, 0.0, 165.8),
                           (36291.5, 0.0, 8.83, 0.0, 2.37), _main.C_SMA_ECC_INC, 1645.6, 0.1059,
                           1631.0, auto_suite.J2)
    r, s = solve_auto(case.definition())
    assert r == 0, case
    ok, why = auto_suite.verify(case, s, workdir=str(tmp_path))
    assert ok, why


# Two transfers of each kind of the benchmark's suite (every kind of target,
# J2 on one of each pair).
LEAN = auto_suite.make_suite(14)


@pytest.mark.parametrize("case", LEAN, ids=[f"{c.index}-{c.kind}" for c in LEAN])
def test_suite_transfers_are_real(case, tmp_path, auto_answer):
    r, s = auto_answer(case)
    assert r == 0, case
    ok, why = auto_suite.verify(case, s, workdir=str(tmp_path))
    assert ok, f"{why}: {case}"
    assert s.foundBy in ("closed-form", "continuation", "multi-start")
    assert 1 <= s.stages and s.stages <= s.attempts
    assert _main.isSolutionUsable(s.res)


@pytest.mark.parametrize("index", [1, 5, 6, 12])
def test_the_guess_given_solve_agrees_from_next_to_the_answer(index, auto_answer):
    # Started next to the answer (each unknown moved by 1e-6 of itself) and
    # not clamped into the starting box, the solve converges to the same dv.
    # (Targets that are regular for the constraint kind: at a circular target
    # the kinds fixing e^2 have no regular Jacobian, which is why the
    # guess-free solve poses them differently.)
    case = LEAN[index]
    d = case.definition()
    r, s = auto_answer(case)
    assert r == 0
    x = list(s.solution)
    c = _main.LtProblemContext()
    c.clampGuess = False
    c.rTol = 1e-10
    y = [v * (1.0 + (1e-6 if k % 2 else -1e-6)) for k, v in enumerate(x)]
    c.setInitialGuess(y[0], y[1], y[2], y[3], y[4], y[6], y[5])
    given = _main.LtProblemSolution()
    assert _main.solve(d, c, given, False) == 0
    assert given.dvcost == pytest.approx(s.dvcost, rel=1e-8)


def test_solution_record_fields_are_read_only_and_default():
    s = _main.LtProblemSolution()
    assert (s.foundBy, s.stages, s.attempts) == ("", 0, 0)
    for name, value in (("foundBy", "x"), ("stages", 1), ("attempts", 1)):
        with pytest.raises(AttributeError):
            setattr(s, name, value)


def test_verbose_says_how_the_answer_was_found(capfd):
    d, c = _main.readXml(os.path.join(EXAMPLES, "leo_geo_inclined.xml"))
    r, s = solve_auto(d, without_guess(c), verbose=True)
    assert r == 0
    out = capfd.readouterr().out
    assert "Solving without a guess..." in out
    assert "   dv        = %.3f m/s" % s.dvcost in out.splitlines()
    assert ("   found by  = continuation (%d stages, %d attempts)" % (s.stages, s.attempts)
            in out.splitlines())


def test_bad_input_raises_and_leaves_the_record():
    d = auto_suite.make_suite(1)[0].definition()
    d.mu = 0.0
    s = _main.LtProblemSolution()
    with pytest.raises(RuntimeError, match="mu must be finite and positive"):
        _main.solveAuto(d, _main.LtProblemContext(), s, False)
    assert s.dvcost == 0.0 and s.foundBy == ""
    with pytest.raises(TypeError):
        _main.solveAuto(None, _main.LtProblemContext(), s, False)
    with pytest.raises(TypeError):
        _main.solveAuto(auto_suite.make_suite(1)[0].definition(), _main.LtProblemContext(), None,
                        False)


@pytest.mark.parametrize("field", ["outputFilename", "reportFilename"])
def test_a_nul_in_a_file_name_is_refused_before_any_work(tmp_path, field):
    d = auto_suite.make_suite(1)[0].definition()
    c = _main.LtProblemContext()
    setattr(c, field, str(tmp_path / "cut") + "\0tail.txt")
    s = _main.LtProblemSolution()
    with pytest.raises(ValueError, match=field):
        _main.solveAuto(d, c, s, False)
    assert os.listdir(tmp_path) == [] and s.attempts == 0


def test_other_python_threads_run_while_it_works():
    # The interpreter's lock is released during the solve: a thread counting
    # in Python makes progress meanwhile.
    import threading
    d, c = _main.readXml(os.path.join(EXAMPLES, "leo_geo_inclined.xml"))
    without_guess(c)
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)

    t = threading.Thread(target=count)
    t.start()
    try:
        r, _ = solve_auto(d, c)
    finally:
        done.set()
        t.join()
    assert r == 0
    assert len(ticks) > 100


def test_unreachable_target_is_no_solution():
    # Too little propellant above the dry mass to raise LEO to GEO: every
    # path fails, nothing is reported as a transfer.
    case = auto_suite.Case(0, "raise-plane", (7000.0, 0.0, 0.0, 0.0, 0.0),
                           (42164.0, 0.0, 0.0, 0.0, 0.0), _main.C_ORBIT, 1000.0, 0.5, 3000.0, 0.0)
    d = case.definition()
    sc = _main.SpacecraftData("sc", _main.ThrusterData(0.5, 3000.0 * G0), 1000.0)
    d.spacecraft = sc
    d.spacecraft.mass = 1000.0
    # dryMass is not exposed to Python: 0.15 of the constructor's mass.  At
    # Isp 200 s the 4.47 km/s of the spiral would leave exp(-4471/1961) =
    # 10 % of the mass.
    d.spacecraft.propulsion.g0Isp = 200.0 * G0
    r, s = solve_auto(d)
    assert r == -1
    assert s.dvcost == 0.0 and s.duration == 0.0 and s.foundBy == ""
    assert s.attempts >= 1


# Plane changes that nearly reverse the orbit's sense, circle to circle
# (1500 kg, 1 N, Isp 3000 s): found by continuation, the plane turned with the
# apse raised (the standard paths follow near-circular extremals, which end
# near 130 degrees; these were found by random restarts or not at all).
# Their fastest transfers pass through very eccentric orbits.
@pytest.mark.parametrize("r0, r1, change, kind, j2", [
    (9694.0, 42164.0, 150.0, _main.C_ORBIT, 0.0),
    (7000.0, 7000.0, 170.0, _main.C_SMA_ECC_INC, 0.0),
    (9694.0, 42164.0, 150.0, _main.C_SMA_ECC_INC, auto_suite.J2),
])
def test_near_reversals_of_the_plane_are_found_by_continuation(r0, r1, change, kind, j2, tmp_path):
    case = auto_suite.Case(0, "raise-plane", (r0, 0.0, 5.0, 0.0, 0.0),
                           (r1, 0.0, 5.0 + change, 0.0, 0.0), kind, 1500.0, 1.0, 3000.0, j2)
    r, s = solve_auto(case.definition())
    assert r == 0, case
    assert s.foundBy == "continuation"
    ok, why = auto_suite.verify(case, s, workdir=str(tmp_path))
    assert ok, why
