"""The command line's ``quorvel sweep SWEEP.toml``.

A sweep file names the base problem file, the grid, and where the rows go::

    problem = "leo_geo_inclined.xml"     # relative to the sweep file
    output = "out/inclined_sweep.csv"    # .csv or .parquet (default: beside
                                         # the sweep file, same name, .csv)
    workers = 2                          # default: every core
    # scheduler = "tcp://10.0.0.5:8786"  # a Dask cluster instead
    # chunk_size = 50
    # guess = false                      # do not start from the file's guess
    # vectorised = false                 # the scalar averaging (same answers)
    # max_points = 2000000               # the grid's limit (default 1000000)

    [grid]
    thrust_n = [0.8, 1.0, 1.2]
    initial_inclination_deg = { start = 20, stop = 35, num = 7 }

    [plot]                               # optional: a heat map
    file = "out/inclined_sweep.png"
    x = "thrust_n"
    y = "initial_inclination_deg"
    value = "time_of_flight_days"

Exit codes: 0 the sweep ran (points that did not converge are rows saying
why); 1 no point converged; 2 a bad command line, sweep file or problem
file, or an output that exists without --resume or --overwrite; 3 an output
could not be written; 130 interrupted (the rows so far are kept: --resume
continues).
"""
from __future__ import annotations

import argparse
import logging
import math
import os
import sys
from typing import Any

EXIT_DONE, EXIT_NONE_CONVERGED, EXIT_BAD_INPUT, EXIT_OUTPUT_FAILED = 0, 1, 2, 3
EXIT_INTERRUPTED = 130

_KEYS = {"problem", "output", "workers", "scheduler", "chunk_size", "guess", "warm_start",
         "guess_free", "vectorised", "grid", "plot", "max_points"}
_PLOT_KEYS = {"file", "x", "y", "value"}


class SweepFileError(ValueError):
    """A sweep file that does not describe a sweep."""


def add_parser(commands: Any) -> None:
    s = commands.add_parser(
        "sweep", help="solve a problem over a grid of parameters",
        description="Solve the problem file a sweep file (TOML) names at every point of its "
                    "grid, on every core or on a Dask cluster, writing one row per point to "
                    "a CSV or Parquet file as they come; print a summary.",
        epilog="sweep parameters: thrust_n, mass_kg, isp_s, dry_mass_kg, and for the initial_ "
               "and target_ orbit: altitude_km, sma_km, ecc, inclination_deg, raan_deg, "
               "aop_deg.  Exit codes: 0 the sweep ran, 1 no point converged, 2 bad input, "
               "3 an output could not be written, 130 interrupted.")
    s.add_argument("file", metavar="SWEEP.toml", help="the sweep file")
    s.add_argument("--output", metavar="FILE", help="the rows' file, .csv or .parquet "
                   "(default: the sweep file's output)")
    s.add_argument("--workers", type=int, metavar="N",
                   help="processes solving at once (default: the file's, else every core)")
    s.add_argument("--scheduler", metavar="ADDRESS",
                   help="solve on the Dask cluster of this scheduler (tcp://host:port)")
    s.add_argument("--chunk-size", type=int, metavar="N", help="points per chunk of work")
    s.add_argument("--resume", action="store_true",
                   help="continue the sweep in the output file: solved points are skipped")
    s.add_argument("--overwrite", action="store_true", help="start the output file anew")
    s.add_argument("--plot", metavar="PNG",
                   help="write a heat map of the time of flight over the first two "
                        "parameters (or as the sweep file's [plot] says)")
    s.add_argument("--no-guess", action="store_true",
                   help="ignore the problem file's guess: points without a solved "
                        "neighbour start without a guess")
    s.add_argument("--no-progress", action="store_true", help="no progress bar")
    s.add_argument("-v", "--verbose", action="store_true",
                   help="log the sweep's steps on the standard error stream")


def _error(message: str) -> None:
    print(f"quorvel: error: {message}", file=sys.stderr)


# --------------------------------------------------------------------------- the sweep file

def _number(where: str, v: Any) -> float:
    if isinstance(v, bool) or not isinstance(v, (int, float)) or not math.isfinite(v):
        raise SweepFileError(f"{where} must be a finite number, got {v!r}")
    return float(v)


