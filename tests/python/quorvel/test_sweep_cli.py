"""``quorvel sweep SWEEP.toml``, run as a user runs it: a subprocess."""
import os
import signal
import subprocess
import sys
import time

import pytest

import quorvel as qv
from pkg_support import example
from quorvel.cli import main

SWEEP = """\
problem = "{problem}"
output = "out/rows.csv"
workers = 2

[grid]
thrust_n = [0.9, 1.0, 1.1]
initial_inclination_deg = {{ start = 27, stop = 29, num = 3 }}

[plot]
x = "initial_inclination_deg"
y = "thrust_n"
value = "dv_mps"
"""


def run(*args, cwd, **kw):
    env = dict(os.environ, MPLBACKEND="Agg")
    return subprocess.run([sys.executable, "-m", "quorvel", "sweep", *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, timeout=300, env=env, **kw)


@pytest.fixture
def workdir(tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "s.toml").write_text(SWEEP.format(problem=example("leo_geo_inclined")))
    return tmp_path


def summary(stdout):
    return {k: v.strip() for k, v in (ln.split("  ", 1) for ln in stdout.splitlines())}


def test_sweep_prints_a_summary_writes_the_rows_and_a_heat_map(workdir):
    r = run("s.toml", "--plot", "out/map.png", cwd=workdir)
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""  # no progress bar off a terminal
    s = summary(r.stdout)
    assert s["points"] == "9 (0 resumed, 9 solved now)"
    assert s["converged"] == "9" and s["failed"] == "0"
    assert s["starts"].startswith("7 warm, 2 guess") or s["starts"].startswith("8 warm, 1 guess")
    assert s["parameters"] == "thrust_n (3 values), initial_inclination_deg (3 values)"
    assert "2 workers (process pool)" in s["wall time"]
    assert s["output"] == str(workdir / "out" / "rows.csv") and s["plot"] == "out/map.png"
    rows = qv.read_sweep(workdir / "out" / "rows.csv")
    assert len(rows) == 9 and rows["converged"].all()
    assert sorted(rows["initial_inclination_deg"].unique()) == [27.0, 28.0, 29.0]
    assert (workdir / "out" / "map.png").read_bytes()[:4] == b"\x89PNG"

    # again: the file exists
    r = run("s.toml", cwd=workdir)
    assert r.returncode == 2 and "--resume" in r.stderr and "--overwrite" in r.stderr
    r = run("s.toml", "--resume", "--workers", "1", cwd=workdir)
    assert r.returncode == 0, r.stderr
    assert summary(r.stdout)["points"] == "9 (9 resumed, 0 solved now)"


def test_an_interrupted_sweep_keeps_its_rows_and_resumes(workdir):
    # 300 points: a warm-started point takes about a millisecond, so the
    # interruption must come well before the end of a sweep of this size
    (workdir / "s.toml").write_text(SWEEP.format(problem=example("leo_geo_inclined")).replace(
        "num = 3", "num = 100"))
    proc = subprocess.Popen([sys.executable, "-m", "quorvel", "sweep", "s.toml", "--chunk-size",
                             "5"], cwd=workdir, start_new_session=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out = workdir / "out" / "rows.csv"
    try:
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and not (
                out.exists() and out.read_text().count("\n") > 4):
            time.sleep(0.02)
        os.killpg(proc.pid, signal.SIGINT)  # Ctrl-C at the terminal
        stdout, stderr = proc.communicate(timeout=60)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
    assert proc.returncode == 130, stderr
    assert "interrupted" in stderr and "--resume" in stderr
    kept = qv.read_sweep(out)
    assert 4 <= len(kept) < 300 and kept["key"].is_unique
    r = run("s.toml", "--resume", cwd=workdir)
    assert r.returncode == 0, r.stderr
    assert summary(r.stdout)["points"] == f"300 ({len(kept)} resumed, {300 - len(kept)} solved now)"
    rows = qv.read_sweep(out)
    assert len(rows) == 300 and rows["key"].is_unique and rows["converged"].all()


@pytest.mark.parametrize("text, args, words", [
    (None, ["missing.toml"], ["missing.toml: no such file"]),
    ("problem = [", [], ["not a TOML file"]),
    ('problem = "p.xml"\nspeed = 3\n[grid]\nthrust_n = [1.0]\n', [], ["unknown key(s) speed"]),
    ('output = "x.csv"\n[grid]\nthrust_n = [1.0]\n', [], ["no problem"]),
    ('problem = "{p}"\n', [], ["no [grid] table"]),
    ('problem = "{p}"\n[grid]\nthrust = [1.0]\n', [], ["unknown sweep parameter 'thrust'"]),
    ('problem = "{p}"\n[grid]\nthrust_n = {{ start = 1, stop = 2 }}\n', [],
     ["grid.thrust_n must be a list"]),
    ('problem = "{p}"\n[grid]\nthrust_n = [1.0, "2"]\n', [], ["grid.thrust_n[1] must be"]),
    ('problem = "{p}"\n[grid]\nthrust_n = [-1.0]\n', [], ["thrust_n = -1.0"]),
    ('problem = "{p}"\nworkers = 0\n[grid]\nthrust_n = [1.0]\n', [], ["workers must be"]),
    ('problem = "nowhere.xml"\n[grid]\nthrust_n = [1.0]\n', [], ["no such problem file"]),
    ('problem = "{p}"\noutput = "x.txt"\n[grid]\nthrust_n = [1.0]\n', [], [".csv or .parquet"]),
    ('problem = "{p}"\n[grid]\nthrust_n = [1.0]\n[plot]\ncolour = "red"\n', [],
     ["unknown key(s) colour in [plot]"]),
    ('problem = "{p}"\n[grid]\nthrust_n = [1.0]\n', ["--resume", "--overwrite"], ["exclude"]),
    ('problem = "{p}"\n[grid]\nthrust_n = {{ start = 0.5, stop = 1.5, num = 10000 }}\n'
     'mass_kg = {{ start = 1000, stop = 2000, num = 1000 }}\n', [],
     ["the grid has 10,000,000 points (10,000 x 1,000); a sweep takes at most 1,000,000 "
      "points"]),
    ('problem = "{p}"\nmax_points = 5\n[grid]\nthrust_n = [1.0, 1.1, 1.2, 1.3, 1.4, 1.5]\n', [],
     ["the grid has 6 values of thrust_n alone; a sweep takes at most 5 points"]),
])
def test_bad_sweep_files_exit_2_saying_what_is_wrong(tmp_path, monkeypatch, capsys, text, args,
                                                    words):
    # in this process: the subprocess tests above cover the way in
    monkeypatch.chdir(tmp_path)
    if text is not None:
        (tmp_path / "s.toml").write_text(text.format(p=example("leo_geo_inclined")))
    code = main(["sweep", *(args if args and args[0].endswith(".toml") else ["s.toml", *args])])
    out, err = capsys.readouterr()
    assert code == 2, out + err
    assert out == ""
    for w in words:
        assert w in err
    assert not (tmp_path / "s.csv").exists()


@pytest.mark.parametrize("special", ["/dev/zero", "/dev/full"])
def test_resume_on_a_device_exits_2_before_reading_it(tmp_path, monkeypatch, capsys, special):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "s.toml").write_text(f'problem = "{example("leo_geo_inclined")}"\n'
                                     '[grid]\nthrust_n = [1.0]\n')
    os.symlink(special, tmp_path / "rows.csv")
    code = main(["sweep", "s.toml", "--output", "rows.csv", "--resume", "--no-progress"])
    out, err = capsys.readouterr()
    assert code == 2 and out == ""
    assert "rows.csv is a device, not a regular file" in err
