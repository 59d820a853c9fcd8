"""The command line, run as a user runs it: a subprocess."""
import json
import os
import shutil
import subprocess
import sys

import pytest

import _main
from pkg_support import example

HAS_GUESS_FREE = hasattr(_main, "solveAuto")
SCRIPT = os.path.join(os.path.dirname(sys.executable), "quorvel")


def run(*args, cwd, script=False):
    command = [SCRIPT] if script else [sys.executable, "-m", "quorvel"]
    env = dict(os.environ, MPLBACKEND="Agg")
    return subprocess.run(command + [str(a) for a in args], cwd=cwd, capture_output=True,
                          text=True, timeout=300, env=env)


@pytest.fixture
def workdir(tmp_path):
    """A working directory with an out/ folder, as the examples expect."""
    (tmp_path / "out").mkdir()
    return tmp_path


def test_solve_prints_a_summary_and_writes_the_files_the_problem_names(workdir):
    r = run("solve", example("leo_geo_coplanar"), cwd=workdir, script=True)
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    lines = r.stdout.splitlines()
    assert lines[0].startswith("problem file") and lines[0].endswith("leo_geo_coplanar.xml")
    table = dict(ln.split("  ", 1) for ln in lines if "  " in ln)
    assert table["velocity increment"].strip() == "4471.387 m/s"
    assert table["found by"].strip() == "guess"
    assert (workdir / "out" / "leo_geo_coplanar_traj.txt").read_text().endswith("%END\n")
    assert (workdir / "out" / "leo_geo_coplanar_report.xml").exists()


def test_json_plot_and_csv(workdir):
    r = run("solve", example("leo_geo_inclined"), "--json", "--plot", "fig.png",
            "--trajectory", "traj.csv", "--points", "5", cwd=workdir)
    assert r.returncode == 0, r.stderr
    summary = json.loads(r.stdout)  # nothing but JSON on the standard output
    assert summary["dv_mps"] == pytest.approx(5635.2385, rel=1e-6)
    assert summary["time_of_flight_days"] == pytest.approx(89.035, rel=1e-4)
    assert summary["final_orbit"]["sma_km"] == pytest.approx(42164, rel=1e-7)
    assert summary["fixed"] == "orbit" and len(summary["costates"]) == 6
    assert (workdir / "fig.png").read_bytes()[:4] == b"\x89PNG"
    rows = (workdir / "traj.csv").read_text().splitlines()
    assert rows[0].startswith("time_days,sma_m,ex,ey,hx,hy,longitude_deg,mass_kg,lambda_sma")
    # the thrust direction under the DataFrame's names (thrust_n is a thrust in newtons)
    assert rows[0].endswith(",throttle,thrust_dir_t,thrust_dir_n,thrust_dir_w,in_plane_deg,"
                            "out_of_plane_deg")
    assert 2000 < len(rows) < 3500  # 5 points on each of 517 revolutions, and the header
    last = [float(v) for v in rows[-1].split(",")]
    assert last[0] == pytest.approx(summary["time_of_flight_days"], rel=1e-12)
    assert last[7] == pytest.approx(summary["final_mass_kg"], rel=1e-15)


def written(path, data):
    path.write_bytes(data)
    return path


@pytest.mark.parametrize("make,code,words", [
    (lambda d: d / "missing.xml", 2, "no such file"),
    (lambda d: d, 2, "is a directory"),
    (lambda d: written(d / "junk.xml", b"\x00junk"), 2, "not a readable problem file"),
    (lambda d: written(d / "empty.xml", b"<problem_context/>"), 2,
     "the file has no <dynamics> section"),
    (lambda d: written(d / "misspelt.xml", open(example("leo_geo_coplanar"), "rb").read()
                       .replace(b"<mass>1000</mass>", b"<mas>1000</mas>")), 2,
     "misspelt.xml: 2 problems:\n  line 17: <spacecraft> has no <mass>\n  line 20: <mas> is "
     "not an element of a problem file; did you mean <mass>?"),
])
def test_missing_or_bad_files(workdir, make, code, words):
    r = run("solve", make(workdir), cwd=workdir)
    assert r.returncode == code
    assert r.stdout == ""
    assert r.stderr.startswith("quorvel: error: ") and words in r.stderr


