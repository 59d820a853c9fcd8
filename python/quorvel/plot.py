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
           "sweep_map", "osculating", "osculating_elements", "osculating_steering"]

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
    if _shade_shadow(tr, axes):
        axes[0].legend(loc="best", fontsize="small")


_SHADOW_LABEL = "eclipse season (coasting in the shadow)"


def _revolution(tr: Trajectory) -> np.ndarray:
    """The revolution each sample is in (its cumulated longitude in whole turns)."""
    return np.floor(tr.longitude / (2.0 * math.pi)).astype(np.int64)


def shadow_revolutions(tr: Trajectory) -> np.ndarray:
    """Whether each sample's revolution passes through the Earth's shadow
    (some sample of it has a throttle below 1: coasting in the umbra, part
    thrust in the penumbra)."""
    if len(tr) == 0:
        return np.zeros(0, dtype=bool)
    rev = _revolution(tr)
    dark = np.unique(rev[tr.throttle < 1.0])
    if dark.size > 1:
        # A short arc can fall between two samples: a gap of a few
        # revolutions inside a season is the sampling's, not the Sun's.
        gaps = np.flatnonzero(np.diff(dark) <= _SEASON_GAP + 1)
        fill = [np.arange(dark[g] + 1, dark[g + 1]) for g in gaps]
        dark = np.concatenate([dark, *fill]) if fill else dark
    return np.isin(rev, dark)


# Revolutions without a sampled shadow that a season may span.
_SEASON_GAP = 3


def _shade_shadow(tr: Trajectory, axes: Sequence[Any]) -> bool:
    """Shade, behind each panel against time, the revolutions that pass
    through the Earth's shadow: the eclipse seasons.  (A shadow arc lasts
    minutes of a revolution; at the scale of a transfer only the seasons
    show.  The orbits in 3D show the arcs themselves.)  The first panel's
    shading carries the legend's label.  Call it once the panels are
    drawn: their limits are kept.  Returns whether there was any."""
    season = shadow_revolutions(tr)
    if not season.any():
        return False
    t = tr.time
    for j, ax in enumerate(axes):
        limits = ax.get_ylim()
        ax.fill_between(t, 0.0, 1.0, where=season, step="post",
                        transform=ax.get_xaxis_transform(), color="0.3", alpha=0.15, lw=0,
                        zorder=0.5, label=_SHADOW_LABEL if j == 0 else None)
        ax.set_ylim(limits)
    return True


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


def unwrapped_degrees(angle: np.ndarray, near: float | None = None) -> np.ndarray:
    """An angle along a curve (rad) in degrees without its jumps of 360: each
    value follows the one before it, and the whole is shifted by whole turns
    so that its mean lies nearest ``near`` (deg), or in (-180, 180]."""
    a = np.degrees(np.unwrap(np.asarray(angle, dtype=float)))
    if a.size == 0:
        return a
    centre = float(np.mean(a))
    target = 0.0 if near is None else near
    turns = np.round((centre - target) / 360.0)
    if near is None and centre - 360.0 * turns <= -180.0:
        turns -= 1.0
    return a - 360.0 * turns


def angle_ranges(tr: Trajectory, count: int = 300,
                 points: int = 73) -> tuple[np.ndarray, ...]:
    """Times (days) of up to ``count`` samples and, at each, the least and
    greatest in-plane and out-of-plane thrust angles over the revolution
    (deg): (time, in_min, in_max, out_min, out_max).

    The in-plane angle is followed without jumps of 360 degrees, within a
    revolution and from one sample to the next: a steering that turns
    through +-180 deg (the thrust against the velocity, as near the apogee
    of a transfer that lowers the eccentricity) is drawn as the band it is,
    not as the whole circle."""
    from ._steering import angles
    picks = _instants(tr, count)
    ranges = np.empty((len(picks), 4))
    centre: float | None = None
    for j, k in enumerate(picks):
        _, u = tr.steering(k, points)
        psi_rad, xi_rad = angles(u)
        psi = unwrapped_degrees(psi_rad, centre)
        centre = float(np.mean(psi))
        xi = np.degrees(xi_rad)
        ranges[j] = psi.min(), psi.max(), xi.min(), xi.max()
    return (tr.time[picks],) + tuple(ranges.T)


