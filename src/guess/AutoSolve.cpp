#include "guess/AutoSolve.h"
#include "messages/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "guess/ContinuationPath.h"
#include "orbit/Constants.h"
#include "problem/ProblemCheck.h"
#include "problem/SolveDriver.h"
#include "shooting/ShootingFactory.h"

namespace {

using qv::PI;

// The random restarts of the last resort: how many and their own budget of
// right-hand sides.
constexpr int MULTISTART_ATTEMPTS = 20;
constexpr long MULTISTART_RHS_BUDGET = 1500000;

// An answer of the user's transfer and how it was found.
struct Found {
    double x[7];
    int stages;
    std::string by;
    double finalMass = 0.0;
    int code = 0;  // Newton code of the solve that gave the answer
    bool switchedBranch = false;
};

// Plane changes beyond this are near-reversals of the orbit's sense: their
// fastest transfers may pass through very eccentric orbits, far from the
// near-circular extremals the standard paths follow (between circles of one
// radius, turning the plane on near-circular orbits is no longer the
// cheapest way beyond about 114.6 degrees, Edelbaum's bound), and are
// reached with the apse raised (PathOptions::ApseRaised) first.  Beyond the
// smaller angle the raised apse is tried when the standard paths found
// nothing.
constexpr double REVERSAL_PLANE_CHANGE = 115.0 * PI / 180.0;
constexpr double DETOUR_PLANE_CHANGE = 90.0 * PI / 180.0;
// The intermediate ellipse: its eccentricity, and its apocentre on the axis
// of the plane change (either end) or across it, in the order tried.
constexpr double DETOUR_ECCENTRICITY = 0.5;
constexpr double DETOUR_APSES[3] = {PI, 0.0, PI / 2};
// The work allowed to those ways, in right-hand sides.
constexpr long DETOUR_RHS_BUDGET = 3000000;

bool isDetour(const PathOptions& p) { return p.detourEccentricity > 0.0; }

// Whether the transfer is a near-reversal of the orbit's sense.
bool reversal(const LtProblemDefinition& definition, const ContinuationPath& path) {
    return definition.constraintType != C_ENERGY && path.planeChange() > REVERSAL_PLANE_CHANGE;
}

// The search for the transfer without shadow: the continuation paths, the
// answers they found and the candidates refused.
struct Search {
    const LtProblemDefinition& definition;
    ContinuationPath path;
    std::vector<Found> found;
    int rejected = 0;  // candidates that failed the check or their propagation
    bool reversing;    // a near-reversal of the plane

    Search(const LtProblemDefinition& d, const LtProblemContext_& c, bool verbose)
        : definition(d), path(d, c, verbose), reversing(reversal(d, path)) {}

    StageSolver& solver() { return path.stageSolver(); }

