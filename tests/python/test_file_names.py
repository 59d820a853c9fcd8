"""File names that cannot name a file: a NUL character would cut the name short
at the C library and the XML parser, so such names are refused where they enter."""
import os

import pytest

import _main

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "leo_geo_coplanar.xml")


def coplanar_example():
    d, c = _main.readXml(EXAMPLE)
    c.outputFilename = ""
    c.reportFilename = ""
    return d, c


def test_read_xml_refuses_a_nul_in_the_name(tmp_path, capfd):
    real = tmp_path / "a"
    real.write_text("<problem><dynamics><mu>7</mu></dynamics></problem>")
    with pytest.raises(ValueError, match="embedded null"):
        _main.readXml(str(real) + "\0.xml")
    assert capfd.readouterr().err == ""  # nothing was parsed


@pytest.mark.parametrize("field", ["outputFilename", "reportFilename"])
def test_solve_refuses_a_nul_in_a_file_name(tmp_path, field):
    d, c = coplanar_example()
    setattr(c, field, str(tmp_path / "cut") + "\0tail.txt")
    s = _main.LtProblemSolution()
    with pytest.raises(ValueError, match=field):
        _main.solve(d, c, s, False)
    assert os.listdir(tmp_path) == []


def scaled_spiral():
    # A short tangential spiral in scaled units (mu = 1, a = 1, m = 1), the
    # units propagate works in from Python.
    d = _main.LtProblemDefinition()
    d.mu = 1.0
    d.state0 = _main.State(1.0, 0.0, 0.0, 0.0, 0.0, 0.0, None, 1.0)
    d.state0.mass = 1.0
    d.spacecraft = _main.SpacecraftData("probe", _main.ThrusterData(1.0, 1.0), 1.0)
    c = _main.LtProblemContext()
    c.setInitialGuess(1.0, 0.0, 0.0, 0.0, 0.0, 0.1, 1.0)
    return d, c


def test_propagate_refuses_a_nul_in_its_trajectory_name(tmp_path):
    d, c = scaled_spiral()
    c.outputFilename = str(tmp_path / "cut") + "\0tail.txt"
    with pytest.raises(ValueError, match="outputFilename"):
        _main.propagate(d, c, False, None)
    assert os.listdir(tmp_path) == []


def test_propagate_does_not_look_at_the_report_name(tmp_path):
    # propagate writes no report, so the report's name does not stop it.
    d, c = scaled_spiral()
    c.reportFilename = "never\0opened"
    c.outputFilename = str(tmp_path / "traj.txt")
    assert _main.propagate(d, c, False, None) == 1
    assert os.listdir(tmp_path) == ["traj.txt"]


def test_names_without_nul_still_work(tmp_path):
    d, c = coplanar_example()
    c.outputFilename = str(tmp_path / "t r a j é.txt")
    c.reportFilename = str(tmp_path / "report.xml")
    s = _main.LtProblemSolution()
    assert _main.solve(d, c, s, False) == 0
    assert sorted(os.listdir(tmp_path)) == ["report.xml", "t r a j é.txt"]
