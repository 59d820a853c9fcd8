// Cost of one averaged right-hand side with the Earth's shadow against none
// (scaled units, DU = 42164 km, J2): the GTO of the examples in its eclipse
// season, an orbit near GEO lit all the way round at the June solstice (the
// shadow model only checks), and the crossing of a season boundary (the
// near-tangent form).  Models none, cylindrical and conical, with and
// without the switching terms, with the scalar (reference) and the
// vectorised kernels, 24-point table.  Prints the median over repeated runs
// of the thread's CPU time per call, ns (time descheduled on a busy machine
// does not count).  Then whole propagations of the GTO's transfer as the
// shooting function runs them (dry-mass search armed, nothing recorded):
// without shadow, in the cone, and in the cylinder across two season
// boundaries; the thread's CPU time per propagation and per right-hand side.
//
//   bench_shadow_rates [runs [calls [propagations]]]   (small values for callgrind)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "integration/SimulationEvent.h"
#include "output/StateNumericalPropagator.h"
#include "eclipse/ShadowModels.h"
#include "eclipse/SunAlmanac.h"

#include "BenchTiming.h"

using benchtiming::MedianNsPerCall;

namespace {

// Propagations of the GTO's transfer from 2025-06-21 (the cylinder crosses
// two season boundaries on the way), as the shooting function runs them.
void Propagations(int runs, int propagations, double& sink) {
    const double y0[17] = {0.578601105208, -0.727868359424, 0.025417723200, 0.061162620150, 0.0,
                           0.0, 1.0, 0.751009316003, 0.736019651440, -0.023879530193,
                           -0.329773319482, 0.033272915373, 0.0, -0.680529840136,
                           0.961535030581, 0.0, 0.0846};
    std::printf("\npropagation of the transfer, DOPRI5 at 1e-9, dry-mass search armed "
                "(median of %d runs of %d)\n", runs, propagations);
    std::printf("%-34s %10s %8s %10s %10s\n", "", "us/prop", "rhs", "ns/rhs", "boundaries");
    for (int model : {ECLIPSE_NONE, ECLIPSE_CONICAL, ECLIPSE_CYLINDRICAL})
        for (int kernel = 0; kernel < 2; ++kernel) {
            TDynamicsAveragedEquinoctial d(398600.4418e9, 1.08263e-3, 6378137.0,
                                           ThrusterData(0.6, 1800.0 * 9.80665));
            d.SetScaling(42164e3, 42164e3, 2500.0);
            d.SetShadow(static_cast<EclipseModel>(model), 2460847.5, true);
            d.SetAveragingKernel(kernel ? AveragingKernel::Vectorised : AveragingKernel::Scalar);
            StateNumericalPropagator p(&d, nullptr, StateNumericalPropagator::DOPRI5_METHOD);
            p.setTolerances(1e-9, 1e-9);
            SimulationEventManager manager(StateNumericalPropagator::DOPRI5_METHOD);
            DryMassEventDetector dry(0.15);
            manager.addHandler(&dry);
            p.setEventManager(&manager);
            double fin[17];
            const double ns = MedianNsPerCall(
                [&](int) {
                    p.propagateState(0.0, y0, 1.0, D_NONE);
                    p.finalStateAll(fin);
                    sink += fin[0];
                },
                propagations, runs);
            char label[64];
            std::snprintf(label, sizeof label, "%s, %s", qv::eclipseModelName(static_cast<EclipseModel>(model)),
                          kernel ? "vectorised" : "scalar");
            std::printf("%-34s %10.1f %8d %10.0f %10d\n", label, 1e-3 * ns, p.nfcn, ns / p.nfcn,
                        p.seasonBoundaries());
        }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    const int propagations = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const double jd = 2460847.5;  // 2025-06-21
    // The GTO of the examples (a = 24396 km, e = 0.728, i = 7 deg, perigee at
    // 178 deg) with the costates of its transfer.
    const double y0[17] = {0.578601105208, -0.727868359424, 0.025417723200, 0.061162620150, 0.0,
                           0.0, 1.0, 0.826941756, 0.807584958, -0.024168392, -0.385489011,
                           -0.036677164, 0.0, -0.740036803, 0.960335519, 0.0, -0.0846121};
    // Near GEO (a = 0.98 DU, e = 0.01, i = 1 deg): the Sun 23 deg above it.
    const double geo[5] = {0.98, 0.01, 0.0, 0.0087, 0.0};
    struct Point {
        const char* name;
        bool gto;
    };
    double sink = 0.0;
    std::printf("averaged right-hand side, ns per call (median of %d runs of %d calls)\n", runs, calls);
    std::printf("%-34s %10s %10s\n", "", "scalar", "vectorised");
    for (int model : {ECLIPSE_NONE, ECLIPSE_CYLINDRICAL, ECLIPSE_CONICAL})
        for (int exact : {1, 0}) {
            if (model == ECLIPSE_NONE && !exact) continue;
            TDynamicsAveragedEquinoctial d(398600.4418e9, 1.08263e-3, 6378137.0,
                                           ThrusterData(0.6, 1800.0 * 9.80665));
            d.SetScaling(42164e3, 42164e3, 2500.0);
            d.SetShadow(static_cast<EclipseModel>(model), jd, exact);
            for (const Point& p : {Point{"GTO in season", true}, Point{"GEO lit all round", false}}) {
                double y[17];
                for (int k = 0; k < 17; ++k) y[k] = y0[k];
                if (!p.gto)
                    for (int k = 0; k < 5; ++k) y[k] = geo[k];
                double t[2];
                for (int kernel = 0; kernel < 2; ++kernel) {
                    d.SetAveragingKernel(kernel ? AveragingKernel::Vectorised : AveragingKernel::Scalar);
                    DynamicsRecord r;
                    double f[17];
                    t[kernel] = MedianNsPerCall(
                        [&](int) {
                            d.LoadState(0.0, y, r);
                            d.ComputeDerivatives(0.0, r, f);
                            sink += f[7];
                        },
                        calls, runs);
                }
                char label[64];
                std::snprintf(label, sizeof label, "%s%s, %s", qv::eclipseModelName(static_cast<EclipseModel>(model)),
                              model == ECLIPSE_NONE ? "" : (exact ? " exact" : " simpler"), p.name);
                std::printf("%-34s %10.0f %10.0f\n", label, t[0], t[1]);
            }
            if (model == ECLIPSE_CYLINDRICAL && exact) {
                // The season boundary in xi = sqrt(-depth).
                DynamicsRecord r;
                double f[18];
                double y[17];
                for (int k = 0; k < 17; ++k) y[k] = y0[k];
                for (int kernel = 0; kernel < 2; ++kernel) {
                    d.SetAveragingKernel(kernel ? AveragingKernel::Vectorised : AveragingKernel::Scalar);
                    const double ns = MedianNsPerCall(
                        [&](int) {
                            d.LoadState(0.0, y, r);
                            d.ComputeSeasonDerivatives(r, 0.05, f);
                            sink += f[7];
                        },
                        calls, runs);
                    if (kernel == 0) std::printf("%-34s %10.0f", "cylindrical, season boundary", ns);
                    else std::printf(" %10.0f\n", ns);
                }
            }
        }
    Propagations(runs, propagations, sink);
    return sink == 12345.0;
}
