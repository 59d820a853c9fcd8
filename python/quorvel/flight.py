"""The real (osculating) trajectory of an answer: its flight, and the exact
minimum-time transfer refined from it.

An averaged answer is a mean motion.  :meth:`Solution.fly` integrates the
non-averaged equations of motion (Gauss's equations with the true longitude,
the full J2 acceleration, the Earth's shadow in its real geometry) steered by
the answer's costates, and says how far from the target the real spacecraft
ends (:class:`Flight`).  :meth:`Solution.refine` solves the same minimum-time
problem on those equations, starting from the averaged answer
(:class:`ExactSolution`); :meth:`ExactSolution.with_thrust` follows an exact
transfer to another thrust.  Both carry an :class:`OsculatingTrajectory`
(Cartesian state in EME2000, elements, mass, throttle, thrust direction),
which writes a CCSDS Orbit Ephemeris Message (:meth:`~OsculatingTrajectory.to_oem`).
"""
from __future__ import annotations

import datetime as _dt
import math
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any

import numpy as np

from .model import Orbit

if TYPE_CHECKING:  # pragma: no cover
    import pandas

    from .result import Solution

__all__ = ["Flight", "ExactSolution", "OsculatingTrajectory", "Miss", "FlightEvent",
           "DEFAULT_EPOCH"]

#: The departure epoch of a transfer without one (the core places the Sun
#: from it): 2000-01-01T00:00:00 UTC.
DEFAULT_EPOCH = _dt.datetime(2000, 1, 1)


