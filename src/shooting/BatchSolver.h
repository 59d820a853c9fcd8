// Neighbouring transfers solved one after the other in one call: each starts
// from predictions out of the answers of those solved before it (the
// neighbour's answer, a secant, a parallelogram, as the caller composes
// them), Newton's method with a variational Jacobian at the start and rank-1
// updates after it, and its figures come from the answer check's trajectory
// (no final propagation, no file).  What a sweep of a trade study does for each point, without the
// work around a single solve.
#pragma once

#include <string>
#include <vector>

#include "records/LtProblem.h"

// index refers to the seeds (0 .. S-1, answers known beforehand) and then to
// the batch's transfers (S + k for transfer k).
struct BatchTerm {
    int index = 0;
    double weight = 1.0;
};
// A predicted start: sum of weight * unknowns over its terms.  Usable when
// every term refers to a seed or to an earlier transfer with an answer.
using BatchPrediction = std::vector<BatchTerm>;

struct BatchOptions {
    ComputeSettings compute;
    // Newton's precision and iteration limit of every attempt.
    double rTol = 1e-8;
    int maxIter = 20;
    // The first Jacobian of each attempt is the last one computed for the
    // transfer before (computed afresh when that attempt fails).  Off by
    // default: with rank-1 updates after it, a Jacobian of the transfer's
    // own at the start converges in fewer iterations than one of a
    // neighbour, and costs less in all.
    bool reuseJacobian = false;
    // Newton's rank-1 (Broyden) updates in place of a new Jacobian after a
    // step that contracted well: a warm start from a good prediction then
    // takes one Jacobian.
    bool rank1Updates = true;
    // Tolerance of the variational Jacobians: warm starts from good
    // predictions need less of the Jacobian than a cold start.
    double jacobianTolerance = 1e-5;
    // The answer is the last iterate Newton's method evaluated, when its
    // residual passes the answer check (its figures are then at hand),
    // rather than that iterate corrected once more without an evaluation,
    // as Newton's method returns it: the two are within the Newton
    // precision of each other, and the check of the corrected point would
    // cost one more integration.
    bool answerAtLastIterate = true;
    // Stop after the first transfer that none of its starts solves (its
    // result included): the caller solves it another way and goes on.
    bool stopAtFailure = true;
};

struct BatchResult {
    bool converged = false;
    int code = -1;         // Newton code of the last attempt; -1 when none ran to its end
    int start = -1;        // which prediction gave the answer; -1 none
    int attempts = 0;      // Newton solves
    long iterations = 0;   // Newton iterations of every attempt
    long evaluations = 0;  // residual evaluations
    long jacobians = 0;    // variational Jacobians integrated
    long rhs = 0;          // right-hand sides (a variational one counting as eight)
    double unknowns[7];    // the answer (NaN without)
    double residual;       // largest residual at the answer
    double dv;             // m/s
    double propellant;     // kg
    double finalMass;      // kg
    double timeOfFlight;   // days
    double revolutions;
    double seconds = 0.0;  // wall time of the transfer's solve
    std::string reason;    // why no answer (empty with one)

    BatchResult();
};

class BatchSolver {
public:
    explicit BatchSolver(const BatchOptions& options);

    // The transfers in order; predictions[k] the starts of transfer k, best
    // first.  Definitions are taken as checked (CheckSolveInput) and without
    // the Earth's shadow (refused with LtException).  Returns one result per
    // transfer attempted (fewer than the transfers after a stop at a
    // failure).
    std::vector<BatchResult> Solve(const std::vector<Array7>& seeds,
                                   const std::vector<LtProblemDefinition>& transfers,
                                   const std::vector<std::vector<BatchPrediction>>& predictions);

private:
    BatchOptions options_;
};
