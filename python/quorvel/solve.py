"""Solving a transfer with the core, and the trajectory of a solution."""
from __future__ import annotations

import math
import warnings
from typing import Any

import numpy as np

from . import _checks, _records
from .console import ConsoleMode, core_console
from .model import Guess, Orbit, Transfer
from .result import OutputFile, Solution, SolveError, Trajectory

__all__ = ["solve", "newton_code_meaning"]


def newton_code_meaning(code: int) -> str:
    """What a Newton solver result code says (the codes of NLEQ1), in the
    core's words."""
    import _main
    return str(_main.newtonCodeDescription(int(code)))


def solve(transfer: Transfer, guess: Guess | None = None, *, verbose: bool = False,
          console: ConsoleMode = "log", trajectory_file: Any = None, report_file: Any = None,
          points_per_revolution: int | None = None, clamp_guess: bool | None = None,
          vectorised: bool = True) -> Solution:
    """Solve a minimum-time transfer.

    Args:
        transfer: the problem.
        guess: the Newton solver's starting point (costates and theta); None
            runs the guess-free solve, which finds one itself.
        verbose: ask the core for its progress text (where it goes is
            ``console``'s choice).
        console: where the core's console text goes: "log" (the
            ``quorvel.core`` logger; the default), "silent", "print"
            (sys.stdout and sys.stderr after the solve) or "passthrough"
            (straight to the terminal).
        trajectory_file: the core's trajectory file to write (default:
            ``transfer.output.trajectory_file``).
        report_file: the core's report to write (default:
            ``transfer.output.report_file``).
        points_per_revolution: trajectory samples per revolution (default:
            ``transfer.output.points_per_revolution``).
        clamp_guess: clamp the guess into the solver's bounds before the
            Newton solver starts (costates into [-1, 1], theta between the
            bounds of the thrust time), as the core always has; False starts
            from ``guess`` exactly as given, which is what a solved
            neighbouring problem's :attr:`Solution.guess` wants (its
            costates often lie outside [-1, 1]).  Default: True, except
            for a transfer with eclipses, whose guess is most often the
            transfer without them (clamped, Newton's method can end on
            another extremal).
        vectorised: evaluate the orbit averaging in SIMD lanes: the same
            answers to rounding, several times faster (default; False runs
            the scalar loop).

    Returns:
        The :class:`Solution` (for an initial orbit already on the target,
        the transfer of zero time and zero propellant).  The trajectory file
        and the report replace files of their names only once written in
        full; one that could not be written is a ``RuntimeWarning`` (with the
        core's reason) and an entry of :attr:`Solution.output_files`, and the
        solution stands.

    Raises:
        SolveError: no transfer found, with the reason (``reason``
            "dry-mass-reached" says how much propellant the transfer needs,
            "work-budget-exhausted" that the solve spent its work budget).
        TypeError, ValueError: a bad argument, before the core is called.
    """
    if not isinstance(transfer, Transfer):
        raise TypeError(f"transfer must be a Transfer, got {type(transfer).__name__} {transfer!r}")
    if guess is not None and not isinstance(guess, Guess):
        raise TypeError(f"guess must be a Guess or None, got {type(guess).__name__} {guess!r}")
    _checks.flag("verbose", verbose)
    if clamp_guess is not None:
        _checks.flag("clamp_guess", clamp_guess)
    _checks.flag("vectorised", vectorised)
    if console not in ("log", "silent", "print", "passthrough"):
        raise ValueError("console must be one of 'log', 'silent', 'print', 'passthrough', "
                         f"got {console!r}")
    out = transfer.output
    traj_file = (_checks.path_or_none("trajectory_file", trajectory_file)
                 if trajectory_file is not None else out.trajectory_file)
    rep_file = (_checks.path_or_none("report_file", report_file)
                if report_file is not None else out.report_file)
    points = (_checks.integer("points_per_revolution", points_per_revolution, None, 1_000_000)
              if points_per_revolution is not None else out.points_per_revolution)

    import _main
    definition = _records.definition(transfer)
    context = _records.context(transfer, guess, trajectory_file=traj_file, report_file=rep_file,
                               points_per_revolution=points)
    if vectorised:
        context.vectorisedAveraging = True
    record = _main.LtProblemSolution()
    if guess is None:
        run = _main.solveAutoOutcome
    else:
        context.clampGuess = (clamp_guess if clamp_guess is not None
                              else not transfer.has_eclipses)
        run = _main.solveOutcome
    # The core works without the interpreter's lock, its text going to this
    # thread's message scope: solves in other threads run meanwhile.
    with core_console(console) as text:
        try:
            outcome: Any = run(definition, context, record, verbose)
        except RuntimeError as e:
            failure: Exception | None = e
        else:
            failure = None
    said = text.stdout + text.stderr
    if failure is not None:
        raise SolveError(f"the core refused the problem: {str(failure).strip()}",
                         console=said, reason="invalid-input") from None
    iterations = int(outcome.work.newtonIterations)
    if not outcome.isSolutionUsable():
        how = "from the given guess" if guess is not None else "without a guess"
        raise SolveError(f"no transfer found {how}: {_failure_text(outcome)} "
                         f"(Newton code {outcome.newtonCode})", code=outcome.newtonCode,
                         console=said, newton_iterations=iterations, reason=outcome.reason,
                         attempts=int(outcome.work.attempts))

    data = _main.solutionData(record)
    solution = _solution(transfer, guess, record, data, said, (definition, context, record),
                         points, iterations, tuple(outcome.warnings), _output_files(outcome))
    _check_files(outcome)
    return solution