class OsculatingTrajectory:
    """Samples of an osculating trajectory, as numpy arrays (read-only views
    of one block): several per revolution of true longitude, plus the start,
    the end and the events.

    ``time`` (s since departure), ``epoch`` (UTC, numpy datetime64),
    ``position`` and ``velocity`` (n x 3, m and m/s, EME2000), ``sma`` (m),
    ``ex``, ``ey``, ``hx``, ``hy``, ``longitude`` (cumulated true longitude,
    rad), ``mass`` (kg), ``throttle`` (1 full thrust, 0 in the shadow),
    ``thrust_direction`` (n x 3 unit vectors along the velocity, normal to it
    in the plane, along the angular momentum), ``thrust_inertial`` (the same
    directions in EME2000), ``altitude`` (m above the body's radius) and,
    for an exact transfer, ``costates`` (n x 7, scaled units).
    """

    def __init__(self, names: tuple[str, ...], table: np.ndarray, departure: _dt.datetime):
        self.names = tuple(names)
        self.table = table
        self.table.flags.writeable = False
        #: The departure epoch (UTC, naive datetime).
        self.departure = departure
        self._index = {n: k for k, n in enumerate(self.names)}

    @classmethod
    def _from_core(cls, data: dict[str, Any], departure: _dt.datetime) -> "OsculatingTrajectory":
        names = tuple(data["names"])
        table = np.frombuffer(data["values"], dtype=np.float64).reshape(int(data["rows"]),
                                                                          len(names))
        return cls(names, table.copy(), departure)

    def column(self, name: str) -> np.ndarray:
        """A column by the core's name (``time_s``, ``x_m``, ``sma_m``, ...)."""
        try:
            return self.table[:, self._index[name]]
        except KeyError:
            raise KeyError(f"no column {name!r}; columns: {', '.join(self.names)}") from None

    def _block(self, first: str, count: int) -> np.ndarray:
        k = self._index[first]
        return self.table[:, k:k + count]

    def __len__(self) -> int:
        return self.table.shape[0]

    @property
    def time(self) -> np.ndarray:
        """Seconds since departure."""
        return self.column("time_s")

    @property
    def days(self) -> np.ndarray:
        """Days since departure."""
        return self.time / 86400.0

    @property
    def epoch(self) -> np.ndarray:
        """UTC epochs (numpy datetime64[ns])."""
        start = np.datetime64(self.departure, "ns")
        return start + np.round(self.time * 1e9).astype("timedelta64[ns]")

    @property
    def position(self) -> np.ndarray:
        """Position in EME2000, m (n x 3)."""
        return self._block("x_m", 3)

    @property
    def velocity(self) -> np.ndarray:
        """Velocity in EME2000, m/s (n x 3)."""
        return self._block("vx_mps", 3)

    @property
    def sma(self) -> np.ndarray:
        """Osculating semi-major axis, m."""
        return self.column("sma_m")

    @property
    def ex(self) -> np.ndarray:
        return self.column("ex")

    @property
    def ey(self) -> np.ndarray:
        return self.column("ey")

    @property
    def hx(self) -> np.ndarray:
        return self.column("hx")

    @property
    def hy(self) -> np.ndarray:
        return self.column("hy")

    @property
    def longitude(self) -> np.ndarray:
        """Cumulated true longitude, rad."""
        return self.column("longitude_rad")

    @property
    def mass(self) -> np.ndarray:
        """Mass, kg."""
        return self.column("mass_kg")

    @property
    def throttle(self) -> np.ndarray:
        """Thrust fraction: 1 full, 0 in the shadow, the lit fraction in the penumbra."""
        return self.column("throttle")

    @property
    def thrust_direction(self) -> np.ndarray:
        """Unit thrust direction (along the velocity, normal, along the angular momentum)."""
        return self._block("thrust_t", 3)

    @property
    def thrust_inertial(self) -> np.ndarray:
        """Unit thrust direction in EME2000."""
        return self._block("thrust_x", 3)

    @property
    def altitude(self) -> np.ndarray:
        """Altitude above the body's radius, m."""
        return self.column("altitude_m")

    @property
    def costates(self) -> np.ndarray | None:
        """The seven costates of an exact transfer (n x 7, scaled units), None for a flight."""
        return self._block("lambda_sma", 7) if "lambda_sma" in self._index else None

    @property
    def ecc(self) -> np.ndarray:
        return np.hypot(self.ex, self.ey)

    @property
    def inc(self) -> np.ndarray:
        """Inclination, rad."""
        return 2.0 * np.arctan(np.hypot(self.hx, self.hy))

    @property
    def raan(self) -> np.ndarray:
        return np.arctan2(self.hy, self.hx)

    @property
    def aop(self) -> np.ndarray:
        return np.arctan2(self.ey, self.ex) - self.raan

    def to_dataframe(self) -> "pandas.DataFrame":
        """The samples as a pandas DataFrame indexed by UTC epoch (needs pandas)."""
        try:
            import pandas as pd
        except ImportError:  # pragma: no cover - depends on the installation
            raise ImportError("to_dataframe needs pandas: pip install 'quorvel[pandas]'") from None
        frame = pd.DataFrame(self.table, columns=list(self.names))
        frame["ecc"] = self.ecc
        frame["inc_deg"] = np.degrees(self.inc)
        frame.index = pd.DatetimeIndex(self.epoch, name="epoch")
        return frame

    def to_oem(self, path: Any, *, object_name: str = "SPACECRAFT", object_id: str = "NONE",
               originator: str = "quorvel", interpolation: str = "HERMITE",
               interpolation_degree: int = 5, comment: str | None = None) -> None:
        """Write a CCSDS Orbit Ephemeris Message (OEM 2.0, KVN): the samples'
        position and velocity in EME2000 about the Earth, UTC epochs from the
        departure date, the interpolation hint, no covariance.  The file is
        written beside the target and renamed on success.  See
        :func:`quorvel.oem.write_oem`."""
        from .oem import write_oem
        write_oem(path, self.epoch, self.position, self.velocity, object_name=object_name,
                  object_id=object_id, originator=originator, interpolation=interpolation,
                  interpolation_degree=interpolation_degree, comment=comment)

    def __repr__(self) -> str:
        if not len(self):
            return "OsculatingTrajectory(0 samples)"
        return f"OsculatingTrajectory({len(self)} samples over {self.days[-1]:.3f} days)"


@dataclass(frozen=True)
class Miss:
    """Where a trajectory ends against the target: final - target.

    ``sma`` (m), ``ecc``, ``inc``, ``raan``, ``aop`` (rad; NaN for elements
    the target leaves free or that are undefined on it), and ``position`` (m)
    and ``velocity`` (m/s): the distance to the target orbit at the final true
    longitude, its free elements taken from the final orbit.
    """

    sma: float
    ecc: float
    inc: float
    raan: float
    aop: float
    position: float
    velocity: float

    @property
    def position_km(self) -> float:
        return self.position / 1e3

    @property
    def sma_km(self) -> float:
        return self.sma / 1e3

    @classmethod
    def _from_core(cls, d: dict[str, float]) -> "Miss":
        return cls(*(float(d[k]) for k in ("sma", "ecc", "inc", "raan", "aop", "position",
                                          "velocity")))

    def __str__(self) -> str:
        parts = [f"{self.position_km:.3f} km", f"{self.velocity:.3f} m/s",
                 f"a {self.sma_km:+.3f} km"]
        if math.isfinite(self.ecc):
            parts.append(f"e {self.ecc:+.2e}")
        if math.isfinite(self.inc):
            parts.append(f"i {math.degrees(self.inc):+.4f} deg")
        return ", ".join(parts)


