"""Figures of a solved transfer (matplotlib, imported here only).

Every function takes a :class:`~quorvel.result.Solution` (or its
:class:`~quorvel.result.Trajectory`), draws into a new pyplot figure or into
the one given as ``fig``, and returns the figure.  Times are in days, lengths
in km, angles in degrees.
"""
from __future__ import annotations

import math
from typing import TYPE_CHECKING, Any, Sequence, Union

import numpy as np

from .result import Solution, Trajectory

if TYPE_CHECKING:  # pragma: no cover
    from matplotlib.figure import Figure

__all__ = ["elements", "thrust_angles", "orbits", "summary", "orbit_points", "angle_ranges",
           "sweep_map"]

Source = Union[Solution, Trajectory]


def _pyplot() -> Any:
    try:
        import matplotlib.pyplot as plt
    except ImportError:  # pragma: no cover - depends on the installation
        raise ImportError("quorvel's plots need matplotlib: pip install 'quorvel[plot]'") from None
    return plt


def _trajectory(source: Source) -> Trajectory:
    if isinstance(source, Solution):
        return source.trajectory
    if isinstance(source, Trajectory):
        return source
    raise TypeError(f"expected a Solution or a Trajectory, got {type(source).__name__}")


def _figure(fig: "Figure | None", size: tuple[float, float]) -> "Figure":
    if fig is not None:
        return fig
    return _pyplot().figure(figsize=size)


def _title(source: Source) -> str:
    if isinstance(source, Solution):
        return (f"{source.time_of_flight:.1f} days, dv {source.dv:.0f} m/s, "
                f"{source.propellant:.1f} kg, {source.revolutions:.0f} revolutions")
    return ""


def elements(source: Source, fig: "Figure | None" = None) -> "Figure":
    """Semi-major axis (km), eccentricity, inclination (deg) and mass (kg)
    against time (days), in four panels."""
    tr = _trajectory(source)
    fig = _figure(fig, (9.0, 6.0))
    axes = fig.subplots(2, 2, sharex=True).ravel()
    _draw_elements(tr, axes)
    for ax in axes[2:]:
        ax.set_xlabel("time [days]")
    if _title(source):
        fig.suptitle(_title(source))
    fig.tight_layout()
    return fig


def _draw_elements(tr: Trajectory, axes: Sequence[Any]) -> None:
    t = tr.time
    panels = [(tr.sma / 1e3, "semi-major axis [km]"), (tr.ecc, "eccentricity"),
              (np.degrees(tr.inc), "inclination [deg]"), (tr.mass, "mass [kg]")]
    for ax, (y, label) in zip(axes, panels):
        ax.plot(t, y, lw=1.2)
        ax.set_ylabel(label)
        ax.grid(True, alpha=0.3)


def thrust_angles(source: Source, against: str = "time", instants: int = 4,
                  fig: "Figure | None" = None) -> "Figure":
    """The thrust direction's in-plane angle (from the velocity) and
    out-of-plane angle (deg).

    ``against="time"``: their range over each revolution (the steering turns
    with the longitude within a revolution) against time, days.
    ``against="longitude"``: the steering law over one revolution, against
    the true longitude (deg), at ``instants`` instants of the transfer.
    """
    if against not in ("time", "longitude"):
        raise ValueError(f"against must be 'time' or 'longitude', got {against!r}")
    _check_instants(instants)
    tr = _trajectory(source)
    fig = _figure(fig, (9.0, 5.0))
    axes = fig.subplots(2, 1, sharex=True)
    if against == "time":
        _draw_angle_ranges(tr, axes)
    else:
        _draw_steering(tr, axes, instants)
    if _title(source):
        fig.suptitle(_title(source))
    fig.tight_layout()
    return fig


_ANGLE_LABELS = ("in-plane angle [deg]", "out-of-plane angle [deg]")


