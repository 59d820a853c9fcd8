// Terminal constraints of the minimum-time transfer: each turns the state
// vector reached at the end of the averaged integration into seven residuals
// that the shooting problem drives to zero.  The fixed elements give target
// equations; each free element gives its transversality condition (the final
// costate orthogonal to the set of admissible final orbits); the free final
// longitude and the free final mass give lambda_L = 0 and lambda_m = 0.
#pragma once

#include "orbit/State.h"

class TerminalConstraintBase {
public:
    explicit TerminalConstraintBase(int dimension_ = 7) : dimension(dimension_) {}
    virtual ~TerminalConstraintBase() = default;
    virtual void SetTarget(const State& state);
    virtual void SetDistanceUnit(double distanceUnit) = 0;
    // y: the 16-entry state vector at the end; f: the seven residuals.
    virtual bool Evaluate(double s, const double y[16], double f[7]) = 0;
    virtual bool HasJacobian() const = 0;

    int dimension;
    State target;
    double targetSma = 0.0;          // DU after SetDistanceUnit, m before
    double targetSmaPhysical = 0.0;  // m
    double targetEx = 0.0, targetEy = 0.0, targetHx = 0.0, targetHy = 0.0;
};

// What every kind shares: the target semi-major axis is rescaled from its
// physical value (so repeating the call gives the same result), and no kind
// supplies an analytic Jacobian.
class TerminalConstraintCommon : public TerminalConstraintBase {
public:
    using TerminalConstraintBase::TerminalConstraintBase;
    void SetDistanceUnit(double distanceUnit) override {
        targetSma = targetSmaPhysical / distanceUnit;
    }
    bool HasJacobian() const override { return false; }
};

// Fixes the semi-major axis only (the orbital energy); ex, ey, hx, hy are free.
class ConstraintEnergy : public TerminalConstraintCommon {
public:
    using TerminalConstraintCommon::TerminalConstraintCommon;
    void SetTarget(const State& state) override;
    bool Evaluate(double s, const double y[16], double f[7]) override;
};

// Fixes the whole orbit: a, ex, ey, hx, hy.
class ConstraintOrbit : public TerminalConstraintCommon {
public:
    using TerminalConstraintCommon::TerminalConstraintCommon;
    bool Evaluate(double s, const double y[16], double f[7]) override;
};

// Fixes a, e and i; the argument of pericentre and the node are free.
class ConstraintSmaEccInc : public TerminalConstraintCommon {
public:
    using TerminalConstraintCommon::TerminalConstraintCommon;
    void SetTarget(const State& state) override;
    bool Evaluate(double s, const double y[16], double f[7]) override;

    double targetEccSquared = 0.0;
    double targetInclination = 0.0;
};

// Fixes a, e, hx and hy (so i and the node); the argument of pericentre is
// free.  Same targets as ConstraintSmaEccInc, other residuals.
class ConstraintSmaEccIncRaan : public ConstraintSmaEccInc {
public:
    using ConstraintSmaEccInc::ConstraintSmaEccInc;
    bool Evaluate(double s, const double y[16], double f[7]) override;
};

// Fixes a, e, the argument of pericentre and i; the node is free.
class ConstraintSmaExEyInc : public TerminalConstraintCommon {
public:
    using TerminalConstraintCommon::TerminalConstraintCommon;
    void SetTarget(const State& state) override;
    bool Evaluate(double s, const double y[16], double f[7]) override;

    double targetTanHalfIncSquared = 0.0;
    double targetEccSquared = 0.0;
    double targetAop = 0.0;
    double targetRaan = 0.0;  // kept for reference; the node is free
};
