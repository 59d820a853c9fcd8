"""Type stubs of the compiled core ``_main`` (minimum-time low-thrust transfers).

Every function and constructor takes its arguments by position.  Units are SI
and radians unless stated.
"""
from typing import Any, ClassVar, Optional

class TerminalConstraintType(int):
    C_ENERGY: ClassVar["TerminalConstraintType"]
    C_ORBIT: ClassVar["TerminalConstraintType"]
    C_SMA_ECC_INC: ClassVar["TerminalConstraintType"]
    C_SMA_ECC_INC_AOP: ClassVar["TerminalConstraintType"]
    C_SMA_ECC_INC_RAAN: ClassVar["TerminalConstraintType"]
    values: ClassVar[dict[int, "TerminalConstraintType"]]
    names: ClassVar[dict[str, "TerminalConstraintType"]]
    def __init__(self, value: int) -> None: ...

class OrbitRepresentation(int):
    D_EQUINOCTIAL: ClassVar["OrbitRepresentation"]
    D_KEPLERIAN: ClassVar["OrbitRepresentation"]
    values: ClassVar[dict[int, "OrbitRepresentation"]]
    names: ClassVar[dict[str, "OrbitRepresentation"]]
    def __init__(self, value: int) -> None: ...

class EclipseModel(int):
    ECLIPSE_NONE: ClassVar["EclipseModel"]
    ECLIPSE_CYLINDRICAL: ClassVar["EclipseModel"]
    ECLIPSE_CONICAL: ClassVar["EclipseModel"]
    values: ClassVar[dict[int, "EclipseModel"]]
    names: ClassVar[dict[str, "EclipseModel"]]
    def __init__(self, value: int) -> None: ...

ECLIPSE_NONE: EclipseModel
ECLIPSE_CYLINDRICAL: EclipseModel
ECLIPSE_CONICAL: EclipseModel
C_ENERGY: TerminalConstraintType
C_ORBIT: TerminalConstraintType
C_SMA_ECC_INC: TerminalConstraintType
C_SMA_ECC_INC_AOP: TerminalConstraintType
C_SMA_ECC_INC_RAAN: TerminalConstraintType
D_EQUINOCTIAL: OrbitRepresentation
D_KEPLERIAN: OrbitRepresentation

class LtProblemContext:
    sProblemName: str
    initGuessMultiStart: bool
    initGuessMultiStartMaxAttempts: int
    initguess: list[float]
    """The seven unknowns: costates of a, ex, ey, hx, hy and of the mass, then theta."""
    initguess_duration: float
    """The theta guess the drivers use."""
    rTol: float
    maxIter: int
    verbose: int
    outputFilename: str
    outputFormat: OrbitRepresentation
    outputCostates: bool
    outputNbOfPoints: int
    reportFilename: str
    averagingNodes: int
    """0: the 24-point Gauss-Legendre table; N (a multiple of 8): the uniform rule of N nodes."""
    vectorisedAveraging: bool
    """Evaluate the averaging nodes in SIMD lanes (same answers to rounding)."""
    integrationMethod: int
    """51 DOPRI5, 853 DOP853."""
    jacobianThreads: int
    """Threads for the difference-Jacobian columns: 1, N, or 0 for one per core."""
    clampGuess: bool
    """Clamp the guess into the costate and burn-time bounds before the Newton method."""
    eclipseBoundaryTerms: bool
    """With an eclipse model: the exact extremal (switching terms, the default) or the simpler one."""
    initguessTimeCostate: float
    """Guess of the eighth unknown with eclipses: the initial costate of the elapsed time."""
    eclipseContinuation: bool
    """With eclipses: always follow the shadow's strength from 0 to 1 from the guess (default:
    only when Newton's method from the guess fails)."""
    def __init__(self) -> None: ...
    def applyPreset(self, name: str) -> None:
        """'reference' (the defaults) or 'fast' (the same answers, several times faster)."""
    def getInitialGuess(self) -> list[float]: ...
    def setInitialGuess(self, *args: Any) -> None:
        """setInitialGuess(l1, l2, l3, l4, l5, theta, lm) or setInitialGuess(list of 7)."""

class ThrusterData:
    Fth: float
    """Thrust, N."""
    g0Isp: float
    """Exhaust velocity, m/s."""
    eff: float
    maxSEPFth: float
    rscale: float
    def __init__(self, Fth: float, g0Isp: float, /) -> None: ...

class SpacecraftData:
    name: str
    propulsion: ThrusterData
    mass: float
    """Initial (wet) mass, kg."""
    def __init__(self, name: str, propulsion: ThrusterData, mass: float, /) -> None: ...