def angle_ranges(tr: Trajectory, count: int = 300,
                 points: int = 73) -> tuple[np.ndarray, ...]:
    """Times (days) of up to ``count`` samples and, at each, the least and
    greatest in-plane and out-of-plane thrust angles over the revolution
    (deg): (time, in_min, in_max, out_min, out_max)."""
    from ._steering import angles
    picks = _instants(tr, count)
    ranges = np.empty((len(picks), 4))
    for j, k in enumerate(picks):
        _, u = tr.steering(k, points)
        psi, xi = (np.degrees(a) for a in angles(u))
        ranges[j] = psi.min(), psi.max(), xi.min(), xi.max()
    return (tr.time[picks],) + tuple(ranges.T)


def _draw_angle_ranges(tr: Trajectory, axes: Sequence[Any]) -> None:
    t, *bounds = angle_ranges(tr)
    for ax, (lo, hi), label, colour in zip(axes, (bounds[:2], bounds[2:]), _ANGLE_LABELS,
                                           ("tab:blue", "tab:orange")):
        ax.fill_between(t, lo, hi, color=colour, alpha=0.3, lw=0)
        ax.plot(t, hi, color=colour, lw=1.0, label="greatest over a revolution")
        ax.plot(t, lo, color=colour, lw=1.0, ls="--", label="least over a revolution")
        ax.set_ylabel(label)
        ax.grid(True, alpha=0.3)
    axes[0].legend(loc="best", fontsize="small")
    axes[-1].set_xlabel("time [days]")


def _draw_steering(tr: Trajectory, axes: Sequence[Any], instants: int) -> None:
    from matplotlib import colormaps
    from ._steering import angles
    cmap = colormaps["viridis"]
    picks = _instants(tr, instants)
    for j, k in enumerate(picks):
        L, u = tr.steering(k)
        colour = cmap(j / max(1, len(picks) - 1))
        for ax, a in zip(axes, angles(u)):
            ax.plot(np.degrees(L), np.degrees(a), color=colour, lw=1.2,
                    label=f"day {tr.time[k]:.1f}")
    for ax, label in zip(axes, _ANGLE_LABELS):
        ax.set_ylabel(label)
        ax.grid(True, alpha=0.3)
    axes[0].legend(loc="best", fontsize="small")
    axes[-1].set_xlabel("true longitude [deg]")
    axes[-1].set_xticks(np.arange(0, 361, 60))


def _check_instants(instants: Any) -> None:
    if isinstance(instants, bool) or not isinstance(instants, int) or instants < 1:
        raise ValueError(f"instants must be a positive integer, got {instants!r}")


def orbit_points(sma: float, ex: float, ey: float, hx: float, hy: float,
                 n: int = 181) -> np.ndarray:
    """Points of the osculating orbit (a, ex, ey, hx, hy), n x 3, in metres,
    in the inertial frame of the elements, over one turn of true longitude."""
    L = np.linspace(0.0, 2.0 * math.pi, n)
    p = sma * (1.0 - ex * ex - ey * ey)
    r = p / (1.0 + ex * np.cos(L) + ey * np.sin(L))
    s2 = 1.0 + hx * hx + hy * hy
    f = np.array([1.0 + hx * hx - hy * hy, 2.0 * hx * hy, -2.0 * hy]) / s2
    g = np.array([2.0 * hx * hy, 1.0 - hx * hx + hy * hy, 2.0 * hx]) / s2
    return (r * np.cos(L))[:, None] * f + (r * np.sin(L))[:, None] * g


def _instants(tr: Trajectory, count: int) -> list[int]:
    n = len(tr)
    if n == 0:
        return []
    return sorted(set(np.linspace(0, n - 1, max(1, min(count, n))).round().astype(int).tolist()))


def orbits(source: Source, instants: int = 6, fig: "Figure | None" = None) -> "Figure":
    """The shape of the orbit at a few instants of the transfer, in 3D (km),
    coloured from departure to arrival, around the central body."""
    _check_instants(instants)
    tr = _trajectory(source)
    fig = _figure(fig, (7.0, 6.5))
    ax = fig.add_subplot(projection="3d")
    radius = source.transfer.body.radius if isinstance(source, Solution) else None
    _draw_orbits(tr, ax, instants, radius)
    if _title(source):
        ax.set_title(_title(source))
    return fig


