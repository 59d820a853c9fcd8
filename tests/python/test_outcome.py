"""The solves that return their outcome: the same answers as solve and
solveAuto, why they ended, the work they did, the files they were asked for;
run without the interpreter's lock.  And the meaning of the Newton codes."""
import os
import re
import stat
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


# --------------------------------------------------------------------------- files and messages

HAS_DEV_FULL = os.path.exists("/dev/full")


def test_the_files_written_and_the_files_that_could_not_be(tmp_path, quiet):
    d, c = example()
    c.outputFilename, c.reportFilename = str(tmp_path / "t.txt"), str(tmp_path / "r.xml")
    outcome = _main.solveOutcome(d, c, _main.LtProblemSolution(), False)
    for f in (outcome.trajectory, outcome.report):
        assert (f.written, f.error, f.failed) == (True, "", False)
        assert os.path.getsize(f.path) > 0
    assert outcome.warnings == ()

    c.outputFilename = str(tmp_path / "missing" / "t.txt")
    c.reportFilename = "/dev/full" if HAS_DEV_FULL else str(tmp_path / "missing" / "r.xml")
    s = _main.LtProblemSolution()
    outcome = _main.solveOutcome(d, c, s, False)
    assert outcome.code == 0 and outcome.reason == "solved"
    for f in (outcome.trajectory, outcome.report):
        assert not f.written and f.failed
        assert f.error.startswith("could not be opened (") or f.error == "writing the file failed"
    assert outcome.trajectory.error == "could not be opened (No such file or directory)"
    if HAS_DEV_FULL:
        assert outcome.report.error == "writing the file failed"
    assert len(outcome.warnings) == 2
    assert c.outputFilename in outcome.warnings[0] and c.reportFilename in outcome.warnings[1]
    assert s.dvcost == pytest.approx(4471.387, abs=1e-3)


def test_solve_keeps_returning_0_and_says_which_file_failed(tmp_path):
    # The legacy solve: the transfer stands, the console says what failed;
    # a report that cannot even be opened says so too.
    d, c = example()
    c.outputFilename = str(tmp_path / "missing" / "t.txt")
    c.reportFilename = str(tmp_path / "missing" / "r.xml")
    with _main.collectMessages() as text:
        assert _main.solve(d, c, _main.LtProblemSolution(), False) == 0
    assert text.out == ("   Failed writing solution to file!\n"
                        "   Failed writing report to file!\n")


def test_a_failed_solve_writes_no_file_and_says_why(tmp_path, quiet):
    d, c = example(maxIter=2)
    c.setInitialGuess(0.1, 0.5, 0.5, 0.5, 0.5, 0.2, 0.5)
    c.outputFilename, c.reportFilename = str(tmp_path / "t.txt"), str(tmp_path / "r.xml")
    outcome = _main.solveOutcome(d, c, _main.LtProblemSolution(), False)
    assert outcome.reason == "no-convergence"
    for f in (outcome.trajectory, outcome.report):
        assert not f.written and f.error == "no transfer was found"
    assert os.listdir(tmp_path) == []


def test_a_solved_outcome_says_the_time_of_flight_and_the_velocity_increment(quiet):
    d, c = example()
    outcome = _main.solveOutcome(d, c, _main.LtProblemSolution(), False)
    assert outcome.message == "Found a transfer of 96.023 days and 4471.387 m/s."


def test_a_failed_run_leaves_the_files_that_were_there(tmp_path, quiet):
    # The final propagation fails (2e7 samples per revolution exceed the
    # recording's limit): the old trajectory stays, reached through its link.
    d, c = example(outputNbOfPoints=20000000)
    real = tmp_path / "real.txt"
    real.write_text("an earlier trajectory\n")
    (tmp_path / "link.txt").symlink_to(real)
    c.outputFilename = str(tmp_path / "link.txt")
    outcome = _main.solveOutcome(d, c, _main.LtProblemSolution(), False)
    assert outcome.reason == "propagation-failed"
    assert real.read_text() == "an earlier trajectory\n"
    assert (tmp_path / "link.txt").is_symlink()
    assert sorted(os.listdir(tmp_path)) == ["link.txt", "real.txt"]
    # propagate leaves it too (it used to remove the file)
    d.state0.mass = 0.0
    assert _main.propagate(d, c, False, None) == 0
    assert real.read_text() == "an earlier trajectory\n"
    # a success replaces the file the link names; the link stays
    d, c = example(outputNbOfPoints=2)
    c.outputFilename = str(tmp_path / "link.txt")
    assert _main.solveOutcome(d, c, _main.LtProblemSolution(), False).trajectory.written
    assert real.read_text().endswith("%END\n")
    assert (tmp_path / "link.txt").is_symlink()
    assert sorted(os.listdir(tmp_path)) == ["link.txt", "real.txt"]


def test_a_fifo_is_written_in_place(tmp_path, quiet):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(fifo).read()))
    reader.start()
    d, c = example(outputNbOfPoints=2)
    c.reportFilename = str(fifo)
    outcome = _main.solveOutcome(d, c, _main.LtProblemSolution(), False)
    reader.join()
    assert outcome.report.written
    assert got[0].startswith("<solution>\n")
    assert stat.S_ISFIFO(os.stat(fifo).st_mode) and os.listdir(tmp_path) == ["pipe"]


