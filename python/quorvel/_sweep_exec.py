"""Running the chunks of a sweep: in this process, on a process pool, or on a
Dask cluster.

Every runner hands each row to ``on_row`` as soon as a worker has it (so the
file and the progress bar follow the work), and once more with the chunk's
result when the chunk ends: the result is complete even when a message was
lost, and ``on_row`` drops the rows it already has.  A chunk whose worker
was lost is solved again; its rows that had arrived are not lost.
"""
from __future__ import annotations

import dataclasses
import logging
import os
import queue as queue_module
import signal
import threading
import time
import uuid
from typing import Any, Callable, Sequence

from ._sweep_grid import Chunk
from ._sweep_solve import UNKNOWNS, Settings, solve_chunk

__all__ = ["run_serial", "run_pool", "run_dask", "RunStats"]

log = logging.getLogger("quorvel.sweep")

# (row, streamed): streamed rows come as the worker has them, the others
# with their chunk's result
OnRow = Callable[[dict[str, Any], bool], None]
# the row of a point already received, by key (or None)
Lookup = Callable[[str], "dict[str, Any] | None"]

#: How often a chunk is solved again after its worker was lost.
MAX_REDO = 3


class RunStats:
    """What a runner did: chunks handed out and chunks redone."""

    def __init__(self) -> None:
        self.chunks = 0
        self.redone = 0


def _remaining(chunk: Chunk, lookup: Lookup) -> Chunk:
    """The points of a chunk not received yet, seeded by those received."""
    left, seeds = [], list(chunk.seeds)
    for p in chunk.points:
        row = lookup(p.key)
        if row is None:
            left.append(p)
        elif row["converged"]:
            seeds.append((p, tuple(float(row[c]) for c in UNKNOWNS)))
    return Chunk(tuple(left), tuple(seeds))


# --------------------------------------------------------------------------- in this process

def run_serial(chunks: Sequence[Chunk], settings: Settings, on_row: OnRow) -> RunStats:
    stats = RunStats()
    for c in chunks:
        stats.chunks += 1
        solve_chunk(c, settings, lambda row: on_row(row, True))
    return stats


# --------------------------------------------------------------------------- process pool

class _Stopped(Exception):
    """The sweep was stopped (or its parent process is gone)."""


_rows: Any = None      # the worker's end of the row queue
_stop: Any = None      # set by the parent to stop the workers
_parent = 0


def _pool_init(rows: Any, stop: Any, parent: int) -> None:
    global _rows, _stop, _parent
    _rows, _stop, _parent = rows, stop, parent
    # Ctrl-C reaches the whole process group: the parent decides what stops.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    threading.Thread(target=_watch_parent, args=(parent,), daemon=True,
                     name="quorvel-sweep-parent-watch").start()


def _watch_parent(parent: int) -> None:
    """End this worker when the sweep's process is gone (killed, say): a
    worker waiting for work or inside a solve would otherwise live on."""
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(1)


def _pool_emit(row: dict[str, Any]) -> None:
    _rows.put(row)
    if _stop.is_set() or os.getppid() != _parent:
        raise _Stopped


def _pool_chunk(chunk: Chunk, settings: Settings) -> list[dict[str, Any]]:
    try:
        return solve_chunk(chunk, settings, _pool_emit)
    except _Stopped:
        return []


def _stop_pool(executor: Any, stop: Any) -> None:
    stop.set()
    processes = list((getattr(executor, "_processes", None) or {}).values())
    executor.shutdown(wait=False, cancel_futures=True)
    deadline = time.monotonic() + 5.0
    for p in processes:
        p.join(max(0.0, deadline - time.monotonic()))
    for p in processes:
        if p.is_alive():
            p.terminate()
            p.join(1.0)


def run_pool(chunks: Sequence[Chunk], settings: Settings, on_row: OnRow, workers: int,
             lookup: Lookup, mp_context: str | None = None) -> RunStats:
    """Solve the chunks on ``workers`` processes, at most ``workers`` at a
    time in the sweep's order.  A pool broken by a lost process is replaced
    and the unsolved points of its chunks handed out again."""
    import multiprocessing
    from concurrent.futures import FIRST_COMPLETED, ProcessPoolExecutor, wait
    from concurrent.futures.process import BrokenProcessPool

    ctx = multiprocessing.get_context(mp_context)
    stats = RunStats()
    todo = [c for c in chunks if len(c)]
    redo = 0
    while todo:
        rows = ctx.Queue()
        stop = ctx.Event()
        executor = ProcessPoolExecutor(max_workers=workers, mp_context=ctx,
                                       initializer=_pool_init,
                                       initargs=(rows, stop, os.getpid()))
        broken = False
        try:
            futures = {executor.submit(_pool_chunk, c, settings): c for c in todo}
            stats.chunks += len(futures)
            pending = set(futures)
            while pending:
                try:
                    on_row(rows.get(timeout=0.1), True)
                    continue
                except queue_module.Empty:
                    pass
                finished, pending = wait(pending, timeout=0, return_when=FIRST_COMPLETED)
                for f in finished:
                    try:
                        result = f.result()
                    except BrokenProcessPool:
                        broken = True
                        continue
                    _drain(rows, on_row)
                    for row in result:
                        on_row(row, False)
            _drain(rows, on_row)
        except BaseException:
            _stop_pool(executor, stop)
            raise
        else:
            executor.shutdown(wait=True)
        finally:
            rows.close()
        todo = [r for r in (_remaining(c, lookup) for c in todo) if len(r)]
        if todo and not broken:
            raise RuntimeError(f"{sum(map(len, todo))} points were handed out but never "
                               "came back")
        if todo:
            redo += 1
            stats.redone += len(todo)
            if redo > MAX_REDO:
                raise RuntimeError(f"the process pool broke {redo} times (a worker process "
                                   f"was killed); {sum(map(len, todo))} points are not solved")
            log.warning("a worker process was lost: %d chunks handed out again", len(todo))
    return stats


