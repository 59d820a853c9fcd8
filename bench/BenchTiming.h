// Clocks of the benchmarks: CPU time of this thread or of the whole process
// (on a busy machine they leave out the time spent waiting for a core), and
// the median cost of a call over repeated runs.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace benchtiming {

// CPU time of the calling thread, ns.
inline double ThreadCpuNs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e9 * t.tv_sec + t.tv_nsec;
}

// CPU time of the process (all threads), ms.
inline double ProcessCpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1e3 * t.tv_sec + 1e-6 * t.tv_nsec;
}

// Median over `runs` runs of the thread CPU time per call of call(i),
// i = 0 .. callsPerRun - 1, ns.
template <class F>
double MedianNsPerCall(F&& call, int callsPerRun, int runs) {
    std::vector<double> ns;
    for (int r = 0; r < runs; ++r) {
        const double t0 = ThreadCpuNs();
        for (int i = 0; i < callsPerRun; ++i) call(i);
        ns.push_back((ThreadCpuNs() - t0) / callsPerRun);
    }
    std::sort(ns.begin(), ns.end());
    return ns[ns.size() / 2];
}

// The arguments of the benchmarks that solve problem files: an optional
// repeat count first, then the files (the bundled examples under
// `sourceDir`/examples when none is given).
inline std::vector<std::string> ProblemFiles(int argc, char** argv, const char* sourceDir,
                                             int& repeats) {
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        char* end = nullptr;
        const long r = std::strtol(argv[k], &end, 10);
        if (k == 1 && *end == '\0' && r > 0)
            repeats = static_cast<int>(r);
        else
            files.push_back(argv[k]);
    }
    if (files.empty())
        for (const char* name : {"leo_geo_coplanar.xml", "leo_geo_inclined.xml", "gto_geo.xml"})
            files.push_back(std::string(sourceDir) + "/examples/" + name);
    return files;
}

}  // namespace benchtiming
