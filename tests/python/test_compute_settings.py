"""How a solve computes: the averaging, integrator and Jacobian settings of
the context and the named presets.  The fast settings must give the answers
of the reference settings."""
import math
import os

import pytest

import _main

from conftest import EXAMPLES

MU = 398600.4418e9


def quiet_example(name):
    d, c = _main.readXml(os.path.join(EXAMPLES, name))
    c.outputFilename = ""
    c.reportFilename = ""
    c.verbose = 0
    return d, c


def solve(d, c):
    s = _main.LtProblemSolution()
    r = _main.solve(d, c, s, False)
    return r, s


def test_defaults_and_presets():
    c = _main.LtProblemContext()
    fields = ("averagingNodes", "vectorisedAveraging", "integrationMethod", "jacobianThreads",
              "variationalJacobian")
    defaults = tuple(getattr(c, f) for f in fields)
    assert defaults == (0, True, 51, 1, True)
    c.applyPreset(name="reference")
    assert tuple(getattr(c, f) for f in fields) == (0, False, 51, 1, False)
    c.applyPreset("fast")
    assert tuple(getattr(c, f) for f in fields) == defaults[:3] + (0, True)
    with pytest.raises(RuntimeError, match="Unknown preset"):
        c.applyPreset("turbo")
    with pytest.raises(TypeError):
        c.applyPreset(3)


@pytest.mark.parametrize("example", ["leo_geo_coplanar.xml", "leo_geo_inclined.xml",
                                     "gto_geo.xml"])
def test_fast_preset_gives_the_reference_answers(example):
    d, c = quiet_example(example)
    c.applyPreset("reference")
    r0, reference = solve(d, c)
    c.applyPreset("fast")
    r1, fast = solve(d, c)
    assert r0 == 0 and r1 == 0
    assert fast.dvcost == pytest.approx(reference.dvcost, rel=1e-8)
    assert fast.duration == pytest.approx(reference.duration, rel=1e-8)
    assert fast.nbRevolutions == pytest.approx(reference.nbRevolutions, rel=1e-8)
    for a, b in zip(fast.solution, reference.solution):
        assert a == pytest.approx(b, rel=1e-6, abs=1e-9)


@pytest.mark.parametrize("field, value", [("averagingNodes", 20), ("averagingNodes", -8),
                                          ("integrationMethod", 0), ("jacobianThreads", -1)])
def test_bad_settings_are_refused_by_solve_and_propagate(field, value, capfd):
    d, c = quiet_example("gto_geo.xml")
    setattr(c, field, value)
    with pytest.raises(RuntimeError, match=field):
        solve(d, c)
    if field != "jacobianThreads":
        with pytest.raises(RuntimeError, match=field):
            _main.propagate(d, c, False, None)
    capfd.readouterr()


def test_dop853_and_a_uniform_rule_solve_the_example(capfd):
    d, c = quiet_example("gto_geo.xml")
    r0, reference = solve(d, c)
    c.integrationMethod = 853
    r1, dop853 = solve(d, c)
    assert r1 == 0 and dop853.dvcost == pytest.approx(reference.dvcost, rel=1e-8)
    # A smooth transfer: the uniform rule with 48 nodes agrees with the table
    # to the table's own error (about 1.5e-5 here).
    c.integrationMethod = 51
    c.averagingNodes = 48
    c.vectorisedAveraging = True
    r2, uniform = solve(d, c)
    assert r2 == 0 and uniform.dvcost == pytest.approx(reference.dvcost, rel=5e-5)
    capfd.readouterr()


@pytest.mark.parametrize("example", ["leo_geo_coplanar.xml", "leo_geo_inclined.xml"])
def test_unclamped_start_from_a_stored_solution_gives_the_same_answer(example):
    # The stored guesses are converged solutions whose costates lie outside
    # the bounds: unclamped, the solve starts on the answer.
    d, c = quiet_example(example)
    r0, clamped = solve(d, c)
    assert c.clampGuess
    c.clampGuess = False
    r1, unclamped = solve(d, c)
    assert r0 == 0 and r1 == 0
    assert unclamped.dvcost == pytest.approx(clamped.dvcost, rel=1e-9)
