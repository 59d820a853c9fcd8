"""Where the rows of a sweep go as they arrive, and what a resumed sweep finds.

CSV: one line per row, written and flushed as the row arrives, so a killed
sweep keeps every row it had received.  Parquet (needs pyarrow): rows are
gathered into part files beside the target (``NAME.parquet.parts/``), each
written whole and renamed into place every few seconds; when the sweep ends
the parts and the target are merged into the target (written beside it and
renamed over it).  A killed sweep keeps every part written; resuming reads
the target and the parts.

Starting anew (``overwrite``) keeps the old file until the new sweep has its
first row: a sweep that fails before leaves the old file as it was.  Through
a symbolic link the file it names is written and the link stays.
"""
from __future__ import annotations

import contextlib
import csv
import io
import math
import os
import shutil
import stat
import tempfile
import time
from typing import Any, Sequence

from ._sweep_solve import FIGURES, UNKNOWNS

__all__ = ["Store", "columns", "read"]

_INTS = ("point", "neighbour", "newton_iterations", "attempts")
_TEXTS = ("key", "reason", "start")
_BOOLS = ("converged",)


def columns(names: Sequence[str]) -> tuple[str, ...]:
    """The columns of a sweep's rows over the parameters ``names``."""
    return ("point", *names, *FIGURES, *UNKNOWNS, "key")


def _format(path: str) -> str:
    ext = os.path.splitext(path)[1].lower()
    if ext == ".csv":
        return "csv"
    if ext in (".parquet", ".pq"):
        return "parquet"
    raise ValueError(f"output must end in .csv or .parquet, got {path!r}")


def _parts(path: str) -> str:
    return path + ".parts"


def _typed(frame: Any) -> Any:
    """Column types of a frame read back from a file."""
    for c in frame.columns:
        if c in _TEXTS:
            frame[c] = frame[c].fillna("").astype(str)
        elif c in _BOOLS:
            frame[c] = frame[c].map(lambda v: v is True or str(v) == "True").astype(bool)
        elif c in _INTS:
            frame[c] = frame[c].astype("int64")
        else:
            frame[c] = frame[c].astype("float64")
    return frame


def read(path: str) -> Any:
    """A sweep's rows from its file (and the parts of an unfinished Parquet
    sweep), as a pandas DataFrame; duplicates of a point dropped."""
    import pandas as pd
    kind = _format(path)
    _refuse_special(path)
    frames = []
    if kind == "csv":
        if os.path.exists(path):
            frames.append(pd.read_csv(path, dtype={c: str for c in _TEXTS}))
    else:
        if os.path.exists(path):
            frames.append(pd.read_parquet(path))
        parts = _parts(path)
        if os.path.isdir(parts):
            for name in sorted(os.listdir(parts)):
                if name.endswith(".parquet"):
                    frames.append(pd.read_parquet(os.path.join(parts, name)))
    frames = [f for f in frames if len(f.columns)]
    if not frames:
        raise FileNotFoundError(f"no sweep rows in {path}")
    frame = pd.concat(frames, ignore_index=True) if len(frames) > 1 else frames[0]
    frame = _typed(frame)
    if "key" in frame.columns:
        frame = frame.drop_duplicates("key", keep="first").reset_index(drop=True)
    return frame


def _refuse_special(path: str) -> None:
    """Refuse an output that exists but is not a regular file (a device such
    as /dev/zero, a FIFO, a socket, a directory): reading it to resume would
    never end or block, and overwriting it would remove or write into
    something that is not a sweep's file."""
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        return
    except OSError as e:
        raise ValueError(f"{path}: cannot be the sweep's output: {e.strerror or e}") from None
    if stat.S_ISREG(mode):
        return
    kind = ("a directory" if stat.S_ISDIR(mode) else "a FIFO" if stat.S_ISFIFO(mode)
            else "a socket" if stat.S_ISSOCK(mode)
            else "a device" if stat.S_ISCHR(mode) or stat.S_ISBLK(mode) else "not a regular file")
    raise ValueError(f"{path} is {kind}, not a regular file: a sweep reads and writes its rows "
                     "only in a regular file")


def _csv_value(v: Any) -> str:
    if isinstance(v, bool):
        return "True" if v else "False"
    if isinstance(v, float):
        return "nan" if math.isnan(v) else repr(v)
    return str(v)


