// The docstrings of the module _main, kept apart from the bindings so that
// the bindings read as declarations and the text reads as documentation.
// Python shows each after the signature Boost.Python writes for it (argument
// names and types); the first line of the three oldest functions is the text
// they have always had.
#include "module/Docstrings.h"

namespace qvpy::docs {

// --------------------------------------------------------------------------- module

const char* const module = R"doc(Minimum-time low-thrust orbit transfers: averaged indirect optimal control.

Describe a transfer in an LtProblemDefinition (body, spacecraft, initial and
target states, terminal constraint) and an LtProblemContext (guess, Newton
settings, outputs), or read both from a problem file with readXml; then solve
it into an LtProblemSolution.  Units are SI and radians at every interface,
days for times of flight.

The core's text (progress lines, diagnostics) goes to the console unless the
calling thread has opened a message scope (collectMessages, silenceMessages).
The solves that return a SolveOutcome (solveOutcome, solveAutoOutcome) say
what happened as data.

Example:
    >>> import _main
    >>> d, c = _main.readXml("examples/leo_geo_coplanar.xml")
    >>> s = _main.LtProblemSolution()
    >>> with _main.collectMessages() as text:
    ...     outcome = _main.solveOutcome(d, c, s, True)
    >>> outcome.reason, round(s.dvcost)
    ('solved', 4471)
)doc";

// --------------------------------------------------------------------------- functions

const char* const propagate = R"doc(Propagate a minimum-time solution.

Integrates the averaged minimum-time dynamics once, from definition.state0 and
the guess held in the context (context.initguess costates, the final scaled
cumulated longitude context.initguess_duration), in unscaled units, and writes
the trajectory to context.outputFilename when it is not empty (format
context.outputFormat, costates when context.outputCostates, samples per
revolution context.outputNbOfPoints; -1 records the integrator's own steps).

Arguments:
    definition: LtProblemDefinition, read only.
    context: LtProblemContext, read only.
    verbose: bool, print the driver's own lines ("Propagating: ...", "S0 = [...]").
    finalState: must be None (no Python buffer receives the final state; use
        solve and solutionData for it).

Returns:
    int: the propagation code, positive when the integration reached its end
    or was stopped by an event, 0 when it failed ("Exception during
    propagation" is printed; no file is written then).

Raises:
    ValueError: a NUL character in context.outputFilename.
    RuntimeError: the components could not be built (the message says why).

Example:
    >>> d, c = _main.readXml("examples/leo_geo_coplanar.xml")
    >>> c.outputFilename = "spiral.txt"
    >>> _main.propagate(d, c, False, None) > 0
    True
)doc";

// Each constant here is a raw string literal delimited by doc, so its quotes, backslashes and line
// breaks are kept exactly as written, and its text may contain anything except the closing
// sequence )doc". The text states the return codes, files and exceptions of the solve it
// documents. A change to any of them in the solve must be made in this text too, or the doctests
// and readers will disagree with the code.
const char* const solve = R"doc(Solve the low-thrust average minimum-time optimal control problem.

Finds the six initial costates and the final scaled cumulated longitude theta
by the damped Newton method NLEQ1 from the guess of the context (with random
restarts when context.initGuessMultiStart is set), then flies the answer once
more: writes the trajectory file and the report the context names, and fills
the solution record.  The definition and the context are copied and never
changed; the Newton method's own printing follows context.verbose.

Arguments:
    definition: LtProblemDefinition, the transfer.
    context: LtProblemContext, guess, Newton settings and outputs.
    solution: LtProblemSolution, filled in place: always its res (the Newton
        code of the last attempt, see newtonCodeDescription), and on success
        dvcost (m/s), duration (days), nbRevolutions and solution (the seven
        unknowns).
    verbose: bool, print the driver's progress lines and summary.

Returns:
    int: 0 when a transfer was found, -1 when not.  An initial orbit already
    on the target is the transfer of zero time and zero propellant (0, with
    every figure 0).  A trajectory file or report that could not be written
    does not change it: "   Failed writing solution to file!" or
    "   Failed writing report to file!" is printed, and solveOutcome's
    trajectory and report say which and why.  Both files are written beside
    their target and renamed over it when complete: a failure leaves an
    existing file as it was.

Raises:
    ValueError: a NUL character in a file name of the context.
    RuntimeError: the definition or the context describes no transfer (the
        message names the field: an orbit inside the central body, an
        unphysical constant, an rTol above 0.1, ...), or the constraint type
        is unknown.

The work is bounded by context.maxRhsEvaluations.  The interpreter's lock is
held throughout; solveOutcome is the same solve letting other Python threads
run and returning what happened as data.

Example:
    >>> d, c = _main.readXml("examples/leo_geo_coplanar.xml")
    >>> s = _main.LtProblemSolution()
    >>> _main.solve(d, c, s, False), _main.isSolutionUsable(s.res)
    (0, True)
)doc";

// The keys attempts, newtonIterations, residualEvaluations and rhsEvaluations have the meanings
// that SolveWork below gives its fields. Changing a count's meaning in one place means changing it
// in both.
const char* const solveWithStatistics = R"doc(solve, with the work it did.

Returns (code, work): code as solve's (0 found, -1 not) and work a dict with
attempts (Newton attempts, multi-start restarts included), newtonIterations
(over all attempts), residualEvaluations (shooting-function evaluations,
difference Jacobian columns included) and rhsEvaluations (averaged
right-hand sides).  Other Python threads run while it works.  solveOutcome
reports the same and more.

Example:
    >>> code, work = _main.solveWithStatistics(d, c, s, False)
    >>> work["attempts"]
    1
)doc";

// Bound to solveBatch in registerBatchBindings, whose defaults (seeds an empty list, stopAtFailure
// True, reuseJacobian False) and whose dict keys in solveBatchPy must match this text. Worked
// example: with seeds=[guess], index 0 is the seed and index 1 the first transfer's answer. The
// first transfer starts from the seed alone. The second tries 2 * answer1 - answer0, a secant, and
// then answer1 by itself.
const char* const solveBatch = R"doc(Solves neighbouring transfers one after the other in one call (a sweep's points).

