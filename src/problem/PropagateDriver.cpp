#include "problem/PropagateDriver.h"

int propagate(const LtProblemDefinition&, const LtProblemContext_&, bool, double*, const double*) {
    throw LtException("propagate: not available in this build");
}
