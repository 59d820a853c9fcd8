"""The problem model: orbits, spacecraft, central body and the transfer.

Small immutable objects.  Inside they hold SI units (m, kg, s, N, m^3/s^2)
and radians; constructors that take kilometres or degrees say so in their
argument names (``altitude_km``, ``inclination_deg``).  Every argument is
checked when the object is built: a bad value raises ``ValueError`` or
``TypeError`` naming the argument, long before the core is called.

Lengths, masses, forces, times, angles and the gravitational parameter may
also be astropy quantities, converted to the unit the argument takes
(``Orbit.circular(altitude_km=500 * u.km)``, ``Spacecraft(1.5 * u.t,
thrust_n=250 * u.mN, isp_s=3000 * u.s)``); dates may be astropy ``Time`` or
numpy ``datetime64`` values.  astropy is never imported by the package.
"""
from __future__ import annotations

import calendar
import dataclasses
import datetime as _dt
import enum
import math
import numbers
import os
import re
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Iterable, Union

from . import _checks
from ._units import to_datetime, to_unit

if TYPE_CHECKING:  # pragma: no cover
    from .result import Solution

__all__ = [
    "Orbit", "Spacecraft", "Body", "Fixed", "Guess", "SolverOptions", "Output", "Transfer",
    "ECLIPSE_MODELS",
    "EARTH", "EARTH_MU", "EARTH_RADIUS", "EARTH_J2", "G0", "GEO_RADIUS",
]

#: Gravitational parameter of the Earth, m^3/s^2.
EARTH_MU = 398600.4418e9
#: Equatorial radius of the Earth, m.
EARTH_RADIUS = 6378137.0
#: Second zonal harmonic of the Earth (dimensionless).
EARTH_J2 = 1.08263e-3
#: Standard gravity, m/s^2 (specific impulse in s to exhaust velocity in m/s).
G0 = 9.80665
#: Radius of the geostationary orbit used by the bundled examples, m.
GEO_RADIUS = 42164.0e3

# Degrees to radians as the problem file's reader converts them.
_DEG = 0.017453292519943295

# Below these an orbit is circular (no argument of perigee) or equatorial (no
# node), as for the guess-free solve's target forms.
_CIRCULAR_ECC = 1e-6
_EQUATORIAL_INC = 1e-6


def _deg(name: str, value: Any) -> float:
    return math.radians(_checks.number(name, to_unit(name, value, "deg")))


def _km(name: str, value: Any) -> float:
    return _checks.number(name, to_unit(name, value, "km"))


# --------------------------------------------------------------------------- bodies

@dataclass(frozen=True)
class Body:
    """The central body.

    Args:
        mu: gravitational parameter, m^3/s^2 (positive).
        radius: equatorial reference radius, m (positive); the J2 term and
            altitudes refer to it.
        j2: second zonal harmonic (dimensionless); 0 switches the J2 term off.
    """

    mu: float
    radius: float
    j2: float = 0.0

    def __post_init__(self) -> None:
        object.__setattr__(self, "mu", _checks.positive("mu", to_unit("mu", self.mu, "m3 / s2")))
        object.__setattr__(self, "radius",
                           _checks.positive("radius", to_unit("radius", self.radius, "m")))
        object.__setattr__(self, "j2", _checks.number("j2", to_unit("j2", self.j2, "")))

    @classmethod
    def earth(cls, j2: bool = True) -> "Body":
        """The Earth: mu 398600.4418 km^3/s^2, radius 6378.137 km, with the
        secular J2 effect (J2 = 1.08263e-3) unless ``j2`` is False."""
        return cls(EARTH_MU, EARTH_RADIUS, EARTH_J2 if _checks.flag("j2", j2) else 0.0)


#: The Earth with J2.
EARTH = Body.earth()


def _body_or_earth(body: Any) -> Body:
    if body is None:
        return EARTH
    if not isinstance(body, Body):
        raise TypeError(f"body must be a Body, got {type(body).__name__} {body!r}")
    return body


# --------------------------------------------------------------------------- orbits

