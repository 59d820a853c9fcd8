// Event search on the dense output of a step: bracketing on the sampling
// grid, bisection, and the record of events.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "OdeIntegrator.h"
#include "integration/SimulationEvent.h"

namespace {

// A snapshot over [xold, xold + h] whose component j is the polynomial
// c0 + s*(c1 + (1-s)*(c2 + ...)), s = (x - xold)/h, with coefficients given
// per component (missing ones 0).
// Order 8 is the DOP853 form, the last coefficient replaced by
// r5 + s (r6 + (1-s) (r7 + s r8)).
DenseOutputSnapshot makeSnapshot(double xold, double h,
                                 const std::vector<std::vector<double>>& comps, int order = 5) {
    DenseOutputSnapshot s;
    s.order = order;
    s.methodCode = order == 8 ? 853 : 51;
    s.xold = xold;
    s.h = h;
    s.count = static_cast<unsigned>(comps.size());
    for (int k = 0; k < order; ++k) {
        s.coefficients[k].assign(s.count, 0.0);
        for (unsigned j = 0; j < s.count; ++j)
            if (k < static_cast<int>(comps[j].size())) s.coefficients[k][j] = comps[j][k];
    }
    return s;
}

// g = y[index] - level, reading all components (no declaration).
class LevelHandler : public SimulationEventHandler {
public:
    LevelHandler(const std::string& name, unsigned index, double level)
        : SimulationEventHandler(name, "level of component " + std::to_string(index)),
          index(index), level(level) {}
    double switchingFunction(double, const double* y) override {
        ++calls;
        return y[index] - level;
    }
    unsigned index;
    double level;
    int calls = 0;
};

// Integrates with DOPRI5 and searches every accepted step; stops at the
// first step with an event, like the state propagator.
struct SearchedIntegration {
    SimulationEventManager manager{51};
    double stoppedAt = 0.0;
    std::size_t firstNew = 0;

