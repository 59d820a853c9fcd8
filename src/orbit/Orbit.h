// Abstract orbit of the orbit library: a frame, an epoch, the gravitational
// parameter and a lazily computed Cartesian position/velocity.
#pragma once

#include <cstdint>
#include <optional>

#include "orbit/Frame.h"

// Kind of the angle handed to an orbit constructor.
enum PositionAngle : int32_t {
    MEAN_ANOMALY = 100,
    ECCENTRIC_ANOMALY = 101,
    TRUE_ANOMALY = 102,
    MEAN_LONGITUDE = 103,
    ECCENTRIC_LONGITUDE = 104,
    TRUE_LONGITUDE = 105
};

class Orbit {
public:
    static constexpr int32_t EQUINOCTIAL_KIND = 301;
    static constexpr int32_t KEPLERIAN_KIND = 302;

    virtual double semiMajorAxis() const = 0;
    virtual double ecc() const = 0;
    virtual double inc() const = 0;
    virtual double hx() const = 0;
    virtual double hy() const = 0;
    virtual ~Orbit() = default;
    // Position and velocity from the elements, written into the cache.
    virtual void computeCartesian() const = 0;

    // Copy of the cached coordinates, computed on first use.
    CartesianCoordinates cartesian() const;
    // Mean motion sqrt(mu/|a|)/|a|.
    double meanMotion() const;
    // Kepler's equation M = E - e sin E by Newton's method (at most 100 steps).
    static double Mean2EccentricAnomaly(double M, double e);

    Frame* frame;
    Epoch epoch;
    double mu;
    int32_t orbitKind;

protected:
    Orbit(Frame* f, const Epoch& ep, double muValue, int32_t kind)
        : frame(f), epoch(ep), mu(muValue), orbitKind(kind) {}
    Orbit(const Orbit&) = default;
    Orbit& operator=(const Orbit&) = default;

    // Overwrites position and velocity of the cache; a new cache gets a zero
    // acceleration, an existing one keeps its acceleration.
    void storeCartesian(const Vector3& position, const Vector3& velocity) const;

    // The cache is held by value: "empty" until the first conversion, released with
    // the orbit, and no heap allocation per orbit object.
    mutable std::optional<CartesianCoordinates> cache_;
};
