"""Sweeps in this process and on a process pool: every converged row is a
transfer flown again, warm starts take a Newton step or two, rows reach the
file as they come, and a sweep resumes where it stopped."""
import math
import os
import signal
import subprocess
import sys
import textwrap
import time

import pandas as pd
import pytest

import _main
import quorvel as qv
from quorvel._sweep_store import Store, columns, read
from sweep_support import GRID, POINTS, assert_row_is_a_transfer, base

HAS_GUESS_FREE = hasattr(_main, "solveAuto")
FIGURES = ["dv_mps", "time_of_flight_days", "propellant_kg", "revolutions", "theta"]


@pytest.fixture(scope="module")
def serial():
    """The 20-point grid solved in this process."""
    return qv.sweep(base(), GRID, workers=1, progress=False)


def test_every_point_converges_most_from_a_neighbour_in_a_step_or_two(serial):
    f = serial
    assert list(f["point"]) == list(range(POINTS)) and f["converged"].all()
    assert (f["reason"] == "").all()
    assert list(f.columns[:3]) == ["point", "thrust_n", "initial_inclination_deg"]
    info = f.attrs["sweep"]
    assert info["starts"] == {"warm": POINTS - 1, "guess": 1, "guess-free": 0}
    assert info["converged"] == POINTS and info["failed"] == 0 and info["chunks"] == 1
    warm = f[f["start"] == "warm"]
    # one Jacobian and a step or two; rank-1 updates (batched sweeps) may
    # take a few more, cheap, iterations
    assert warm["newton_iterations"].max() <= 8 and warm["newton_iterations"].median() <= 2
    assert (warm["neighbour"] >= 0).all() and (warm["attempts"] == 1).all()
    # the physics of the grid: the plane change costs, the thrust sets the time
    by = f.set_index(["thrust_n", "initial_inclination_deg"])
    for th in GRID["thrust_n"]:
        assert by.loc[th]["dv_mps"].is_monotonic_increasing
    tof = by["time_of_flight_days"].unstack()
    assert (tof.loc[0.8] / tof.loc[1.1]).to_numpy() == pytest.approx(1.1 / 0.8, rel=2e-3)


@pytest.mark.parametrize("point", [0, 4, 13, 19])
def test_a_converged_row_is_a_transfer(serial, point):
    assert_row_is_a_transfer(base(), serial.iloc[point])


def test_a_point_solved_on_its_own_gives_the_same_answer(serial):
    row = serial.iloc[7]
    b = base()
    alone = b.replace(spacecraft=qv.Spacecraft(1500, row["thrust_n"], 3000),
                      initial=qv.Orbit.circular(radius_km=7000, inclination_deg=row[
                          "initial_inclination_deg"])).solve(guess=b.guess)
    assert alone.dv == pytest.approx(row["dv_mps"], rel=1e-8)
    assert alone.guess.unknowns == pytest.approx(
        tuple(row[["lambda_sma", "lambda_ex", "lambda_ey", "lambda_hx", "lambda_hy",
                   "lambda_mass", "theta"]]), rel=1e-6, abs=1e-8)


def test_pool_writes_every_row_once_with_the_answers_of_one_process(serial, tmp_path):
    out = tmp_path / "sweep.csv"
    f = qv.sweep(base(), GRID, workers=2, output=out, progress=False)
    info = f.attrs["sweep"]
    assert info["backend"] == "process pool" and info["workers"] == 2 and info["chunks"] == 2
    assert f["converged"].all() and info["starts"]["warm"] >= POINTS - 2
    pd.testing.assert_frame_equal(f[FIGURES], serial[FIGURES], rtol=1e-7)
    on_disk = qv.read_sweep(out)
    assert len(on_disk) == POINTS and on_disk["key"].is_unique
    pd.testing.assert_frame_equal(on_disk.drop(columns="solve_time_s"),
                                  f.drop(columns="solve_time_s"), check_exact=True)
    # a finished sweep resumed solves nothing
    again = qv.sweep(base(), GRID, workers=2, output=out, resume=True, progress=False)
    assert again.attrs["sweep"]["resumed"] == POINTS and again.attrs["sweep"]["solved"] == 0
    pd.testing.assert_frame_equal(again, on_disk)


