// The cost and the answers of flying and refining averaged answers: for each
// transfer the averaged solve, the osculating flight steered by its answer
// (its final miss) and the exact minimum-time refinement (multiple shooting
// from the flight), with their time of flight and propellant side by side;
// and the published non-averaged optima of Caillau, Gergaud and Noailles
// (JOTA 118(3), 2003: 60 N in 14.800364 h, 0.7 N in 1214.5922 h), the
// 0.7 N one refined from its averaged answer and the 60 N one reached from it
// by continuation on the thrust.
//
//   bench_exact [cgn] [examples] [problem.xml ...]
//   bench_exact cgnpath F0 F1 ...   refined at F0, continued to F1, ... (N)
//   bench_exact cgnjump F0 F1 ...   refined at F0, Newton from each answer at the next
//   bench_exact cgndown F           from 60 N down to F in steps of a few per cent
//
// Several minimum-time extremals exist at 0.7 N, each on a branch of the
// thrust that folds: refined from the averaged answer 1212.4129 h; continued
// from the answers at 1.4 N and 1 N, 1213.4597 h and 1214.0616 h; stepped
// down from 60 N, 1216.5876 h; the published 1214.5922 h lies among them.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "guess/AutoSolve.h"
#include "io/XmlReader.h"
#include "orbit/Constants.h"
#include "osculating/ExactSolve.h"
#include "osculating/Flight.h"
#include "problem/SolveDriver.h"

#ifndef QV_SOURCE_DIR
#define QV_SOURCE_DIR "."
#endif

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The transfer of Caillau, Gergaud and Noailles at a thrust (N).
LtProblemDefinition Cgn(double thrust) {
    const double mu = 3.986005e14;
    LtProblemDefinition d;
    d.mu = mu;
    d.cj2 = 0.0;
    d.radius = 6378137.0;
    d.constraintType = C_ORBIT;
    d.spacecraft = SpacecraftData("CGN", ThrusterData(thrust, 19561.8), 1500.0);
    const double P0 = 11625e3, e0 = 0.75;
    d.state0 = State(P0 / (1.0 - e0 * e0), e0, 2.0 * std::atan(0.0612), 0.0, 0.0, qv::PI, nullptr,
                     mu);
    d.state0.mass = 1500.0;
    d.statef = State(42165e3, 0.0, 0.0, 0.0, 0.0, 0.0, nullptr, mu);
    return d;
}

struct Row {
    std::string name;
    double avgDays, avgKg, avgSeconds;
    double flyMissKm, flyMissMps, flySeconds, flyLowestKm;
    double exactDays, exactKg, exactSeconds;
    int arcs;
    long iterations;
    bool solved;
};

void PrintHeader() {
    std::printf("%-22s %10s %9s %7s | %9s %9s %7s %8s | %10s %9s %7s %5s %4s | %9s %9s\n",
                "transfer", "avg_days", "avg_kg", "avg_s", "miss_km", "miss_m/s", "fly_s",
                "low_km", "exact_days", "exact_kg", "ex_s", "arcs", "it", "dtof_%", "dm_%");
}

void PrintRow(const Row& r) {
    std::printf("%-22s %10.5f %9.3f %7.2f | %9.2f %9.3f %7.2f %8.1f | ", r.name.c_str(), r.avgDays,
                r.avgKg, r.avgSeconds, r.flyMissKm, r.flyMissMps, r.flySeconds, r.flyLowestKm);
    if (r.solved)
        std::printf("%10.5f %9.3f %7.1f %5d %4ld | %+9.4f %+9.4f\n", r.exactDays, r.exactKg,
                    r.exactSeconds, r.arcs, r.iterations, 100.0 * (r.exactDays / r.avgDays - 1.0),
                    100.0 * (r.exactKg / r.avgKg - 1.0));
    else
        std::printf("%10s %9s %7.1f %5d %4ld | (not converged)\n", "-", "-", r.exactSeconds, r.arcs,
                    r.iterations);
}