Each transfer starts from predictions out of the answers before it: the
answer of a neighbour, a secant through two, a parallelogram of three, as
the caller composes them.  Newton's method runs from the first prediction
that can be formed, with a variational Jacobian at its start and rank-1
updates where its steps contract well, then from the next prediction while
none converges.  The answer is Newton's last evaluated iterate when it
passes the answer check (it is within Newton's precision of the point
Newton's method returns, whose check would cost one more integration);
its figures come from the checked trajectory (the shooting tolerances:
they agree with solve's, which integrates the answer once more, to about
1e-9).  No file is written.  The interpreter's
lock is released while the core works.

Arguments:
    definitions: list of LtProblemDefinition, without eclipses (ValueError).
    context: LtProblemContext; its compute settings, rTol and maxIter serve
        every transfer (the guess and the output settings are not read).
    predictions: list, for each transfer, of candidate starts, best first;
        a start is a list of (index, weight) pairs, the unknowns sum of
        weight * answer[index], where indices count the seeds first and then
        the transfers of this call (a start whose index is not an answer yet
        is passed over).
    seeds: list of seven-number answers known before the call.
    stopAtFailure: return after the first transfer no start solves (True,
        the default), so that the caller solves it another way and calls
        again with its answer among the seeds.
    reuseJacobian: the first Jacobian of each transfer is the last one of
        the transfer before (False, the default: one of its own converges in
        fewer iterations).

Returns:
    list of dicts, one per transfer attempted: converged, code (Newton's,
    -1 when no attempt ran), start (the prediction used, -1 none),
    attempts, iterations, evaluations, jacobians (variational Jacobians
    integrated), rhs, unknowns (7 floats, NaN without
    an answer), residual, dv (m/s), propellant (kg), finalMass (kg),
    timeOfFlight (days), revolutions, seconds (wall time) and reason (why no
    answer; empty with one).

Example:
    >>> rows = _main.solveBatch([d1, d2], c, [[[(0, 1.0)]], [[(1, 2.0), (0, -1.0)], [(1, 1.0)]]],
    ...                         seeds=[guess])
    >>> rows[1]["converged"], rows[1]["dv"]
)doc";

// readProblemContextFile raises an LtException for an unknown keyword when it has no problem list.
// With a list, as in readXmlFileChecked, that keyword is appended and ends the read instead. This
// is why readXmlChecked below reports it as a problem, not a RuntimeError.
const char* const readXml = R"doc(Read XML problem context file.

Arguments:
    filename: str, the problem file ("" gives the default records).

Returns:
    (LtProblemDefinition, LtProblemContext): the records as filled from the
    file.  Items the file lacks keep their defaults; the reader prints a line
    for each section it could not read in full ("An error occured when reading
    orbit (1)") and the parser's errors on the error stream, whatever it found.

Raises:
    ValueError: a NUL character in the file name.
    RuntimeError: an unknown keyword in a terminal constraint, orbit or output
        format type (the message names it).

Example:
    >>> definition, context = _main.readXml("examples/gto_geo.xml")
    >>> definition.spacecraft.mass
    2500.0
)doc";

// foundBy takes one of the three names given here, the same set as in LtProblemSolution_foundBy
// below. A solve with a guess leaves foundBy empty and stages and attempts at 0.
const char* const solveAuto = R"doc(Solve the low-thrust average minimum-time optimal control problem without a costate guess.

Starts from the closed-form tangential spiral between circles and moves that
solved neighbour towards the transfer in steps, each solved by Newton's
method; random restarts are the last resort.  The context's guess and
multi-start settings are not used; its tolerance, iteration limit, compute
settings and outputs are.  The solution record is filled as by solve, and its
foundBy ('closed-form', 'continuation' or 'multi-start'), stages and attempts
say how the answer was found.  Other Python threads run while it works.

Arguments:
    definition, context, solution, verbose: as for solve.

Returns:
    int: 0 when a transfer was found, -1 when not.

Raises:
    ValueError, RuntimeError: as solve.

Example:
    >>> s = _main.LtProblemSolution()
    >>> _main.solveAuto(d, _main.LtProblemContext(), s, False), s.foundBy
    (0, 'closed-form')
)doc";

// values holds rows * len(names) doubles. With 20 names and 300 rows, that is 6000 doubles, or
// 48000 bytes of 8-byte doubles. numpy.frombuffer reads float64 by default, so the example's
// reshape(rows, len(names)) gives one row per sample.
const char* const trajectory = R"doc(The trajectory of a solved transfer, in memory.

Integrates the transfer once more exactly as solve's final propagation does,
from the converged unknowns solution.solution in the units of that solve,
sampled with context.outputFormat, context.outputCostates and
context.outputNbOfPoints (the context's file names are ignored; nothing is
written).

Returns:
    (names, values, rows): the values the trajectory file would hold.
    names: tuple of column names with their units: time_days, six elements
        (sma_m, ecc, inc_deg, aop_deg, raan_deg, longitude_deg for D_KEPLERIAN;
        sma_m, ex, ey, hx, hy, longitude_deg for D_EQUINOCTIAL; x ... vz for
        the Cartesian format, scaled as in the file), mass_kg, the seven
        costates lambda_* (scaled, when outputCostates), throttle, u_t, u_n,
        u_w, psi_deg, xi_deg.
    values: bytes holding rows * len(names) native doubles, row-major.
    rows: number of samples.

Raises:
    RuntimeError: the propagation fails or the format has no layout.

Example:
    >>> names, values, rows = _main.trajectory(d, c, s)
    >>> table = numpy.frombuffer(values).reshape(rows, len(names))
)doc";

// scaling lists six units in the order given. The eclipse-only fields read NaN without an eclipse
// model, as their attribute texts below say, so a caller can tell "not computed" from a computed
// zero.
const char* const solutionData = R"doc(Every field of a solution record by its name, those without an attribute included.

Returns:
    dict: sProblemName, dmcost (kg), dvcost (m/s), duration (days),
    nbRevolutions, finalState (a m, ex, ey, hx, hy, L rad, mass kg), solution
    (the seven unknowns), finalLongitude, scaling (DU, mu_ref, MU, F~, VU,
    MU*VU/Fth), res, and, with an eclipse model, thrustDuration and
    coastDuration (days), timeCostate (the eighth unknown) and
    launchSensitivity (d tof / d launch date, days per day), NaN where not
    computed; foundBy, stages and attempts of the guess-free solve.

Example:
    >>> round(_main.solutionData(s)["dmcost"], 3)   # kg
    140.999
)doc";

// The records are copied when the call starts and the solution is written when it ends, so the
// solve needs no Python object while it runs. That is why the lock can be released. It also means
// a change made to d, c or s from another thread during the call is not seen, and s keeps its old
// fields until the call returns.
const char* const solveOutcome = R"doc(solve, returning what it did as a SolveOutcome.

The same solve as solve (the same answers, text and files), run without the
interpreter's lock so that other Python threads, other solves among them, run
meanwhile; each thread's text goes to its own message scope.  The records are
copied when the call starts; the solution record is written when it ends.

Arguments:
    definition, context, solution, verbose: as for solve.

