// Accuracy of the averaging rules: the velocity increment of converged
// transfers against the number of nodes of the uniform periodic rule, with
// the 24-point Gauss-Legendre table beside it and a 400-node uniform rule as
// the reference, for a plane change at GEO, GTO to GEO (J2) and a transfer to
// a highly eccentric orbit (e = 0.7).  Also the cost of one right-hand side and of one
// solve with each rule.
//
//   bench_averaging_rules [repeats]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orbit/Constants.h"
#include "ShootingHarness.h"
#include "io/XmlReader.h"

#ifndef QV_SOURCE_DIR
#define QV_SOURCE_DIR "."
#endif

namespace {

const double kMu = 398600.4418e9;
const double kRadius = 6378137.0;
const double kG0 = 9.80665;
const double kDeg = qv::PI / 180.0;

struct Case {
    std::string name;
    LtProblemDefinition definition;
    LtProblemContext_ context;
};

State Circular(double a, double inc, double mass) {
    State s(a, 0.0, inc, 0.0, 0.0, 0.0, nullptr, kMu);
    s.mass = mass;
    return s;
}

LtProblemDefinition Problem(const State& s0, const State& sf, TerminalConstraintType constraint) {
    LtProblemDefinition d;
    d.mu = kMu;
    d.radius = kRadius;
    d.cj2 = 0.0;
    d.spacecraft = SpacecraftData("sc", ThrusterData(0.5, 3000.0 * kG0), 1000.0);
    d.constraintType = constraint;
    d.state0 = s0;
    d.state0.mass = 1000.0;
    d.statef = sf;
    return d;
}

LtProblemContext_ Guess(const double g[7]) {
    LtProblemContext_ c;
    for (int j = 0; j < 6; ++j) c.initguess[j] = g[j];
    c.initguess[6] = g[6];
    c.initguess_duration = g[6];
    c.rTol = 1e-10;
    c.maxIter = 100;
    return c;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    {
        // 4.5 deg plane change at GEO radius (guess: a converged solution).
        const double g[7] = {0.0302765, -5.3386e-05, 0.0, -3.0732974, 0.0, -0.1218857, 0.1211886};
        cases.push_back({"plane change 4.5 deg at GEO",
                         Problem(Circular(42164e3, 4.5 * kDeg, 1000.0), Circular(42164e3, 0.0, 0.0),
                                 C_ORBIT),
                         Guess(g)});
    }
    {
        Case c{"GTO to GEO (J2)", {}, {}};
        readXmlFile(std::string(QV_SOURCE_DIR) + "/examples/gto_geo.xml", c.definition, c.context);
        c.context.rTol = 1e-10;
        cases.push_back(c);
    }
    {
        // Circular 9000 km to the orbit a = 26560 km, e = 0.7, i = 10 deg,
        // argument of perigee 0 (whole orbit fixed).
        const double g[7] = {2.1541502, 0.3723653, 0.0, 0.0, 0.0, -1.0293015, 2.3713684};
        State target(26560e3, 0.7, 10.0 * kDeg, 0.0, 0.0, 0.0, nullptr, kMu);
        cases.push_back({"circular 9000 km to e = 0.7",
                         Problem(Circular(9000e3, 10.0 * kDeg, 1000.0), target, C_ORBIT),
                         Guess(g)});
    }
    {
        // The same with the perigee at 90 deg: without J2 the physics does not
        // see the rotation, the 24-point table does.
        const double g[7] = {2.1541145, -8.0e-05, 0.3725978, 0.0, 4.96e-05, -1.0292585, 2.3714995};
        State target(26560e3, 0.7, 10.0 * kDeg, 90.0 * kDeg, 0.0, 0.0, nullptr, kMu);
        cases.push_back({"the same, perigee at 90 deg",
                         Problem(Circular(9000e3, 10.0 * kDeg, 1000.0), target, C_ORBIT),
                         Guess(g)});
    }
    return cases;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    using harness::Configuration;
    std::vector<Configuration> rules;
    rules.push_back({"gauss-legendre-24", AveragingRule::GaussLegendre24(),
                     AveragingKernel::Vectorised, StateNumericalPropagator::DOPRI5_METHOD, 1e-11});
    for (int n : {8, 16, 24, 32, 40, 48, 64, 96, 128, 192, 256}) {
        const AveragingRule r = AveragingRule::Uniform(n);
        rules.push_back({r.Name(), r, AveragingKernel::Vectorised,
                         StateNumericalPropagator::DOPRI5_METHOD, 1e-11});
    }
    const Configuration reference{"uniform-400", AveragingRule::Uniform(400),
                                  AveragingKernel::Vectorised,
                                  StateNumericalPropagator::DOPRI5_METHOD, 1e-11};

    std::printf("shooting tolerance 1e-11, Newton rtol 1e-10; dv from a DOPRI5 integration "
                "at 1e-12/1e-10 with the same rule; CPU time of the solve, median of %d\n\n", repeats);
    for (const Case& c : Cases()) {
        const harness::Run ref = harness::Solve(c.definition, c.context, reference);
        if (!harness::Converged(ref.code)) {
            std::printf("%s: the reference did not converge (code %d)\n\n", c.name.c_str(), ref.code);
            continue;
        }
        const double dvRef = harness::DeltaV(c.definition, ref.x, reference.rule);
        std::printf("%s: reference dv %.6f m/s (uniform-400)\n", c.name.c_str(), dvRef);
        std::printf("  %-20s %14s %12s %6s %8s %10s %10s\n", "rule", "dv_m/s", "rel_error",
                    "newton", "resid", "us/rhs", "cpu_ms");
        // Each rule starts from the reference solution (its transfer differs
        // from it by the quadrature error only).
        LtProblemContext_ start = c.context;
        for (int j = 0; j < 6; ++j) start.initguess[j] = ref.x[j];
        start.initguess_duration = ref.x[6];
        for (const Configuration& cfg : rules) {
            harness::Run run;
            const double ms = harness::MedianMs(repeats, [&] {
                run = harness::Solve(c.definition, start, cfg);
                return run.cpuMs;
            });
            if (!harness::Converged(run.code)) {
                std::printf("  %-20s  no convergence (code %d)\n", cfg.name.c_str(), run.code);
                continue;
            }
            const double dv = harness::DeltaV(c.definition, run.x, cfg.rule);
            std::printf("  %-20s %14.6f %12.3e %6ld %8ld %10.3f %10.2f\n", cfg.name.c_str(), dv,
                        (dv - dvRef) / dvRef, run.iterations, run.residuals,
                        run.rhs > 0 ? 1e3 * ms / run.rhs : 0.0, ms);
        }
        std::printf("\n");
    }
    return 0;
}