def test_a_pool_worker_killed_mid_sweep_is_replaced_and_its_points_solved(serial, tmp_path):
    import multiprocessing
    import threading
    out = tmp_path / "rows.csv"
    killed = []

    def kill_a_worker_once_rows_arrive():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            workers = multiprocessing.active_children()
            if workers and out.exists() and out.read_text().count("\n") > 3:
                os.kill(workers[0].pid, signal.SIGKILL)
                killed.append(workers[0].pid)
                return
            time.sleep(0.01)

    killer = threading.Thread(target=kill_a_worker_once_rows_arrive)
    killer.start()
    f = qv.sweep(base(), GRID, workers=2, chunk_size=5, output=out, progress=False)
    killer.join()
    assert killed and f.attrs["sweep"]["chunks_redone"] >= 1
    assert f["converged"].all() and list(f["point"]) == list(range(POINTS))
    pd.testing.assert_frame_equal(f[FIGURES], serial[FIGURES], rtol=1e-7)
    on_disk = pd.read_csv(out)
    assert len(on_disk) == POINTS and on_disk["key"].is_unique
    assert _all_gone(killed) and not multiprocessing.active_children()


def test_a_grown_grid_resumes_into_parquet_solving_only_new_points(serial, tmp_path):
    out = tmp_path / "sweep.parquet"
    small = {"thrust_n": [1.0], "initial_inclination_deg": [27.0, 28.0, 29.0]}
    first = qv.sweep(base(), small, workers=1, output=out, progress=False)
    assert first["converged"].all() and not os.path.exists(f"{out}.parts")
    grown = {"thrust_n": [1.0, 1.1], "initial_inclination_deg": [27.0, 28.0, 29.0]}
    f = qv.sweep(base(), grown, workers=1, output=out, resume=True, progress=False)
    info = f.attrs["sweep"]
    assert (info["resumed"], info["solved"], info["points"]) == (3, 3, 6)
    assert list(f["point"]) == list(range(6)) and f["converged"].all()
    assert set(f.loc[f["thrust_n"] == 1.1, "start"]) == {"warm"}
    on_disk = qv.read_sweep(out)
    assert len(on_disk) == 6 and on_disk["key"].is_unique
    expected = serial.set_index(["thrust_n", "initial_inclination_deg"]).loc[
        f.set_index(["thrust_n", "initial_inclination_deg"]).index, "dv_mps"]
    assert f["dv_mps"].to_numpy() == pytest.approx(expected.to_numpy(), rel=1e-7)


def test_points_without_any_start_are_rows_that_say_why():
    f = qv.sweep(base(), {"thrust_n": [0.9, 1.0]}, workers=1, guess=None, guess_free=False,
                 progress=False)
    assert not f["converged"].any() and f.attrs["sweep"]["failed"] == 2
    assert f["reason"].str.startswith("no start").all()
    assert f["dv_mps"].isna().all() and f["theta"].isna().all()
    assert (f["start"] == "").all() and (f["neighbour"] == -1).all()


@pytest.mark.skipif(HAS_GUESS_FREE, reason="this build has the guess-free solve")
def test_without_the_guess_free_solve_a_point_that_no_guess_starts_fails_cheaply():
    f = qv.sweep(base(), {"thrust_n": [1.0]}, workers=1, guess=None, progress=False)
    assert not f["converged"].any() and f["attempts"].iloc[0] == 0


def test_a_list_of_transfers_is_swept_in_nearest_neighbour_order():
    b = base()
    ts = [b.replace(initial=qv.Orbit.circular(radius_km=7000, inclination_deg=i))
          for i in (29.0, 27.0, 28.0)]
    f = qv.sweep(b, ts, workers=1, progress=False)
    assert list(f.columns[:2]) == ["point", "initial_inclination_deg"]
    assert list(f["initial_inclination_deg"]) == pytest.approx([29.0, 27.0, 28.0])
    assert f["converged"].all() and (f["start"] == "warm").sum() == 2


# --------------------------------------------------------------------------- bad arguments

