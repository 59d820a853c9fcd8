"""Conversions between the model and the core's records, and the problem
file (read by the core's own reader, written here)."""
from __future__ import annotations

import errno
import os
from typing import Any
from xml.sax.saxutils import quoteattr

from . import _checks
from .model import (ECLIPSE_MODELS, G0, Body, Fixed, Guess, Orbit, Output, SolverOptions,
                    Spacecraft, Transfer, _DEG, departure_text)

_FORMAT_NAMES = {1: "keplerian", 2: "cartesian", 4: "equinoctial", 8: "equinoctial"}


def _core() -> Any:
    import _main
    return _main


def state(orbit: Orbit, body: Body, mass: float = 0.0) -> Any:
    """The core's State of an orbit (Keplerian constructor; the departure
    anomaly is irrelevant to the averaged dynamics and is 0)."""
    m = _core()
    s = m.State(orbit.sma, orbit.ecc, orbit.inc, orbit.aop, orbit.raan, 0.0, None, body.mu)
    s.mass = mass
    return s


def definition(transfer: Transfer) -> Any:
    """The core's LtProblemDefinition of a transfer."""
    m = _core()
    d = m.LtProblemDefinition()
    d.constraintType = m.TerminalConstraintType.values[transfer.fixed.value]
    d.mu = transfer.body.mu
    d.cj2 = transfer.body.j2
    d.radius = transfer.body.radius
    sc = transfer.spacecraft
    thruster = m.ThrusterData(sc.thrust_n, sc.exhaust_velocity)
    # The record's constructor sets the dry mass to 0.15 x the mass it is
    # given (and the dry mass has no attribute): built with the mass whose
    # 15 % is the wanted dry mass, it holds that; then the wet mass is set.
    record = m.SpacecraftData(sc.name, thruster, _checks.preimage(sc.dry_mass, 0.15))
    record.mass = sc.mass_kg
    d.spacecraft = record
    d.state0 = state(transfer.initial, transfer.body, sc.mass_kg)
    d.statef = state(transfer.target, transfer.body)
    if transfer.has_eclipses:
        d.eclipseModel = m.EclipseModel.values[ECLIPSE_MODELS.index(transfer.eclipses)]
        d.departure = departure_text(transfer.departure)
    return d


def context(transfer: Transfer, guess: Guess | None, *, trajectory_file: str | None,
            report_file: str | None, points_per_revolution: int) -> Any:
    """The core's LtProblemContext: guess, solver settings and outputs."""
    m = _core()
    c = m.LtProblemContext()
    if guess is not None:
        l = guess.costates
        c.setInitialGuess(l[0], l[1], l[2], l[3], l[4], guess.theta, l[5])
        c.initguessTimeCostate = guess.time_costate
    s = transfer.solver
    c.eclipseBoundaryTerms = s.eclipse_boundary_terms
    c.eclipseContinuation = s.eclipse_continuation
    c.initGuessMultiStart = s.multi_start
    c.initGuessMultiStartMaxAttempts = s.max_attempts
    c.rTol = s.rtol
    c.maxIter = s.max_iter
    c.verbose = s.monitor
    out = transfer.output
    c.outputFilename = trajectory_file or ""
    c.outputFormat = m.OrbitRepresentation(out.format_code)
    c.outputCostates = out.costates
    c.outputNbOfPoints = points_per_revolution
    c.reportFilename = report_file or ""
    return c


# --------------------------------------------------------------------------- reading

class ProblemFileError(ValueError):
    """A problem file the package refuses: the reader's problems with it.

    Attributes:
        path: the file.
        problems: the reader's problems (dicts with kind, element, line,
            text, suggestion and message; see ``_main.readXmlChecked``).
    """

    def __init__(self, path: str, problems: list[dict[str, Any]]):
        self.path = path
        self.problems = problems
        messages = [str(p["message"]) for p in problems]
        if any(p["kind"] == "parse-error" for p in problems):
            text = f"{path}: not a readable problem file: {'; '.join(messages)}"
        elif len(messages) == 1:
            text = f"{path}: {messages[0]}"
        else:
            text = f"{path}: {len(messages)} problems:\n" + "\n".join(f"  {m}" for m in messages)
        super().__init__(text)


