// Timing of the dynamics right-hand sides on an inclined eccentric point in
// scaled units (a = 0.5 DU, e = 0.4, i = 28.5 deg, J2): one orbit-averaged
// evaluation with the scalar kernel (the reference) and with the vectorised
// kernel on every instruction set this processor has, for the 24-point table
// and for uniform rules; the per-longitude equations; the J2 term alone; and
// the vectorised sine and cosine.  Prints the median over repeated runs, in
// ns per call, of the CPU time of the thread (time the thread spends
// descheduled on a busy machine does not count).
//
//   bench_dynamics [runs]
#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dynamics/AveragedTangents.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"

#include "BenchTiming.h"

using benchtiming::MedianNsPerCall;

namespace {

const double kMuEarth = 398600640000000.0;
const double kRadiusEarth = 6378137.0;
const double kJ2 = 1.08263e-3;

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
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

    auto averagedNs = [&](const AveragingRule& rule, AveragingKernel kernel, SimdIsa isa) {
        averaged.SetAveragingRule(rule);
        averaged.SetAveragingKernel(kernel);
        averaged.SetSimdIsa(isa);
        const int calls = std::max(2000, 480000 / rule.Count());
        return MedianNsPerCall(
            [&](int i) {
                y[0] = 0.5 + 1e-9 * (i & 7);
                averaged.LoadState(0.0, y, record);
                averaged.ComputeDerivatives(0.0, record, f);
                sink += f[0] + f[7];
            },
            calls, runs);
    };

    std::vector<SimdIsa> isas;
    for (SimdIsa isa : {SimdIsa::Generic, SimdIsa::Avx2, SimdIsa::Avx512})
        if (SimdIsaSupported(isa)) isas.push_back(isa);

    std::printf("averaged right-hand side, e = 0.4, i = 28.5 deg, J2 (thread CPU ns/call, median of %d runs)\n",
                runs);
    std::printf("%-22s %-10s %10s %12s\n", "rule", "kernel", "ns/call", "ns/node");
    const AveragingRule table = AveragingRule::GaussLegendre24();
    const double scalarNs = averagedNs(table, AveragingKernel::Scalar, SimdIsa::Generic);
    std::printf("%-22s %-10s %10.1f %12.2f\n", table.Name().c_str(), "scalar", scalarNs,
                scalarNs / table.Count());
    for (SimdIsa isa : isas) {
        const double ns = averagedNs(table, AveragingKernel::Vectorised, isa);
        std::printf("%-22s %-10s %10.1f %12.2f   (%.1fx)\n", table.Name().c_str(), SimdIsaName(isa),
                    ns, ns / table.Count(), scalarNs / ns);
    }
    for (int n : {24, 32, 48, 64, 96, 128, 400}) {
        if (n % AveragingRule::kLanes != 0) continue;
        const AveragingRule uniform = AveragingRule::Uniform(n);
        const double s = averagedNs(uniform, AveragingKernel::Scalar, SimdIsa::Generic);
        const double v = averagedNs(uniform, AveragingKernel::Vectorised, BestSimdIsa());
        std::printf("%-22s %-10s %10.1f %12.2f\n", uniform.Name().c_str(), "scalar", s, s / n);
        std::printf("%-22s %-10s %10.1f %12.2f   (%.1fx)\n", uniform.Name().c_str(),
                    SimdIsaName(BestSimdIsa()), v, v / n, s / v);
    }

    // The right-hand side with its derivatives along seven directions (the
    // variational equations of a shooting problem), against seven plain
    // evaluations (what the columns of a difference Jacobian cost).
    std::printf("\naveraged right-hand side with 7 Jacobian-vector products (24-point table, J2)\n");
    std::printf("%-10s %12s %12s %14s\n", "isa", "plain ns", "tangents ns", "ratio to plain");
    double v[16 * 7];
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 16; ++i) v[j * 16 + i] = (i == 7 + j || (j == 6 && i == 14)) ? 1.0 : 0.01 * (i + j);
    double jv[16 * 7];
    for (SimdIsa isa : isas) {
        const double plain = averagedNs(table, AveragingKernel::Vectorised, isa);
        averaged.SetSimdIsa(isa);
        const double tangents = MedianNsPerCall(
            [&](int i) {
                y[0] = 0.5 + 1e-9 * (i & 7);
                AveragedRatesAndTangents(averaged, y, 7, v, f, jv);
                sink += f[0] + jv[7] + jv[100];
            },
            20000, runs);
        std::printf("%-10s %12.1f %12.1f %14.2f\n", SimdIsaName(isa), plain, tangents, tangents / plain);
    }
    averaged.SetSimdIsa(BestSimdIsa());
    std::printf("\n");

    const double oneNs = MedianNsPerCall(
        [&](int i) {
            const double L = -3.0 + 6.0 * (i & 1023) / 1024.0;
            perLongitude.LoadState(L, y, record);
            perLongitude.ComputeDerivatives(L, record, f);
            sink += f[0] + f[7];
        },
        200000, runs);
    std::printf("per-longitude right-hand side (scalar):  %8.1f ns/call\n", oneNs);

    averaged.LoadState(0.0, y, record);
    const double j2Ns = MedianNsPerCall(
        [&](int i) {
            record.state[0] = 0.5 + 1e-9 * (i & 7);
            averaged.GetZonal()->AveragedRates(record.state, record.costate, f);
            sink += f[7];
        },
        200000, runs);
    std::printf("secular J2 term alone:                   %8.1f ns/call\n", j2Ns);

    std::vector<double> x(64), s(64), c(64);
    for (int j = 0; j < 64; ++j) x[j] = -3.1 + 0.1 * j;
    const double sincosNs = MedianNsPerCall(
        [&](int i) {
            x[0] = 1e-3 * (i & 7);
            SinCosVectorised(x.data(), s.data(), c.data(), 64, BestSimdIsa());
            sink += s[5] + c[9];
        },
        20000, runs);
    std::printf("vectorised sin and cos (%s):         %8.2f ns/value\n", SimdIsaName(BestSimdIsa()),
                sincosNs / 64);
    std::printf("(checksum %.6e)\n", sink);
    return 0;
}