@pytest.mark.parametrize("options, error, words", [
    (dict(workers=0), ValueError, ["workers"]),
    (dict(workers=1.5), TypeError, ["workers"]),
    (dict(chunk_size=0), ValueError, ["chunk_size"]),
    (dict(output="rows.txt"), ValueError, [".csv or .parquet"]),
    (dict(resume=True), ValueError, ["resume needs the output"]),
    (dict(output="r.csv", resume=True, overwrite=True), ValueError, ["exclude"]),
    (dict(guess=(1, 2, 3)), TypeError, ["guess must be a Guess"]),
    (dict(client=42), TypeError, ["client must be"]),
    (dict(progress="yes"), TypeError, ["progress"]),
    (dict(mp_context="threads"), ValueError, ["mp_context"]),
])
def test_bad_options_are_refused_before_any_solve(options, error, words, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error) as e:
        qv.sweep(base(), GRID, **options)
    for w in words:
        assert w in str(e.value)
    assert not os.listdir(tmp_path)


def test_an_existing_file_is_neither_overwritten_nor_mixed_with_another_sweep(tmp_path):
    out = tmp_path / "rows.csv"
    out.write_text("old\n")
    with pytest.raises(FileExistsError, match="resume=True"):
        qv.sweep(base(), {"thrust_n": [1.0]}, output=out, progress=False)
    assert out.read_text() == "old\n"
    with pytest.raises(ValueError, match="holds a sweep with the columns old"):
        qv.sweep(base(), {"thrust_n": [1.0]}, output=out, resume=True, progress=False)
    f = qv.sweep(base(), {"thrust_n": [1.0]}, output=out, overwrite=True, progress=False)
    assert len(qv.read_sweep(out)) == 1 and f["converged"].all()


@pytest.mark.parametrize("special", ["/dev/zero", "/dev/full", "/dev/null", "fifo", "directory"])
@pytest.mark.parametrize("mode", [dict(resume=True), dict(overwrite=True), {}])
def test_an_output_that_is_not_a_regular_file_is_refused_before_it_is_read(tmp_path, special,
                                                                            mode):
    # /dev/zero read to the end would never end; a FIFO would block; as root,
    # overwrite would remove the device
    if special == "fifo":
        target = tmp_path / "rows.csv"
        os.mkfifo(target)
    elif special == "directory":
        target = tmp_path / "rows.csv"
        target.mkdir()
    else:
        if not os.path.exists(special):
            pytest.skip(f"no {special}")
        target = tmp_path / "rows.csv"
        target.symlink_to(special)
    kind = {"fifo": "a FIFO", "directory": "a directory"}.get(special, "a device")
    with pytest.raises(ValueError, match=f"is {kind}, not a regular file"):
        qv.sweep(base(), {"thrust_n": [1.0]}, output=target, progress=False, **mode)
    assert os.path.lexists(target)
    if special.startswith("/dev/"):
        assert os.path.exists(special)
    with pytest.raises(ValueError, match="not a regular file"):
        qv.read_sweep(target)


# --------------------------------------------------------------------------- the file

def _row(k, names=("thrust_n",)):
    cols = columns(names)
    row = {c: math.nan for c in cols}
    row.update(point=k, thrust_n=1.0 + k, key=f"{k:020d}", converged=k % 2 == 0,
               reason="" if k % 2 == 0 else "warm: no transfer, from a guess", start="warm",
               neighbour=k - 1, newton_iterations=2, attempts=1, dv_mps=5000.0 + k / 3)
    return row


@pytest.mark.parametrize("suffix", [".csv", ".parquet"])
def test_rows_written_before_a_kill_read_back_exactly(tmp_path, suffix):
    path = str(tmp_path / f"rows{suffix}")
    store = Store(path, columns(("thrust_n",)), resume=False, overwrite=False)
    for k in range(3):
        store.write(_row(k))
    store.flush()   # a Parquet part is on disk; the store is never closed, as when killed
    back = read(path)
    assert list(back["point"]) == [0, 1, 2] and list(back["converged"]) == [True, False, True]
    assert back["key"].iloc[0] == "0" * 20            # digits stay text
    assert back["reason"].iloc[0] == "" and back["reason"].iloc[1].startswith("warm:")
    assert back["dv_mps"].iloc[1] == 5000.0 + 1 / 3  # to the last bit
    assert back["lambda_sma"].isna().all()
    resumed = Store(path, columns(("thrust_n",)), resume=True, overwrite=False)
    assert len(resumed.previous) == 3
    resumed.write(_row(3))
    resumed.close(complete=True)
    assert list(read(path)["point"]) == [0, 1, 2, 3]
    assert not os.path.exists(path + ".parts")


