// Checks of a transfer definition before anything is integrated: a value
// that cannot describe a transfer is refused with a message naming its field.
#pragma once

#include "records/LtProblem.h"

// Largest output density (points per revolution) a solve accepts: the
// trajectory recording refuses more than 2e7 samples in all, which a single
// revolution at a higher density already exceeds.
constexpr double MAX_OUTPUT_POINTS_PER_REVOLUTION = 2.0e7;

// Largest J2 accepted: Saturn's, the largest of the planets, is 0.0163; a
// body with J2 near 0.1 would be a flattened disc that no secular
// first-order term describes.
constexpr double MAX_J2 = 0.1;

// Largest rTol accepted: the Newton solver takes 0.1 as its largest
// meaningful relative precision (it lowers anything above to 0.1), so a
// larger value is no precision at all; an rTol of 1 or 1e30 was a slip.
constexpr double MAX_RELATIVE_TOLERANCE = 0.1;

// Throws LtException "Invalid problem definition: <field> must be <rule>
// (got <value>)" for the first field that fails:
//   mu, radius, spacecraft.propulsion.Fth, spacecraft.propulsion.g0Isp:
//       finite and positive; cj2 between 0 and MAX_J2;
//   state0.mass finite and not negative (a mass below 1e-14 kg keeps the
//       dynamics' own message); spacecraft.dryMass finite and below
//       state0.mass (zero or negative arms no dry-mass event);
//   state0 and statef: the Keplerian elements finite, semi-major axis
//       positive, eccentricity below 1, inclination elements finite;
//   context: rTol finite, positive and at most MAX_RELATIVE_TOLERANCE,
//       maxIter at least 1, verbose from 0 to 6,
//       initGuessMultiStartMaxAttempts not negative, maxRhsEvaluations
//       positive, the guess (initguess, initguess_duration) finite;
//       outputFormat one of D_KEPLERIAN, D_CARTESIAN, D_EQUINOCTIAL,
//       D_EQUINOCTIAL_SMA; outputNbOfPoints at most
//       MAX_OUTPUT_POINTS_PER_REVOLUTION.
// And "Invalid problem definition: state0 passes inside the central body:
// ..." (or statef) when the orbit's perigee radius a(1 - e) is below the
// body's radius; for a C_ENERGY target, whose shape is free, when its
// semi-major axis is.  A semi-major axis that would be outside the body read
// as kilometres gets a hint that it is in metres.
// spacecraft.mass is not read: the initial mass is state0.mass.
void CheckSolveInput(const LtProblemDefinition& definition, const LtProblemContext& context);
