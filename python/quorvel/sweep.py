"""Trade studies: one transfer solved over a grid of thrusts, masses, orbits.

:func:`sweep` solves a base transfer at every point of a grid and returns a
pandas DataFrame, one row a point.  Points are solved in an order that keeps
neighbours together, each starting from the solved points around it
(continuation along the grid); a point without a solved neighbour starts from
the given guess or without one.  The work runs on every core (a process pool)
or on a Dask cluster, rows go to a CSV or Parquet file as they arrive, and a
sweep interrupted at any moment resumes where it stopped.

Needs pandas; tqdm for the progress bar, pyarrow for Parquet and
dask.distributed for a cluster (``pip install 'quorvel[sweep]'``).
"""
from __future__ import annotations

import logging
import math
import os
import time
from typing import Any, Mapping

from . import _checks
from ._sweep_grid import (MAX_POINTS, PARAMETERS, Grid, build_grid, chunk, chunk_order,
                          chunk_sizes, describe, seeds_for)
from ._sweep_solve import START_KINDS, UNKNOWNS, Settings
from .model import Guess, Output, Transfer

__all__ = ["sweep", "read_sweep", "PARAMETERS", "describe_parameters", "sweep_parameters"]

log = logging.getLogger("quorvel.sweep")

_BASE_GUESS: Any = object()


def describe_parameters() -> str:
    """The parameters a sweep can vary, one a line with its unit."""
    return describe()


def sweep_parameters(frame: Any) -> list[str]:
    """The parameter columns of a sweep's DataFrame (or of one read back
    from its file), in the grid's order."""
    return [c for c in frame.columns if c in PARAMETERS]


def read_sweep(path: str | os.PathLike[str]) -> Any:
    """A sweep's rows from its CSV or Parquet file (an unfinished Parquet
    sweep's parts included), as a pandas DataFrame ordered by point."""
    from ._sweep_store import read
    p = _checks.path_or_none("path", path)
    if p is None:
        raise ValueError("path must not be empty")
    return read(p).sort_values("point", kind="stable").reset_index(drop=True)


def _cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):  # pragma: no cover - not Linux
        return os.cpu_count() or 1


def _client(client: Any) -> tuple[Any, bool]:
    """A Dask client from a client or a scheduler address; whether it is ours
    to close."""
    if client is None:
        return None, False
    if isinstance(client, str):
        if not client.strip():
            raise ValueError("the scheduler address must not be empty")
        try:
            from distributed import Client
        except ImportError:
            raise ImportError("a sweep on a Dask cluster needs dask.distributed: "
                              "pip install 'quorvel[sweep]'") from None
        try:
            return Client(client, timeout="20s"), True
        except (OSError, TimeoutError) as e:
            raise ConnectionError(f"no Dask scheduler reached at {client}: {e}") from None
    if not (hasattr(client, "submit") and hasattr(client, "subscribe_topic")):
        raise TypeError("client must be a dask.distributed Client or a scheduler address, got "
                        f"{type(client).__name__} {client!r}")
    return client, False


def _workers(client: Any) -> int:
    try:
        return max(1, sum(client.nthreads().values()))
    except Exception:  # pragma: no cover - a client without workers yet
        return 1


class _Progress:
    """A tqdm bar with rate and time left (or nothing)."""

    def __init__(self, show: bool | None, total: int, skipped: int):
        self.bar = None
        if show is False or total == 0:
            return
        try:
            from tqdm.auto import tqdm
        except ImportError:
            if show:
                raise ImportError("the progress bar needs tqdm: pip install 'quorvel[sweep]'"
                                  ) from None
            return

        class Bar(tqdm):  # type: ignore[misc]
            # no monitor thread: the pool's processes may be forked later
            monitor_interval = 0

        self.bar = Bar(total=total, unit="pt", desc="sweep", dynamic_ncols=True,
                       disable=None if show is None else False, smoothing=0.1,
                       postfix={"failed": 0} if skipped == 0 else
                       {"failed": 0, "resumed": skipped})
        self.failed = 0
        self.skipped = skipped

    def update(self, row: Mapping[str, Any]) -> None:
        if self.bar is None:
            return
        if not row["converged"]:
            self.failed += 1
            post = {"failed": self.failed}
            if self.skipped:
                post["resumed"] = self.skipped
            self.bar.set_postfix(post, refresh=False)
        self.bar.update(1)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


