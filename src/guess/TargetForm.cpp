/*
 * Maps constraint kinds to target forms and names, chooses a regular form for circular or
 * equatorial targets, tells which residuals are costate conditions, and builds the matching
 * constraint object. ConstraintOrbitFreeNode keeps the target inclination given to SetTarget, and
 * Evaluate compares the final elements with it.
 */
#include "guess/TargetForm.h"

#include <cmath>

#include "records/LtProblem.h"
#include "shooting/ShootingFactory.h"

const char* targetFormName(TargetForm form) {
    switch (form) {
        case TargetForm::Energy: return "energy";
        case TargetForm::Orbit: return "orbit";
        case TargetForm::SmaEccInc: return "sma-ecc-inc";
        case TargetForm::SmaEccIncAop: return "sma-ecc-inc-aop";
        case TargetForm::SmaEccIncRaan: return "sma-ecc-inc-raan";
        case TargetForm::OrbitFreeNode: return "orbit-free-node";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

TargetForm targetFormOfKind(int kind) {
    switch (kind) {
        case C_ENERGY: return TargetForm::Energy;
        case C_ORBIT: return TargetForm::Orbit;
        case C_SMA_ECC_INC: return TargetForm::SmaEccInc;
        case C_SMA_ECC_INC_AOP: return TargetForm::SmaEccIncAop;
        case C_SMA_ECC_INC_RAAN: return TargetForm::SmaEccIncRaan;
        // OrbitFreeNode has no kind of its own; only regularTargetForm produces it.
        default: throw LtException("Unknown constraint type!");
    }
}

TargetForm regularTargetForm(int kind, double e, double i) {
    const TargetForm form = targetFormOfKind(kind);
    // The thresholds are strict: e equal to CIRCULAR_E counts as not circular.
    const bool circular = e < CIRCULAR_E;
    const bool equatorial = i < EQUATORIAL_I;
    switch (form) {
        case TargetForm::SmaEccInc:
            // e and i fixed, both angles free.
            if (circular) return equatorial ? TargetForm::Orbit : TargetForm::OrbitFreeNode;
            return equatorial ? TargetForm::SmaEccIncRaan : form;
        case TargetForm::SmaEccIncAop:
            // An equatorial orbit has no node: e and the longitude of pericentre
            // fix the whole orbit.  A circular one has no pericentre.
            if (equatorial) return TargetForm::Orbit;
            return circular ? TargetForm::OrbitFreeNode : form;
        case TargetForm::SmaEccIncRaan:
            // For a circular target, hx and hy already fix the plane, so the full Orbit form holds
            // the same orbits.
            return circular ? TargetForm::Orbit : form;
        default:
            return form;
    }
}

bool formFreesNode(TargetForm form) {
    return form == TargetForm::Energy || form == TargetForm::SmaEccInc ||
           form == TargetForm::SmaEccIncAop || form == TargetForm::OrbitFreeNode;
}

bool formFreesPericentre(TargetForm form) {
    return form == TargetForm::Energy || form == TargetForm::SmaEccInc ||
           form == TargetForm::SmaEccIncRaan;
}

// Residuals 5 and 6 are costate conditions in every form. Below that, Energy counts 1 to 4, Orbit
// none, SmaEccInc 3 and 4, and the other forms 4. For OrbitFreeNode, this puts f[4], the node
// transversality hx lambda_hy - hy lambda_hx, among the costate conditions.
bool isCostateResidual(TargetForm form, int k) {
    if (k >= 5) return true;
    switch (form) {
        case TargetForm::Energy: return k >= 1;
        case TargetForm::Orbit: return false;
        case TargetForm::SmaEccInc: return k >= 3;
        default: return k >= 4;
    }
}

std::unique_ptr<TerminalConstraintBase> makeTargetConstraint(TargetForm form) {
    switch (form) {
        case TargetForm::Energy: return MakeTerminalConstraint(C_ENERGY);
        case TargetForm::Orbit: return MakeTerminalConstraint(C_ORBIT);
        case TargetForm::SmaEccInc: return MakeTerminalConstraint(C_SMA_ECC_INC);
        case TargetForm::SmaEccIncAop: return MakeTerminalConstraint(C_SMA_ECC_INC_AOP);
        case TargetForm::SmaEccIncRaan: return MakeTerminalConstraint(C_SMA_ECC_INC_RAAN);
        // This is the one form not built by MakeTerminalConstraint.
        case TargetForm::OrbitFreeNode: return std::make_unique<ConstraintOrbitFreeNode>(7);
    }
    // Returns null for a value outside the enumeration.
    return nullptr;
}

void ConstraintOrbitFreeNode::SetTarget(const State& state) {
    TerminalConstraintBase::SetTarget(state);
    // The base SetTarget runs first; the inclination is kept here because f[3] compares against
    // it.
    targetInclination = state.inclination();
}

bool ConstraintOrbitFreeNode::Evaluate(double, const double y[16], double f[7]) {
    const double a = y[0], ex = y[1], ey = y[2], hx = y[3], hy = y[4];
    const double lhx = y[10], lhy = y[11];
    f[0] = a - targetSma;
    f[1] = ex - targetEx;
    f[2] = ey - targetEy;
    // 2 atan|h| is the inclination, the same formula as inclinationOf.
    f[3] = 2.0 * std::atan(std::sqrt(hx * hx + hy * hy)) - targetInclination;
    f[4] = hx * lhy - hy * lhx;
    f[5] = y[12];
    f[6] = y[13];
    return true;
}
