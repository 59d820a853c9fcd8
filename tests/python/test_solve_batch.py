"""_main.solveBatch: neighbouring transfers in one call give the answers of
single solves, from the starts composed of earlier answers, and bad input is
refused with the error that names it."""
import math
import os

import pytest

import _main

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "leo_geo_inclined.xml")
THRUSTS = [1.0, 1.01, 1.02, 1.03, 1.04, 1.05]


def records(thrust=1.0):
    with _main.silenceMessages():
        d, c = _main.readXml(EXAMPLE)
    d.spacecraft.propulsion.Fth = thrust
    c.outputFilename = ""
    c.reportFilename = ""
    c.verbose = 0
    return d, c


def guess(c):
    g = c.getInitialGuess()
    return [g[0], g[1], g[2], g[3], g[4], g[5], c.initguess_duration]


def secants(n):
    """Transfer k: a secant through the two before it, else the one before
    (the seed is index 0, transfer k index 1 + k)."""
    out = [[[(0, 1.0)]]]
    for k in range(1, n):
        starts = [[(k, 2.0), (k - 1, -1.0)]] if k >= 2 else []
        out.append(starts + [[(k, 1.0)]])
    return out


@pytest.fixture(scope="module")
def batch():
    definitions = [records(t)[0] for t in THRUSTS]
    _, c = records()
    with _main.collectMessages():
        rows = _main.solveBatch(definitions, c, secants(len(THRUSTS)), [guess(c)])
    return rows


def test_every_transfer_converges_from_its_prediction(batch):
    assert len(batch) == len(THRUSTS)
    for k, r in enumerate(batch):
        assert r["converged"] and r["reason"] == "" and r["code"] in (0, 4, 5), r
        assert r["start"] == 0 and r["attempts"] == 1
        assert 1 <= r["iterations"] <= 5 and r["seconds"] > 0.0
        assert r["residual"] <= 1e-6
        assert r["propellant"] == pytest.approx(1500.0 - r["finalMass"], rel=1e-12)
        # The mass falls at a constant rate: the propellant gives the time.
        assert r["timeOfFlight"] * 86400.0 == pytest.approx(
            r["propellant"] * 3000 * 9.80665 / THRUSTS[k], rel=1e-12)
    # More thrust: the same spiral, sooner.
    assert [r["timeOfFlight"] for r in batch] == sorted((r["timeOfFlight"] for r in batch),
                                                        reverse=True)


@pytest.mark.parametrize("k", [0, 3, 5])
def test_a_transfer_of_the_batch_is_the_one_a_single_solve_finds(batch, k):
    d, c = records(THRUSTS[k])
    x = list(batch[k]["unknowns"])
    c.setInitialGuess(x)
    c.clampGuess = False
    s = _main.LtProblemSolution()
    with _main.silenceMessages():
        assert _main.solve(d, c, s, False) == 0
    # The batch's figures come from the checked trajectory, solve's from one
    # more propagation at tighter tolerances.
    assert batch[k]["dv"] == pytest.approx(s.dvcost, rel=1e-8)
    assert batch[k]["timeOfFlight"] == pytest.approx(s.duration, rel=1e-8)
    assert batch[k]["revolutions"] == pytest.approx(s.nbRevolutions, rel=1e-8)
    # The batch's answer is Newton's last evaluated iterate: within the Newton
    # precision of the point solve returns.
    for a, b in zip(batch[k]["unknowns"], s.solution):
        assert a == pytest.approx(b, rel=1e-8, abs=1e-8)


def test_a_transfer_without_a_usable_start_stops_the_batch_or_is_passed():
    definitions = [records(t)[0] for t in THRUSTS[:3]]
    _, c = records()
    seed = guess(c)
    # Seeds 0 and 1 (NaN), transfer k is index 2 + k.  Transfer 1 refers to
    # itself (not solved yet) and to the NaN seed; transfer 2 to transfer 1.
    predictions = [[[(0, 1.0)]], [[(3, 1.0)], [(1, 1.0)]], [[(3, 1.0)]]]
    with _main.collectMessages():
        rows = _main.solveBatch(definitions, c, predictions, [seed, [math.nan] * 7])
    assert len(rows) == 2 and rows[0]["converged"] and not rows[1]["converged"]
    assert rows[1]["attempts"] == 0 and "no start" in rows[1]["reason"]
    assert all(math.isnan(v) for v in rows[1]["unknowns"]) and math.isnan(rows[1]["dv"])
    with _main.collectMessages():
        rows = _main.solveBatch(definitions, c, predictions, [seed, [math.nan] * 7],
                                stopAtFailure=False)
    assert [r["converged"] for r in rows] == [True, False, False]


def test_other_threads_run_while_it_solves():
    import threading
    import time
    definitions = [records(t)[0] for t in THRUSTS]
    _, c = records()
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    t = threading.Thread(target=tick)
    t.start()
    try:
        with _main.collectMessages():
            _main.solveBatch(definitions, c, secants(len(THRUSTS)), [guess(c)])
    finally:
        done.set()
        t.join()
    assert len(ticks) > 1


@pytest.mark.parametrize("call, error, words", [
    (lambda d, c, g: _main.solveBatch(d, c, 5, [g]), TypeError, "predictions"),
    (lambda d, c, g: _main.solveBatch([1], c, [], [g]), TypeError, r"definitions\[0\]"),
    (lambda d, c, g: _main.solveBatch("ab", c, [], [g]), TypeError, "definitions"),
    (lambda d, c, g: _main.solveBatch(d, c, [[[(0,)]]], [g]), ValueError, "pairs"),
    (lambda d, c, g: _main.solveBatch(d, c, [[[("a", 1.0)]]], [g]), TypeError, "index"),
    (lambda d, c, g: _main.solveBatch(d, c, [[[(-1, 1.0)]]], [g]), ValueError, "index"),
    (lambda d, c, g: _main.solveBatch(d, c, [[[(0, "x")]]], [g]), TypeError, "weight"),
    (lambda d, c, g: _main.solveBatch(d, c, [[[(0, 1.0)]]] * 3, [g]), ValueError,
     "more entries"),
    (lambda d, c, g: _main.solveBatch(d, c, [[[(0, 1.0)]]], [g[:6]]), ValueError, "seven"),
])
def test_bad_input_is_refused_naming_it(call, error, words):
    d, c = records()
    with pytest.raises(error, match=words):
        call([d], c, guess(c))


def test_a_definition_the_solve_refuses_or_with_eclipses_is_refused():
    d, c = records()
    d.mu = 0.0
    with pytest.raises(RuntimeError, match="mu"), _main.collectMessages():
        _main.solveBatch([d], c, [[[(0, 1.0)]]], [guess(c)])
    d, c = records()
    d.eclipseModel = _main.ECLIPSE_CYLINDRICAL
    d.departure = "2025-03-20T00:00:00.000"
    with pytest.raises(ValueError, match="shadow"):
        _main.solveBatch([d], c, [[[(0, 1.0)]]], [guess(c)])