def test_no_transfer_found(workdir):
    text = open(example("leo_geo_coplanar")).read()
    text = text.replace("<costate_sma>6.349353</costate_sma>", "<costate_sma>-0.3</costate_sma>")
    text = text.replace("<max_iter>50</max_iter>", "<max_iter>2</max_iter>")
    (workdir / "hard.xml").write_text(text)
    r = run("solve", "hard.xml", cwd=workdir)
    assert r.returncode == 1
    assert "no transfer found from the given guess" in r.stderr
    assert r.stdout == ""
    # with --json the failure is JSON too: the reason and the exit code
    r = run("solve", "hard.xml", "--json", cwd=workdir)
    assert r.returncode == 1
    failure = json.loads(r.stdout)
    assert failure["solved"] is False and failure["exit_code"] == 1
    assert failure["file"] == "hard.xml"
    assert "no transfer found from the given guess" in failure["reason"]
    assert isinstance(failure["newton_code"], int)


def test_json_failure_of_a_bad_file(workdir):
    (workdir / "bad.xml").write_bytes(open(example("leo_geo_coplanar"), "rb").read()
                                      .replace(b"<thrust>0.5</thrust>", b"<thrust>0.5 N</thrust>"))
    r = run("solve", "bad.xml", "--json", cwd=workdir)
    assert r.returncode == 2
    failure = json.loads(r.stdout)
    assert failure["exit_code"] == 2 and failure["solved"] is False
    assert failure["reason"] == 'bad.xml: line 18: <thrust> holds "0.5 N", not a number ' \
                                "(read as 0.5)"
    assert [p["kind"] for p in failure["problems"]] == ["bad-number"]


@pytest.mark.parametrize("args,words", [
    (["--departure", "2025-09-22"], "--departure places the Sun for the Earth's shadow, but no "
                                    "shadow is asked: add --eclipses cylindrical"),
    (["--eclipses", "none", "--departure", "2025-09-22"], "--departure has no use with "
                                                          "--eclipses none"),
    (["--eclipses", "conical", "--departure", "2025-09-31"],
     "departure '2025-09-31': day 31 is outside 1..30 for 2025-09"),
    (["--eclipses", "conical", "--departure", "2025-13-01"], "month 13 is outside 1..12"),
    (["--eclipses", "conical", "--departure", "next tuesday"], "must be an ISO 8601 date"),
])
def test_departure_errors(workdir, args, words):
    r = run("solve", example("leo_geo_coplanar"), *args, cwd=workdir)
    assert r.returncode == 2
    assert r.stdout == ""
    assert r.stderr.startswith("quorvel: error: ") and words in r.stderr


def test_usage_errors(workdir):
    for args in ([], ["fly"], ["solve"], ["solve", "x.xml", "--points", "many"]):
        r = run(*args, cwd=workdir)
        assert r.returncode == 2, args
        assert "usage: quorvel" in r.stderr
    r = run("solve", example("leo_geo_coplanar"), "--points", "-5", cwd=workdir)
    assert r.returncode == 2 and "--points" in r.stderr


def test_output_that_cannot_be_written(workdir):
    r = run("solve", example("leo_geo_coplanar"), "--plot", "no/such/dir/fig.png",
            "--trajectory", "no/such/dir/t.csv", cwd=workdir)
    assert r.returncode == 3
    assert "cannot write no/such/dir/t.csv" in r.stderr
    assert "cannot write no/such/dir/fig.png" in r.stderr
    assert "velocity increment" in r.stdout


def test_problem_file_outputs_that_cannot_be_written_exit_3(tmp_path):
    # Solved, and said, but the files the problem names are not there: exit
    # 3 with a warning for each, with the core's reason.
    r = run("solve", example("leo_geo_coplanar"), cwd=tmp_path)  # no out/ folder
    assert r.returncode == 3, r.stderr
    assert "velocity increment" in r.stdout
    assert "quorvel: warning: the trajectory file out/leo_geo_coplanar_traj.txt could not be " \
           "written: could not be opened (No such file or directory)" in r.stderr
    assert "quorvel: warning: the report out/leo_geo_coplanar_report.xml could not be " \
           "written: could not be opened (No such file or directory)" in r.stderr
    assert os.listdir(tmp_path) == []


def test_verbose_shows_the_solver_on_stderr(workdir):
    r = run("solve", example("leo_geo_coplanar"), "--verbose", "--json", cwd=workdir)
    assert r.returncode == 0
    json.loads(r.stdout)
    assert "Initializing Dynamics..." in r.stderr


