// The guess-free solve on the bundled examples with their guesses removed:
// median wall and CPU time of repeated solves, with each compute preset, the
// work of one solve (Newton solves on the answer's path and in all,
// integrations, averaged right-hand sides) and the answer's dv against the
// guess-given solve of the same file.
//
//   bench_auto [repeats] [problem.xml ...]
//
// The random suite of Earth transfers is bench/python/auto_suite.py.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "guess/AutoSolve.h"
#include "io/XmlReader.h"
#include "problem/SolveDriver.h"

#ifndef QV_SOURCE_DIR
#define QV_SOURCE_DIR "."
#endif

int main(int argc, char** argv) {
    int repeats = 7;
    const std::vector<std::string> files =
        benchtiming::ProblemFiles(argc, argv, QV_SOURCE_DIR, repeats);

    std::printf("guess-free solve, median of %d (wall; cpu_ms: CPU time of all threads)\n",
                repeats);
    std::printf("%-22s %-9s %9s %8s %-12s %6s %8s %6s %9s %12s %10s\n", "problem", "preset",
                "median_ms", "cpu_ms", "found_by", "stages", "attempts", "evals", "rhs",
                "dv_m/s", "dv-given");
    for (const std::string& file : files) {
        for (const char* preset : {"reference", "fast"}) {
            LtProblemDefinition definition;
            LtProblemContext_ context;
            readXmlFile(file, definition, context);
            context.outputFilename.clear();
            context.reportFilename.clear();
            context.verbose = 0;
            context.applyPreset(preset);

            // The guess-given solve of the file, started as stored.
            LtProblemContext_ given = context;
            given.clampGuess = false;
            LtProblemSolution reference;
            const int givenResult = solve(definition, given, reference, false);

            context.setInitialGuess(Array7{});
            context.initguess_duration = 0.0;
            context.initGuessMultiStart = false;
            std::vector<double> ms, cpu;
            SolveOutcome outcome;
            LtProblemSolution solution;
            int result = -1;
            for (int r = 0; r < repeats; ++r) {
                const std::clock_t c0 = std::clock();
                const auto t0 = std::chrono::steady_clock::now();
                result = solveAuto(definition, context, solution, false, outcome);
                const auto t1 = std::chrono::steady_clock::now();
                cpu.push_back(1e3 * double(std::clock() - c0) / CLOCKS_PER_SEC);
                ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
            std::sort(ms.begin(), ms.end());
            std::sort(cpu.begin(), cpu.end());
            const std::string name = file.substr(file.find_last_of('/') + 1);
            const double diff = givenResult == 0 ? solution.dvcost - reference.dvcost : NAN;
            std::printf("%-22s %-9s %9.2f %8.2f %-12s %6d %8d %6ld %9ld %12.6f %10.2e%s\n",
                        name.c_str(), preset, ms[ms.size() / 2], cpu[cpu.size() / 2],
                        solution.foundBy.c_str(), outcome.work.stages, outcome.work.attempts,
                        outcome.work.residualEvaluations, outcome.work.rhsEvaluations, solution.dvcost, diff, result == 0 ? "" : "  (no solution)");
        }
    }
    return 0;
}
