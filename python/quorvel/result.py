"""What a solve returns: the figures of the transfer and its trajectory.

The trajectory is computed when first asked for (one more integration of the
solved transfer by the core, handed over as one block of doubles) and kept.
"""
from __future__ import annotations

import math
from dataclasses import dataclass, field
from functools import cached_property
from typing import TYPE_CHECKING, Any

import numpy as np

from ._steering import angles as thrust_angles
from ._steering import thrust_direction
from .model import Guess, Orbit, Transfer

if TYPE_CHECKING:  # pragma: no cover
    import pandas

    from .flight import ExactSolution, Flight

__all__ = ["Solution", "Trajectory", "SolveError", "OutputFile"]

_FILE_DIRECTION_COLUMNS = ("u_t", "u_n", "u_w", "psi_deg", "xi_deg")
#: The thrust-direction columns of the DataFrame and of the command line's
#: CSV, in the order of the core's (``u_t`` ... ``xi_deg``).
THRUST_DIRECTION_COLUMNS = ("thrust_dir_t", "thrust_dir_n", "thrust_dir_w", "in_plane_deg",
                            "out_of_plane_deg")


class SolveError(RuntimeError):
    """No transfer was found (or the core refused the problem).

    Attributes:
        code: the Newton solver's result code of the last attempt, or None.
        console: the core's console text of the solve.
        newton_iterations: Newton iterations spent.
        reason: why the solve ended, one of the core's outcome reasons
            ("no-convergence", "invalid-input", ...; ``_main.outcomeReasonNames()``),
            or None.
        attempts: Newton solves made (0 when none was).
    """

    def __init__(self, message: str, code: int | None = None, console: str = "",
                 newton_iterations: int = 0, reason: str | None = None, attempts: int = 0):
        super().__init__(message)
        self.code = code
        self.console = console
        self.newton_iterations = newton_iterations
        self.reason = reason
        self.attempts = attempts


@dataclass(frozen=True)
class OutputFile:
    """A file the core was asked to write with a solve.

    Attributes:
        kind: "trajectory" (the trajectory file) or "report".
        path: the file's name as given.
        written: whether the whole file was written (it replaced any file of
            that name only then: a failure leaves an older file as it was).
        error: why it was not written ("could not be opened (...)",
            "writing the file failed", ...); "" when written.
    """

    kind: str
    path: str
    written: bool
    error: str = ""


