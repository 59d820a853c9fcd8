// The solution report: a short XML-like text file, one item per line.
#pragma once

#include "records/LtProblem.h"
#include "records/Outcome.h"
#include "shooting/Units.h"

// Writes output.reportFilename.  units: those of the solved problem (the
// longitude is theta / F~; the two scale lines are the thrust-time factor
// and F~).  The report is written beside its target and moved over it when
// complete (OutputFile), so a failure leaves an existing report as it was.
// A report that cannot be opened or written (a missing directory, a full
// disk) prints "   Failed writing report to file!\n" whatever the
// verbosity; it never changes the result of a solve.  Returns true when the
// whole report reached the file; *status, when not null, says the same with
// the reason of a failure ("could not be opened (<why>)", "writing the file
// failed").
bool writeReport(const OutputSettings& output, const LtProblemDefinition& definition,
                 const Units& units, const LtProblemSolution& solution,
                 OutputFileStatus* status = nullptr);

// Name of a terminal constraint kind, "N/A" for an unknown value.
const char* constraintName(int constraintType);
