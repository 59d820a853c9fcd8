"""quorvel.solve in several Python threads at once: the solves run side by
side (the core works without the interpreter's lock and each thread's text
goes to its own message scope), give the answers of one thread, and each
keeps its own console text."""
import os
import threading
import time

import pytest

import _main
import quorvel as qv
from pkg_support import example, no_files

MASSES = (1400.0, 1500.0, 1600.0, 1700.0)
REPEATS = 4  # solves per thread, so that a thread's work is long beside its start


@pytest.fixture(scope="module")
def transfers():
    """Four transfers with different times of flight (the inclined LEO-GEO
    example with four masses) and the example's guess."""
    t = no_files(qv.Transfer.from_xml(example("leo_geo_inclined")))
    sc = t.spacecraft
    return [t.replace(spacecraft=qv.Spacecraft(m, sc.thrust_n, sc.isp_s)) for m in MASSES], t.guess


def work(transfer, guess):
    """A thread's work: the same transfer solved REPEATS times, verbose, its
    text captured; the solutions."""
    return [transfer.solve(guess=guess, verbose=True, console="silent", vectorised=False)
            for _ in range(REPEATS)]


def run_in_threads(transfers, guess, monkeypatch):
    """Each transfer's work in a thread of its own, all started at once: the
    wall time, the solutions, and the intervals each thread spent inside the
    core."""
    results = [None] * len(transfers)
    inside = [[] for _ in transfers]
    where = threading.local()
    core = _main.solveOutcome

    def timed(*args):
        t0 = time.perf_counter()
        try:
            return core(*args)
        finally:
            inside[where.k].append((t0, time.perf_counter()))
    monkeypatch.setattr(_main, "solveOutcome", timed)
    start = threading.Barrier(len(transfers) + 1)

    def run(k):
        where.k = k
        start.wait()
        results[k] = work(transfers[k], guess)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(transfers))]
    for t in threads:
        t.start()
    start.wait()
    t0, c0 = time.perf_counter(), time.process_time()
    for t in threads:
        t.join()
    wall, cpu = time.perf_counter() - t0, time.process_time() - c0
    monkeypatch.setattr(_main, "solveOutcome", core)
    return wall, results, inside, cpu


def overlap(intervals):
    """Of the time some thread was inside the core, the fraction during which
    at least two were."""
    events = sorted([(a, 1) for k in intervals for a, _ in k] +
                    [(b, -1) for k in intervals for _, b in k])
    busy = together = 0.0
    depth, last = 0, None
    for t, step in events:
        if last is not None:
            busy += (t - last) if depth >= 1 else 0.0
            together += (t - last) if depth >= 2 else 0.0
        depth += step
        last = t
    return together / busy


def test_four_solves_in_four_threads_run_side_by_side(transfers, monkeypatch):
    transfers, guess = transfers
    # cores that other processes leave to this one (the load counts this
    # test's own thread)
    free_cores = (os.cpu_count() or 1) - max(0.0, os.getloadavg()[0] - 1.0)
    t0 = time.perf_counter()
    alone = [work(t, guess) for t in transfers]
    one_after_another = time.perf_counter() - t0
    # the best of two rounds: a burst of another process's work can slow one
    side_by_side, results, inside, cpu = min(
        (run_in_threads(transfers, guess, monkeypatch) for _ in range(2)), key=lambda r: r[0])
    one = one_after_another / len(transfers)
    print(f"\nfour threads of {REPEATS} solves: {one_after_another:.3f} s one after another, "
          f"{side_by_side:.3f} s side by side ({side_by_side / one:.2f} x one thread's work, "
          f"{cpu / side_by_side:.2f} cores busy); two or more threads inside the core "
          f"{overlap(inside):.0%} of the time; {free_cores:.1f} cores free before")
    # Serialised (a lock, or the interpreter's lock held in the core), no two
    # threads would ever be inside the core at once: here they mostly are,
    # however busy the machine is.
    assert overlap(inside) > 0.5
    # The wall time shows it where the machine has cores to spare (on a busy
    # one each process gets its share whatever its threads): serialised, four
    # threads' work would take four times one; on two cores about two.
    if free_cores >= 1.5:
        assert side_by_side < 3.2 * one

    tof_lines = ["   tof       = %.3f days" % s[0].time_of_flight for s in alone]
    assert len(set(tof_lines)) == len(transfers)
    for k, solutions in enumerate(results):
        for sol, reference in zip(solutions, alone[k]):
            # the answers of one thread, to the bit
            assert sol.dv == reference.dv and sol.guess.unknowns == reference.guess.unknowns
            # its own text, once, and nobody else's
            lines = sol.console.splitlines()
            assert sol.console == reference.console
            assert lines.count("Initializing Dynamics...") == 1
            assert lines.count(tof_lines[k]) == 1
            assert not any(other in lines for j, other in enumerate(tof_lines) if j != k)
