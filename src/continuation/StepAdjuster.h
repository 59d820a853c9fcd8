// How a continuation step changes after each trial: grown after a corrector
// that converged (in few iterations, where the rule asks for that), shrunk
// after one that failed, and given up below a smallest step.  One rule for
// every homotopy; each homotopy names its numbers (a preset) here.
#pragma once

#include <climits>

struct StepAdjuster {
    double firstStep = 1.0;
    double minimumStep = 1.0 / 256.0;  // a failure that shrinks the step below this stalls
    double growth = 2.0;               // factor after a converged step ...
    long growWithin = 3;               // ... whose corrector took at most this many iterations
    double shrink = 0.5;               // factor after a failed step
    // A step cut short to end on the path's end shrinks from its cut length
    // when it fails (else from its own length).
    bool shrinkFromCut = true;
    // The step after the path was resumed on another branch, as a fraction of
    // what is left of the path (at least minimumStep).
    double resumeFraction = 0.25;

    double increase(double h, long iterations) const {
        return iterations <= growWithin ? h * growth : h;
    }
    double decrease(double h) const { return h * shrink; }
    bool tooSmall(double h) const { return !(h >= minimumStep); }  // NaN too

    // The geometry of the guess-free paths (plane, node, eccentricities,
    // J2): the whole segment first, doubled after a step that took at most
    // three Newton iterations, halved down to 1/256.
    static StepAdjuster GeometryPath() { return StepAdjuster{}; }

    // The shadow's strength: a quarter first, half as much again after every
    // converged step, halved down to 1/256.
    static StepAdjuster ShadowStrength() {
        StepAdjuster a;
        a.firstStep = 0.25;
        a.growth = 1.5;
        a.growWithin = LONG_MAX;
        a.shrinkFromCut = false;
        return a;
    }

    // Pseudo-arclength along a branch: the first step is the chord between
    // the two points the branch starts from (firstStep), half as much again
    // after a step of at most three iterations, halved down to a thousandth
    // of the chord.
    static StepAdjuster Arclength(double chord) {
        StepAdjuster a;
        a.firstStep = chord;
        a.minimumStep = 1e-3 * chord;
        a.growth = 1.5;
        return a;
    }
};
