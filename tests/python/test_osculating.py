"""The module's osculating functions at their border: answers that are not
solved, arguments of the wrong size or kind, a transfer with a shadow for
the refinement; and a flight's dict as its docstring describes it."""
import math
import os

import numpy as np
import pytest

import _main
from conftest import EXAMPLES


@pytest.fixture(scope="module")
def coplanar():
    d, c = _main.readXml(os.path.join(EXAMPLES, "leo_geo_coplanar.xml"))
    c.outputFilename = ""
    c.reportFilename = ""
    s = _main.LtProblemSolution()
    with _main.silenceMessages():
        assert _main.solve(d, c, s, False) == 0
    return d, c, s


def test_fly_returns_the_documented_dict(coplanar):
    d, c, s = coplanar
    f = _main.fly(d, c, s, 4)
    table = np.frombuffer(f["values"]).reshape(f["rows"], len(f["names"]))
    assert f["names"][0] == "time_s" and "altitude_m" in f["names"]
    assert table[-1, 0] == pytest.approx(s.duration * 86400.0)
    assert f["time"] == pytest.approx(f["averagedTime"])
    assert set(f["miss"]) == {"sma", "ecc", "inc", "raan", "aop", "position", "velocity"}
    assert f["end"] == "time" and f["events"] == []
    assert len(f["finalElements"]) == 6
    assert f["lowestAltitude"] > 0


def test_unsolved_answers_and_bad_arguments_are_refused(coplanar):
    d, c, s = coplanar
    empty = _main.LtProblemSolution()
    with _main.silenceMessages():
        with pytest.raises(RuntimeError, match="solve the transfer first"):
            _main.fly(d, c, empty)
        with pytest.raises(RuntimeError, match="solve the transfer first"):
            _main.solveExact(d, c, empty)
        with pytest.raises(RuntimeError, match="pointsPerRevolution"):
            _main.fly(d, c, s, 0)
        with pytest.raises(RuntimeError, match="tolerance"):
            _main.solveExact(d, c, s, False, 3.0, 1.0)
    with pytest.raises(ValueError, match="unknowns"):
        _main.continueExact(d, [1.0, 2.0], [1.0] * 6, 0.0, 1.0, 2.0)
    with pytest.raises(ValueError, match="scaling"):
        _main.continueExact(d, [0.1] * 8, [1.0] * 6 + [math.nan], 0.0, 1.0, 2.0)
    with pytest.raises(ValueError, match="fromThrust"):
        _main.continueExact(d, [0.1] * 8, [1.0] * 6, 0.0, -1.0, 2.0)
    with pytest.raises(TypeError):
        _main.fly(d, c, "solution")


def test_the_refinement_refuses_a_shadow(coplanar):
    d, c, s = coplanar
    d.eclipseModel = _main.EclipseModel.ECLIPSE_CYLINDRICAL
    try:
        with _main.silenceMessages():
            with pytest.raises(RuntimeError, match="shadow"):
                _main.solveExact(d, c, s)
    finally:
        d.eclipseModel = _main.EclipseModel.ECLIPSE_NONE