class Trajectory:
    """The sampled trajectory of a solved transfer, as numpy arrays (one
    value per sample; read-only views of one block).

    Columns: ``time`` (days since departure), ``sma`` (m), ``ex``, ``ey``,
    ``hx``, ``hy``, ``longitude`` (cumulated true longitude, rad), ``mass``
    (kg), ``costates`` (n x 7, the solver's scaled units), ``throttle``, and
    the Keplerian ``ecc``, ``inc``, ``raan``, ``aop`` (rad) derived from the
    equinoctial elements.

    The thrust: ``thrust_direction`` (n x 3, unit vector along the
    velocity, normal to it in the orbit plane, along the angular momentum),
    ``in_plane_angle`` and ``out_of_plane_angle`` (rad), at each sample's
    true longitude; :meth:`steering` gives the direction over a whole
    revolution.  Within a revolution the direction turns with the longitude
    (the averaged dynamics integrates whole revolutions), so these are the
    steering law's values at the sampled points of the orbit.

    ``table`` and :meth:`column` hold the core's columns as its trajectory
    file prints them (``names``), the file's thrust-direction columns
    (``u_t`` ... ``xi_deg``) included: the control law at each sample's
    cumulated longitude, the same directions as :attr:`thrust_direction`.
    """

    def __init__(self, names: tuple[str, ...], table: np.ndarray, length_unit: float = 1.0,
                 thrust_scale: float = 1.0):
        self.names = tuple(names)
        self.table = table
        self.table.flags.writeable = False
        #: The solver's length unit (m) and thrust scale F~ of this solution.
        self.length_unit = float(length_unit)
        self.thrust_scale = float(thrust_scale)
        self._index = {n: k for k, n in enumerate(self.names)}

    def column(self, name: str) -> np.ndarray:
        """A column by the core's name (``sma_m``, ``psi_deg``, ...)."""
        try:
            return self.table[:, self._index[name]]
        except KeyError:
            raise KeyError(f"no column {name!r}; columns: {', '.join(self.names)}") from None

    def __len__(self) -> int:
        return self.table.shape[0]

    # -- the columns
    @property
    def time(self) -> np.ndarray:
        """Time since departure, days."""
        return self.column("time_days")

    @property
    def sma(self) -> np.ndarray:
        """Semi-major axis, m."""
        return self.column("sma_m")

    @property
    def ex(self) -> np.ndarray:
        """e cos(aop + raan)."""
        return self.column("ex")

    @property
    def ey(self) -> np.ndarray:
        """e sin(aop + raan)."""
        return self.column("ey")

    @property
    def hx(self) -> np.ndarray:
        """tan(inc / 2) cos(raan)."""
        return self.column("hx")

    @property
    def hy(self) -> np.ndarray:
        """tan(inc / 2) sin(raan)."""
        return self.column("hy")

    @property
    def longitude(self) -> np.ndarray:
        """Cumulated true longitude since departure, rad."""
        return np.radians(self.column("longitude_deg"))

    @property
    def revolutions(self) -> np.ndarray:
        """Cumulated longitude in revolutions."""
        return self.column("longitude_deg") / 360.0

    @property
    def mass(self) -> np.ndarray:
        """Spacecraft mass, kg."""
        return self.column("mass_kg")

    @property
    def costates(self) -> np.ndarray:
        """The seven costates (a, ex, ey, hx, hy, longitude, mass), n x 7, scaled units."""
        k = self._index["lambda_sma"]
        return self.table[:, k:k + 7]

    @property
    def throttle(self) -> np.ndarray:
        """Thrust fraction at each sample's longitude: 1 full thrust, 0 in the
        Earth's shadow, the lit fraction of the Sun's disc in the penumbra."""
        return self.column("throttle")

    @cached_property
    def thrust_direction(self) -> np.ndarray:
        """Unit thrust direction at each sample's true longitude, n x 3: along
        the velocity, normal to it in the orbit plane, along the angular
        momentum."""
        u = thrust_direction(self.sma / self.length_unit, self.ex, self.ey, self.hx, self.hy,
                             self.longitude, self.costates[:, :5])
        u.flags.writeable = False
        return u

    @property
    def in_plane_angle(self) -> np.ndarray:
        """Thrust angle in the orbit plane from the velocity direction, rad."""
        return thrust_angles(self.thrust_direction)[0]

    @property
    def out_of_plane_angle(self) -> np.ndarray:
        """Thrust angle out of the orbit plane, rad."""
        return thrust_angles(self.thrust_direction)[1]

    def steering(self, k: int, points: int = 361) -> tuple[np.ndarray, np.ndarray]:
        """The thrust direction over one revolution at sample k (negative k
        counts from the end): true longitudes (rad, 0 to 2 pi) and the unit
        directions (points x 3)."""
        L = np.linspace(0.0, 2.0 * math.pi, points)
        u = thrust_direction(self.sma[k] / self.length_unit, self.ex[k], self.ey[k], self.hx[k],
                             self.hy[k], L, self.costates[k, :5])
        return L, u

    # -- Keplerian elements from the equinoctial ones
    @property
    def ecc(self) -> np.ndarray:
        """Eccentricity."""
        return np.hypot(self.ex, self.ey)

    @property
    def inc(self) -> np.ndarray:
        """Inclination, rad."""
        return 2.0 * np.arctan(np.hypot(self.hx, self.hy))

    @property
    def raan(self) -> np.ndarray:
        """Right ascension of the ascending node, rad (in (-pi, pi])."""
        return np.arctan2(self.hy, self.hx)

    @property
    def aop(self) -> np.ndarray:
        """Argument of perigee, rad (atan2(ey, ex) - raan, not reduced)."""
        return np.arctan2(self.ey, self.ex) - self.raan

    def orbit(self, k: int) -> Orbit:
        """The osculating orbit of sample k (negative k counts from the end)."""
        return Orbit.equinoctial(float(self.sma[k]), float(self.ex[k]), float(self.ey[k]),
                                 float(self.hx[k]), float(self.hy[k]))

    def to_dataframe(self) -> "pandas.DataFrame":
        """The trajectory as a pandas DataFrame (needs pandas), indexed by
        ``time_days``: the elements, mass, costates and throttle under the
        core's column names, the Keplerian elements (``ecc``, ``inc_deg``,
        ``raan_deg``, ``aop_deg``) and the thrust at the true longitude
        (``thrust_dir_t``, ``thrust_dir_n``, ``thrust_dir_w``: its unit
        direction, ``in_plane_deg``, ``out_of_plane_deg``; the names of the
        command line's CSV)."""
        try:
            import pandas as pd
        except ImportError:  # pragma: no cover - depends on the installation
            raise ImportError("Trajectory.to_dataframe needs pandas: "
                              "pip install 'quorvel[pandas]'") from None
        keep = [k for k, n in enumerate(self.names) if n not in _FILE_DIRECTION_COLUMNS]
        frame = pd.DataFrame(self.table[:, keep], columns=[self.names[k] for k in keep])
        frame["ecc"] = self.ecc
        frame["inc_deg"] = np.degrees(self.inc)
        frame["raan_deg"] = np.degrees(self.raan)
        frame["aop_deg"] = np.degrees(self.aop)
        u = self.thrust_direction
        for k, name in enumerate(THRUST_DIRECTION_COLUMNS[:3]):
            frame[name] = u[:, k]
        frame["in_plane_deg"] = np.degrees(self.in_plane_angle)
        frame["out_of_plane_deg"] = np.degrees(self.out_of_plane_angle)
        return frame.set_index("time_days")

    def __repr__(self) -> str:
        return f"Trajectory({len(self)} samples over {self.time[-1]:.3f} days)" if len(self) else \
            "Trajectory(0 samples)"


