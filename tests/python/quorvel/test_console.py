"""The core's console text, captured at the file-descriptor level."""
import ctypes
import logging
import os
import sys

import pytest

import _main
from quorvel import core_console
from pkg_support import example

libc = ctypes.CDLL(None)


def c_print(text):
    """Print through C stdio, as the core does."""
    libc.printf(b"%s", text.encode())


def test_c_level_text_is_captured_not_printed(capfd):
    with core_console("silent") as text:
        c_print("from C\n")
        os.write(2, b"to stderr\n")
        _main.readXml(example("leo_geo_coplanar"))
    assert text.stdout.startswith("from C\n")
    assert "   filename: out/leo_geo_coplanar_traj.txt\n" in text.stdout
    assert text.stderr == "to stderr\n"
    assert capfd.readouterr() == ("", "")


def test_log_mode(caplog, capfd):
    with caplog.at_level(logging.INFO, logger="quorvel.core"):
        with core_console() as text:
            c_print("line one\nline two\n")
            os.write(2, b"a warning\n")
    assert [(r.levelname, r.getMessage()) for r in caplog.records] == [
        ("INFO", "line one"), ("INFO", "line two"), ("WARNING", "a warning")]
    assert text.lines() == ["line one", "line two", "a warning"]
    assert capfd.readouterr() == ("", "")


def test_print_mode_goes_through_python_streams(capsys):
    with core_console("print"):
        c_print("shown\n")
    assert capsys.readouterr().out == "shown\n"


def test_passthrough_leaves_the_descriptors(capfd):
    with core_console("passthrough") as text:
        c_print("straight\n")
        libc.fflush(None)
    assert capfd.readouterr().out == "straight\n"
    assert text.stdout == ""


def test_descriptors_restored_after_an_exception_and_when_nested(capfd):
    with pytest.raises(RuntimeError):
        with core_console("silent"):
            with core_console("silent") as inner:
                c_print("inner\n")
            raise RuntimeError("boom")
    assert inner.stdout == "inner\n"
    os.write(1, b"after\n")
    print("python after")
    assert capfd.readouterr().out == "after\npython after\n"


def test_large_output_does_not_block(capfd):
    with core_console("silent") as text:
        os.write(1, b"x" * 3_000_000)
    assert len(text.stdout) == 3_000_000
    assert capfd.readouterr() == ("", "")


def test_bad_mode():
    with pytest.raises(ValueError, match="console"):
        with core_console("loud"):
            pass
