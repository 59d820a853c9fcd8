// Follows a branch of extremals of the transfer family through its turning
// points: pseudo-arclength continuation on z = (x, t), the seven unknowns and
// the family parameter, with the arclength condition
//     tau . (z - z_k) = ds    (tau the unit secant of the last two points)
// as an eighth equation, solved by NLEQ1.  Where the parameter t alone
// stalls (the branch folds back, dt/ds = 0), the branch is followed on until
// it comes forward again and crosses t = 1.  (Keller's pseudo-arclength
// method with a secant predictor; E. Allgower, K. Georg, Introduction to
// Numerical Continuation Methods, SIAM 2003, chapter 2.)
#pragma once

#include "guess/ShootingFunction.h"

struct ArclengthResult {
    bool reached = false;  // z crossed t = 1
    double z[8] = {};      // the last point of the branch before the crossing (x, t)
    double zPrevious[8] = {};
    int steps = 0;          // points solved on the branch
    int attempts = 0;       // Newton solves
    long evaluations = 0;
    long rhs = 0;
};

// From two solved points (xa at ta, xb at tb > ta) of the segment from
// `from` to `to` (one J2, one form), follows the branch; at most maxSteps
// points.  verbose prints one line per point.
ArclengthResult trackArclength(ShootingFunction& shooting, const TransferPoint& from,
                               const TransferPoint& to, double ta, const double xa[7], double tb,
                               const double xb[7], int maxSteps, bool verbose);
