// What a solve or a propagation did, as data: whether it found a transfer
// and why not, the work it did, which output files it wrote and what it
// warned about.  Callers read this record instead of the console text (which
// goes to the message sink of the calling thread, see messages/Messages.h).
#pragma once

#include <string>
#include <vector>

// Why a solve ended.  Each value has a stable name (OutcomeReasonName) that
// the Python package and the command line show and test against.
enum class OutcomeReason {
    Solved,             // a transfer was found, checked and propagated
    NotAttempted,       // nothing has run yet
    InvalidInput,       // the definition or the context was refused before any work
    NoConvergence,      // Newton's method found no root from the start(s) it had
    AnswerRejected,     // Newton returned a point that is no transfer (the answer check)
    DryMassReached,     // the transfer needs more propellant than there is above the dry mass
    PropagationFailed,  // the final propagation of the answer failed
    WorkBudgetExhausted,// the work allowed to the solve was spent
    Exception           // an error of the dynamics or of the integration ended every attempt
};

// "solved", "not-attempted", "invalid-input", "no-convergence",
// "answer-rejected", "dry-mass-reached", "propagation-failed",
// "work-budget-exhausted", "exception".
const char* OutcomeReasonName(OutcomeReason reason);

// One output file a call was asked to write.
struct OutputFileStatus {
    std::string path;    // empty: not asked for
    bool written = false;
    std::string error;   // why it could not be written (empty when written or not asked for)

    bool requested() const { return !path.empty(); }
    bool failed() const { return requested() && !written; }
};

// The work of a solve (all attempts and stages).
struct SolveWork {
    int attempts = 0;               // Newton solves (multi-start restarts, stages included)
    int stages = 0;                 // Newton solves on the path of the answer (guess-free)
    long newtonIterations = 0;
    long residualEvaluations = 0;   // shooting-function evaluations (Jacobian columns included)
    long rhsEvaluations = 0;        // averaged right-hand sides of those evaluations
};

struct SolveOutcome {
    OutcomeReason reason = OutcomeReason::NotAttempted;
    int code = -1;        // the solve's return: 0 found, -1 not
    int newtonCode = 0;   // the Newton code of the solve that gave the answer, or of the last one
    std::string message;  // one or two sentences that say what happened, for a person
    SolveWork work;
    OutputFileStatus trajectory;
    OutputFileStatus report;
    std::vector<std::string> warnings;

    // True when the solution record holds a transfer.
    bool IsSolutionUsable() const { return reason == OutcomeReason::Solved; }
    // One line: the reason, the message and the work.
    std::string BriefReport() const;
};
