"""solveWithStatistics: the transfer of solve, the work it took (a guess taken
as given takes less), and other Python threads running while it works."""
import os
import threading
import time

import pytest

import _main
from conftest import EXAMPLES

INCLINED = os.path.join(EXAMPLES, "leo_geo_inclined.xml")


def records():
    d, c = _main.readXml(INCLINED)
    c.outputFilename = c.reportFilename = ""
    c.initGuessMultiStart = False
    return d, c


def solved():
    d, c = records()
    s = _main.LtProblemSolution()
    assert _main.solve(d, c, s, False) == 0
    return s


def test_the_same_transfer_as_solve_with_the_work_counted():
    reference = solved()
    d, c = records()
    s = _main.LtProblemSolution()
    code, work = _main.solveWithStatistics(d, c, s, False)
    assert code == 0 and s.res == reference.res
    assert list(s.solution) == list(reference.solution)
    assert s.dvcost == reference.dvcost and s.duration == reference.duration
    assert set(work) == {"attempts", "newtonIterations", "residualEvaluations", "rhsEvaluations"}
    assert work["attempts"] == 1
    # each iteration: a Jacobian (by default the variational one, which
    # evaluates no residual) and one residual, and the answer check one more
    assert work["residualEvaluations"] >= work["newtonIterations"] + 1 > 1
    assert work["rhsEvaluations"] > 100 * work["residualEvaluations"]


def test_a_guess_taken_as_given_starts_at_the_answer():
    answer = list(solved().solution)
    assert max(abs(v) for v in answer[:6]) > 1.0  # outside the bounds the clamp imposes
    d, c = records()
    c.setInitialGuess(answer[0], answer[1], answer[2], answer[3], answer[4], answer[6], answer[5])
    c.clampGuess = False
    as_given = _main.LtProblemSolution()
    code, given = _main.solveWithStatistics(d, c, as_given, False)
    assert code == 0 and given["newtonIterations"] <= 1
    assert list(as_given.solution) == pytest.approx(answer, rel=1e-9, abs=1e-12)
    c.clampGuess = True  # as always
    clamped = _main.LtProblemSolution()
    code, work = _main.solveWithStatistics(d, c, clamped, False)
    assert code == 0 and work["newtonIterations"] > given["newtonIterations"] + 2


def test_a_failed_solve_reports_its_work():
    d, c = records()
    c.maxIter = 1
    c.setInitialGuess(0.1, 0, 0, 0, 0, 0.5, -0.1)
    s = _main.LtProblemSolution()
    code, work = _main.solveWithStatistics(d, c, s, False)
    assert code == -1 and s.res == 2 and 1 <= work["newtonIterations"] <= 2


def test_other_threads_run_while_it_works():
    d, c = records()
    # The scalar loop with difference Jacobians: a solve long enough (tens of
    # milliseconds) next to the millisecond ticks of this loop.
    c.applyPreset("reference")
    ticks = []
    finished = threading.Event()

    def solve():
        _main.solveWithStatistics(d, c, _main.LtProblemSolution(), False)
        finished.set()

    worker = threading.Thread(target=solve)
    t0 = time.perf_counter()
    worker.start()
    while not finished.is_set():
        ticks.append(time.perf_counter())
        time.sleep(0.001)
    worker.join()
    took = time.perf_counter() - t0
    gaps = [b - a for a, b in zip([t0] + ticks, ticks)]
    # holding the interpreter's lock would stop this loop for the whole solve
    assert max(gaps) < 0.5 * took, (max(gaps), took)
