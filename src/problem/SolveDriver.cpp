#include "problem/SolveDriver.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <utility>

#include "shooting/AveragedProblemNlp.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TerminalConstraint.h"
#include "orbit/Constants.h"
#include "problem/PropagateDriver.h"
#include "problem/Report.h"

namespace {

std::unique_ptr<TerminalConstraintBase> makeConstraint(int type) {
    switch (type) {
        case C_ENERGY: return std::make_unique<ConstraintEnergy>(7);
        case C_ORBIT: return std::make_unique<ConstraintOrbit>(7);
        case C_SMA_ECC_INC: return std::make_unique<ConstraintSmaEccInc>(7);
        case C_SMA_ECC_INC_AOP: return std::make_unique<ConstraintSmaExEyInc>(7);
        case C_SMA_ECC_INC_RAAN: return std::make_unique<ConstraintSmaEccIncRaan>(7);
        default: throw LtException("Unknown constraint type!");
    }
}

// Standard normal draws for the multi-start guesses, from the 32-bit Mersenne
// Twister with its default seed.  The sequence is fixed: a uniform number is
// built from two successive engine outputs a, b as (a + b 2^32) / 2^64, and
// the polar method returns the first of each pair and keeps the second for
// the next draw.
class NormalDraws {
public:
    double next() {
        if (haveStored) {
            haveStored = false;
            return stored;
        }
        double z1, z2, s;
        do {
            z1 = 2.0 * uniform() - 1.0;
            z2 = 2.0 * uniform() - 1.0;
            s = z1 * z1 + z2 * z2;
        } while (s >= 1.0 || s == 0.0);
        const double f = std::sqrt(-2.0 * std::log(s) / s);
        stored = z2 * f;
        haveStored = true;
        return z1 * f;
    }

private:
    double uniform() {
        const double a = static_cast<double>(engine());
        const double b = static_cast<double>(engine());
        return (a + b * 4294967296.0) / 18446744073709551616.0;
    }

    std::mt19937 engine{5489u};
    double stored = 0.0;
    bool haveStored = false;
};

// Newton codes that deliver a solution: 0 (converged to rtol), 4 (converged,
// then the convergence slowed down near the solution) and 5 (converged to rtol
// before the monitor could establish the order of convergence, which happens
// whenever a good guess converges in a few steps).
bool succeeded(int r) { return r == 0 || r == 4 || r == 5; }

}  // namespace

int solve(LtProblemDefinition definition, LtProblemContext_ context, LtProblemSolution& solution,
          bool verbose) {
    return solve(std::move(definition), std::move(context), solution, verbose, nullptr);
}

