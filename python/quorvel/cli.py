"""The command line: ``quorvel solve FILE.xml`` and ``quorvel sweep SWEEP.toml``.

Exit codes: 0 solved; 1 no transfer found; 2 a bad command line or a missing
or bad problem file; 3 solved, but an output (plot, CSV, or the trajectory
file or report the problem file names) could not be written.

Every output replaces its file only once written in full: a failure leaves an
existing file as it was.
"""
from __future__ import annotations

import argparse
import importlib.util
import json
import logging
import sys
import warnings
from typing import TYPE_CHECKING, Sequence

from . import __version__

if TYPE_CHECKING:  # pragma: no cover
    from .model import Transfer
    from .result import Solution

EXIT_SOLVED, EXIT_NOT_FOUND, EXIT_BAD_INPUT, EXIT_OUTPUT_FAILED = 0, 1, 2, 3


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="quorvel",
        description="Minimum-time low-thrust orbit transfers.",
        epilog="exit codes: 0 solved, 1 no transfer found, 2 bad command line or problem "
               "file, 3 solved but an output could not be written")
    parser.add_argument("--version", action="version", version=f"quorvel {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    s = commands.add_parser(
        "solve", help="solve the transfer of a problem file",
        description="Solve the transfer described by a problem file (XML problem context "
                    "format) and print a summary.  The file's costate guess is the start "
                    "unless its costates are all zero or --no-guess is given; then the "
                    "guess-free solve runs.  Trajectory and report files the problem file "
                    "names are written too.")
    s.add_argument("file", metavar="FILE.xml", help="the problem file")
    s.add_argument("--no-guess", action="store_true",
                   help="ignore the file's guess and solve without one")
    s.add_argument("--plot", metavar="PNG", help="write a figure of the transfer")
    s.add_argument("--json", action="store_true",
                   help="print the summary as JSON (a failure too: solved false, the error "
                        "and the exit code)")
    s.add_argument("--trajectory", metavar="CSV",
                   help="write the trajectory samples as CSV (one row per sample)")
    s.add_argument("--points", type=int, metavar="N",
                   help="trajectory samples per revolution (default: the file's density)")
    s.add_argument("--eclipses", choices=("none", "cylindrical", "conical"),
                   help="the Earth's shadow, overriding the file's (the thruster coasts in it)")
    s.add_argument("--departure", metavar="DATE",
                   help="UTC launch date for the shadow, ISO 8601 (2025-09-22, "
                        "2025-09-22T06:30Z), overriding the file's; needs a shadow model "
                        "(--eclipses or the file's)")
    s.add_argument("--fly", action="store_true",
                   help="fly the answer in the osculating (non-averaged) dynamics and print "
                        "where it ends against the target")
    s.add_argument("--oem", metavar="FILE",
                   help="write the flown trajectory as a CCSDS Orbit Ephemeris Message "
                        "(implies --fly)")
    s.add_argument("-v", "--verbose", action="store_true",
                   help="show the solver's progress on the standard error stream")
    from ._sweep_cli import add_parser
    add_parser(commands)
    return parser