@dataclass(frozen=True)
class Orbit:
    """A closed Keplerian orbit (0 <= eccentricity < 1), SI units and radians.

    The orbit-averaged dynamics integrates whole revolutions, so the position
    along the orbit at departure does not enter a transfer: an orbit here has
    no anomaly.

    Args:
        sma: semi-major axis, m (positive).
        ecc: eccentricity, 0 <= ecc < 1 (1 and above are not closed orbits).
        inc: inclination, rad, 0 <= inc < pi.
        aop: argument of perigee, rad.
        raan: right ascension of the ascending node, rad.

    Helpers taking kilometres and degrees: :meth:`circular`,
    :meth:`keplerian`, :meth:`elliptic`, :meth:`geostationary`; equinoctial
    elements: :meth:`equinoctial`.
    """

    sma: float
    ecc: float = 0.0
    inc: float = 0.0
    aop: float = 0.0
    raan: float = 0.0

    def __post_init__(self) -> None:
        sma = _checks.positive("sma", to_unit("sma", self.sma, "m"))
        ecc = _checks.number("ecc", to_unit("ecc", self.ecc, ""))
        if ecc < 0.0:
            raise ValueError(f"ecc must not be negative, got {ecc}")
        if ecc >= 1.0:
            raise ValueError(f"ecc must be below 1 (a closed orbit); {ecc} is "
                             f"{'parabolic' if ecc == 1.0 else 'hyperbolic'}")
        inc = _checks.number("inc", to_unit("inc", self.inc, "rad"))
        if not 0.0 <= inc < math.pi:
            raise ValueError(f"inc must be in [0, pi) rad, got {inc}")
        object.__setattr__(self, "sma", sma)
        object.__setattr__(self, "ecc", ecc)
        object.__setattr__(self, "inc", inc)
        object.__setattr__(self, "aop", _checks.number("aop", to_unit("aop", self.aop, "rad")))
        object.__setattr__(self, "raan",
                           _checks.number("raan", to_unit("raan", self.raan, "rad")))

    # -- helpers in km and degrees
    @classmethod
    def keplerian(cls, *, sma_km: float, ecc: float = 0.0, inclination_deg: float = 0.0,
                  aop_deg: float = 0.0, raan_deg: float = 0.0) -> "Orbit":
        """From Keplerian elements in km and degrees.

        Args:
            sma_km: semi-major axis, km.
            ecc: eccentricity, 0 <= ecc < 1.
            inclination_deg: inclination, degrees, in [0, 180).
            aop_deg: argument of perigee, degrees.
            raan_deg: right ascension of the ascending node, degrees.
        """
        return cls(_km("sma_km", sma_km) * 1e3, ecc,
                   _deg("inclination_deg", inclination_deg), _deg("aop_deg", aop_deg),
                   _deg("raan_deg", raan_deg))

    @classmethod
    def circular(cls, *, altitude_km: float | None = None, radius_km: float | None = None,
                 inclination_deg: float = 0.0, raan_deg: float = 0.0,
                 body: Body | None = None) -> "Orbit":
        """A circular orbit, given by its altitude above the body or its radius.

        Args:
            altitude_km: altitude above the body's radius, km (give this or
                ``radius_km``).
            radius_km: orbit radius from the body's centre, km.
            inclination_deg: inclination, degrees, in [0, 180).
            raan_deg: right ascension of the ascending node, degrees.
            body: the central body of ``altitude_km`` (default: the Earth).
        """
        if (altitude_km is None) == (radius_km is None):
            raise TypeError("give exactly one of altitude_km and radius_km")
        if radius_km is not None:
            radius = _checks.positive("radius_km", _km("radius_km", radius_km)) * 1e3
        else:
            altitude = _km("altitude_km", altitude_km)
            if altitude < 0.0:
                raise ValueError(f"altitude_km {altitude_km} puts the orbit inside the body, "
                                 "below its surface")
            radius = altitude * 1e3 + _body_or_earth(body).radius
        return cls(radius, 0.0, _deg("inclination_deg", inclination_deg), 0.0,
                   _deg("raan_deg", raan_deg))

    @classmethod
    def elliptic(cls, *, perigee_altitude_km: float, apogee_altitude_km: float,
                 inclination_deg: float = 0.0, aop_deg: float = 0.0, raan_deg: float = 0.0,
                 body: Body | None = None) -> "Orbit":
        """An orbit given by its perigee and apogee altitudes (a GTO, say).

        Args:
            perigee_altitude_km: perigee altitude above the body's radius, km.
            apogee_altitude_km: apogee altitude, km (not below the perigee's).
            inclination_deg: inclination, degrees, in [0, 180).
            aop_deg: argument of perigee, degrees.
            raan_deg: right ascension of the ascending node, degrees.
            body: the central body of the altitudes (default: the Earth).
        """
        r = _body_or_earth(body).radius
        rp = _km("perigee_altitude_km", perigee_altitude_km) * 1e3 + r
        ra = _km("apogee_altitude_km", apogee_altitude_km) * 1e3 + r
        if rp < r:
            raise ValueError(f"perigee_altitude_km {perigee_altitude_km} puts the perigee "
                             "inside the body, below its surface")
        if ra < rp:
            raise ValueError(f"apogee_altitude_km ({apogee_altitude_km}) must not be below "
                             f"perigee_altitude_km ({perigee_altitude_km})")
        a = 0.5 * (ra + rp)
        return cls(a, (ra - rp) / (ra + rp), _deg("inclination_deg", inclination_deg),
                   _deg("aop_deg", aop_deg), _deg("raan_deg", raan_deg))

    @classmethod
    def geostationary(cls) -> "Orbit":
        """The circular equatorial orbit of radius 42164 km."""
        return cls(GEO_RADIUS)

    @classmethod
    def equinoctial(cls, sma: float, ex: float, ey: float, hx: float, hy: float) -> "Orbit":
        """From equinoctial elements (non-singular for circular and equatorial orbits).

        Args:
            sma: semi-major axis, m.
            ex: e cos(aop + raan).
            ey: e sin(aop + raan).
            hx: tan(inc / 2) cos(raan).
            hy: tan(inc / 2) sin(raan).
        """
        ex = _checks.number("ex", ex)
        ey = _checks.number("ey", ey)
        hx = _checks.number("hx", hx)
        hy = _checks.number("hy", hy)
        e = math.sqrt(ex * ex + ey * ey)
        if e >= 1.0:
            raise ValueError(f"ex, ey give the eccentricity {e}; it must be below 1 (a closed orbit)")
        raan = math.atan2(hy, hx)
        return cls(to_unit("sma", sma, "m"), e, 2.0 * math.atan(math.sqrt(hx * hx + hy * hy)),
                   math.atan2(ey, ex) - raan, raan)

    # -- equinoctial elements (the set the solver integrates)
    @property
    def ex(self) -> float:
        """e cos(aop + raan)."""
        return self.ecc * math.cos(self.raan + self.aop)

    @property
    def ey(self) -> float:
        """e sin(aop + raan)."""
        return self.ecc * math.sin(self.raan + self.aop)

    @property
    def hx(self) -> float:
        """tan(inc / 2) cos(raan)."""
        return math.tan(self.inc / 2.0) * math.cos(self.raan)

    @property
    def hy(self) -> float:
        """tan(inc / 2) sin(raan)."""
        return math.tan(self.inc / 2.0) * math.sin(self.raan)

    # -- in km and degrees
    @property
    def sma_km(self) -> float:
        """Semi-major axis, km."""
        return self.sma / 1e3

    @property
    def inclination_deg(self) -> float:
        """Inclination, degrees."""
        return math.degrees(self.inc)

    @property
    def aop_deg(self) -> float:
        """Argument of perigee, degrees."""
        return math.degrees(self.aop)

    @property
    def raan_deg(self) -> float:
        """Right ascension of the ascending node, degrees."""
        return math.degrees(self.raan)

    @property
    def perigee_radius(self) -> float:
        """Perigee radius, m."""
        return self.sma * (1.0 - self.ecc)

    @property
    def apogee_radius(self) -> float:
        """Apogee radius, m."""
        return self.sma * (1.0 + self.ecc)

    def period(self, body: Body | None = None) -> float:
        """Orbital period around ``body`` (default: the Earth), s."""
        return 2.0 * math.pi * math.sqrt(self.sma ** 3 / _body_or_earth(body).mu)

    @property
    def is_circular(self) -> bool:
        """Whether the eccentricity is below 1e-6: the argument of perigee is
        not defined then."""
        return self.ecc < _CIRCULAR_ECC

    @property
    def is_equatorial(self) -> bool:
        """Whether the orbit lies within 1e-6 rad of the equator (either
        way round): the node is not defined then."""
        return math.sin(self.inc) < _EQUATORIAL_INC

    def __str__(self) -> str:
        # Only the angles the orbit defines: no perigee on a circle, no node
        # in the equator (where the perigee's longitude still means something).
        parts = [f"a {self.sma_km:.3f} km", f"e {self.ecc:.6f}", f"i {self.inclination_deg:.4f} deg"]
        if self.is_equatorial:
            if not self.is_circular:
                longitude = math.degrees(self.aop + self.raan) % 360.0
                parts.append(f"perigee longitude {longitude:.4f} deg")
        else:
            if not self.is_circular:
                parts.append(f"aop {self.aop_deg:.4f} deg")
            parts.append(f"raan {self.raan_deg:.4f} deg")
        return ", ".join(parts)


