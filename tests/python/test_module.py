"""The Python face of the module: enumerations, records, State and converters."""
import math

import pytest

import _main

ArgumentError = TypeError  # Boost.Python's argument mismatch derives from TypeError


def test_enumerations_are_exported_with_their_values():
    assert _main.C_SMA_ECC_INC_AOP == _main.TerminalConstraintType.C_SMA_ECC_INC_AOP
    assert int(_main.C_SMA_ECC_INC_AOP) == 3
    assert [int(getattr(_main, n)) for n in
            ("C_ENERGY", "C_ORBIT", "C_SMA_ECC_INC", "C_SMA_ECC_INC_AOP", "C_SMA_ECC_INC_RAAN")] == [0, 1, 2, 3, 4]
    assert int(_main.D_EQUINOCTIAL) == 4
    assert int(_main.D_KEPLERIAN) == 1
    assert _main.OrbitRepresentation.D_KEPLERIAN == _main.D_KEPLERIAN


def test_module_functions_carry_their_docstrings():
    assert "Propagate a minimum-time solution" in _main.propagate.__doc__
    assert "Solve the low-thrust average minimum-time optimal control problem" in _main.solve.__doc__
    assert "Read XML problem context file" in _main.readXml.__doc__


def test_context_defaults():
    c = _main.LtProblemContext()
    assert c.sProblemName == ""
    assert c.rTol == 1e-8
    assert c.maxIter == 100
    assert c.verbose == 0
    assert c.outputFormat == _main.D_EQUINOCTIAL
    assert c.outputCostates is True
    assert c.outputNbOfPoints == 100
    assert c.outputFilename == "" and c.reportFilename == ""
    assert c.initGuessMultiStart is False
    assert c.initGuessMultiStartMaxAttempts == 0
    assert c.initguess == [0.0] * 7
    assert c.initguess_duration == 0.0


def test_definition_thruster_spacecraft_solution_defaults():
    d = _main.LtProblemDefinition()
    assert d.constraintType == _main.C_ENERGY
    assert int(d.dynamicalFormulation) == 0
    assert d.mu == 0.0 and d.cj2 == 0.0 and d.radius == 0.0
    assert d.spacecraft.mass == 1.0 and d.spacecraft.name == ""
    assert d.spacecraft.propulsion.Fth == 0.0 and d.spacecraft.propulsion.eff == 1.0
    t = _main.ThrusterData(0.5, 30000.0)
    assert (t.Fth, t.g0Isp, t.eff, t.maxSEPFth, t.rscale) == (0.5, 30000.0, 1.0, 0.0, 1.0)
    sc = _main.SpacecraftData("sc", t, 1000.0)
    assert (sc.name, sc.mass, sc.propulsion.Fth) == ("sc", 1000.0, 0.5)
    assert not hasattr(sc, "dryMass")
    sol = _main.LtProblemSolution()
    assert sol.solution == [0.0] * 7
    assert (sol.dvcost, sol.duration, sol.nbRevolutions, sol.finalLongitude, sol.res) == (0, 0, 0, 0, 0)
    for hidden in ("dmcost", "finalState", "scaling"):
        assert not hasattr(sol, hidden)


def test_state_defaults_and_setters():
    s = _main.State()
    assert int(s.type) == 0 and s.mass == 0.0
    assert (s.sma, s.eccentricity, s.inclination, s.argumentOfPericenter,
            s.rightAscensionOfAscendingNode) == (0, 0, 0, 0, 0)
    s.setSma(7e6)
    assert s.getSma() == 7e6 and s.sma == 7e6
    s.inclination = 0.5
    s.eccentricity = 0.01
    s.argumentOfPericenter = 1.0
    s.rightAscensionOfAscendingNode = 2.0
    s.setMass(12.5)
    assert (s.inclination, s.eccentricity, s.argumentOfPericenter,
            s.rightAscensionOfAscendingNode, s.mass) == (0.5, 0.01, 1.0, 2.0, 12.5)
    s.type = _main.D_KEPLERIAN
    assert s.type == _main.D_KEPLERIAN


def test_class_typed_attributes_are_references_into_their_owner():
    d = _main.LtProblemDefinition()
    d.spacecraft.mass = 900
    assert d.spacecraft.mass == 900
    d.spacecraft.propulsion.Fth = 0.25
    assert d.spacecraft.propulsion.Fth == 0.25
    s = d.state0
    s.mass = 5
    assert d.state0.mass == 5
    d.statef.sma = 4.2e7
    assert d.statef.sma == 4.2e7
    # The reference keeps its owner alive.
    s = _main.LtProblemDefinition().state0
    s.mass = 3
    assert s.mass == 3


def test_assigning_a_class_typed_attribute_copies_the_value():
    d = _main.LtProblemDefinition()
    sc = _main.SpacecraftData("probe", _main.ThrusterData(0.1, 20000.0), 500.0)
    d.spacecraft = sc
    sc.mass = 1.0
    assert d.spacecraft.mass == 500.0 and d.spacecraft.name == "probe"


@pytest.mark.parametrize("obj, attr, value", [
    (_main.LtProblemSolution(), "duration", 1.0),
    (_main.LtProblemSolution(), "solution", [0.0] * 7),
    (_main.LtProblemSolution(), "finalLongitude", 1.0),
])
def test_read_only_attributes(obj, attr, value):
    with pytest.raises(AttributeError):
        setattr(obj, attr, value)