    int run(unsigned n, OdeIntegrator::Rhs f, std::vector<double>& y, double x0, double x1,
            double tol = 1e-12) {
        OdeIntegrator* self = nullptr;
        DenseOutputSnapshot snap;
        OdeIntegrator ode(n, std::move(f), [&](int nr, double xold, double x, const double* yy) {
            self->takeDenseSnapshot(snap);
            if (manager.detect(nr, xold, x, yy, snap)) {
                stoppedAt = x;
                return -1;
            }
            return 0;
        });
        self = &ode;
        ode.setTolerances(tol, tol);
        ode.setDenseComponents(n);
        EXPECT_EQ(ode.init(2), 1);
        firstNew = manager.eventCount();
        double x = x0;
        return ode.solve(x, y.data(), x1, 2, 0.0, 0.0);
    }
};

TEST(EventSearch, LocatesKnownCrossingToBisectionTolerance) {
    // y' = -y from 1: y = 1/2 at ln 2.  A second component keeps the
    // dimension at 7 so that the dry-mass detector reads the mass slot.
    SearchedIntegration s;
    DryMassEventDetector dry(0.5);
    s.manager.addHandler(&dry);
    std::vector<double> y(7, 0.0);
    y[6] = 1.0;
    const int rc = s.run(
        7,
        [](double, const double* yy, double* f) {
            for (int i = 0; i < 7; ++i) f[i] = 0.0;
            f[6] = -yy[6];
        },
        y, 0.0, 3.0);
    EXPECT_EQ(rc, 2);
    const std::vector<SimulationEvent> ev = s.manager.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_NEAR(ev[0].x, std::log(2.0), 2e-9);
    EXPECT_EQ(ev[0].name, "dry-mass-detector");
    EXPECT_EQ(ev[0].description, "");
    EXPECT_TRUE(dry.crossingDecreasing);
    // the integration stopped at the end of the step holding the crossing
    EXPECT_GT(s.stoppedAt, std::log(2.0));
    EXPECT_LT(y[6], 0.5);
}

TEST(EventSearch, IncreasingCrossingClearsDecreasingFlag) {
    SearchedIntegration s;
    LevelHandler up("up", 0, 2.5);
    s.manager.addHandler(&up);
    std::vector<double> y{1.0};
    EXPECT_EQ(s.run(1, [](double, const double*, double* f) { f[0] = 1.0; }, y, 0.0, 5.0), 2);
    ASSERT_EQ(s.manager.eventCount(), 1u);
    EXPECT_NEAR(s.manager.eventRecords()[0].x, 1.5, 1e-9);
    EXPECT_FALSE(up.crossingDecreasing);
}

TEST(EventSearch, DeclaredComponentsGiveTheSameEventsAsFullEvaluation) {
    // The dry-mass detector evaluates only the mass slot; a handler with the
    // same g that reads the whole state must find the identical abscissa.
    for (double level : {0.9, 0.41, 0.3123456}) {
        DryMassEventDetector dry(level);
        LevelHandler full("full", 6, level);
        SimulationEventManager a(51), b(51);
        a.addHandler(&dry);
        b.addHandler(&full);
        std::vector<std::vector<double>> comps(16, std::vector<double>{0.3, 0.1});
        comps[6] = {1.0, -0.7, 0.05, -0.02, 0.01};
        const DenseOutputSnapshot snap = makeSnapshot(0.2, 0.8, comps);
        ASSERT_TRUE(a.detect(2, 0.2, 1.0, nullptr, snap)) << level;
        ASSERT_TRUE(b.detect(2, 0.2, 1.0, nullptr, snap)) << level;
        EXPECT_EQ(a.eventRecords()[0].x, b.eventRecords()[0].x);
    }
}

struct SpanCase {
    const char* what;
    double xold, h;
    bool found;
};

class StepSpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(StepSpan, SearchedOnlyWhenLongerThanTheSamplingStep) {
    // y falls linearly over the step: one crossing at 0.3 of it (off the
    // sampling grid).
    const SpanCase c = GetParam();
    LevelHandler g("g", 0, 0.0);
    SimulationEventManager m(51);
    m.addHandler(&g);
    const DenseOutputSnapshot snap = makeSnapshot(c.xold, c.h, {{1.0, -1.0 / 0.3}});
    EXPECT_EQ(m.detect(2, c.xold, c.xold + c.h, nullptr, snap), c.found) << c.what;
    EXPECT_EQ(m.eventCount(), c.found ? 1u : 0u);
    if (!c.found) {
        EXPECT_EQ(g.calls, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spans, StepSpan,
    ::testing::Values(SpanCase{"start call, span 0", 0.3, 0.0, false},
                      SpanCase{"one sampling step", 0.0, 1e-5, false},
                      SpanCase{"less than a sampling step", 0.0, 0.6e-5, false},
                      SpanCase{"two and a half sampling steps", 0.0, 2.5e-5, true},
                      SpanCase{"backward step", 1.0, -0.5, false},
                      SpanCase{"long step", 0.1, 0.9, true}));

TEST(EventSearch, TwoAndAHalfSamplingStepsMakeTwoSubIntervals) {
    LevelHandler g("g", 0, 10.0);  // never crosses: count the calls
    SimulationEventManager m(51);
    m.addHandler(&g);
    const DenseOutputSnapshot snap = makeSnapshot(0.0, 2.5e-5, {{1.0, -2.0}});
    EXPECT_FALSE(m.detect(2, 0.0, 2.5e-5, nullptr, snap));
    EXPECT_EQ(g.calls, 2 * 2);  // g at both ends of m = 2 sub-intervals
}

TEST(EventSearch, ZeroAtSubIntervalEndIsNoSignChange) {
    // Sampling step 0.2 over [0, 1]: sub-intervals of 0.25; y = 0.5 - x is
    // exactly zero on the grid point 0.5.
    LevelHandler g("g", 0, 0.0);
    SimulationEventManager m(51);
    m.settings.sampleStep = 0.2;
    m.addHandler(&g);
    const DenseOutputSnapshot snap = makeSnapshot(0.0, 1.0, {{0.5, -1.0}});
    EXPECT_FALSE(m.detect(2, 0.0, 1.0, nullptr, snap));
}

TEST(EventSearch, DoubleCrossingInsideOneSubIntervalIsNotSeen) {
    // y(s) = 1 - 4.4 s (1 - s) dips below zero between s ~ 0.35 and 0.65, but
    // the only sub-interval is the whole step.
    LevelHandler g("g", 0, 0.0);
    SimulationEventManager m(51);
    m.settings.sampleStep = 0.6;
    m.addHandler(&g);
    const DenseOutputSnapshot snap = makeSnapshot(0.0, 1.0, {{1.0, 0.0, -4.4}});
    double mid;
    snap.evaluate(0.5, &mid);
    ASSERT_LT(mid, 0.0);
    EXPECT_FALSE(m.detect(2, 0.0, 1.0, nullptr, snap));
    // With a finer grid both crossings are found.
    m.settings.sampleStep = 0.01;
    EXPECT_TRUE(m.detect(2, 0.0, 1.0, nullptr, snap));
    EXPECT_EQ(m.eventCount(), 2u);
    EXPECT_TRUE(g.crossingDecreasing == false);  // the last one goes up
}

TEST(EventSearch, ExactZeroAtBisectionMidpointStopsSilently) {
    LevelHandler g("g", 0, 0.0);
    SimulationEventManager m(51);
    m.settings.sampleStep = 0.5;  // one sub-interval [0, 1]
    m.addHandler(&g);
    const DenseOutputSnapshot snap = makeSnapshot(0.0, 1.0, {{0.5, -1.0}});
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m.detect(2, 0.0, 1.0, nullptr, snap));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(m.eventCount(), 1u);
    EXPECT_EQ(m.eventRecords()[0].x, 0.5);
    EXPECT_EQ(g.calls, 3);  // both ends, one midpoint
}

TEST(EventSearch, UnrefinedBracketWarnsAndStillRecords) {
    LevelHandler g("g", 0, 0.0);
    SimulationEventManager m(51);
    m.settings.sampleStep = 0.5;
    m.settings.maxIterations = 2;
    m.addHandler(&g);
    const DenseOutputSnapshot snap = makeSnapshot(0.0, 1.0, {{0.7, -1.0}});  // zero at 0.7
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m.detect(2, 0.0, 1.0, nullptr, snap));
    const std::string out = testing::internal::GetCapturedStdout();
    // bracket after two halvings: [0.5, 0.75]
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "Could not refine event. fa=%g fb=%g, fc=%g\n   |xa-xb|=%g, xa=%g, xb=%g xc=%g. "
                  "iter=%d\n",
                  0.2, -0.05, -0.05, 0.25, 0.5, 0.75, 0.0, 2);
    EXPECT_EQ(out, expected);
    ASSERT_EQ(m.eventCount(), 1u);
    EXPECT_DOUBLE_EQ(m.eventRecords()[0].x, 0.625);
}

