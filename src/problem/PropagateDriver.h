// The propagate driver: integrates a transfer from given initial costates and
// writes its trajectory file.
#pragma once

#include "problem/LtProblem.h"

// finalState: null or 16 doubles receiving the final state vector; scale: the
// six scale factors DU, mu_ref, MU, F~, VU and MU*VU/Fth.  Returns the
// propagation code (positive on success, 0 when the propagation raised).
int propagate(const LtProblemDefinition& definition, const LtProblemContext_& context, bool verbose,
              double* finalState, const double scale[6]);
