// Follows a branch of extremals of the transfer family through its turning
// points: the fold follower (continuation/ArclengthFollower.h) on the seven
// unknowns of the shooting problem and the family parameter t of one segment
// (one J2, one form), each point a real transfer (positive final longitude).
#pragma once

#include "continuation/ArclengthFollower.h"
#include "guess/ShootingFunction.h"

struct ArclengthResult {
    ArclengthRun branch;    // the points followed (z = (x, t), eight values)
    long evaluations = 0;   // integrations
    long rhs = 0;           // and their averaged right-hand sides
};

// From two solved points (xa at ta, xb at tb > ta) of the segment from
// `from` to `to` (one J2, one form), follows the branch; at most maxSteps
// points.  verbose prints one line per point.
ArclengthResult trackArclength(ShootingFunction& shooting, const TransferPoint& from,
                               const TransferPoint& to, double ta, const double xa[7], double tb,
                               const double xb[7], int maxSteps, bool verbose);