@dataclass(frozen=True)
class FlightEvent:
    """An event of a flight: ``time`` (s since departure), ``longitude``
    (cumulated true longitude, rad) and ``kind`` ("shadow-entry",
    "shadow-exit", "penumbra-entry", "penumbra-exit", "umbra-entry",
    "umbra-exit", "impact", "dry-mass")."""

    time: float
    longitude: float
    kind: str


def _departure_of(solution: "Solution") -> _dt.datetime:
    return solution.transfer.departure or DEFAULT_EPOCH


def _final_orbit(elements: list[float]) -> Orbit:
    return Orbit.equinoctial(elements[0], elements[1], elements[2], elements[3], elements[4])


@dataclass(frozen=True, eq=False)
class Flight:
    """An averaged answer flown in the osculating dynamics.

    Attributes:
        solution: the averaged answer flown.
        trajectory: the samples (:class:`OsculatingTrajectory`).
        events: shadow entries and exits, an impact or the dry mass.
        end: "time" (flown to the end), "impact" or "dry-mass".
        time_of_flight: days flown (the averaged time of flight unless it
            ended early or another duration was asked).
        propellant: kg burnt (less than the averaged answer's in the shadow
            of the real orbit when it differs from the averaged one's).
        final_orbit, final_mass: where it ends.
        miss: the final miss against the target (:class:`Miss`).
        lowest_altitude: m above the body's radius (perigee passes included).
        shadow_time: days without thrust in the cylindrical shadow.
    """

    solution: "Solution"
    trajectory: OsculatingTrajectory
    events: tuple[FlightEvent, ...]
    end: str
    time_of_flight: float
    propellant: float
    final_orbit: Orbit
    final_mass: float
    miss: Miss
    lowest_altitude: float
    shadow_time: float
    departure_longitude: float
    steps: int = 0
    _raw: Any = field(default=None, repr=False)

    @property
    def averaged_time_of_flight(self) -> float:
        """The averaged answer's time of flight, days."""
        return self.solution.time_of_flight

    @property
    def averaged_propellant(self) -> float:
        return self.solution.propellant

    @property
    def lowest_altitude_km(self) -> float:
        return self.lowest_altitude / 1e3

    def plot(self, kind: str = "elements", **options: Any) -> Any:
        """A figure (needs matplotlib): "elements" (osculating against
        averaged elements over the transfer) or "steering" (the thrust
        direction within one revolution); see :mod:`quorvel.plot`."""
        from . import plot
        return plot.osculating(self, kind, **options)

    def to_oem(self, path: Any, **options: Any) -> None:
        """The trajectory as a CCSDS OEM file (see :meth:`OsculatingTrajectory.to_oem`)."""
        self.trajectory.to_oem(path, **options)

    def summary(self) -> dict[str, Any]:
        """The figures as plain numbers (None where undefined), for JSON."""
        def finite(v: float) -> float | None:
            return float(v) if math.isfinite(v) else None
        return {k: (finite(v) if isinstance(v, float) else v) for k, v in self._figures().items()}

    def _figures(self) -> dict[str, Any]:
        return {"time_of_flight_days": self.time_of_flight,
                "averaged_time_of_flight_days": self.averaged_time_of_flight,
                "propellant_kg": self.propellant, "averaged_propellant_kg": self.averaged_propellant,
                "end": self.end, "miss_position_km": self.miss.position_km,
                "miss_velocity_mps": self.miss.velocity, "miss_sma_km": self.miss.sma_km,
                "miss_ecc": self.miss.ecc, "miss_inc_deg": math.degrees(self.miss.inc),
                "lowest_altitude_km": self.lowest_altitude_km,
                "shadow_time_days": self.shadow_time,
                "events": len(self.events)}

    def __str__(self) -> str:
        rows = [("flown", f"{self.time_of_flight:.4f} days ({self.end}; averaged "
                          f"{self.averaged_time_of_flight:.4f})"),
                ("propellant", f"{self.propellant:.3f} kg (averaged {self.averaged_propellant:.3f})"),
                ("miss", str(self.miss)),
                ("final orbit", str(self.final_orbit)),
                ("lowest altitude", f"{self.lowest_altitude_km:.1f} km")]
        if self.events:
            rows.append(("events", f"{len(self.events)}"))
        width = max(len(k) for k, _ in rows)
        return "\n".join(f"{k:<{width}}  {v}" for k, v in rows)


