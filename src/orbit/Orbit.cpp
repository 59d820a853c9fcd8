/*
 * Supplies the shared Orbit methods: lazy access to the Cartesian cache, the mean motion and a
 * standalone Kepler solver.
 */
#include "orbit/Orbit.h"
#include "messages/Messages.h"

#include <cmath>
#include <cstdio>

CartesianCoordinates Orbit::cartesian() const {
    // computeCartesian fills cache_ through storeCartesian, so later calls copy the cache without
    // recomputing.
    if (!cache_) computeCartesian();
    return *cache_;
}

double Orbit::meanMotion() const {
    // Taking |a| lets hyperbolic orbits (a < 0) use this too.
    const double a = std::fabs(semiMajorAxis());
    return std::sqrt(mu / a) / a;
}

double Orbit::Mean2EccentricAnomaly(double M, double e) {
    double E = M + e * std::cos(M);
    double En = E;
    for (int iter = 0; iter < 100; ++iter) {
        En = E - (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
        if (std::fabs(E - En) <= 1e-13) return En;
        E = En;
    }
    // Reached after 100 steps without convergence: prints a note and returns the last iterate
    // instead of raising.
    qv::print("\tOrbit::Mean2EccentricAnomaly: maxiter\n");
    return En;
}

void Orbit::storeCartesian(const Vector3& position, const Vector3& velocity) const {
    if (!cache_) cache_.emplace();  // zero acceleration
    cache_->position = position;
    cache_->velocity = velocity;
}
