"""Sweeps on a Dask cluster (a LocalCluster of two worker processes): the
same rows as one process, a worker killed mid-sweep costs nothing but time,
and the command line reaches the cluster by its scheduler's address."""
import os
import signal
import subprocess
import sys
import time

import pandas as pd
import pytest

import quorvel as qv
from sweep_support import GRID, POINTS, base

distributed = pytest.importorskip("distributed")

FIGURES = ["dv_mps", "time_of_flight_days", "propellant_kg", "revolutions", "theta"]


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=":0", silence_logs=50)
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


@pytest.fixture(scope="module")
def serial():
    return qv.sweep(base(), GRID, workers=1, progress=False)


def test_the_cluster_gives_the_rows_of_one_process(client, serial, tmp_path):
    out = tmp_path / "rows.csv"
    f = qv.sweep(base(), GRID, client=client, output=out, progress=False)
    info = f.attrs["sweep"]
    assert info["backend"] == "dask" and info["workers"] == 2 and info["chunks"] == 2
    assert f["converged"].all() and info["starts"]["warm"] >= POINTS - 2
    pd.testing.assert_frame_equal(f[FIGURES], serial[FIGURES], rtol=1e-7)
    on_disk = qv.read_sweep(out)
    assert len(on_disk) == POINTS and on_disk["key"].is_unique
    # the sweep keeps no results on the workers (their release reaches the
    # scheduler a moment after the sweep returns)
    deadline = time.monotonic() + 10
    while any(client.has_what().values()) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not any(client.has_what().values())


def test_a_worker_killed_mid_sweep_loses_nothing(client, serial, tmp_path):
    out = tmp_path / "rows.csv"
    marker = str(tmp_path / "killed")
    before = client.run(os.getpid)

    # The first chunk to start, on whichever worker, solves one point and then
    # its worker process dies as if the machine had taken it away: no race
    # between a watcher and chunks that take milliseconds.
    def die_inside_the_first_chunk():
        import dataclasses
        import os as os_
        import signal as signal_
        from quorvel import _sweep_exec
        solve = getattr(_sweep_exec, "_unpatched_solve_chunk", _sweep_exec.solve_chunk)
        _sweep_exec._unpatched_solve_chunk = solve

        def solve_then_die(chunk, settings, emit):
            try:
                fd = os_.open(marker, os_.O_CREAT | os_.O_EXCL | os_.O_WRONLY)
            except FileExistsError:
                return solve(chunk, settings, emit)
            os_.write(fd, str(os_.getpid()).encode())
            os_.close(fd)
            solve(dataclasses.replace(chunk, points=chunk.points[:1]), settings, emit)
            os_.kill(os_.getpid(), signal_.SIGKILL)

        _sweep_exec.solve_chunk = solve_then_die

    def restore():
        from quorvel import _sweep_exec
        _sweep_exec.solve_chunk = getattr(_sweep_exec, "_unpatched_solve_chunk",
                                          _sweep_exec.solve_chunk)

    client.run(die_inside_the_first_chunk)
    # small chunks, so that the kill lands inside one
    try:
        f = qv.sweep(base(), GRID, client=client, output=out, chunk_size=5, progress=False)
    finally:
        client.run(restore)
    killed = [int(open(marker).read())] if os.path.exists(marker) else []
    assert killed and killed[0] in before.values()
    info = f.attrs["sweep"]
    assert f["converged"].all() and list(f["point"]) == list(range(POINTS))
    pd.testing.assert_frame_equal(f[FIGURES], serial[FIGURES], rtol=1e-7)
    on_disk = pd.read_csv(out)
    assert len(on_disk) == POINTS and on_disk["key"].is_unique
    # the killed worker was inside a chunk: that chunk was solved again
    assert info["chunks"] == 4 + info["chunks_redone"]
    client.wait_for_workers(2, timeout=60)
    assert set(client.run(os.getpid).values()) != set(before.values())


def test_the_command_line_runs_on_the_cluster_of_a_scheduler_address(client, tmp_path):
    here = os.path.dirname(os.path.abspath(__file__))
    problem = os.path.join(here, "..", "..", "..", "examples", "leo_geo_inclined.xml")
    (tmp_path / "s.toml").write_text(
        f'problem = "{os.path.abspath(problem)}"\noutput = "rows.csv"\n'
        '[grid]\nthrust_n = [0.9, 1.0]\ninitial_inclination_deg = [28.0, 29.0]\n')
    r = subprocess.run([sys.executable, "-m", "quorvel", "sweep", "s.toml", "--scheduler",
                        client.scheduler.address, "--no-progress"], cwd=tmp_path,
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stderr
    table = dict(ln.split("  ", 1) for ln in r.stdout.splitlines())
    assert table["converged"].strip() == "4" and "(dask)" in table["wall time"]
    assert len(qv.read_sweep(tmp_path / "rows.csv")) == 4


def test_workers_of_several_threads_solve_side_by_side(serial):
    """Threads of one worker process solve at once: the core keeps no shared
    state, and the sweep leaves the console alone instead of holding one
    lock around every solve."""
    with distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=False,
                                  dashboard_address=":0", silence_logs=50) as cluster, \
            distributed.Client(cluster) as threads:
        f = qv.sweep(base(), GRID, client=threads, progress=False)
    assert f.attrs["sweep"]["workers"] == 2 and f.attrs["sweep"]["chunks"] == 2
    pd.testing.assert_frame_equal(f[FIGURES], serial[FIGURES], rtol=1e-7)
