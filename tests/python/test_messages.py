"""Message scopes: where the core's text of a Python thread goes (collected,
dropped, or the console), however the scopes are opened and closed."""
import gc
import os
import threading

import pytest

import _main
from conftest import EXAMPLES

GOOD = os.path.join(EXAMPLES, "leo_geo_coplanar.xml")
FILENAME_LINE = "   filename: out/leo_geo_coplanar_traj.txt\n"


@pytest.fixture(scope="module")
def broken(tmp_path_factory):
    path = tmp_path_factory.mktemp("messages") / "broken.xml"
    path.write_text("<problem><orbit></problem>")
    return str(path)


def said():
    """Makes the core write one known line on standard output."""
    _main.readXml(GOOD)


def test_collector_keeps_both_streams_and_their_order(capfd, broken):
    with _main.collectMessages() as text:
        assert text.active
        said()
        _main.readXml(broken)
        said()
    assert not text.active
    assert text.out == 2 * text.out[:len(text.out) // 2] and text.out.startswith(FILENAME_LINE)
    assert text.err.startswith(f'Fatal Error at file "{broken}"')
    assert [stream for stream, _ in text.pieces] == ["out", "err", "out"]
    assert "".join(t for s, t in text.pieces if s == "out") == text.out
    assert capfd.readouterr() == ("", "")


def test_silencer_drops_the_text(capfd, broken):
    with _main.silenceMessages() as quiet:
        said()
        _main.readXml(broken)
    assert isinstance(quiet, _main.MessageSilencer)
    assert capfd.readouterr() == ("", "")
    said()
    assert capfd.readouterr().out.startswith(FILENAME_LINE)


def test_scopes_nest_and_the_innermost_takes_the_text(capfd):
    with _main.collectMessages() as outer:
        with _main.silenceMessages():
            said()
        with _main.collectMessages() as inner:
            said()
        said()
    assert inner.out.startswith(FILENAME_LINE)
    assert outer.out == inner.out
    assert capfd.readouterr() == ("", "")


def test_scopes_closed_out_of_order(capfd):
    # As two coroutines of one thread may close theirs: the text goes to the
    # scope still open, then to the console.
    first, second = _main.collectMessages(), _main.collectMessages()
    first.__enter__()
    second.__enter__()
    first.__exit__(None, None, None)
    said()
    assert first.out == "" and second.out.startswith(FILENAME_LINE)
    second.__exit__(None, None, None)
    said()
    assert capfd.readouterr().out.startswith(FILENAME_LINE)


def test_a_scope_closed_from_another_thread(capfd):
    scope = _main.collectMessages().__enter__()
    closer = threading.Thread(target=scope.__exit__, args=(None, None, None))
    closer.start()
    closer.join()
    assert not scope.active
    said()
    assert scope.out == ""
    assert capfd.readouterr().out.startswith(FILENAME_LINE)


def test_a_scope_dropped_while_open_closes(capfd):
    _main.collectMessages().__enter__()
    gc.collect()
    said()
    assert capfd.readouterr().out.startswith(FILENAME_LINE)


def test_reopening_adds_to_the_text_and_opening_twice_is_refused():
    text = _main.MessageCollector()
    for _ in range(2):
        with text:
            said()
            with pytest.raises(RuntimeError, match="already open"):
                text.__enter__()
    assert text.out == 2 * text.out[:len(text.out) // 2] and text.out.startswith(FILENAME_LINE)


def test_an_exception_in_the_block_goes_on(capfd):
    with pytest.raises(ZeroDivisionError):
        with _main.collectMessages() as text:
            said()
            1 / 0
    assert text.out.startswith(FILENAME_LINE) and not text.active
    said()
    assert capfd.readouterr().out.startswith(FILENAME_LINE)


def test_the_text_of_errors_reaching_python_is_in_the_scope(capfd):
    # An exception's message is written where it is made (the core's
    # convention): inside a scope, there.
    d, c = _main.readXml(GOOD)
    capfd.readouterr()
    d.mu = 0.0
    with _main.collectMessages() as text:
        with pytest.raises(RuntimeError, match="mu must be finite and positive"):
            _main.solve(d, c, _main.LtProblemSolution(), False)
    assert "mu must be finite and positive" in text.out + text.err
    assert capfd.readouterr() == ("", "")


def test_each_thread_has_its_own_scopes(capfd, broken):
    results = {}
    start = threading.Barrier(3)

    def work(name, path, scope):
        start.wait()
        with scope() as text:
            for _ in range(50):
                _main.readXml(path)
        results[name] = text

    threads = [threading.Thread(target=work, args=("good", GOOD, _main.collectMessages)),
               threading.Thread(target=work, args=("broken", broken, _main.collectMessages)),
               threading.Thread(target=work, args=("quiet", GOOD, _main.silenceMessages))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results["good"].err == "" and results["good"].out.count(FILENAME_LINE) == 50
    assert results["broken"].out == ""
    assert results["broken"].err.count("Fatal Error at file") == 50
    assert capfd.readouterr() == ("", "")