# --------------------------------------------------------------------------- spacecraft

@dataclass(frozen=True)
class Spacecraft:
    """The spacecraft and its thruster, always firing at full thrust.

    Args:
        mass_kg: initial (wet) mass, kg.
        thrust_n: thrust, N.
        isp_s: specific impulse, s (exhaust velocity isp_s * 9.80665 m/s).
        dry_mass_kg: mass below which there is no propellant left, kg (below
            ``mass_kg``); a trajectory ends when it reaches it.  Default: 15 %
            of ``mass_kg``.
        name: a label, carried into problem files.
    """

    mass_kg: float
    thrust_n: float
    isp_s: float
    dry_mass_kg: float | None = None
    name: str = ""

    def __post_init__(self) -> None:
        mass = _checks.positive("mass_kg", to_unit("mass_kg", self.mass_kg, "kg"))
        object.__setattr__(self, "mass_kg", mass)
        object.__setattr__(self, "thrust_n",
                           _checks.positive("thrust_n", to_unit("thrust_n", self.thrust_n, "N")))
        object.__setattr__(self, "isp_s",
                           _checks.positive("isp_s", to_unit("isp_s", self.isp_s, "s")))
        if self.dry_mass_kg is not None:
            dry = _checks.positive("dry_mass_kg", to_unit("dry_mass_kg", self.dry_mass_kg, "kg"))
            if dry >= mass:
                raise ValueError(f"dry_mass_kg ({dry}) must be below mass_kg ({mass})")
            object.__setattr__(self, "dry_mass_kg", dry)
        object.__setattr__(self, "name", _checks.text("name", self.name))

    @property
    def exhaust_velocity(self) -> float:
        """Effective exhaust velocity isp_s * g0, m/s."""
        return self.isp_s * G0

    @property
    def mass_flow(self) -> float:
        """Propellant flow at full thrust, kg/s."""
        return self.thrust_n / self.exhaust_velocity

    @property
    def dry_mass(self) -> float:
        """The dry mass in force, kg (15 % of the wet mass unless given)."""
        return self.dry_mass_kg if self.dry_mass_kg is not None else 0.15 * self.mass_kg