def test_a_line_cut_by_a_kill_is_dropped_on_resume(tmp_path):
    path = str(tmp_path / "rows.csv")
    store = Store(path, columns(("thrust_n",)), resume=False, overwrite=False)
    for k in range(2):
        store.write(_row(k))
    store.close(complete=False)
    with open(path, "a") as f:
        f.write("2,3.0,True,,nan,50")
    resumed = Store(path, columns(("thrust_n",)), resume=True, overwrite=False)
    assert list(resumed.previous["point"]) == [0, 1]
    resumed.write(_row(2))
    resumed.close(complete=True)
    assert list(read(path)["point"]) == [0, 1, 2]


# --------------------------------------------------------------------------- interruptions

SCRIPT = textwrap.dedent("""
    import sys
    import quorvel as qv
    sys.path.insert(0, {here!r})
    from sweep_support import base
    grid = {{"thrust_n": [0.8, 0.85, 0.9, 0.95, 1.0, 1.05],
             "initial_inclination_deg": [25.0, 26.0, 27.0, 28.0, 29.0, 30.0]}}
    if __name__ == "__main__":
        qv.sweep(base(), grid, workers=2, chunk_size=6, output=sys.argv[1], progress=False)
""")
GRID36 = {"thrust_n": [0.8, 0.85, 0.9, 0.95, 1.0, 1.05],
          "initial_inclination_deg": [25.0, 26.0, 27.0, 28.0, 29.0, 30.0]}


def _start(tmp_path):
    script = tmp_path / "run_sweep.py"
    here = os.path.dirname(os.path.abspath(__file__))
    script.write_text(SCRIPT.format(here=here))
    out = tmp_path / "rows.csv"
    proc = subprocess.Popen([sys.executable, str(script), str(out)], start_new_session=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc, out


def _wait_rows(proc, out, n, timeout=120):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if out.exists() and out.read_text().count("\n") > n:
            return
        if proc.poll() is not None:
            pytest.fail(f"the sweep ended early: {proc.stderr.read().decode()}")
        time.sleep(0.02)
    pytest.fail("the sweep wrote too few rows in time")


def _children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def _gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] in ("Z", "X")
    except OSError:
        return True


def _all_gone(pids, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and not all(_gone(p) for p in pids):
        time.sleep(0.05)
    return all(_gone(p) for p in pids)


def test_a_killed_sweep_resumes_and_loses_nothing(tmp_path):
    proc, out = _start(tmp_path)
    try:
        _wait_rows(proc, out, 8)
        workers = _children(proc.pid)
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait(30)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        proc.stdout.close()
        proc.stderr.close()
    assert workers and _all_gone(workers)
    kept = qv.read_sweep(out)
    assert 8 <= len(kept) < 36 and kept["key"].is_unique
    f = qv.sweep(base(), GRID36, workers=2, chunk_size=6, output=out, resume=True,
                 progress=False)
    info = f.attrs["sweep"]
    assert info["resumed"] == len(kept) and info["resumed"] + info["solved"] == 36
    assert list(f["point"]) == list(range(36)) and f["converged"].all()
    on_disk = pd.read_csv(out)
    assert len(on_disk) == 36 and on_disk["key"].is_unique
    # the rows kept from before the kill are the rows returned
    pd.testing.assert_frame_equal(
        f.set_index("key").loc[kept["key"], FIGURES].reset_index(drop=True),
        kept[FIGURES], check_exact=True)


def test_workers_stop_on_their_own_when_the_sweep_process_dies(tmp_path):
    proc, out = _start(tmp_path)
    try:
        _wait_rows(proc, out, 3)
        workers = _children(proc.pid)
        os.kill(proc.pid, signal.SIGKILL)  # the sweep process only
        proc.wait(30)
        assert workers and _all_gone(workers)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.stdout.close()
        proc.stderr.close()
