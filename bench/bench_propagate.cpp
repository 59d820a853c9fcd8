// Propagation of a representative averaged low-thrust transfer (LEO to a
// GEO-like orbit, a few hundred revolutions, scaled units): the integration
// the shooting function repeats at every Newton evaluation, without and with
// the dry-mass search armed, a propagation recorded in memory and one writing
// its trajectory file as it goes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dynamics/OptimalControl.h"
#include "integration/DOPRI5.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "integration/SimulationEvent.h"
#include "output/SampleRecorder.h"
#include "output/StateNumericalPropagator.h"
#include "output/TrajectoryWriter.h"
#include "orbit/Constants.h"

namespace {

constexpr double MU = 398600.64e9;
using qv::PI;

// g = mass - dry mass, but declared as reading the whole state: the search
// then evaluates every dense component at each sample.
class FullStateDryMass : public SimulationEventHandler {
public:
    explicit FullStateDryMass(double dry) : SimulationEventHandler("full-state", ""), dry(dry) {}
    double switchingFunction(double, const double* y) override { return y[6] - dry; }
    double dry;
};

// g = mass - dry mass reading only the mass slot, without declaring the
// level: the search samples that one component over every step.
class SampledDryMass : public SimulationEventHandler {
public:
    explicit SampledDryMass(double dry) : SimulationEventHandler("sampled", ""), dry(dry) {}
    double switchingFunction(double, const double* y) override { return y[6] - dry; }
    std::vector<unsigned> componentsRead() const override { return {6}; }
    double dry;
};

struct Handlers {
    DryMassEventDetector dry{0.2};  // scaled dry mass, never reached here
    FullStateDryMass full{0.2};
    SampledDryMass sampled{0.2};
};

struct Figures {
    double medianMs;
    int steps, rejected, rhs, rc;
    double finalA, finalMass;
};

template <class Setup>
Figures run(int repeats, Setup setup, DYNAMICALMODEL_TYPE format, const double y0[16]) {
    std::vector<double> ms;
    Figures f{};
    for (int r = 0; r < repeats; ++r) {
        ThrusterData thruster(0.5, 30000.0);
        TDynamicsAveragedEquinoctial dyn(MU, 0.0, 6378137.0, thruster);
        dyn.SetScaling(42164e3, 42164e3, 1500.0);
        MinTimeOptimalControl law(&dyn, 0);
        StateNumericalPropagator prop(&dyn, &law, 51);
        prop.setTolerances(1e-9, 1e-9);
        SimulationEventManager manager(51);
        Handlers handlers;
        setup(prop, manager, handlers);
        SampleRecorder recorder;
        if (format != D_NONE) {
            prop.setPointsPerRevolution(100);
            prop.addSampleSink(&recorder);
        }

        const auto t0 = std::chrono::steady_clock::now();
        f.rc = prop.propagateState(0.0, y0, 1.0, format);
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        f.steps = prop.naccpt;
        f.rejected = prop.nrejct;
        f.rhs = prop.nfcn;
        double fin[16];
        prop.finalState(fin);
        f.finalA = fin[0];
        f.finalMass = fin[6];
        if (format != D_NONE && r == 0) {
            // The same propagation with the trajectory file written as it goes.
            StateNumericalPropagator filed(&dyn, &law, 51);
            filed.setTolerances(1e-9, 1e-9);
            filed.setPointsPerRevolution(100);
            TrajectoryWriter writer(
                TrajectoryColumns(filed, format, true, 42164e3, 1.0, 1500.0, 1.0));
            writer.open("/tmp/bench_propagate_trajectory.txt");
            filed.addSampleSink(&writer);
            const auto w0 = std::chrono::steady_clock::now();
            filed.propagateState(0.0, y0, 1.0, format);
            const bool ok = writer.finish();
            const auto w1 = std::chrono::steady_clock::now();
            printf("propagation writing its trajectory file: %zu samples (%zu recorded in memory), "
                   "%.1f ms%s\n",
                   writer.linesWritten(), recorder.sampleCount(),
                   std::chrono::duration<double, std::milli>(w1 - w0).count(),
                   ok ? "" : " (write failed)");
            std::remove("/tmp/bench_propagate_trajectory.txt");
        }
    }
    std::sort(ms.begin(), ms.end());
    f.medianMs = ms[ms.size() / 2];
    return f;
}

// DOPRI5 alone on a cheap 16-dimensional linear system: the integrator's own
// cost per step (six stages, error norm, dense coefficients, callback).
class Linear16 : public DOPRI5 {
public:
    Linear16() : DOPRI5(16) {}
    void rhs(double, const double* y, double* f) override {
        for (int i = 0; i < 16; ++i) f[i] = -0.5 * y[i] + 0.1 * y[(i + 1) % 16];
    }
    int solutionOutput(int, double, double, const double*) override { return 0; }
};

void benchIntegratorOverhead() {
    Linear16 ode;
    ode.setTolerances(1e-12, 1e-12);
    ode.setDenseComponents(16);
    ode.init(2);
    std::vector<double> ms;
    int steps = 0;
    for (int r = 0; r < 15; ++r) {
        double y[16];
        for (int i = 0; i < 16; ++i) y[i] = 1.0 + 0.1 * i;
        double x = 0.0;
        const auto t0 = std::chrono::steady_clock::now();
        ode.solve(x, y, 200.0, 2, 0.0, 0.0);
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        steps = ode.nstep;
    }
    std::sort(ms.begin(), ms.end());
    printf("DOPRI5 alone, n = 16, cheap right-hand side: %d steps, %.0f ns per step\n", steps,
           ms[ms.size() / 2] * 1e6 / steps);
}

// The shooting integration (dry-mass search armed, as in the examples) by
// DOPRI5 and DOP853 at several tolerances, with the vectorised averaging:
// steps, right-hand sides, time, and the largest error of the final state
// against a DOP853 integration at 1e-13.
void methodTable(const double y0[16]) {
    auto integrate = [&](int method, double tol, double* fin, int* steps, int* rhs) {
        ThrusterData thruster(0.5, 30000.0);
        TDynamicsAveragedEquinoctial dyn(MU, 0.0, 6378137.0, thruster);
        dyn.SetScaling(42164e3, 42164e3, 1500.0);
        dyn.SetAveragingKernel(AveragingKernel::Vectorised);
        StateNumericalPropagator prop(&dyn, nullptr, method);
        prop.setTolerances(tol, tol);
        SimulationEventManager manager(method);
        DryMassEventDetector dry(0.2);
        manager.addHandler(&dry);
        prop.setEventManager(&manager);
        const auto t0 = std::chrono::steady_clock::now();
        prop.propagateState(0.0, y0, 1.0, D_NONE);
        const auto t1 = std::chrono::steady_clock::now();
        prop.finalState(fin);
        *steps = prop.naccpt;
        *rhs = prop.nfcn;
        return std::chrono::duration<double, std::milli>(t1 - t0).count();
    };
    double reference[16];
    int steps = 0, rhs = 0;
    integrate(853, 1e-13, reference, &steps, &rhs);
    printf("\nshooting integration by method and tolerance (vectorised averaging, dry-mass search):\n");
    printf("%-8s %8s %7s %7s %10s %14s\n", "method", "tol", "steps", "rhs", "ms", "final_error");
    for (int method : {51, 853})
        for (double tol : {1e-8, 1e-9, 1e-10, 1e-11, 1e-12}) {
            double fin[16];
            std::vector<double> ms;
            for (int r = 0; r < 9; ++r) ms.push_back(integrate(method, tol, fin, &steps, &rhs));
            std::sort(ms.begin(), ms.end());
            double err = 0.0;
            for (int k = 0; k < 16; ++k)
                err = std::max(err, std::fabs(fin[k] - reference[k]) / (1.0 + std::fabs(reference[k])));
            printf("%-8s %8.0e %7d %7d %10.3f %14.2e\n", method == 51 ? "DOPRI5" : "DOP853", tol,
                   steps, rhs, ms[ms.size() / 2], err);
        }
}

void report(const char* what, const Figures& f) {
    printf("%-44s %9.3f ms   steps %5d (+%d rejected)   rhs %6d   %7.0f ns/rhs   rc %d\n", what,
           f.medianMs, f.steps, f.rejected, f.rhs, f.medianMs * 1e6 / f.rhs, f.rc);
}

}  // namespace

