// Switching to another branch of solutions at a point where the one followed
// ends or turns away: Newton's method from the solution pushed a fixed
// length along equally spaced directions in the plane of two unknowns, until
// one converges to a solution clearly apart from the one it left.
#pragma once

#include <functional>

struct BranchKick {
    int first = 0;          // the two unknowns pushed
    int second = 1;
    double size = 0.0;      // length of the push
    int directions = 4;     // tried in order from angle 0, counter-clockwise
    double apart = 0.1;     // a new solution lies more than this fraction of
                            // `size` from the old one in that plane
};

// From the solution x (n unknowns): for each direction (angle in radians)
// while `exhausted` (when given) says there is work left, `solve(angle, y)`
// runs Newton's method in place on y = x pushed along it and says whether it
// converged.  True with y holding the first solution apart from x; y is
// scratch space of n values.
bool switchBranch(const double* x, int n, const BranchKick& kick,
                  const std::function<bool(double angle, double* y)>& solve,
                  const std::function<bool()>& exhausted, double* y);