@pytest.mark.skipif(HAS_GUESS_FREE, reason="this core has the guess-free solve")
def test_no_guess_without_the_guess_free_solve(workdir):
    r = run("solve", example("leo_geo_coplanar"), "--no-guess", cwd=workdir)
    assert r.returncode == 1
    assert "no guess-free solve" in r.stderr


@pytest.mark.skipif(not HAS_GUESS_FREE, reason="this core has no guess-free solve yet")
@pytest.mark.parametrize("name", ["leo_geo_coplanar", "leo_geo_inclined", "gto_geo"])
def test_no_guess(workdir, name):
    r = run("solve", example(name), "--no-guess", "--json", cwd=workdir)
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout)["found_by"] != "guess"


@pytest.mark.skipif(not HAS_GUESS_FREE, reason="this core has no guess-free solve yet")
def test_a_file_with_zero_costates_is_solved_without_a_guess(workdir):
    text = open(example("leo_geo_coplanar")).read()
    for item in ("costate_sma>6.349353", "costate_mass>-1.349146"):
        name, value = item.split(">")
        text = text.replace(f"<{name}>{value}</{name}>", f"<{name}>0</{name}>")
    (workdir / "zero.xml").write_text(text)
    r = run("solve", "zero.xml", "--json", cwd=workdir)
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout)["found_by"] != "guess"


def test_version():
    r = subprocess.run([sys.executable, "-m", "quorvel", "--version"], capture_output=True,
                       text=True)
    assert r.returncode == 0 and r.stdout.startswith("quorvel ")


def test_eclipses_from_the_command_line(workdir):
    r = run("solve", example("gto_geo"), "--eclipses", "cylindrical", "--departure", "2025-09-22",
            "--json", cwd=workdir)
    assert r.returncode == 0, r.stderr
    summary = json.loads(r.stdout)
    assert summary["eclipses"] == "cylindrical" and summary["departure"] == "2025-09-22T00:00:00"
    assert summary["coast_time_days"] > 1.0
    assert summary["launch_sensitivity"] < 0.0
    report = (workdir / "out" / "gto_geo_report.xml").read_text()
    assert "<eclipses>cylindrical</eclipses>" in report
    bad = run("solve", example("gto_geo"), "--eclipses", "conical", cwd=workdir)
    assert bad.returncode == 2 and "needs the departure date" in bad.stderr


def test_outputs_that_would_overwrite_the_problem_or_each_other_are_refused(workdir):
    problem = workdir / "p.xml"
    text = open(example("leo_geo_coplanar")).read()
    problem.write_text(text)
    cases = [
        (["--trajectory", "p.xml"], "--trajectory p.xml is the problem file p.xml"),
        (["--plot", "./p.xml"], "--plot ./p.xml is the problem file p.xml"),
        (["--trajectory", "t.csv", "--plot", "t.csv"],
         "--trajectory t.csv and --plot t.csv are the same file"),
        (["--trajectory", "out/leo_geo_coplanar_report.xml"],
         "--trajectory out/leo_geo_coplanar_report.xml and the report "
         "out/leo_geo_coplanar_report.xml (<report>) are the same file"),
    ]
    for args, words in cases:
        r = run("solve", "p.xml", *args, cwd=workdir)
        assert r.returncode == 2, (args, r.stderr)
        assert r.stderr.startswith("quorvel: error: ") and words in r.stderr, r.stderr
    # a problem file that names itself as its trajectory file
    problem.write_text(text.replace("out/leo_geo_coplanar_traj.txt", "p.xml"))
    r = run("solve", "p.xml", cwd=workdir)
    assert r.returncode == 2 and "names itself as <ephemerides" in r.stderr
    assert problem.read_text() == text.replace("out/leo_geo_coplanar_traj.txt", "p.xml")
    assert sorted(os.listdir(workdir)) == ["out", "p.xml"]
    assert os.listdir(workdir / "out") == []


def test_the_csv_replaces_the_file_a_link_names(workdir):
    (workdir / "keep").mkdir()
    (workdir / "keep" / "t.csv").write_text("old\n")
    (workdir / "t.csv").symlink_to(os.path.join("keep", "t.csv"))
    r = run("solve", example("leo_geo_coplanar"), "--trajectory", "t.csv", "--points", "2",
            cwd=workdir)
    assert r.returncode == 0, r.stderr
    assert (workdir / "t.csv").is_symlink()
    assert (workdir / "keep" / "t.csv").read_text().startswith("time_days,")
    assert os.listdir(workdir / "keep") == ["t.csv"]