int main() {
    // Scaled units of the transfer: DU = 42164 km, MU = 1500 kg.
    TDynamicsAveragedEquinoctial probe(MU, 0.0, 6378137.0, ThrusterData(0.5, 30000.0));
    probe.SetScaling(42164e3, 42164e3, 1500.0);
    const double Ft = probe.GetThrustScale();
    const double c = 30000.0 / probe.GetVelocityUnit();

    // LEO-like start (7000 km, slightly eccentric and inclined), tangential
    // costates; theta sets about 300 revolutions.
    const double revolutions = 900.0;
    double y0[16] = {};
    y0[0] = 7000e3 / 42164e3;
    y0[1] = 0.01;
    y0[3] = std::tan(0.5 * 28.5 * PI / 180.0);
    y0[6] = 1.0;
    y0[7] = 1.0;
    y0[8] = 0.01;
    y0[10] = 0.05;
    y0[13] = c;
    y0[14] = revolutions * 2.0 * PI * Ft;

    printf("averaged transfer: a0 = %.4f DU, theta = %.4f (%.0f revolutions), c = %.3f, F~ = %.4e\n",
           y0[0], y0[14], revolutions, c, Ft);

    const int repeats = 15;
    auto none = [](StateNumericalPropagator&, SimulationEventManager&, Handlers&) {};
    auto armed = [](StateNumericalPropagator& p, SimulationEventManager& m, Handlers& h) {
        m.addHandler(&h.dry);
        p.setEventManager(&m);
    };
    auto armedSampled = [](StateNumericalPropagator& p, SimulationEventManager& m, Handlers& h) {
        m.addHandler(&h.sampled);
        p.setEventManager(&m);
    };
    auto armedFull = [](StateNumericalPropagator& p, SimulationEventManager& m, Handlers& h) {
        m.addHandler(&h.full);
        p.setEventManager(&m);
    };

    const Figures plain = run(repeats, none, D_NONE, y0);
    const Figures withDry = run(repeats, armed, D_NONE, y0);
    const Figures withSampled = run(repeats, armedSampled, D_NONE, y0);
    const Figures withFull = run(repeats, armedFull, D_NONE, y0);
    const Figures recorded = run(5, none, D_EQUINOCTIAL, y0);

    printf("final a = %.4f DU (%.0f km), final mass = %.4f MU\n", plain.finalA,
           plain.finalA * 42164.0, plain.finalMass);
    report("shooting integration, no event search", plain);
    report("shooting integration, dry-mass search", withDry);
    report("  (same g, mass slot sampled every step)", withSampled);
    report("  (same g, whole state sampled every step)", withFull);
    report("propagation recorded in memory, 100 points/rev", recorded);
    printf("event search overhead per integration over [0, 1]: %.3f ms (sampled mass slot: %.3f ms, "
           "sampled whole state: %.3f ms)\n",
           withDry.medianMs - plain.medianMs, withSampled.medianMs - plain.medianMs,
           withFull.medianMs - plain.medianMs);
    benchIntegratorOverhead();
    methodTable(y0);
    return 0;
}