@dataclass(frozen=True, eq=False)
class Solution:
    """A solved minimum-time transfer.

    Attributes:
        transfer: the problem solved.
        time_of_flight: days.
        dv: velocity increment, m/s.
        propellant: propellant mass consumed, kg.
        final_mass: kg.
        revolutions: revolutions flown (cumulated longitude / 2 pi).
        guess: the converged unknowns (costates and theta, scaled units);
            pass it as ``guess=`` to start a neighbouring problem from it.
        final_orbit: the orbit reached.
        found_by: how the solution was found ("guess" for a given guess;
            for the guess-free solve the core's account, such as
            "closed-form", "continuation", "multi-start").
        stages: stages of the guess-free solve (0 with a given guess).
        attempts: Newton attempts (0 when the core does not count them).
        newton_code: the Newton solver's result code.
        console: the core's console text of the solve (empty in
            ``console="passthrough"`` mode).
        newton_iterations: Newton iterations of the solve, all attempts
            (and all stages of the guess-free solve).
        thrust_time: with eclipses, days thrusting (None without).
        coast_time: with eclipses, days coasting in the shadow; thrust_time +
            coast_time = time_of_flight.
        launch_sensitivity: with eclipses and their switching terms, the
            change of the time of flight per day of launch delay (days per
            day), None otherwise.
        warnings: what the core warned about while solving (an output file
            it could not write is also a ``RuntimeWarning``).
        output_files: the files the core was asked to write (trajectory file,
            report), each an :class:`OutputFile` saying whether it was
            written and why not.

    A transfer whose initial orbit is already on the target takes no time and
    no propellant: its figures are all 0 and its trajectory is its initial
    point.
    """

    transfer: Transfer
    time_of_flight: float
    dv: float
    propellant: float
    final_mass: float
    revolutions: float
    guess: Guess
    final_orbit: Orbit
    found_by: str
    stages: int
    attempts: int
    newton_code: int
    console: str = ""
    newton_iterations: int = 0
    thrust_time: float | None = None
    coast_time: float | None = None
    launch_sensitivity: float | None = None
    warnings: tuple[str, ...] = ()
    output_files: tuple[OutputFile, ...] = ()
    _records: Any = field(default=None, repr=False)
    _points: int = field(default=100, repr=False)

    @property
    def time_of_flight_s(self) -> float:
        """Time of flight, s."""
        return self.time_of_flight * 86400.0

    @property
    def final_longitude(self) -> float:
        """Cumulated longitude at arrival, rad."""
        return self.revolutions * 2.0 * math.pi

    @cached_property
    def trajectory(self) -> Trajectory:
        """The trajectory, sampled at ``output.points_per_revolution`` (the
        samples of the trajectory file): computed on first use."""
        from .solve import compute_trajectory
        return compute_trajectory(self)

    def to_dataframe(self) -> "pandas.DataFrame":
        """The trajectory as a pandas DataFrame (see :meth:`Trajectory.to_dataframe`)."""
        return self.trajectory.to_dataframe()

    def plot(self, kind: str = "elements", **options: Any) -> Any:
        """A matplotlib figure of the transfer (needs matplotlib): ``kind``
        "elements" (elements and mass against time), "thrust_angles" (or
        "thrust": the thrust angles), "orbits" (the orbit's shape at a few
        instants, 3D) or "summary" (all of them).  Options go to
        the function of :mod:`quorvel.plot`."""
        from . import plot
        kinds: dict[str, Any] = {"elements": plot.elements, "thrust": plot.thrust_angles,
                                 "thrust_angles": plot.thrust_angles, "orbits": plot.orbits,
                                 "summary": plot.summary}
        if kind not in kinds:
            raise ValueError(f"kind must be one of {', '.join(kinds)}, got {kind!r}")
        return kinds[kind](self, **options)

    def fly(self, **options: Any) -> "Flight":
        """Fly this answer in the osculating (non-averaged) dynamics: Gauss's
        equations with the true longitude, the full J2 acceleration, the
        Earth's shadow in its real geometry, the thrust pointed by the
        minimum-time law with this answer's costates at the same instant.
        Options (:func:`quorvel.flight.fly`): ``points_per_revolution``
        (36), ``tolerance`` (1e-11), ``departure_longitude`` (rad; default
        that of the initial orbit, its perigee for an :class:`Orbit`),
        ``duration_days`` (default this answer's time of flight).  Returns a
        :class:`~quorvel.flight.Flight`: its trajectory, final miss against
        the target, time and propellant, lowest altitude, shadow events."""
        from .flight import fly
        return fly(self, **options)

    def refine(self, **options: Any) -> "ExactSolution":
        """The exact minimum-time transfer on the osculating dynamics,
        refined from this answer by multiple shooting (a node every
        ``revolutions_per_arc`` = 3 revolutions; 0 single shooting).  Not
        with eclipses (fly the answer instead).  Options and result:
        :func:`quorvel.flight.refine`, :class:`~quorvel.flight.ExactSolution`
        (its ``with_thrust`` follows it to another thrust).  Raises
        SolveError when Newton's method finds no exact transfer."""
        from .flight import refine
        return refine(self, **options)

    def summary(self) -> dict[str, Any]:
        """The figures as plain numbers and strings (for JSON, tables)."""
        t = self.transfer
        return {
            "time_of_flight_days": self.time_of_flight,
            "dv_mps": self.dv,
            "propellant_kg": self.propellant,
            "initial_mass_kg": t.spacecraft.mass_kg,
            "final_mass_kg": self.final_mass,
            "revolutions": self.revolutions,
            "fixed": t.fixed.name.lower(),
            "found_by": self.found_by,
            "stages": self.stages,
            "attempts": self.attempts,
            "newton_code": self.newton_code,
            "costates": list(self.guess.costates),
            "theta": self.guess.theta,
            "eclipses": t.eclipses,
            "departure": t.departure.isoformat() if t.departure is not None else None,
            "thrust_time_days": self.thrust_time,
            "coast_time_days": self.coast_time,
            "launch_sensitivity": self.launch_sensitivity,
            "initial_orbit": _orbit_dict(t.initial),
            "final_orbit": _orbit_dict(self.final_orbit),
            "target_orbit": _orbit_dict(t.target),
        }

    def __str__(self) -> str:
        t = self.transfer
        rows = [
            ("time of flight", f"{self.time_of_flight:.3f} days"),
            ("velocity increment", f"{self.dv:.3f} m/s"),
            ("propellant", f"{self.propellant:.3f} kg of {t.spacecraft.mass_kg:.3f} kg"),
            ("revolutions", f"{self.revolutions:.1f}"),
        ]
        if t.has_eclipses:
            rows += [
                ("eclipses", f"{t.eclipses}, departure {t.departure.isoformat()} UTC"),
                ("thrust / coast", f"{self.thrust_time:.3f} / {self.coast_time:.3f} days"),
            ]
            if self.launch_sensitivity is not None:
                rows.append(("launch sensitivity",
                             f"{self.launch_sensitivity:+.4f} days per day of delay"))
        rows += [
            ("found by", f"{self.found_by}"
                         + (f" ({_count(self.stages, 'stage')}, "
                            f"{_count(self.attempts, 'attempt')})"
                            if self.stages or self.attempts else "")),
            ("initial orbit", str(t.initial)),
            ("final orbit", str(self.final_orbit)),
            ("fixed", ", ".join(t.fixed.elements)),
        ]
        width = max(len(k) for k, _ in rows)
        return "\n".join(f"{k:<{width}}  {v}" for k, v in rows)


def _orbit_dict(o: Orbit) -> dict[str, float]:
    return {"sma_km": o.sma_km, "ecc": o.ecc, "inclination_deg": o.inclination_deg,
            "aop_deg": o.aop_deg, "raan_deg": o.raan_deg}


def _count(n: int, noun: str) -> str:
    """'1 stage', '7 stages'."""
    return f"{n} {noun}" if n == 1 else f"{n} {noun}s"
