"""Solves a bundled example transfer and prints its summary.

Usage: python examples/run_example.py [problem.xml]

The problem file names its trajectory file and its report relative to the
current directory (out/...), so the script runs from the repository root.
"""
import os
import sys
import time

import _main

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main(argv):
    problem = argv[1] if len(argv) > 1 else os.path.join("examples", "leo_geo_coplanar.xml")
    os.chdir(ROOT)
    os.makedirs("out", exist_ok=True)

    definition, context = _main.readXml(problem)
    solution = _main.LtProblemSolution()
    start = time.perf_counter()
    result = _main.solve(definition, context, solution, True)
    elapsed = time.perf_counter() - start
    if result != 0:
        print(f"No solution found for {problem} (Newton code {solution.res}).")
        return 1

    m0 = definition.spacecraft.mass
    print()
    print(f"Transfer        : {problem}")
    print(f"Spacecraft      : {definition.spacecraft.name}, {m0:.1f} kg, "
          f"{definition.spacecraft.propulsion.Fth:.3f} N, "
          f"Isp {definition.spacecraft.propulsion.g0Isp / 9.80665:.0f} s")
    print(f"Time of flight  : {solution.duration:.3f} days")
    print(f"Revolutions     : {solution.nbRevolutions:.1f}")
    print(f"Velocity change : {solution.dvcost:.3f} m/s")
    print(f"Solved in       : {elapsed:.3f} s")
    for label, path in (("Trajectory file", context.outputFilename),
                        ("Report file", context.reportFilename)):
        if path:
            print(f"{label:16}: {os.path.join(ROOT, path)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