    // A candidate counts when the answer check passes for the user's own
    // terminal condition and the transfer propagates as the final solution
    // will be.  An answer with the apse raised passes through very eccentric
    // orbits: it must also pass integrated more finely (`resolved`,
    // ContinuationPath::verifyResolved).
    bool accept(Found f, bool resolved = false) {
        if (!path.verify(f.x, &f.finalMass) || !path.propagates(f.x) ||
            (resolved && !path.verifyResolved(f.x))) {
            ++rejected;
            return false;
        }
        found.push_back(f);
        return true;
    }
};

// The ways tried from the closed form to the user's transfer, in order.
std::vector<PathOptions> pathsFor(const LtProblemDefinition& definition,
                                  const ContinuationPath& path) {
    std::vector<PathOptions> paths{PathOptions::Standard()};
    const bool j2 = definition.cj2 != 0.0;
    const bool fixedNode = !formFreesNode(path.userPoint().form);
    const bool eccentric = std::hypot(definition.state0.equinoctialA[1],
                                      definition.state0.equinoctialA[2]) >= qv::CIRCULAR_E ||
                           definition.statef.keplerian[1] >= qv::CIRCULAR_E;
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
    return paths;
}

// The ways with the apse raised, for a large plane change (none otherwise).
std::vector<PathOptions> detourPathsFor(const LtProblemDefinition& definition,
                                        const ContinuationPath& path) {
    std::vector<PathOptions> paths;
    if (definition.constraintType != C_ENERGY && path.planeChange() > DETOUR_PLANE_CHANGE)
        for (double apse : DETOUR_APSES)
            paths.push_back(PathOptions::ApseRaised(DETOUR_ECCENTRICITY, apse));
    return paths;
}

// Walks the paths until one gives a real answer.  With J2 and a node to
// reach, the paths can end on different extremals (the node turned with or
// against the drift, J2 grown before or with it), some far slower than
// others: then every path is walked and the fastest answer kept.  For a
// large plane change the ways with the apse raised are walked too, within
// a budget of their own: for a near-reversal first, every one of them (they
// end on different eccentric extremals) with the fastest answer kept, the
// standard paths only when none of them found one; for a smaller plane
// change after the standard paths, only when those found nothing.
void walkPaths(Search& search) {
    const LtProblemDefinition& d = search.definition;
    const bool fixedNode = !formFreesNode(search.path.userPoint().form);
    const bool everyPath = d.cj2 != 0.0 && fixedNode && d.statef.keplerian[2] > qv::EQUATORIAL_I;
    StageSolver& solver = search.solver();
    const auto walk = [&](const PathOptions& p) {
        const PathResult r = search.path.walk(p);
        Found f;
        for (int k = 0; k < 7; ++k) f.x[k] = r.x[k];
        f.stages = r.stages;
        f.code = r.code;
        // An answer through the raised apse is already on the eccentric
        // extremals the kicks would look for.
        f.switchedBranch = r.switchedBranch || isDetour(p);
        f.by = r.closedForm ? "closed-form" : "continuation";
        return r.solved && search.accept(f, isDetour(p));
    };
    const auto walkDetours = [&](bool every) {
        const long pathLimit = solver.rhsLimit;
        solver.rhsLimit = solver.totalRhs + DETOUR_RHS_BUDGET;
        for (const PathOptions& p : detourPathsFor(d, search.path)) {
            if (search.path.overBudget()) break;
            if (walk(p) && !every) break;
        }
        solver.rhsLimit = std::max(pathLimit, solver.totalRhs);
    };
    if (search.reversing) {
        walkDetours(true);
        if (!search.found.empty()) return;
        solver.rhsLimit = solver.totalRhs + PATH_RHS_BUDGET;
    }
    for (const PathOptions& p : pathsFor(d, search.path)) {
        if (search.path.overBudget()) break;
        if (walk(p) && !everyPath) break;
    }
    if (search.found.empty() && !search.reversing) walkDetours(false);
}

// A large plane change: looks for faster extremals through eccentric orbits
// next to the one found.
void tryEccentricBranches(Search& search) {
    if (search.found.empty() || search.found[0].switchedBranch ||
        !(search.path.planeChange() > PI / 4))
        return;
    const Found first = search.found[0];
    const double kick = 0.25 * std::fabs(first.x[0]);
    for (int q = 0; q < 4 && !search.path.overBudget(); ++q) {
        Found f = first;
        if (search.path.kicked(first.x, kick, q * PI / 2, f.x, &f.code)) {
            f.stages = first.stages + 1;
            if (search.accept(f)) break;  // its mirror image through the plane is as fast
        }
    }
}

// Last resort: random restarts as the solve driver's multi-start draws them
// (standard normal costates, theta from (draw + 1) / 2), within a budget of
// their own.
void randomRestarts(Search& search) {
    StageSolver& solver = search.solver();
    std::mt19937 engine(5489u);
    std::normal_distribution<double> normal;
    solver.rhsLimit = solver.totalRhs + MULTISTART_RHS_BUDGET;
    for (int k = 0; k < MULTISTART_ATTEMPTS && solver.totalRhs < solver.rhsLimit; ++k) {
        Found f;
        for (int j = 0; j < 6; ++j) f.x[j] = normal(engine);
        f.x[6] = std::min(std::max((normal(engine) + 1.0) * 0.5, 1e-6),
                          solver.scaledExhaustVelocity());
        if (!search.path.restart(f.x, &f.code)) continue;
        f.stages = 1;
        f.by = "multi-start";
        if (search.accept(f)) break;
    }
}

void recordWork(SolveOutcome& outcome, const StageSolver& solver) {
    outcome.work.attempts = solver.attempts;
    outcome.work.newtonIterations = solver.totalIterations;
    outcome.work.residualEvaluations = solver.totalEvaluations;
    outcome.work.rhsEvaluations = solver.totalRhs;
    outcome.work.stages = 0;
}

// Why the search found nothing.
void nothingFound(SolveOutcome& outcome, const StageSolver& solver, int rejected,
                  bool budgetSpent) {
    char text[320];
    if (budgetSpent) {
        outcome.reason = OutcomeReason::WorkBudgetExhausted;
        std::snprintf(text, sizeof text,
                      "The work allowed to the guess-free solve was spent without finding a "
                      "transfer (%d Newton solves, %ld right-hand sides).",
                      solver.attempts, solver.totalRhs);
    } else if (rejected > 0) {
        outcome.reason = OutcomeReason::AnswerRejected;
        std::snprintf(text, sizeof text,
                      "The %d answers found without a guess failed the check against the "
                      "constraint as posed or their propagation.",
                      rejected);
    } else {
        outcome.reason = OutcomeReason::NoConvergence;
        std::snprintf(text, sizeof text,
                      "No transfer found without a guess in %d Newton solves (the last ended "
                      "with code %d: %s).",
                      solver.attempts, solver.lastNewtonCode,
                      Nleq1CodeDescription(solver.lastNewtonCode));
    }
    outcome.message = text;
    for (OutputFileStatus* file : {&outcome.trajectory, &outcome.report})
        if (file->requested()) file->error = "no transfer was found";
}

int solveWithoutShadow(const LtProblemDefinition& definition, const LtProblemContext_& context,
                       LtProblemSolution& solution, bool verbose, SolveOutcome& outcome) {
    if (verbose) qv::print("Solving without a guess...\n");
    Search search(definition, context, verbose);
    StageSolver& solver = search.solver();
    solver.rhsLimit = PATH_RHS_BUDGET;

    walkPaths(search);
    tryEccentricBranches(search);
    const bool pathBudgetSpent = search.path.overBudget();
    if (search.found.empty()) randomRestarts(search);

    recordWork(outcome, solver);
    solution.attempts = solver.attempts;
    if (search.found.empty()) {
        solution.res = solver.lastNewtonCode;
        outcome.newtonCode = solution.res;
        solution.foundBy.clear();
        solution.stages = 0;
        if (verbose)
            qv::print("No transfer found without a guess (%d Newton solves, %ld integrations, "
                      "%ld right-hand sides).\n",
                      solver.attempts, solver.totalEvaluations, solver.totalRhs);
        nothingFound(outcome, solver, search.rejected,
                     pathBudgetSpent || solver.totalRhs >= solver.rhsLimit);
        return -1;
    }
    // The fastest real answer: at constant thrust and exhaust velocity the
    // time of flight is the propellant burnt, so the largest final mass.
    const Found* best = &search.found[0];
    for (const Found& f : search.found)
        if (f.finalMass > best->finalMass) best = &f;
    solution.res = best->code;
    outcome.newtonCode = solution.res;
    solution.foundBy = best->by;
    solution.stages = best->stages;
    // Propagates the answer, fills the solution, prints the summary (with
    // how the answer was found) and writes the report, as the solve driver
    // does on success.
    const DynamicsSpec dynamics =
        DynamicsSpec::Of(definition, context.compute(), context.eclipseSolve());
    const bool complete = CompleteSolution(
        definition, dynamics, context.output(), best->x, 7, solver.units(), solution, verbose,
        [&solution] {
            qv::print("   found by  = %s (%d stages, %d attempts)\n", solution.foundBy.c_str(),
                      solution.stages, solution.attempts);
        },
        &outcome);
    if (!complete) return -1;
    outcome.work.stages = best->stages;
    return 0;
}

// The solve driver on `definition` from the unknowns of `from` (a solution
// of a neighbouring transfer: without shadow, or with another shadow model;
// its time costate when it has one), taken as they are.  The driver tries
// Newton's method from them, then follows the shadow's strength from 0.
int solveFrom(const LtProblemDefinition& definition, LtProblemContext_ context,
              const LtProblemSolution& from, LtProblemSolution& solution, bool verbose,
              SolveOutcome& outcome) {
    for (int j = 0; j < 7; ++j) context.initguess[j] = from.solution[j];
    context.initguess_duration = from.solution[6];
    context.initguessTimeCostate = std::isfinite(from.timeCostate) ? from.timeCostate : 0.0;
    context.clampGuess = false;
    context.initGuessMultiStart = false;
    context.initGuessMultiStartMaxAttempts = 0;
    return solve(definition, context, solution, verbose, outcome);
}

void addWork(SolveWork& to, const SolveWork& work) {
    to.attempts += work.attempts;
    to.newtonIterations += work.newtonIterations;
    to.residualEvaluations += work.residualEvaluations;
    to.rhsEvaluations += work.rhsEvaluations;
}

// With the Earth's shadow: the transfer without it first (no files), and
// from its answer the solve driver reaches the shadowed transfer, by
// Newton's method directly or by following the extremal as the shadow's
// strength grows from nothing to full.  The cone's extremal is reached
// through the cylinder's: the two shadows differ only by the penumbra, so
// that their extremals lie close together (a Newton solve apart), while the
// continuation in the strength is cheaper and surer with the cylinder's hard
// edge than through the cone's penumbra and umbra.  When the cylinder is not
// reached, the cone is sought from the transfer without shadow as the
// cylinder is.
int solveWithShadow(const LtProblemDefinition& definition, LtProblemContext_ context,
                    LtProblemSolution& solution, bool verbose, SolveOutcome& outcome) {
    LtProblemDefinition unshadowed = definition;
    unshadowed.eclipses.model = ECLIPSE_NONE;
    LtProblemContext_ quiet = context;
    quiet.outputFilename.clear();
    quiet.reportFilename.clear();
    LtProblemSolution first;
    SolveOutcome firstOutcome;
    if (solveWithoutShadow(unshadowed, quiet, first, verbose, firstOutcome) != 0) {
        solution.res = first.res;
        solution.attempts = first.attempts;
        solution.foundBy.clear();
        solution.stages = 0;
        const OutputFileStatus trajectory = outcome.trajectory, report = outcome.report;
        outcome = firstOutcome;
        outcome.trajectory = trajectory;
        outcome.report = report;
        for (OutputFileStatus* file : {&outcome.trajectory, &outcome.report})
            if (file->requested()) file->error = "no transfer was found";
        return -1;
    }
    if (verbose) qv::print("Adding the Earth's shadow...\n");
    SolveWork work = firstOutcome.work;
    const LtProblemSolution* start = &first;
    int shadowStages = 1;
    LtProblemSolution cylinder;
    if (definition.eclipses.model == ECLIPSE_CONICAL) {
        if (verbose) qv::print("   through the cylindrical shadow\n");
        LtProblemDefinition cylindrical = definition;
        cylindrical.eclipses.model = ECLIPSE_CYLINDRICAL;
        SolveOutcome cylinderOutcome;
        const int rc = solveFrom(cylindrical, quiet, first, cylinder, verbose, cylinderOutcome);
        addWork(work, cylinderOutcome.work);
        if (rc == 0) {
            start = &cylinder;
            ++shadowStages;
        } else if (verbose) {
            qv::print("   the cylindrical shadow not reached: the cone from the transfer "
                      "without shadow\n");
        }
    }
    const int r = solveFrom(definition, context, *start, solution, verbose, outcome);
    addWork(outcome.work, work);
    solution.attempts = outcome.work.attempts;
    if (r != 0) {
        solution.foundBy.clear();
        solution.stages = 0;
        outcome.work.stages = 0;
        return -1;
    }
    // Each shadow model's own solve counts as one more stage of the path.
    solution.foundBy = first.foundBy;
    solution.stages = first.stages + shadowStages;
    outcome.work.stages = solution.stages;
    return 0;
}

}  // namespace

