// The solution report: a short XML-like text file, one item per line.
#pragma once

#include "records/LtProblem.h"
#include "shooting/Units.h"

// Writes context.reportFilename.  units: those of the solved problem (the
// longitude is theta / F~; the two scale lines are the thrust-time factor
// and F~).  A file that cannot be opened is silently skipped: the report
// never changes the result of a solve.  A write that fails (a full disk)
// prints "   Failed writing report to file!\n" whatever the verbosity.
// Returns true when the whole report reached the file.
bool writeReport(const LtProblemContext_& context, const LtProblemDefinition& definition,
                 const Units& units, const LtProblemSolution& solution);

// Name of a terminal constraint kind, "N/A" for an unknown value.
const char* constraintName(int constraintType);
