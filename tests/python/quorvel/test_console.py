"""The core's console text, captured per thread through the core's message
scopes (not the process's file descriptors)."""
import logging
import os
import threading

import pytest

import _main
from quorvel import core_console
from pkg_support import example

FILENAME_LINE = "   filename: out/leo_geo_coplanar_traj.txt\n"


@pytest.fixture(scope="module")
def broken_xml(tmp_path_factory):
    """A problem file the parser refuses: its complaint goes to the error stream."""
    path = tmp_path_factory.mktemp("console") / "broken.xml"
    path.write_text("<problem><orbit></problem>")
    return str(path)


def test_core_text_is_captured_not_printed(capfd, broken_xml):
    with core_console("silent") as text:
        _main.readXml(example("leo_geo_coplanar"))
        _main.readXml(broken_xml)
    assert text.stdout.startswith(FILENAME_LINE)
    assert text.stderr.startswith(f'Fatal Error at file "{broken_xml}", line 1')
    assert capfd.readouterr() == ("", "")


def test_text_that_is_not_the_core_is_left_alone(capfd):
    # Only the core's sink is redirected: what Python or another library
    # writes to the descriptors goes where it always goes.
    with core_console("silent") as text:
        os.write(1, b"from elsewhere\n")
        print("from python")
        _main.readXml(example("leo_geo_coplanar"))
    assert text.stdout.startswith(FILENAME_LINE) and "elsewhere" not in text.stdout
    assert capfd.readouterr().out == "from elsewhere\nfrom python\n"


def test_log_mode(caplog, capfd, broken_xml):
    with caplog.at_level(logging.INFO, logger="quorvel.core"):
        with core_console() as text:
            _main.readXml(example("leo_geo_coplanar"))
            _main.readXml(broken_xml)
    assert [(r.levelname, r.getMessage()) for r in caplog.records] == [
        ("INFO", "   filename: out/leo_geo_coplanar_traj.txt"),
        ("INFO", "   print_costate: yes"),
        ("INFO", "   report  : out/leo_geo_coplanar_report.xml"),
        ("WARNING", f'Fatal Error at file "{broken_xml}", line 1, column 19'),
        ("WARNING", "   Message: expected end of tag 'orbit'")]
    assert text.lines() == [r.getMessage() for r in caplog.records]
    assert capfd.readouterr() == ("", "")


def test_print_mode_goes_through_python_streams(capsys, broken_xml):
    with core_console("print"):
        _main.readXml(example("leo_geo_coplanar"))
        _main.readXml(broken_xml)
    out, err = capsys.readouterr()
    assert out.startswith(FILENAME_LINE)
    assert err.startswith("Fatal Error at file")


def test_passthrough_leaves_the_text_on_the_console(capfd):
    with core_console("passthrough") as text:
        _main.readXml(example("leo_geo_coplanar"))
    assert capfd.readouterr().out.startswith(FILENAME_LINE)
    assert text.stdout == ""


def test_the_console_is_restored_after_an_exception_and_when_nested(capfd):
    with pytest.raises(RuntimeError):
        with core_console("silent") as outer:
            with core_console("silent") as inner:
                _main.readXml(example("leo_geo_coplanar"))
            raise RuntimeError("boom")
    assert inner.stdout.startswith(FILENAME_LINE)
    assert outer.stdout == ""
    _main.readXml(example("leo_geo_coplanar"))
    assert capfd.readouterr().out.startswith(FILENAME_LINE)


def test_much_text_arrives_whole_and_in_order(capfd):
    with core_console("silent") as text:
        for _ in range(100):
            _main.readXml(example("leo_geo_coplanar"))
    one = text.stdout[:len(text.stdout) // 100]
    assert one.startswith(FILENAME_LINE) and text.stdout == one * 100
    assert capfd.readouterr() == ("", "")


def test_each_thread_captures_its_own_text(capfd, broken_xml):
    # One thread reads a good file, the other a broken one, over and over at
    # the same time: neither sees the other's lines.
    results = {}
    start = threading.Barrier(2)

    def read(name, path):
        start.wait()
        with core_console("silent") as text:
            for _ in range(100):
                _main.readXml(path)
        results[name] = text

    threads = [threading.Thread(target=read, args=("good", example("leo_geo_coplanar"))),
               threading.Thread(target=read, args=("broken", broken_xml))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    good, broken = results["good"], results["broken"]
    assert good.stderr == "" and good.stdout.count(FILENAME_LINE) == 100
    assert broken.stdout == "" and broken.stderr.count("Fatal Error at file") == 100
    assert capfd.readouterr() == ("", "")


def test_bad_mode():
    with pytest.raises(ValueError, match="console"):
        with core_console("loud"):
            pass