def sweep(base_transfer: Transfer, grid: Any, *, output: str | os.PathLike[str] | None = None,
          resume: bool = False, overwrite: bool = False, workers: int | None = None,
          client: Any = None, chunk_size: int | None = None, guess: Guess | None = _BASE_GUESS,
          warm_start: bool = True, guess_free: bool = True, vectorised: bool = True,
          progress: bool | None = None, mp_context: str | None = None,
          max_points: int = MAX_POINTS) -> Any:
    """Solve a transfer over a grid of parameters.

    Args:
        base_transfer: the transfer the grid varies (its output files are
            not written: a sweep writes rows, not trajectories).
        grid: a mapping of parameter names to their values (a number or a
            sequence; the sweep covers every combination), a sequence of
            such mappings of names to numbers (scattered points; a pandas
            DataFrame too), or a sequence of Transfers.  Names (units in the
            name; :func:`describe_parameters` lists them): ``thrust_n``,
            ``mass_kg``, ``isp_s``, ``dry_mass_kg``, and for the
            ``initial`` and the ``target`` orbit ``*_altitude_km``,
            ``*_sma_km``, ``*_ecc``, ``*_inclination_deg``,
            ``*_raan_deg``, ``*_aop_deg``; with eclipses the launch date
            ``departure_mjd`` (Modified Julian Day, UTC).
        output: a .csv or .parquet file the rows are written to as they
            arrive, or None.
        resume: continue the sweep of ``output``: points already there are
            not solved again (the file must hold a sweep over the same
            parameters).
        overwrite: start ``output`` anew.  Without ``resume`` or
            ``overwrite`` an existing file is an error.
        workers: processes solving at once (default: every core of this
            machine); 1 solves in this process.  Ignored with ``client``.
        client: a ``dask.distributed.Client``, or a scheduler address, to
            solve on a Dask cluster instead (every worker needs quorvel).
        chunk_size: points per chunk handed to a worker (default: chunks of
            16 to 200 points, largest first, each a share of what is left so
            that the workers finish together).  A chunk is a run of
            neighbours solved one after the other.
        guess: the start of a point without a solved neighbour (default: the
            base transfer's guess); None starts such points without a guess.
        warm_start: start each point from its solved neighbours (False
            solves every point on its own: a reference for timings).
        guess_free: fall back to the guess-free solve when the other starts
            fail.
        vectorised: evaluate the orbit averaging in SIMD lanes (the same
            answers to rounding, several times faster; False for the scalar
            evaluation of :func:`quorvel.solve`'s default).
        progress: show a progress bar (tqdm): True, False, or None for only
            when the output is a terminal.
        mp_context: the multiprocessing start method of the pool ("fork",
            "spawn", "forkserver"; default: the platform's).
        max_points: the most points the grid may have (default 1,000,000):
            every point is held in memory, some 3 kB each, so a bigger grid
            is refused before anything is built or solved.

    Returns:
        A pandas DataFrame, one row per point ordered by ``point`` (the
        point's row-major index in the grid as given, or its index in the
        list): the parameters; ``converged`` and, when not, ``reason``;
        ``time_of_flight_days``, ``dv_mps``, ``propellant_kg``,
        ``final_mass_kg``, ``revolutions``; ``start`` (how the point was
        solved: "warm" from a solved neighbour, "guess" from the given
        guess, "guess-free"), ``neighbour`` (the point a warm start came
        from, or -1), ``newton_iterations`` and ``attempts`` (all the
        starts tried), ``solve_time_s``; the unknowns (``lambda_sma`` ...
        ``lambda_mass``, ``theta``, the solver's scaled units: a guess for
        the point); and ``key``, the fingerprint of the point's problem a
        resumed sweep matches rows by.  ``frame.attrs["sweep"]`` holds the
        counts: points, converged, failed, resumed, starts per kind, wall
        time, points per second, workers, chunks and chunks redone.

    Raises:
        ValueError, TypeError: an unknown parameter name (named), a bad
            value, a grid of more than ``max_points`` points, or a bad
            option; before anything is solved.
        FileExistsError: ``output`` exists and neither ``resume`` nor
            ``overwrite`` is given.

    Every converged row is a transfer the core has checked: its answer
    reaches the target, flies forward and burns propellant.  A point whose
    starts all fail is a row with ``converged`` False and the last reason.
    Warm-started points (of a transfer without eclipses) are solved by the
    core a run at a time (``_main.solveBatch``): their figures come from
    the checked trajectory, within a few 1e-9 of those of solving the point
    alone, and their unknowns within the Newton precision of its answer;
    ``solve_time_s`` is then the core's time for the point.
    """
    try:
        import pandas as pd
    except ImportError:  # pragma: no cover - depends on the installation
        raise ImportError("quorvel.sweep needs pandas: pip install 'quorvel[sweep]'") from None
    from ._sweep_exec import run_dask, run_pool, run_serial
    from ._sweep_store import Store, columns

    # -- the arguments, all checked before any work
    out = _checks.path_or_none("output", output)
    _checks.flag("resume", resume)
    _checks.flag("overwrite", overwrite)
    if resume and overwrite:
        raise ValueError("resume and overwrite exclude each other")
    if resume and out is None:
        raise ValueError("resume needs the output file of the sweep to resume")
    if workers is not None:
        workers = _checks.integer("workers", workers, 1, 4096)
    if chunk_size is not None:
        chunk_size = _checks.integer("chunk_size", chunk_size, 1)
    _checks.flag("warm_start", warm_start)
    _checks.flag("guess_free", guess_free)
    _checks.flag("vectorised", vectorised)
    if progress is not None:
        _checks.flag("progress", progress)
    max_points = _checks.integer("max_points", max_points, 1)
    if mp_context is not None and mp_context not in ("fork", "spawn", "forkserver"):
        raise ValueError(f"mp_context must be 'fork', 'spawn' or 'forkserver', got {mp_context!r}")
    if not isinstance(base_transfer, Transfer):
        raise TypeError(f"base_transfer must be a Transfer, got {type(base_transfer).__name__} "
                        f"{base_transfer!r}")
    seed = base_transfer.guess if guess is _BASE_GUESS else guess
    if seed is not None and not isinstance(seed, Guess):
        raise TypeError(f"guess must be a Guess or None, got {type(seed).__name__} {seed!r}")
    base = base_transfer.replace(output=Output(
        points_per_revolution=base_transfer.output.points_per_revolution))
    if isinstance(grid, (list, tuple)) and grid and all(isinstance(t, Transfer) for t in grid):
        grid = [t.replace(output=Output(points_per_revolution=t.output.points_per_revolution))
                for t in grid]
    points = build_grid(base, grid, max_points)
    keys = _unique_keys(points)
    if progress:
        try:
            import tqdm  # noqa: F401
        except ImportError:
            raise ImportError("the progress bar needs tqdm: pip install 'quorvel[sweep]'"
                              ) from None
    dask_client, own_client = _client(client)

    # -- where the rows go, and what is already there
    try:
        store = Store(out, columns(points.names), resume, overwrite)
    except BaseException:
        if own_client:
            dask_client.close()
        raise
    rows: dict[str, dict[str, Any]] = {}
    resumed = 0
    if store.previous is not None:
        for r in store.previous.to_dict("records"):
            if r["key"] in keys:
                rows[r["key"]] = r
        resumed = len(rows)
        others = len(store.previous) - resumed
        if others:
            log.info("%s: %d rows of other points kept in the file", out, others)
    todo = [p for p in points.points if p.key not in rows]

    if dask_client is not None:
        n_workers = _workers(dask_client)
    else:
        n_workers = workers if workers is not None else _cores()
    n_workers = max(1, min(n_workers, len(todo) or 1))
    if chunk_size:
        sizes = [chunk_size]
    elif n_workers == 1 and dask_client is None:
        sizes = [max(1, len(todo))]
    else:
        sizes = chunk_sizes(len(todo), n_workers)
    # rows already solved are neighbours too: chunks next to them start there
    known = {}
    by_key = {p.key: p for p in points.points}
    for key, r in rows.items():
        if r["converged"] and key in by_key:
            known[by_key[key].coords] = (by_key[key], tuple(float(r[c]) for c in UNKNOWNS))
    chunks = []
    for c in chunk(todo, sizes):
        seeds = seeds_for(c, known, points.regular)
        chunks.append(chunk_order(base, points.names, c, seeds, seed is not None))
    settings = Settings(points.names, points.regular, seed, warm_start, guess_free,
                        vectorised=vectorised)

    bar = _Progress(progress, len(todo), resumed)
    new = repeated = 0

    came_streamed: set[str] = set()

    def on_row(row: dict[str, Any], streamed: bool = True) -> None:
        nonlocal new, repeated
        key = row["key"]
        if key in rows:
            # Every row comes twice, as a message and with its chunk's result;
            # a row whose message comes twice was solved twice: its chunk was
            # solved again after its worker was lost.
            if streamed:
                repeated += key in came_streamed
                came_streamed.add(key)
            return
        if streamed:
            came_streamed.add(key)
        rows[key] = row
        new += 1
        store.write(row)
        bar.update(row)

    t0 = time.perf_counter()
    complete = False
    try:
        if not todo:
            stats = None
        elif dask_client is not None:
            stats = run_dask(chunks, settings, on_row, dask_client, rows.get)
        elif n_workers == 1:
            from ._sweep_exec import RunStats
            stats = run_serial(chunks, settings, on_row) if chunks else RunStats()
        else:
            stats = run_pool(chunks, settings, on_row, n_workers, rows.get, mp_context)
        complete = True
    finally:
        bar.close()
        store.close(complete)
        if own_client:
            dask_client.close()
    wall = time.perf_counter() - t0

    frame = _frame(pd, points, keys, rows)
    solved_now = [rows[p.key] for p in todo if p.key in rows]
    starts = {k: sum(1 for r in solved_now if r["start"] == k) for k in START_KINDS}
    frame.attrs["sweep"] = {
        "points": len(points), "converged": int(frame["converged"].sum()),
        "failed": int((~frame["converged"]).sum()), "resumed": resumed, "solved": new,
        "starts": starts, "wall_time_s": wall,
        "points_per_s": new / wall if wall > 0 else math.nan,
        "workers": n_workers, "backend": ("dask" if dask_client is not None else
                                          "process pool" if n_workers > 1 else "this process"),
        "chunks": stats.chunks if stats else 0, "chunks_redone": stats.redone if stats else 0,
        "rows_repeated": repeated,
        "parameters": list(points.names), "output": out,
    }
    log.info("sweep: %d points (%d resumed), %d converged (%s), %d failed, %.1f s",
             len(points), resumed, frame.attrs["sweep"]["converged"],
             ", ".join(f"{v} {k}" for k, v in starts.items()), frame.attrs["sweep"]["failed"],
             wall)
    return frame