Returns:
    SolveOutcome: outcome.code is solve's return (0 found, -1 not),
    outcome.reason why it ended ('solved', 'no-convergence', ...), the work
    done, the output files asked for and whether they were written.

Raises:
    ValueError, RuntimeError: as solve.

Example:
    >>> s = _main.LtProblemSolution()
    >>> outcome = _main.solveOutcome(d, c, s, False)
    >>> outcome.isSolutionUsable(), outcome.work.newtonIterations > 0
    (True, True)
)doc";

// stages is 0 for a solve with a guess; here a solved transfer has at least one stage, which is
// what the doctest checks.
const char* const solveAutoOutcome = R"doc(solveAuto, returning what it did as a SolveOutcome.

The guess-free solve of solveAuto (the same answers, text and files), without
the interpreter's lock, reporting as solveOutcome does; outcome.work.stages
counts the Newton solves on the path of the answer.

Arguments:
    definition, context, solution, verbose: as for solve.

Returns:
    SolveOutcome.

Raises:
    ValueError, RuntimeError: as solve.

Example:
    >>> outcome = _main.solveAutoOutcome(d, c, s, False)
    >>> outcome.reason, outcome.work.stages >= 1
    ('solved', True)
)doc";

// Any int not listed gives 'unknown code' rather than raising; code 3, for example, gives 'damping
// factor too small', as the doctest shows.
const char* const newtonCodeDescription = R"doc(What a Newton (NLEQ1) result code says, in a few words.

Arguments:
    code: int, a Newton code as in LtProblemSolution.res or
        SolveOutcome.newtonCode.

Returns:
    str: 0 'solved', 1 'singular Jacobian', 2 'iteration limit reached',
    3 'damping factor too small', 4 'convergence slowed down near the
    solution', 5 'solved without established superlinear convergence', 10, 20
    to 23 and 30 input errors, 80 to 83 failures of the linear solver, of the
    residual or of the Jacobian; 'unknown code' for any other value.

Example:
    >>> _main.newtonCodeDescription(3)
    'damping factor too small'
)doc";

// The doctest scans 0 to 99 and expects exactly [0, 4, 5]. Codes 4 and 5 leave a usable point
// without full convergence, and solve still checks that point is a transfer before it returns 0.
// The reason 'answer-rejected' names the case where that check fails.
const char* const isSolutionUsable = R"doc(Whether a Newton (NLEQ1) result code leaves a solution in the unknowns.

Arguments:
    code: int, a Newton code.

Returns:
    bool: True for 0, 4 and 5, False for every other code.  A usable code
    makes the unknowns a candidate; solve checks it is a transfer before
    returning 0.

Example:
    >>> [c for c in range(100) if _main.isSolutionUsable(c)]
    [0, 4, 5]
)doc";

// Only the first name's place is promised; the trailing ... leaves the rest open, so callers
// should look names up rather than rely on their positions or on the tuple's length.
const char* const outcomeReasonNames = R"doc(The names SolveOutcome.reason takes, in a fixed order.

Returns:
    tuple of str: 'solved' first, then 'not-attempted', 'invalid-input',
    'no-convergence', 'answer-rejected', 'dry-mass-reached',
    'propagation-failed', 'work-budget-exhausted', 'exception', ...

Example:
    >>> 'no-convergence' in _main.outcomeReasonNames()
    True
)doc";

// Text from threads the core starts is collected too, because those threads install their
// starter's sink with ScopedMessageSink. Python threads that the caller starts install nothing and
// keep their own text.
const char* const collectMessages = R"doc(A MessageCollector: the core's text of this thread, collected.

Used as a context manager, it collects everything the core writes on the
calling thread (and on the threads the core starts for it) for the duration
of the with block, instead of printing it: the standard output's text in
.out, the error stream's in .err.  Other Python threads keep their own text.

Example:
    >>> with _main.collectMessages() as text:
    ...     _main.solve(d, c, s, True)
    >>> "Solving..." in text.out
    True
)doc";

// Only the text is dropped: readXml still builds and returns both records inside the block.
const char* const silenceMessages = R"doc(A MessageSilencer: the core's text of this thread, dropped.

Used as a context manager, it discards everything the core writes on the
calling thread for the duration of the with block.

Example:
    >>> with _main.silenceMessages():
    ...     _main.readXml("examples/gto_geo.xml")
)doc";

// The doctest's row works through directionOf in ControlLawBindings. a = 1 and ex = ey = 0 pass
// the elliptic check (0 < 1), and lambda_a = 1 gives the tangential direction [1, 0, 0]. A row
// that fails that check, or holds a non-finite value, comes back as NaN and is counted. ROW = 14
// there is the fourteen values per row listed here.
const char* const thrustDirections = R"doc(The minimum-time thrust direction for rows of states and costates.

The solver's own control law: the thrust points along S = G^T lambda, the
costate-weighted columns of the Gauss matrix of the equinoctial elements, in
the scaled units of a solve (mu = 1, a in its length unit).

Arguments:
    stateCostates: a C-contiguous buffer of float64 (a numpy array), n rows of
        14 values (a, ex, ey, hx, hy, L, m, lambda_a, lambda_ex, lambda_ey,
        lambda_hx, lambda_hy, lambda_L, lambda_m): elements, the true
        longitude L (rad) at which to evaluate the law, the mass and the
        costates.  Only a, ex, ey, hx, hy, L and the first five costates
        matter.
    directions: a writable C-contiguous buffer of float64, n rows of 3: the
        unit direction (T along the velocity, N normal to it in the orbit
        plane, W along the angular momentum).

Returns:
    int: the number of rows without a direction (a hyperbolic or degenerate
    orbit, all costates zero, values that are not finite), whose three
    values are set to NaN.

Raises:
    TypeError: a buffer that is not C-contiguous float64 (or not writable).
    ValueError: sizes that are not 14 n and 3 n.

Example:
    >>> y = numpy.zeros((1, 14)); y[0, 0] = 1.0; y[0, 7] = 1.0
    >>> u = numpy.empty((1, 3))
    >>> _main.thrustDirections(y, u), u
    (0, array([[1., 0., 0.]]))
)doc";

// The doctest indexes the table with int(ECLIPSE_CONICAL), which is 2 by EclipseModel below, so
// the third name must be 'conical'. The table's order and the enumeration's values must agree.
const char* const eclipseModelNames = R"doc(The names of the Earth's shadow models, indexed by their EclipseModel code.

Returns:
    tuple of str: ('none', 'cylindrical', 'conical', ...), the table the
    EclipseModel enumeration and the problem file's <eclipses model="...">
    are made from.

