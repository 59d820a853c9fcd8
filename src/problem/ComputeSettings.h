// The compute settings of a context (averaging rule and kernel, integrator,
// Jacobian threads, clamping of the guess) checked and applied to the
// objects of a solve or a propagation.
#pragma once

#include "records/LtProblem.h"

class TDynamicsAveragedEquinoctial;
struct ShootingOptions;

// Throws LtException naming the field when a setting is out of range.
void CheckComputeSettings(const LtProblemContext& context);
// The averaging rule and kernel of the context.
void ApplyComputeSettings(const LtProblemContext& context, TDynamicsAveragedEquinoctial& dynamics);
// The integrator, the Jacobian threads and the clamping of the guess.
void ApplyComputeSettings(const LtProblemContext& context, ShootingOptions& options);
// The Earth's shadow of the definition (model, departure date) and the
// context's choice of extremal, given to the dynamics.
void ApplyShadow(const LtProblemDefinition& definition, const LtProblemContext& context,
                 TDynamicsAveragedEquinoctial& dynamics);
