// Shared by the benchmarks: the shooting problem of a transfer solved with a
// chosen averaging (rule, kernel) and integrator, timed, with the work it
// took, and the velocity increment of the converged transfer integrated
// again at the tolerances of the propagate driver.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "output/StateNumericalPropagator.h"
#include "shooting/ShootingFactory.h"

namespace harness {

struct Configuration {
    std::string name;
    AveragingRule rule;
    AveragingKernel kernel = AveragingKernel::Scalar;
    int method = StateNumericalPropagator::DOPRI5_METHOD;
    double tolerance = 1e-9;  // absolute and relative, of the shooting integrations
    int jacobianThreads = 1;  // ShootingOptions::jacobianThreads
    bool rank1 = false;       // Broyden rank-1 updates between Jacobians (NLEQ1's QRANK1)
    bool variational = false; // the Jacobian of the variational equations
    double jacobianTolerance = 1e-9;
    int jacobianMethod = StateNumericalPropagator::DOPRI5_METHOD;
    bool clamp = true;        // clamp the guess as the default context does
    bool differenceProducts = false;  // Jacobian-vector products by differences
};

struct Run {
    int code = -1;      // Newton code of the last attempt
    double x[7] = {};   // unknowns reached
    long iterations = 0, residuals = 0, rhs = 0, jacobians = 0, variationalRhs = 0;
    double ms = 0.0;    // wall time of the Newton solve
    double cpuMs = 0.0; // CPU time of the process (all threads) during the solve
};

// CPU time of the process, ms: on a busy machine it leaves out the time the
// solve waited for a core.
using benchtiming::ProcessCpuMs;

// The compute settings of a configuration's averaging (the 24-point table or
// a uniform rule) and kernel, and of its integrator and threads.
inline ComputeSettings Compute(const AveragingRule& rule, AveragingKernel kernel, int method = 51,
                               int jacobianThreads = 1) {
    ComputeSettings compute;
    compute.averagingNodes = rule.GetKind() == AveragingRule::Kind::Uniform ? rule.Count() : 0;
    compute.vectorisedAveraging = kernel == AveragingKernel::Vectorised;
    compute.integrationMethod = method;
    compute.jacobianThreads = jacobianThreads;
    return compute;
}

// The dynamics of the transfer (without shadow) with that averaging.
inline DynamicsSpec Dynamics(const LtProblemDefinition& d, const AveragingRule& rule,
                             AveragingKernel kernel) {
    DynamicsSpec spec = DynamicsSpec::Of(d, Compute(rule, kernel), EclipseSolveSettings());
    spec.eclipses = EclipseSettings();
    return spec;
}

// One Newton solve from the context's guess, as the solve driver's first
// attempt does it.
inline Run Solve(const LtProblemDefinition& d, const LtProblemContext_& c, const Configuration& cfg) {
    ShootingSpec spec = ShootingSpec::Of(
        d, Compute(cfg.rule, cfg.kernel, cfg.method, cfg.jacobianThreads), EclipseSolveSettings());
    spec.dynamics.eclipses = EclipseSettings();
    spec.options.absoluteTolerance = spec.options.relativeTolerance = cfg.tolerance;
    spec.options.variationalJacobian = cfg.variational;
    spec.options.jacobianTolerance = cfg.jacobianTolerance;
    spec.options.jacobianMethod = cfg.jacobianMethod;
    spec.options.clampGuess = cfg.clamp;
    spec.options.differenceProducts = cfg.differenceProducts;
    const Shooting<> shooting = MakeShooting(spec);
    AveragedProblemNlp& problem = *shooting.problem;
    const Array7& g = c.initguess;

    Run run;
    for (int j = 0; j < 6; ++j) run.x[j] = g[j];
    run.x[6] = c.initguess_duration;
    double xscal[7] = {1, 1, 1, 1, 1, 1, 1};
    NleqOptions options;
    options.MPRERR = 0;
    options.MPRMON = 0;
    options.MPRSOL = 0;
    options.NITMAX = c.maxIter;
    options.QRANK1 = cfg.rank1;
    // Rank-1 updates fit the workspace of the nleq1 entry with at most
    // eight updates in a row.
    if (cfg.rank1) options.NBROY = 8;
    const double c0 = ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    try {
        run.code = problem.Solve(7, run.x, xscal, c.rTol, options);
    } catch (const std::exception&) {
        run.code = -1;
    }
    const auto t1 = std::chrono::steady_clock::now();
    run.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    run.cpuMs = ProcessCpuMs() - c0;
    run.iterations = problem.lastStatistics.iterations;
    run.residuals = problem.residualEvaluations;
    run.rhs = problem.rhsEvaluations;
    run.jacobians = problem.lastStatistics.jacobianEvaluations;
    run.variationalRhs = problem.variationalRhs;
    return run;
}

inline bool Converged(int code) { return IsSolutionUsable(code); }

// Velocity increment (m/s) of the transfer with unknowns x, integrated with
// the rule (scalar kernel) and DOPRI5 at the propagate driver's tolerances.
inline double DeltaV(const LtProblemDefinition& d, const double x[7], const AveragingRule& rule) {
    auto dyn = MakeDynamics(Dynamics(d, rule, AveragingKernel::Scalar));
    const double target = d.statef.getSma();
    dyn->SetScaling(target, target, d.spacecraft.mass);
    double units[5];
    dyn->GetScales(units);
    const State& s0 = d.state0;
    const double y[16] = {s0.equinoctialA[0] / units[0], s0.equinoctialA[1], s0.equinoctialA[2],
                          s0.equinoctialA[3], s0.equinoctialA[4], 0.0, s0.mass / units[2], x[0],
                          x[1], x[2], x[3], x[4], 0.0, x[5], x[6], 0.0};
    StateNumericalPropagator p(dyn.get(), nullptr, StateNumericalPropagator::DOPRI5_METHOD);
    p.propagateState(0.0, y, 1.0, D_NONE);
    double fin[16];
    p.finalState(fin);
    return d.spacecraft.propulsion.g0Isp * std::log(d.spacecraft.mass / (fin[6] * units[2]));
}

template <class F>
double MedianMs(int repeats, F&& f) {
    std::vector<double> ms;
    for (int r = 0; r < repeats; ++r) ms.push_back(f());
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace harness