Example:
    >>> _main.eclipseModelNames()[int(_main.ECLIPSE_CONICAL)]
    'conical'
)doc";

// --------------------------------------------------------------------------- enumerations

const char* const TerminalConstraintType = R"doc(Which elements the end of the transfer fixes.

C_ENERGY 0 (the semi-major axis), C_ORBIT 1 (a, ex, ey, hx, hy),
C_SMA_ECC_INC 2 (a, e, i), C_SMA_ECC_INC_AOP 3 (a, e, i and the argument of
pericentre), C_SMA_ECC_INC_RAAN 4 (a, e, i and the node).
)doc";

// The codes 1 and 4 are values, not positions: a caller passing an int must use them as given,
// since 2 and 3 name no set here.
const char* const OrbitRepresentation = R"doc(Element sets of states and of the trajectory file.

D_KEPLERIAN 1 (a, e, i, aop, raan, anomaly), D_EQUINOCTIAL 4 (a, ex, ey, hx,
hy, L).
)doc";

// ECLIPSE_NONE is the only model solveBatch accepts; solveBatchPy raises ValueError for any other
// before solving.
const char* const EclipseModel = R"doc(The Earth's shadow.

ECLIPSE_NONE 0: thrust all the way round (the default); ECLIPSE_CYLINDRICAL 1:
no thrust in the cylinder of the Earth's radius behind it; ECLIPSE_CONICAL 2:
umbra and penumbra, the thrust scaled by the visible part of the Sun.  The
names come from the table of eclipseModelNames.
)doc";

// --------------------------------------------------------------------------- LtProblemContext

const char* const LtProblemContext = R"doc(How a transfer is solved: the Newton guess and settings, compute settings and outputs.

Defaults: rTol 1e-8, maxIter 100, verbose 0, no multi-start, a zero guess,
outputFormat D_EQUINOCTIAL with costates and 100 samples per revolution, no
files.

Example:
    >>> c = _main.LtProblemContext()
    >>> c.setInitialGuess(1, 0, 0, 0, 0, 8.4, -1)   # theta sixth, the mass costate last
    >>> c.initguess
    [1.0, 0.0, 0.0, 0.0, 0.0, -1.0, 8.4]
)doc";
// Each constant named Class_member is the one-line docstring of that attribute or method. Its text
// must keep the units, ranges and defaults the member actually has.
const char* const LtProblemContext_init = "A context with the defaults.";
const char* const LtProblemContext_sProblemName = "Name of the problem (str).";
const char* const LtProblemContext_initGuessMultiStart =
    "Retry from random guesses when Newton's method fails (bool).";
const char* const LtProblemContext_initGuessMultiStartMaxAttempts =
    "Attempts in all with multi-start (int; multi-start needs more than 1).";
// The stored order puts theta seventh, after the mass costate. Writing initguess changes only
// these seven values, so initguess_duration, the theta the drivers read, has to be set separately.
const char* const LtProblemContext_initguess =
    "The seven unknowns of the guess: costates of a, ex, ey, hx, hy and of the mass, then "
    "theta (scaled units).  Reading gives a new list; writing takes any sequence of seven "
    "numbers and leaves initguess_duration alone.";
const char* const LtProblemContext_initguess_duration =
    "The theta guess the drivers use: the final cumulated longitude, scaled (float).";
// Reading gives a new list each time, so changing the returned list leaves the context's guess as
// it was.
const char* const LtProblemContext_getInitialGuess = R"doc(The seven unknowns of the guess, as a new list (same as reading initguess).

Example:
    >>> _main.LtProblemContext().getInitialGuess()
    [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]
)doc";
// Worked order: setInitialGuess(1, 0, 0, 0, 0, 8.4, -1) stores [1, 0, 0, 0, 0, -1, 8.4]. The sixth
// argument, theta, goes to the seventh slot, and the seventh argument, the mass costate, goes to
// the sixth.
const char* const LtProblemContext_setInitialGuess = R"doc(Sets the seven unknowns of the guess from seven numbers.

The costates of a, ex, ey, hx, hy, then theta, then the mass costate (note the
order: the stored list keeps the mass costate before theta);
initguess_duration is left alone.

Example:
    >>> c.setInitialGuess(1, 0, 0, 0, 0, 8.4, -1)
)doc";
// This overload takes the stored order, unlike the seven-number form: [1, 0, 0, 0, 0, -1, 8.4]
// here equals setInitialGuess(1, 0, 0, 0, 0, 8.4, -1).
const char* const LtProblemContext_setInitialGuessList = R"doc(Sets the seven unknowns of the guess from a list.

A list (not a tuple) of seven numbers in the stored order: the costates of a,
ex, ey, hx, hy and of the mass, then theta; a shorter list raises ValueError.
initguess_duration is left alone.

Example:
    >>> c.setInitialGuess([1, 0, 0, 0, 0, -1, 8.4])
)doc";
// A value above 0.1, zero, negative or not finite is one of the inputs that solve's text says
// raises RuntimeError.
const char* const LtProblemContext_rTol =
    "Relative precision Newton's method must reach (float; finite, positive, at most 0.1).";
const char* const LtProblemContext_maxIter =
    "Newton iterations allowed per attempt (int; at least 1).";
// The budget is counted in right-hand sides, not in seconds. The 10 to 40 s is only a guide: the
// time taken varies with the machine, while the stopping point is set by the count.
const char* const LtProblemContext_maxRhsEvaluations =
    "Work a solve with a guess may spend: right-hand sides of the averaged dynamics over all "
    "its attempts (int; default 5,000,000, some 10 to 40 s).  A solve that needs more ends "
    "with the reason 'work-budget-exhausted'.";
// 0 still prints Newton's error messages; only levels 1 to 6 add the iteration monitor.
const char* const LtProblemContext_verbose =
    "Print level of Newton's method: 0 its error messages only, 1 to 6 an iteration "
    "monitor (int).";
const char* const LtProblemContext_outputFilename =
    "Trajectory file to write (str; empty: none).";
const char* const LtProblemContext_outputFormat =
    "Elements of the trajectory file (OrbitRepresentation).";
const char* const LtProblemContext_outputCostates =
    "Write the costates into the trajectory file (bool).";
// -1 changes the sampling rule itself: samples fall at the integrator's steps, so their number per
// revolution varies. propagate's text states the same rule.
const char* const LtProblemContext_outputNbOfPoints =
    "Trajectory samples per revolution (int; -1: the integrator's own steps).";
const char* const LtProblemContext_reportFilename = "Solution report to write (str; empty: none).";
// Valid values are 0, or N with N % 8 == 0 and N <= 4096: 64 or 4096 are accepted, 100 is not.
const char* const LtProblemContext_averagingNodes =
    "0: the 24-point Gauss-Legendre table; N (a multiple of 8, at most 4096): the uniform "
    "rule of N nodes.";