def _draw_angle_ranges(tr: Trajectory, axes: Sequence[Any]) -> None:
    from matplotlib.ticker import MultipleLocator
    t, *bounds = angle_ranges(tr)
    for ax, (lo, hi), label, colour in zip(axes, (bounds[:2], bounds[2:]), _ANGLE_LABELS,
                                           ("tab:blue", "tab:orange")):
        ax.fill_between(t, lo, hi, color=colour, alpha=0.3, lw=0)
        ax.plot(t, hi, color=colour, lw=1.0, label="greatest over a revolution")
        ax.plot(t, lo, color=colour, lw=1.0, ls="--", label="least over a revolution")
        ax.set_ylabel(label)
        ax.grid(True, alpha=0.3)
    in_lo, in_hi = bounds[:2]
    if len(t) and (in_hi - in_lo).max() > 180.0:
        axes[0].yaxis.set_major_locator(MultipleLocator(90.0))
        # where the thrust turns all the way round the orbit plane in a
        # revolution (prograde at apogee, retrograde at perigee), say so
        turning = np.flatnonzero(in_hi - in_lo > 300.0)
        if turning.size:
            k = int(turning[0])
            axes[0].annotate(f"from day {t[k]:.1f}: a full turn\nin each revolution",
                             xy=(t[k], 0.5 * (in_lo[k] + in_hi[k])), xytext=(6, 0),
                             textcoords="offset points", fontsize="small", va="center")
        axes[0].legend(loc="lower left", fontsize="small")
    _shade_shadow(tr, axes)
    if axes[0].get_legend() is None:
        axes[0].legend(loc="best", fontsize="small")
    else:
        axes[0].legend(loc="lower left", fontsize="small")
    axes[-1].set_xlabel("time [days]")


def _draw_steering(tr: Trajectory, axes: Sequence[Any], instants: int) -> None:
    from matplotlib import colormaps
    from ._steering import angles
    cmap = colormaps["viridis"]
    picks = _instants(tr, instants)
    for j, k in enumerate(picks):
        L, u = tr.steering(k)
        colour = cmap(j / max(1, len(picks) - 1))
        psi, xi = angles(u)
        for ax, a in zip(axes, (unwrapped_degrees(psi), np.degrees(xi))):
            ax.plot(np.degrees(L), a, color=colour, lw=1.2, label=f"day {tr.time[k]:.1f}")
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
    return _points_at(sma, ex, ey, hx, hy, np.linspace(0.0, 2.0 * math.pi, n))


def _points_at(sma: float, ex: float, ey: float, hx: float, hy: float,
               L: np.ndarray) -> np.ndarray:
    """Points (m) of the osculating orbit at the true longitudes L (rad)."""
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
    """The shape of the orbit at a few instants of the transfer, in 3D
    (thousands of km), coloured from departure to arrival, around the
    central body."""
    _check_instants(instants)
    tr = _trajectory(source)
    fig = _figure(fig, (8.0, 7.5))
    ax = fig.add_subplot(projection="3d")
    radius = source.transfer.body.radius if isinstance(source, Solution) else None
    _draw_orbits(tr, ax, instants, radius)
    if _title(source):
        fig.suptitle(_title(source))
    return fig