int solve(LtProblemDefinition definition, LtProblemContext_ context, LtProblemSolution& solution,
          bool verbose, SolveStatistics* stats) {
    if (verbose) std::printf("Initializing Dynamics...\n");
    ThrusterData thruster = definition.spacecraft.propulsion;
    thruster.thrusterType = 31;
    auto dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(definition.mu, definition.cj2,
                                                                   definition.radius, thruster);

    if (verbose) std::printf("Initializing Constraints...\n");
    std::unique_ptr<TerminalConstraintBase> constraint = makeConstraint(definition.constraintType);

    if (verbose) std::printf("Initializing NLP...\n");
    auto problem = std::make_unique<AveragedProblemNlp>(dynamics.get(), constraint.get());

    const State& s0 = definition.state0;
    const Array7& g = context.initguess;
    const double y[16] = {s0.equinoctialA[0], s0.equinoctialA[1], s0.equinoctialA[2],
                          s0.equinoctialA[3], s0.equinoctialA[4], 0.0, s0.mass, g[0], g[1], g[2],
                          g[3], g[4], 0.0, g[5], context.initguess_duration, 0.0};
    problem->SetInitialConditions(y);
    problem->SetTarget(definition.statef);

    const double m0 = definition.spacecraft.mass;
    const double fth = definition.spacecraft.propulsion.Fth;
    const double g0Isp = definition.spacecraft.propulsion.g0Isp;
    const double lower[7] = {-1, -1, -1, -1, -1, -1, 1e-6};
    const double upper[7] = {1, 1, 1, 1, 1, 1, m0 / (fth / g0Isp)};
    problem->SetBounds(lower, upper);

    if (definition.spacecraft.dryMass > 0.0)
        problem->attachDryMassDetector(definition.spacecraft.dryMass);

    double x[7] = {g[0], g[1], g[2], g[3], g[4], g[5], context.initguess_duration};
    if (verbose) std::printf("Solving...\n");
    double xscal[7] = {1, 1, 1, 1, 1, 1, 1};

    NleqOptions options;
    options.MPRERR = 1;
    options.MPRMON = context.verbose;
    options.MPRSOL = 0;
    options.NITMAX = context.maxIter;

    const bool multiStart =
        context.initGuessMultiStart && context.initGuessMultiStartMaxAttempts > 1;
    NormalDraws draws;

    int r = 1;
    for (int k = 0;;) {
        if (succeeded(r)) break;
        if (multiStart && verbose) std::printf("MULTISTART #%d\n", k);
        try {
            NleqOptions attemptOptions = options;
            r = problem->Solve(7, x, xscal, context.rTol, attemptOptions);
            if (verbose) std::printf("res = %d\n", r);
        } catch (const std::exception&) {
            std::printf("no solution found due to exception\n");
        }
        ++k;
        if (stats) {
            stats->attempts = k;
            stats->newtonIterations += problem->lastStatistics.iterations;
            stats->residualEvaluations = problem->residualEvaluations;
            stats->rhsEvaluations = problem->rhsEvaluations;
        }
        if (k >= context.initGuessMultiStartMaxAttempts || !context.initGuessMultiStart) break;
        if (multiStart && !succeeded(r)) {
            for (int j = 0; j < 6; ++j) x[j] = draws.next();
            x[6] = (draws.next() + 1.0) * 0.5;
            if (verbose) {
                std::printf("xInitguess = ");
                for (int j = 0; j < 7; ++j) std::printf("%f ", x[j]);
                std::printf("\n");
            }
        }
    }

    solution.res = r;
    if (!succeeded(r)) return -1;

    double scale[6];
    dynamics->GetScales(scale);
    scale[5] = scale[2] / fth * scale[4];

    for (int j = 0; j < 6; ++j) context.initguess[j] = x[j];
    context.initguess[6] = x[6];
    context.initguess_duration = x[6];

    double finalState[16] = {};
    propagate(definition, context, verbose, finalState, scale);

    const double mf = finalState[6];
    solution.dmcost = m0 - mf;
    solution.dvcost = g0Isp * std::log(m0 / mf);
    solution.duration = (m0 - mf) / (fth / g0Isp) * qv::DAYS_PER_SECOND;
    const double longitude = x[6] / scale[3];
    solution.nbRevolutions = longitude / qv::TWO_PI;
    for (int j = 0; j < 7; ++j) {
        solution.finalState[j] = finalState[j];
        solution.solution[j] = x[j];
    }
    for (int j = 0; j < 6; ++j) solution.scaling[j] = scale[j];

    if (verbose) {
        std::printf("Solution:\n");
        std::printf("   lambda    = %f %f %f %f %f %f,  theta=%f\n", x[0], x[1], x[2], x[3], x[4],
                    x[5], x[6]);
        std::printf("   longitude = %f rad (%.1f revs)\n", longitude, solution.nbRevolutions);
        std::printf("   tof       = %.3f days\n", solution.duration);
        std::printf("   dm        = %.3f kg\n", solution.dmcost);
        std::printf("   dv        = %.3f m/s\n", solution.dvcost);
    }
    if (!context.reportFilename.empty()) writeReport(context, definition, scale, solution);
    return 0;
}