# --------------------------------------------------------------------------- what is fixed

_ELEMENT_NAMES = {
    "sma": "sma", "a": "sma",
    "ecc": "ecc", "e": "ecc",
    "inc": "inc", "i": "inc",
    "aop": "aop", "argp": "aop", "perigee": "aop",
    "raan": "raan", "node": "raan",
}


class Fixed(enum.Enum):
    """Which elements of the target orbit the transfer must reach; the others
    are left free (and chosen by the optimisation).

    Written as a string of element names (``"sma, ecc, inc"``), a sequence of
    them, ``"orbit"`` (all five) or ``"energy"`` (the semi-major axis alone).
    Names: sma (or a), ecc (e), inc (i), aop (argp, perigee), raan (node).
    """

    #: The semi-major axis only (the final orbital energy).
    SMA = 0
    #: The whole orbit: semi-major axis, eccentricity, inclination, node and perigee.
    ORBIT = 1
    #: Semi-major axis, eccentricity and inclination; node and perigee free.
    SMA_ECC_INC = 2
    #: Semi-major axis, eccentricity, inclination and argument of perigee; node free.
    SMA_ECC_INC_AOP = 3
    #: Semi-major axis, eccentricity, inclination and node; argument of perigee free.
    SMA_ECC_INC_RAAN = 4

    @property
    def elements(self) -> tuple[str, ...]:
        """The fixed elements by name."""
        return _FIXED_ELEMENTS[self]

    @classmethod
    def parse(cls, value: Union["Fixed", str, Iterable[str]]) -> "Fixed":
        """A :class:`Fixed` from itself, a string or a sequence of element names."""
        if isinstance(value, cls):
            return value
        if isinstance(value, str):
            word = value.strip().lower()
            if word in ("orbit", "all"):
                return cls.ORBIT
            if word == "energy":
                return cls.SMA
            names = [n for n in re.split(r"[\s,+/;]+", word) if n]
        elif isinstance(value, (list, tuple, set, frozenset)):
            names = []
            for n in value:
                if not isinstance(n, str):
                    raise TypeError(f"fixed: element names must be str, got {type(n).__name__} {n!r}")
                names.append(n.strip().lower())
        else:
            raise TypeError("fixed must be a Fixed, a str such as 'sma, ecc, inc' or a sequence "
                            f"of element names, got {type(value).__name__} {value!r}")
        chosen = set()
        for n in names:
            if n not in _ELEMENT_NAMES:
                raise ValueError(f"unknown element name {n!r} in fixed; known names: "
                                 "sma, ecc, inc, aop, raan (or a, e, i, argp, node)")
            chosen.add(_ELEMENT_NAMES[n])
        for kind, elements in _FIXED_ELEMENTS.items():
            if chosen == set(elements):
                return kind
        kinds = "; ".join(", ".join(e) for e in _FIXED_ELEMENTS.values())
        raise ValueError(f"fixed elements {', '.join(sorted(chosen)) or '(none)'} are not a "
                         f"kind the solver knows; choose one of: {kinds}")


