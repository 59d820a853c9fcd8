// The solve driver: the minimum-time transfer from a problem definition.
#pragma once

#include <functional>

#include "records/LtProblem.h"
#include "records/Outcome.h"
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

// Work done by one solve.
struct SolveStatistics {
    int attempts = 0;                // Newton attempts (multi-start restarts included)
    long newtonIterations = 0;
    long residualEvaluations = 0;    // shooting-function evaluations (Jacobian columns included)
    long rhsEvaluations = 0;         // averaged right-hand sides of those evaluations
};

// The same, also reporting the work done when stats is not null.
int solve(LtProblemDefinition definition, LtProblemContext_ context, LtProblemSolution& solution,
          bool verbose, SolveStatistics* stats);

// The same, reporting what it did (why it ended, the work, the output files
// written, warnings) in `outcome`.
int solve(LtProblemDefinition definition, LtProblemContext_ context, LtProblemSolution& solution,
          bool verbose, SolveOutcome& outcome);

// What a solve does once its unknowns x (n of them: 7, or 8 with the time
// costate of the shadow) are found: propagates them as the final solution
// (writing the trajectory file of the context), fills the figures of the
// solution record, prints the summary when verbose (then extraSummary, when
// given) and writes the report.  False when the propagation fails or gives
// no transfer (the record's figures are then left as they were).
bool CompleteSolution(const LtProblemDefinition& definition, LtProblemContext_ context,
                      const double* x, int n, const Units& units, LtProblemSolution& solution,
                      bool verbose, const std::function<void()>& extraSummary = {});
