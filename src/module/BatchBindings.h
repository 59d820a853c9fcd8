// The batch entry of the module: solveBatch, neighbouring transfers solved in
// one call (shooting/BatchSolver.h).
#pragma once

namespace qvpy {
void registerBatchBindings();
}  // namespace qvpy
