"""Output files that replace their target only when complete.

What the package writes (the command line's CSV and PNG, a sweep's heat map
and merged Parquet file, a problem file) goes to a temporary file beside the
target, renamed over it once written: a failure leaves the old file as it
was and no temporary file behind.  Through a symbolic link the file the link
names is replaced and the link stays.  A target that exists and is no
regular file (a device such as /dev/null, a FIFO) is written where it is:
renaming a file over it would remove the device.
"""
from __future__ import annotations

import contextlib
import itertools
import os
import secrets
import stat
from typing import Any, Iterator

__all__ = ["replacing", "same_file", "save_figure"]

_counter = itertools.count()


def _final_target(path: str) -> str:
    """The file a path names with its symbolic links followed (a link to a
    file that does not exist yet names that file)."""
    return os.path.realpath(path)


@contextlib.contextmanager
def replacing(path: str | os.PathLike[str]) -> Iterator[str]:
    """The name to write instead of ``path``; on leaving the block without
    an error it replaces ``path``, on an error it is removed.

    Example::

        with replacing("out.csv") as tmp:
            with open(tmp, "w") as f:
                f.write(text)
    """
    name = os.fspath(path)
    target = _final_target(name)
    try:
        mode = os.stat(target).st_mode
    except FileNotFoundError:
        mode = None
    if mode is not None and not stat.S_ISREG(mode):
        # A device, a FIFO (written in place) or a directory (which the
        # writer refuses with its own error).
        yield name
        return
    if mode is not None and not os.access(target, os.W_OK):
        raise PermissionError(13, "Permission denied", name)
    directory = os.path.dirname(target) or "."
    # (the name's start only, so that the temporary name fits wherever the
    # target's does)
    base = os.path.basename(target)[:64]
    while True:
        temporary = os.path.join(directory, f".{base}.{os.getpid()}.{next(_counter)}."
                                            f"{secrets.token_hex(3)}.tmp")
        try:
            # 0666 less the umask, as open() creates a file
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            break
        except FileExistsError:
            continue
    os.close(fd)
    try:
        if mode is not None:
            os.chmod(temporary, stat.S_IMODE(mode))
        yield temporary
        with open(temporary, "rb+") as f:
            os.fsync(f.fileno())
        os.replace(temporary, target)
    except BaseException:
        with contextlib.suppress(OSError):
            os.remove(temporary)
        raise


def same_file(a: str | os.PathLike[str], b: str | os.PathLike[str]) -> bool:
    """Whether two names (relative ones from the working directory) name the
    same file, existing or not, links followed."""
    pa, pb = _final_target(os.fspath(a)), _final_target(os.fspath(b))
    if pa == pb:
        return True
    try:
        return os.path.samefile(pa, pb)
    except OSError:
        return False


def save_figure(fig: Any, path: str | os.PathLike[str], **options: Any) -> None:
    """``fig.savefig(path, **options)`` through :func:`replacing`, in the
    format of the name's extension (a name without one gets ".png", as
    matplotlib names it)."""
    name = os.fspath(path)
    ext = os.path.splitext(name)[1][1:].lower()
    if not ext:
        ext, name = "png", name + ".png"
    with replacing(name) as tmp:
        fig.savefig(tmp, format=ext, **options)
