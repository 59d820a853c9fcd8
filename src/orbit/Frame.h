// Time, vectors, rotations and the tree of reference frames.  No computation of
// the system moves between frames: every transform to a parent is the identity.
#pragma once

#include <cstdint>
#include <string>

struct Vector3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

struct CartesianCoordinates {
    Vector3 position;
    Vector3 velocity;
    Vector3 acceleration;
};

struct CalendarDate {
    int32_t year = 2000, month = 1, day = 1, hour = 0, minute = 0;
    double second = 0.0;
};

struct Epoch {
    int32_t timeScale = 0;
    double day = 0.0;
    Epoch() = default;
    Epoch(int32_t scale, double d) : timeScale(scale), day(d) {}
    explicit Epoch(const CalendarDate& date);  // time scale 0, the Julian day
};

// Julian day of a calendar date; kind 1 subtracts the MJD origin, kind 2 the
// Julian day of 2000-01-01 00:00, kind 3 that of 1950-01-01 00:00.
double julianDay(const CalendarDate& date, int kind);

struct Quaternion {
    double q0 = 1.0, q1 = 0.0, q2 = 0.0, q3 = 0.0;
};

struct RotationQuaternion {
    Quaternion q;
    Quaternion qCopy;
    RotationQuaternion() = default;
    // Rotation of `angle` radians about `axis`; a zero axis is refused.
    RotationQuaternion(const Vector3& axis, double angle);
};

struct AngularMotion {
    RotationQuaternion rotation;
    Vector3 rate;
    Vector3 acceleration;
};

struct FrameTransform {
    Epoch epoch;
    std::string name;
    CartesianCoordinates translation;
    AngularMotion rotation;
};

class Frame {
public:
    Frame(const std::string& name, Frame* parent)
        : name_(name), parent_(parent), depth(parent ? parent->depth + 1 : 0) {}
    virtual ~Frame() = default;
    virtual FrameTransform transformToParent() const = 0;

    const std::string& name() const { return name_; }
    Frame* parent() const { return parent_; }

private:
    std::string name_;
    Frame* parent_;

public:
    int32_t depth;
};

class GcrfFrame : public Frame {
public:
    GcrfFrame() : Frame("GCRF", nullptr) {}
    FrameTransform transformToParent() const override;
};

class IcrfFrame : public Frame {
public:
    explicit IcrfFrame(Frame* gcrf) : Frame("ICRF", gcrf) {}
    FrameTransform transformToParent() const override;
};

class Eme2000Frame : public Frame {
public:
    explicit Eme2000Frame(Frame* gcrf) : Frame("EME2000", gcrf) {}
    FrameTransform transformToParent() const override;
};

// The process-wide frames, created when the library is loaded and alive until
// the process ends.
extern Frame* const GCRF;
extern Frame* const ICRF;
extern Frame* const EME2000;
extern const RotationQuaternion IDENTITY_ROTATION;
extern const AngularMotion IDENTITY_ANGULAR_MOTION;
extern const FrameTransform IDENTITY_TRANSFORM;