# --------------------------------------------------------------------------- refusals and budgets

def spoilt(change):
    d, c = example()
    change(d, c)
    return d, c


def _set_state(name, **elements):
    def change(d, c):
        s = getattr(d, name)
        for k, v in elements.items():
            setattr(s, k, v)
    return change


@pytest.mark.parametrize("change, words", [
    (lambda d, c: setattr(c, "rTol", 1.0), "rTol must be finite, positive and at most 0.1 (got 1)"),
    (lambda d, c: setattr(c, "rTol", 1e30), "rTol must be"),
    (lambda d, c: setattr(c, "rTol", float("nan")), "rTol must be"),
    (lambda d, c: setattr(c, "rTol", 0.0), "rTol must be"),
    (lambda d, c: setattr(c, "rTol", -1.0), "rTol must be"),
    (lambda d, c: setattr(c, "verbose", 7), "verbose must be a print level from 0 to 6 (got 7)"),
    (lambda d, c: setattr(c, "verbose", -1), "verbose must be"),
    (lambda d, c: setattr(c, "maxIter", 0), "maxIter must be at least 1"),
    (lambda d, c: setattr(c, "initGuessMultiStartMaxAttempts", -3),
     "initGuessMultiStartMaxAttempts must be"),
    (lambda d, c: setattr(c, "maxRhsEvaluations", 0), "maxRhsEvaluations must be positive"),
    (lambda d, c: setattr(d, "cj2", -1.0), "cj2 must be between 0 (no J2 term) and 0.1 (got -1)"),
    (lambda d, c: setattr(d, "cj2", 1.0), "cj2 must be between"),
    (_set_state("state0", mass=-1.0), "state0.mass must be positive (got -1)"),
    (_set_state("state0", inclination=float("inf")),
     "state0 inclination must be finite (got inf)"),
    (_set_state("statef", sma=6000e3), "statef passes inside the central body"),
    (_set_state("state0", eccentricity=0.9), "state0 passes inside the central body"),
    (_set_state("state0", sma=7000.0), "a = 7000 m looks like kilometres"),
])
def test_nonsense_is_refused_before_any_work_naming_the_field(change, words, quiet):
    for run in (_main.solve, _main.solveAutoOutcome):
        d, c = spoilt(change)
        with pytest.raises(RuntimeError, match="Invalid problem definition: .*" + re.escape(words)):
            run(d, c, _main.LtProblemSolution(), False)


def test_a_loose_tolerance_never_passes_an_answer_far_from_the_target(quiet):
    # rTol 0.01 used to stop Newton's method 36 km short of GEO and call it
    # a transfer: the answer check keeps its tolerance within 1e-4 (4 km).
    d, c = example("leo_geo_inclined", rTol=0.01, initGuessMultiStart=False)
    s = _main.LtProblemSolution()
    outcome = _main.solveOutcome(d, c, s, False)
    if outcome.reason == "solved":
        assert abs(_main.solutionData(s)["finalState"][0] - d.statef.sma) < 4300.0
    else:
        assert outcome.reason == "answer-rejected" and "residual" in outcome.message


def test_the_work_budget_ends_a_search_with_its_reason(quiet):
    d, c = example(maxIter=100, maxRhsEvaluations=5000, initGuessMultiStart=True,
                   initGuessMultiStartMaxAttempts=50)
    c.setInitialGuess(-1, 0, 0, 0, 0, 1, -1)
    assert c.maxRhsEvaluations == 5000 and _main.LtProblemContext().maxRhsEvaluations == 5000000
    outcome = _main.solveOutcome(d, c, _main.LtProblemSolution(), False)
    assert outcome.code == -1 and outcome.reason == "work-budget-exhausted"
    assert "maxRhsEvaluations" in outcome.message
    assert 5000 <= outcome.work.rhsEvaluations < 5000 + 5000 and outcome.work.attempts < 50


@pytest.mark.parametrize("j2", [0.0, 1.08263e-3])
@pytest.mark.parametrize("run", ["solveOutcome", "solveAutoOutcome"])
def test_a_start_on_the_target_is_the_transfer_of_zero_time(tmp_path, j2, run, quiet):
    d, c = example()
    d.cj2 = j2
    d.statef = d.state0
    c.outputFilename, c.reportFilename = str(tmp_path / "t.txt"), str(tmp_path / "r.xml")
    s = _main.LtProblemSolution()
    outcome = getattr(_main, run)(d, c, s, False)
    assert outcome.code == 0 and outcome.reason == "solved" and s.res == 0
    assert "already on the target" in outcome.message
    data = _main.solutionData(s)
    assert (data["duration"], data["dvcost"], data["dmcost"], data["nbRevolutions"]) == (0, 0, 0, 0)
    assert data["finalState"][0] == d.state0.sma and data["finalState"][6] == d.state0.mass
    lines = open(c.outputFilename).read().splitlines()
    assert len(lines) == 5 and lines[-1] == "%END"
    assert "<tof unit=day>0.000</tof>" in open(c.reportFilename).read()
    names, values, rows = _main.trajectory(d, c, s)
    assert rows == 1
