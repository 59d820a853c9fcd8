"""The library against an independent implementation of the same averaged
shooting problem (Numba-compiled equations, SciPy's DOP853 and hybr;
bench/python/reference/averaged_shooting.py), side by side in one run.

    .venv/bin/python bench/python/bench_reference.py [--repeats N] [--examples ...]
                                                     [--sweep-points N]

Times are CPU seconds of this process (the machine may be shared: CPU time
leaves out the time spent waiting for a core), medians over the repeats,
the two implementations measured in turn so that they meet the same load.

For each bundled example:
  * the reference's averaged right-hand side and one residual at the
    shooting tolerance (1e-9) (the library's are timed by bench_dynamics and
    bench_jacobian);
  * ``_main.solve`` with the file's context (no output files) against the
    reference solving from the same start: the file's guess, clamped into
    the solver's bounds as the default context does;
  * the answers: the velocity increments of both, and their relative
    difference (the same equations: about 1e-9).
Run it with the build to measure on the module path (PYTHONPATH), and with
the installed module for the figures before a change.
"""
from __future__ import annotations

import argparse
import math
import os
import statistics
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "reference"))

import _main  # noqa: E402
import averaged_shooting as ref  # noqa: E402

EXAMPLES = ("leo_geo_coplanar", "leo_geo_inclined", "gto_geo")


def cpu_median(fn, repeats, inner=1):
    """Median CPU seconds of one call of fn over the repeats (inner calls
    per repeat), and fn's last result."""
    times, out = [], None
    for _ in range(repeats):
        t0 = time.process_time()
        for _ in range(inner):
            out = fn()
        times.append((time.process_time() - t0) / inner)
    return statistics.median(times), out


def read(path):
    with _main.silenceMessages():
        d, c = _main.readXml(path)
    c.outputFilename = ""
    c.reportFilename = ""
    c.verbose = 0
    return d, c


def clamped_start(p: ref.Problem, d, c):
    """The start of the default context: the costates clamped into [-1, 1],
    theta between the thrust times of 1e-6 s and of the whole mass."""
    x = np.clip(np.array(p.guess, dtype=float), -1.0, 1.0)
    x[6] = p.guess[6]
    du, mass, vu, g0isp = p.units
    tu = math.sqrt(du ** 3 / d.mu)
    k = tu / p.thrust_scale
    upper = mass * g0isp / d.spacecraft.propulsion.Fth / k
    lower = 1e-6 / k
    x[6] = min(max(x[6], lower), upper) if c.clampGuess else x[6]
    if not c.clampGuess:
        x[:6] = p.guess[:6]
    return x


def ours_solve(d, c):
    s = _main.LtProblemSolution()
    with _main.silenceMessages():
        code = _main.solve(d, c, s, False)
    return code, s


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--repeats", type=int, default=7)
    ap.add_argument("--examples", nargs="*", default=list(EXAMPLES))
    ap.add_argument("--reference-repeats", type=int, default=3)
    a = ap.parse_args()

    ref.warm_up()
    print(f"load {os.getloadavg()[0]:.2f}; CPU time, medians of {a.repeats} (reference: "
          f"{a.reference_repeats})")
    rows = []
    for name in a.examples:
        path = os.path.join(HERE, "..", "..", "examples", name + ".xml")
        d, c = read(path)
        p = ref.problem_from_xml(path)
        shoot = ref.Shooting(p)
        start = clamped_start(p, d, c)
        y = shoot.initial(start)
        t_rhs, _ = cpu_median(lambda: shoot.fun(0.0, y), a.reference_repeats, inner=2000)
        t_res_ref, _ = cpu_median(lambda: shoot.residual(p.guess), a.reference_repeats, inner=5)

        def reference_solve():
            s = ref.Shooting(p)
            x, ok = s.solve(start)
            return x, ok, s.evaluations
        t_ref, (x_ref, ok_ref, evals_ref) = cpu_median(reference_solve, a.reference_repeats)
        dv_ref = shoot.dv(x_ref) if ok_ref else math.nan
        t_ours, (code, sol) = cpu_median(lambda: ours_solve(d, c), a.repeats)
        dv = sol.dvcost if code == 0 else math.nan
        rows.append((name, t_rhs, t_res_ref, t_ref, evals_ref, t_ours, dv_ref, dv))

    print()
    print(f"{'example':<18} {'ref rhs us':>10} {'ref res ms':>10} {'ref solve ms':>12} "
          f"{'(evals)':>7} {'our solve ms':>12} {'ratio':>7} {'dv ref':>14} {'dv ours':>14} "
          f"{'rel diff':>9}")
    for name, t_rhs, trr, tr, ev, to, dvr, dvo in rows:
        print(f"{name:<18} {1e6 * t_rhs:10.2f} {1e3 * trr:10.3f} {1e3 * tr:12.2f} {ev:7d} "
              f"{1e3 * to:12.3f} {tr / to:7.1f} {dvr:14.6f} {dvo:14.6f} {(dvo - dvr) / dvr:9.1e}")


if __name__ == "__main__":
    main()