class _Section:
    """Names the part of a problem file a model error comes from."""

    def __init__(self, name: str):
        self.name = name

    def __enter__(self) -> None:
        return None

    def __exit__(self, kind: Any, error: Any, tb: Any) -> None:
        if kind is not None and issubclass(kind, (ValueError, TypeError)):
            raise ValueError(f"{self.name}: {error}") from None


def read_xml(path: Any) -> Transfer:
    """The transfer of a problem file, read by the core's reader.  A file
    with any problem the reader finds (an unknown or misplaced element, a
    missing item, a text that is not a number, ...) is refused with a
    :class:`ProblemFileError` (a ValueError) naming each, with its line."""
    p = _checks.path_or_none("path", path)
    if p is None:
        raise FileNotFoundError(errno.ENOENT, "no problem file named", "")
    if not os.path.exists(p):
        raise FileNotFoundError(errno.ENOENT, "no such problem file", p)
    if os.path.isdir(p):
        raise IsADirectoryError(errno.EISDIR, "a directory, not a problem file", p)
    if not os.path.isfile(p):
        raise ValueError(f"{p}: not a regular file")
    with open(p, "rb"):  # PermissionError before the core is asked
        pass
    d, c, problems = _core().readXmlChecked(p)
    if problems:
        raise ProblemFileError(p, list(problems))

    def section(name: str) -> _Section:
        return _Section(f"{p}: {name}")

    with section("dynamics"):
        body = Body(d.mu, d.radius, d.cj2)
    with section("spacecraft"):
        sc = d.spacecraft
        spacecraft = Spacecraft(sc.mass, sc.propulsion.Fth,
                                _checks.preimage(sc.propulsion.g0Isp, G0), name=sc.name)
    with section("orbit"):
        initial = _orbit(d.state0, "orbit")
    with section("target"):
        target = _orbit(d.statef, "target")
    with section("ocp initguess"):
        g = tuple(float(v) for v in c.initguess)
        guess = (Guess(g[:6], c.initguess_duration, c.initguessTimeCostate)
                 if any(v != 0.0 for v in g[:6]) else None)
    with section("ocp solver"):
        solver = SolverOptions(rtol=c.rTol, max_iter=c.maxIter,
                               multi_start=bool(c.initGuessMultiStart),
                               max_attempts=max(1, c.initGuessMultiStartMaxAttempts),
                               monitor=min(max(c.verbose, 0), 6),
                               eclipse_boundary_terms=bool(c.eclipseBoundaryTerms),
                               eclipse_continuation=bool(c.eclipseContinuation))
    model = str(d.eclipseModel.name).replace("ECLIPSE_", "").lower()
    eclipses = {"eclipses": model, "departure": d.departure} if model != "none" else {}
    _refuse_self_output(p, c.outputFilename, "<ephemerides filename=...>, its trajectory file")
    _refuse_self_output(p, c.reportFilename, "<report filename=...>, its report")
    with section("output"):
        output = Output(trajectory_file=c.outputFilename or None,
                        report_file=c.reportFilename or None,
                        format=_FORMAT_NAMES.get(int(c.outputFormat), "equinoctial"),
                        points_per_revolution=c.outputNbOfPoints, costates=c.outputCostates)
    return Transfer(initial, target, spacecraft, body, Fixed(int(d.constraintType)), guess,
                    solver, output, **eclipses)


def _refuse_self_output(path: str, output: str, what: str) -> None:
    """A problem file must not name itself as an output: solving it would
    replace the problem with the trajectory or the report."""
    from ._files import same_file
    if output and same_file(path, output):
        raise ValueError(f"{path}: the problem file names itself as {what} ({output!r}): "
                         "solving it would overwrite the problem; name another file")


def _orbit(s: Any, tag: str) -> Orbit:
    if s.sma == 0.0 and s.eccentricity == 0.0 and s.inclination == 0.0:
        # the state the reader starts from: the file gave none it could read
        raise ValueError(f"no {tag} was read: a <{tag}> element of type KEPLERIAN or "
                         "EQUINOCTIAL with all its items is needed")
    return Orbit(s.sma, s.eccentricity, s.inclination, s.argumentOfPericenter,
                 s.rightAscensionOfAscendingNode)


# --------------------------------------------------------------------------- writing

_CONSTRAINT_WORDS = {Fixed.SMA: "ENERGY", Fixed.ORBIT: "ORBIT", Fixed.SMA_ECC_INC: "SMA_ECC_INC",
                     Fixed.SMA_ECC_INC_AOP: "SMA_ECC_INC_AOP",
                     Fixed.SMA_ECC_INC_RAAN: "SMA_ECC_INC_RAAN"}