_FIXED_ELEMENTS = {
    Fixed.SMA: ("sma",),
    Fixed.ORBIT: ("sma", "ecc", "inc", "aop", "raan"),
    Fixed.SMA_ECC_INC: ("sma", "ecc", "inc"),
    Fixed.SMA_ECC_INC_AOP: ("sma", "ecc", "inc", "aop"),
    Fixed.SMA_ECC_INC_RAAN: ("sma", "ecc", "inc", "raan"),
}


# --------------------------------------------------------------------------- guess and options

@dataclass(frozen=True)
class Guess:
    """A starting point of the Newton solver, in the solver's scaled units.

    Args:
        costates: the six initial costates (of a, ex, ey, hx, hy and of the
            mass), dimensionless in the scaled units (length unit the target's
            semi-major axis, mass unit the initial mass).
        theta: the final cumulated longitude scaled by the thrust
            acceleration: longitude (rad) * DU^2/mu * F/m0; positive (0
            only with six zero costates: the unknowns of the transfer of
            zero time, from an orbit already on the target).
        time_costate: with eclipses (and their switching terms), the initial
            costate of the elapsed time, the solver's eighth unknown (minus
            the sensitivity of the time of flight to the launch date); 0
            when unknown.

    A solved transfer gives its own as :attr:`Solution.guess`, a good start
    for a neighbouring problem.
    """

    costates: tuple[float, ...]
    theta: float
    time_costate: float = 0.0

    def __post_init__(self) -> None:
        items: Any = self.costates
        try:
            if isinstance(items, (str, bytes)):
                raise TypeError
            items = tuple(items)
        except TypeError:
            raise TypeError("costates must be a sequence of six numbers, got "
                            f"{type(self.costates).__name__} {self.costates!r}") from None
        if len(items) != 6:
            raise ValueError(f"costates must hold six numbers, got {len(items)}")
        values = tuple(_checks.number(f"costates[{k}]", v) for k, v in enumerate(items))
        object.__setattr__(self, "costates", values)
        theta = self.theta
        if (not any(values) and isinstance(theta, numbers.Real)
                and not isinstance(theta, bool) and theta == 0):
            theta = 0.0  # the transfer of zero time
        else:
            theta = _checks.positive("theta", theta)
        object.__setattr__(self, "theta", theta)
        object.__setattr__(self, "time_costate", _checks.number("time_costate", self.time_costate))

    @property
    def unknowns(self) -> tuple[float, ...]:
        """The seven unknowns in the solver's order: costates, then theta."""
        return self.costates + (self.theta,)


