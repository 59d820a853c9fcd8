"""The trajectory of a solved transfer handed to Python in memory, the
solution record's fields as a dict, and write errors of the output files."""
import math
import os
import re

import pytest

import _main
from conftest import EXAMPLES

FORMATS = {"KEPLERIAN": "%21.15g", "EQUINOCTIAL": "%21.15g", "CARTESIAN": "%21.15g"}


def solved_example(tmp_path, name="leo_geo_coplanar", fmt="KEPLERIAN", costates="yes",
                   density="20"):
    """The example with its output redirected to tmp_path, solved."""
    text = open(os.path.join(EXAMPLES, name + ".xml")).read()
    text = re.sub(r"<format>\w+</format>", f"<format>{fmt}</format>", text)
    text = re.sub(r"<print_costate>\w+</print_costate>",
                  f"<print_costate>{costates}</print_costate>", text)
    text = re.sub(r"<density>-?\d+</density>", f"<density>{density}</density>", text)
    traj = tmp_path / f"{name}_{fmt}.txt"
    text = re.sub(r'ephemerides filename="[^"]*"', f'ephemerides filename="{traj}"', text)
    text = re.sub(r'<report filename="[^"]*"/>', "", text)
    path = tmp_path / f"{name}_{fmt}.xml"
    path.write_text(text)
    d, c = _main.readXml(str(path))
    s = _main.LtProblemSolution()
    assert _main.solve(d, c, s, False) == 0
    return d, c, s, traj


def table(result):
    names, values, rows = result
    flat = memoryview(values).cast("d")
    assert len(flat) == rows * len(names)
    return names, [flat[r * len(names):(r + 1) * len(names)].tolist() for r in range(rows)]


def file_tokens(path):
    lines = path.read_text().split("\n")
    rows = []
    for line in lines[2:]:
        if line == "":
            break
        rows.append(line.split())
    return rows


def column_formats(names):
    fmts = []
    for k, n in enumerate(names):
        if k == 0:
            fmts.append("%17.11f")
        elif k <= 7:
            fmts.append("%21.15g")
        elif n.startswith("lambda_"):
            fmts.append("%17.11g")
        else:
            fmts.append("%12.8f")
    return fmts


@pytest.mark.parametrize("name,fmt,costates,density", [
    ("leo_geo_coplanar", "KEPLERIAN", "yes", "20"),
    ("leo_geo_coplanar", "CARTESIAN", "no", "-1"),
    ("leo_geo_inclined", "EQUINOCTIAL", "yes", "5"),
    ("gto_geo", "KEPLERIAN", "no", "10"),
])
def test_trajectory_holds_the_numbers_of_the_trajectory_file(tmp_path, capfd, name, fmt,
                                                             costates, density):
    d, c, s, traj = solved_example(tmp_path, name, fmt, costates, density)
    names, rows = table(_main.trajectory(d, c, s))
    capfd.readouterr()
    tokens = file_tokens(traj)
    assert len(rows) == len(tokens) > 20
    fmts = column_formats(names)
    assert len(names) == len(tokens[0]) == (21 if costates == "yes" else 14)
    for row, tok in zip(rows, tokens):
        # each value printed as its column is the file's text, to the digit
        assert [f % v for f, v in zip(fmts, row)] == [f % float(t) for f, t in zip(fmts, tok)]
        # the elements and the mass to 1e-12 (pytest.approx's rule, written
        # out: 84,000 approx objects took most of the suite's time here)
        off = [(v, t) for v, t in zip(row[1:8], map(float, tok[1:8]))
               if not abs(v - t) <= max(1e-12 * abs(t), 1e-300)]
        assert off == []