// The vectorised path matches the scalar loop only to rounding, so answers may differ in the last
// digits between True and False.
const char* const LtProblemContext_vectorisedAveraging =
    "Evaluate the averaging nodes in SIMD lanes (True, the default: the scalar loop's answers "
    "to rounding, several times faster; False runs the scalar loop).";
// Only the two codes 51 and 853 are named; 51 is the default.
const char* const LtProblemContext_integrationMethod = "51 DOPRI5 (the default), 853 DOP853.";
// One integration with the sensitivities to all seven unknowns replaces the seven extra
// integrations a difference Jacobian needs. With eclipses the difference Jacobian is used whatever
// this flag says.
const char* const LtProblemContext_variationalJacobian =
    "Newton's Jacobian from the variational equations: one integration with the sensitivities "
    "to the seven unknowns instead of seven more (True, the default; with eclipses the "
    "difference Jacobian stands in); False: the difference Jacobian. The answers agree to "
    "Newton's precision.";
// 0 means one thread per core. The answers are stated not to depend on the count, which is what
// lets the 'fast' preset use every core.
const char* const LtProblemContext_jacobianThreads =
    "Threads for the difference-Jacobian columns: 1 (the default), N, or 0 for one per core; "
    "the answers do not depend on it.";
// The default True moves the guess into the bounds. The text advises turning it off for a nearby
// problem's answer, which clamping could move away from the answer.
const char* const LtProblemContext_clampGuess =
    "Clamp the guess into the costate and burn-time bounds before Newton's method (bool, "
    "default True); off for the answer of a nearby problem.";
const char* const LtProblemContext_eclipseBoundaryTerms =
    "With an eclipse model: solve the exact extremal, with the switching terms of the "
    "shadow's moving limits (True, the default), or the simpler one.";
const char* const LtProblemContext_initguessTimeCostate =
    "With eclipses: the guess of the eighth unknown, the initial costate of the elapsed time "
    "(scaled).";
// False tries Newton's method from the guess first and follows the shadow's strength only when
// that fails; True always follows it.
const char* const LtProblemContext_eclipseContinuation =
    "With eclipses: always follow the shadow's strength from 0 to 1 from the guess (True), or "
    "only when Newton's method from the guess fails (False, the default).";
// Worked contrast: 'reference' sets the scalar loop, DOPRI5 (51) and the difference Jacobian on
// one thread. 'fast' restores the defaults above with every core for the difference Jacobian. Any
// other name raises RuntimeError.
const char* const LtProblemContext_applyPreset = R"doc(Sets averagingNodes, vectorisedAveraging, integrationMethod, jacobianThreads and variationalJacobian by name.

Arguments:
    name: 'reference' (the scalar loop, DOPRI5, the difference Jacobian on
        one thread: the way solves ran before the fast paths) or 'fast' (the
        defaults, with every core for a difference Jacobian; the reference
        answers to 1e-8 in dv).

Raises:
    RuntimeError: any other name.

Example:
    >>> c.applyPreset("fast")
)doc";

// --------------------------------------------------------------------------- LtProblemDefinition

const char* const LtProblemDefinition = R"doc(The transfer: central body, spacecraft, initial state, target and terminal constraint.

Class-typed attributes (spacecraft, state0, statef) are references into the
definition: d.spacecraft.mass = 900 changes d.  Defaults are zeros: fill mu,
radius, the spacecraft and both states before solving.

Example:
    >>> d = _main.LtProblemDefinition()
    >>> d.mu, d.radius = 398600.4418e9, 6378137.0
    >>> d.spacecraft = _main.SpacecraftData("sc", _main.ThrusterData(0.5, 29420.0), 1000.0)
    >>> d.state0 = _main.State(7000e3, 0, 0, 0, 0, 0, None, d.mu); d.state0.mass = 1000.0
    >>> d.statef = _main.State(42164e3, 0, 0, 0, 0, 0, None, d.mu)
    >>> d.constraintType = _main.C_ORBIT
)doc";
const char* const LtProblemDefinition_init = "A definition with zero fields.";
// The attribute exists on the class, but with no conversion any read or write raises TypeError.
const char* const LtProblemDefinition_objtype =
    "The objective (minimum time); it has no Python conversion: reading or writing it raises "
    "TypeError.";
const char* const LtProblemDefinition_constraintType =
    "Which target elements are fixed (TerminalConstraintType).";
const char* const LtProblemDefinition_dynamicalFormulation =
    "Element set of the dynamics (OrbitRepresentation; informative).";
const char* const LtProblemDefinition_spacecraft =
    "The spacecraft (SpacecraftData), a reference into the definition.";
const char* const LtProblemDefinition_mu = "Gravitational parameter of the body, m^3/s^2.";
const char* const LtProblemDefinition_cj2 = "J2 of the body (0: no zonal term).";
const char* const LtProblemDefinition_radius = "Reference radius of the body, m.";
const char* const LtProblemDefinition_state0 =
    "Initial state (State) with the initial mass, a reference into the definition.";
const char* const LtProblemDefinition_statef =
    "Target state (State); the constraint type says which of its elements count.";
const char* const LtProblemDefinition_eclipseModel =
    "The Earth's shadow: ECLIPSE_NONE (thrust all the way round, the default), "
    "ECLIPSE_CYLINDRICAL or ECLIPSE_CONICAL (umbra and penumbra).";
// Three shapes are accepted: a date, a date with hours and minutes, and a date with seconds,
// milliseconds and Z. The date places the Sun, so only the eclipse models depend on it.
const char* const LtProblemDefinition_departure =
    "UTC date of departure, ISO 8601 text ('2025-03-20', '2025-03-20T06:30', "
    "'2025-03-20T06:30:00.000Z'); it places the Sun.  ValueError if malformed.";

// --------------------------------------------------------------------------- ThrusterData

const char* const ThrusterData = R"doc(The thruster: thrust and exhaust velocity (constant, full thrust).

Example:
    >>> t = _main.ThrusterData(0.5, 3000 * 9.80665)   # 0.5 N, Isp 3000 s
)doc";
// The second argument is g0 times Isp, not Isp itself: 3000 s times 9.80665 gives 29419.95 m/s,
// the 29420.0 the examples pass.
const char* const ThrusterData_init = "ThrusterData(Fth, g0Isp): thrust in N, exhaust velocity in m/s.";
const char* const ThrusterData_Fth = "Thrust, N.";
const char* const ThrusterData_g0Isp = "Exhaust velocity (g0 times the specific impulse), m/s.";
// eff, maxSEPFth and rscale belong to a solar-electric model; the constant-thrust model keeps them
// without using them.
const char* const ThrusterData_eff = "Efficiency (1; not used by the constant-thrust model).";
const char* const ThrusterData_maxSEPFth =
    "Largest thrust of a solar-electric model, N (not used by the constant-thrust model).";