class Store:
    """The output file of a sweep (or none): rows written as they arrive.

    Args:
        path: a .csv or .parquet file, or None for no file.
        columns: the columns of a row, in order.
        resume: keep the rows already in the file and skip their points.
        overwrite: start the file anew.

    Raises FileExistsError when the file exists and neither ``resume`` nor
    ``overwrite`` is given, and ValueError when a file to resume holds
    other columns (a sweep over other parameters).
    """

    PART_SECONDS = 2.0
    PART_ROWS = 500

    def __init__(self, path: str | None, columns: Sequence[str], resume: bool,
                 overwrite: bool):
        self.path = path
        self.columns = tuple(columns)
        self.kind = _format(path) if path else None
        self.previous: Any = None  # rows already in the file (a DataFrame)
        self._file: io.TextIOBase | None = None
        self._writer: Any = None
        self._buffer: list[dict[str, Any]] = []
        self._last_part = time.monotonic()
        self._part_count = 0
        # Starting anew over an old sweep: the old rows go when the first new
        # one arrives (CSV: a temporary file renamed over the old one;
        # Parquet: the old file and parts removed before the first part).
        self._replacing = False
        self._temporary: str | None = None
        if path is None:
            return
        _refuse_special(path)
        exists = os.path.exists(path) or (self.kind == "parquet" and os.path.isdir(_parts(path)))
        if exists and not (resume or overwrite):
            raise FileExistsError(f"{path} exists: resume=True continues that sweep, "
                                  "overwrite=True starts it anew")
        if exists and overwrite:
            self._replacing = True
            exists = False
        if exists:
            self._load()
        directory = os.path.dirname(os.path.abspath(path))
        if not os.path.isdir(directory):
            raise FileNotFoundError(f"no directory {directory} for the output {path}")
        if self.kind == "csv":
            self._open_csv(exists)
        else:
            import pyarrow  # noqa: F401  - fail now, not when the first part is due
            if not self._replacing:
                os.makedirs(_parts(path), exist_ok=True)
                self._part_count = len(os.listdir(_parts(path)))

    # -- resuming
    def _remove_old(self) -> None:
        """The old sweep's Parquet file and parts, when the new one has its
        first rows (a link to the file stays)."""
        assert self.path is not None
        target = os.path.realpath(self.path)
        if os.path.isfile(target):
            os.remove(target)
        if os.path.isdir(_parts(self.path)):
            shutil.rmtree(_parts(self.path))
        os.makedirs(_parts(self.path), exist_ok=True)
        self._part_count = 0
        self._replacing = False

    def _load(self) -> None:
        assert self.path is not None
        if self.kind == "csv":
            self._mend_csv()
            with open(self.path, newline="", encoding="utf-8") as f:
                header = next(csv.reader(f), None)
            if header is None:
                return
            if tuple(header) != self.columns:
                raise ValueError(f"{self.path} holds a sweep with the columns "
                                 f"{', '.join(header)}; this sweep writes "
                                 f"{', '.join(self.columns)}: resume into a new file")
        try:
            frame = read(self.path)
        except FileNotFoundError:
            return
        if tuple(frame.columns) != self.columns:
            raise ValueError(f"{self.path} holds a sweep with the columns "
                             f"{', '.join(frame.columns)}; this sweep writes "
                             f"{', '.join(self.columns)}: resume into a new file")
        self.previous = frame

    def _mend_csv(self) -> None:
        """Cut a last line that a killed writer left unfinished."""
        assert self.path is not None
        with open(self.path, "rb+") as f:
            data = f.read()
            if data and not data.endswith(b"\n"):
                f.truncate(data.rfind(b"\n") + 1)

    # -- writing
    def _open_csv(self, exists: bool) -> None:
        assert self.path is not None
        if self._replacing:
            # the new rows go to a file beside the old one until the first
            target = os.path.realpath(self.path)
            fd, self._temporary = tempfile.mkstemp(
                prefix=f".{os.path.basename(target)[:64]}.", suffix=".tmp",
                dir=os.path.dirname(target))
            os.chmod(self._temporary, stat.S_IMODE(os.stat(target).st_mode))
            self._file = os.fdopen(fd, "w", newline="", encoding="utf-8")
            fresh = True
        else:
            fresh = not exists or os.path.getsize(self.path) == 0
            self._file = open(self.path, "a", newline="", encoding="utf-8")
        self._writer = csv.writer(self._file, lineterminator="\n")
        if fresh:
            self._writer.writerow(self.columns)
            self._file.flush()

    def write(self, row: dict[str, Any]) -> None:
        """Keep one row: on disk at once (CSV) or with the next part (Parquet)."""
        if self.kind == "csv":
            assert self._file is not None
            self._writer.writerow([_csv_value(row[c]) for c in self.columns])
            self._file.flush()
            if self._temporary is not None:
                # the first row of the new sweep: it takes the old one's place
                assert self.path is not None
                os.replace(self._temporary, os.path.realpath(self.path))
                self._temporary = None
                self._replacing = False
        elif self.kind == "parquet":
            self._buffer.append(row)
            if (len(self._buffer) >= self.PART_ROWS
                    or time.monotonic() - self._last_part >= self.PART_SECONDS):
                self.flush()

    def _table(self, rows: list[dict[str, Any]]) -> Any:
        import pyarrow as pa
        fields = []
        for c in self.columns:
            kind = (pa.int64() if c in _INTS else pa.string() if c in _TEXTS
                    else pa.bool_() if c in _BOOLS else pa.float64())
            fields.append(pa.field(c, kind))
        schema = pa.schema(fields)
        return pa.Table.from_pylist([{c: r[c] for c in self.columns} for r in rows],
                                    schema=schema)

    def flush(self) -> None:
        """Write the rows gathered so far as one more Parquet part."""
        self._last_part = time.monotonic()
        if self.kind != "parquet" or not self._buffer:
            return
        import pyarrow.parquet as pq
        from ._files import replacing
        assert self.path is not None
        if self._replacing:
            self._remove_old()
        parts = _parts(self.path)
        name = os.path.join(parts, f"part-{self._part_count:06d}-{os.getpid()}.parquet")
        with replacing(name) as tmp:
            pq.write_table(self._table(self._buffer), tmp)
        self._part_count += 1
        self._buffer.clear()

    def close(self, complete: bool) -> None:
        """Finish the file: the last rows written; a complete Parquet sweep's
        parts merged into the target."""
        if self.kind == "csv" and self._file is not None:
            self._file.close()
            self._file = None
            if self._temporary is not None:
                # no row came: the old sweep's file stays as it was
                with contextlib.suppress(OSError):
                    os.remove(self._temporary)
                self._temporary = None
        elif self.kind == "parquet":
            self.flush()
            if complete and not self._replacing:
                self._merge()

    def _merge(self) -> None:
        import pyarrow.parquet as pq
        from ._files import replacing
        assert self.path is not None
        frame = read(self.path)
        table = self._table(frame.to_dict("records"))
        with replacing(self.path) as tmp:
            pq.write_table(table, tmp)
        shutil.rmtree(_parts(self.path), ignore_errors=True)