def _axis(name: str, given: Any) -> list[float]:
    """Values of one grid axis: a number, a list, or {start, stop, num} or
    {start, stop, step} (both ends included)."""
    where = f"grid.{name}"
    if isinstance(given, list):
        if not given:
            raise SweepFileError(f"{where} has no values")
        return [_number(f"{where}[{k}]", v) for k, v in enumerate(given)]
    if isinstance(given, dict):
        keys = set(given)
        if keys == {"start", "stop", "num"}:
            start, stop = _number(f"{where}.start", given["start"]), _number(f"{where}.stop",
                                                                           given["stop"])
            num = given["num"]
            if isinstance(num, bool) or not isinstance(num, int) or not 1 <= num <= 1_000_000:
                raise SweepFileError(f"{where}.num must be an integer from 1 to 1000000, "
                                     f"got {num!r}")
            if num == 1:
                return [start]
            return [start + (stop - start) * k / (num - 1) for k in range(num)]
        if keys == {"start", "stop", "step"}:
            start, stop = _number(f"{where}.start", given["start"]), _number(f"{where}.stop",
                                                                           given["stop"])
            step = _number(f"{where}.step", given["step"])
            if step == 0.0 or (stop - start) / step < 0:
                raise SweepFileError(f"{where}.step {step} does not lead from {start} to {stop}")
            count = int(math.floor((stop - start) / step + 1e-9)) + 1
            if count > 1_000_000:
                raise SweepFileError(f"{where} has {count} values; at most 1000000")
            return [start + k * step for k in range(count)]
        raise SweepFileError(f"{where} must be a list of numbers, or a table with start, "
                             f"stop and num (or step); got the keys {', '.join(sorted(keys))}")
    return [_number(where, given)]


def _path(base_dir: str, where: str, v: Any) -> str:
    if not isinstance(v, str) or not v or "\0" in v:
        raise SweepFileError(f"{where} must be a file name, got {v!r}")
    return v if os.path.isabs(v) else os.path.normpath(os.path.join(base_dir, v))


def read_sweep_file(path: str) -> dict[str, Any]:
    """The settings of a sweep file, paths made relative to the working
    directory.  Raises OSError for a file that cannot be read and
    SweepFileError for one that is not a sweep."""
    import tomllib
    with open(path, "rb") as f:
        try:
            data = tomllib.load(f)
        except (tomllib.TOMLDecodeError, UnicodeDecodeError) as e:
            raise SweepFileError(f"{path}: not a TOML file: {e}") from None
    unknown = sorted(set(data) - _KEYS)
    if unknown:
        raise SweepFileError(f"{path}: unknown key(s) {', '.join(unknown)}; known: "
                             f"{', '.join(sorted(_KEYS))}")
    here = os.path.dirname(os.path.abspath(path))
    if "problem" not in data:
        raise SweepFileError(f"{path}: no problem = \"FILE.xml\" (the base problem file)")
    out: dict[str, Any] = {"problem": _path(here, "problem", data["problem"])}
    stem = os.path.splitext(os.path.abspath(path))[0]
    out["output"] = _path(here, "output", data["output"]) if "output" in data else stem + ".csv"
    for key in ("workers", "chunk_size", "max_points"):
        if key in data:
            v = data[key]
            if isinstance(v, bool) or not isinstance(v, int) or v < 1:
                raise SweepFileError(f"{path}: {key} must be a positive integer, got {v!r}")
            out[key] = v
    if "scheduler" in data:
        if not isinstance(data["scheduler"], str) or not data["scheduler"].strip():
            raise SweepFileError(f"{path}: scheduler must be an address such as "
                                 f"\"tcp://host:8786\", got {data['scheduler']!r}")
        out["scheduler"] = data["scheduler"]
    for key in ("guess", "warm_start", "guess_free", "vectorised"):
        if key in data:
            if not isinstance(data[key], bool):
                raise SweepFileError(f"{path}: {key} must be true or false, got {data[key]!r}")
            out[key] = data[key]
    grid = data.get("grid")
    if not isinstance(grid, dict) or not grid:
        raise SweepFileError(f"{path}: no [grid] table of parameters and their values")
    out["grid"] = {name: _axis(name, given) for name, given in grid.items()}
    if "plot" in data:
        plot = data["plot"]
        if not isinstance(plot, dict):
            raise SweepFileError(f"{path}: [plot] must be a table (file, x, y, value)")
        bad = sorted(set(plot) - _PLOT_KEYS)
        if bad:
            raise SweepFileError(f"{path}: unknown key(s) {', '.join(bad)} in [plot]; known: "
                                 f"{', '.join(sorted(_PLOT_KEYS))}")
        for key in ("x", "y", "value"):
            if key in plot and not isinstance(plot[key], str):
                raise SweepFileError(f"{path}: plot.{key} must be a column name")
        out["plot"] = dict(plot)
        if "file" in plot:
            out["plot"]["file"] = _path(here, "plot.file", plot["file"])
    return out


# --------------------------------------------------------------------------- running it

def run(args: argparse.Namespace) -> int:
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(logging.Formatter("%(message)s"))
    log = logging.getLogger("quorvel")
    log.addHandler(handler)
    previous_level = log.level
    log.setLevel(logging.INFO if args.verbose else logging.WARNING)
    try:
        return _run(args)
    except KeyboardInterrupt:
        _error("interrupted; the rows so far are kept (--resume continues the sweep)")
        return EXIT_INTERRUPTED
    finally:
        log.removeHandler(handler)
        log.setLevel(previous_level)


