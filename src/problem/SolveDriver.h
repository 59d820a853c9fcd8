// The solve driver: the minimum-time transfer from a problem definition.
#pragma once

#include <functional>

#include "records/LtProblem.h"
#include "records/Outcome.h"
#include "shooting/ShootingFactory.h"
#include "shooting/Units.h"

// Solves the transfer.  The definition and the context are copies; the
// solution is filled in place.  Returns 0 when a transfer was found, -1 if
// not; solution.res always holds the Newton code (an Nleq1Code) of the last
// attempt.  A transfer is an answer with a usable Newton code that passes
// the shooting problem's answer check (theta > 0, residual within
// max(1e-6, 100 rTol), positive propellant) and whose final propagation
// succeeds; anything else is no solution, and multi-start goes on.  A
// definition that describes no transfer raises LtException before any work
// (CheckSolveInput); the initial mass is state0's mass throughout.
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