const char* const ThrusterData_rscale =
    "Reference distance of a solar-electric model (not used by the constant-thrust model).";

// --------------------------------------------------------------------------- SpacecraftData

const char* const SpacecraftData = R"doc(The spacecraft: name, thruster and initial mass.

The dry mass, below which the transfer cannot burn, is 0.15 times the mass
given to the constructor (it has no attribute).

Example:
    >>> sc = _main.SpacecraftData("probe", _main.ThrusterData(0.5, 29420.0), 1000.0)
)doc";
// The dry mass is derived, not stored: a mass of 1000 kg given here sets the floor at 150 kg, the
// point the 'dry-mass-reached' reason names.
const char* const SpacecraftData_init =
    "SpacecraftData(name, propulsion, mass): str, ThrusterData, initial mass in kg.";
const char* const SpacecraftData_name = "Name (str).";
const char* const SpacecraftData_propulsion =
    "The thruster (ThrusterData), a reference into the spacecraft.";
const char* const SpacecraftData_mass = "Initial (wet) mass, kg.";

// --------------------------------------------------------------------------- LtProblemSolution

const char* const LtProblemSolution = R"doc(What a solve found.

solve fills res always and, on success, the figures and the unknowns;
solutionData gives every field, those without an attribute included.

Example:
    >>> s = _main.LtProblemSolution()
    >>> _main.solve(d, c, s, False)
    0
    >>> s.dvcost, s.duration, s.nbRevolutions
)doc";
const char* const LtProblemSolution_init = "An empty solution record.";
const char* const LtProblemSolution_sProblemName = "Name of the problem (str).";
const char* const LtProblemSolution_dvcost = "Velocity increment, m/s.";
// With an eclipse model, duration is thrust and coast together, that is thrustDuration +
// coastDuration.
const char* const LtProblemSolution_duration =
    "Time of flight, days (read only; with eclipses thrust and coast together).";
// A final cumulated longitude of 100 pi gives 100 pi / 2 pi = 50 revolutions.
const char* const LtProblemSolution_nbRevolutions =
    "Revolutions flown: the final cumulated longitude over 2 pi.";
// Same order as initguess, so the list can be written back as the guess for a nearby problem
// without reordering.
const char* const LtProblemSolution_solution =
    "The converged unknowns (costates of a, ex, ey, hx, hy and of the mass, then theta; "
    "scaled units), a new list on each read.";
const char* const LtProblemSolution_finalLongitude =
    "Final longitude (read only; not filled by the solves, 0).";
// res holds the last attempt's code even when the solve fails, so test it with isSolutionUsable
// before relying on solution.
const char* const LtProblemSolution_res =
    "Newton code of the last attempt (see newtonCodeDescription, isSolutionUsable).";
const char* const LtProblemSolution_foundBy =
    "How the guess-free solve found the answer: 'closed-form', 'continuation', "
    "'multi-start'; empty otherwise.";
// stages and attempts stay 0 after a solve with a guess, so a nonzero value marks a guess-free
// solve.
const char* const LtProblemSolution_stages =
    "Newton solves on the path of the guess-free solve's answer (0 otherwise).";
const char* const LtProblemSolution_attempts =
    "Newton solves the guess-free solve made in all (0 otherwise).";
// NaN marks "no eclipse model". A model whose transfer never enters the shadow gives a coast of 0
// instead, so the two cases stay apart.
const char* const LtProblemSolution_thrustDuration =
    "With an eclipse model: days thrusting (NaN without).";
const char* const LtProblemSolution_coastDuration =
    "With an eclipse model: days coasting in the shadow (NaN without).";
const char* const LtProblemSolution_timeCostate =
    "With an eclipse model and its switching terms: the initial costate of the elapsed time, "
    "the eighth unknown (scaled; NaN otherwise).";
// Worked number: a value of 0.1 means each day of launch delay lengthens the flight by 0.1 days.
const char* const LtProblemSolution_launchSensitivity =
    "With an eclipse model and its switching terms: d(time of flight)/d(launch date), days "
    "per day of delay (NaN otherwise).";

// --------------------------------------------------------------------------- State

const char* const State = R"doc(An orbital state: the elements in four representations and the mass.

State() is a zero state; State(a, e, i, aop, raan, M, frame, mu) builds one
from Keplerian elements (a in m, angles in rad, M the mean anomaly, frame
None, mu in m^3/s^2).  The element attributes read the Keplerian set; the
setters keep the element sets consistent with each other.

Example:
    >>> s = _main.State(7000e3, 0.01, 0.5, 0.0, 1.0, 0.0, None, 398600.4418e9)
    >>> s.mass = 1000.0
    >>> s.inclination
    0.5
)doc";
// Every field of a zero state is 0, mass included, so a State() used as state0 needs its elements
// and mass set before solving.
const char* const State_init = "A zero state.";
// M is the mean anomaly, not the true one, and frame must be None.
const char* const State_initKeplerian =
    "From Keplerian elements: a (m), e, i, aop, raan, M (rad, M the mean anomaly), frame "
    "(None), mu (m^3/s^2).";
const char* const State_type = "Representation the state was built from (OrbitRepresentation).";
const char* const State_mass = "Mass, kg.";
const char* const State_setMass = "Sets the mass, kg.";
const char* const State_getSma = "Semi-major axis, m.";
const char* const State_setSma = "Sets the semi-major axis, m.";
const char* const State_setInclination = "Sets the inclination, rad.";
const char* const State_setEccentricity = "Sets the eccentricity.";
const char* const State_setArgumentOfPericenter = "Sets the argument of pericentre, rad.";
const char* const State_setRightAscensionOfAscendingNode =
    "Sets the right ascension of the ascending node, rad.";
const char* const State_sma = "Semi-major axis, m.";
const char* const State_inclination = "Inclination, rad.";
const char* const State_eccentricity = "Eccentricity.";
const char* const State_argumentOfPericenter = "Argument of pericentre, rad.";
const char* const State_rightAscensionOfAscendingNode =
    "Right ascension of the ascending node, rad.";

// --------------------------------------------------------------------------- outcomes

const char* const SolveOutcome = R"doc(What a solve did: why it ended, the work, the output files, warnings.

Returned by solveOutcome and solveAutoOutcome; read only.