def test_trajectory_ends_at_the_final_state_of_the_solution(tmp_path, capfd):
    d, c, s, _ = solved_example(tmp_path, fmt="EQUINOCTIAL", density="3")
    c.outputFilename = "/nonexistent-directory/never-written.txt"  # ignored
    names, rows = table(_main.trajectory(d, c, s))
    data = _main.solutionData(s)
    assert names[:8] == ("time_days", "sma_m", "ex", "ey", "hx", "hy", "longitude_deg", "mass_kg")
    first, last = dict(zip(names, rows[0])), dict(zip(names, rows[-1]))
    assert first["time_days"] == 0.0 and first["mass_kg"] == d.spacecraft.mass
    assert first["sma_m"] == pytest.approx(7000e3, rel=1e-15)
    fs = data["finalState"]
    assert last["sma_m"] == pytest.approx(fs[0], rel=1e-14)
    assert last["mass_kg"] == pytest.approx(fs[6], rel=1e-14)
    assert last["time_days"] == pytest.approx(s.duration, rel=1e-12)
    assert math.radians(last["longitude_deg"]) == pytest.approx(
        s.nbRevolutions * 2 * math.pi, rel=1e-8)
    assert not os.path.exists(c.outputFilename)


def test_solution_data_holds_every_field(tmp_path, capfd):
    d, c, s, _ = solved_example(tmp_path)
    data = _main.solutionData(s)
    assert set(data) == {"sProblemName", "dmcost", "dvcost", "duration", "nbRevolutions",
                         "finalState", "solution", "finalLongitude", "scaling", "res",
                         "thrustDuration", "coastDuration", "timeCostate", "launchSensitivity",
                         "foundBy", "stages", "attempts"}
    # the eclipse figures are not numbers without eclipses
    for name in ("thrustDuration", "coastDuration", "timeCostate", "launchSensitivity"):
        assert math.isnan(data[name])
    m0, fs = d.spacecraft.mass, data["finalState"]
    assert data["dmcost"] == pytest.approx(m0 - fs[6], rel=1e-15)
    assert data["dvcost"] == s.dvcost and data["duration"] == s.duration
    assert data["solution"] == s.solution
    assert len(data["scaling"]) == 6 and data["scaling"][0] == pytest.approx(42164e3)
    assert data["res"] == s.res
    # filled by the guess-free solve only
    assert (data["foundBy"], data["stages"], data["attempts"]) == ("", 0, 0)
    # a fresh record: the defaults
    fresh = _main.solutionData(_main.LtProblemSolution())
    assert fresh["scaling"] == [1.0] * 6 and fresh["finalState"] == [0.0] * 7


def test_trajectory_failures_raise(tmp_path, capfd):
    d, c, s, _ = solved_example(tmp_path)
    d.state0.mass = 0.0
    with pytest.raises(RuntimeError, match="mass is zero"):
        _main.trajectory(d, c, s)
    with pytest.raises(TypeError):
        _main.trajectory(d, c, "not a solution")


def test_write_errors_are_reported_and_the_solve_still_succeeds(capfd):
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    d, c = _main.readXml(os.path.join(EXAMPLES, "leo_geo_coplanar.xml"))
    capfd.readouterr()
    c.outputFilename = "/dev/full"
    c.reportFilename = "/dev/full"
    s = _main.LtProblemSolution()
    assert _main.solve(d, c, s, False) == 0
    out = capfd.readouterr().out
    assert "   Failed writing solution to file!\n" in out
    assert "   Failed writing report to file!\n" in out
    assert s.dvcost == pytest.approx(4471.387, rel=1e-6)


def test_absurd_density_raises_before_filling_memory(tmp_path, capfd):
    d, c, s, _ = solved_example(tmp_path)
    c.outputNbOfPoints = 2_000_000_000
    with pytest.raises(RuntimeError, match="More than 20000000 output samples"):
        _main.trajectory(d, c, s)
    c.outputNbOfPoints = 20
    c.outputFormat = _main.OrbitRepresentation(3)
    with pytest.raises(RuntimeError, match="Unknown trajectory format"):
        _main.trajectory(d, c, s)
