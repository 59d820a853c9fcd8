"""The points of a sweep: named parameters and the transfers they make, the
order that keeps neighbours together, and the chunks handed to workers.

A point is a transfer plus where it sits among the others: its position on
the grid (axis indices) or, for a scattered set, its parameter values scaled
to the unit cube.  Warm starts come from solved points close in that space.
"""
from __future__ import annotations

import dataclasses
import datetime as _dt
import hashlib
import itertools
import math
import numbers
from dataclasses import dataclass
from typing import Any, Callable, Iterable, Mapping, Sequence

from . import _checks
from ._units import to_unit
from .model import Orbit, Spacecraft, Transfer

__all__ = ["PARAMETERS", "Parameter", "Point", "Grid", "Chunk", "build_grid", "chunk",
           "chunk_order", "seeds_for", "describe"]


# --------------------------------------------------------------------------- parameters

@dataclass(frozen=True)
class Parameter:
    """A quantity of a transfer that a sweep varies.

    ``part`` is the piece of the transfer it changes ("spacecraft",
    "initial", "target", or "transfer" for a field of the transfer itself),
    ``field`` the field of that piece (SI units, as the model holds it);
    ``to_si`` and ``from_si`` convert the parameter's value (in the unit its
    name says) given the transfer's body.
    """

    name: str
    part: str
    field: str
    doc: str
    to_si: Callable[[float, Transfer], float] = lambda v, t: v
    from_si: Callable[[float, Transfer], float] = lambda v, t: v


def _km(v: float, t: Transfer) -> float:
    return v * 1e3


def _from_km(v: float, t: Transfer) -> float:
    return v / 1e3


def _altitude(v: float, t: Transfer) -> float:
    return v * 1e3 + t.body.radius


def _from_altitude(v: float, t: Transfer) -> float:
    return (v - t.body.radius) / 1e3


def _deg(v: float, t: Transfer) -> float:
    return math.radians(v)


def _from_deg(v: float, t: Transfer) -> float:
    return math.degrees(v)


def _orbit_parameters(side: str, label: str) -> list[Parameter]:
    return [
        Parameter(f"{side}_altitude_km", side, "sma",
                  f"{label} altitude above the body's radius, km (of a circular orbit; "
                  "for an elliptic one the semi-major axis less the radius)",
                  _altitude, _from_altitude),
        Parameter(f"{side}_sma_km", side, "sma", f"{label} semi-major axis, km", _km, _from_km),
        Parameter(f"{side}_ecc", side, "ecc", f"{label} eccentricity"),
        Parameter(f"{side}_inclination_deg", side, "inc", f"{label} inclination, degrees",
                  _deg, _from_deg),
        Parameter(f"{side}_raan_deg", side, "raan",
                  f"{label} right ascension of the ascending node, degrees", _deg, _from_deg),
        Parameter(f"{side}_aop_deg", side, "aop", f"{label} argument of perigee, degrees",
                  _deg, _from_deg),
    ]


# Modified Julian Day 0: 1858-11-17T00:00 UTC.
_MJD0 = _dt.datetime(1858, 11, 17)


def _from_mjd(v: float, t: Transfer) -> _dt.datetime:
    return _MJD0 + _dt.timedelta(days=v)


def _to_mjd(v: Any, t: Transfer) -> float:
    # a transfer without a date reads as 0 (it has no shadow to place)
    return (v - _MJD0) / _dt.timedelta(days=1) if v is not None else 0.0


#: The parameters a sweep can vary, by name.
PARAMETERS: dict[str, Parameter] = {p.name: p for p in [
    Parameter("thrust_n", "spacecraft", "thrust_n", "thrust, N"),
    Parameter("mass_kg", "spacecraft", "mass_kg", "initial (wet) mass, kg"),
    Parameter("isp_s", "spacecraft", "isp_s", "specific impulse, s"),
    Parameter("dry_mass_kg", "spacecraft", "dry_mass_kg", "dry mass, kg"),
    *_orbit_parameters("initial", "initial orbit's"),
    *_orbit_parameters("target", "target orbit's"),
    Parameter("departure_mjd", "transfer", "departure",
              "launch date, Modified Julian Day (UTC; 60754 is 2025-03-20), for a transfer "
              "with eclipses", _from_mjd, _to_mjd),
]}


