"""The core's console text, captured per call.

The compiled core writes its progress lines and diagnostics to a message sink
chosen per thread: the terminal unless the thread has opened a message scope
of the core's (``_main.collectMessages``).  :func:`core_console` opens one
around a call and hands the text to Python's :mod:`logging` (logger
``quorvel.core``), back to the caller, or to ``sys.stdout``/``sys.stderr``
(so that a notebook shows it), as asked.  Nothing reaches the terminal unless
asked.

Each thread has its own scopes: calls in several threads run side by side,
each with its own text, and text that Python or other libraries print is left
alone.
"""
from __future__ import annotations

import logging
import sys
from contextlib import contextmanager
from dataclasses import dataclass
from typing import Iterator, Literal

__all__ = ["ConsoleMode", "CoreText", "core_console", "CONSOLE_MODES"]

ConsoleMode = Literal["log", "silent", "print", "passthrough"]
CONSOLE_MODES = ("log", "silent", "print", "passthrough")

logger = logging.getLogger("quorvel.core")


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
    """Capture the core's console text of this thread for the duration of a
    ``with`` block.

    mode:
        ``"log"`` (default) sends every line to the ``quorvel.core`` logger
        (standard output at INFO, standard error at WARNING; the package
        installs no handler, so nothing shows until logging is configured);
        ``"silent"`` keeps it only in the yielded text; ``"print"`` writes it
        to ``sys.stdout`` and ``sys.stderr`` when the block ends (visible in
        notebooks); ``"passthrough"`` leaves it where the thread's text goes
        already (the terminal, as it comes, unless an enclosing block
        captures it).

    Yields a :class:`CoreText` filled with the captured text when the block
    ends, in every mode but ``"passthrough"``.  Blocks nest; each thread has
    its own.
    """
    checked = _check_mode(mode)
    text = CoreText()
    if checked == "passthrough":
        yield text
        return
    import _main
    collector = _main.collectMessages()
    try:
        with collector:
            yield text
    finally:
        text.stdout, text.stderr = collector.out, collector.err
        _deliver(checked, text)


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
