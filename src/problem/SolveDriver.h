// The solve driver: the minimum-time transfer from a problem definition.
#pragma once

#include <functional>

#include "records/LtProblem.h"
#include "records/Outcome.h"
#include "shooting/ShootingFactory.h"
#include "shooting/Units.h"

// Largest residual the answer check of a solve accepts, however loose its
// rTol: 1e-4 of the target's semi-major axis is 4 km at the geostationary
// radius (the default check, 1e-6, is 42 m).
constexpr double MAX_ANSWER_TOLERANCE = 1e-4;

// Solves the transfer.  The definition and the context are copies; the
// solution is filled in place.  Returns 0 when a transfer was found, -1 if
// not; solution.res always holds the Newton code (an Nleq1Code) of the last
// attempt.  A transfer is an answer with a usable Newton code that passes
// the shooting problem's answer check (theta > 0, residual within
// max(1e-6, min(100 rTol, MAX_ANSWER_TOLERANCE)), positive propellant) and
// whose final propagation succeeds; anything else is no solution, and
// multi-start goes on.  A definition that describes no transfer raises
// LtException before any work (CheckSolveInput); the initial mass is
// state0's mass throughout.
//
// An initial orbit already on the target (the constraint's residuals at it
// within the answer check's tolerance) is the transfer of zero time and zero
// propellant: 0, with no Newton solve.  The attempts share the context's
// work budget (maxRhsEvaluations); when it is spent the solve ends with
// -1 and "no solution found: the work budget is spent" on the console
// whatever verbose says.  When every attempt fails and some of its
// trajectories reached the dry mass, the transfer is solved once more
// without the dry-mass stop: the propellant it needs is then known (and when
// it needs no more than there is, that transfer is the answer).
int solve(LtProblemDefinition definition, LtProblemContext_ context, LtProblemSolution& solution,
          bool verbose);

// The same, reporting what it did in `outcome`: why it ended, with a
// sentence for a person, the work, whether the trajectory file and the
// report were written (and why not) and warnings.  Exceptions still reach
// the caller, the outcome filled first: InvalidInput for a definition or
// context refused before any work, Exception for an error after it.
int solve(LtProblemDefinition definition, LtProblemContext_ context, LtProblemSolution& solution,
          bool verbose, SolveOutcome& outcome);

// What a solve does once its unknowns x (n of them: 7, or 8 with the time
// costate of the shadow) are found: propagates them as the final solution
// (with `dynamics`, writing the trajectory file of `output`), fills the
// figures of the solution record, prints the summary when verbose (then
// extraSummary, when given) and writes the report.  False when the
// propagation fails or gives no transfer (the record's figures are then
// left as they were).  When outcome is not null it receives the reason and
// message of the end (Solved or PropagationFailed), the state of both
// files and a warning for each file asked for and not written.
bool CompleteSolution(const LtProblemDefinition& definition, const DynamicsSpec& dynamics,
                      const OutputSettings& output, const double* x, int n, const Units& units,
                      LtProblemSolution& solution, bool verbose,
                      const std::function<void()>& extraSummary = {},
                      SolveOutcome* outcome = nullptr);

// The answer check's tolerance of a solve with Newton precision rTol:
// max(1e-6, min(100 rTol, MAX_ANSWER_TOLERANCE)), in the units of the
// shooting problem's residuals.
double SolveAnswerTolerance(double rTol);

// Whether the initial orbit already satisfies the definition's terminal
// constraint: every residual of the constraint at the initial orbit (with
// zero costates, where the transversality conditions hold) within
// `tolerance`, in the shooting problem's units.
bool StartsOnTarget(const LtProblemDefinition& definition, double tolerance);

// The transfer of zero time and zero propellant from an initial orbit that
// is on the target: fills the solution record (figures 0, the final state
// the initial one, the unknowns 0, the scale factors of the solve), writes
// the trajectory file (its one sample, the initial point) and the report,
// prints the summary when verbose and fills the outcome (Solved).
// Returns 0.
int CompleteZeroTransfer(const LtProblemDefinition& definition, const LtProblemContext_& context,
                         LtProblemSolution& solution, bool verbose, SolveOutcome& outcome);
