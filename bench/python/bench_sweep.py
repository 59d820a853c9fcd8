"""Throughput of a trade study: 1,000 transfers around the inclined LEO-GEO
example (thrust x initial inclination), on one core, on a process pool of
every core, and on a Dask LocalCluster of as many worker processes; warm
starts against solves of the same points without them.

    .venv/bin/python bench/python/bench_sweep.py [--repeats N] [--thrusts N]
                                                 [--inclinations N] [--sample N]

The LocalCluster's workers run without Dask's statistical profiler unless
--dask-profiler is given.  Prints points per second per configuration (median of the repeats, with the
load average before each run, the CPU seconds of the sweep's processes and
the cores they kept busy: CPU seconds over wall seconds), the starts used, the Newton iterations of the
warm starts, and the comparison on a sample of points solved one by one:
without a guess where this build has the guess-free solve, otherwise from
the example's guess the way the core takes a guess (clamped into the
solver's bounds).  Every converged point of the sample is flown again: its
answer, taken as given, is already converged and its trajectory ends on the
target.
"""
import argparse
import dataclasses
import importlib
import os
import resource
import statistics
import sys
import time

import numpy as np

import _main
import quorvel as qv

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "leo_geo_inclined.xml")
UNKNOWNS = ["lambda_sma", "lambda_ex", "lambda_ey", "lambda_hx", "lambda_hy", "lambda_mass",
            "theta"]


def base():
    t = qv.Transfer.from_xml(EXAMPLE)
    return t.replace(output=qv.Output())


def grid(thrusts, inclinations):
    return {"thrust_n": np.round(np.linspace(0.6, 1.5, thrusts), 6).tolist(),
            "initial_inclination_deg": np.round(np.linspace(18.5, 38.5, inclinations),
                                                6).tolist()}


def load():
    return "load %.2f" % os.getloadavg()[0]


def _own_cpu():
    own = resource.getrusage(resource.RUSAGE_SELF)
    return own.ru_utime + own.ru_stime


def cpu_seconds(client=None):
    """CPU time of this process and of its reaped children (the pool's
    workers), and of a Dask cluster's workers."""
    kids = resource.getrusage(resource.RUSAGE_CHILDREN)
    total = _own_cpu() + kids.ru_utime + kids.ru_stime
    if client is not None:
        total += sum(client.run(_own_cpu).values())
    return total


class Config:
    """One way to run the sweep, and what its runs gave."""

    def __init__(self, label, **options):
        self.label, self.options = label, options
        self.rates, self.loads, self.cpus, self.frames, self.used = [], [], [], [], []

    def run(self):
        self.loads.append(os.getloadavg()[0])
        client = self.options.get("client")
        c0 = cpu_seconds(client)
        f = qv.sweep(base(), GRID, progress=False, **self.options)
        info = f.attrs["sweep"]
        self.cpus.append(cpu_seconds(client) - c0)
        self.rates.append(info["solved"] / info["wall_time_s"])
        self.used.append(self.cpus[-1] / info["wall_time_s"])
        self.frames.append(f)

    @property
    def rate(self):
        return statistics.median(self.rates)

    def report(self):
        f = self.frames[-1]
        info = f.attrs["sweep"]
        warm = f[f["start"] == "warm"]
        cpu = (f"; CPU {statistics.median(self.cpus):.1f} s per run, cores busy "
               f"{', '.join(f'{u:.2f}' for u in self.used)}")
        print(f"{self.label:<32} {self.rate:7.2f} pt/s  (runs "
              f"{', '.join(f'{r:.2f}' for r in self.rates)}; load "
              f"{', '.join(f'{x:.2f}' for x in self.loads)}{cpu})")
        print(f"{'':<32} {info['converged']} converged, {info['failed']} failed; starts "
              f"{info['starts']}; {info['chunks']} chunks; warm Newton iterations median "
              f"{warm['newton_iterations'].median():.0f}, max {warm['newton_iterations'].max()}")


