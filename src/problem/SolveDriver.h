// The solve driver: the minimum-time transfer from a problem definition.
#pragma once

#include "problem/LtProblem.h"

// Solves the transfer.  The definition and the context are copies; the
// solution is filled in place.  Returns 0 when a solution was found, -1 if not.
int solve(LtProblemDefinition definition, LtProblemContext_ context, LtProblemSolution& solution,
          bool verbose);
