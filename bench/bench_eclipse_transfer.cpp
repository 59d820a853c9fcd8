// The bundled GTO to GEO transfer (examples/gto_geo.xml) with the Earth's
// shadow, leaving at four dates a season apart, each solved from the
// transfer without shadow by the solve driver:
//   - the time of flight against the transfer without shadow, its split into
//     thrust and coast;
//   - the launch-date sensitivity d tof / d t0 of the exact extremal against
//     the central difference of two solves two days either side;
//   - the cost of neglecting the switching terms: the simpler extremal's time
//     of flight against the exact one's, and the largest residual of the
//     exact conditions (eight equations, the costate of the elapsed time
//     taken as 0) at the simpler answer;
//   - the work: Newton iterations, right-hand sides, CPU time of the solve.
//
//   bench_eclipse_transfer [cylindrical|conical|both]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>

#include "eclipse/ShadowModels.h"
#include "records/EclipseSettings.h"
#include "io/XmlReader.h"
#include "problem/SolveDriver.h"
#include "shooting/ShootingFactory.h"

#include "BenchTiming.h"

namespace {

double ProcessCpuSeconds() { return 1e-3 * benchtiming::ProcessCpuMs(); }

struct Run {
    bool solved = false;
    LtProblemSolution solution;
    SolveWork stats;
    double cpu = 0.0;
};

Run Solve(LtProblemDefinition d, LtProblemContext_ c) {
    Run run;
    const double t0 = ProcessCpuSeconds();
    SolveOutcome outcome;
    run.solved = solve(d, c, run.solution, false, outcome) == 0;
    run.stats = outcome.work;
    run.cpu = ProcessCpuSeconds() - t0;
    return run;
}

// The definition and context of the example with the shadow, from a guess.
void WithShadow(LtProblemDefinition& d, LtProblemContext_& c, EclipseModel model,
                const CalendarDate& date, bool exact, const LtProblemSolution& from) {
    d.eclipses.model = model;
    d.eclipses.departure = date;
    c.eclipseBoundaryTerms = exact;
    for (int j = 0; j < 7; ++j) c.initguess[j] = from.solution[j];
    c.initguess_duration = from.solution[6];
    c.initguessTimeCostate = std::isfinite(from.timeCostate) ? from.timeCostate : 0.0;
}

CalendarDate Shifted(CalendarDate date, int days) {
    // Days of 2025 (no leap day in reach of the dates used).
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    date.day += days;
    while (date.day < 1) {
        date.month = date.month == 1 ? 12 : date.month - 1;
        date.day += lengths[date.month - 1];
    }
    while (date.day > lengths[date.month - 1]) {
        date.day -= lengths[date.month - 1];
        date.month = date.month == 12 ? 1 : date.month + 1;
    }
    return date;
}

// Largest of the exact extremal's eight residuals at the simpler answer.
double ExactResidualAt(const LtProblemDefinition& d, const LtProblemContext_& c,
                       const LtProblemSolution& simpler) {
    LtProblemContext_ exact = c;
    exact.eclipseBoundaryTerms = true;
    ShootingSpec spec = ShootingSpec::Of(d, exact.compute(), exact.eclipseSolve());
    spec.constraint = C_ORBIT;
    spec.options = ShootingOptions();
    spec.options.absoluteTolerance = spec.options.relativeTolerance = 1e-11;
    for (int j = 0; j < 7; ++j) spec.lower[j] = spec.upper[j] = 0.0;  // only evaluated
    spec.dryMass = 0.0;
    Shooting<> shooting = MakeShooting(spec);
    AveragedProblemNlp& problem = *shooting.problem;
    problem.ApplyUnits();
    double x[8], f[8];
    for (int j = 0; j < 7; ++j) x[j] = simpler.solution[j];
    x[7] = 0.0;
    if (problem.FCN(8, x, f) != 0) return NAN;
    double norm = 0.0;
    for (double v : f) norm = std::max(norm, std::fabs(v));
    return norm;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "both";
    xercesc::XMLPlatformUtils::Initialize();
    LtProblemDefinition definition;
    LtProblemContext_ context;
    readXmlFile(std::string(QV_SOURCE_DIR) + "/examples/gto_geo.xml", definition, context);
    context.outputFilename.clear();
    context.reportFilename.clear();
    context.initGuessMultiStart = false;
    context.clampGuess = false;
    context.verbose = 0;

    const Run plain = Solve(definition, context);
    std::printf("GTO to GEO (examples/gto_geo.xml) without shadow: tof %.4f days, dv %.3f m/s, "
                "%ld Newton iterations, %ld right-hand sides, %.2f s CPU\n\n",
                plain.solution.duration, plain.solution.dvcost, plain.stats.newtonIterations,
                plain.stats.rhsEvaluations, plain.cpu);
    const char* dates[4] = {"2025-03-20", "2025-06-21", "2025-09-22", "2025-12-21"};
    for (EclipseModel model : {ECLIPSE_CYLINDRICAL, ECLIPSE_CONICAL}) {
        if (which != "both" && which != qv::eclipseModelName(model)) continue;
        std::printf("%s shadow\n", qv::eclipseModelName(model));
        std::printf("%-11s %9s %8s %7s %9s %10s %10s | %9s %9s %10s | %4s %8s %6s\n", "departure",
                    "tof", "+shadow", "coast", "dtof/dt0", "difference", "", "simpler",
                    "-exact", "residual", "its", "rhs", "cpu s");
        for (const char* text : dates) {
            CalendarDate date;
            std::string why;
            qv::parseUtcDate(text, date, &why);
            LtProblemDefinition d = definition;
            LtProblemContext_ c = context;
            WithShadow(d, c, model, date, true, plain.solution);
            const Run exact = Solve(d, c);
            // Two days either side, from the exact answer.
            double tof[2] = {NAN, NAN};
            for (int side = 0; side < 2; ++side) {
                LtProblemDefinition ds = definition;
                LtProblemContext_ cs = context;
                WithShadow(ds, cs, model, Shifted(date, side ? 2 : -2), true, exact.solution);
                const Run r = Solve(ds, cs);
                if (r.solved) tof[side] = r.solution.duration;
            }
            const double difference = (tof[1] - tof[0]) / 4.0;
            LtProblemDefinition dn = definition;
            LtProblemContext_ cn = context;
            WithShadow(dn, cn, model, date, false, plain.solution);
            const Run simpler = Solve(dn, cn);
            const double residual =
                simpler.solved ? ExactResidualAt(dn, cn, simpler.solution) : NAN;
            if (!exact.solved) {
                std::printf("%-11s no transfer found (Newton code %d)\n", text, exact.solution.res);
                continue;
            }
            const LtProblemSolution& s = exact.solution;
            std::printf("%-11s %9.4f %8.4f %7.4f %9.5f %10.5f %10s | %9.4f %9.4f %10.2e | %4ld %8ld "
                        "%6.2f\n",
                        text, s.duration, s.duration - plain.solution.duration, s.coastDuration,
                        s.launchSensitivity, difference, "(+-2 days)",
                        simpler.solved ? simpler.solution.duration : NAN,
                        simpler.solved ? simpler.solution.duration - s.duration : NAN, residual,
                        exact.stats.newtonIterations, exact.stats.rhsEvaluations, exact.cpu);
        }
        std::printf("\n");
    }
    xercesc::XMLPlatformUtils::Terminate();
    return 0;
}