def describe() -> str:
    """One line per sweep parameter: its name and what it is."""
    width = max(map(len, PARAMETERS))
    return "\n".join(f"{n:<{width}}  {p.doc}" for n, p in PARAMETERS.items())


def parameter(name: Any) -> Parameter:
    """The parameter of a name; ValueError naming it when there is none."""
    if not isinstance(name, str):
        raise TypeError(f"grid parameter names must be str, got {type(name).__name__} {name!r}")
    try:
        return PARAMETERS[name]
    except KeyError:
        raise ValueError(f"unknown sweep parameter {name!r}; known: "
                         f"{', '.join(PARAMETERS)}") from None


def value_of(name: str, transfer: Transfer) -> float:
    """A parameter's value in a transfer (the dry mass: the one in force)."""
    p = PARAMETERS[name]
    if p.field == "dry_mass_kg":
        return transfer.spacecraft.dry_mass
    owner = transfer if p.part == "transfer" else getattr(transfer, p.part)
    return p.from_si(getattr(owner, p.field), transfer)


def check_names(names: Sequence[str]) -> tuple[str, ...]:
    """Known, distinct names that do not set the same field twice."""
    seen: dict[tuple[str, str], str] = {}
    for n in names:
        p = parameter(n)
        other = seen.get((p.part, p.field))
        if other == n:
            raise ValueError(f"grid parameter {n!r} is given twice")
        if other is not None:
            raise ValueError(f"grid parameters {other!r} and {n!r} both set the {p.part} "
                             f"{'orbit' if p.part != 'spacecraft' else 'spacecraft'}'s {p.field}")
        seen[(p.part, p.field)] = n
    return tuple(names)


def apply(base: Transfer, names: Sequence[str], values: Sequence[float]) -> Transfer:
    """The base transfer with the named parameters set to the values.

    A ValueError or TypeError names the parameter and its value."""
    changes: dict[str, dict[str, float]] = {}
    for n, v in zip(names, values):
        p = PARAMETERS[n]
        changes.setdefault(p.part, {})[p.field] = p.to_si(v, base)
    parts: dict[str, Any] = {}
    try:
        for part, fields in changes.items():
            if part == "transfer":
                parts.update(fields)
            else:
                parts[part] = dataclasses.replace(getattr(base, part), **fields)
    except (ValueError, TypeError) as e:
        given = ", ".join(f"{n} = {v!r}" for n, v in zip(names, values)
                          if PARAMETERS[n].part == part)
        raise type(e)(f"sweep point {given}: {e}") from None
    return dataclasses.replace(base, **parts) if parts else base


# --------------------------------------------------------------------------- points

@dataclass(frozen=True)
class Point:
    """One transfer of a sweep.

    Attributes:
        id: the point's number: its row-major index in the grid as given, or
            its index in the list of transfers.
        values: the parameters' values (in the grid's order of names).
        coords: where the point sits: integer axis indices on a grid, or the
            values scaled to [0, 1] for a scattered set.
        transfer: the transfer to solve.
        key: a fingerprint of the problem (not of a guess or output files):
            what a resumed sweep matches rows by.
    """

    id: int
    values: tuple[float, ...]
    coords: tuple[float, ...]
    transfer: Transfer
    key: str


def fingerprint(t: Transfer) -> str:
    """Identifies the problem a transfer poses (the starting guess and the
    output files are not part of it)."""
    text = repr((t.initial, t.target, t.spacecraft.mass_kg, t.spacecraft.thrust_n,
                 t.spacecraft.isp_s, t.spacecraft.dry_mass, t.body, t.fixed.name, t.solver))
    if t.has_eclipses:  # (keys without a shadow stay as they were)
        text += repr((t.eclipses, t.departure, t.solver.eclipse_boundary_terms,
                      t.solver.eclipse_continuation))
    return hashlib.sha1(text.encode()).hexdigest()[:20]


