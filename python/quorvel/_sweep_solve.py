"""Solving a chunk of a sweep: each point starts from its solved neighbours.

This runs in the workers.  The first point of a chunk starts from the given
guess or without one; every later point starts from a prediction out of the
points already solved around it (continuation along the grid): on a regular
grid the neighbour's unknowns extrapolated along the step (a secant) or
across a cell (a parallelogram), elsewhere the nearest solved point's.  A
start that fails falls back to the plain neighbour, then to the guess-free
solve.  Each point becomes one row of plain values, handed to ``emit`` as
soon as it is known.

Where the core has it (``_main.solveBatch``) and the transfers have no
eclipses, the warm-started points of a chunk go to the core in one call:
the predictions are composed here (as weights over the answers before each
point) and the core runs the Newton solves one after the other, without the
interpreter and without a final propagation (the figures come from the
answer check's trajectory, within about 1e-9 of a single solve's).  A point none of whose
predictions converges is solved here the single-solve way (its guess, then
the guess-free solve), and the batch goes on from it.
"""
from __future__ import annotations

import dataclasses
import math
import time
from dataclasses import dataclass
from typing import Any, Callable, Sequence

from ._sweep_grid import Chunk, Point
from .console import ConsoleMode
from .model import Guess, Transfer
from .result import SolveError

__all__ = ["Settings", "solve_chunk", "UNKNOWNS", "FIGURES", "START_KINDS"]

#: The unknowns of a solve, in the solver's scaled units.
UNKNOWNS = ("lambda_sma", "lambda_ex", "lambda_ey", "lambda_hx", "lambda_hy", "lambda_mass",
            "theta")
#: The columns of a row after the point and its parameters.
FIGURES = ("converged", "reason", "time_of_flight_days", "dv_mps", "propellant_kg",
           "final_mass_kg", "revolutions", "start", "neighbour", "newton_iterations",
           "attempts", "solve_time_s")
#: How a point was solved: from a solved neighbour, from the given guess,
#: without a guess; "" for a point that was not solved.
START_KINDS = ("warm", "guess", "guess-free")


@dataclass(frozen=True)
class Settings:
    """How the points of a sweep are solved.

    Attributes:
        names: the sweep's parameter names (the row's columns).
        regular: whether points sit on a Cartesian grid (integer coords).
        guess: the start of a chunk's first point, or None.
        warm_start: start points from their solved neighbours.
        guess_free: fall back to the guess-free solve.
        warm_max_iter: Newton iterations allowed from a neighbour's start
            (a good start converges in a few; a bad one should fail fast).
        console: where the core's console text goes ("silent": dropped;
            "passthrough": left on the worker's own output).
        vectorised: evaluate the averaging in SIMD lanes (the same answers
            to rounding, several times faster).
    """

    names: tuple[str, ...]
    regular: bool
    guess: Guess | None = None
    warm_start: bool = True
    guess_free: bool = True
    warm_max_iter: int = 20
    console: ConsoleMode = "silent"
    vectorised: bool = True


Emit = Callable[[dict[str, Any]], None]


class _Solved:
    """The unknowns of the points solved so far in a chunk, by position."""

    def __init__(self) -> None:
        self.at: dict[tuple[float, ...], tuple[Point, tuple[float, ...]]] = {}
        self.order: dict[tuple[float, ...], int] = {}

    def add(self, point: Point, unknowns: tuple[float, ...]) -> None:
        self.at[point.coords] = (point, unknowns)
        self.order[point.coords] = len(self.order)

    def __bool__(self) -> bool:
        return bool(self.at)

    def nearest(self, coords: tuple[float, ...]) -> tuple[Point, tuple[float, ...]]:
        """The closest solved point; of equally close ones the latest."""
        best = min(self.at, key=lambda c: (sum((a - b) ** 2 for a, b in zip(c, coords)),
                                           -self.order[c]))
        return self.at[best]

    def neighbours(self, coords: tuple[float, ...]) -> list[tuple[float, ...]]:
        """Solved grid neighbours (one index step away), latest first."""
        out = []
        for k in range(len(coords)):
            for d in (-1.0, 1.0):
                c = coords[:k] + (coords[k] + d,) + coords[k + 1:]
                if c in self.at:
                    out.append(c)
        return sorted(out, key=lambda c: -self.order[c])