TEST(EventSearch, TwoHandlersInOneSubIntervalRecordInOrder) {
    LevelHandler first("first", 0, 0.0), second("second", 1, 0.0);
    SimulationEventManager m(51);
    m.addHandler(&second);  // insertion order decides, not the crossing order
    m.addHandler(nullptr);  // skipped
    m.addHandler(&first);
    // both cross inside the same sub-interval of one sampling step
    const double h = 1e-4;
    const DenseOutputSnapshot snap = makeSnapshot(0.0, h, {{1.0, -1.0 / 0.52}, {1.0, -1.0 / 0.55}});
    EXPECT_TRUE(m.detect(2, 0.0, h, nullptr, snap));
    const std::vector<SimulationEvent> ev = m.events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].name, "second");
    EXPECT_EQ(ev[0].description, "level of component 1");
    EXPECT_EQ(ev[1].name, "first");
    EXPECT_NEAR(ev[0].x, 0.55 * h, 1e-9);
    EXPECT_NEAR(ev[1].x, 0.52 * h, 1e-9);
    // the list is never cleared: a later search appends
    EXPECT_TRUE(m.detect(2, 0.0, h, nullptr, snap));
    EXPECT_EQ(m.events().size(), 4u);
}

TEST(EventSearch, HandlerNamesAndManagerDefaults) {
    DryMassEventDetector dry(120.0);
    EXPECT_EQ(dry.getName(), "dry-mass-detector");
    EXPECT_EQ(dry.getDescription(), "");
    EXPECT_TRUE(dry.crossingDecreasing);
    double y[16] = {};
    y[6] = 150.0;
    EXPECT_EQ(dry.switchingFunction(0.0, y), 30.0);
    SimulationEventManager m(51);
    EXPECT_EQ(m.getName(), "");
    EXPECT_EQ(m.settings.sampleStep, 1e-5);
    EXPECT_EQ(m.settings.maxIterations, 100);
    EXPECT_EQ(m.settings.tolerance, 1e-9);
    EXPECT_EQ(m.methodCode, 51);
    EXPECT_EQ(m.switchingFunction(1.0, y), 0.0);
    EXPECT_TRUE(m.events().empty());
}

