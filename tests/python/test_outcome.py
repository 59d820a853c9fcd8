"""The solves that return their outcome: the same answers as solve and
solveAuto, why they ended, the work they did, the files they were asked for;
run without the interpreter's lock.  And the meaning of the Newton codes."""
import os
import threading

import pytest

import _main
from conftest import EXAMPLES


def example(name="leo_geo_coplanar", **context):
    d, c = _main.readXml(os.path.join(EXAMPLES, name + ".xml"))
    c.outputFilename = c.reportFilename = ""
    for k, v in context.items():
        setattr(c, k, v)
    return d, c


@pytest.fixture(scope="module")
def quiet():
    with _main.silenceMessages():
        yield


def test_a_solved_transfer(quiet):
    d, c = example()
    by_solve, by_outcome = _main.LtProblemSolution(), _main.LtProblemSolution()
    code, work = _main.solveWithStatistics(d, c, by_solve, False)
    outcome = _main.solveOutcome(d, c, by_outcome, False)
    assert code == 0 and outcome.code == 0
    assert outcome.reason == "solved" and outcome.isSolutionUsable()
    assert outcome.newtonCode == by_outcome.res and _main.isSolutionUsable(outcome.newtonCode)
    # the same solve: the same answer to the bit, the same work
    assert by_outcome.solution == by_solve.solution and by_outcome.dvcost == by_solve.dvcost
    assert {k: outcome.work.asDict()[k] for k in work} == work
    w = outcome.work
    assert w.attempts == 1 and w.stages == 0
    assert 0 < w.newtonIterations < w.residualEvaluations < w.rhsEvaluations
    assert outcome.warnings == ()
    assert outcome.briefReport().startswith("solved")
    assert repr(outcome) == "<SolveOutcome solved, code 0, Newton code %d>" % outcome.newtonCode


def test_no_transfer_from_a_poor_guess(quiet):
    d, c = example(maxIter=2)
    c.setInitialGuess(0.1, 0.5, 0.5, 0.5, 0.5, 0.2, 0.5)
    s = _main.LtProblemSolution()
    outcome = _main.solveOutcome(d, c, s, False)
    assert outcome.code == -1 and outcome.reason == "no-convergence"
    assert not outcome.isSolutionUsable()
    assert outcome.newtonCode == s.res and not _main.isSolutionUsable(s.res)
    assert outcome.message
    assert outcome.work.attempts == 1 and outcome.work.newtonIterations >= 2
    assert s.dvcost == 0.0


def test_multi_start_counts_every_attempt(quiet):
    d, c = example(initGuessMultiStart=True, initGuessMultiStartMaxAttempts=10)
    c.setInitialGuess(0, 0, 0, 0, 0, 0, 0)
    s = _main.LtProblemSolution()
    with _main.collectMessages() as text:
        outcome = _main.solveOutcome(d, c, s, True)
    assert outcome.reason == "solved"
    assert outcome.work.attempts == text.out.count("MULTISTART #") > 1


def test_the_guess_free_solve(quiet):
    d, c = example("leo_geo_inclined")
    by_auto, by_outcome = _main.LtProblemSolution(), _main.LtProblemSolution()
    assert _main.solveAuto(d, c, by_auto, False) == 0
    outcome = _main.solveAutoOutcome(d, c, by_outcome, False)
    assert outcome.code == 0 and outcome.reason == "solved"
    assert by_outcome.dvcost == by_auto.dvcost and by_outcome.solution == by_auto.solution
    assert (outcome.work.stages, outcome.work.attempts) == (by_outcome.stages,
                                                            by_outcome.attempts)
    assert by_outcome.foundBy == "continuation"
    assert outcome.work.newtonIterations >= outcome.work.attempts
    assert outcome.newtonCode == by_outcome.res


def test_the_files_asked_for(tmp_path, quiet):
    d, c = example()
    c.outputFilename = str(tmp_path / "t.txt")
    outcome = _main.solveOutcome(d, c, _main.LtProblemSolution(), False)
    assert outcome.trajectory.path == c.outputFilename and outcome.trajectory.requested
    assert outcome.report.path == "" and not outcome.report.requested
    assert not outcome.report.written and not outcome.report.failed
    assert outcome.report.error == ""
    assert repr(outcome.report) == "<OutputFileStatus not requested>"


def test_the_verbose_text_is_the_text_of_solve():
    d, c = example()
    texts = []
    for run in (_main.solve, _main.solveOutcome):
        with _main.collectMessages() as text:
            run(d, c, _main.LtProblemSolution(), True)
        texts.append((text.out, text.err))
    assert texts[0] == texts[1] and "   dv        = " in texts[0][0]


def test_refusals_are_those_of_solve(tmp_path, quiet):
    for run in (_main.solveOutcome, _main.solveAutoOutcome):
        d, c = example()
        c.reportFilename = str(tmp_path / "r") + "\0.xml"
        with pytest.raises(ValueError, match="reportFilename"):
            run(d, c, _main.LtProblemSolution(), False)
        d, c = example()
        d.mu = 0.0
        s = _main.LtProblemSolution()
        with pytest.raises(RuntimeError, match="mu must be finite and positive"):
            run(d, c, s, False)
        assert s.res == 0 and s.dvcost == 0.0
        with pytest.raises(TypeError):
            run(d, c, None, False)
    assert os.listdir(tmp_path) == []


def test_callers_records_are_left_and_the_solution_filled(quiet):
    d, c = example()
    before = (c.getInitialGuess(), c.initguess_duration, d.state0.mass, d.mu)
    s = _main.LtProblemSolution()
    assert _main.solveOutcome(d, c, s, False).code == 0
    assert (c.getInitialGuess(), c.initguess_duration, d.state0.mass, d.mu) == before
    assert s.dvcost == pytest.approx(4471.387, rel=1e-6)


def test_other_python_threads_run_while_it_works(quiet):
    d, c = example("leo_geo_inclined")
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)

    t = threading.Thread(target=count)
    t.start()
    try:
        outcome = _main.solveOutcome(d, c, _main.LtProblemSolution(), False)
    finally:
        done.set()
        t.join()
    assert outcome.code == 0
    assert len(ticks) > 100


def test_an_outcome_is_read_only(quiet):
    d, c = example()
    outcome = _main.solveOutcome(d, c, _main.LtProblemSolution(), False)
    for obj, name in ((outcome, "reason"), (outcome, "code"), (outcome, "work"),
                      (outcome.work, "attempts"), (outcome.trajectory, "written")):
        with pytest.raises(AttributeError):
            setattr(obj, name, getattr(obj, name))
    with pytest.raises(RuntimeError):
        _main.SolveOutcome()


def test_newton_codes():
    usable = [code for code in range(-5, 120) if _main.isSolutionUsable(code)]
    assert usable == [0, 4, 5]
    known = {0: "solved", 1: "singular Jacobian", 2: "iteration limit reached",
             3: "damping factor too small", 82: "residual function failed"}
    for code, words in known.items():
        assert _main.newtonCodeDescription(code) == words
    described = [c for c in range(-5, 120) if _main.newtonCodeDescription(c) != "unknown code"]
    assert described == [0, 1, 2, 3, 4, 5, 10, 20, 21, 22, 23, 30, 80, 81, 82, 83]
    assert len({_main.newtonCodeDescription(c) for c in described}) == len(described)


def test_outcome_reason_names():
    names = _main.outcomeReasonNames()
    assert names[0] == "solved" and "no-convergence" in names and "invalid-input" in names
    assert len(set(names)) == len(names)
    assert all(n == n.lower() and " " not in n for n in names)
