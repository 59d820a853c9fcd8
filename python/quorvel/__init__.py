"""quorvel: minimum-time low-thrust orbit transfers.

Describe a transfer with :class:`Orbit`, :class:`Spacecraft`, :class:`Body`
and :class:`Transfer`, solve it, and read the answer from the
:class:`Solution`::

    import quorvel as qv
    leo = qv.Orbit.circular(altitude_km=622, inclination_deg=28.5)
    transfer = qv.Transfer(leo, qv.Orbit.geostationary(),
                           qv.Spacecraft(mass_kg=1500, thrust_n=1.0, isp_s=3000))
    solution = transfer.solve()
    solution.plot("summary")

Units are SI and radians inside; helpers that take km or degrees say so in
their argument names.  The compiled core is ``_main``; its console text goes to
the ``quorvel.core`` logger unless asked otherwise (:func:`core_console`).
Solves in several threads run side by side, each with its own text.
numpy is required; pandas (DataFrame views) and matplotlib (plots) are
imported only where used.

Trade studies: :func:`sweep` solves a transfer over a grid of parameters on
every core or a Dask cluster and returns a DataFrame.
"""
import logging as _logging

from .console import CoreText, core_console
from .model import (EARTH, EARTH_J2, EARTH_MU, EARTH_RADIUS, G0, GEO_RADIUS, Body, Fixed, Guess,
                    Orbit, Output, SolverOptions, Spacecraft, Transfer)
from .result import OutputFile, Solution, SolveError, Trajectory
from .solve import newton_code_meaning, solve
from .sweep import describe_parameters, read_sweep, sweep

__version__ = "0.1.0"

__all__ = [
    "Body", "Fixed", "Guess", "Orbit", "Output", "SolverOptions", "Spacecraft", "Transfer",
    "Solution", "SolveError", "Trajectory", "OutputFile", "solve", "newton_code_meaning",
    "core_console", "CoreText", "sweep", "read_sweep", "describe_parameters",
    "EARTH", "EARTH_J2", "EARTH_MU", "EARTH_RADIUS", "G0", "GEO_RADIUS",
]

# A library does not decide where its messages go: without a handler of the
# application's, nothing is printed.
_logging.getLogger("quorvel").addHandler(_logging.NullHandler())


def __getattr__(name: str) -> object:
    # quorvel.plot and quorvel.cli on first use, so that importing the
    # package does not import them
    if name in ("plot", "cli"):
        import importlib
        return importlib.import_module(f".{name}", __name__)
    raise AttributeError(f"module 'quorvel' has no attribute {name!r}")