// Every event carries the reaction its handler asks for when it is
// recorded (Stop unless the handler says otherwise), the direction of the
// crossing and the handler; the search settings come with the manager.
TEST(EventSearch, EachEventCarriesItsHandlersReaction) {
    class Noting : public LevelHandler {
    public:
        using LevelHandler::LevelHandler;
        EventAction eventOccurred(const SimulationEvent& event) override {
            seen.push_back(event.x);
            return EventAction::Continue;
        }
        std::vector<double> seen;
    };
    Noting rising("rising", 0, 0.25);
    LevelHandler falling("falling", 1, 0.5);
    EventDetectionSettings settings;
    settings.sampleStep = 0.1;
    settings.tolerance = 1e-12;
    SimulationEventManager m(51, settings);
    EXPECT_EQ(m.settings.sampleStep, 0.1);
    EXPECT_EQ(m.settings.maxIterations, 100);
    m.addHandler(&rising);
    m.addHandler(&falling);
    // y0 = x rises through 0.25, y1 = 1 - x falls through 0.5
    const DenseOutputSnapshot snap = makeSnapshot(0.0, 1.0, {{0.0, 1.0}, {1.0, -1.0}});
    EXPECT_TRUE(m.detect(2, 0.0, 1.0, nullptr, snap));
    const std::vector<SimulationEvent>& ev = m.eventRecords();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].name, "rising");
    EXPECT_NEAR(ev[0].x, 0.25, 1e-12);
    EXPECT_FALSE(ev[0].decreasing);
    EXPECT_EQ(ev[0].action, EventAction::Continue);
    EXPECT_EQ(ev[0].handler, &rising);
    ASSERT_EQ(rising.seen.size(), 1u);
    EXPECT_EQ(rising.seen[0], ev[0].x);
    EXPECT_EQ(ev[1].name, "falling");
    EXPECT_NEAR(ev[1].x, 0.5, 1e-12);
    EXPECT_TRUE(ev[1].decreasing);
    EXPECT_EQ(ev[1].action, EventAction::Stop);
    EXPECT_EQ(ev[1].handler, &falling);
}

TEST(EventSearch, SearchAllocatesNothing) {
    DryMassEventDetector dry(0.1);
    LevelHandler full("full", 3, -5.0);
    SimulationEventManager m(51);
    m.addHandler(&dry);
    m.addHandler(&full);
    std::vector<std::vector<double>> comps(16, std::vector<double>{1.0, -0.1});
    const DenseOutputSnapshot snap = makeSnapshot(0.0, 0.5, comps);
    EXPECT_FALSE(m.detect(2, 0.0, 0.5, nullptr, snap));  // sizes the work arrays
    const std::size_t before = alloccount::allocations();
    EXPECT_FALSE(m.detect(3, 0.0, 0.5, nullptr, snap));
    EXPECT_EQ(alloccount::allocations(), before);
}

}  // namespace

