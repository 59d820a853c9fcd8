#include "guess/AutoSolve.h"
#include "messages/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "guess/ContinuationPath.h"
#include "problem/ComputeSettings.h"
#include "problem/ProblemCheck.h"
#include "problem/SolveDriver.h"

namespace {

constexpr double PI = 3.141592653589793;
// The random restarts of the last resort: how many and their own budget of
// right-hand sides.
constexpr int MULTISTART_ATTEMPTS = 20;
constexpr long MULTISTART_RHS_BUDGET = 1500000;

// Propagates the answer, fills the solution, prints the summary (with how
// the answer was found) and writes the report, as the solve driver does on
// success.  False when the propagation fails or gives no transfer.
bool finish(const LtProblemDefinition& definition, const LtProblemContext_& context,
            const double x[7], const Units& units, LtProblemSolution& solution, bool verbose) {
    return CompleteSolution(definition, context, x, 7, units, solution, verbose, [&solution] {
        qv::print("   found by  = %s (%d stages, %d attempts)\n", solution.foundBy.c_str(),
                  solution.stages, solution.attempts);
    });
}

int solveWithoutShadow(LtProblemDefinition definition, LtProblemContext_ context,
                       LtProblemSolution& solution, bool verbose, AutoSolveStatistics* stats);

}  // namespace

int solveAuto(LtProblemDefinition definition, LtProblemContext_ context,
              LtProblemSolution& solution, bool verbose, AutoSolveStatistics* stats) {
    // A definition that describes no transfer is refused before any work.
    CheckSolveInput(definition, context);
    CheckComputeSettings(context);
    // The averaging always runs in SIMD lanes here: the same rule as the
    // context's, the same answers to rounding, several times faster over the
    // hundreds of integrations of a continuation path.
    context.vectorisedAveraging = true;
    if (definition.eclipses.model == ECLIPSE_NONE)
        return solveWithoutShadow(definition, context, solution, verbose, stats);

    // With the Earth's shadow: the transfer without it first (no files), and
    // from its answer the solve driver reaches the shadowed transfer, by
    // Newton's method directly or by following the extremal as the shadow's
    // strength grows from nothing to full.
    LtProblemDefinition unshadowed = definition;
    unshadowed.eclipses.model = ECLIPSE_NONE;
    LtProblemContext_ quiet = context;
    quiet.outputFilename.clear();
    quiet.reportFilename.clear();
    LtProblemSolution first;
    if (solveWithoutShadow(unshadowed, quiet, first, verbose, stats) != 0) {
        solution.res = first.res;
        solution.attempts = first.attempts;
        solution.foundBy.clear();
        solution.stages = 0;
        return -1;
    }
    if (verbose) qv::print("Adding the Earth's shadow...\n");
    for (int j = 0; j < 7; ++j) context.initguess[j] = first.solution[j];
    context.initguess_duration = first.solution[6];
    context.initguessTimeCostate = 0.0;
    context.clampGuess = false;
    context.initGuessMultiStart = false;
    context.initGuessMultiStartMaxAttempts = 0;
    SolveStatistics work;
    const int r = solve(definition, context, solution, verbose, &work);
    solution.attempts = first.attempts + work.attempts;
    if (stats) {
        stats->attempts = solution.attempts;
        stats->iterations += work.newtonIterations;
        stats->evaluations += work.residualEvaluations;
        stats->rhs += work.rhsEvaluations;
    }
    if (r != 0) {
        solution.foundBy.clear();
        solution.stages = 0;
        if (stats) {
            stats->stages = 0;
            stats->foundBy.clear();
        }
        return -1;
    }
    // The shadow's own step counts as one more stage of the path.
    solution.foundBy = first.foundBy;
    solution.stages = first.stages + 1;
    if (stats) {
        stats->stages = solution.stages;
        stats->foundBy = solution.foundBy;
    }
    return 0;
}

int solveAuto(LtProblemDefinition definition, LtProblemContext_ context,
              LtProblemSolution& solution, bool verbose, SolveOutcome& outcome) {
    outcome = SolveOutcome();
    outcome.trajectory.path = context.outputFilename;
    outcome.report.path = context.reportFilename;
    AutoSolveStatistics stats;
    const int code = solveAuto(std::move(definition), std::move(context), solution, verbose, &stats);
    outcome.code = code;
    outcome.newtonCode = solution.res;
    outcome.work.attempts = stats.attempts;
    outcome.work.stages = stats.stages;
    outcome.work.newtonIterations = stats.iterations;
    outcome.work.residualEvaluations = stats.evaluations;
    outcome.work.rhsEvaluations = stats.rhs;
    outcome.reason = code == 0 ? OutcomeReason::Solved : OutcomeReason::NoConvergence;
    outcome.message = code == 0 ? "solved" : "no transfer found without a guess";
    return code;
}