def _lin(a: Sequence[float], b: Sequence[float], s: float) -> tuple[float, ...]:
    """a + s (a - b)."""
    return tuple(x + s * (x - y) for x, y in zip(a, b))


def predictions(point: Point, solved: _Solved, regular: bool
                ) -> list[tuple[tuple[float, ...], int]]:
    """Starting unknowns for a point from the solved ones, best first, each
    with the id of the neighbour it comes from."""
    if not solved:
        return []
    t = point.coords
    near = solved.neighbours(t) if regular else []
    if not near:
        p, x = solved.nearest(t)
        return [(x, p.id)]
    n = near[0]
    pn, xn = solved.at[n]
    axis = next(k for k in range(len(t)) if t[k] != n[k])
    out: list[tuple[tuple[float, ...], int]] = []
    # across a cell: x(t) = x(n) + x(m) - x(corner), exact where the effects
    # of the two parameters on the unknowns add
    for m in near[1:]:
        if m[axis] != t[axis]:
            continue
        corner = tuple(nk + mk - tk for nk, mk, tk in zip(n, m, t))
        if corner in solved.at:
            xm = solved.at[m][1]
            xc = solved.at[corner][1]
            out.append((tuple(a + b - c for a, b, c in zip(xn, xm, xc)), pn.id))
            break
    # along the step: a secant through n and the point behind it
    behind = tuple(2 * nk - tk for nk, tk in zip(n, t))
    if behind in solved.at:
        pb, xb = solved.at[behind]
        step = pn.values[axis] - pb.values[axis]
        if step != 0.0:
            out.append((_lin(xn, xb, (point.values[axis] - pn.values[axis]) / step), pn.id))
    out.append((xn, pn.id))
    return out


def _guess(x: Sequence[float]) -> Guess | None:
    if not all(math.isfinite(v) for v in x) or x[6] <= 0.0:
        return None
    return Guess(tuple(x[:6]), x[6])


def _warm(transfer: Transfer, max_iter: int) -> Transfer:
    s = transfer.solver
    return transfer.replace(solver=dataclasses.replace(
        s, multi_start=False, max_iter=min(s.max_iter, max_iter)))


def _has_guess_free() -> bool:
    import _main
    return hasattr(_main, "solveAuto")


def solve_point(point: Point, settings: Settings, solved: _Solved) -> dict[str, Any]:
    """Solve one point; the row of its outcome."""
    from .solve import solve
    # (kind, guess, neighbour, transfer, clamp the guess)
    starts: list[tuple[str, Guess | None, int, Transfer, bool]] = []
    t = point.transfer
    if settings.warm_start:
        warm = _warm(t, settings.warm_max_iter)
        seen: set[tuple[float, ...]] = set()
        for x, source in predictions(point, solved, settings.regular):
            g = _guess(x)
            if g is not None and g.unknowns not in seen:
                seen.add(g.unknowns)
                starts.append(("warm", g, source, warm, False))
    if settings.guess is not None and (not solved or not settings.warm_start):
        # Taken as given, like a neighbour's answer: clamped into the
        # solver's bounds (the core's way with a rough guess) a solved
        # problem's answer converges less often and can fail slowly.
        starts.append(("guess", settings.guess, -1, _warm(t, t.solver.max_iter), False))
    if settings.guess_free and _has_guess_free():
        starts.append(("guess-free", None, -1, t, True))

    row: dict[str, Any] = {"point": point.id, "key": point.key}
    row.update(zip(settings.names, point.values))
    t0 = time.perf_counter()
    iterations = 0
    reason = "no start: no solved neighbour, no guess and no guess-free solve"
    for tried, (kind, guess, source, transfer, clamp) in enumerate(starts, 1):
        try:
            sol = solve(transfer, guess=guess, console=settings.console, trajectory_file="",
                        report_file="", clamp_guess=clamp, vectorised=settings.vectorised)
        except SolveError as e:
            iterations += e.newton_iterations
            reason = f"{kind}: {e}"
            continue
        iterations += sol.newton_iterations
        solved.add(point, sol.guess.unknowns)
        row.update(converged=True, reason="", time_of_flight_days=sol.time_of_flight,
                   dv_mps=sol.dv, propellant_kg=sol.propellant, final_mass_kg=sol.final_mass,
                   revolutions=sol.revolutions, start=kind, neighbour=source,
                   newton_iterations=iterations, attempts=tried,
                   solve_time_s=time.perf_counter() - t0)
        row.update(zip(UNKNOWNS, sol.guess.unknowns))
        return row
    nan = math.nan
    row.update(converged=False, reason=reason, time_of_flight_days=nan, dv_mps=nan,
               propellant_kg=nan, final_mass_kg=nan, revolutions=nan, start="", neighbour=-1,
               newton_iterations=iterations, attempts=len(starts),
               solve_time_s=time.perf_counter() - t0)
    row.update(zip(UNKNOWNS, (nan,) * len(UNKNOWNS)))
    return row


