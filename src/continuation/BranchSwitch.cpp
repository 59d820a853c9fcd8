/*
 * Pushes x by kick.size along equally spaced angles in the plane of two unknowns and returns at
 * the first push whose solve converges more than apart times size from x in that plane.
 */
#include "continuation/BranchSwitch.h"

#include <cmath>

#include "orbit/Constants.h"

bool switchBranch(const double* x, int n, const BranchKick& kick,
                  const std::function<bool(double angle, double* y)>& solve,
                  const std::function<bool()>& exhausted, double* y) {
    const int i = kick.first, j = kick.second;
    for (int q = 0; q < kick.directions; ++q) {
        if (exhausted && exhausted()) return false;
        const double angle = q * qv::TWO_PI / kick.directions;
        for (int k = 0; k < n; ++k) y[k] = x[k];
        y[i] += kick.size * std::cos(angle);
        y[j] += kick.size * std::sin(angle);
        if (solve(angle, y) && std::hypot(y[i] - x[i], y[j] - x[j]) > kick.apart * kick.size)
            return true;
    }
    return false;
}