@dataclass(frozen=True)
class Grid:
    """The points of a sweep in their solving order.

    ``regular`` tells whether the coordinates are grid indices (a Cartesian
    grid: neighbours one step apart, and steps that extrapolate) or scaled
    values (a scattered set).  ``axes`` holds the values of each axis of a
    regular grid.
    """

    names: tuple[str, ...]
    points: tuple[Point, ...]
    regular: bool
    axes: tuple[tuple[float, ...], ...] = ()

    def __len__(self) -> int:
        return len(self.points)


#: The most points a sweep takes unless told otherwise (``max_points``).
#: Every point is held in memory while the sweep runs, as a transfer (about
#: 1 kB) and, once solved, a row (about 2 kB): a million points take some
#: 3 GB.
MAX_POINTS = 1_000_000


def _too_many(what: str, max_points: int) -> ValueError:
    return ValueError(f"the grid has {what}; a sweep takes at most {max_points:,} points "
                      "(max_points): split it into smaller sweeps, or raise max_points where "
                      "memory allows (some 3 kB a point)")


def _bounded_list(values: Any, max_points: int, what: str) -> list[Any]:
    """The items of a sized or unsized iterable, refused above the limit
    without taking more than it (and one); ``what`` names them ("points")."""
    if hasattr(values, "__len__"):
        if len(values) > max_points:
            raise _too_many(f"{len(values):,} {what}", max_points)
        return list(values)
    items = list(itertools.islice(values, max_points + 1))
    if len(items) > max_points:
        raise _too_many(f"more than {max_points:,} {what}", max_points)
    return items


_UNIT_SUFFIXES = {"_n": "N", "_kg": "kg", "_s": "s", "_km": "km", "_deg": "deg"}


def grid_number(name: str, label: str, value: Any) -> float:
    """A grid value of a parameter as a number in the unit its name says (an
    astropy quantity is converted to it)."""
    for suffix, unit in _UNIT_SUFFIXES.items():
        if name.endswith(suffix):
            value = to_unit(label, value, unit)
            break
    return _checks.number(label, value)


def _axis_values(name: str, values: Any, max_points: int = MAX_POINTS) -> tuple[float, ...]:
    if (isinstance(values, (str, bytes)) or isinstance(values, numbers.Number)
            or getattr(values, "ndim", None) == 0):  # a numpy or astropy scalar
        values = [values]
    try:
        items = _bounded_list(values, max_points, f"values of {name} alone")
    except TypeError:
        raise TypeError(f"grid values of {name!r} must be a number or a sequence of numbers, "
                        f"got {type(values).__name__} {values!r}") from None
    if not items:
        raise ValueError(f"grid parameter {name!r} has no values")
    out = tuple(grid_number(name, f"grid value of {name!r}", v) for v in items)
    if len(set(out)) != len(out):
        raise ValueError(f"grid parameter {name!r} repeats a value")
    return out


def serpentine(shape: Sequence[int]) -> list[tuple[int, ...]]:
    """Every index of a grid, ordered so that each differs from the one
    before in a single index, by one (a boustrophedon: the last axis runs
    fastest and turns back at each end)."""
    if not shape:
        return [()]
    inner = serpentine(shape[1:])
    out: list[tuple[int, ...]] = []
    for i in range(shape[0]):
        out.extend((i,) + t for t in (inner if i % 2 == 0 else reversed(inner)))
    return out


def _regular(base: Transfer, grid: Mapping[str, Any], max_points: int) -> Grid:
    names = check_names(list(grid))
    axes = tuple(_axis_values(n, grid[n], max_points) for n in names)
    shape = tuple(len(a) for a in axes)
    count = math.prod(shape)
    if count > max_points:
        raise _too_many(f"{count:,} points ({' x '.join(f'{n:,}' for n in shape)})", max_points)
    strides = [math.prod(shape[k + 1:]) for k in range(len(shape))]
    points = []
    for idx in serpentine(shape):
        values = tuple(a[i] for a, i in zip(axes, idx))
        t = apply(base, names, values)
        points.append(Point(sum(i * s for i, s in zip(idx, strides)), values,
                            tuple(float(i) for i in idx), t, fingerprint(t)))
    return Grid(names, tuple(points), True, axes)