def fly(solution: "Solution", *, points_per_revolution: int = 36, tolerance: float = 1e-11,
        departure_longitude: float | None = None, duration_days: float | None = None) -> Flight:
    """Fly an averaged answer (see :meth:`Solution.fly`)."""
    import _main

    from . import _checks
    from .console import core_console
    from .result import SolveError
    points = _checks.integer("points_per_revolution", points_per_revolution, 1, 100_000)
    tol = _checks.positive("tolerance", tolerance)
    lon = math.nan if departure_longitude is None else _checks.number("departure_longitude",
                                                                     departure_longitude)
    duration = math.nan if duration_days is None else \
        _checks.positive("duration_days", duration_days) * 86400.0
    definition, context, record = solution._records
    with core_console("log") as text:
        try:
            data = _main.fly(definition, context, record, points, tol, lon, duration)
        except RuntimeError as e:
            raise SolveError(f"the flight failed: {str(e).strip()}",
                             console=text.stdout + text.stderr) from None
    departure = _departure_of(solution)
    return Flight(
        solution=solution,
        trajectory=OsculatingTrajectory._from_core(data, departure),
        events=tuple(FlightEvent(float(e["time"]), float(e["longitude"]), str(e["kind"]))
                     for e in data["events"]),
        end=str(data["end"]), time_of_flight=float(data["time"]) / 86400.0,
        propellant=float(data["propellant"]), final_orbit=_final_orbit(data["finalElements"]),
        final_mass=float(data["finalMass"]), miss=Miss._from_core(data["miss"]),
        lowest_altitude=float(data["lowestAltitude"]),
        shadow_time=float(data["shadowTime"]) / 86400.0,
        departure_longitude=float(data["departureLongitude"]), steps=int(data["steps"]),
        _raw=data)


@dataclass(frozen=True, eq=False)
class ExactSolution:
    """The exact (non-averaged) minimum-time transfer.

    Attributes:
        solution: the averaged answer it was refined from (or, after
            :meth:`with_thrust`, the one its path started from).
        thrust: N.
        time_of_flight: days.
        propellant: kg.
        revolutions: revolutions flown.
        trajectory: the samples with the costates.
        miss: the end against the target (zero to the solver's precision).
        lowest_altitude: m.
        unknowns: the initial costates (of a, ex, ey, hx, hy, L, mass; the
            averaged answer's scaled units) and the scaled time of flight.
        arcs: arcs of the multiple shooting (1: single shooting).
        newton_iterations, continuation_steps: the work.
        residual: largest |residual| at the answer.
    """

    solution: "Solution"
    thrust: float
    time_of_flight: float
    propellant: float
    revolutions: float
    trajectory: OsculatingTrajectory
    miss: Miss
    lowest_altitude: float
    unknowns: tuple[float, ...]
    scaling: tuple[float, ...]
    departure_longitude: float
    arcs: int
    newton_iterations: int
    continuation_steps: int
    residual: float
    _raw: Any = field(default=None, repr=False)

    @property
    def averaged_time_of_flight(self) -> float:
        return self.solution.time_of_flight

    @property
    def averaged_propellant(self) -> float:
        return self.solution.propellant

    @property
    def time_of_flight_difference(self) -> float:
        """(exact - averaged) / averaged time of flight (at the averaged answer's thrust)."""
        return self.time_of_flight / self.averaged_time_of_flight - 1.0

    def with_thrust(self, thrust_n: float, *, verbose: bool = False) -> "ExactSolution":
        """The exact transfer followed to another thrust by continuation (the
        way to transfers too short for an averaged answer: a few revolutions
        or less)."""
        import _main

        from . import _checks
        from .console import core_console
        from .result import SolveError
        thrust = _checks.positive("thrust_n", thrust_n)
        definition = self.solution._records[0]
        with core_console("log") as text:
            try:
                data = _main.continueExact(definition, list(self.unknowns), list(self.scaling),
                                           self.departure_longitude, self.thrust, thrust,
                                           bool(verbose))
            except RuntimeError as e:
                raise SolveError(f"the continuation failed: {str(e).strip()}",
                                 console=text.stdout + text.stderr) from None
        return _exact(self.solution, data, text.stdout + text.stderr)

    def to_oem(self, path: Any, **options: Any) -> None:
        """The trajectory as a CCSDS OEM file (see :meth:`OsculatingTrajectory.to_oem`)."""
        self.trajectory.to_oem(path, **options)

    def plot(self, kind: str = "elements", **options: Any) -> Any:
        """A figure (needs matplotlib): "elements" or "steering" (see :mod:`quorvel.plot`)."""
        from . import plot
        return plot.osculating(self, kind, **options)

    def __str__(self) -> str:
        rows = [("exact time of flight", f"{self.time_of_flight:.5f} days at {self.thrust:g} N"),
                ("propellant", f"{self.propellant:.3f} kg"),
                ("revolutions", f"{self.revolutions:.2f}"),
                ("lowest altitude", f"{self.lowest_altitude / 1e3:.1f} km"),
                ("shooting", f"{self.arcs} arc{'s' if self.arcs != 1 else ''}, "
                             f"{self.newton_iterations} Newton iterations")]
        if abs(self.thrust - self.solution.transfer.spacecraft.thrust_n) < 1e-12 * self.thrust:
            rows.insert(1, ("averaged", f"{self.averaged_time_of_flight:.5f} days, "
                                        f"{self.averaged_propellant:.3f} kg "
                                        f"({100 * self.time_of_flight_difference:+.4f} %)"))
        width = max(len(k) for k, _ in rows)
        return "\n".join(f"{k:<{width}}  {v}" for k, v in rows)