@dataclass(frozen=True)
class SolverOptions:
    """Settings of the Newton solver.

    Args:
        rtol: relative tolerance of the Newton iteration (0 < rtol <= 0.1).
        max_iter: iteration limit of one Newton attempt.
        multi_start: when a given guess fails, retry from random guesses.
        max_attempts: Newton attempts with ``multi_start``.
        monitor: print level of the Newton iteration monitor (0 to 6; the
            text goes where ``console`` sends the core's text).
        eclipse_boundary_terms: with eclipses, solve the exact extremal (the
            costates carry the switching terms of the shadow's moving
            limits; the launch-date sensitivity comes with it), or, False,
            the simpler one that ignores how the shadow moves.
        eclipse_continuation: with eclipses and a guess, always follow the
            extremal from the transfer without shadow (the guess) as the
            shadow's strength grows (slower, sure to stay on that
            extremal); by default Newton's method first jumps from the guess
            and the continuation runs only when the jump fails.
    """

    rtol: float = 1e-9
    max_iter: int = 100
    multi_start: bool = False
    max_attempts: int = 5
    monitor: int = 0
    # (Out of the repr, which keys the sweep's resumed rows: they matter with
    # eclipses only, and the sweep names them then.)
    eclipse_boundary_terms: bool = field(default=True, repr=False)
    eclipse_continuation: bool = field(default=False, repr=False)

    def __post_init__(self) -> None:
        rtol = _checks.positive("rtol", self.rtol)
        if rtol > 0.1:
            raise ValueError(f"rtol must be at most 0.1 (the Newton solver's largest meaningful "
                             f"relative precision), got {rtol}")
        object.__setattr__(self, "rtol", rtol)
        object.__setattr__(self, "max_iter", _checks.integer("max_iter", self.max_iter, 1))
        object.__setattr__(self, "multi_start", _checks.flag("multi_start", self.multi_start))
        object.__setattr__(self, "max_attempts",
                           _checks.integer("max_attempts", self.max_attempts, 1))
        object.__setattr__(self, "monitor", _checks.integer("monitor", self.monitor, 0, 6))
        object.__setattr__(self, "eclipse_boundary_terms",
                           _checks.flag("eclipse_boundary_terms", self.eclipse_boundary_terms))
        object.__setattr__(self, "eclipse_continuation",
                           _checks.flag("eclipse_continuation", self.eclipse_continuation))


_FORMATS = {"keplerian": 1, "cartesian": 2, "equinoctial": 4}


@dataclass(frozen=True)
class Output:
    """Files a solve writes, and the density of the trajectory.

    Args:
        trajectory_file: the core's trajectory file (text), or None.
        report_file: the core's solution report, or None.
        format: elements of the trajectory file: "equinoctial", "keplerian"
            or "cartesian".
        points_per_revolution: trajectory samples per revolution, for the
            file and for :attr:`Solution.trajectory`; 0 or less takes one
            sample per integration step.
        costates: whether the trajectory file holds the costates.
    """

    trajectory_file: str | None = None
    report_file: str | None = None
    format: str = "equinoctial"
    points_per_revolution: int = 100
    costates: bool = True

    def __post_init__(self) -> None:
        object.__setattr__(self, "trajectory_file",
                           _checks.path_or_none("trajectory_file", self.trajectory_file))
        object.__setattr__(self, "report_file", _checks.path_or_none("report_file", self.report_file))
        if self.trajectory_file and self.report_file:
            from ._files import same_file
            if same_file(self.trajectory_file, self.report_file):
                raise ValueError(f"trajectory_file and report_file name the same file "
                                 f"({self.trajectory_file!r} and {self.report_file!r}): the "
                                 "report would replace the trajectory")
        fmt = _checks.text("format", self.format).lower()
        if fmt not in _FORMATS:
            raise ValueError(f"format must be one of {', '.join(_FORMATS)}, got {self.format!r}")
        object.__setattr__(self, "format", fmt)
        object.__setattr__(self, "points_per_revolution",
                           _checks.integer("points_per_revolution", self.points_per_revolution,
                                           None, 1_000_000))
        object.__setattr__(self, "costates", _checks.flag("costates", self.costates))

    @property
    def format_code(self) -> int:
        """The core's code of ``format`` (1 Keplerian, 2 Cartesian, 4 equinoctial)."""
        return _FORMATS[self.format]


# --------------------------------------------------------------------------- the shadow

def _core_eclipse_models() -> tuple[str, ...]:
    import _main
    return tuple(_main.eclipseModelNames())


#: The Earth's shadow models: thrust all the way round, the cylinder behind
#: the Earth, the umbra and penumbra cones (thrust scaled by the visible part
#: of the Sun).  The core's table of names, indexed by the model's code.
ECLIPSE_MODELS = _core_eclipse_models()


def _eclipse_model(value: Any) -> str:
    word = _checks.text("eclipses", value).strip().lower()
    if word not in ECLIPSE_MODELS:
        raise ValueError(f"eclipses must be one of {', '.join(ECLIPSE_MODELS)}, got {value!r}")
    return word


