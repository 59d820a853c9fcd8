"""The core's console text, captured per call.

The compiled core prints progress and diagnostics with C stdio straight to the
process's file descriptors 1 and 2, where Python's ``sys.stdout`` redirection
cannot reach.  :func:`core_console` redirects those descriptors around a call
and hands the text to Python's :mod:`logging` (logger ``quorvel.core``), back
to the caller, or to ``sys.stdout``/``sys.stderr`` (so that a notebook shows
it), as asked.  Nothing reaches the terminal unless asked.

The redirection is process-wide: calls are serialised by a lock, and text that
other threads write to descriptors 1 and 2 meanwhile is captured with the
core's.
"""
from __future__ import annotations

import ctypes
import logging
import os
import sys
import tempfile
import threading
from contextlib import contextmanager
from dataclasses import dataclass
from typing import IO, Any, Iterator, Literal

__all__ = ["ConsoleMode", "CoreText", "core_console", "CONSOLE_MODES"]

ConsoleMode = Literal["log", "silent", "print", "passthrough"]
CONSOLE_MODES = ("log", "silent", "print", "passthrough")

logger = logging.getLogger("quorvel.core")
_lock = threading.RLock()

_fflush: Any
try:
    _fflush = ctypes.CDLL(None).fflush
    _fflush.argtypes = [ctypes.c_void_p]
except (OSError, AttributeError):  # pragma: no cover - a libc without symbols
    _fflush = None


def _flush_all() -> None:
    """Flush Python's and C's buffered output so each lands where it belongs."""
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except (AttributeError, ValueError, OSError):
            pass
    if _fflush is not None:
        _fflush(None)


@dataclass
class CoreText:
    """What the core printed during a :func:`core_console` block.

    ``stdout`` and ``stderr`` hold the text of the two streams; both are
    filled when the block ends (empty in ``"passthrough"`` mode).
    """

    stdout: str = ""
    stderr: str = ""

    def lines(self) -> list[str]:
        """Every non-empty line of both streams, standard output first."""
        return [ln for ln in (self.stdout + "\n" + self.stderr).splitlines() if ln.strip()]


def _check_mode(mode: object) -> str:
    if mode not in CONSOLE_MODES:
        raise ValueError(f"console must be one of {', '.join(map(repr, CONSOLE_MODES))}, "
                         f"got {mode!r}")
    return str(mode)


@contextmanager
def core_console(mode: ConsoleMode = "log") -> Iterator[CoreText]:
    """Capture the core's console text for the duration of a ``with`` block.

    mode:
        ``"log"`` (default) sends every line to the ``quorvel.core`` logger
        (standard output at INFO, standard error at WARNING; the package
        installs no handler, so nothing shows until logging is configured);
        ``"silent"`` discards it; ``"print"`` writes it to ``sys.stdout`` and
        ``sys.stderr`` when the block ends (visible in notebooks);
        ``"passthrough"`` leaves the descriptors alone (the text goes straight
        to the terminal, as it comes).

    Yields a :class:`CoreText` filled with the captured text when the block
    ends, in every mode but ``"passthrough"``.
    """
    checked = _check_mode(mode)
    text = CoreText()
    if checked == "passthrough":
        yield text
        return
    with _lock:
        _flush_all()
        saved: list[tuple[int, int]] = []
        sinks = []
        try:
            for fd in (1, 2):
                sink = tempfile.TemporaryFile(mode="w+b")
                sinks.append(sink)
                saved.append((fd, os.dup(fd)))
                os.dup2(sink.fileno(), fd)
            try:
                yield text
            finally:
                _flush_all()
                for fd, copy in reversed(saved):
                    os.dup2(copy, fd)
                    os.close(copy)
                saved.clear()
                out, err = (_read(s) for s in sinks)
                text.stdout, text.stderr = out, err
                _deliver(checked, text)
        finally:
            for fd, copy in reversed(saved):  # only after a failure half-way
                os.dup2(copy, fd)
                os.close(copy)
            for s in sinks:
                s.close()


def _read(sink: IO[bytes]) -> str:
    sink.seek(0)
    return str(sink.read().decode("utf-8", errors="replace"))


def _deliver(mode: str, text: CoreText) -> None:
    if mode == "log":
        for line in text.stdout.splitlines():
            if line.strip():
                logger.info(line)
        for line in text.stderr.splitlines():
            if line.strip():
                logger.warning(line)
    elif mode == "print":
        if text.stdout:
            sys.stdout.write(text.stdout)
            sys.stdout.flush()
        if text.stderr:
            sys.stderr.write(text.stderr)
            sys.stderr.flush()
