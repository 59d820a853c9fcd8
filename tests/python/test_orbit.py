"""The State class from Python: the Keplerian constructor, its refusals, and the
element properties and setters."""
import math
import os
import subprocess
import sys
import textwrap

import pytest

import _main

MU = 398600640000000.0


def test_keplerian_constructor_fills_state():
    s = _main.State(7e6, 0.1, 0.0, 0.0, 0.0, 0.0, None, MU)
    assert int(s.type) == 63
    assert s.mass == 0.0
    assert s.sma == 7e6
    assert s.getSma() == 7e6
    assert s.eccentricity == 0.1
    assert s.inclination == 0.0
    assert s.argumentOfPericenter == 0.0
    assert s.rightAscensionOfAscendingNode == 0.0


@pytest.mark.parametrize(
    "elements",
    [
        (7e6, 0.1, 0.5, 1.0, 2.0, 0.3),
        (4.2164e7, 0.001, 0.0, 0.0, 0.0, 0.0),
        (2.4e7, 0.73, 0.12, -2.0, 4.0, 25.0),
        (1e7, 0.95, 3.0, 5.0, -1.0, -2.0),
    ],
)
def test_keplerian_constructor_reads_back_elements(elements):
    a, e, i, aop, raan, m = elements
    s = _main.State(a, e, i, aop, raan, m, None, MU)
    assert (s.sma, s.eccentricity, s.inclination, s.argumentOfPericenter,
            s.rightAscensionOfAscendingNode) == (a, e, i, aop, raan)


def test_default_state_is_zero():
    s = _main.State()
    assert int(s.type) == 0
    assert s.mass == 0.0
    assert (s.sma, s.eccentricity, s.inclination, s.argumentOfPericenter,
            s.rightAscensionOfAscendingNode) == (0.0, 0.0, 0.0, 0.0, 0.0)


@pytest.mark.parametrize("frame", [1, 2.5, object(), "EME2000", [], _main.State()])
def test_frame_other_than_none_is_refused(frame):
    with pytest.raises(TypeError):
        _main.State(7e6, 0.1, 0.0, 0.0, 0.0, 0.0, frame, MU)


@pytest.mark.parametrize(
    "elements, fragment",
    [
        ((7e6, 1.5, 0.0, 0.0, 0.0, 0.0),
         "** ERROR KeplerianOrbit ORBIT_A_E_MISMATCH_WITH_CONIC_TYPE sma=7000000.000000, "
         "e=1.500000\n   sma should be < 0 if e > 1.\n"),
        ((-7e6, 0.5, 0.0, 0.0, 0.0, 0.0),
         "** ERROR KeplerianOrbit ORBIT_A_E_MISMATCH_WITH_CONIC_TYPE sma=-7000000.000000, "
         "e=0.500000\n   sma should be < 0 if e > 1.\n"),
        ((-7e6, 2.0, 0.0, 0.0, 0.0, 1000.0), "meanToHyperbolicEccentric error!"),
    ],
)
def test_invalid_elements_raise_runtime_error_with_message(elements, fragment):
    with pytest.raises(RuntimeError) as info:
        _main.State(*elements, None, MU)
    assert str(info.value) == fragment


def test_hyperbola_is_accepted():
    s = _main.State(-8e6, 1.6, 0.5, 0.2, 0.3, 1.0, None, MU)
    assert int(s.type) == 63
    assert s.sma == -8e6


def test_wrong_argument_count_or_type_is_type_error():
    with pytest.raises(TypeError):
        _main.State(7e6, 0.1, 0.0, 0.0, 0.0, 0.0, None)
    with pytest.raises(TypeError):
        _main.State("7e6", 0.1, 0.0, 0.0, 0.0, 0.0, None, MU)


def test_non_finite_arguments_neither_hang_nor_crash():
    # Run in a child interpreter so that a hang or a crash is reported as a failure.
    code = textwrap.dedent(
        """
        import itertools, _main
        nan, inf = float("nan"), float("inf")
        base = [7e6, 0.1, 0.2, 0.3, 0.4, 0.5, None, 398600640000000.0]
        hyper = [-7e6, 2.0, 0.2, 0.3, 0.4, 0.5, None, 398600640000000.0]
        done = 0
        for args in (base, hyper):
            for k in (0, 1, 2, 3, 4, 5, 7):
                for bad in (nan, inf, -inf, 1e308):
                    a = list(args)
                    a[k] = bad
                    try:
                        s = _main.State(*a)
                        s.sma, s.eccentricity, s.inclination
                    except RuntimeError:
                        pass
                    done += 1
        print(done)
        """
    )
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            timeout=120, env=env)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip().splitlines()[-1] == str(2 * 7 * 4)


def test_setters_keep_the_elements_readable():
    s = _main.State(1.2e7, 0.3, 0.8, 0.6, -1.1, 0.9, None, MU)
    s.setSma(2.5e7)
    s.setEccentricity(0.05)
    s.setInclination(2.0)
    s.setArgumentOfPericenter(-2.5)
    s.setRightAscensionOfAscendingNode(3.0)
    s.setMass(1200.0)
    assert (s.sma, s.eccentricity, s.inclination, s.argumentOfPericenter,
            s.rightAscensionOfAscendingNode, s.mass) == (2.5e7, 0.05, 2.0, -2.5, 3.0, 1200.0)
    assert int(s.type) == 63


def test_properties_write_through_the_setters():
    s = _main.State()
    s.sma = 7e6
    s.eccentricity = 0.2
    s.inclination = 0.3
    s.argumentOfPericenter = 0.4
    s.rightAscensionOfAscendingNode = 0.5
    s.mass = 10.0
    assert s.getSma() == 7e6
    assert (s.eccentricity, s.inclination, s.argumentOfPericenter,
            s.rightAscensionOfAscendingNode, s.mass) == (0.2, 0.3, 0.4, 0.5, 10.0)
    s.type = _main.OrbitRepresentation.D_KEPLERIAN
    assert int(s.type) == 1


def test_setters_agree_with_fresh_construction():
    # The elements a setter leaves behind are those of a state built with them.
    s = _main.State(1.2e7, 0.3, 0.8, 0.6, -1.1, 0.9, None, MU)
    s.setInclination(1.7)
    fresh = _main.State(1.2e7, 0.3, 1.7, 0.6, -1.1, 0.9, None, MU)
    for name in ("sma", "eccentricity", "inclination", "argumentOfPericenter",
                 "rightAscensionOfAscendingNode"):
        assert getattr(s, name) == getattr(fresh, name)


def test_state_in_definition_is_a_reference():
    d = _main.LtProblemDefinition()
    d.state0 = _main.State(7e6, 0.1, 0.2, 0.3, 0.4, 0.0, None, MU)
    st = d.state0
    st.setEccentricity(0.25)
    assert d.state0.eccentricity == 0.25
    assert math.isclose(d.state0.sma, 7e6)
