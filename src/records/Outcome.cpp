/*
 * Turns a solve outcome into text: each reason maps to its fixed name, and BriefReport joins that
 * name, the optional message and the work counters into one line.
 */
#include "records/Outcome.h"

#include <cstdio>

const char* OutcomeReasonName(OutcomeReason reason) {
    switch (reason) {
        case OutcomeReason::Solved: return "solved";
        case OutcomeReason::NotAttempted: return "not-attempted";
        case OutcomeReason::InvalidInput: return "invalid-input";
        case OutcomeReason::NoConvergence: return "no-convergence";
        case OutcomeReason::AnswerRejected: return "answer-rejected";
        case OutcomeReason::DryMassReached: return "dry-mass-reached";
        case OutcomeReason::PropagationFailed: return "propagation-failed";
        case OutcomeReason::WorkBudgetExhausted: return "work-budget-exhausted";
        case OutcomeReason::Exception: return "exception";
    }
    // Reached only by a value outside the listed enumerators, such as one cast from an integer.
    return "unknown";
}

std::string SolveOutcome::BriefReport() const {
    char text[256];
    // The work part goes into a fixed buffer first; snprintf cuts it at 255 characters instead of
    // overrunning.
    std::snprintf(text, sizeof text,
                  " (Newton code %d; %d attempts, %ld iterations, %ld evaluations)", newtonCode,
                  work.attempts, work.newtonIterations, work.residualEvaluations);
    std::string line = OutcomeReasonName(reason);
    if (!message.empty()) line += ": " + message;
    return line + text;
}
