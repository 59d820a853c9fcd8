#include "problem/SolveDriver.h"

int solve(LtProblemDefinition, LtProblemContext_, LtProblemSolution&, bool) {
    throw LtException("solve: not available in this build");
}