def _num(v: float) -> str:
    return repr(float(v))


def _deg(rad: float) -> str:
    # degrees that the reader turns back into exactly these radians
    return _num(_checks.preimage(rad, _DEG))


def _orbit_xml(tag: str, orbit: Orbit, with_anomaly: bool) -> list[str]:
    lines = [f'  <{tag} type="KEPLERIAN">',
             f"    <sma>{_num(orbit.sma)}</sma>            <!-- m -->",
             f"    <ecc>{_num(orbit.ecc)}</ecc>",
             f"    <inc>{_deg(orbit.inc)}</inc>            <!-- deg -->",
             f"    <aop>{_deg(orbit.aop)}</aop>",
             f"    <raan>{_deg(orbit.raan)}</raan>"]
    if with_anomaly:
        lines.append("    <L>0</L>                <!-- deg, mean anomaly at departure -->")
    lines.append(f"  </{tag}>")
    return lines


def transfer_xml(t: Transfer) -> str:
    sc, body, s, out = t.spacecraft, t.body, t.solver, t.output
    guess = t.guess.costates if t.guess else (0.0,) * 6
    theta = t.guess.theta if t.guess else 0.0
    names = ("costate_sma", "costate_ex", "costate_ey", "costate_hx", "costate_hy",
             "costate_mass")
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             "<!-- A minimum-time low-thrust transfer, written by quorvel. -->",
             "<problem_context>",
             '  <mode value="Optimisation"/>',
             f"  <spacecraft name={quoteattr(sc.name)}>",
             f"    <thrust>{_num(sc.thrust_n)}</thrust>      <!-- N -->",
             f"    <Isp>{_num(sc.isp_s)}</Isp>           <!-- s -->",
             f"    <mass>{_num(sc.mass_kg)}</mass>         <!-- kg -->",
             "  </spacecraft>",
             "  <dynamics>",
             f"    <mu>{_num(body.mu)}</mu>        <!-- m^3/s^2 -->",
             f"    <j2>{_num(body.j2)}</j2>",
             f"    <radius>{_num(body.radius)}</radius>  <!-- m -->",
             "  </dynamics>",
             '  <ocp objective="MIN TIME">',
             f'    <initguess allow_multi_start="{"yes" if s.multi_start else "no"}">',
             f"      <max_attempts>{s.max_attempts}</max_attempts>"]
    lines += [f"      <{n}>{_num(v)}</{n}>" for n, v in zip(names, guess)]
    if t.guess is not None and t.guess.time_costate != 0.0:
        lines.append(f"      <costate_time>{_num(t.guess.time_costate)}</costate_time>")
    lines += [f"      <nrev>{_num(theta)}</nrev>",
              "    </initguess>",
              f'    <terminal_constraint type="{_CONSTRAINT_WORDS[t.fixed]}"/>',
              "    <solver>",
              f"      <rtol>{_num(s.rtol)}</rtol>",
              f"      <max_iter>{s.max_iter}</max_iter>",
              f"      <verbose>{s.monitor}</verbose>",
              "    </solver>",
              "  </ocp>"]
    lines += _orbit_xml("orbit", t.initial, True)
    lines += _orbit_xml("target", t.target, False)
    if t.has_eclipses:
        lines += [f'  <eclipses model="{t.eclipses}">',
                  f"    <departure>{departure_text(t.departure)}</departure>  <!-- UTC -->",
                  f"    <boundary_terms>{'yes' if s.eclipse_boundary_terms else 'no'}"
                  "</boundary_terms>",
                  f"    <continuation>{'yes' if s.eclipse_continuation else 'no'}</continuation>",
                  "  </eclipses>"]
    if out.trajectory_file or out.report_file:
        lines.append("  <output>")
        if out.trajectory_file:
            lines += [f"    <ephemerides filename={quoteattr(out.trajectory_file)}/>",
                      f"    <format>{out.format.upper()}</format>",
                      f"    <density>{out.points_per_revolution}</density>",
                      f"    <print_costate>{'yes' if out.costates else 'no'}</print_costate>"]
        if out.report_file:
            lines.append(f"    <report filename={quoteattr(out.report_file)}/>")
        lines.append("  </output>")
    lines.append("</problem_context>")
    return "\n".join(lines) + "\n"
