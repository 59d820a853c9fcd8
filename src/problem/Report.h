// The solution report: a short XML-like text file, one item per line.
#pragma once

#include "problem/LtProblem.h"

// Writes context.reportFilename.  A file that cannot be opened is silently
// skipped: the report never changes the result of a solve.  A write that
// fails (a full disk) prints "   Failed writing report to file!\n" whatever
// the verbosity.  Returns true when the whole report reached the file.
bool writeReport(const LtProblemContext_& context, const LtProblemDefinition& definition,
                 const double scale[6], const LtProblemSolution& solution);

// Name of a terminal constraint kind, "N/A" for an unknown value.
const char* constraintName(int constraintType);