def _draw_orbits(tr: Trajectory, ax: Any, instants: int, radius: float | None) -> None:
    from matplotlib import colormaps
    from matplotlib.ticker import MaxNLocator
    cmap = colormaps["viridis"]
    picks = _instants(tr, instants)
    extent = height = 1.0
    rev = _revolution(tr) if len(tr) else np.zeros(0, dtype=np.int64)
    shadow_label = "in the Earth's shadow"
    for j, k in enumerate(picks):
        pts = orbit_points(tr.sma[k], tr.ex[k], tr.ey[k], tr.hx[k], tr.hy[k]) / 1e3
        extent = max(extent, float(np.abs(pts).max()))
        height = max(height, float(np.abs(pts[:, 2]).max()))
        ax.plot(pts[:, 0], pts[:, 1], pts[:, 2], lw=1.2,
                color=cmap(j / max(1, len(picks) - 1)), label=f"day {tr.time[k]:.1f}")
        # the arcs of this revolution spent in the shadow, on its orbit
        same = np.flatnonzero((rev == rev[k]) & (tr.throttle < 1.0))
        if same.size:
            L = np.mod(tr.longitude[same], 2.0 * math.pi)
            arc = _arc_points(tr, k, L)
            ax.plot(arc[:, 0], arc[:, 1], arc[:, 2], color="black", lw=3.0, solid_capstyle="butt",
                    label=shadow_label)
            shadow_label = None
    if radius:
        u, v = np.meshgrid(np.linspace(0, 2 * math.pi, 24), np.linspace(0, math.pi, 12))
        r = radius / 1e3
        ax.plot_wireframe(r * np.cos(u) * np.sin(v), r * np.sin(u) * np.sin(v), r * np.cos(v),
                          color="0.6", lw=0.3)
    # a box as flat as the orbits allow, the body still round
    height = min(extent, max(height, (radius or 0.0) / 1e3, 0.4 * extent))
    ax.set_xlim(-extent, extent)
    ax.set_ylim(-extent, extent)
    ax.set_zlim(-height, height)
    ax.set_box_aspect((1.0, 1.0, height / extent), zoom=1.1)
    # a few ticks in thousands of km, small enough not to run into each other
    thousands = _thousands_formatter()
    for axis, name in ((ax.xaxis, "x"), (ax.yaxis, "y"), (ax.zaxis, "z")):
        axis.set_major_locator(MaxNLocator(5, symmetric=True))
        axis.set_major_formatter(thousands)
        axis.set_label_text(f"{name} [1000 km]", fontsize="small")
    ax.tick_params(labelsize="small", pad=1)
    # above the box, out of its way
    ax.legend(loc="lower center", bbox_to_anchor=(0.5, 0.97), ncol=4, fontsize="small",
              frameon=False)


def _arc_points(tr: Trajectory, k: int, L: np.ndarray) -> np.ndarray:
    """Points (km) of the osculating orbit of sample k around the true
    longitudes L (rad) of samples, in order, with a gap (NaN) where
    consecutive longitudes are more than a sampling step apart: the arcs
    along them are drawn, not the chords across the orbit."""
    order = np.sort(L)
    per_revolution = len(tr) / max(1.0, float(tr.revolutions[-1]))
    step = 2.0 * math.pi / max(8.0, per_revolution)
    gaps = np.flatnonzero(np.diff(order) > 1.5 * step)
    # each sample stands for half a step either side of it; a few points
    # along each piece, so a short arc still curves
    pieces = np.split(order, gaps + 1)
    out = []
    for piece in pieces:
        dense = np.linspace(piece[0] - 0.5 * step, piece[-1] + 0.5 * step, 4 * len(piece) + 1)
        out.append(_points_at(tr.sma[k], tr.ex[k], tr.ey[k], tr.hx[k], tr.hy[k], dense) / 1e3)
        out.append(np.full((1, 3), np.nan))
    return np.concatenate(out[:-1]) if out else np.zeros((0, 3))


def _thousands_formatter() -> Any:
    from matplotlib.ticker import FuncFormatter
    return FuncFormatter(lambda v, _: f"{v / 1e3:g}")


def summary(source: Source, fig: "Figure | None" = None, instants: int = 6) -> "Figure":
    """One figure with everything: the four element panels, the ranges of
    the two thrust angles against time, and the orbits in 3D."""
    tr = _trajectory(source)
    fig = _figure(fig, (16.0, 8.5))
    # the orbits take the right column, wider than the others
    grid = fig.add_gridspec(3, 3, width_ratios=(1.0, 1.0, 1.45))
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
    # a 3D box keeps a margin for its labels that tight_layout does not
    # know: let it use the whole column
    box = orbit_ax.get_position()
    orbit_ax.set_position([box.x0 - 0.04, box.y0 - 0.06, box.width + 0.02, box.height + 0.1])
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


# --------------------------------------------------------------------------- the real trajectory