def _error(message: str) -> None:
    print(f"quorvel: error: {message}", file=sys.stderr)


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line; returns the exit code."""
    args = _parser().parse_args(argv)
    if args.command == "sweep":
        from ._sweep_cli import run
        return run(args)
    return _solve(args)


def _solve(args: argparse.Namespace) -> int:
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(logging.Formatter("%(message)s"))
    log = logging.getLogger("quorvel")
    log.addHandler(handler)
    log.setLevel(logging.INFO if args.verbose else logging.WARNING)
    try:
        return _solve_file(args)
    finally:
        log.removeHandler(handler)


def _failed(args: argparse.Namespace, code: int, message: str, reason: str | None = None,
            **details: object) -> int:
    """Say why the command failed (on the standard error stream, and with
    --json as JSON on the standard output: solved false, the exit code and
    the reason); return its exit code."""
    _error(message)
    if args.json:
        print(json.dumps({"file": args.file, "solved": False, "exit_code": code,
                          "reason": reason or message, **details}, indent=2))
    return code


def _solve_file(args: argparse.Namespace) -> int:
    from .model import Transfer
    from .result import SolveError

    if args.plot and importlib.util.find_spec("matplotlib") is None:
        return _failed(args, EXIT_BAD_INPUT, "--plot needs matplotlib (pip install 'quorvel[plot]')")
    if args.points is not None and not -1 <= args.points <= 1_000_000:
        return _failed(args, EXIT_BAD_INPUT,
                       f"--points must be between -1 and 1000000, got {args.points}")
    try:
        transfer = Transfer.from_xml(args.file)
    except FileNotFoundError:
        return _failed(args, EXIT_BAD_INPUT, f"{args.file}: no such file")
    except IsADirectoryError:
        return _failed(args, EXIT_BAD_INPUT, f"{args.file}: is a directory, not a problem file")
    except PermissionError:
        return _failed(args, EXIT_BAD_INPUT, f"{args.file}: permission denied")
    except (ValueError, TypeError, OSError) as e:
        problems = getattr(e, "problems", None)
        return _failed(args, EXIT_BAD_INPUT, str(e),
                       **({"problems": problems} if problems else {}))
    changes = {}
    if args.eclipses is not None:
        changes["eclipses"] = args.eclipses
    if args.departure is not None:
        # The date only places the Sun for the shadow: alone it would be
        # ignored, and the transfer solved without the shadow its user meant.
        if (args.eclipses or transfer.eclipses) == "none":
            return _failed(args, EXIT_BAD_INPUT,
                           "--departure places the Sun for the Earth's shadow, but no shadow is "
                           "asked: add --eclipses cylindrical or --eclipses conical (the problem "
                           "file has no <eclipses> model)" if args.eclipses is None else
                           "--departure has no use with --eclipses none")
        changes["departure"] = args.departure
    if changes:
        try:
            transfer = transfer.replace(**changes)
        except (ValueError, TypeError) as e:
            return _failed(args, EXIT_BAD_INPUT, str(e))

    clash = _output_clash(args, transfer)
    if clash:
        return _failed(args, EXIT_BAD_INPUT, clash)

    guess = None if args.no_guess else transfer.guess
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            solution = transfer.solve(guess=guess, verbose=args.verbose,
                                      points_per_revolution=args.points)
        except SolveError as e:
            _warn(caught)
            details: dict[str, object] = {"newton_code": e.code}
            named = getattr(e, "reason", None)  # a named reason, where the solve gives one
            if named is not None:
                details["reason_name"] = str(getattr(named, "name", named))
            return _failed(args, EXIT_NOT_FOUND, f"{args.file}: {e}", reason=str(e), **details)
        except (ValueError, TypeError) as e:
            _warn(caught)
            return _failed(args, EXIT_BAD_INPUT, f"{args.file}: {e}")
    _warn(caught)

    flight, flight_error = None, None
    if args.fly or args.oem:
        flight, flight_error = _fly(solution)

    if args.json:
        summary = {"file": args.file, **solution.summary()}
        if flight is not None or flight_error is not None:
            summary["flight"] = flight.summary() if flight is not None else {"error": flight_error}
        print(json.dumps(summary, indent=2))
    else:
        print(f"problem file        {args.file}")
        sc = transfer.spacecraft
        print(f"spacecraft          {sc.name or '-'}, {sc.mass_kg:g} kg, {sc.thrust_n:g} N, "
              f"Isp {sc.isp_s:g} s")
        print(solution)
        if flight is not None:
            print("osculating flight:")
            print("\n".join("  " + line for line in str(flight).splitlines()))
    status = EXIT_SOLVED
    # the files the problem names (their warnings, with the reason, are out)
    if any(not f.written for f in solution.output_files):
        status = EXIT_OUTPUT_FAILED
    if flight_error is not None:
        _error(f"the flight failed: {flight_error}")
        status = EXIT_OUTPUT_FAILED
    if args.oem and flight is not None:
        try:
            flight.to_oem(args.oem, object_name=transfer.spacecraft.name or "SPACECRAFT")
        except OSError as e:
            _error(f"cannot write {args.oem}: {e.strerror or e}")
            status = EXIT_OUTPUT_FAILED
    if args.trajectory:
        try:
            _write_csv(solution, args.trajectory)
        except OSError as e:
            _error(f"cannot write {args.trajectory}: {e.strerror or e}")
            status = EXIT_OUTPUT_FAILED
    if args.plot:
        try:
            _write_plot(solution, args.plot)
        except OSError as e:
            _error(f"cannot write {args.plot}: {e.strerror or e}")
            status = EXIT_OUTPUT_FAILED
    return status


def _output_clash(args: argparse.Namespace, transfer: "Transfer") -> str | None:
    """Two outputs of one run that are the same file, or an output that is
    the problem file: the later would replace the earlier."""
    from ._files import same_file
    out = transfer.output
    outputs = [(f"--trajectory {args.trajectory}", args.trajectory),
               (f"--plot {args.plot}", args.plot),
               (f"--oem {getattr(args, 'oem', None)}", getattr(args, "oem", None)),
               (f"the trajectory file {out.trajectory_file} (<ephemerides>)", out.trajectory_file),
               (f"the report {out.report_file} (<report>)", out.report_file)]
    outputs = [(name, path) for name, path in outputs if path]
    for k, (name, path) in enumerate(outputs):
        if same_file(path, args.file):
            return f"{name} is the problem file {args.file}: writing it would overwrite the problem"
        for other, other_path in outputs[:k]:
            if same_file(path, other_path):
                return f"{other} and {name} are the same file: one would overwrite the other"
    return None


def _fly(solution: "Solution") -> tuple[object, str | None]:
    """The answer flown in the osculating dynamics, or why it could not be."""
    from .result import SolveError
    try:
        return solution.fly(), None
    except (SolveError, ValueError) as e:
        return None, str(e)


def _warn(caught: list[warnings.WarningMessage]) -> None:
    for w in caught:
        print(f"quorvel: warning: {w.message}", file=sys.stderr)


def _write_csv(solution: "Solution", path: str) -> None:
    """The trajectory's samples, one row each, under the core's column names
    but for the thrust direction's, which take the DataFrame's names
    (``thrust_dir_t`` ... ``out_of_plane_deg``: ``thrust_n`` is a thrust in
    newtons elsewhere)."""
    import numpy as np
    from .result import _FILE_DIRECTION_COLUMNS, THRUST_DIRECTION_COLUMNS
    from ._files import replacing
    tr = solution.trajectory
    rename = dict(zip(_FILE_DIRECTION_COLUMNS, THRUST_DIRECTION_COLUMNS))
    header = ",".join(rename.get(n, n) for n in tr.names)
    with replacing(path) as tmp, open(tmp, "w", encoding="utf-8", newline="") as f:
        np.savetxt(f, tr.table, delimiter=",", header=header, comments="", fmt="%.17g")


def _write_plot(solution: "Solution", path: str) -> None:
    import matplotlib
    if "matplotlib.pyplot" not in sys.modules:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from . import plot
    from ._files import save_figure
    fig = plot.summary(solution)
    try:
        save_figure(fig, path, dpi=110)
    finally:
        plt.close(fig)


if __name__ == "__main__":  # pragma: no cover
    sys.exit(main())