// Averaged solve (the file's guess, else the guess-free solve), flight,
// refinement.
Row Run(const std::string& name, LtProblemDefinition definition, LtProblemContext_ context,
        bool guessFree, qv::ExactSolution* exactOut = nullptr) {
    context.outputFilename.clear();
    context.reportFilename.clear();
    context.verbose = 0;
    Row row{};
    row.name = name;
    LtProblemSolution avg;
    auto t0 = std::chrono::steady_clock::now();
    context.clampGuess = false;
    const int code = guessFree ? solveAuto(definition, context, avg, false)
                               : solve(definition, context, avg, false);
    row.avgSeconds = Seconds(t0);
    if (code != 0) {
        std::printf("%-22s averaged solve failed\n", name.c_str());
        return row;
    }
    row.avgDays = avg.duration;
    row.avgKg = avg.dmcost;

    t0 = std::chrono::steady_clock::now();
    const qv::FlightResult flight = qv::Fly(definition, context, avg, qv::FlightSettings());
    row.flySeconds = Seconds(t0);
    row.flyMissKm = flight.miss.position / 1e3;
    row.flyMissMps = flight.miss.velocity;
    row.flyLowestKm = flight.lowestAltitude / 1e3;

    t0 = std::chrono::steady_clock::now();
    qv::ExactSettings settings;
    if (const char* r = std::getenv("QV_REVOLUTIONS_PER_ARC")) settings.revolutionsPerArc = std::atof(r);
    if (const char* m = std::getenv("QV_EXACT_MONITOR")) settings.monitor = std::atoi(m);
    const qv::ExactSolution exact = qv::SolveExact(definition, context, avg, settings);
    row.exactSeconds = Seconds(t0);
    row.solved = exact.solved;
    row.exactDays = exact.time / qv::SECONDS_PER_DAY;
    row.exactKg = exact.propellant;
    row.arcs = exact.arcs;
    row.iterations = exact.newtonIterations;
    if (!exact.solved) std::printf("  %s: %s\n", name.c_str(), exact.message.c_str());
    if (exactOut) *exactOut = exact;
    return row;
}

}  // namespace

// The exact transfer of Caillau, Gergaud and Noailles refined from its
// averaged answer at the first thrust, then followed along the others.
void CgnPath(const std::vector<double>& thrusts) {
    LtProblemContext_ context;
    context.rTol = 1e-10;
    context.outputFilename.clear();
    context.reportFilename.clear();
    LtProblemSolution avg;
    if (solveAuto(Cgn(thrusts[0]), context, avg, false) != 0) {
        std::printf("averaged solve failed at %g N\n", thrusts[0]);
        return;
    }
    qv::ExactSettings s;
    auto t0 = std::chrono::steady_clock::now();
    qv::ExactSolution exact = qv::SolveExact(Cgn(thrusts[0]), context, avg, s);
    std::printf("%8.3f N: averaged %.7f h, exact %s %.7f h (tf*F %.4f N h, %.2f revolutions, "
                "%d arcs, %.1f s)\n",
                thrusts[0], avg.duration * 24.0, exact.solved ? "" : exact.message.c_str(),
                exact.time / 3600.0, exact.time / 3600.0 * thrusts[0], exact.revolutions,
                exact.arcs, Seconds(t0));
    std::fflush(stdout);
    for (std::size_t k = 1; k < thrusts.size() && exact.solved; ++k) {
        t0 = std::chrono::steady_clock::now();
        exact = qv::ContinueOnThrust(Cgn(exact.thrust), exact, thrusts[k], s);
        std::printf("%8.3f N: exact %s %.7f h (tf*F %.4f N h, %.2f revolutions, %d steps, "
                    "%.1f s)\n",
                    thrusts[k], exact.solved ? "" : exact.message.c_str(), exact.time / 3600.0,
                    exact.time / 3600.0 * thrusts[k], exact.revolutions, exact.continuationSteps,
                    Seconds(t0));
        std::fflush(stdout);
    }
}

// The same with Newton's method started at each thrust from the answer at the
// one before (no continuation between them).
void CgnJumps(const std::vector<double>& thrusts) {
    LtProblemContext_ context;
    context.rTol = 1e-10;
    LtProblemSolution avg;
    if (solveAuto(Cgn(thrusts[0]), context, avg, false) != 0) return;
    qv::ExactSettings s;
    s.revolutionsPerArc = 0.0;
    qv::ExactSolution exact = qv::SolveExact(Cgn(thrusts[0]), context, avg, s);
    std::printf("%8.3f N: exact %.7f h, %.2f revolutions\n", thrusts[0], exact.time / 3600.0,
                exact.revolutions);
    for (std::size_t k = 1; k < thrusts.size() && exact.solved; ++k) {
        double scaling[6];
        for (int j = 0; j < 6; ++j) scaling[j] = exact.scaling[j];
        scaling[3] *= thrusts[k] / exact.thrust;
        scaling[5] /= thrusts[k] / exact.thrust;
        s.departureLongitude = exact.departureLongitude;
        exact = qv::SolveExactFrom(Cgn(thrusts[k]), exact.unknowns, scaling, s);
        std::printf("%8.3f N: exact %s %.7f h, %.2f revolutions, %ld iterations\n", thrusts[k],
                    exact.solved ? "" : exact.message.c_str(), exact.time / 3600.0,
                    exact.revolutions, exact.newtonIterations);
        std::fflush(stdout);
    }
}

