// The forms in which a terminal condition can be posed to the shooting
// problem, and the choice of a regular one.
//
// The user's constraint kinds fix e through e^2, i through 2 atan|h| and the
// argument of pericentre through atan2: at a circular or an equatorial target
// these residuals lose their gradient (e^2 and tan^2(i/2) are flat at zero,
// the angles are undefined) and the transversality conditions of the
// elements they leave free vanish identically, so Newton's Jacobian is
// singular there.  Each kind has, for such a target, an equivalent form that
// fixes the same orbits through smooth residuals: a circular target fixes ex
// and ey, an equatorial one hx and hy.
#pragma once

#include <memory>

#include "dynamics/TerminalConstraint.h"
#include "orbit/Constants.h"

// Below qv::CIRCULAR_E (eccentricity) and qv::EQUATORIAL_I (inclination)
// an orbit counts as a circle or the equator: the e^2- and angle-based
// residuals are then too flat to be solved for.
using qv::CIRCULAR_E;
using qv::EQUATORIAL_I;

enum class TargetForm {
    Energy,         // a                      (C_ENERGY)
    Orbit,          // a, ex, ey, hx, hy      (C_ORBIT)
    SmaEccInc,      // a, e, i                (C_SMA_ECC_INC)
    SmaEccIncAop,   // a, e, argument of pericentre, i (C_SMA_ECC_INC_AOP)
    SmaEccIncRaan,  // a, e, hx, hy           (C_SMA_ECC_INC_RAAN)
    OrbitFreeNode,  // a, ex, ey, i; the node free
};

const char* targetFormName(TargetForm form);

// The form of a constraint kind as the user posed it (kind 0..4); throws
// LtException "Unknown constraint type!" for any other value.
TargetForm targetFormOfKind(int kind);

// The regular form equivalent to `kind` for a target of eccentricity e and
// inclination i (radians): the kind itself when its residuals are smooth
// there, otherwise the form that fixes the same set of orbits.
TargetForm regularTargetForm(int kind, double e, double i);

// Whether the form leaves the node, or the argument of pericentre, free.
bool formFreesNode(TargetForm form);
bool formFreesPericentre(TargetForm form);

// Whether residual k of the form is a costate condition (transversality,
// lambda_L or lambda_m) rather than an equation on the final elements.
bool isCostateResidual(TargetForm form, int k);

std::unique_ptr<TerminalConstraintBase> makeTargetConstraint(TargetForm form);

// Fixes a, ex, ey and the inclination; the node is free.  Turning the node by
// dRaan at fixed ex, ey and i moves only (hx, hy), along (-hy, hx), so the
// transversality condition is hx lambda_hy - hy lambda_hx = 0.  It is the
// regular form of C_SMA_ECC_INC and C_SMA_ECC_INC_AOP for a circular
// inclined target, and of a target whose perigee is held in inertial space
// while the plane is left to turn.
class ConstraintOrbitFreeNode : public TerminalConstraintCommon {
public:
    using TerminalConstraintCommon::TerminalConstraintCommon;
    void SetTarget(const State& state) override;
    bool Evaluate(double s, const double y[16], double f[7]) override;

    double targetInclination = 0.0;
};