class State:
    type: OrbitRepresentation
    mass: float
    sma: float
    inclination: float
    eccentricity: float
    argumentOfPericenter: float
    rightAscensionOfAscendingNode: float
    def __init__(self, *args: Any) -> None:
        """State() or State(sma, ecc, inc, aop, raan, mean_anomaly, None, mu)."""
    def setMass(self, m: float, /) -> None: ...
    def getSma(self) -> float: ...
    def setSma(self, x: float, /) -> None: ...
    def setInclination(self, x: float, /) -> None: ...
    def setEccentricity(self, x: float, /) -> None: ...
    def setArgumentOfPericenter(self, x: float, /) -> None: ...
    def setRightAscensionOfAscendingNode(self, x: float, /) -> None: ...

class LtProblemDefinition:
    constraintType: TerminalConstraintType
    dynamicalFormulation: OrbitRepresentation
    spacecraft: SpacecraftData
    mu: float
    cj2: float
    radius: float
    state0: State
    statef: State
    eclipseModel: EclipseModel
    """The Earth's shadow (ECLIPSE_NONE by default)."""
    departure: str
    """UTC date of departure, ISO 8601 ('2025-03-20T06:30:00.000'); ValueError if malformed."""
    def __init__(self) -> None: ...

class LtProblemSolution:
    sProblemName: str
    dvcost: float
    """Velocity increment, m/s."""
    @property
    def duration(self) -> float:
        """Time of flight, days."""
    nbRevolutions: float
    @property
    def solution(self) -> list[float]:
        """The converged unknowns (costates, theta)."""
    @property
    def finalLongitude(self) -> float: ...
    res: int
    @property
    def thrustDuration(self) -> float:
        """Time thrusting, days (NaN without eclipses)."""
    @property
    def coastDuration(self) -> float:
        """Time coasting in the shadow, days (NaN without eclipses)."""
    @property
    def timeCostate(self) -> float:
        """Initial costate of the elapsed time (the eighth unknown; NaN if not solved for)."""
    @property
    def launchSensitivity(self) -> float:
        """d(time of flight)/d(launch date), days per day (NaN if not solved for)."""
    # Added by the guess-free solve (read with getattr where it may be missing).
    @property
    def foundBy(self) -> str: ...
    @property
    def stages(self) -> int: ...
    @property
    def attempts(self) -> int: ...
    def __init__(self) -> None: ...

def propagate(definition: LtProblemDefinition, context: LtProblemContext, verbose: bool,
              finalState: None, /) -> int:
    """Propagate a minimum-time solution."""

def solve(definition: LtProblemDefinition, context: LtProblemContext,
          solution: LtProblemSolution, verbose: bool, /) -> int:
    """Solve the low-thrust average minimum-time optimal control problem (0 found, -1 not)."""

def solveWithStatistics(definition: LtProblemDefinition, context: LtProblemContext,
                        solution: LtProblemSolution, verbose: bool, /
                        ) -> tuple[int, dict[str, int]]:
    """solve and the work it did: (code, {attempts, newtonIterations, residualEvaluations,
    rhsEvaluations}); other Python threads run meanwhile."""

def solveAuto(definition: LtProblemDefinition, context: LtProblemContext,
              solution: LtProblemSolution, verbose: bool, /) -> int:
    """Solve without a costate guess (0 found, -1 not).  The context's guess and multi-start
    settings are not used; its tolerance, iteration limit, compute settings and output are.
    The record is filled as by solve, and foundBy ('closed-form', 'continuation',
    'multi-start'), stages and attempts say how the answer was found."""

def readXml(filename: str, /) -> tuple[LtProblemDefinition, LtProblemContext]:
    """Read XML problem context file."""

def trajectory(definition: LtProblemDefinition, context: LtProblemContext,
               solution: LtProblemSolution, /) -> tuple[tuple[str, ...], bytes, int]:
    """The trajectory of a solved transfer: (column names, rows*len(names) native doubles
    row-major, rows); numpy.frombuffer(values).reshape(rows, len(names))."""

def solutionData(solution: LtProblemSolution, /) -> dict[str, Any]:
    """Every field of a solution record by name (dmcost kg, finalState, scaling, ...)."""

# --- the problem file with its problems as data (XmlBindings.cpp)

def readXmlChecked(
        filename: str) -> tuple[LtProblemDefinition, LtProblemContext, list[dict[str, Any]]]:
    """readXml without printing, and the file's problems: a list (empty for a sound file)
    of dicts with kind ('unknown-element', 'unread-element', 'missing-section',
    'missing-item', 'bad-number', 'bad-integer', 'bad-flag', 'bad-keyword', 'bad-value',
    'missing-departure', 'unsupported', 'parse-error', 'too-many'), element (the tag),
    line (0 when not known), text (as written), suggestion (the nearest known tag of an
    unknown one) and message ('line N: ...').  An unknown keyword is a problem here, not a
    RuntimeError."""
