// Solves each example problem several times and reports the median wall time
// and the work of one solve: Newton attempts and iterations, shooting-function
// evaluations and averaged right-hand sides.
//
//   bench_solve [repeats] [problem.xml ...]
//
// Without problem files it solves the bundled examples.  The trajectory file
// and the report are switched off so that only the solve is timed.
//
// The first table runs the solve driver with the presets "reference" (the
// settings until now) and "fast".  A second table solves the shooting
// problem alone with each combination of averaging kernel, integrator and
// Jacobian threads ("before" is the reference path: scalar 24-point table,
// DOPRI5 at 1e-9, one thread) and gives the velocity increment of each
// answer and its difference from "before".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ShootingHarness.h"
#include "io/XmlReader.h"
#include "problem/SolveDriver.h"

#ifndef QV_SOURCE_DIR
#define QV_SOURCE_DIR "."
#endif

int main(int argc, char** argv) {
    int repeats = 7;
    const std::vector<std::string> files =
        benchtiming::ProblemFiles(argc, argv, QV_SOURCE_DIR, repeats);

    std::printf("the solve driver (as _main.solve), before (preset \"reference\") and after "
                "(preset \"fast\"), median of %d\n", repeats);
    std::printf("(wall time; cpu_ms: CPU time of all threads, what a busy machine does not inflate)\n");
    std::printf("%-24s %-10s %9s %9s %8s %8s %7s %9s %10s %16s %9s %9s\n", "problem", "preset",
                "median_ms", "min_ms", "cpu_ms", "attempts", "newton", "residuals", "rhs", "dv_m/s",
                "speedup", "dv_diff");
    for (const std::string& file : files) {
      double referenceMs = 0.0, referenceDv = 0.0;
      for (const char* preset : {"reference", "fast"}) {
        LtProblemDefinition definition;
        LtProblemContext_ context;
        readXmlFile(file, definition, context);
        context.outputFilename.clear();
        context.reportFilename.clear();
        context.verbose = 0;
        context.applyPreset(preset);

        std::vector<double> ms, cpu;
        SolveOutcome outcome;
        LtProblemSolution solution;
        int result = 0;
        for (int r = 0; r < repeats; ++r) {
            const double c0 = harness::ProcessCpuMs();
            const auto t0 = std::chrono::steady_clock::now();
            result = solve(definition, context, solution, false, outcome);
            const auto t1 = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            cpu.push_back(harness::ProcessCpuMs() - c0);
        }
        std::sort(ms.begin(), ms.end());
        std::sort(cpu.begin(), cpu.end());
        const double median = ms[ms.size() / 2];
        const double cpuMedian = cpu[cpu.size() / 2];
        std::string name = file.substr(file.find_last_of('/') + 1);
        if (referenceMs == 0.0) {
            referenceMs = median;
            referenceDv = solution.dvcost;
        }
        std::printf("%-24s %-10s %9.2f %9.2f %8.2f %8d %7ld %9ld %10ld %16.9f %9.1f %9.1e%s\n",
                    name.c_str(), preset, median, ms.front(), cpuMedian, outcome.work.attempts,
                    outcome.work.newtonIterations, outcome.work.residualEvaluations,
                    outcome.work.rhsEvaluations,
                    solution.dvcost, referenceMs / median,
                    (solution.dvcost - referenceDv) / referenceDv,
                    result == 0 ? "" : "  (no solution)");
      }
    }

    using harness::Configuration;
    const int D5 = StateNumericalPropagator::DOPRI5_METHOD, D8 = StateNumericalPropagator::DOP853_METHOD;
    const std::vector<Configuration> configurations = {
        {"before: scalar, DOPRI5", AveragingRule(), AveragingKernel::Scalar, D5, 1e-9},
        {"vectorised, DOPRI5", AveragingRule(), AveragingKernel::Vectorised, D5, 1e-9},
        {"vectorised, DOP853", AveragingRule(), AveragingKernel::Vectorised, D8, 1e-9},
        {"vectorised, DOP853 1e-8", AveragingRule(), AveragingKernel::Vectorised, D8, 1e-8},
        {"vectorised, all cores", AveragingRule(), AveragingKernel::Vectorised, D5, 1e-9, 0},
        {"vect., DOP853, all cores", AveragingRule(), AveragingKernel::Vectorised, D8, 1e-9, 0}};
    std::printf("\nshooting problem by averaging kernel and integrator (24-point table; tolerance "
                "1e-9 unless stated; %s; median of %d)\n",
                SimdIsaName(BestSimdIsa()), repeats);
    std::printf("%-24s %-24s %9s %8s %7s %6s %9s %8s %8s %16s %10s\n", "problem", "configuration",
                "median_ms", "cpu_ms", "speedup", "newton", "residuals", "rhs", "cpu_us/rhs", "dv_m/s",
                "dv_vs_before");
    for (const std::string& file : files) {
        LtProblemDefinition definition;
        LtProblemContext_ context;
        readXmlFile(file, definition, context);
        const std::string name = file.substr(file.find_last_of('/') + 1);
        double beforeMs = 0.0, beforeDv = 0.0;
        for (const Configuration& cfg : configurations) {
            harness::Run run;
            std::vector<double> cpu;
            const double ms = harness::MedianMs(repeats, [&] {
                run = harness::Solve(definition, context, cfg);
                cpu.push_back(run.cpuMs);
                return run.ms;
            });
            std::sort(cpu.begin(), cpu.end());
            const double cpuMs = cpu[cpu.size() / 2];
            const double dv = harness::Converged(run.code) ? harness::DeltaV(definition, run.x, cfg.rule) : 0.0;
            if (beforeMs == 0.0) {
                beforeMs = ms;
                beforeDv = dv;
            }
            std::printf("%-24s %-24s %9.2f %8.2f %7.1f %6ld %9ld %8ld %8.3f %16.9f %10.1e\n",
                        name.c_str(), cfg.name.c_str(), ms, cpuMs, beforeMs / ms, run.iterations,
                        run.residuals, run.rhs, run.rhs > 0 ? 1e3 * cpuMs / run.rhs : 0.0, dv,
                        (dv - beforeDv) / beforeDv);
        }
    }
    return 0;
}