def _departure(value: Any) -> "_dt.datetime | None":
    """A departure date as a naive datetime in UTC (aware ones are converted)."""
    if value is None:
        return None
    value = to_datetime("departure", value)
    if isinstance(value, str):
        text = value.strip()
        if text.endswith(("Z", "z")):
            text = text[:-1] + "+00:00"
        try:
            value = _dt.datetime.fromisoformat(text)
        except ValueError:
            raise ValueError(_date_fault(value)) from None
    elif isinstance(value, _dt.datetime):
        pass
    elif isinstance(value, _dt.date):
        value = _dt.datetime(value.year, value.month, value.day)
    else:
        raise TypeError("departure must be a datetime, a date, an ISO 8601 str, a "
                        "numpy.datetime64 or an astropy Time, got "
                        f"{type(value).__name__} {value!r}")
    if value.tzinfo is not None:
        value = value.astimezone(_dt.timezone.utc).replace(tzinfo=None)
    return value


_ISO_DATE = re.compile(r"(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?")


def _date_fault(text: str) -> str:
    """Why a text is not a departure date: a field out of its range when the
    text has the ISO 8601 form, else the form it needs."""
    m = _ISO_DATE.match(text.strip())
    if m:
        year, month, day = (int(g) for g in m.groups()[:3])
        hour, minute, second = (int(g) if g else 0 for g in m.groups()[3:])
        if not 1 <= year:
            return f"departure {text!r}: year {year} is outside 1..9999"
        if not 1 <= month <= 12:
            return f"departure {text!r}: month {month} is outside 1..12"
        last = calendar.monthrange(year, month)[1]
        if not 1 <= day <= last:
            return f"departure {text!r}: day {day} is outside 1..{last} for {year:04d}-{month:02d}"
        if hour > 23 or minute > 59 or second > 59:
            return f"departure {text!r}: the time of day is outside 00:00:00..23:59:59"
    return (f"departure must be an ISO 8601 date such as '2025-03-20' or "
            f"'2025-03-20T06:30:00Z', got {text!r}")


def departure_text(moment: "_dt.datetime") -> str:
    """The core's form of a departure date: 'YYYY-MM-DDThh:mm:ss.fff' (UTC)."""
    return (f"{moment.year:04d}-{moment.month:02d}-{moment.day:02d}T{moment.hour:02d}:"
            f"{moment.minute:02d}:{moment.second:02d}.{moment.microsecond // 1000:03d}")


# --------------------------------------------------------------------------- the transfer

def _typed(name: str, value: Any, kind: type) -> Any:
    if not isinstance(value, kind):
        raise TypeError(f"{name} must be a {kind.__name__}, got {type(value).__name__} {value!r}")
    return value


def _above_surface(name: str, orbit: Orbit, body: Body, energy_only: bool) -> None:
    """Refuse an orbit that passes inside the body: its perigee below the
    body's radius (for a target of the energy alone, whose shape is free,
    its semi-major axis)."""
    r = body.radius
    if energy_only:
        if orbit.sma >= r:
            return
        why = (f"{name} orbit lies inside the body: its semi-major axis {orbit.sma / 1e3:.3f} km "
               f"(the only element fixed='energy' fixes) is below the body's radius "
               f"{r / 1e3:.3f} km")
        e = 0.0
    else:
        if orbit.perigee_radius >= r:
            return
        why = (f"{name} orbit passes inside the body: its perigee radius "
               f"{orbit.perigee_radius / 1e3:.3f} km is below the body's radius {r / 1e3:.3f} km")
        e = orbit.ecc
    # a semi-major axis given in km where metres are meant
    if orbit.sma <= 0.01 * r and orbit.sma * 1e3 * (1.0 - e) >= r:
        why += (f"; sma {orbit.sma:g} m looks like kilometres: Orbit takes metres "
                "(Orbit.keplerian(sma_km=...) and Orbit.circular(radius_km=...) take km)")
    raise ValueError(why)