def _draw_orbits(tr: Trajectory, ax: Any, instants: int, radius: float | None) -> None:
    from matplotlib import colormaps
    cmap = colormaps["viridis"]
    picks = _instants(tr, instants)
    extent = 1.0
    for j, k in enumerate(picks):
        pts = orbit_points(tr.sma[k], tr.ex[k], tr.ey[k], tr.hx[k], tr.hy[k]) / 1e3
        extent = max(extent, float(np.abs(pts).max()))
        ax.plot(pts[:, 0], pts[:, 1], pts[:, 2], lw=1.2,
                color=cmap(j / max(1, len(picks) - 1)), label=f"day {tr.time[k]:.1f}")
    if radius:
        u, v = np.meshgrid(np.linspace(0, 2 * math.pi, 24), np.linspace(0, math.pi, 12))
        r = radius / 1e3
        ax.plot_wireframe(r * np.cos(u) * np.sin(v), r * np.sin(u) * np.sin(v), r * np.cos(v),
                          color="0.6", lw=0.3)
    for set_lim in (ax.set_xlim, ax.set_ylim, ax.set_zlim):
        set_lim(-extent, extent)
    ax.set_xlabel("x [km]")
    ax.set_ylabel("y [km]")
    ax.set_zlabel("z [km]")
    ax.legend(loc="upper left", fontsize="small")


def summary(source: Source, fig: "Figure | None" = None, instants: int = 6) -> "Figure":
    """One figure with everything: the four element panels, the ranges of
    the two thrust angles against time, and the orbits in 3D."""
    tr = _trajectory(source)
    fig = _figure(fig, (14.0, 7.5))
    grid = fig.add_gridspec(3, 3)
    element_axes = [fig.add_subplot(grid[i, j]) for i, j in ((0, 0), (0, 1), (1, 0), (1, 1))]
    _draw_elements(tr, element_axes)
    angle_axes = [fig.add_subplot(grid[2, 0]), fig.add_subplot(grid[2, 1])]
    _draw_angle_ranges(tr, angle_axes)
    angle_axes[0].set_xlabel("time [days]")
    orbit_ax = fig.add_subplot(grid[:, 2], projection="3d")
    radius = source.transfer.body.radius if isinstance(source, Solution) else None
    _draw_orbits(tr, orbit_ax, instants, radius)
    if _title(source):
        fig.suptitle(_title(source))
    fig.tight_layout()
    return fig


# --------------------------------------------------------------------------- sweeps

_SWEEP_VALUES = {
    "time_of_flight_days": "time of flight [days]", "dv_mps": "velocity increment [m/s]",
    "propellant_kg": "propellant [kg]", "final_mass_kg": "final mass [kg]",
    "revolutions": "revolutions", "solve_time_s": "solve time [s]",
    "newton_iterations": "Newton iterations",
}
_UNITS = {"_n": "N", "_kg": "kg", "_s": "s", "_km": "km", "_deg": "deg"}


def _axis_label(name: str) -> str:
    for suffix, unit in _UNITS.items():
        if name.endswith(suffix):
            return f"{name[:-len(suffix)].replace('_', ' ')} [{unit}]"
    return name.replace("_", " ")


def _cell_edges(centres: np.ndarray) -> np.ndarray:
    """Edges of cells around sorted centres (midpoints; half a step beyond
    the ends), so that an uneven axis keeps each value in its cell."""
    if len(centres) == 1:
        half = 0.5 * (abs(centres[0]) or 1.0) * 0.1
        return np.array([centres[0] - half, centres[0] + half])
    mid = 0.5 * (centres[1:] + centres[:-1])
    return np.concatenate([[centres[0] - (mid[0] - centres[0])], mid,
                           [centres[-1] + (centres[-1] - mid[-1])]])


