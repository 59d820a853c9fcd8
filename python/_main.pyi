"""Type stubs of the compiled core ``_main`` (minimum-time low-thrust transfers).

Arguments may be given by position (as they always could) or by name.  Units
are SI and radians unless stated; the docstrings of the module hold the full
text.  tests/python/test_stubs.py checks this file against the module: every
function, class, method and attribute, with the same argument names.
"""
from typing import Any, ClassVar, Self, Sequence, overload

# --------------------------------------------------------------------------- enumerations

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
    """Made from the table of eclipseModelNames()."""
    ECLIPSE_NONE: ClassVar["EclipseModel"]
    ECLIPSE_CYLINDRICAL: ClassVar["EclipseModel"]
    ECLIPSE_CONICAL: ClassVar["EclipseModel"]
    values: ClassVar[dict[int, "EclipseModel"]]
    names: ClassVar[dict[str, "EclipseModel"]]
    def __init__(self, value: int) -> None: ...

C_ENERGY: TerminalConstraintType
C_ORBIT: TerminalConstraintType
C_SMA_ECC_INC: TerminalConstraintType
C_SMA_ECC_INC_AOP: TerminalConstraintType
C_SMA_ECC_INC_RAAN: TerminalConstraintType
D_EQUINOCTIAL: OrbitRepresentation
D_KEPLERIAN: OrbitRepresentation
ECLIPSE_NONE: EclipseModel
ECLIPSE_CYLINDRICAL: EclipseModel
ECLIPSE_CONICAL: EclipseModel

# --------------------------------------------------------------------------- problem records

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
    maxRhsEvaluations: int
    """Right-hand sides a solve with a guess may spend over all its attempts."""
    verbose: int
    outputFilename: str
    outputFormat: OrbitRepresentation
    outputCostates: bool
    outputNbOfPoints: int
    reportFilename: str
    averagingNodes: int
    """0: the 24-point Gauss-Legendre table; N (a multiple of 8): the uniform rule of N nodes."""
    vectorisedAveraging: bool
    """SIMD lanes (the default) or the scalar loop (False)."""
    integrationMethod: int
    """51 DOPRI5, 853 DOP853."""
    jacobianThreads: int
    """Threads for the difference-Jacobian columns: 1, N, or 0 for one per core."""
    variationalJacobian: bool
    """Newton's Jacobian from the variational equations (the default) or by differences."""
    clampGuess: bool
    eclipseBoundaryTerms: bool
    initguessTimeCostate: float
    eclipseContinuation: bool
    def __init__(self) -> None: ...
    def applyPreset(self, name: str) -> None:
        """'reference' (the defaults) or 'fast' (the same answers, several times faster)."""
    def getInitialGuess(self) -> list[float]: ...
    @overload
    def setInitialGuess(self, l1: float, l2: float, l3: float, l4: float, l5: float,
                        theta: float, lm: float) -> None: ...
    @overload
    def setInitialGuess(self, values: list[float]) -> None: ...

class ThrusterData:
    Fth: float
    """Thrust, N."""
    g0Isp: float
    """Exhaust velocity, m/s."""
    eff: float
    maxSEPFth: float
    rscale: float
    def __init__(self, Fth: float, g0Isp: float) -> None: ...

class SpacecraftData:
    name: str
    propulsion: ThrusterData
    mass: float
    """Initial (wet) mass, kg; the dry mass is 0.15 x the constructor's mass."""
    def __init__(self, name: str, propulsion: ThrusterData, mass: float) -> None: ...

class State:
    type: OrbitRepresentation
    mass: float
    sma: float
    inclination: float
    eccentricity: float
    argumentOfPericenter: float
    rightAscensionOfAscendingNode: float
    @overload
    def __init__(self) -> None: ...
    @overload
    def __init__(self, a: float, e: float, i: float, aop: float, raan: float, M: float,
                 frame: None, mu: float) -> None: ...
    def setMass(self, m: float) -> None: ...
    def getSma(self) -> float: ...
    def setSma(self, x: float) -> None: ...
    def setInclination(self, x: float) -> None: ...
    def setEccentricity(self, x: float) -> None: ...
    def setArgumentOfPericenter(self, x: float) -> None: ...
    def setRightAscensionOfAscendingNode(self, x: float) -> None: ...

class LtProblemDefinition:
    objtype: Any
    """Has no Python conversion: reading or writing it raises TypeError."""
    constraintType: TerminalConstraintType
    dynamicalFormulation: OrbitRepresentation
    spacecraft: SpacecraftData
    mu: float
    cj2: float
    radius: float
    state0: State
    statef: State
    eclipseModel: EclipseModel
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
    def foundBy(self) -> str: ...
    @property
    def stages(self) -> int: ...
    @property
    def attempts(self) -> int: ...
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
    def __init__(self) -> None: ...

# --------------------------------------------------------------------------- outcomes

class SolveWork:
    @property
    def attempts(self) -> int: ...
    @property
    def stages(self) -> int: ...
    @property
    def newtonIterations(self) -> int: ...
    @property
    def residualEvaluations(self) -> int: ...
    @property
    def rhsEvaluations(self) -> int: ...
    def asDict(self) -> dict[str, int]: ...

class OutputFileStatus:
    @property
    def path(self) -> str: ...
    @property
    def written(self) -> bool: ...
    @property
    def error(self) -> str: ...
    @property
    def requested(self) -> bool: ...
    @property
    def failed(self) -> bool: ...
    def __repr__(self) -> str: ...