namespace {

int solveWithoutShadow(LtProblemDefinition definition, LtProblemContext_ context,
                       LtProblemSolution& solution, bool verbose, AutoSolveStatistics* stats) {
    targetFormOfKind(definition.constraintType);  // "Unknown constraint type!"
    if (verbose) qv::print("Solving without a guess...\n");
    ContinuationPath path(definition, context, verbose);
    StageSolver& solver = path.stageSolver();
    solver.rhsLimit = PATH_RHS_BUDGET;

    struct Found {
        double x[7];
        int stages;
        std::string by;
        double finalMass = 0.0;
        int code = 0;  // Newton code of the solve that gave the answer
        bool switchedBranch = false;
    };
    std::vector<Found> found;

    // The ways tried, in order; the first real answer ends the search (but
    // see everyPath).
    std::vector<PathOptions> paths{PathOptions::Standard()};
    const bool j2 = definition.cj2 != 0.0;
    const bool fixedNode = !formFreesNode(path.userPoint().form);
    const bool eccentric = std::hypot(definition.state0.equinoctialA[1],
                                      definition.state0.equinoctialA[2]) >= CIRCULAR_E ||
                           definition.statef.keplerian[1] >= CIRCULAR_E;
    if (j2 && fixedNode) {
        paths.push_back(PathOptions::J2WithNode());
        paths.push_back(PathOptions::LongWayRound());
        paths.push_back(PathOptions::J2WithNodeLongWayRound());
    }
    if (j2 && !fixedNode) paths.push_back(PathOptions::J2Last());
    if (eccentric) paths.push_back(PathOptions::EccentricityFirst());
    if (eccentric && formFreesPericentre(path.userPoint().form))
        for (double turn : {PI, PI / 2, -PI / 2})
            paths.push_back(PathOptions::PericentreTurned(turn));
    // A candidate counts when the answer check passes for the user's own
    // terminal condition and the transfer propagates as the final solution
    // will be.
    auto accept = [&](Found f) {
        if (!path.verify(f.x, &f.finalMass) || !path.propagates(f.x)) return false;
        found.push_back(f);
        return true;
    };
    // With J2 and a node to reach, the paths can end on different extremals
    // (the node turned with or against the drift, J2 grown before or with
    // it), some far slower than others: every path is walked and the
    // fastest answer kept.
    const bool everyPath = j2 && fixedNode && definition.statef.keplerian[2] > EQUATORIAL_I;
    for (const PathOptions& p : paths) {
        if (path.overBudget()) break;
        const PathResult r = path.walk(p);
        Found f;
        for (int k = 0; k < 7; ++k) f.x[k] = r.x[k];
        f.stages = r.stages;
        f.code = r.code;
        f.switchedBranch = r.switchedBranch;
        f.by = r.closedForm ? "closed-form" : "continuation";
        if (r.solved && accept(f) && !everyPath) break;
    }

    // A large plane change: look for faster extremals through eccentric
    // orbits next to the one found.
    if (!found.empty() && !found[0].switchedBranch && path.planeChange() > PI / 4) {
        const Found first = found[0];
        const double kick = 0.25 * std::fabs(first.x[0]);
        for (int q = 0; q < 4 && !path.overBudget(); ++q) {
            Found f = first;
            if (path.kicked(first.x, kick, q * PI / 2, f.x, &f.code)) {
                f.stages = first.stages + 1;
                if (accept(f)) break;  // its mirror image through the plane is as fast
            }
        }
    }

    if (found.empty()) {
        // Last resort: random restarts as the solve driver's multi-start
        // draws them (standard normal costates, theta from (draw + 1) / 2),
        // within a budget of their own.
        std::mt19937 engine(5489u);
        std::normal_distribution<double> normal;
        solver.rhsLimit = solver.totalRhs + MULTISTART_RHS_BUDGET;
        for (int k = 0; k < MULTISTART_ATTEMPTS && solver.totalRhs < solver.rhsLimit; ++k) {
            Found f;
            for (int j = 0; j < 6; ++j) f.x[j] = normal(engine);
            f.x[6] = std::min(std::max((normal(engine) + 1.0) * 0.5, 1e-6),
                              solver.scaledExhaustVelocity());
            if (!path.restart(f.x, &f.code)) continue;
            f.stages = 1;
            f.by = "multi-start";
            if (accept(f)) break;
        }
    }

    if (stats) {
        stats->attempts = solver.attempts;
        stats->iterations = solver.totalIterations;
        stats->evaluations = solver.totalEvaluations;
        stats->rhs = solver.totalRhs;
        stats->stages = 0;
        stats->foundBy.clear();
    }
    solution.attempts = solver.attempts;
    if (found.empty()) {
        solution.res = solver.lastNewtonCode;
        solution.foundBy.clear();
        solution.stages = 0;
        if (verbose)
            qv::print("No transfer found without a guess (%d Newton solves, %ld integrations, "
                      "%ld right-hand sides).\n",
                      solver.attempts, solver.totalEvaluations, solver.totalRhs);
        return -1;
    }
    // The fastest real answer: at constant thrust and exhaust velocity the
    // time of flight is the propellant burnt, so the largest final mass.
    const Found* best = &found[0];
    for (const Found& f : found)
        if (f.finalMass > best->finalMass) best = &f;
    solution.res = best->code;
    solution.foundBy = best->by;
    solution.stages = best->stages;
    if (!finish(definition, context, best->x, solver.units(), solution, verbose)) return -1;
    if (stats) {
        stats->stages = best->stages;
        stats->foundBy = best->by;
    }
    return 0;
}

}  // namespace
