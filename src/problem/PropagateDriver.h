// The propagate driver: integrates a transfer from given initial costates and
// writes its trajectory file as the integration goes; and the same
// integration handing the trajectory's columns back in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "records/LtProblem.h"
#include "records/Outcome.h"
#include "shooting/ShootingFactory.h"

// finalState: null or 16 doubles receiving the final state vector; scale: the
// six scale factors DU, mu_ref, MU, F~, VU and MU*VU/Fth.  Returns the
// propagation code (positive on success, 0 when the propagation raised).
int propagate(const LtProblemDefinition& definition, const LtProblemContext_& context, bool verbose,
              double* finalState, const double scale[6]);

// The same, telling whether the trajectory file of the context was written
// (and why not) in *trajectory when it is not null.
int propagate(const LtProblemDefinition& definition, const LtProblemContext_& context, bool verbose,
              double* finalState, const double scale[6], OutputFileStatus* trajectory);

// The propagation itself, from the settings resolved out of a context: the
// dynamics, the output settings, and the unknowns x in unknown order (six
// costates, theta, then the initial costate of the elapsed time, read with a
// shadow only).  Prints, writes and returns as propagate does.
int propagateUnknowns(const LtProblemDefinition& definition, const DynamicsSpec& dynamics,
                      const OutputSettings& output, const double x[8], const double scale[6],
                      bool verbose, double* finalState, OutputFileStatus* trajectory);

// The trajectory of the transfer of zero time (an initial orbit on the
// target): its initial point alone, with zero costates, throttle and thrust
// direction (there is none).  Writes the trajectory file of `output` (one
// sample line) as propagateUnknowns does, fills finalState (16 entries, the
// initial state in metres and kilograms) and returns 1.
int propagateZeroTransfer(const LtProblemDefinition& definition, const DynamicsSpec& dynamics,
                          const OutputSettings& output, const double scale[6], bool verbose,
                          double* finalState, OutputFileStatus* trajectory);

// The columns of a trajectory in memory: names (with units) and the values,
// row-major, rows * names.size() doubles.
struct TrajectoryData {
    std::vector<std::string> names;
    std::vector<double> values;
    std::size_t rows = 0;
};

// Integrates the transfer from the unknowns x (costates and theta, unknown
// order) in the units `scale` exactly as the propagate driver does with a
// context holding x as its guess, and returns the values its trajectory file
// would hold (context.outputFormat, outputCostates, outputNbOfPoints).  The
// unknowns of the transfer of zero time (all zero) give its one sample.  The
// output file and report names of the context are ignored.  Raises
// LtException for a format without layout and whatever the propagation
// raises.
TrajectoryData propagateTrajectory(const LtProblemDefinition& definition,
                                   const LtProblemContext_& context, const double x[7],
                                   const double scale[6]);

// The same into a caller's buffer, so the values are never held twice: a
// first integration only counts the samples, then `allocate`(rows, names)
// returns room for rows * names.size() doubles and a second integration fills
// it.  Returns the number of rows.
using TrajectoryAllocator =
    std::function<double*(std::size_t rows, const std::vector<std::string>& names)>;
std::size_t propagateTrajectory(const LtProblemDefinition& definition,
                                const LtProblemContext_& context, const double x[7],
                                const double scale[6], const TrajectoryAllocator& allocate);