def solve_chunk(chunk: Chunk, settings: Settings, emit: Emit | None = None
                ) -> list[dict[str, Any]]:
    """Solve the chunk's points in order, each from its solved neighbours
    (the chunk's seeds among them); the rows, each also handed to ``emit``
    as soon as it is known."""
    solved = _Solved()
    for p, x in chunk.seeds:
        solved.add(p, x)
    if _batchable(chunk, settings):
        return _solve_chunk_batch(chunk, settings, solved, emit)
    rows = []
    for p in chunk.points:
        row = solve_point(p, settings, solved)
        rows.append(row)
        if emit is not None:
            emit(row)
    return rows


# --------------------------------------------------------------------------- batch

def _batchable(chunk: Chunk, settings: Settings) -> bool:
    import _main
    return (settings.warm_start and hasattr(_main, "solveBatch") and len(chunk.points) > 0
            and not any(p.transfer.has_eclipses for p in chunk.points))


class _Known:
    """The answers a batch call may start from: the points solved so far
    (seeds of the call) and the call's own points (after them), by position."""

    def __init__(self) -> None:
        self.seeds: list[tuple[float, ...]] = []
        self.index: dict[tuple[float, ...], int] = {}
        self.point: dict[int, Point | None] = {}
        self.order: dict[int, int] = {}

    def add(self, coords: tuple[float, ...] | None, point: Point | None,
            unknowns: tuple[float, ...] | None) -> int:
        i = len(self.order)
        if coords is not None:
            self.index[coords] = i
        self.point[i] = point
        self.order[i] = i
        if unknowns is not None:
            self.seeds.append(tuple(float(v) for v in unknowns))
        return i


def batch_predictions(point: Point, known: _Known, regular: bool, guess_index: int | None
                      ) -> list[list[tuple[int, float]]]:
    """The starts of a point as weights over known answers, best first: the
    starts of ``predictions`` (a parallelogram across a cell, a secant along
    the step, the plain neighbour) for each known grid neighbour, latest
    first, else the nearest known point; the guess when nothing is near.
    The core passes over a start whose points have no answer."""
    t = point.coords
    out: list[list[tuple[int, float]]] = []
    near: list[tuple[float, ...]] = []
    if regular:
        for k in range(len(t)):
            for d in (-1.0, 1.0):
                c = t[:k] + (t[k] + d,) + t[k + 1:]
                if c in known.index:
                    near.append(c)
        near.sort(key=lambda c: -known.order[known.index[c]])
    for n in near:
        axis = next(k for k in range(len(t)) if t[k] != n[k])
        i_n = known.index[n]
        for m in near:
            if m[axis] != t[axis]:
                continue
            corner = tuple(nk + mk - tk for nk, mk, tk in zip(n, m, t))
            if corner in known.index:
                out.append([(i_n, 1.0), (known.index[m], 1.0), (known.index[corner], -1.0)])
        behind = tuple(2 * nk - tk for nk, tk in zip(n, t))
        if behind in known.index:
            i_b = known.index[behind]
            pn, pb = known.point[i_n], known.point[i_b]
            further = tuple(3 * nk - 2 * tk for nk, tk in zip(n, t))
            if further in known.index and pn is not None and pb is not None:
                # a parabola through three points behind along the step
                i_f = known.index[further]
                pf = known.point[i_f]
                if pf is not None:
                    w = _lagrange(point.values[axis], (pn.values[axis], pb.values[axis],
                                                       pf.values[axis]))
                    if w is not None:
                        out.append([(i_n, w[0]), (i_b, w[1]), (i_f, w[2])])
            if pn is not None and pb is not None:
                step = pn.values[axis] - pb.values[axis]
                if step != 0.0:
                    s = (point.values[axis] - pn.values[axis]) / step
                    out.append([(i_n, 1.0 + s), (i_b, -s)])
        out.append([(i_n, 1.0)])
    if not near and known.index:
        # the nearest known point, of equally near ones the latest
        best = min(known.index, key=lambda c: (sum((a - b) ** 2 for a, b in zip(c, t)),
                                               -known.order[known.index[c]]))
        out.append([(known.index[best], 1.0)])
    if not out and guess_index is not None:
        out.append([(guess_index, 1.0)])
    return out