def _scaled(rows: list[tuple[float, ...]]) -> list[tuple[float, ...]]:
    if not rows or not rows[0]:
        return [() for _ in rows]
    cols = list(zip(*rows))
    lo = [min(c) for c in cols]
    span = [max(c) - m for c, m in zip(cols, lo)]
    return [tuple((v - m) / s if s > 0 else 0.0 for v, m, s in zip(r, lo, span)) for r in rows]


def nearest_neighbour_order(coords: Sequence[Sequence[float]], start: int = 0) -> list[int]:
    """A path through scattered points: from ``start``, always on to the
    nearest point not yet visited."""
    import numpy as np
    n = len(coords)
    if n == 0:
        return []
    x = np.asarray(coords, dtype=float).reshape(n, -1)
    left = np.ones(n, dtype=bool)
    order = [start]
    left[start] = False
    here = start
    for _ in range(n - 1):
        d = ((x - x[here]) ** 2).sum(axis=1)
        d[~left] = np.inf
        here = int(np.argmin(d))
        order.append(here)
        left[here] = False
    return order


def _start_near(base: Transfer, names: Sequence[str], values: list[tuple[float, ...]]) -> int:
    """The point closest to the base transfer (where its guess holds best)."""
    if not names or not values:
        return 0
    ref = tuple(value_of(n, base) for n in names)
    scaled = _scaled(values + [ref])
    target = scaled[-1]
    return min(range(len(values)),
               key=lambda k: sum((a - b) ** 2 for a, b in zip(scaled[k], target)))


def _scattered(base: Transfer, names: tuple[str, ...], transfers: list[Transfer],
               values: list[tuple[float, ...]]) -> Grid:
    coords = _scaled(values)
    order = nearest_neighbour_order(coords, _start_near(base, names, values))
    points = tuple(Point(k, values[k], coords[k], transfers[k], fingerprint(transfers[k]))
                   for k in order)
    return Grid(names, points, False)


def build_grid(base: Transfer, grid: Any, max_points: int = MAX_POINTS) -> Grid:
    """The points of a sweep of ``base`` over ``grid``, in solving order.

    ``grid`` is a mapping of parameter names to values (a number or a
    sequence: the Cartesian product of the axes), a sequence of mappings of
    parameter names to numbers (scattered points), a pandas DataFrame (one
    point per row, its columns the names), or a sequence of transfers.

    A grid of more than ``max_points`` points is refused (ValueError) before
    any point is made, from the lengths of its axes.
    """
    if not isinstance(base, Transfer):
        raise TypeError(f"base_transfer must be a Transfer, got {type(base).__name__} {base!r}")
    if hasattr(grid, "to_dict") and hasattr(grid, "columns"):  # a DataFrame
        if len(grid) > max_points:
            raise _too_many(f"{len(grid):,} points (rows of the DataFrame)", max_points)
        grid = grid.to_dict("records")
    if isinstance(grid, Mapping):
        if not grid:
            raise ValueError("the grid names no parameter")
        return _regular(base, grid, max_points)
    if isinstance(grid, (str, bytes)) or not isinstance(grid, Iterable):
        raise TypeError("grid must be a mapping of parameter names to values, a sequence of "
                        "such mappings, or a sequence of Transfers; got "
                        f"{type(grid).__name__} {grid!r}")
    items = _bounded_list(grid, max_points, "points")
    if not items:
        raise ValueError("the grid holds no point")
    if all(isinstance(t, Transfer) for t in items):
        # the columns: what varies across the transfers
        names = tuple(n for n in PARAMETERS
                      if len({value_of(n, t) for t in items}) > 1
                      and not (n.endswith("_altitude_km")))
        values = [tuple(value_of(n, t) for n in names) for t in items]
        return _scattered(base, names, items, values)
    if all(isinstance(p, Mapping) for p in items):
        names = check_names(list(items[0]))
        if not names:
            raise ValueError("the grid's first point names no parameter")
        rows = []
        for k, p in enumerate(items):
            if set(p) != set(names):
                raise ValueError(f"grid point {k} names {sorted(p)}, the first names "
                                 f"{sorted(names)}: every point must give the same parameters")
            rows.append(tuple(grid_number(n, f"grid point {k}: {n}", p[n]) for n in names))
        return _scattered(base, names, [apply(base, names, r) for r in rows], rows)
    kinds = sorted({type(x).__name__ for x in items})
    raise TypeError("a grid sequence must hold only Transfers or only mappings of parameter "
                    f"names to numbers; it holds {', '.join(kinds)}")


