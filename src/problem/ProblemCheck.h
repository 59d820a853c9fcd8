// Checks of a transfer definition before anything is integrated: a value
// that cannot describe a transfer is refused with a message naming its field.
#pragma once

#include "records/LtProblem.h"

// Largest output density (points per revolution) a solve accepts: the
// trajectory recording refuses more than 2e7 samples in all, which a single
// revolution at a higher density already exceeds.
constexpr double MAX_OUTPUT_POINTS_PER_REVOLUTION = 2.0e7;

// Throws LtException "Invalid problem definition: <field> must be <rule>
// (got <value>)" for the first field that fails:
//   mu, radius, spacecraft.propulsion.Fth, spacecraft.propulsion.g0Isp:
//       finite and positive; cj2 finite;
//   state0.mass finite (a mass below 1e-14 kg keeps the dynamics' own
//       message); spacecraft.dryMass finite and below state0.mass (zero or
//       negative arms no dry-mass event);
//   state0 and statef: semi-major axis finite and positive, eccentricity
//       finite and below 1, inclination elements finite;
//   context.outputFormat one of D_KEPLERIAN, D_CARTESIAN, D_EQUINOCTIAL,
//       D_EQUINOCTIAL_SMA; context.outputNbOfPoints at most
//       MAX_OUTPUT_POINTS_PER_REVOLUTION.
// spacecraft.mass is not read: the initial mass is state0.mass.
void CheckSolveInput(const LtProblemDefinition& definition, const LtProblemContext& context);