int solveAuto(LtProblemDefinition definition, LtProblemContext_ context,
              LtProblemSolution& solution, bool verbose) {
    SolveOutcome outcome;
    return solveAuto(std::move(definition), std::move(context), solution, verbose, outcome);
}

int solveAuto(LtProblemDefinition definition, LtProblemContext_ context,
              LtProblemSolution& solution, bool verbose, SolveOutcome& outcome) {
    outcome = SolveOutcome();
    outcome.trajectory.path = context.outputFilename;
    outcome.report.path = context.reportFilename;
    // A definition that describes no transfer is refused before any work.
    try {
        CheckSolveInput(definition, context);
        CheckComputeSettings(context.compute());
        // The shooting problem of the definition, built once and dropped:
        // an unknown constraint kind, or an initial mass the dynamics cannot
        // integrate, is refused here with its own message.
        MakeShooting(ShootingSpec::Of(definition, context.compute(), context.eclipseSolve()));
    } catch (const std::exception& e) {
        outcome.reason = OutcomeReason::InvalidInput;
        outcome.message = e.what();
        throw;
    }
    // A start already on the target is the transfer of zero time.
    if (StartsOnTarget(definition, SolveAnswerTolerance(context.rTol))) {
        solution.foundBy = "on-target";
        return outcome.code = CompleteZeroTransfer(definition, context, solution, verbose, outcome);
    }
    // The averaging always runs in SIMD lanes here: the same rule as the
    // context's, the same answers to rounding, several times faster over the
    // hundreds of integrations of a continuation path.
    context.vectorisedAveraging = true;
    try {
        outcome.code = definition.eclipses.model == ECLIPSE_NONE
                           ? solveWithoutShadow(definition, context, solution, verbose, outcome)
                           : solveWithShadow(definition, context, solution, verbose, outcome);
    } catch (const std::exception& e) {
        if (outcome.reason != OutcomeReason::InvalidInput) {
            outcome.reason = OutcomeReason::Exception;
            outcome.message = std::string("An error ended the solve: ") + e.what();
        }
        throw;
    }
    return outcome.code;
}