def _exact(solution: "Solution", data: dict[str, Any], said: str) -> ExactSolution:
    from .result import SolveError
    if not data["solved"]:
        raise SolveError(f"no exact transfer found: {data['message']}", console=said,
                         newton_iterations=int(data["newtonIterations"]),
                         reason="no-convergence", code=int(data["newtonCode"]))
    traj = data["trajectory"]
    return ExactSolution(
        solution=solution, thrust=float(data["thrust"]), time_of_flight=float(data["time"]) / 86400.0,
        propellant=float(data["propellant"]), revolutions=float(data["revolutions"]),
        trajectory=OsculatingTrajectory._from_core(traj, _departure_of(solution)),
        miss=Miss._from_core(traj["miss"]), lowest_altitude=float(traj["lowestAltitude"]),
        unknowns=tuple(float(v) for v in data["unknowns"]),
        scaling=tuple(float(v) for v in data["scaling"]),
        departure_longitude=float(data["departureLongitude"]), arcs=int(data["arcs"]),
        newton_iterations=int(data["newtonIterations"]),
        continuation_steps=int(data["continuationSteps"]), residual=float(data["residual"]),
        _raw=data)


def refine(solution: "Solution", *, revolutions_per_arc: float = 3.0, tolerance: float = 1e-12,
           newton_tolerance: float = 1e-10, max_iterations: int = 50,
           points_per_revolution: int = 36, departure_longitude: float | None = None,
           verbose: bool = False) -> ExactSolution:
    """Refine an averaged answer into the exact transfer (see :meth:`Solution.refine`)."""
    import _main

    from . import _checks
    from .console import core_console
    from .result import SolveError
    if solution.transfer.has_eclipses:
        raise ValueError("the exact refinement does not model the Earth's shadow: refine the "
                         "transfer without eclipses (transfer.replace(eclipses='none')), or fly "
                         "its answer with Solution.fly()")
    rpa = _checks.number("revolutions_per_arc", revolutions_per_arc)
    if rpa < 0.0:
        raise ValueError(f"revolutions_per_arc must be 0 (single shooting) or more, got {rpa}")
    tol = _checks.positive("tolerance", tolerance)
    ntol = _checks.positive("newton_tolerance", newton_tolerance)
    iterations = _checks.integer("max_iterations", max_iterations, 1, 10_000)
    points = _checks.integer("points_per_revolution", points_per_revolution, 1, 100_000)
    lon = math.nan if departure_longitude is None else _checks.number("departure_longitude",
                                                                     departure_longitude)
    _checks.flag("verbose", verbose)
    definition, context, record = solution._records
    with core_console("log") as text:
        try:
            data = _main.solveExact(definition, context, record, verbose, rpa, tol, ntol,
                                    iterations, points, lon)
        except RuntimeError as e:
            raise SolveError(f"the exact refinement failed: {str(e).strip()}",
                             console=text.stdout + text.stderr, reason="invalid-input") from None
    return _exact(solution, data, text.stdout + text.stderr)