def _failure_text(outcome: Any) -> str:
    """Why a solve found nothing: the outcome's message, with what the last
    Newton code says when the message does not say it already."""
    import _main
    meaning = newton_code_meaning(outcome.newtonCode)
    message = str(outcome.message).strip().rstrip(".")
    if not message or message.startswith("no transfer found"):
        if _main.isSolutionUsable(outcome.newtonCode):
            # the last Newton solve converged, to a point that is no transfer
            return f"the last Newton solve ended with '{meaning}' on a point that is no transfer"
        return meaning
    if meaning in message:
        return message
    return f"{message} (the last Newton solve: {meaning})"


def _solution(transfer: Transfer, guess: Guess | None, record: Any, data: dict[str, Any],
              said: str, records: tuple[Any, ...], points: int,
              iterations: int = 0, warned: tuple[str, ...] = (),
              files: tuple[OutputFile, ...] = ()) -> Solution:
    tof, dv, dm = data["duration"], data["dvcost"], data["dmcost"]
    final = data["finalState"]
    sc = transfer.spacecraft
    # A success must describe a transfer that flies forward and burns
    # propellant, or the transfer of zero time from an orbit already on the
    # target (every figure 0, theta 0); anything else is the core's fault,
    # not an answer.
    zero = tof == 0.0 and dv == 0.0 and dm == 0.0 and data["solution"][6] == 0.0
    if (not zero and not all(math.isfinite(v) and v > 0.0 for v in (tof, dv, dm))
            or not math.isfinite(final[6])):
        raise SolveError(f"the core reported a solution that is not a transfer (time of flight "
                         f"{tof} days, dv {dv} m/s, propellant {dm} kg)", code=record.res,
                         console=said, reason="answer-rejected")
    if final[6] < sc.dry_mass * (1.0 - 1e-12):
        raise SolveError(f"the transfer needs {dm:.3f} kg of propellant, more than the "
                         f"{sc.mass_kg - sc.dry_mass:.3f} kg above the dry mass", code=record.res,
                         console=said, reason="dry-mass-reached")
    unknowns = data["solution"]
    time_costate = data.get("timeCostate", math.nan)
    time_costate = float(time_costate) if math.isfinite(time_costate) else 0.0

    def figure(name: str) -> float | None:
        value = data.get(name, math.nan)
        return float(value) if math.isfinite(value) else None
    try:
        final_orbit = Orbit.equinoctial(final[0], final[1], final[2], final[3], final[4])
    except ValueError as e:
        raise SolveError(f"the core reported a final state that is not a closed orbit: {e}",
                         code=record.res, console=said, reason="answer-rejected") from None
    if guess is None:
        found_by = str(getattr(record, "foundBy", "") or "guess-free")
        stages = int(getattr(record, "stages", 0) or 0)
        attempts = int(getattr(record, "attempts", 0) or 0)
    else:
        found_by, stages, attempts = "guess", 0, 0
    return Solution(
        transfer=transfer, time_of_flight=tof, dv=dv, propellant=dm, final_mass=final[6],
        revolutions=data["nbRevolutions"], guess=Guess(unknowns[:6], unknowns[6], time_costate),
        final_orbit=final_orbit, found_by=found_by, stages=stages, attempts=attempts,
        newton_code=record.res, console=said, newton_iterations=iterations,
        thrust_time=figure("thrustDuration"), coast_time=figure("coastDuration"),
        launch_sensitivity=figure("launchSensitivity"), warnings=warned, output_files=files,
        _records=records, _points=points)


def _output_files(outcome: Any) -> tuple[OutputFile, ...]:
    """The files the core was asked to write, as the outcome tells them."""
    return tuple(OutputFile(kind, str(status.path), bool(status.written), str(status.error))
                 for kind, status in (("trajectory", outcome.trajectory),
                                      ("report", outcome.report))
                 if status.requested)


def _check_files(outcome: Any) -> None:
    """Warn about a requested file the core could not write (the solution
    stands)."""
    for status, what in ((outcome.trajectory, "the trajectory file"),
                         (outcome.report, "the report")):
        if status.failed:
            why = f": {status.error}" if status.error else ""
            warnings.warn(f"{what} {status.path} could not be written{why}", RuntimeWarning,
                          stacklevel=3)


def compute_trajectory(solution: Solution) -> Trajectory:
    """The trajectory of a solution: the core integrates the solved transfer
    once more, as its final propagation did, and hands the samples over."""
    import _main
    definition, context, record = solution._records
    # The samples do not depend on the file's format or costate flag: ask for
    # the equinoctial columns with costates (the richest set).
    context.outputFormat = _main.D_EQUINOCTIAL
    context.outputCostates = True
    context.outputNbOfPoints = solution._points
    with core_console("log") as text:
        try:
            names, values, rows = _main.trajectory(definition, context, record)
        except RuntimeError as e:
            raise SolveError(f"the trajectory could not be computed: {str(e).strip()}",
                             console=text.stdout + text.stderr) from None
    table = np.frombuffer(values, dtype=np.float64).reshape(rows, len(names))
    scaling = _main.solutionData(record)["scaling"]
    return Trajectory(tuple(names), table, length_unit=scaling[0], thrust_scale=scaling[3])
