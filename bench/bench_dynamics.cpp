// Timing of the dynamics right-hand sides: one orbit-averaged evaluation (24
// longitudes with the control law, plus the secular J2 term) and one
// per-longitude evaluation, on an inclined eccentric point in scaled units.
// Prints the median over repeated runs, in ns per call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "dynamics/TDynamicsAveragedEquinoctial.h"

namespace {

const double kMuEarth = 398600640000000.0;
const double kRadiusEarth = 6378137.0;
const double kJ2 = 1.08263e-3;

template <class F>
double MedianNsPerCall(F&& call, int callsPerRun, int runs) {
    std::vector<double> ns;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < callsPerRun; ++i) call(i);
        const auto t1 = std::chrono::steady_clock::now();
        ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / callsPerRun);
    }
    std::sort(ns.begin(), ns.end());
    return ns[ns.size() / 2];
}

}  // namespace

int main() {
    TDynamicsAveragedEquinoctial averaged(kMuEarth, kJ2, kRadiusEarth, ThrusterData(0.5, 30000.0));
    averaged.SetScaling(42164e3, 42164e3, 2000.0);
    TDynamicsEquinoctial perLongitude(kMuEarth, kJ2, kRadiusEarth, ThrusterData(0.5, 30000.0));
    perLongitude.SetScaling(42164e3, 42164e3, 2000.0);

    // a = 0.5 DU, e = 0.4, i = 28.5 deg, costates of mixed signs.
    double y[16] = {0.5,  0.3,   0.26, 0.21, 0.12, 0.0, 0.95, 1.1,
                    -0.4, 0.25,  0.6,  -0.3, 0.0,  0.2, 40.0, 0.0};
    DynamicsRecord record;
    double f[16];
    double sink = 0.0;

    const double avgNs = MedianNsPerCall(
        [&](int i) {
            y[0] = 0.5 + 1e-9 * (i & 7);
            averaged.LoadState(0.0, y, record);
            averaged.ComputeDerivatives(0.0, record, f);
            sink += f[0] + f[7];
        },
        20000, 21);

    const double oneNs = MedianNsPerCall(
        [&](int i) {
            const double L = -3.0 + 6.0 * (i & 1023) / 1024.0;
            perLongitude.LoadState(L, y, record);
            perLongitude.ComputeDerivatives(L, record, f);
            sink += f[0] + f[7];
        },
        200000, 21);

    std::printf("averaged right-hand side (24 nodes + J2): %.1f ns/call (median of 21 runs)\n", avgNs);
    std::printf("per-longitude right-hand side:            %.1f ns/call (median of 21 runs)\n", oneNs);
    std::printf("(checksum %.6e)\n", sink);
    return 0;
}
