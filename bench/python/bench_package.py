"""What the package adds to a solve, and what the trajectory in memory costs.

    .venv/bin/python bench/python/bench_package.py [repeats]

Medians over the repeats, on the coplanar LEO-GEO example from its guess:
the core's own solve from its records; the package's solve (records built
from the model, console captured, figures checked); the trajectory handed
over in memory; and the way to the same arrays without it: a solve that
writes the trajectory file, read back with numpy.
"""
import os
import statistics
import sys
import tempfile
import time

import numpy as np

import _main
import quorvel as qv

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "leo_geo_coplanar.xml")


def median_ms(run, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        run()
        times.append((time.perf_counter() - t0) * 1e3)
    return statistics.median(times)


def main(repeats):
    d, c = _main.readXml(EXAMPLE)
    c.outputFilename = c.reportFilename = ""

    def core():
        s = _main.LtProblemSolution()
        assert _main.solve(d, c, s, False) == 0

    t = qv.Transfer.from_xml(EXAMPLE)
    t = t.replace(output=qv.Output(points_per_revolution=20))
    solution = t.solve(guess=t.guess)

    def package():
        t.solve(guess=t.guess)

    def in_memory():
        solution.__dict__.pop("trajectory", None)
        return solution.trajectory

    path = os.path.join(tempfile.mkdtemp(), "traj.txt")
    c_file = _main.readXml(EXAMPLE)[1]
    c_file.outputFilename, c_file.reportFilename, c_file.outputNbOfPoints = path, "", 20
    c_file.outputFormat = _main.D_EQUINOCTIAL

    def through_file():
        s = _main.LtProblemSolution()
        assert _main.solve(d, c_file, s, False) == 0
        return np.loadtxt(path, comments="%")

    rows = len(in_memory())
    print(f"coplanar LEO-GEO from its guess, medians of {repeats} runs")
    print(f"  core solve (_main.solve)                  {median_ms(core, repeats):8.2f} ms")
    print(f"  package solve (Transfer.solve)            {median_ms(package, repeats):8.2f} ms")
    print(f"  trajectory in memory, {rows} samples      {median_ms(in_memory, repeats):8.2f} ms")
    print(f"  core solve writing the file, then loadtxt {median_ms(through_file, repeats):8.2f} ms")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 15)