Example:
    >>> outcome = _main.solveOutcome(d, c, s, False)
    >>> if not outcome.isSolutionUsable():
    ...     print(outcome.reason, outcome.message)
    >>> if outcome.trajectory.failed:
    ...     print(outcome.trajectory.path, "not written:", outcome.trajectory.error)
)doc";
// reason is always one of outcomeReasonNames(); isSolutionUsable below is true only for 'solved'.
const char* const SolveOutcome_reason =
    "Why the solve ended, one of outcomeReasonNames(): 'solved', 'no-convergence', ...";
// code is solve's 0 or -1, while newtonCode is the NLEQ1 code. A usable newtonCode such as 4 can
// still come with code -1 when the answer check rejects the point ('answer-rejected').
const char* const SolveOutcome_code = "The solve's return: 0 a transfer was found, -1 not.";
const char* const SolveOutcome_newtonCode =
    "Newton code of the solve that gave the answer, or of the last one (LtProblemSolution.res).";
const char* const SolveOutcome_message = "What happened, in a sentence or two, for a person.";
const char* const SolveOutcome_work = "The work done (SolveWork).";
const char* const SolveOutcome_trajectory =
    "The trajectory file asked for and whether it was written (OutputFileStatus).";
const char* const SolveOutcome_report =
    "The report asked for and whether it was written (OutputFileStatus).";
const char* const SolveOutcome_warnings = "What the solve warned about (tuple of str).";
// Reads reason, not newtonCode, so a usable Newton code with a rejected answer gives False here.
const char* const SolveOutcome_isSolutionUsable =
    "True when the solution record holds a transfer (reason 'solved').";
const char* const SolveOutcome_briefReport =
    "One line: the reason, the message and the work.";

// Sums over every attempt and stage, failed ones included, so the counts measure the whole cost of
// the call.
const char* const SolveWork = "The work of a solve, all attempts and stages together; read only.";
const char* const SolveWork_attempts =
    "Newton solves (multi-start restarts and guess-free stages included).";
const char* const SolveWork_stages =
    "Newton solves on the path of the answer (the guess-free solve; 0 otherwise).";
const char* const SolveWork_newtonIterations = "Newton iterations over all solves.";
const char* const SolveWork_residualEvaluations =
    "Shooting-function evaluations (integrations), difference-Jacobian columns included.";
const char* const SolveWork_rhsEvaluations =
    "Averaged right-hand sides evaluated by those integrations.";
// The five keys are attempts, stages, newtonIterations, residualEvaluations and rhsEvaluations,
// the field names above.
const char* const SolveWork_asDict = "The five counts as a dict by name.";

const char* const OutputFileStatus = "One output file a solve was asked to write; read only.";
const char* const OutputFileStatus_path = "The file's name (empty: none was asked for).";
// The file is written beside its target and renamed over it only once complete, so written is true
// only after that replacement. A failure leaves any older file of that name intact.
const char* const OutputFileStatus_written =
    "Whether the whole file was written.  It is written beside its target and replaces it "
    "only then: a file that failed leaves an older one of that name as it was.";
// Both an empty path and a successful write leave error empty, so test requested and written
// rather than error alone.
const char* const OutputFileStatus_error =
    "Why it could not be written: 'could not be opened (<reason>)', 'writing the file "
    "failed', 'no transfer was found', ...; empty when written or not asked for.";
const char* const OutputFileStatus_requested = "Whether a file was asked for.";
// failed is requested and not written: a file never asked for is neither written nor failed.
const char* const OutputFileStatus_failed = "Asked for and not written.";

// --------------------------------------------------------------------------- message scopes

const char* const MessageScope = R"doc(Where the core's text of one thread goes for the duration of a with block.

The base of MessageCollector and MessageSilencer.  Opening a scope (__enter__)
sends the text the core writes on the calling thread, and on the threads it
starts for that call, to the scope; closing it (__exit__) sends it back to the
scope opened before, or to the console.  Scopes of one thread nest; each
Python thread has its own.  A scope may be opened again once closed.
)doc";
// Opening an already open scope raises, so one scope object is never open twice at once; a closed
// scope may be opened again.
const char* const MessageScope_enter =
    "Opens the scope on the calling thread and returns it; RuntimeError if it is open.";
// exit may run on any thread; an exception raised in the block is not swallowed.
const char* const MessageScope_exit =
    "Closes the scope (on whichever thread); exceptions of the block go on.";
const char* const MessageScope_active = "Whether the scope is open.";

// The doctest's first out line is the trajectory file name that readXml prints for that example
// file; it changes if the example's output name changes.
const char* const MessageCollector = R"doc(Collects the core's text of a thread (see MessageScope).

Example:
    >>> with _main.MessageCollector() as text:
    ...     _main.readXml("examples/gto_geo.xml")
    >>> text.out.splitlines()[0]
    '   filename: out/gto_geo_traj.txt'
)doc";
// A collector starts closed and collects nothing until it is entered.
const char* const MessageCollector_init = "A closed collector (the same as collectMessages()).";
const char* const MessageCollector_out = "The standard output's text collected so far (str).";
const char* const MessageCollector_err = "The error stream's text collected so far (str).";
// Mirrors CollectingSink::pieces: consecutive writes to one stream merge, so the list alternates
// between 'out' and 'err'.
const char* const MessageCollector_pieces =
    "Both streams in the order written: a list of ('out' or 'err', text).";

// A silencer keeps no text, so unlike a collector it has nothing to read after the block.
const char* const MessageSilencer = R"doc(Drops the core's text of a thread (see MessageScope).

Example:
    >>> with _main.MessageSilencer():
    ...     _main.solve(d, c, s, True)
)doc";
const char* const MessageSilencer_init = "A closed silencer (the same as silenceMessages()).";