def sweep_map(frame: Any, x: str | None = None, y: str | None = None,
              value: str = "time_of_flight_days", fig: "Figure | None" = None) -> "Figure":
    """A sweep's result over two of its parameters as a heat map.

    Args:
        frame: the DataFrame of :func:`quorvel.sweep` (or read back with
            :func:`quorvel.read_sweep`); one point per (x, y) cell, so a
            sweep over more parameters is first cut to one value of the
            others.
        x, y: the parameters along the axes (default: the sweep's first two).
        value: the column shown (default the time of flight, days): also
            ``dv_mps``, ``propellant_kg``, ``final_mass_kg``,
            ``revolutions``, ``solve_time_s``, ``newton_iterations``.
        fig: a figure to draw into.

    Points that did not converge are left blank and crossed.  A sweep over
    one parameter is drawn as a line.
    """
    from .sweep import sweep_parameters
    params = sweep_parameters(frame)
    if x is None or y is None:
        rest = [p for p in params if p not in (x, y)]
        if x is None:
            x, rest = (rest[0], rest[1:]) if rest else (None, rest)
        if y is None:
            y = rest[0] if rest else None
        if x is not None and y is None and len(params) == 1:
            return _sweep_line(frame, x, value, fig)
        if x is None or y is None:
            raise ValueError("the sweep has no parameter column to draw against")
    for name, what in ((x, "x"), (y, "y"), (value, "value")):
        if name not in frame.columns:
            raise ValueError(f"{what} {name!r} is not a column of the sweep; columns: "
                             f"{', '.join(map(str, frame.columns))}")
    if x == y:
        raise ValueError(f"x and y are both {x!r}")
    if frame.duplicated([x, y]).any():
        others = [p for p in params if p not in (x, y)]
        raise ValueError(f"several points share an ({x}, {y}) cell: select one value of "
                         f"{', '.join(others) or 'the other columns'} first")
    xs = np.unique(frame[x].to_numpy(dtype=float))
    ys = np.unique(frame[y].to_numpy(dtype=float))
    grid = np.full((len(ys), len(xs)), np.nan)
    ok = frame["converged"].to_numpy(dtype=bool)
    xi = np.searchsorted(xs, frame[x].to_numpy(dtype=float))
    yi = np.searchsorted(ys, frame[y].to_numpy(dtype=float))
    grid[yi[ok], xi[ok]] = frame[value].to_numpy(dtype=float)[ok]

    fig = _figure(fig, (7.5, 5.5))
    ax = fig.add_subplot()
    mesh = ax.pcolormesh(_cell_edges(xs), _cell_edges(ys), np.ma.masked_invalid(grid),
                         shading="flat", cmap="viridis")
    fig.colorbar(mesh, ax=ax, label=_SWEEP_VALUES.get(value, value))
    if (~ok).any():
        ax.scatter(frame[x].to_numpy(dtype=float)[~ok], frame[y].to_numpy(dtype=float)[~ok],
                   marker="x", color="0.3", label="not converged")
        ax.legend(loc="upper right", fontsize="small")
    ax.set_xlabel(_axis_label(x))
    ax.set_ylabel(_axis_label(y))
    ax.set_title(f"{_SWEEP_VALUES.get(value, value)}: {int(ok.sum())} of {len(frame)} "
                 "points converged")
    fig.tight_layout()
    return fig


def _sweep_line(frame: Any, x: str, value: str, fig: "Figure | None") -> "Figure":
    """A sweep over one parameter: the value against it, failures crossed."""
    if value not in frame.columns:
        raise ValueError(f"value {value!r} is not a column of the sweep; columns: "
                         f"{', '.join(map(str, frame.columns))}")
    f = frame.sort_values(x)
    ok = f["converged"].to_numpy(dtype=bool)
    xs = f[x].to_numpy(dtype=float)
    fig = _figure(fig, (7.5, 4.5))
    ax = fig.add_subplot()
    ax.plot(xs[ok], f[value].to_numpy(dtype=float)[ok], marker="o", ms=3, lw=1.2)
    if (~ok).any():
        ax.plot(xs[~ok], np.full((~ok).sum(), np.nanmin(f[value]) if ok.any() else 0.0),
                "x", color="0.3", label="not converged")
        ax.legend(loc="best", fontsize="small")
    ax.set_xlabel(_axis_label(x))
    ax.set_ylabel(_SWEEP_VALUES.get(value, value))
    ax.grid(True, alpha=0.3)
    ax.set_title(f"{int(ok.sum())} of {len(f)} points converged")
    fig.tight_layout()
    return fig
