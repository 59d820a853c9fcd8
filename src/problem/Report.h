// The solution report: a short XML-like text file, one item per line.
#pragma once

#include "records/LtProblem.h"
#include "records/Outcome.h"
#include "shooting/Units.h"

// Writes output.reportFilename.  units: those of the solved problem (the
// longitude is theta / F~; the two scale lines are the thrust-time factor
// and F~).  A file that cannot be opened is silently skipped: the report
// never changes the result of a solve.  A write that fails (a full disk)
// prints "   Failed writing report to file!\n" whatever the verbosity.
// Returns true when the whole report reached the file; *status, when not
// null, says the same with the reason of a failure.
bool writeReport(const OutputSettings& output, const LtProblemDefinition& definition,
                 const Units& units, const LtProblemSolution& solution,
                 OutputFileStatus* status = nullptr);

// Name of a terminal constraint kind, "N/A" for an unknown value.
const char* constraintName(int constraintType);
