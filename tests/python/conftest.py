"""Shared by the tests of the module and of the package: the examples'
folder, and answers solved once per session (Solutions are immutable; the
core's solution records are shared, so read them and do not change them)."""
import os

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXAMPLES = os.path.join(ROOT, "examples")


@pytest.fixture(scope="session")
def auto_answer():
    """auto_answer(case): (code, solution record) of the guess-free solve of a
    case of the benchmark's transfer suite."""
    import _main
    cache = {}

    def answer(case):
        if case.index not in cache:
            s = _main.LtProblemSolution()
            cache[case.index] = (_main.solveAuto(case.definition(), _main.LtProblemContext(), s,
                                                 False), s)
        return cache[case.index]
    return answer


@pytest.fixture(scope="session")
def solved_example():
    """solved_example(name): the bundled example `name` solved by the package
    from its own guess, without its output files."""
    import quorvel as qv
    cache = {}

    def solved(name):
        if name not in cache:
            t = qv.Transfer.from_xml(os.path.join(EXAMPLES, name + ".xml"))
            t = t.replace(output=qv.Output(points_per_revolution=t.output.points_per_revolution))
            cache[name] = t.solve(guess=t.guess)
        return cache[name]
    return solved


@pytest.fixture(scope="session")
def coplanar(solved_example):
    """The coplanar LEO-GEO example solved from its guess."""
    return solved_example("leo_geo_coplanar")


@pytest.fixture(scope="session")
def inclined(solved_example):
    """The LEO-GEO example with a plane change solved from its guess."""
    return solved_example("leo_geo_inclined")