def osculating(source: Any, kind: str = "elements", **options: Any) -> "Figure":
    """A figure of a :class:`~quorvel.flight.Flight` or
    :class:`~quorvel.flight.ExactSolution`: ``kind`` "elements"
    (:func:`osculating_elements`) or "steering" (:func:`osculating_steering`)."""
    kinds = {"elements": osculating_elements, "steering": osculating_steering}
    if kind not in kinds:
        raise ValueError(f"kind must be one of {', '.join(kinds)}, got {kind!r}")
    return kinds[kind](source, **options)


def _osculating_trajectory(source: Any) -> Any:
    tr = getattr(source, "trajectory", None)
    if tr is None or not hasattr(tr, "position"):
        raise TypeError(f"expected a Flight or an ExactSolution, got {type(source).__name__}")
    return tr


def osculating_elements(source: Any, fig: "Figure | None" = None) -> "Figure":
    """The osculating semi-major axis (km), eccentricity, inclination (deg)
    and mass (kg) against time (days), with the averaged answer's mean
    elements over them: the short-period oscillations the averaging removed
    and the drift between the two."""
    tr = _osculating_trajectory(source)
    avg = source.solution.trajectory
    fig = _figure(fig, (9.0, 6.0))
    axes = fig.subplots(2, 2, sharex=True).ravel()
    t = tr.days
    rows = [(tr.sma / 1e3, avg.sma / 1e3, "semi-major axis (km)"),
            (tr.ecc, avg.ecc, "eccentricity"),
            (np.degrees(tr.inc), np.degrees(avg.inc), "inclination (deg)"),
            (tr.mass, avg.mass, "mass (kg)")]
    for ax, (osc, mean, label) in zip(axes, rows):
        ax.plot(t, osc, lw=0.6, color="tab:blue", label="osculating")
        ax.plot(avg.time, mean, lw=1.4, color="tab:orange", label="averaged")
        ax.set_ylabel(label)
        ax.grid(alpha=0.3)
    for ax in axes[2:]:
        ax.set_xlabel("time (days)")
    axes[0].legend(loc="best", fontsize=8)
    name = type(source).__name__
    fig.suptitle(f"{'flight' if name == 'Flight' else 'exact transfer'}: "
                 f"{source.time_of_flight:.3f} days, miss {source.miss.position_km:.2f} km")
    fig.tight_layout()
    return fig


def osculating_steering(source: Any, revolution: int | None = None,
                        fig: "Figure | None" = None) -> "Figure":
    """The thrust direction within one revolution (the middle one unless
    ``revolution`` says which, counted from 0): its in-plane angle from the
    velocity and its out-of-plane angle against the true longitude (deg),
    with the throttle."""
    tr = _osculating_trajectory(source)
    turns = np.floor((tr.longitude - tr.longitude[0]) / (2.0 * math.pi)).astype(int)
    last = int(turns.max())
    k = last // 2 if revolution is None else int(revolution)
    if not 0 <= k <= last:
        raise ValueError(f"revolution must be between 0 and {last}, got {revolution}")
    rows = turns == k
    L = np.degrees(np.mod(tr.longitude[rows], 2.0 * math.pi))
    u = tr.thrust_direction[rows]
    order = np.argsort(L)
    fig = _figure(fig, (8.0, 5.0))
    ax1, ax2 = fig.subplots(2, 1, sharex=True)
    ax1.plot(L[order], np.degrees(np.arctan2(u[order, 1], u[order, 0])), ".-", ms=3,
             label="in plane (from the velocity)")
    ax1.plot(L[order], np.degrees(np.arctan2(u[order, 2], np.hypot(u[order, 0], u[order, 1]))),
             ".-", ms=3, label="out of plane")
    ax1.set_ylabel("thrust angle (deg)")
    ax1.legend(loc="best", fontsize=8)
    ax1.grid(alpha=0.3)
    ax2.plot(L[order], tr.throttle[rows][order], ".-", ms=3, color="tab:gray")
    ax2.set_ylabel("throttle")
    ax2.set_xlabel("true longitude (deg)")
    ax2.set_ylim(-0.05, 1.05)
    ax2.grid(alpha=0.3)
    fig.suptitle(f"thrust direction over revolution {k} (day {tr.days[rows][0]:.2f})")
    fig.tight_layout()
    return fig
