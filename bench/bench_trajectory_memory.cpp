// Peak memory of the final propagation of a solved transfer at a dense
// output: the coplanar LEO (7000 km) to GEO spiral, 600 revolutions, sampled
// at about 1e6 points.  Each case runs in a child process of its own, which
// reports the growth of its peak resident set (getrusage) over what it held
// when it started, and the time taken.
//
//   bench_trajectory_memory [points_per_revolution] [trajectory_file]
//
// Cases: the propagate driver without a trajectory file; with one (written
// as it goes); the trajectory kept in memory as a table of its columns,
// growing, or counted first and filled into one buffer of the exact size
// (what the Python module hands over); and the raw samples kept in memory, as
// every recorded propagation did before the samples were handed to sinks.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dynamics/OptimalControl.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "output/SampleRecorder.h"
#include "output/StateNumericalPropagator.h"
#include "problem/PropagateDriver.h"

namespace {

constexpr double MU = 398600.4418e9;

struct Coplanar {
    LtProblemDefinition definition;
    LtProblemContext_ context;
    double scale[6];
    double x[7];

    explicit Coplanar(int density) {
        definition.mu = MU;
        definition.radius = 6378137.0;
        definition.spacecraft = SpacecraftData("sc", ThrusterData(0.5, 3000 * 9.80665), 1000.0);
        definition.state0 = State(7000e3, 0, 0, 0, 0, 0, nullptr, MU);
        definition.state0.mass = 1000.0;
        // the converged unknowns and units of this transfer
        context.setInitialGuess(6.349352891473313, 0, 0, 0, 0, 8.413966787161078,
                                -1.349146462790896);
        context.outputNbOfPoints = density;
        context.outputFormat = D_KEPLERIAN;
        for (int k = 0; k < 6; ++k) x[k] = context.initguess[k];
        x[6] = context.initguess_duration;
        const double du = 42164e3, mUnit = 1000.0;
        const double vu = std::sqrt(MU / du);
        const double ft = du * du / MU * 0.5 / mUnit;
        const double s[6] = {du, MU, mUnit, ft, vu, mUnit * vu / 0.5};
        for (int k = 0; k < 6; ++k) scale[k] = s[k];
    }
};

long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakKb() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs one case in a child; the child prints its own line.
template <class Case>
void inChild(const char* name, Case run) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const long start = residentKb();
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t samples = run();
        const auto t1 = std::chrono::steady_clock::now();
        std::printf("%-40s %10zu samples   peak +%8.1f MB   %8.0f ms\n", name, samples,
                    (peakKb() - start) / 1024.0,
                    std::chrono::duration<double, std::milli>(t1 - t0).count());
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const int density = argc > 1 ? std::atoi(argv[1]) : 1666;
    const std::string file = argc > 2 ? argv[2] : "/tmp/bench_trajectory_memory.txt";
    std::printf("coplanar LEO-GEO, 600.5 revolutions, %d points per revolution, Keplerian format\n",
                density);

    inChild("propagate driver, no trajectory file", [&] {
        Coplanar c(density);
        double fin[16];
        propagate(c.definition, c.context, false, fin, c.scale);
        return static_cast<std::size_t>(0);
    });
    inChild("propagate driver, trajectory file", [&] {
        Coplanar c(density);
        c.context.outputFilename = file;
        double fin[16];
        propagate(c.definition, c.context, false, fin, c.scale);
        std::size_t lines = 0;
        if (FILE* f = std::fopen(file.c_str(), "r")) {
            for (int ch; (ch = std::fgetc(f)) != EOF;) lines += ch == '\n';
            std::fclose(f);
        }
        std::remove(file.c_str());
        return lines - 4;  // header (2) and end marker (2)
    });
    inChild("table in memory, growing (21 columns)", [&] {
        Coplanar c(density);
        const TrajectoryData data = propagateTrajectory(c.definition, c.context, c.x, c.scale);
        return data.rows;
    });
    inChild("table counted, then filled in one buffer", [&] {
        // what the Python module does, with a bytes object as the buffer
        Coplanar c(density);
        std::vector<double> buffer;
        return propagateTrajectory(c.definition, c.context, c.x, c.scale,
                                   [&](std::size_t rows, const std::vector<std::string>& names) {
                                       buffer.resize(rows * names.size());
                                       return buffer.data();
                                   });
    });
    inChild("raw samples kept in memory (the old way)", [&] {
        Coplanar c(density);
        ThrusterData thruster = c.definition.spacecraft.propulsion;
        TDynamicsAveragedEquinoctial dyn(MU, 0.0, 6378137.0, thruster);
        const double units[5] = {c.scale[0], c.scale[1], c.scale[2], c.scale[3], c.scale[4]};
        dyn.SetScales(units);
        MinTimeOptimalControl law(&dyn, 0);
        StateNumericalPropagator p(&dyn, &law, 51);
        p.setPointsPerRevolution(density);
        SampleRecorder recorder;
        p.addSampleSink(&recorder);
        double y[16] = {7000e3 / c.scale[0], 0, 0, 0, 0, 0, 1.0, c.x[0], c.x[1], c.x[2],
                        c.x[3], c.x[4], 0, c.x[5], c.x[6], 0};
        p.propagateState(0.0, y, 1.0, D_KEPLERIAN);
        return recorder.sampleCount();
    });
    return 0;
}
