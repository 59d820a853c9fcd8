/*
 * Implements the Julian day of a calendar date, rotation quaternions built from an axis and an
 * angle, and the fixed frames. Each of the three frames answers transformToParent with a copy of
 * IDENTITY_TRANSFORM. That global is defined at the end of this file, after the identity rotation
 * and motion it is built from.
 */
#include "orbit/Frame.h"

#include <cmath>
#include <cstdio>

#include "orbit/Constants.h"
#include "orbit/QuorvelLibException.h"

Epoch::Epoch(const CalendarDate& date) : timeScale(0), day(julianDay(date, 0)) {}

double julianDay(const CalendarDate& date, int kind) {
    const int32_t m = date.month;
    // January and February are counted with the previous year, as the integer day count n below
    // requires.
    const int32_t y = m <= 2 ? date.year - 1 : date.year;
    const int32_t c = y / 100;
    const int32_t n = ((m <= 2 ? 1379 : -457) + 153 * m) / 5 + ((y - 100 * c) * 1461) / 4 +
                      (c * 146097) / 4 + date.day + 1721119;
    // The fraction of the day comes from hours, minutes and seconds. Subtracting 0.5 makes the
    // Julian day start at noon.
    const double jd =
        n + ((date.hour * 60 + date.minute) * 60 + date.second) / 86400.0 - 0.5;
    // Any kind other than 1, 2 or 3 returns the plain Julian day; the Epoch constructor asks for
    // it with kind 0.
    switch (kind) {
        case 1: return jd - qv::MJD_ORIGIN_JD;
        case 2: return jd - qv::JD_2000_0H;
        case 3: return jd - qv::JD_1950_0H;
        default: return jd;
    }
}

RotationQuaternion::RotationQuaternion(const Vector3& axis, double angle) {
    const double norm = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // The vector part is divided by the norm to use a unit axis, so an axis shorter than EPS is
    // refused.
    if (norm < qv::EPS) {
        char text[256];
        std::snprintf(text, sizeof(text),
                      "RotationQuaternion: ZERO_NORM_FOR_ROTATION_AXIS, angle=%f, axis=[%f, %f, %f]",
                      angle, axis.x, axis.y, axis.z);
        throw QuorvelLibException(text);
    }
    // Uses the negated half angle: q0 = cos(angle/2) and the vector part is -sin(angle/2) times
    // the unit axis. Example: angle 0 gives (1, 0, 0, 0), which IDENTITY_ROTATION relies on.
    const double h = -0.5 * angle;
    const double s = std::sin(h) / norm;
    q.q0 = std::cos(h);
    q.q1 = s * axis.x;
    q.q2 = s * axis.y;
    q.q3 = s * axis.z;
    qCopy = q;
}

FrameTransform GcrfFrame::transformToParent() const { return IDENTITY_TRANSFORM; }
FrameTransform IcrfFrame::transformToParent() const { return IDENTITY_TRANSFORM; }
FrameTransform Eme2000Frame::transformToParent() const { return IDENTITY_TRANSFORM; }

namespace {
FrameTransform makeIdentityTransform(const AngularMotion& motion) {
    FrameTransform t;
    // The translation stays zero and the epoch is J2000 on time scale 0.
    t.epoch = Epoch(0, qv::JD_J2000);
    t.name = "Identity";
    t.rotation = motion;
    return t;
}
AngularMotion makeIdentityMotion(const RotationQuaternion& r) {
    AngularMotion m;
    m.rotation = r;
    return m;
}
}  // namespace

// Definition order fixes the construction order within this file: the three
// frames first (GCRF, ICRF, EME2000), then the identity rotation, motion and
// transform, each built from the one before.
Frame* const GCRF = new GcrfFrame();
Frame* const ICRF = new IcrfFrame(GCRF);
Frame* const EME2000 = new Eme2000Frame(GCRF);
const RotationQuaternion IDENTITY_ROTATION(Vector3{1.0, 0.0, 0.0}, 0.0);
const AngularMotion IDENTITY_ANGULAR_MOTION = makeIdentityMotion(IDENTITY_ROTATION);
const FrameTransform IDENTITY_TRANSFORM = makeIdentityTransform(IDENTITY_ANGULAR_MOTION);