// Unlike the other constants, this one joins adjacent string literals with explicit \n and writes
// its own signature line. 'too-many' appears once, after the first 100 problems, and its text
// gives the count of the rest.
const char* const readXmlChecked =
    "readXmlChecked(filename) -> (definition, context, problems)\n\n"
    "Reads a problem file as readXml does, without printing, and lists what is wrong with\n"
    "it: what readXml passes over in silence or reports only on the console.  definition\n"
    "and context are filled exactly as readXml fills them (up to the keyword that ends the\n"
    "read, when there is one: here it is a problem, not a RuntimeError).  problems is a\n"
    "list, empty for a sound file, of dicts with the keys\n"
    "  kind        'parse-error' (not well-formed XML, or an entity declared),\n"
    "              'unknown-element' (a tag the format does not know), 'unread-element'\n"
    "              (a known tag where it is not read: outside its section, a repeat,\n"
    "              an item the orbit's type ignores), 'missing-section' (spacecraft,\n"
    "              dynamics, ocp, orbit, target, or a part of ocp), 'missing-item',\n"
    "              'bad-number' (a text that is not one finite number: '0.5 N'),\n"
    "              'bad-integer', 'bad-flag' (not yes, no, true or false), 'bad-keyword',\n"
    "              'bad-value' (a negative sma, an ecc beyond 1, a date that does not\n"
    "              exist), 'missing-departure' (eclipses without a date), 'unsupported'\n"
    "              (a Cartesian orbit) or 'too-many' (the count of problems not listed\n"
    "              beyond the first 100)\n"
    "  element     the element's tag ('' for the file as a whole)\n"
    "  line        the line of the element's start tag (0 when not known)\n"
    "  text        the text at fault as written (a number's text, a keyword)\n"
    "  suggestion  for an unknown element, the nearest known tag ('' when none is near)\n"
    "  message     one line naming all of it, beginning 'line N: ' when the line is known\n"
    "Raises ValueError for a file name holding a NUL character.";

// ---------------------------------------------------------------- the osculating dynamics

const char* const fly = R"doc(Fly a solved (averaged) transfer in the osculating dynamics.

Integrates the non-averaged equations of motion in time (Gauss's equations in
equinoctial elements with the true longitude, the full J2 acceleration, the
mass flow) from the initial orbit at its departure true longitude, the thrust
pointed by the minimum-time law with the averaged answer's costates taken at
the same instant of the averaged transfer, at full thrust except in the
Earth's shadow (with an eclipse model: its real geometry, the Sun moving;
the entries and exits are located as events).

Args:
    definition, context, solution: the transfer and its averaged answer (from
        solve or solveAuto).
    pointsPerRevolution (int): samples per revolution of true longitude.
    tolerance (float): relative and absolute tolerance of the integration.
    departureLongitude (float): departure true longitude, rad (NaN: that of
        definition.state0).
    duration (float): seconds to fly (NaN: the averaged time of flight).

Returns:
    dict: names (column names with units: time_s, x_m .. vz_mps in EME2000,
    sma_m, ex, ey, hx, hy, longitude_rad (cumulated true longitude), mass_kg,
    throttle, thrust_t, thrust_n, thrust_w (unit direction along the velocity,
    normal, along the angular momentum), thrust_x .. thrust_z (the same in
    EME2000), altitude_m), values (bytes, rows * len(names) doubles, row-major),
    rows, events (list of dicts: time s, longitude rad, kind 'shadow-entry',
    'shadow-exit', 'penumbra-entry', 'penumbra-exit', 'umbra-entry',
    'umbra-exit', 'impact' or 'dry-mass'), end ('time', 'impact',
    'dry-mass'), time and averagedTime (s), propellant and averagedPropellant
    (kg), finalElements (a m, ex, ey, hx, hy, L rad), finalMass (kg),
    finalPosition (m), finalVelocity (m/s), miss (dict of the differences
    final - target: sma m, ecc, inc rad, raan rad, aop rad (NaN where the
    target leaves them free or undefined), position m and velocity m/s
    against the target orbit at the final true longitude), lowestAltitude
    (m) and lowestAltitudeTime (s), shadowTime (s without thrust in the
    cylinder's shadow), steps, rhsEvaluations, departureLongitude.

Raises:
    RuntimeError: an answer without units or time of flight, settings out of
        range, or an integration that fails (an orbit that stops being
        elliptic).

Example:
    >>> f = _main.fly(d, c, s)
    >>> f["miss"]["position"] / 1e3, f["lowestAltitude"] / 1e3
)doc";

// Besides the nodes' vectors, the unknowns are seven initial costates (a, ex, ey, hx, hy, L and
// the mass) plus the scaled time of flight tau_f. revolutionsPerArc 0 gives single shooting with
// no intermediate nodes. Eclipse models are refused here, as in solveBatch.
const char* const solveExact = R"doc(The exact (non-averaged) minimum-time transfer, refined from an averaged answer.

The same problem (terminal constraint kind, free final time, longitude and
mass) on the osculating dynamics with its costates, by multiple shooting:
the averaged answer is flown (fly) and its states every few revolutions,
with the averaged costates at the same instants, start the nodes; NLEQ1
solves for the initial costates (of a, ex, ey, hx, hy, L and of the mass),
the scaled time of flight and the nodes' vectors, with the exact Jacobian of
the variational equations.  A transfer with an eclipse model is refused.

Args:
    definition, context, solution: the transfer and its averaged answer.
    verbose (bool): print NLEQ1's iteration monitor.
    revolutionsPerArc (float): revolutions per shooting arc (0: single
        shooting).
    tolerance (float): integration tolerance (relative and absolute, scaled).
    newtonTolerance (float): relative precision of the Newton iteration.
    maxIterations (int): Newton iterations allowed.
    pointsPerRevolution (int): samples of the exact trajectory.
    departureLongitude (float): departure true longitude, rad (NaN: that of
        definition.state0).

Returns:
    dict: solved (bool), newtonCode, message, thrust (N), time (s, time of
    flight), propellant (kg), revolutions, averagedTime (s),
    averagedPropellant (kg), unknowns (the initial costates, scaled as the
    averaged unknowns, and the scaled time of flight tau_f), scaling (the
    units), departureLongitude, arcs, newtonIterations, rhsEvaluations,
    residual (largest |residual| at the answer), continuationSteps and
    trajectory (a dict as fly returns, with the costates lambda_sma ..
    lambda_mass as columns).

Raises:
    RuntimeError: an eclipse model, an answer without units, settings out
        of range.

Example:
    >>> e = _main.solveExact(d, c, s)
    >>> e["time"] / 86400, s.duration
)doc";

// Steps are log-uniform in thrust and halved on failure. From 0.1 N to 1 N in two steps, each step
// multiplies the thrust by sqrt(10), about 3.16; a failed step is retried at half that log step,
// about 1.78.
const char* const continueExact = R"doc(Follow an exact transfer to another thrust.

Continuation on the thrust (log-uniform steps, single shooting at each,
steps halved on failure): from the exact answer of definition flown at
fromThrust (its unknowns, scaling and departureLongitude, as solveExact
returns them) to the thrust `thrust` (N).  A transfer too short for an
averaged answer to mean anything (a few revolutions or less) is reached this
way from one at a lower thrust.

Returns:
    dict: as solveExact (solved False with the thrust reached in message when
    the path stalls).

Raises:
    RuntimeError: an eclipse model, a thrust that is not positive;
    ValueError: unknowns or scaling of the wrong length.
)doc";

}  // namespace qvpy::docs