class SolveOutcome:
    @property
    def reason(self) -> str:
        """One of outcomeReasonNames(): 'solved', 'no-convergence', ..."""
    @property
    def code(self) -> int:
        """0 a transfer was found, -1 not."""
    @property
    def newtonCode(self) -> int: ...
    @property
    def message(self) -> str: ...
    @property
    def work(self) -> SolveWork: ...
    @property
    def trajectory(self) -> OutputFileStatus: ...
    @property
    def report(self) -> OutputFileStatus: ...
    @property
    def warnings(self) -> tuple[str, ...]: ...
    def isSolutionUsable(self) -> bool: ...
    def briefReport(self) -> str: ...
    def __repr__(self) -> str: ...

# --------------------------------------------------------------------------- message scopes

class MessageScope:
    @property
    def active(self) -> bool: ...
    def __enter__(self) -> Self: ...
    def __exit__(self, type: Any, value: Any, traceback: Any) -> bool: ...

class MessageCollector(MessageScope):
    @property
    def out(self) -> str: ...
    @property
    def err(self) -> str: ...
    @property
    def pieces(self) -> list[tuple[str, str]]:
        """Both streams in the order written: ('out' or 'err', text)."""
    def __init__(self) -> None: ...

class MessageSilencer(MessageScope):
    def __init__(self) -> None: ...

# --------------------------------------------------------------------------- functions

def propagate(definition: LtProblemDefinition, context: LtProblemContext, verbose: bool,
              finalState: None) -> int:
    """Propagate a minimum-time solution (> 0 done, 0 failed)."""

def solve(definition: LtProblemDefinition, context: LtProblemContext,
          solution: LtProblemSolution, verbose: bool) -> int:
    """Solve the low-thrust average minimum-time optimal control problem (0 found, -1 not)."""

def solveBatch(definitions: Sequence[LtProblemDefinition], context: LtProblemContext,
               predictions: Sequence[Sequence[Sequence[tuple[int, float]]]],
               seeds: Sequence[Sequence[float]] = ..., stopAtFailure: bool = True,
               reuseJacobian: bool = False) -> list[dict[str, Any]]:
    """Solves neighbouring transfers one after the other in one call (a sweep's points)."""

def solveWithStatistics(definition: LtProblemDefinition, context: LtProblemContext,
                        solution: LtProblemSolution, verbose: bool
                        ) -> tuple[int, dict[str, int]]:
    """solve and the work it did; other Python threads run meanwhile."""

def solveAuto(definition: LtProblemDefinition, context: LtProblemContext,
              solution: LtProblemSolution, verbose: bool) -> int:
    """Solve without a costate guess (0 found, -1 not); other Python threads run meanwhile."""

def solveOutcome(definition: LtProblemDefinition, context: LtProblemContext,
                 solution: LtProblemSolution, verbose: bool) -> SolveOutcome:
    """solve, returning what it did; other Python threads run meanwhile."""

def solveAutoOutcome(definition: LtProblemDefinition, context: LtProblemContext,
                     solution: LtProblemSolution, verbose: bool) -> SolveOutcome:
    """solveAuto, returning what it did; other Python threads run meanwhile."""

def readXml(filename: str) -> tuple[LtProblemDefinition, LtProblemContext]:
    """Read XML problem context file."""

def trajectory(definition: LtProblemDefinition, context: LtProblemContext,
               solution: LtProblemSolution) -> tuple[tuple[str, ...], bytes, int]:
    """The trajectory of a solved transfer: (column names, rows*len(names) native doubles
    row-major, rows); numpy.frombuffer(values).reshape(rows, len(names))."""

def solutionData(solution: LtProblemSolution) -> dict[str, Any]:
    """Every field of a solution record by name (dmcost kg, finalState, scaling, ...)."""

def newtonCodeDescription(code: int) -> str: ...
def isSolutionUsable(code: int) -> bool:
    """True for the Newton codes 0, 4 and 5."""
def outcomeReasonNames() -> tuple[str, ...]: ...
def eclipseModelNames() -> tuple[str, ...]: ...
def collectMessages() -> MessageCollector: ...
def silenceMessages() -> MessageSilencer: ...
def thrustDirections(stateCostates: Any, directions: Any) -> int:
    """Unit thrust directions (T, N, W) into `directions` (n x 3 float64) for the rows of
    `stateCostates` (n x 14 float64, scaled units); the number of rows without one (NaN)."""

# --- the osculating dynamics (OsculatingBindings.cpp)

def fly(definition: LtProblemDefinition, context: LtProblemContext, solution: LtProblemSolution,
        pointsPerRevolution: int = 36, tolerance: float = 1e-11,
        departureLongitude: float = ..., duration: float = ...) -> dict[str, Any]:
    """Fly an averaged answer in the osculating dynamics: samples (names, values bytes,
    rows), events, the miss against the target, time and propellant against the
    averaged ones, the lowest altitude."""

def solveExact(definition: LtProblemDefinition, context: LtProblemContext,
               solution: LtProblemSolution, verbose: bool = False,
               revolutionsPerArc: float = 3.0, tolerance: float = 1e-12,
               newtonTolerance: float = 1e-10, maxIterations: int = 50,
               pointsPerRevolution: int = 36, departureLongitude: float = ...) -> dict[str, Any]:
    """The exact minimum-time transfer refined from an averaged answer (multiple shooting);
    a dict with solved, time (s), propellant (kg), unknowns, trajectory, ..."""

def continueExact(definition: LtProblemDefinition, unknowns: Any, scaling: Any,
                  departureLongitude: float, fromThrust: float, thrust: float,
                  verbose: bool = False, tolerance: float = 1e-12,
                  newtonTolerance: float = 1e-10, pointsPerRevolution: int = 36) -> dict[str, Any]:
    """An exact transfer followed to another thrust by continuation; a dict as solveExact."""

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
