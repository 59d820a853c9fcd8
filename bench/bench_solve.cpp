// Solves each example problem several times and reports the median wall time
// and the work of one solve: Newton attempts and iterations, shooting-function
// evaluations and averaged right-hand sides.
//
//   bench_solve [repeats] [problem.xml ...]
//
// Without problem files it solves the bundled examples.  The trajectory file
// and the report are switched off so that only the solve is timed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/XmlReader.h"
#include "problem/SolveDriver.h"

#ifndef QV_SOURCE_DIR
#define QV_SOURCE_DIR "."
#endif

int main(int argc, char** argv) {
    int repeats = 7;
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        char* end = nullptr;
        const long r = std::strtol(argv[k], &end, 10);
        if (k == 1 && *end == '\0' && r > 0) {
            repeats = static_cast<int>(r);
        } else {
            files.push_back(argv[k]);
        }
    }
    if (files.empty()) {
        for (const char* name : {"leo_geo_coplanar.xml", "leo_geo_inclined.xml", "gto_geo.xml"})
            files.push_back(std::string(QV_SOURCE_DIR) + "/examples/" + name);
    }

    std::printf("%-24s %9s %9s %8s %7s %9s %10s %8s %9s\n", "problem", "median_ms", "min_ms",
                "attempts", "newton", "residuals", "rhs", "us/rhs", "dv_m/s");
    for (const std::string& file : files) {
        LtProblemDefinition definition;
        LtProblemContext_ context;
        readXmlFile(file, definition, context);
        context.outputFilename.clear();
        context.reportFilename.clear();
        context.verbose = 0;

        std::vector<double> ms;
        SolveStatistics stats;
        LtProblemSolution solution;
        int result = 0;
        for (int r = 0; r < repeats; ++r) {
            stats = SolveStatistics();
            const auto t0 = std::chrono::steady_clock::now();
            result = solve(definition, context, solution, false, &stats);
            const auto t1 = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        const double median = ms[ms.size() / 2];
        std::string name = file.substr(file.find_last_of('/') + 1);
        std::printf("%-24s %9.2f %9.2f %8d %7ld %9ld %10ld %8.2f %9.3f%s\n", name.c_str(), median,
                    ms.front(), stats.attempts, stats.newtonIterations, stats.residualEvaluations,
                    stats.rhsEvaluations,
                    stats.rhsEvaluations > 0 ? 1e3 * median / stats.rhsEvaluations : 0.0,
                    solution.dvcost, result == 0 ? "" : "  (no solution)");
    }
    return 0;
}