def _unique_keys(points: Grid) -> set[str]:
    """Make the points' keys unique (a list may hold one problem twice: each
    copy is a point of its own) and return them."""
    seen: dict[str, int] = {}
    fixed = []
    for p in sorted(points.points, key=lambda p: p.id):
        n = seen.get(p.key, 0)
        seen[p.key] = n + 1
        fixed.append(p if n == 0 else _rekey(p, f"{p.key}#{n + 1}"))
    by_id = {p.id: p for p in fixed}
    object.__setattr__(points, "points", tuple(by_id[p.id] for p in points.points))
    return {p.key for p in points.points}


def _rekey(p: Any, key: str) -> Any:
    import dataclasses
    return dataclasses.replace(p, key=key)


def _frame(pd: Any, points: Grid, keys: set[str], rows: dict[str, dict[str, Any]]) -> Any:
    """The rows of the sweep's points, ordered by point, with the current
    grid's point numbers and parameter values."""
    from ._sweep_store import _typed, columns
    cols = columns(points.names)
    records = []
    for p in sorted(points.points, key=lambda p: p.id):
        r = rows.get(p.key)
        if r is None:
            continue
        r = dict(r)
        r["point"] = p.id
        r.update(zip(points.names, p.values))
        records.append({c: r[c] for c in cols})
    frame = pd.DataFrame.from_records(records, columns=list(cols))
    return _typed(frame)

