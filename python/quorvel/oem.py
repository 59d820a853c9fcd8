"""CCSDS Orbit Ephemeris Messages (OEM, CCSDS 502.0-B-3, KVN form) of a
flown or exact trajectory: one segment of position and velocity in EME2000
about the Earth, UTC epochs, the interpolation hint, no covariance.

The format is plain text with a fixed grammar, written here; the package
``oem`` (``pip install 'quorvel[oem]'``) reads it back, and
:func:`read_oem` is a small reader of the segments this module writes (and
of simple OEM files of the same shape).
"""
from __future__ import annotations

import datetime as _dt
import os
import tempfile
from dataclasses import dataclass
from typing import Any

import numpy as np

__all__ = ["write_oem", "read_oem", "OemSegment"]

_INTERPOLATIONS = ("HERMITE", "LAGRANGE", "LINEAR")


def _epoch_text(t: np.datetime64) -> str:
    """'YYYY-MM-DDThh:mm:ss.ffffff' (UTC) of a datetime64."""
    text = np.datetime_as_string(np.datetime64(t, "us"), unit="us")
    return text


def _safe_value(name: str, value: str) -> str:
    text = str(value)
    if not text or "\n" in text or "\r" in text or "=" in text:
        raise ValueError(f"{name} must be one line of text without '=', got {value!r}")
    return text.strip()


def write_oem(path: Any, epochs: Any, position: Any, velocity: Any, *,
              object_name: str = "SPACECRAFT", object_id: str = "NONE",
              originator: str = "quorvel", center: str = "EARTH", frame: str = "EME2000",
              interpolation: str = "HERMITE", interpolation_degree: int = 5,
              comment: str | None = None, creation_date: _dt.datetime | None = None) -> None:
    """Write one OEM segment.

    Args:
        path: the file; written to a temporary file beside it and renamed on
            success, so that an existing file is never left half written.
        epochs: n UTC epochs, increasing (numpy datetime64 or datetimes).
        position, velocity: n x 3, m and m/s (written in km and km/s).
        object_name, object_id, originator: the message's names.
        interpolation: "HERMITE" (positions and velocities; the default),
            "LAGRANGE" or "LINEAR"; interpolation_degree its degree (below the
            number of samples).
        comment: a COMMENT line of the metadata.
    """
    t = np.asarray(epochs, dtype="datetime64[us]")
    r = np.asarray(position, dtype=float)
    v = np.asarray(velocity, dtype=float)
    n = t.shape[0]
    if n < 2 or r.shape != (n, 3) or v.shape != (n, 3):
        raise ValueError(f"need at least 2 epochs and n x 3 positions and velocities, got "
                         f"{t.shape}, {r.shape}, {v.shape}")
    if not np.all(np.diff(t) > np.timedelta64(0, "us")):
        raise ValueError("the epochs must increase strictly (to the microsecond)")
    if not (np.all(np.isfinite(r)) and np.all(np.isfinite(v))):
        raise ValueError("positions and velocities must be finite")
    kind = str(interpolation).upper()
    if kind not in _INTERPOLATIONS:
        raise ValueError(f"interpolation must be one of {', '.join(_INTERPOLATIONS)}, "
                         f"got {interpolation!r}")
    degree = int(interpolation_degree)
    if not 1 <= degree < n:
        raise ValueError(f"interpolation_degree must be between 1 and {n - 1}, got {degree}")
    created = creation_date or _dt.datetime.now(_dt.timezone.utc).replace(tzinfo=None)
    lines = ["CCSDS_OEM_VERS = 2.0",
             f"CREATION_DATE = {created.strftime('%Y-%m-%dT%H:%M:%S')}",
             f"ORIGINATOR = {_safe_value('originator', originator)}",
             "",
             "META_START"]
    if comment:
        lines.append(f"COMMENT {_safe_value('comment', comment)}")
    lines += [f"OBJECT_NAME = {_safe_value('object_name', object_name)}",
              f"OBJECT_ID = {_safe_value('object_id', object_id)}",
              f"CENTER_NAME = {_safe_value('center', center)}",
              f"REF_FRAME = {_safe_value('frame', frame)}",
              "TIME_SYSTEM = UTC",
              f"START_TIME = {_epoch_text(t[0])}",
              f"STOP_TIME = {_epoch_text(t[-1])}",
              f"INTERPOLATION = {kind}",
              f"INTERPOLATION_DEGREE = {degree}",
              "META_STOP",
              ""]
    km, kms = r / 1e3, v / 1e3
    for k in range(n):
        lines.append(f"{_epoch_text(t[k])} " + " ".join(f"{x:.9f}" for x in km[k]) + " " +
                     " ".join(f"{x:.12f}" for x in kms[k]))
    text = "\n".join(lines) + "\n"
    target = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(target))
    fd, tmp = tempfile.mkstemp(prefix=".oem-", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        os.replace(tmp, target)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


@dataclass(frozen=True)
class OemSegment:
    """One segment of an OEM: its metadata (keyword -> text), UTC epochs
    (datetime64[us]), positions (m) and velocities (m/s)."""

    metadata: dict[str, str]
    epochs: np.ndarray
    position: np.ndarray
    velocity: np.ndarray


def read_oem(path: Any) -> tuple[dict[str, str], list[OemSegment]]:
    """The header (keyword -> text) and segments of a KVN OEM without
    covariance.  Raises ValueError for a line it cannot read."""
    header: dict[str, str] = {}
    segments: list[OemSegment] = []
    meta: dict[str, str] | None = None
    rows: list[list[str]] = []
    in_meta = False

    def close() -> None:
        if meta is not None:
            t = np.array([np.datetime64(r[0], "us") for r in rows])
            values = np.array([[float(x) for x in r[1:7]] for r in rows]).reshape(-1, 6)
            segments.append(OemSegment(dict(meta), t, values[:, :3] * 1e3, values[:, 3:] * 1e3))

    with open(path, encoding="ascii") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("COMMENT"):
                continue
            if line == "META_START":
                close()
                meta, rows, in_meta = {}, [], True
                continue
            if line == "META_STOP":
                in_meta = False
                continue
            if "=" in line:
                key, _, value = line.partition("=")
                (meta if in_meta and meta is not None else header)[key.strip()] = value.strip()
                continue
            parts = line.split()
            if meta is None or in_meta or len(parts) not in (7, 10):
                raise ValueError(f"{path}: line {number}: not an OEM line: {line!r}")
            rows.append(parts)
    close()
    return header, segments