def _run(args: argparse.Namespace) -> int:
    from .model import Transfer
    from .sweep import sweep

    try:
        settings = read_sweep_file(args.file)
    except FileNotFoundError:
        _error(f"{args.file}: no such file")
        return EXIT_BAD_INPUT
    except IsADirectoryError:
        _error(f"{args.file}: is a directory, not a sweep file")
        return EXIT_BAD_INPUT
    except (SweepFileError, OSError) as e:
        _error(str(e) if isinstance(e, SweepFileError) else f"{args.file}: {e}")
        return EXIT_BAD_INPUT
    for flag, value in (("--workers", args.workers), ("--chunk-size", args.chunk_size)):
        if value is not None and value < 1:
            _error(f"{flag} must be at least 1, got {value}")
            return EXIT_BAD_INPUT
    if args.resume and args.overwrite:
        _error("--resume and --overwrite exclude each other")
        return EXIT_BAD_INPUT
    plot = dict(settings.get("plot", {}))
    if args.plot:
        plot["file"] = args.plot
    if plot.get("file"):
        import importlib.util
        if importlib.util.find_spec("matplotlib") is None:
            _error("--plot needs matplotlib (pip install 'quorvel[plot]')")
            return EXIT_BAD_INPUT

    try:
        base = Transfer.from_xml(settings["problem"])
    except FileNotFoundError:
        _error(f"{settings['problem']}: no such problem file")
        return EXIT_BAD_INPUT
    except (ValueError, TypeError, OSError) as e:
        _error(str(e))
        return EXIT_BAD_INPUT

    output = args.output or settings["output"]
    scheduler = args.scheduler or settings.get("scheduler")
    options: dict[str, Any] = dict(
        output=output, resume=args.resume, overwrite=args.overwrite,
        workers=args.workers or settings.get("workers"), client=scheduler,
        chunk_size=args.chunk_size or settings.get("chunk_size"),
        warm_start=settings.get("warm_start", True), guess_free=settings.get("guess_free", True),
        vectorised=settings.get("vectorised", True),
        progress=False if args.no_progress else None)
    if "max_points" in settings:
        options["max_points"] = settings["max_points"]
    if args.no_guess or not settings.get("guess", True):
        options["guess"] = None
    try:
        frame = sweep(base, settings["grid"], **options)
    except FileExistsError as e:
        _error(f"{e}".replace("resume=True", "--resume").replace("overwrite=True",
                                                                   "--overwrite"))
        return EXIT_BAD_INPUT
    except ImportError as e:
        _error(str(e))
        return EXIT_BAD_INPUT
    except ConnectionError as e:
        _error(str(e))
        return EXIT_BAD_INPUT
    except (ValueError, TypeError) as e:
        _error(f"{args.file}: {e}")
        return EXIT_BAD_INPUT
    except OSError as e:
        _error(f"cannot write {output}: {e.strerror or e}")
        return EXIT_OUTPUT_FAILED

    info = frame.attrs["sweep"]
    rate = info["points_per_s"]
    rows = [
        ("sweep file", args.file),
        ("problem file", settings["problem"]),
        ("parameters", ", ".join(f"{n} ({frame[n].nunique()} values)"
                                 for n in info["parameters"])),
        ("points", f"{info['points']} ({info['resumed']} resumed, {info['solved']} solved now)"),
        ("converged", str(info["converged"])),
        ("failed", str(info["failed"])),
        ("starts", ", ".join(f"{v} {k}" for k, v in info["starts"].items())),
        ("wall time", f"{info['wall_time_s']:.1f} s"
                      + (f" ({rate:.2f} points/s)" if info["solved"] else "")
                      + f" on {info['workers']} worker{'s' if info['workers'] != 1 else ''} "
                        f"({info['backend']})"),
        ("output", output),
    ]
    status = EXIT_DONE if info["converged"] or not info["points"] else EXIT_NONE_CONVERGED
    if plot.get("file"):
        try:
            _write_plot(frame, plot)
            rows.append(("plot", plot["file"]))
        except (ValueError, KeyError) as e:
            _error(f"no plot: {e}")
            status = max(status, EXIT_OUTPUT_FAILED)
        except OSError as e:
            _error(f"cannot write {plot['file']}: {e.strerror or e}")
            status = max(status, EXIT_OUTPUT_FAILED)
    width = max(len(k) for k, _ in rows)
    for k, v in rows:
        print(f"{k:<{width}}  {v}")
    return status


def _write_plot(frame: Any, plot: dict[str, Any]) -> None:
    import matplotlib
    if "matplotlib.pyplot" not in sys.modules:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from .plot import sweep_map
    fig = sweep_map(frame, x=plot.get("x"), y=plot.get("y"),
                    value=plot.get("value", "time_of_flight_days"))
    try:
        from ._files import save_figure  # replaces the file only once written
        save_figure(fig, plot["file"], dpi=110)
    finally:
        plt.close(fig)