namespace {

// g = y[6] - level without declaring it: always sampled over the whole step.
class OpaqueDryMass : public SimulationEventHandler {
public:
    explicit OpaqueDryMass(double level) : SimulationEventHandler("opaque", ""), level(level) {}
    double switchingFunction(double, const double* y) override { return y[6] - level; }
    double level;
};

TEST(EventSearch, StepExclusionByBoundKeepsResultsIdentical) {
    // Random interpolants of the mass slot, many of them passing close to
    // the level (within 1e-14 .. 1e-3) with or without crossing it: the
    // dry-mass detector, which lets the search skip steps it can bound away
    // from the level, must record exactly what a sampled search records.
    // Interpolants of DOPRI5 (order 5) and of DOP853 (order 8).
  for (int order : {5, 8}) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int found = 0, skippedCandidates = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const double level = 0.3 + 0.2 * u(rng);
        const double scale = std::pow(10.0, -3.0 - 11.0 * (0.5 + 0.5 * u(rng)));
        std::vector<std::vector<double>> comps(16, std::vector<double>{0.0});
        // p(s) = r1 + s (r2 + t (r3 + ...)); start near the level
        comps[6] = {level + scale * u(rng), scale * u(rng), scale * u(rng), scale * u(rng),
                    scale * u(rng)};
        if (order == 8)
            for (int k = 0; k < 3; ++k) comps[6].push_back(scale * u(rng));
        const double xold = 0.25 * (1.0 + u(rng));
        const double h = 1e-4 + 1e-3 * (1.0 + u(rng));
        const DenseOutputSnapshot snap = makeSnapshot(xold, h, comps, order);

        DryMassEventDetector dry(level);
        OpaqueDryMass opaque(level);
        SimulationEventManager fast(51), slow(51);
        fast.addHandler(&dry);
        slow.addHandler(&opaque);
        const bool a = fast.detect(2, xold, xold + h, nullptr, snap);
        const bool b = slow.detect(2, xold, xold + h, nullptr, snap);
        ASSERT_EQ(a, b) << "order " << order << " trial " << trial;
        ASSERT_EQ(fast.eventCount(), slow.eventCount()) << trial;
        for (std::size_t k = 0; k < fast.eventCount(); ++k)
            EXPECT_EQ(fast.eventRecords()[k].x, slow.eventRecords()[k].x) << trial;
        if (a) {
            ++found;
            EXPECT_EQ(dry.crossingDecreasing, opaque.crossingDecreasing);
        }
        if (!b) ++skippedCandidates;
    }
    // the table exercises both outcomes
    EXPECT_GT(found, 20) << order;
    EXPECT_GT(skippedCandidates, 20) << order;
  }
}

TEST(EventSearch, StepFarFromTheLevelIsNotSampled) {
    // A mass far above the dry mass: the detector's g is never called.
    class CountingDryMass : public DryMassEventDetector {
    public:
        using DryMassEventDetector::DryMassEventDetector;
        double switchingFunction(double x, const double* y) override {
            ++calls;
            return DryMassEventDetector::switchingFunction(x, y);
        }
        int calls = 0;
    };
    for (int order : {5, 8}) {
        CountingDryMass dry(0.2);
        SimulationEventManager m(51);
        m.addHandler(&dry);
        std::vector<std::vector<double>> comps(16, std::vector<double>{0.0});
        comps[6] = {0.9, -0.05, 0.01, 0.0, 0.0, 0.001, -0.002, 0.001};
        const DenseOutputSnapshot snap = makeSnapshot(0.0, 0.1, comps, order);
        EXPECT_FALSE(m.detect(2, 0.0, 0.1, nullptr, snap)) << order;
        EXPECT_EQ(dry.calls, 0) << order;
        // lowering the mass range onto the level brings the sampling back
        dry.dryMass = 0.87;
        EXPECT_TRUE(m.detect(2, 0.0, 0.1, nullptr, snap)) << order;
        EXPECT_GT(dry.calls, 0) << order;
    }
}

}  // namespace