// From 60 N down to `lowest` the way Caillau, Gergaud and Noailles went:
// Newton's method at each thrust from the answer at the one before, steps
// of a few per cent, shorter after a failure, longer jumps where the branch
// folds.
void CgnDown(double lowest) {
    LtProblemContext_ context;
    context.rTol = 1e-10;
    LtProblemSolution avg;
    if (solveAuto(Cgn(60.0), context, avg, false) != 0) return;
    qv::ExactSettings s;
    s.maxIterations = 15;
    qv::ExactSolution exact = qv::SolveExact(Cgn(60.0), context, avg, s);
    double step = 0.03;
    while (exact.solved && exact.thrust > lowest * (1.0 + 1e-12)) {
        const double next = std::max(lowest, exact.thrust * std::exp(-step));
        double scaling[6];
        for (int j = 0; j < 6; ++j) scaling[j] = exact.scaling[j];
        scaling[3] *= next / exact.thrust;
        scaling[5] /= next / exact.thrust;
        s.departureLongitude = exact.departureLongitude;
        qv::ExactSolution trial = qv::SolveExactFrom(Cgn(next), exact.unknowns, scaling, s);
        if (trial.solved) {
            std::printf("%9.4f N: %.7f h (tf*F %.4f N h, %.2f revolutions)\n", next,
                        trial.time / 3600.0, trial.time / 3600.0 * next, trial.revolutions);
            std::fflush(stdout);
            exact = trial;
            step = std::min(0.06, step * 1.5);
        } else if (step > 0.004) {
            step *= 0.5;
        } else {
            step = 0.1;  // over the fold
            std::printf("   jump below %.4f N\n", exact.thrust);
        }
    }
}

int main(int argc, char** argv) {
    if (argc > 2 && !std::strcmp(argv[1], "cgndown")) {
        CgnDown(std::atof(argv[2]));
        return 0;
    }
    if (argc > 2 && !std::strcmp(argv[1], "cgnjump")) {
        std::vector<double> thrusts;
        for (int k = 2; k < argc; ++k) thrusts.push_back(std::atof(argv[k]));
        CgnJumps(thrusts);
        return 0;
    }
    if (argc > 2 && !std::strcmp(argv[1], "cgnpath")) {
        std::vector<double> thrusts;
        for (int k = 2; k < argc; ++k) thrusts.push_back(std::atof(argv[k]));
        CgnPath(thrusts);
        return 0;
    }
    bool cgn = argc < 2, examples = argc < 2;
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "cgn"))
            cgn = true;
        else if (!std::strcmp(argv[k], "examples"))
            examples = true;
        else
            files.push_back(argv[k]);
    }
    if (examples)
        for (const char* f : {"leo_geo_coplanar.xml", "leo_geo_inclined.xml", "gto_geo.xml"})
            files.push_back(std::string(QV_SOURCE_DIR) + "/examples/" + f);

    PrintHeader();
    if (cgn) {
        LtProblemContext_ context;
        context.rTol = 1e-10;
        for (double thrust : {0.7, 60.0}) {
            qv::ExactSolution exact;
            char name[32];
            std::snprintf(name, sizeof name, "CGN %g N", thrust);
            const Row r = Run(name, Cgn(thrust), context, true, &exact);
            PrintRow(r);
            const double published = thrust < 1.0 ? 1214.5922 : 14.800364;
            if (r.solved)
                std::printf("  %s: exact tf %.7f h, published %.7f h (relative %+.2e), "
                            "%.2f revolutions, %d arcs\n",
                            name, exact.time / 3600.0, published,
                            exact.time / 3600.0 / published - 1.0, exact.revolutions, exact.arcs);
            if (r.solved && thrust > 1.0) {
                // Along the thrust and back: the continuation finds it again.
                const auto t0 = std::chrono::steady_clock::now();
                qv::ExactSettings s;
                const qv::ExactSolution lower = qv::ContinueOnThrust(Cgn(60.0), exact, 40.0, s);
                const qv::ExactSolution back =
                    lower.solved ? qv::ContinueOnThrust(Cgn(40.0), lower, 60.0, s) : lower;
                std::printf("  60 N -> 40 N (%.5f h) -> 60 N by continuation on the thrust: %s "
                            "%.7f h, %d + %d steps, %.1f s\n",
                            lower.time / 3600.0, back.solved ? "" : back.message.c_str(),
                            back.time / 3600.0, lower.continuationSteps, back.continuationSteps,
                            Seconds(t0));
            }
            std::fflush(stdout);
        }
    }
    for (const std::string& file : files) {
        LtProblemDefinition definition;
        LtProblemContext_ context;
        readXmlFile(file, definition, context);
        PrintRow(Run(file.substr(file.find_last_of('/') + 1), definition, context, false));
    }
    return 0;
}