def transfer_of(row, b):
    return b.replace(spacecraft=qv.Spacecraft(b.spacecraft.mass_kg, row["thrust_n"],
                                              b.spacecraft.isp_s),
                     initial=qv.Orbit.circular(radius_km=b.initial.sma_km,
                                               inclination_deg=row["initial_inclination_deg"]))


def fly_again(row, b):
    """Largest relative mismatch of the row's answer flown again."""
    t = transfer_of(row, b)
    x = [row[c] for c in UNKNOWNS]
    sol = t.solve(guess=qv.Guess(x[:6], x[6]), clamp_guess=False, console="silent")
    tr = sol.trajectory
    return sol.newton_iterations, max(
        abs(tr.sma[-1] / t.target.sma - 1.0), tr.ecc[-1], tr.inc[-1],
        abs(tr.time[-1] / row["time_of_flight_days"] - 1.0),
        abs(sol.dv / row["dv_mps"] - 1.0))


def main():
    global GRID
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--thrusts", type=int, default=40)
    p.add_argument("--inclinations", type=int, default=25)
    p.add_argument("--sample", type=int, default=40, help="points solved one by one")
    p.add_argument("--skip-dask", action="store_true")
    p.add_argument("--one-core", action="store_true",
                   help="only the sweep on one core (no pool, no Dask)")
    p.add_argument("--dask-profiler", action="store_true",
                   help="keep the Dask workers' statistical profiler on (it samples every "
                        "10 ms and costs a compute-bound sweep several per cent)")
    a = p.parse_args()
    GRID = grid(a.thrusts, a.inclinations)
    n = a.thrusts * a.inclinations
    cores = len(os.sched_getaffinity(0))
    print(f"{n} points: thrust {GRID['thrust_n'][0]}-{GRID['thrust_n'][-1]} N x initial "
          f"inclination {GRID['initial_inclination_deg'][0]}-"
          f"{GRID['initial_inclination_deg'][-1]} deg; {cores} cores; "
          f"guess-free solve {'present' if hasattr(_main, 'solveAuto') else 'absent'}")

    configs = [Config("one core (this process)", workers=1)]
    if not a.one_core:
        configs.append(Config(f"process pool, {cores} workers", workers=cores))
    cluster = client = None
    if not a.skip_dask and not a.one_core:
        import dask
        from distributed import Client, LocalCluster
        if not a.dask_profiler:
            dask.config.set({"distributed.worker.profile.enabled": False})
        cluster = LocalCluster(n_workers=cores, threads_per_worker=1, processes=True,
                               dashboard_address=":0", silence_logs=40)
        client = Client(cluster)
        client.wait_for_workers(cores)
        # a cluster lives longer than one sweep: its workers have imported the
        # package before (as the pool's forked workers have)
        client.run(importlib.import_module, "quorvel._sweep_exec")
        client.run(importlib.import_module, "_main")
        configs.append(Config(f"Dask LocalCluster, {cores} workers"
                              + ("" if a.dask_profiler else " (no profiler)"), client=client))
    try:
        # in turn, so that each round meets the same load
        for _ in range(a.repeats):
            for c in configs:
                c.run()
    finally:
        if client is not None:
            client.close()
            cluster.close()
    for c in configs:
        c.report()
    one = configs[0].rate
    serial = configs[0].frames[0]
    rows = [(c.label.split(" (")[0], c.rate) for c in configs]
    ratios = [[r / r1 for r, r1 in zip(c.rates, configs[0].rates)] for c in configs]
    if len(configs) > 2:
        dask_vs_pool = statistics.median(d / p for d, p in zip(configs[2].rates,
                                                                configs[1].rates))
    pool = configs[1].rate if len(configs) > 1 else one

    # the same points one by one, without warm starts: as a user solves a
    # single transfer (without a guess, or from the example's guess, which
    # the core clamps into its bounds)
    picks = np.linspace(0, n - 1, min(a.sample, n)).round().astype(int)
    sample = serial.iloc[picks]
    b = base()
    guess_free = hasattr(_main, "solveAuto")
    print(f"{load()}: {len(sample)} points one by one "
          f"({'without a guess' if guess_free else 'from the example guess, clamped'})")
    cold_times, cold_iters, cold_failed, failed_time, same = [], [], 0, 0.0, []
    one_attempt = dataclasses.replace(b.solver, multi_start=False)
    for _, r in sample.iterrows():
        t = transfer_of(r, b)
        if not guess_free:  # no random restarts: a failure costs one attempt
            t = t.replace(solver=one_attempt)
        t0 = time.perf_counter()
        try:
            sol = t.solve(guess=None if guess_free else b.guess, console="silent",
                          vectorised=True)  # as the sweep solves
        except qv.SolveError:
            cold_failed += 1
            failed_time += time.perf_counter() - t0
            continue
        cold_times.append(time.perf_counter() - t0)
        cold_iters.append(sol.newton_iterations)
        same.append(r["key"])
    cold_time = np.array(cold_times)
    warm_time = serial.set_index("key").loc[same, "solve_time_s"].to_numpy()
    sweep_per_point = 1.0 / one
    print()
    print(f"{'configuration':<32} {'points/s':>9} {'vs one core':>12}  (median of the rounds)")
    for (label, rate), ratio in zip(rows, ratios):
        print(f"{label:<32} {rate:9.2f} {statistics.median(ratio):11.2f}x")
    if len(configs) > 2:
        print(f"Dask / pool: {dask_vs_pool:.2f} (median of the rounds; of the medians "
              f"{configs[2].rate / pool:.2f})")
    # What each configuration does with the processor time it gets (points
    # per CPU second): on a machine shared with other work the throughput
    # follows the cores the others leave; this does not.
    per_cpu = [statistics.median(n / c for c in cfg.cpus) for cfg in configs
               for n in [len(GRID["thrust_n"]) * len(GRID["initial_inclination_deg"])]]
    print("points per CPU second: " + ", ".join(
        f"{label} {r:.0f} ({r / per_cpu[0]:.2f})" for (label, _), r in zip(rows, per_cpu)))
    print()
    print(f"solve time per point, the {len(cold_time)} sample points solved both ways:")
    print(f"  warm start (its own solve)      {1e3 * warm_time.mean():8.1f} ms mean, "
          f"{1e3 * np.median(warm_time):8.1f} ms median")
    print(f"  one-core sweep, all included    {1e3 * sweep_per_point:8.1f} ms per point")
    print(f"  {'without a guess' if guess_free else 'from the guess, clamped':<31} "
          f"{1e3 * cold_time.mean():8.1f} ms mean, {1e3 * np.median(cold_time):8.1f} ms median"
          f" (Newton iterations median {np.median(cold_iters) if cold_iters else 0:.0f}; "
          f"{cold_failed} of {len(sample)} found no transfer, in {failed_time:.1f} s)")
    print(f"  speed-up of the sweep over solving alone: {cold_time.mean() / sweep_per_point:.1f}x"
          f" (per point: {cold_time.mean() / warm_time.mean():.1f}x)")

    # every converged point of the sample flown again
    worst, iters = 0.0, []
    for _, r in sample[sample["converged"]].iterrows():
        k, err = fly_again(r, b)
        iters.append(k)
        worst = max(worst, err)
    print(f"flown again: {len(iters)} sample points, Newton iterations from the stored answer "
          f"<= {max(iters)}, largest mismatch (final a, e, i, time, dv) {worst:.1e}")
    assert worst < 1e-6 and max(iters) <= 1, "a converged point is not a transfer"


if __name__ == "__main__":
    GRID: dict = {}
    sys.exit(main())
