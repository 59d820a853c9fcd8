// Reaching a transfer with the Earth's shadow from the same transfer without
// it.  When the shadow is a large part of each revolution (a low orbit), the
// extremal with eclipses is too far from the one without for Newton's method
// to jump.  The shadow's strength epsilon (TDynamicsAveragedEquinoctial::
// SetShadowStrength: the thruster gives 1 - epsilon of its thrust in the
// shadow) joins the two by a path on which the rates are linear in epsilon;
// the extremal is followed from epsilon = 0, the transfer without shadow,
// to epsilon = 1 by the continuation stepper with the shadow's step rule
// (StepAdjuster::ShadowStrength: steps that grow after every converged
// Newton solve and shrink when one fails), each started from the secant
// prediction of the previous two.
#pragma once

#include "continuation/StepAdjuster.h"
#include "newton/NonLinearEquationSolver.h"

class AveragedProblemNlp;
class TDynamicsAveragedEquinoctial;

struct ShadowContinuation {
    // First step in epsilon, the smallest one before giving up, and the
    // Newton tolerance of the intermediate stages (the last one has the
    // caller's).
    double firstStep = 0.25;
    double smallestStep = 1.0 / 256.0;
    double stageTolerance = 1e-7;
    // Print one line per stage.
    bool verbose = false;

    // What a run did.
    int stages = 0;        // Newton solves that converged (epsilon = 0 included)
    int failedStages = 0;  // and that did not
    double reached = 0.0;  // the largest epsilon solved
    int lastCode = 0;      // Newton code of the last solve
    long iterations = 0;   // Newton iterations of all stages

    // x: UnknownCount() unknowns, a start for the transfer without shadow
    // (epsilon = 0; the costate of the elapsed time may start at 0); on
    // success the answer at epsilon = 1, checked with CheckAnswer.  The
    // dynamics is the problem's, its strength is 1 again on return (also
    // after an exception).  rtol and options: those of the final solve.
    bool Run(AveragedProblemNlp& problem, TDynamicsAveragedEquinoctial& dynamics, double* x,
             double rtol, const NleqOptions& options);

    // The step rule of a run: the shadow's, with firstStep and smallestStep.
    StepAdjuster Adjuster() const;
};