def _drain(rows: Any, on_row: OnRow) -> None:
    while True:
        try:
            on_row(rows.get_nowait(), True)
        except queue_module.Empty:
            return


# --------------------------------------------------------------------------- Dask

#: Rows a Dask worker gathers before sending them on (or after EVENT_SECONDS).
EVENT_ROWS = 64
EVENT_SECONDS = 0.5


def _dask_chunk(chunk: Chunk, settings: Settings, topic: str) -> list[dict[str, Any]]:
    from distributed import get_worker
    worker = get_worker()
    # Every event passes through the scheduler: rows travel in batches, at
    # most half a second late.  The chunk's result brings the last ones.
    batch: list[dict[str, Any]] = []
    sent = time.monotonic()

    def emit(row: dict[str, Any]) -> None:
        nonlocal sent
        batch.append(row)
        if len(batch) >= EVENT_ROWS or time.monotonic() - sent >= EVENT_SECONDS:
            worker.log_event(topic, list(batch))
            batch.clear()
            sent = time.monotonic()

    return solve_chunk(chunk, settings, emit)


def run_dask(chunks: Sequence[Chunk], settings: Settings, on_row: OnRow, client: Any,
             lookup: Lookup) -> RunStats:
    """Solve the chunks as tasks on a Dask cluster.  Rows come back as they
    are solved (as events of a topic of this sweep's own) and whole with each
    chunk's result.  A task whose worker died is rescheduled by the cluster;
    a chunk that fails nonetheless (its workers kept dying) is handed out
    again with its unsolved points, up to three times."""
    from distributed import as_completed

    stats = RunStats()
    try:
        threaded = max(client.nthreads().values(), default=1) > 1
    except Exception:  # pragma: no cover - a client that cannot say
        threaded = True
    if threaded:
        settings = dataclasses.replace(settings, console="passthrough")
    sweep_id = uuid.uuid4().hex[:12]
    topic = f"quorvel-sweep-{sweep_id}"
    events: queue_module.Queue[dict[str, Any]] = queue_module.Queue()

    def received(event: Any) -> None:
        for row in event[1]:
            events.put(row)

    client.subscribe_topic(topic, received)
    futures: dict[Any, tuple[Chunk, int]] = {}

    def submit(c: Chunk, attempt: int) -> Any:
        stats.chunks += 1
        f = client.submit(_dask_chunk, c, settings, topic, pure=False,
                          key=f"quorvel-sweep-{sweep_id}-{stats.chunks}")
        futures[f] = (c, attempt)
        return f

    try:
        ac = as_completed([submit(c, 0) for c in chunks if len(c)])
        while not ac.is_empty():
            try:
                on_row(events.get(timeout=0.1), True)
                continue
            except queue_module.Empty:
                pass
            if not ac.has_ready():
                continue
            for f in ac.next_batch(block=False):
                c, attempt = futures.pop(f)
                try:
                    result = f.result()
                except Exception as e:  # the chunk's workers died, or it raised
                    left = _remaining(c, lookup)
                    if not _lost_worker(e) or attempt >= MAX_REDO:
                        raise
                    if len(left):
                        stats.redone += 1
                        log.warning("chunk lost with its worker (%s): %d points handed out "
                                    "again", type(e).__name__, len(left))
                        ac.add(submit(left, attempt + 1))
                    continue
                for row in result:
                    on_row(row, False)
        while True:
            try:
                on_row(events.get_nowait(), True)
            except queue_module.Empty:
                break
    finally:
        for f in list(futures):
            f.cancel()
        try:
            client.unsubscribe_topic(topic)
        except Exception:  # pragma: no cover - a client already closed
            pass
    return stats


def _lost_worker(error: BaseException) -> bool:
    try:
        from distributed.scheduler import KilledWorker
    except ImportError:  # pragma: no cover
        return False
    from concurrent.futures import CancelledError
    return isinstance(error, (KilledWorker, CancelledError, OSError))
