// Newton's method on the shooting problem with the difference Jacobian and
// with the Jacobian of the variational equations, by integrator and
// tolerance: iterations, Jacobians, residual evaluations, right-hand sides
// (a variational one with its seven derivatives counting as eight), CPU time
// of the Newton solve, and the answer against the first configuration's
// (velocity increment, largest change of an unknown).
//
//   bench_jacobian [repeats] [problem.xml ...]
//
// Without problem files it solves the bundled examples, from the file's
// guess clamped as the default context clamps it, and from the guess as
// given.  Vectorised averaging with the 24-point table.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ShootingHarness.h"
#include "io/XmlReader.h"

#ifndef QV_SOURCE_DIR
#define QV_SOURCE_DIR "."
#endif

int main(int argc, char** argv) {
    int repeats = 5;
    const std::vector<std::string> files =
        benchtiming::ProblemFiles(argc, argv, QV_SOURCE_DIR, repeats);
    using harness::Configuration;
    const int D5 = StateNumericalPropagator::DOPRI5_METHOD;
    const int D8 = StateNumericalPropagator::DOP853_METHOD;
    const AveragingKernel vec = AveragingKernel::Vectorised;
    auto cfg = [&](const char* name, int method, double tol, bool variational, double jtol,
                   int jmethod, bool rank1 = false, bool fdProducts = false) {
        Configuration c{name, AveragingRule(), vec, method, tol};
        c.rank1 = rank1;
        c.differenceProducts = fdProducts;
        c.variational = variational;
        c.jacobianTolerance = jtol;
        c.jacobianMethod = jmethod;
        return c;
    };
    // The residuals are integrated by DOPRI5 at 1e-9 throughout except in
    // the second line (DOP853: other answers, by up to 3e-7 on long
    // transfers); "products AD" differentiates the averaged equations,
    // "products FD" takes differences of the right-hand side along each
    // column; "r1" lets Newton's method make rank-1 updates.
    const std::vector<Configuration> configurations = {
        cfg("differences (today)", D5, 1e-9, false, 1e-9, D5),
        cfg("differences, DOP853", D8, 1e-9, false, 1e-9, D5),
        cfg("var. FD 5 @1e-9", D5, 1e-9, true, 1e-9, D5, false, true),
        cfg("var. FD 5 @1e-7", D5, 1e-9, true, 1e-7, D5, false, true),
        cfg("var. FD 5 @1e-6", D5, 1e-9, true, 1e-6, D5, false, true),
        cfg("var. FD 5 @1e-5 (dflt)", D5, 1e-9, true, 1e-5, D5, false, true),
        cfg("var. FD 5 @1e-4", D5, 1e-9, true, 1e-4, D5, false, true),
        cfg("var. FD 8 @1e-6", D5, 1e-9, true, 1e-6, D8, false, true),
        cfg("var. FD 8 @1e-5", D5, 1e-9, true, 1e-5, D8, false, true),
        cfg("var. AD 5 @1e-6", D5, 1e-9, true, 1e-6, D5, false, false),
        cfg("var. AD 5 @1e-5", D5, 1e-9, true, 1e-5, D5, false, false),
        cfg("var. FD 5 @1e-5 r1", D5, 1e-9, true, 1e-5, D5, true, true),
        cfg("differences r1", D5, 1e-9, false, 1e-9, D5, true, false),
    };
    std::printf("Newton on the shooting problem by Jacobian (vectorised %s, 24-point table), CPU ms "
                "median of %d\n", SimdIsaName(BestSimdIsa()), repeats);
    std::printf("%-20s %-6s %-24s %5s %5s %6s %8s %8s %8s %9s %10s %10s\n", "problem", "start",
                "configuration", "code", "iter", "jac", "residual", "rhs", "var_rhs", "cpu_ms",
                "dv_diff", "x_diff");
    for (const std::string& file : files) {
        LtProblemDefinition definition;
        LtProblemContext_ context;
        readXmlFile(file, definition, context);
        const std::string name = file.substr(file.find_last_of('/') + 1);
        for (bool clamp : {true, false}) {
            double refDv = 0.0, refX[7] = {};
            bool first = true;
            for (Configuration c : configurations) {
                c.clamp = clamp;
                harness::Run run;
                std::vector<double> cpu;
                for (int r = 0; r < repeats; ++r) {
                    run = harness::Solve(definition, context, c);
                    cpu.push_back(run.cpuMs);
                }
                std::sort(cpu.begin(), cpu.end());
                const bool ok = harness::Converged(run.code);
                const double dv = ok ? harness::DeltaV(definition, run.x, c.rule) : NAN;
                double xd = 0.0;
                if (first) {
                    refDv = dv;
                    std::copy(run.x, run.x + 7, refX);
                    first = false;
                } else {
                    for (int k = 0; k < 7; ++k)
                        xd = std::max(xd, std::fabs(run.x[k] - refX[k]) /
                                              std::max(1.0, std::fabs(refX[k])));
                }
                std::printf("%-20s %-6s %-24s %5d %5ld %6ld %8ld %8ld %8ld %9.3f %10.1e %10.1e\n",
                            name.c_str(), clamp ? "clamp" : "given", c.name.c_str(), run.code,
                            run.iterations, run.jacobians, run.residuals, run.rhs,
                            run.variationalRhs, cpu[cpu.size() / 2], (dv - refDv) / refDv, xd);
            }
        }
    }
    return 0;
}