def _lagrange(x: float, nodes: tuple[float, ...]) -> list[float] | None:
    """The weights of the Lagrange interpolation at x through the nodes, or
    None when two nodes coincide."""
    w = []
    for i, xi in enumerate(nodes):
        num = den = 1.0
        for j, xj in enumerate(nodes):
            if j != i:
                num *= x - xj
                den *= xi - xj
        if den == 0.0:
            return None
        w.append(num / den)
    return w


def _batch_row(point: Point, settings: Settings, result: dict[str, Any], kind: str,
               neighbour: int) -> dict[str, Any]:
    row: dict[str, Any] = {"point": point.id, "key": point.key}
    row.update(zip(settings.names, point.values))
    if result["converged"]:
        row.update(converged=True, reason="", time_of_flight_days=result["timeOfFlight"],
                   dv_mps=result["dv"], propellant_kg=result["propellant"],
                   final_mass_kg=result["finalMass"], revolutions=result["revolutions"],
                   start=kind, neighbour=neighbour, newton_iterations=result["iterations"],
                   attempts=result["attempts"], solve_time_s=result["seconds"])
        row.update(zip(UNKNOWNS, result["unknowns"]))
    return row


def _solve_chunk_batch(chunk: Chunk, settings: Settings, solved: _Solved, emit: Emit | None
                       ) -> list[dict[str, Any]]:
    import _main

    from . import _records
    from .console import core_console
    first = chunk.points[0].transfer
    warm = _warm(first, settings.warm_max_iter)
    context = _records.context(warm, None, trajectory_file="", report_file="",
                               points_per_revolution=warm.output.points_per_revolution)
    context.vectorisedAveraging = bool(settings.vectorised)
    rows: list[dict[str, Any]] = []
    pending = list(chunk.points)
    while pending:
        known = _Known()
        for coords, (p, x) in solved.at.items():
            known.add(coords, p, x)
        guess_index = None
        if settings.guess is not None and not solved:
            guess_index = known.add(None, None, settings.guess.unknowns)
        seeds = list(known.seeds)
        starts, definitions = [], []
        for p in pending:
            starts.append(batch_predictions(p, known, settings.regular, guess_index))
            known.add(p.coords, p, None)
            definitions.append(_records.definition(p.transfer))
        with core_console(settings.console):
            results = _main.solveBatch(definitions, context, starts, seeds, True)
        for p, r, st in zip(pending, results, starts):
            if not r["converged"]:
                break
            terms = st[r["start"]]
            source = known.point.get(terms[0][0])
            kind = "guess" if terms[0][0] == guess_index else "warm"
            row = _batch_row(p, settings, r, kind, source.id if source is not None else -1)
            solved.add(p, tuple(r["unknowns"]))
            rows.append(row)
            if emit is not None:
                emit(row)
        done = sum(1 for r in results if r["converged"])
        pending = pending[done:]
        if pending and len(results) > done:
            # No prediction solved it: the single-solve way (warm starts,
            # the guess, the guess-free solve), then the batch from there on.
            p = pending.pop(0)
            row = solve_point(p, settings, solved)
            rows.append(row)
            if emit is not None:
                emit(row)
    return rows