# --------------------------------------------------------------------------- chunks

def chunk_sizes(points: int, workers: int, smallest: int = 16, largest: int = 200) -> list[int]:
    """Points per chunk along the solving order, largest first: each chunk
    takes a share of what is left (a half of an even split), so that the
    last chunks are small and the workers finish together; at least
    ``smallest`` points (a chunk's first point starts without a solved
    neighbour), at most ``largest`` and a worker's share.  One worker
    takes everything in one chunk."""
    if workers <= 1:
        return [points] if points > 0 else []
    sizes: list[int] = []
    share = math.ceil(points / workers)
    left = points
    while left > 0:
        size = min(max(math.ceil(left / (2 * workers)), smallest), largest, share, left)
        sizes.append(size)
        left -= size
    return sizes


@dataclass(frozen=True)
class Chunk:
    """A run of neighbouring points handed to one worker, in its solving
    order, with solved points next to it (``seeds``: point and unknowns)
    that its first points may start from."""

    points: tuple[Point, ...]
    seeds: tuple[tuple[Point, tuple[float, ...]], ...] = ()

    def __len__(self) -> int:
        return len(self.points)


def chunk(points: Sequence[Point], sizes: Sequence[int]) -> list[list[Point]]:
    """Contiguous pieces of the solving order (of the given sizes, the last
    repeated as needed): neighbours stay together."""
    out, k = [], 0
    for n in itertools.chain(sizes, itertools.repeat(sizes[-1] if sizes else 1)):
        if k >= len(points):
            break
        out.append(list(points[k:k + max(1, n)]))
        k += max(1, n)
    return out


def _distance2(a: Sequence[float], b: Sequence[float]) -> float:
    return sum((x - y) ** 2 for x, y in zip(a, b))


def seeds_for(points: Sequence[Point], solved: Mapping[tuple[float, ...],
                                                        tuple[Point, tuple[float, ...]]],
              regular: bool) -> tuple[tuple[Point, tuple[float, ...]], ...]:
    """Solved points a chunk can start from: on a grid every solved
    neighbour of its points, elsewhere the solved point nearest to it."""
    if not solved:
        return ()
    if regular:
        found: dict[tuple[float, ...], tuple[Point, tuple[float, ...]]] = {}
        for p in points:
            for k in range(len(p.coords)):
                for d in (-1.0, 1.0):
                    c = p.coords[:k] + (p.coords[k] + d,) + p.coords[k + 1:]
                    if c in solved:
                        found[c] = solved[c]
        return tuple(found.values())
    best = min(solved, key=lambda c: min(_distance2(c, p.coords) for p in points))
    return (solved[best],)


def chunk_order(base: Transfer, names: Sequence[str], points: Sequence[Point],
                seeds: Sequence[tuple[Point, tuple[float, ...]]], from_base: bool) -> Chunk:
    """A chunk in the order its worker solves it.  It starts at its point
    closest to a seed or, without seeds but with the base transfer's guess
    as the start, at its point closest to the base; it runs from there to
    its end, then back from there to its beginning: every point still
    follows a neighbour."""
    k = 0
    if seeds:
        k = min(range(len(points)), key=lambda j: min(_distance2(points[j].coords, p.coords)
                                                      for p, _ in seeds))
    elif from_base and names:
        k = _start_near(base, names, [p.values for p in points])
    return Chunk(tuple(points[k:]) + tuple(reversed(points[:k])), tuple(seeds))