def test_objective_has_no_python_conversion():
    d = _main.LtProblemDefinition()
    with pytest.raises(TypeError):
        d.objtype
    with pytest.raises(TypeError):
        d.objtype = 0


@pytest.mark.parametrize("attr, good, bad", [
    ("outputFormat", _main.D_KEPLERIAN, 1),
    ("constraintType", _main.C_ORBIT, 1),
    ("dynamicalFormulation", _main.D_EQUINOCTIAL, 4),
])
def test_enumeration_attributes_accept_only_members(attr, good, bad):
    obj = _main.LtProblemContext() if attr == "outputFormat" else _main.LtProblemDefinition()
    setattr(obj, attr, good)
    assert getattr(obj, attr) == good
    with pytest.raises(TypeError):
        setattr(obj, attr, bad)


def test_seven_number_guess_order():
    c = _main.LtProblemContext()
    c.setInitialGuess(1, 2, 3, 4, 5, 6, 7)
    assert c.getInitialGuess() == [1, 2, 3, 4, 5, 7, 6]
    assert c.initguess_duration == 6


def test_list_and_array_forms_leave_the_theta_guess_alone():
    c = _main.LtProblemContext()
    c.setInitialGuess(0, 0, 0, 0, 0, 42, 0)
    c.setInitialGuess([1, 2, 3, 4, 5, 6, 7])
    assert c.initguess == [1, 2, 3, 4, 5, 6, 7]
    c.initguess = (7, 6, 5, 4, 3, 2, 1)
    assert c.getInitialGuess() == [7, 6, 5, 4, 3, 2, 1]
    assert c.initguess_duration == 42
    c.setInitialGuess([1, 2, 3, 4, 5, 6, 7, 8])  # extra items are ignored
    assert c.initguess == [1, 2, 3, 4, 5, 6, 7]


def test_list_form_refuses_tuples_short_lists_and_non_numbers():
    c = _main.LtProblemContext()
    with pytest.raises(TypeError):
        c.setInitialGuess((1, 2, 3, 4, 5, 6, 7))
    with pytest.raises(ValueError, match="seven"):
        c.setInitialGuess([1, 2, 3])
    with pytest.raises(TypeError):
        c.setInitialGuess([1, 2, 3, 4, 5, 6, "x"])
    assert c.initguess == [0.0] * 7


def test_reading_the_guess_returns_a_new_list():
    c = _main.LtProblemContext()
    g = c.initguess
    g[0] = 99
    assert c.initguess[0] == 0


@pytest.mark.parametrize("value, lines", [
    ([1, 2, 3], ["from_python_sequence fail (check_size)"]),
    ("abcdefg", ["from_python_sequence fail"]),
    (b"abcdefg", ["from_python_sequence fail"]),
    (42, ["from_python_sequence fail"]),
    ([1, 2, 3, 4, 5, 6, "x"], ["all_elements_convertible FAIL",
                               "from_python_sequence fail (all_elements_convertible)"]),
    (iter([1, 2, 3, 4, 5, 6, 7]), ["from_python_sequence fail (obj_size < 0)"]),
    (_main.LtProblemContext(), ["from_python_sequence fail"]),
])
def test_fixed_size_converter_refusals(capfd, value, lines):
    c = _main.LtProblemContext()
    with pytest.raises(TypeError):
        c.initguess = value
    out = capfd.readouterr().out.splitlines()
    assert out == lines
    assert c.initguess == [0.0] * 7


@pytest.mark.parametrize("value, lines", [
    ((1, 2, 3, 4, 5, 6, 7), ["all_elements_convertible OK", "check"]),
    ([1.5] * 7, ["all_elements_convertible OK", "check"]),
    (range(7), ["all_elements_convertible OK"]),
])
def test_fixed_size_converter_accepts_sequences(capfd, value, lines):
    c = _main.LtProblemContext()
    c.initguess = value
    assert c.initguess == [float(v) for v in value]
    assert capfd.readouterr().out.splitlines() == lines


def test_sequence_without_iteration_is_refused(capfd):
    class LenOnly:
        def __len__(self):
            return 7

        def __getitem__(self, k):
            raise TypeError("no items")

    # Has __len__ and __getitem__, so it is iterable via the sequence protocol;
    # its items cannot be read, which the element check reports.
    c = _main.LtProblemContext()
    with pytest.raises(TypeError):
        c.initguess = LenOnly()
    assert capfd.readouterr().out.splitlines() == [
        "all_elements_convertible FAIL", "from_python_sequence fail (all_elements_convertible)"]


def test_constructors_without_arguments_are_refused():
    with pytest.raises(TypeError):
        _main.ThrusterData()
    with pytest.raises(TypeError):
        _main.SpacecraftData()
    with pytest.raises(TypeError):
        _main.SpacecraftData("sc", 1.0, 2.0)
    with pytest.raises(TypeError):
        _main.LtProblemContext(1)


@pytest.mark.parametrize("call", [
    lambda: _main.solve(1, 2, 3, 4),
    lambda: _main.propagate(_main.LtProblemDefinition(), _main.LtProblemContext(), False, 1.5),
    lambda: _main.readXml(42),
    lambda: _main.State("a", 0, 0, 0, 0, 0, None, 1.0),
    lambda: _main.LtProblemContext().setInitialGuess(1, 2, 3),
    lambda: setattr(_main.LtProblemDefinition(), "mu", "big"),
    lambda: setattr(_main.LtProblemDefinition(), "spacecraft", 3),
])
def test_wrong_argument_types_raise_type_error(call):
    with pytest.raises(TypeError):
        call()