@dataclass(frozen=True)
class Transfer:
    """A minimum-time low-thrust transfer between two orbits.

    Args:
        initial: the departure orbit.
        target: the target orbit; the elements named by ``fixed`` are reached.
        spacecraft: mass and thruster.
        body: the central body (default: the Earth with J2).
        fixed: which target elements are fixed (a :class:`Fixed`, or names
            such as ``"orbit"``, ``"sma, ecc, inc"``); default the whole orbit.
        guess: a starting point for :meth:`solve` with ``guess=``, if known.
        solver: Newton solver settings.
        output: files a solve writes and the trajectory density.
        eclipses: the Earth's shadow: "none" (thrust all the way round, the
            default), "cylindrical" or "conical" (umbra and penumbra, the
            thrust scaled by the visible part of the Sun).  With a shadow
            the thruster coasts in it and the time of flight is the elapsed
            time.
        departure: the launch date in UTC, which places the Sun (needed with
            eclipses): a ``datetime`` (naive ones are UTC; aware ones are
            converted), a ``date``, ISO 8601 text ("2025-03-20",
            "2025-03-20T06:30:00Z"), a ``numpy.datetime64`` (UTC) or an
            ``astropy.time.Time``.

    Raises ``ValueError`` for an orbit that passes inside the body: the
    initial orbit's or the target's perigee below ``body.radius`` (for
    ``fixed="energy"``, whose target shape is free, the target's semi-major
    axis), naming "initial" or "target".

    Example::

        leo = Orbit.circular(altitude_km=622, inclination_deg=28.5)
        t = Transfer(leo, Orbit.geostationary(), Spacecraft(1500, thrust_n=1.0, isp_s=3000))
        sol = t.solve()
        # the same with the Earth's shadow, leaving at the September equinox
        sol = t.replace(eclipses="conical", departure="2025-09-22").solve(guess=sol.guess)
    """

    initial: Orbit
    target: Orbit
    spacecraft: Spacecraft
    body: Body = EARTH
    fixed: Fixed = Fixed.ORBIT
    guess: Guess | None = None
    solver: SolverOptions = field(default_factory=SolverOptions)
    output: Output = field(default_factory=Output)
    eclipses: str = "none"
    departure: Any = None

    def __post_init__(self) -> None:
        _typed("initial", self.initial, Orbit)
        _typed("target", self.target, Orbit)
        _typed("spacecraft", self.spacecraft, Spacecraft)
        _typed("body", self.body, Body)
        object.__setattr__(self, "fixed", Fixed.parse(self.fixed))
        if self.guess is not None:
            _typed("guess", self.guess, Guess)
        _typed("solver", self.solver, SolverOptions)
        _typed("output", self.output, Output)
        object.__setattr__(self, "eclipses", _eclipse_model(self.eclipses))
        _above_surface("initial", self.initial, self.body, energy_only=False)
        _above_surface("target", self.target, self.body, energy_only=self.fixed is Fixed.SMA)
        departure = _departure(self.departure)
        if self.eclipses != "none" and departure is None:
            raise ValueError(f"eclipses={self.eclipses!r} needs the departure date (UTC) that "
                             "places the Sun, e.g. departure='2025-03-20'")
        object.__setattr__(self, "departure", departure)

    @property
    def has_eclipses(self) -> bool:
        """Whether the thruster stops in the Earth's shadow."""
        return self.eclipses != "none"

    def replace(self, **changes: Any) -> "Transfer":
        """A copy with some fields changed (checked like a new Transfer)."""
        return dataclasses.replace(self, **changes)

    def solve(self, guess: Guess | None = None, **options: Any) -> "Solution":
        """Solve the transfer; see :func:`quorvel.solve` for the options.

        Without ``guess`` the guess-free solve finds the transfer on its own.
        """
        from .solve import solve
        return solve(self, guess=guess, **options)

    # -- problem files
    @classmethod
    def from_xml(cls, path: str | os.PathLike[str]) -> "Transfer":
        """Read a problem file (the XML problem context format) with the core's
        reader.  Its costate guess becomes :attr:`guess` unless the six
        costates are all zero.  The format has no dry mass: the default
        applies.

        Raises FileNotFoundError for a missing file and ValueError for a
        file that does not describe a transfer (with the reader's messages).
        """
        from ._records import read_xml
        return read_xml(path)

    def to_xml(self, path: str | os.PathLike[str] | None = None) -> str:
        """The problem file of this transfer (XML problem context format), as
        text; also written to ``path`` when given.  The core reads it back to
        the same numbers.  The dry mass has no place in the format and is
        left out."""
        from ._records import transfer_xml
        text = transfer_xml(self)
        if path is not None:
            target = _checks.path_or_none("path", path)
            if target is None:
                raise ValueError("path must not be empty")
            from ._files import replacing
            with replacing(target) as tmp, open(tmp, "w", encoding="utf-8") as f:
                f.write(text)
        return text
