// The state propagator: integration, sampling per revolution, events,
// failures and the propagator layer's bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "OutputTestSupport.h"
#include "integration/AllocationCounter.h"
#include "dynamics/OptimalControl.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "integration/SimulationEvent.h"
#include "output/SampleRecorder.h"
#include "dynamics/ShadowQuadrature.h"
#include <algorithm>
#include <memory>

using namespace outtest;

namespace {

std::vector<double> initialVector(double mass = 1.0) {
    std::vector<double> y(16, 0.0);
    y[0] = 1.0;
    y[6] = mass;
    y[7] = 1.0;
    y[14] = 1.0;
    return y;
}

// Keeps every sample's whole vector.
class VectorSink : public SampleSink {
public:
    explicit VectorSink(int size) : size_(size) {}
    void addSample(double s, const double* y, double t1, double) override {
        samples.emplace_back(y, y + size_);
        abscissae.push_back(s);
        throttles.push_back(t1);
    }
    std::vector<std::vector<double>> samples;
    std::vector<double> abscissae, throttles;

private:
    int size_;
};

TEST(StateNumericalPropagator, ConstructionSettings) {
    FakeDynamics dyn(8, 3.5);
    StateNumericalPropagator p(&dyn, nullptr, 51);
    EXPECT_EQ(p.methodCode, 51);
    EXPECT_EQ(p.stepflags, 2);
    EXPECT_TRUE(p.denseOutputRequested);
    EXPECT_EQ(p.nrdens, 16u);
    EXPECT_EQ(p.nmax, 1000000);
    EXPECT_EQ(p.getReferenceValue(), 3.5);
    EXPECT_EQ(p.getPointsPerRevolution(), 0.0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(p.getScales()[k], 1.0);
    EXPECT_EQ(p.sampleCount(), 0u);
}

TEST(StateNumericalPropagator, SavedDynamicsSettingIsWrittenBack) {
    FakeDynamics dyn;
    dyn.SetMode(3);
    StateNumericalPropagator p(&dyn, nullptr, 51);
    dyn.SetMode(7);
    EXPECT_EQ(p.getSavedDynamicsSetting(), 3);
    std::vector<double> y = initialVector();
    p.propagateState(0.0, y.data(), 1.0, D_NONE);
    EXPECT_EQ(dyn.GetMode(), 3);
}

TEST(StateNumericalPropagator, ScalesComeFromTheDynamics) {
    TDynamicsAveragedEquinoctial dyn(398600.4418e9, 0.0, 6378137.0, ThrusterData(0.5, 30000.0));
    dyn.SetScaling(42164e3, 42164e3, 1500.0);
    double units[5];
    dyn.GetScales(units);
    StateNumericalPropagator p(&dyn, nullptr, 51);
    std::vector<double> y = initialVector();
    y[14] = 1e-3;
    p.propagateState(0.0, y.data(), 1.0, D_NONE);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(p.getScales()[k], units[k]) << k;
    EXPECT_EQ(p.getScales()[5], 1.0);
}

TEST(StateNumericalPropagator, EveryStepRecordedWithoutDensity) {
    // y5 = 2 pi x, y6 = 1 - 0.5 x^2, y15 = x: the recorded samples are the
    // initial point (twice) and the end of every accepted step.
    FakeDynamics dyn;
    dyn.rates = [](double x, const double*, double* f) {
        for (int k = 0; k < 16; ++k) f[k] = 0.0;
        f[5] = 2.0 * PI;
        f[6] = -x;
        f[15] = 1.0;
    };
    StateNumericalPropagator p(&dyn, nullptr, 51);
    SampleRecorder rec;
    p.addSampleSink(&rec);
    std::vector<double> y = initialVector();
    ASSERT_EQ(p.propagateState(0.0, y.data(), 3.0, D_EQUINOCTIAL_SMA), 1);
    ASSERT_EQ(p.sampleCount(), static_cast<std::size_t>(p.naccpt + 2));
    EXPECT_EQ(rec.getSampleTimes()[0], 0.0);
    EXPECT_EQ(rec.getSampleTimes()[1], 0.0);
    for (std::size_t k = 1; k < p.sampleCount(); ++k) {
        const double t = rec.getSampleTimes()[k];
        EXPECT_GE(t, rec.getSampleTimes()[k - 1]);
        EXPECT_NEAR(rec.getSampleLongitudes()[k], 2.0 * PI * t, 1e-12);
        EXPECT_NEAR(rec.getSampleStates()[k][6], 1.0 - 0.5 * t * t, 1e-12);
        EXPECT_EQ(rec.getSampleThrottles()[k], 1.0);
        EXPECT_EQ(rec.getSampleThrottles2()[k], 1.0);
    }
    EXPECT_NEAR(rec.getSampleTimes().back(), 3.0, 1e-14);
    double fin[16];
    p.finalState(fin);
    EXPECT_NEAR(fin[15], 3.0, 1e-14);
    EXPECT_NEAR(fin[6], 1.0 - 4.5, 1e-12);
    EXPECT_EQ(p.getCurrentAbscissa(), 3.0);
    p.finalState(nullptr);  // does nothing
}

TEST(StateNumericalPropagator, OneRevolutionStepSampledHundredTimes) {
    // A single step of one revolution (the rates are linear, so the first
    // step of length 1 is accepted): samples at k/100 inside, and the step
    // end, which lies on tf.
    FakeDynamics dyn;
    TestPropagator p(&dyn, nullptr, 51);
    SampleRecorder rec;
    p.addSampleSink(&rec);
    p.setPointsPerRevolution(100);
    p.setInitialStep(1.0);
    std::vector<double> y = initialVector();
    ASSERT_EQ(p.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL_SMA), 1);
    ASSERT_EQ(p.naccpt, 1);
    std::vector<double> expected{0.0};
    for (double s = 0.01; s < 1.0; s += 0.01) expected.push_back(s);
    expected.push_back(1.0);
    ASSERT_EQ(p.sampleCount(), expected.size());
    EXPECT_GE(expected.size(), 101u);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(rec.getSampleTimes()[k], expected[k], 1e-15) << k;
        // the interior samples come from the dense output
        EXPECT_NEAR(rec.getSampleLongitudes()[k], 2.0 * PI * expected[k], 1e-13) << k;
    }
}

TEST(StateNumericalPropagator, DensityFollowsTheLongitude) {
    // Three revolutions over [0, 2] at a varying rate: about 20 samples per
    // revolution wherever the steps fall, the last sample at tf.
    FakeDynamics dyn;
    dyn.rates = [](double x, const double*, double* f) {
        for (int k = 0; k < 16; ++k) f[k] = 0.0;
        f[5] = 2.0 * PI * 1.5 * (1.0 + 0.5 * std::cos(PI * x));
        f[15] = 1.0;
    };
    StateNumericalPropagator p(&dyn, nullptr, 51);
    SampleRecorder rec;
    p.addSampleSink(&rec);
    p.setPointsPerRevolution(20);
    std::vector<double> y = initialVector();
    ASSERT_EQ(p.propagateState(0.0, y.data(), 2.0, D_EQUINOCTIAL_SMA), 1);
    const std::size_t n = p.sampleCount();
    EXPECT_GT(n, 3u * 20u - 5u);
    EXPECT_LT(n, 3u * 20u + 3u * static_cast<unsigned>(p.naccpt));
    EXPECT_NEAR(rec.getSampleTimes().back(), 2.0, 1e-14);
    for (std::size_t k = 1; k < n; ++k) {
        const double dL = rec.getSampleLongitudes()[k] - rec.getSampleLongitudes()[k - 1];
        EXPECT_GT(dL, 0.0);
        EXPECT_LT(dL, 2.0 * PI / 20.0 * 1.6);  // never much sparser than asked
    }
}

TEST(StateNumericalPropagator, RetrogradeLongitudeGivesNoInteriorSamples) {
    // Longitude falling with the independent variable (a negative theta):
    // the spacing is negative, nothing is sampled inside the steps and the
    // integration still ends normally.
    FakeDynamics dyn;
    dyn.rates = [](double, const double*, double* f) {
        for (int k = 0; k < 16; ++k) f[k] = 0.0;
        f[5] = -2.0 * PI;
        f[15] = 1.0;
    };
    StateNumericalPropagator p(&dyn, nullptr, 51);
    p.setPointsPerRevolution(50);
    std::vector<double> y = initialVector();
    EXPECT_EQ(p.propagateState(0.0, y.data(), 5.0, D_EQUINOCTIAL_SMA), 1);
    EXPECT_EQ(p.sampleCount(), 1u);
    double fin[16];
    p.finalState(fin);
    EXPECT_NEAR(fin[5], -10.0 * PI, 1e-12);
}

TEST(StateNumericalPropagator, AbsurdDensityIsRefusedBeforeFillingMemory) {
    FakeDynamics dyn;  // one revolution per unit x
    StateNumericalPropagator p(&dyn, nullptr, 51);
    p.setPointsPerRevolution(2000000000);
    std::vector<double> y = initialVector();
    std::string text;
    testing::internal::CaptureStdout();
    try {
        p.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL_SMA);
    } catch (const LtException& e) {
        text = e.what();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(text,
              "*** More than 20000000 output samples requested (2e+09 points per revolution) in "
              "StateNumericalPropagator\n");
    EXPECT_EQ(p.sampleCount(), 1u);  // refused at the first step
    // a dense but sane request goes through
    StateNumericalPropagator q(&dyn, nullptr, 51);
    q.setPointsPerRevolution(100000);
    ASSERT_EQ(q.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL_SMA), 1);
    EXPECT_NEAR(static_cast<double>(q.sampleCount()), 100000.0, 100.0);
}

TEST(StateNumericalPropagator, LastStateAfterTheStartCallback) {
    // The model fails at its third evaluation, just after the start callback
    // (one evaluation at the start, one for the initial step guess): the
    // last state is then the initial vector.
    FakeDynamics dyn;
    int calls = 0;
    dyn.rates = [&](double, const double*, double* f) {
        if (++calls == 3) throw std::runtime_error("model failure");
        for (int k = 0; k < 16; ++k) f[k] = 0.0;
        f[15] = 1.0;
    };
    StateNumericalPropagator p(&dyn, nullptr, 51);
    std::vector<double> y = initialVector();
    y[3] = 0.25;
    EXPECT_THROW(p.propagateState(0.0, y.data(), 1.0, D_NONE), std::runtime_error);
    double fin[16];
    p.finalState(fin);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(fin[k], y[k]) << k;
}

TEST(StateNumericalPropagator, FormatZeroRecordsNothing) {
    FakeDynamics dyn;
    StateNumericalPropagator p(&dyn, nullptr, 51);
    std::vector<double> y = initialVector();
    ASSERT_EQ(p.propagateState(0.0, y.data(), 2.0, D_NONE), 1);
    EXPECT_EQ(p.sampleCount(), 0u);
    double fin[16];
    p.finalState(fin);
    EXPECT_NEAR(fin[5], 4.0 * PI, 1e-12);
    EXPECT_NEAR(fin[15], 2.0, 1e-14);
    // a positive density needs a previous sample
    StateNumericalPropagator q(&dyn, nullptr, 51);
    q.setPointsPerRevolution(10);
    try {
        q.propagateState(0.0, y.data(), 2.0, D_NONE);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
}

TEST(StateNumericalPropagator, NullInitialVectorRaises) {
    FakeDynamics dyn;
    StateNumericalPropagator p(&dyn, nullptr, 51);
    testing::internal::CaptureStdout();
    try {
        p.propagateState(0.0, nullptr, 1.0, D_EQUINOCTIAL_SMA);
        FAIL() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "*** Initial condition vector is NULL\n");
    }
    testing::internal::GetCapturedStdout();
}

TEST(StateNumericalPropagator, IntegrationFailureRaisesWithItsCode) {
    FakeDynamics dyn;
    dyn.rates = [](double x, const double* y, double* f) {
        for (int k = 0; k < 16; ++k) f[k] = 0.0;
        f[6] = y[6] * y[6];  // blows up at x = 1 from y6 = 1
        f[15] = 1.0;
    };
    StateNumericalPropagator p(&dyn, nullptr, 51);
    std::vector<double> y = initialVector();
    std::string text;
    testing::internal::CaptureStdout();
    try {
        p.propagateState(0.0, y.data(), 2.0, D_EQUINOCTIAL_SMA);
    } catch (const LtException& e) {
        text = e.what();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind(text, 0), 0u);  // the exception prints its message when raised
    // the step size collapses just before the pole at x = 1
    EXPECT_EQ(text,
              "*** Integration error (-3) at t=1.000000 in [0.000000, 2.000000] in "
              "StateNumericalPropagator\n");
    // the samples recorded before the failure stay
    EXPECT_GT(p.sampleCount(), 2u);
}

TEST(StateNumericalPropagator, DynamicsErrorsPassThrough) {
    TDynamicsAveragedEquinoctial dyn(1.0, 0.0, 1.0, ThrusterData(1.0, 1.0));
    StateNumericalPropagator p(&dyn, nullptr, 51);
    std::vector<double> y = initialVector(0.0);
    testing::internal::CaptureStdout();
    try {
        p.propagateState(0.0, y.data(), 1.0, D_NONE);
        FAIL() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "TDynamicsEquinoctial: mass is zero!");
    }
    testing::internal::GetCapturedStdout();
}

// Mass falling linearly, m = 1 - 0.8 x: the dry mass 0.5 is reached at 0.625.
FakeDynamics::Rates linearMassLoss() {
    return [](double, const double*, double* f) {
        for (int k = 0; k < 16; ++k) f[k] = 0.0;
        f[5] = 2.0 * PI;
        f[6] = -0.8;
        f[15] = 1.0;
    };
}

TEST(StateNumericalPropagator, EventStopsAfterTheStep) {
    FakeDynamics dyn;
    dyn.rates = linearMassLoss();
    SimulationEventManager manager(51);
    DryMassEventDetector dry(0.5);
    manager.addHandler(&dry);
    StateNumericalPropagator p(&dyn, nullptr, 51);
    SampleRecorder rec;
    p.addSampleSink(&rec);
    p.setEventManager(&manager);
    std::vector<double> y = initialVector();
    ASSERT_EQ(p.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL_SMA), 2);
    EXPECT_TRUE(p.stoppedByEvent());
    EXPECT_NEAR(p.eventAbscissa(), 0.625, 1e-9);
    ASSERT_EQ(manager.eventCount(), 1u);
    EXPECT_TRUE(dry.crossingDecreasing);
    // the final state is the end of the step that held the crossing
    double fin[16];
    p.finalState(fin);
    EXPECT_GT(fin[15], 0.625);
    EXPECT_LT(fin[15], 1.0);
    EXPECT_NEAR(fin[6], 1.0 - 0.8 * fin[15], 1e-12);
    EXPECT_NEAR(p.getCurrentAbscissa(), fin[15], 1e-14);
    // the last sample is that state as well
    EXPECT_EQ(rec.getSampleStates().back()[6], fin[6]);
}

TEST(StateNumericalPropagator, EventOfTheCurrentStepNotAnEarlierOne) {
    // The manager keeps the events of earlier integrations; a later
    // integration must report its own crossing.
    FakeDynamics dyn;
    dyn.rates = linearMassLoss();
    SimulationEventManager manager(51);
    DryMassEventDetector dry(0.5);
    manager.addHandler(&dry);
    StateNumericalPropagator first(&dyn, nullptr, 51);
    first.setEventManager(&manager);
    std::vector<double> y = initialVector();
    ASSERT_EQ(first.propagateState(0.0, y.data(), 1.0, D_NONE), 2);
    EXPECT_NEAR(first.eventAbscissa(), 0.625, 1e-9);

    dry.dryMass = 0.3;  // reached at 0.875
    StateNumericalPropagator second(&dyn, nullptr, 51);
    SampleRecorder rec;
    second.addSampleSink(&rec);
    second.setEventManager(&manager);
    second.setPointsPerRevolution(50);
    ASSERT_EQ(second.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL_SMA), 2);
    EXPECT_EQ(manager.eventCount(), 2u);
    EXPECT_NEAR(second.eventAbscissa(), 0.875, 1e-9);
    // interior samples of the stopping step stop at the event
    const std::vector<double>& times = rec.getSampleTimes();
    for (std::size_t k = 0; k + 1 < times.size(); ++k) EXPECT_LT(times[k], 0.875 + 1e-9);

    // the same propagator object integrates again without a crossing
    dry.dryMass = 0.01;
    ASSERT_EQ(first.propagateState(0.0, y.data(), 1.0, D_NONE), 1);
    EXPECT_FALSE(first.stoppedByEvent());
}

// An event whose handler lets the integration continue is recorded and
// changes nothing: the integration reaches tf as without it, and a stopping
// event later on still stops it.
TEST(StateNumericalPropagator, ContinuingEventIsNotedAndChangesNothing) {
    class Noting : public DryMassEventDetector {
    public:
        using DryMassEventDetector::DryMassEventDetector;
        EventAction eventOccurred(const SimulationEvent&) override { return EventAction::Continue; }
    };
    FakeDynamics dyn;
    dyn.rates = linearMassLoss();
    std::vector<double> y = initialVector();
    StateNumericalPropagator plain(&dyn, nullptr, 51);
    ASSERT_EQ(plain.propagateState(0.0, y.data(), 1.0, D_NONE), 1);
    double reference[16];
    plain.finalState(reference);

    Noting half(0.5);  // crossed at 0.625
    SimulationEventManager manager(51);
    manager.addHandler(&half);
    StateNumericalPropagator p(&dyn, nullptr, 51);
    p.setEventManager(&manager);
    ASSERT_EQ(p.propagateState(0.0, y.data(), 1.0, D_NONE), 1);
    EXPECT_FALSE(p.stoppedByEvent());
    ASSERT_EQ(manager.eventCount(), 1u);
    EXPECT_NEAR(manager.eventRecords()[0].x, 0.625, 1e-9);
    EXPECT_EQ(manager.eventRecords()[0].action, EventAction::Continue);
    double fin[16];
    p.finalState(fin);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(fin[k], reference[k]) << k;

    DryMassEventDetector dry(0.3);  // reached at 0.875
    manager.addHandler(&dry);
    ASSERT_EQ(p.propagateState(0.0, y.data(), 1.0, D_NONE), 2);
    EXPECT_TRUE(p.stoppedByEvent());
    EXPECT_NEAR(p.eventAbscissa(), 0.875, 1e-9);
    EXPECT_EQ(manager.eventCount(), 3u);
}

// An event that resets the state: a ball dropped from height 1 under unit
// gravity (y0 height, y1 velocity) bounces with half its speed.  It lands
// at sqrt(2), again sqrt(2) later and then after sqrt(2)/2; between the
// bounces it flies as the closed form says, and the samples never go below
// the ground.
TEST(StateNumericalPropagator, ResettingEventRestartsFromTheHandlersState) {
    class Bounce : public SimulationEventHandler {
    public:
        Bounce() : SimulationEventHandler("ground", "") {}
        double switchingFunction(double, const double* y) override { return y[0]; }
        EventAction eventOccurred(const SimulationEvent& event) override {
            return event.decreasing ? EventAction::ResetState : EventAction::Continue;
        }
        void resetState(double x, double* y) override {
            landings.push_back(x);
            y[0] = 0.0;
            y[1] = -0.5 * y[1];
        }
        std::vector<double> landings;
    };
    for (int method : {StateNumericalPropagator::DOPRI5_METHOD, StateNumericalPropagator::DOP853_METHOD}) {
        FakeDynamics dyn;
        dyn.rates = [](double, const double* y, double* f) {
            for (int k = 0; k < 16; ++k) f[k] = 0.0;
            f[0] = y[1];
            f[1] = -1.0;
            f[5] = 2.0 * PI;
            f[15] = 1.0;
        };
        Bounce ground;
        SimulationEventManager manager(method);
        manager.addHandler(&ground);
        StateNumericalPropagator p(&dyn, nullptr, method);
        p.setEventManager(&manager);
        VectorSink sink(16);
        p.addSampleSink(&sink);
        std::vector<double> y = initialVector();  // y0 = 1, y1 = 0
        const double tf = 3.2;
        ASSERT_EQ(p.propagateState(0.0, y.data(), tf, D_EQUINOCTIAL_SMA), 1) << method;
        EXPECT_FALSE(p.stoppedByEvent());
        const double r2 = std::sqrt(2.0);
        ASSERT_EQ(ground.landings.size(), 2u) << method;
        EXPECT_NEAR(ground.landings[0], r2, 1e-9);
        EXPECT_NEAR(ground.landings[1], 2.0 * r2, 1e-8);
        // After the second bounce: speed r2/4 upwards.
        const double v0 = 0.25 * r2, dt = tf - 2.0 * r2;
        double fin[16];
        p.finalState(fin);
        EXPECT_NEAR(fin[0], v0 * dt - 0.5 * dt * dt, 1e-8) << method;
        EXPECT_NEAR(fin[1], v0 - dt, 1e-8) << method;
        EXPECT_NEAR(fin[15], tf, 1e-12);
        // Each landing is sampled on the ground before and after the bounce.
        int onGround = 0;
        for (std::size_t k = 0; k < sink.samples.size(); ++k) {
            EXPECT_GT(sink.samples[k][0], -1e-8) << k;
            if (k > 0) {
                EXPECT_GE(sink.abscissae[k], sink.abscissae[k - 1]);
            }
            onGround += std::fabs(sink.samples[k][0]) < 1e-8;
        }
        EXPECT_EQ(onGround, 4) << method;
    }
}

TEST(StateNumericalPropagator, ShootingIntegrationAllocatesNothingPerStep) {
    // Unrecorded integration with the dry-mass search armed: allocation-free
    // whatever the number of steps.
    FakeDynamics dyn;
    dyn.rates = [](double x, const double* y, double* f) {
        for (int k = 0; k < 16; ++k) f[k] = 0.0;
        f[0] = std::cos(40.0 * x) * y[0];
        f[5] = 2.0 * PI;
        f[6] = -0.1;
        f[15] = 1.0;
    };
    SimulationEventManager manager(51);
    DryMassEventDetector dry(0.01);
    manager.addHandler(&dry);
    StateNumericalPropagator p(&dyn, nullptr, 51);
    p.setEventManager(&manager);
    std::vector<double> y = initialVector();
    ASSERT_EQ(p.propagateState(0.0, y.data(), 1.0, D_NONE), 1);  // warms up
    ASSERT_GT(p.naccpt, 20);
    const std::size_t before = alloccount::allocations();
    ASSERT_EQ(p.propagateState(0.0, y.data(), 1.0, D_NONE), 1);
    EXPECT_EQ(alloccount::allocations(), before);
}

// ---------------------------------------------------------------- both integration methods

class EitherMethod : public ::testing::TestWithParam<int> {};

TEST_P(EitherMethod, EventStopsAtTheCrossing) {
    FakeDynamics dyn;
    dyn.rates = linearMassLoss();
    SimulationEventManager manager(GetParam());
    DryMassEventDetector dry(0.5);
    manager.addHandler(&dry);
    StateNumericalPropagator p(&dyn, nullptr, GetParam());
    EXPECT_EQ(p.getIntegrationMethod(), GetParam());
    p.setEventManager(&manager);
    std::vector<double> y = initialVector();
    ASSERT_EQ(p.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL_SMA), 2);
    EXPECT_NEAR(p.eventAbscissa(), 0.625, 1e-9);
    double fin[16];
    p.finalState(fin);
    EXPECT_GT(fin[15], 0.625);
    EXPECT_NEAR(fin[6], 1.0 - 0.8 * fin[15], 1e-12);
    EXPECT_GT(p.nfcn, 0);
    EXPECT_GT(p.naccpt, 0);
}

TEST_P(EitherMethod, SamplesFollowTheLongitude) {
    // One revolution per unit x, 20 samples per revolution over 3 units.
    FakeDynamics dyn;
    dyn.rates = [](double, const double*, double* f) {
        for (int k = 0; k < 16; ++k) f[k] = 0.0;
        f[5] = 2.0 * PI;
        f[15] = 1.0;
    };
    StateNumericalPropagator p(&dyn, nullptr, GetParam());
    p.setPointsPerRevolution(20);
    SampleRecorder rec;
    p.addSampleSink(&rec);
    std::vector<double> y = initialVector();
    ASSERT_EQ(p.propagateState(0.0, y.data(), 3.0, D_EQUINOCTIAL_SMA), 1);
    const std::vector<double>& times = rec.getSampleTimes();
    ASSERT_GE(times.size(), 60u);
    for (std::size_t k = 1; k < times.size(); ++k) EXPECT_GE(times[k], times[k - 1]);
    for (std::size_t k = 0; k < times.size(); ++k)
        EXPECT_NEAR(rec.getSampleLongitudes()[k], 2.0 * PI * times[k], 1e-9);
}

TEST_P(EitherMethod, ShootingIntegrationAllocatesNothing) {
    FakeDynamics dyn;
    dyn.rates = [](double x, const double* y, double* f) {
        for (int k = 0; k < 16; ++k) f[k] = 0.0;
        f[0] = std::cos(40.0 * x) * y[0];
        f[5] = 2.0 * PI;
        f[6] = -0.1;
        f[15] = 1.0;
    };
    SimulationEventManager manager(GetParam());
    DryMassEventDetector dry(0.01);
    manager.addHandler(&dry);
    StateNumericalPropagator p(&dyn, nullptr, GetParam());
    p.setEventManager(&manager);
    std::vector<double> y = initialVector();
    ASSERT_EQ(p.propagateState(0.0, y.data(), 1.0, D_NONE), 1);
    const std::size_t before = alloccount::allocations();
    ASSERT_EQ(p.propagateState(0.0, y.data(), 1.0, D_NONE), 1);
    EXPECT_EQ(alloccount::allocations(), before);
}

INSTANTIATE_TEST_SUITE_P(Dopri5AndDop853, EitherMethod,
                         ::testing::Values(StateNumericalPropagator::DOPRI5_METHOD,
                                           StateNumericalPropagator::DOP853_METHOD));

// An averaged low-thrust transfer (about 40 revolutions, inclined, eccentric)
// integrated by both methods at a tight tolerance: the same final state, in
// far fewer DOP853 steps.
TEST(StateNumericalPropagator, BothMethodsIntegrateTheSameTransfer) {
    TDynamicsAveragedEquinoctial dyn(398600.64e9, 1.08263e-3, 6378137.0, ThrusterData(0.5, 30000.0));
    dyn.SetScaling(42164e3, 42164e3, 1500.0);
    const double y0[16] = {0.4, 0.1, -0.05, 0.12, 0.03, 0.0, 1.0, 1.0, 0.1, -0.2, 0.3, 0.05,
                           0.0, 0.2, 2.0, 0.0};
    double fin[2][16];
    int steps[2];
    const int methods[2] = {StateNumericalPropagator::DOPRI5_METHOD,
                            StateNumericalPropagator::DOP853_METHOD};
    for (int m = 0; m < 2; ++m) {
        StateNumericalPropagator p(&dyn, nullptr, StateNumericalPropagator::DOPRI5_METHOD);
        p.setIntegrationMethod(methods[m]);
        p.setTolerances(1e-13, 1e-13);
        ASSERT_EQ(p.propagateState(0.0, y0, 1.0, D_NONE), 1);
        p.finalState(fin[m]);
        steps[m] = p.naccpt;
    }
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(fin[1][k], fin[0][k], 1e-9 * (1.0 + std::fabs(fin[0][k]))) << k;
    EXPECT_LT(3 * steps[1], steps[0]);
}

TEST(StateNumericalPropagator, UnknownIntegrationMethodIsRefused) {
    FakeDynamics dyn;
    StateNumericalPropagator p(&dyn, nullptr, 51);
    testing::internal::CaptureStdout();
    EXPECT_THROW(p.setIntegrationMethod(7), LtException);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.getIntegrationMethod(), 51);
    p.setIntegrationMethod(853);
    p.setIntegrationMethod(51);
    std::vector<double> y = initialVector();
    EXPECT_EQ(p.propagateState(0.0, y.data(), 1.0, D_NONE), 1);
}

// Varying rates: four revolutions over [0, 1], mass falling, costates moving.
FakeDynamics::Rates busyRates() {
    return [](double x, const double* y, double* f) {
        for (int k = 0; k < 16; ++k) f[k] = 0.0;
        f[0] = 0.3 * std::cos(7.0 * x);
        f[5] = 2.0 * PI * 4.0 * (1.0 + 0.6 * std::sin(5.0 * x));
        f[6] = -0.2;
        f[7] = y[8];
        f[8] = -y[7];
        f[15] = 1.0;
    };
}

// Keeps what it is given until `limit` samples, then declines more.
class LimitedSink : public SampleSink {
public:
    explicit LimitedSink(std::size_t limit) : limit(limit) {}
    void addSample(double s, const double* y, double, double) override {
        abscissae.push_back(s);
        longitudes.push_back(y[5]);
    }
    bool accepting() const override { return abscissae.size() < limit; }
    std::size_t limit;
    std::vector<double> abscissae, longitudes;
};

TEST(StateNumericalPropagator, WithoutASinkSamplesAreOnlyCounted) {
    // The same propagation with a recorder and without any sink: the same
    // samples are counted, the same state is reached, and the unsinked run
    // allocates nothing however dense the sampling.
    for (int density : {-1, 0, 7, 1000}) {
        FakeDynamics dyn;
        dyn.rates = busyRates();
        std::vector<double> y = initialVector();
        y[8] = 0.5;
        StateNumericalPropagator recorded(&dyn, nullptr, 51);
        recorded.setPointsPerRevolution(density);
        SampleRecorder rec;
        recorded.addSampleSink(&rec);
        ASSERT_EQ(recorded.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL_SMA), 1);

        StateNumericalPropagator bare(&dyn, nullptr, 51);
        bare.setPointsPerRevolution(density);
        ASSERT_EQ(bare.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL_SMA), 1);
        EXPECT_EQ(bare.sampleCount(), rec.sampleCount()) << density;
        EXPECT_EQ(recorded.sampleCount(), rec.sampleCount()) << density;
        EXPECT_EQ(bare.naccpt, recorded.naccpt);
        double a[16], b[16];
        recorded.finalState(a);
        bare.finalState(b);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(a[k], b[k]) << density << " " << k;

        const std::size_t before = alloccount::allocations();
        ASSERT_EQ(bare.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL_SMA), 1);
        EXPECT_EQ(alloccount::allocations(), before) << density;
        if (density == 1000) {
            EXPECT_GT(rec.sampleCount(), 3000u);
        }
    }
}

TEST(StateNumericalPropagator, SinksGetEverySampleWhileTheyAccept) {
    // Two sinks in the order added; one stops accepting after 10 samples and
    // gets no more, the other gets every sample; the spacing of the samples
    // does not depend on who listens.
    FakeDynamics dyn;
    dyn.rates = busyRates();
    std::vector<double> y = initialVector();
    StateNumericalPropagator p(&dyn, nullptr, 51);
    p.setPointsPerRevolution(25);
    LimitedSink shortSink(10), longSink(1000000);
    p.addSampleSink(&shortSink);
    p.addSampleSink(nullptr);  // ignored
    p.addSampleSink(&longSink);
    ASSERT_EQ(p.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL_SMA), 1);
    EXPECT_EQ(shortSink.abscissae.size(), 10u);
    ASSERT_EQ(longSink.abscissae.size(), p.sampleCount());
    for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(shortSink.abscissae[k], longSink.abscissae[k]);

    StateNumericalPropagator q(&dyn, nullptr, 51);
    q.setPointsPerRevolution(25);
    SampleRecorder rec;
    q.addSampleSink(&rec);
    ASSERT_EQ(q.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL_SMA), 1);
    ASSERT_EQ(rec.sampleCount(), longSink.abscissae.size());
    for (std::size_t k = 0; k < rec.sampleCount(); ++k)
        EXPECT_EQ(rec.getSampleLongitudes()[k], longSink.longitudes[k]) << k;

    // cleared sinks hear nothing more
    q.clearSampleSinks();
    ASSERT_EQ(q.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL_SMA), 1);
    EXPECT_EQ(rec.sampleCount(), longSink.abscissae.size());
    EXPECT_EQ(q.sampleCount(), 2 * rec.sampleCount());
}

}  // namespace

// ---------------------------------------------------------------- the Earth's shadow

namespace {

// The GTO to GEO transfer of the examples (without J2, whose secular terms
// are not part of y[12]'s Hamiltonian): scaled initial state, costates of a
// solution and the units of DU = 42164 km, MU = 2500 kg.
struct ShadowTransfer {
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    double y[17] = {0.578601105208, -0.727868359424, 0.025417723200, 0.061162620150, 0.0, 0.0, 1.0,
                    0.751009316003, 0.736019651440, -0.023879530193, -0.329773319482,
                    0.033272915373, 0.0, -0.680529840136, 0.961535030581, 0.0, 0.0};
    ShadowTransfer(EclipseModel model, bool boundaryTerms, double jd, double ptau = 0.0) {
        dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(398600.4418e9, 0.0, 6378137.0,
                                                                  ThrusterData(0.6, 1800 * 9.80665));
        dynamics->SetScaling(42164e3, 42164e3, 2500.0);
        dynamics->SetShadow(model, jd, boundaryTerms);
        y[16] = ptau;
    }
};


// -Hbar = the rate of y[12] at y.
double Hamiltonian(TDynamicsAveragedEquinoctial& d, const double* y) {
    DynamicsRecord r;
    double f[17];
    d.LoadState(0.0, y, r);
    d.ComputeDerivatives(0.0, r, f);
    return -f[12];
}

const double kJune = 2460847.5;  // 2025-06-21: two season boundaries on the way

}  // namespace

// The averaged system does not depend on s: its Hamiltonian is constant
// along every trajectory, also where the shadow's limits move, as long as the
// costates carry the switching terms.  Through the start and end of the
// eclipse seasons (the cylinder's cut there and crossed in sqrt(-depth)) it
// stays constant to the integration's accuracy; without the switching terms
// it is not (the simpler extremal's costates are not the Hamiltonian's).
// The rates are the Leibniz derivatives of the integrals over the moving
// arcs, so the averages are taken finely here: a quadrature error would
// show as a drift of its own size.
TEST(StateNumericalPropagator, HamiltonianIsConstantThroughTheEclipseSeasons) {
    struct Case {
        EclipseModel model;
        bool exact;
        double tolerance;
    };
    double drift[3] = {0.0, 0.0, 0.0};
    int crossings = 0;
    const Case cases[3] = {{ECLIPSE_CYLINDRICAL, true, 1e-9},
                           {ECLIPSE_CONICAL, true, 1e-8},
                           {ECLIPSE_CYLINDRICAL, false, 0.0}};
    for (int c = 0; c < 3; ++c) {
        ShadowTransfer t(cases[c].model, cases[c].exact, kJune, 0.0846);
        t.dynamics->SetShadowNodes(64, 16);
        t.dynamics->SetAveragingRule(AveragingRule::Uniform(64));
        StateNumericalPropagator p(t.dynamics.get(), nullptr, 51);
        EXPECT_EQ(p.stateSize(), 17);
        EXPECT_EQ(p.dimensionOfState(), 18);
        p.setTolerances(1e-11, 1e-11);
        p.setPointsPerRevolution(1);
        VectorSink sink(17);
        p.addSampleSink(&sink);
        ASSERT_EQ(p.propagateState(0.0, t.y, 1.0, D_EQUINOCTIAL_SMA), 1);
        if (c == 0) crossings = p.seasonBoundaries();
        const double H0 = Hamiltonian(*t.dynamics, t.y);
        for (const auto& y : sink.samples) {
            // (At a season's very end the arc is too short for its limits'
            // rounding, sqrt(eps) of the root finder: skip those points.)
            if (std::fabs(t.dynamics->SeasonDepth(y.data())) < 1e-9) continue;
            drift[c] = std::max(drift[c], std::fabs(Hamiltonian(*t.dynamics, y.data()) - H0) /
                                              (1.0 + std::fabs(H0)));
        }
        // The samples run forward in s to its end.
        for (std::size_t k = 1; k < sink.abscissae.size(); ++k)
            EXPECT_GE(sink.abscissae[k], sink.abscissae[k - 1]);
        EXPECT_NEAR(sink.abscissae.back(), 1.0, 1e-12);
        if (cases[c].exact) {
            EXPECT_LT(drift[c], cases[c].tolerance) << "case " << c;
        }
    }
    EXPECT_EQ(crossings, 2);
    EXPECT_GT(drift[2], 100.0 * drift[0]);
    std::printf("Hamiltonian along the transfer: cylinder %.1e (%d season boundaries), cone "
                "%.1e, without switching terms %.1e\n",
                drift[0], crossings, drift[1], drift[2]);
}

// The recorded throttle is 0 at the samples in the cylinder's shadow (the
// lit fraction in the cone's penumbra) and 1 elsewhere, as the geometry says.
TEST(StateNumericalPropagator, ThrottleColumnFollowsTheShadow) {
    for (EclipseModel model : {ECLIPSE_CYLINDRICAL, ECLIPSE_CONICAL}) {
        ShadowTransfer t(model, true, kJune, 0.0846);
        StateNumericalPropagator p(t.dynamics.get(), nullptr, 51);
        p.setPointsPerRevolution(20);
        VectorSink sink(17);
        p.addSampleSink(&sink);
        p.propagateState(0.0, t.y, 1.0, D_EQUINOCTIAL_SMA);
        int dark = 0, partial = 0;
        const ShadowUnits u = t.dynamics->GetShadowUnits();
        for (std::size_t k = 0; k < sink.samples.size(); ++k) {
            const std::vector<double>& y = sink.samples[k];
            ShadowQuadrature q;
            q.PlaceSun(y[15], u);
            const double el[5] = {y[0], y[1], y[2], y[3], y[4]};
            const double L = y[5] / t.dynamics->GetThrustScale();
            EXPECT_EQ(sink.throttles[k], q.ThrottleAt(el, L, model, u));
            dark += sink.throttles[k] == 0.0;
            partial += sink.throttles[k] > 0.0 && sink.throttles[k] < 1.0;
        }
        EXPECT_GT(dark, 20);
        if (model == ECLIPSE_CYLINDRICAL) {
            EXPECT_EQ(partial, 0);
        }
    }
}

// A propagator built before the shadow was set refuses to integrate rather
// than read or write beyond its vectors.
TEST(StateNumericalPropagator, RefusesADynamicsThatChangedItsStateSize) {
    TDynamicsAveragedEquinoctial dyn(398600.4418e9, 0.0, 6378137.0, ThrusterData(0.6, 17651.97));
    dyn.SetScaling(42164e3, 42164e3, 2500.0);
    StateNumericalPropagator p(&dyn, nullptr, 51);
    dyn.SetShadow(ECLIPSE_CONICAL, kJune, true);
    double y[17] = {1.0, 0, 0, 0, 0, 0, 1.0, 1.0, 0, 0, 0, 0, 0, 0, 1.0, 0, 0};
    EXPECT_THROW(p.propagateState(0.0, y, 1.0, D_NONE), LtException);
}

// A propagation that fails out of season (the dynamics' shadow suspended
// until a season starts) leaves the dynamics as it found it.
TEST(StateNumericalPropagator, FailedSeasonedPropagationReleasesTheShadow) {
    ShadowTransfer t(ECLIPSE_CYLINDRICAL, true, kJune);
    // Near GEO, lit all round at the solstice; no mass: the first rates fail.
    const double geo[7] = {0.98, 0.01, 0.0, 0.0087, 0.0, 0.0, 0.0};
    for (int k = 0; k < 7; ++k) t.y[k] = geo[k];
    ASSERT_GT(t.dynamics->SeasonDepth(t.y), 0.0);
    StateNumericalPropagator p(t.dynamics.get(), nullptr, 51);
    testing::internal::CaptureStdout();
    EXPECT_THROW(p.propagateState(0.0, t.y, 1.0, D_NONE), LtException);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(t.dynamics->ShadowSuspended());
}

// Through the season boundaries both methods reach the same end, and a
// repeated integration (a residual evaluation of the shooting) allocates
// nothing, the cuts and restarts included.
TEST(StateNumericalPropagator, ShadowedIntegrationByEitherMethodAllocatesNothing) {
    for (EclipseModel model : {ECLIPSE_CYLINDRICAL, ECLIPSE_CONICAL}) {
        double ends[2][17];
        int k = 0;
        for (int method : {StateNumericalPropagator::DOPRI5_METHOD, StateNumericalPropagator::DOP853_METHOD}) {
            ShadowTransfer t(model, true, kJune, 0.0846);
            StateNumericalPropagator p(t.dynamics.get(), nullptr, method);
            p.setTolerances(1e-11, 1e-11);
            SimulationEventManager manager(method);
            DryMassEventDetector dry(0.15);
            manager.addHandler(&dry);
            p.setEventManager(&manager);
            ASSERT_EQ(p.propagateState(0.0, t.y, 1.0, D_NONE), 1);
            // The cylinder's season, the cone's penumbra and umbra.
            EXPECT_EQ(p.seasonBoundaries(), model == ECLIPSE_CYLINDRICAL ? 2 : 4);
            const std::size_t before = alloccount::allocations();
            ASSERT_EQ(p.propagateState(0.0, t.y, 1.0, D_NONE), 1);
            EXPECT_EQ(alloccount::allocations(), before) << method;
            p.finalStateAll(ends[k++]);
        }
        for (int i = 0; i < 17; ++i) EXPECT_NEAR(ends[0][i], ends[1][i], 1e-8 * (1.0 + std::fabs(ends[0][i]))) << i;
    }
}

// Pins a shadowed propagation across two season boundaries (the cylinder,
// with switching terms, by either method): where the boundaries are crossed,
// the state reached, the work and the samples of a recorded run.  Values of
// this build; a rework of the propagator or of the season handling must
// reproduce them (to rounding of the platform's mathematical library).
TEST(StateNumericalPropagator, SeasonBoundariesAndFinalStateArePinned) {
    struct Pin {
        int method;
        double seasons[2];
        double final[17];
        int accepted, rhs;
        std::size_t samples;
    };
    const Pin pins[2] = {
        {StateNumericalPropagator::DOPRI5_METHOD,
         {0.29157263180257098, 0.78679884328315897},
         {0.9433854933917285, -0.027896901362025175, -0.0035967073725122808, 0.0067686050091755991,
          0.011241932822635664, 0.96153503248905836, 0.88563032106623663, 0.059490761896135051,
          0.53972814812869507, -0.032875204889416712, -0.22198154424932404, 0.21780691565310947,
          -0.029602969286349007, -0.053634100546272483, 0.96153503058099998, 0.67197524060419811,
          0.16252333826365639},
         131, 886, 2859},
        {StateNumericalPropagator::DOP853_METHOD,
         {0.2915726318026024, 0.78679884328761773},
         {0.94338549337111521, -0.027896901389899281, -0.0035967073750110242, 0.0067686050141749663,
          0.011241932821153182, 0.96153503248905792, 0.88563032106975803, 0.059490761935218357,
          0.53972814813343706, -0.032875204892619643, -0.22198154423772057, 0.21780691563405738,
          -0.029602969272984409, -0.053634100575437715, 0.96153503058099998, 0.67197524058326674,
          0.16252333824792348},
         44, 835, 2862}};
    const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-13 * (1.0 + std::fabs(b)); };
    for (const Pin& pin : pins) {
        ShadowTransfer t(ECLIPSE_CYLINDRICAL, true, kJune, 0.0846);
        StateNumericalPropagator p(t.dynamics.get(), nullptr, pin.method);
        p.setTolerances(1e-11, 1e-11);
        SimulationEventManager manager(pin.method);
        DryMassEventDetector dry(0.15);
        manager.addHandler(&dry);
        p.setEventManager(&manager);
        ASSERT_EQ(p.propagateState(0.0, t.y, 1.0, D_NONE), 1);
        ASSERT_EQ(p.seasonBoundaryAbscissae().size(), 2u);
        for (int k = 0; k < 2; ++k)
            EXPECT_PRED2(near, p.seasonBoundaryAbscissae()[k], pin.seasons[k]) << pin.method << " " << k;
        double y[17];
        p.finalStateAll(y);
        for (int k = 0; k < 17; ++k) EXPECT_PRED2(near, y[k], pin.final[k]) << pin.method << " " << k;
        EXPECT_EQ(p.naccpt, pin.accepted) << pin.method;
        EXPECT_EQ(p.nfcn, pin.rhs) << pin.method;
        EXPECT_EQ(manager.eventCount(), 0u);

        // Recorded at 20 points per revolution: the same integration.
        StateNumericalPropagator q(t.dynamics.get(), nullptr, pin.method);
        q.setTolerances(1e-11, 1e-11);
        q.setPointsPerRevolution(20);
        VectorSink sink(17);
        q.addSampleSink(&sink);
        ASSERT_EQ(q.propagateState(0.0, t.y, 1.0, D_EQUINOCTIAL_SMA), 1);
        EXPECT_EQ(sink.samples.size(), pin.samples) << pin.method;
        double z[17];
        q.finalStateAll(z);
        for (int k = 0; k < 17; ++k) EXPECT_EQ(z[k], y[k]) << pin.method << " " << k;
    }
}

namespace {

// A low start with the cone's shadow: 7000 km at 51.6 deg towards 26,560 km
// (J2, 0.3 N, 1200 kg, 1800 s, leaving 2026-03-01), at its answer (scaled:
// DU = 26,560 km, MU = 1200 kg).  The orbit enters and leaves the penumbra
// and the umbra twice.
struct LowConicalTransfer {
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    double y[17] = {0.263554216867, 0.0, 0.0, 0.483418888062, 0.0, 0.0, 1.0,
                    5.355823761067, 0.048478462015, 0.023224725293, 0.601405914965,
                    -0.004673363898, 0.0, -1.056780997451, 3.660162466759, 0.0,
                    -0.117652917344};
    LowConicalTransfer() {
        dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(
            398600.4418e9, 1.08263e-3, 6378137.0, ThrusterData(0.3, 1800 * 9.80665));
        dynamics->SetScaling(26560e3, 26560e3, 1200.0);
        dynamics->SetAveragingKernel(AveragingKernel::Vectorised);
        dynamics->SetShadow(ECLIPSE_CONICAL, 2461100.5, true);
    }
};

}  // namespace

// The end of a transfer through the cone's eclipse seasons is a smooth
// function of its initial costates: its differences of third order over
// steps of 1e-7 stay at the integration's noise, so that a difference
// Jacobian of the shooting problem is clean.  Integrated without the cuts
// at the penumbra's and the umbra's season boundaries the step control
// meets the lit fraction's square-root edges, and the differences were
// above 1e-9.
TEST(StateNumericalPropagator, EndOfAConicalTransferIsSmoothInItsCostates) {
    LowConicalTransfer t;
    StateNumericalPropagator p(t.dynamics.get(), nullptr, 51);
    p.setTolerances(1e-11, 1e-11);
    double worst = 0.0;
    int boundaries = 0;
    long fewest = 1L << 40, most = 0;
    for (int k : {7, 10, 14, 16}) {
        double ends[7][17];
        for (int j = 0; j < 7; ++j) {
            double y[17];
            std::copy(t.y, t.y + 17, y);
            y[k] += (j - 3) * 1e-7 * (1.0 + std::fabs(t.y[k]));
            ASSERT_EQ(p.propagateState(0.0, y, 1.0, D_NONE), 1);
            p.finalStateAll(ends[j]);
            boundaries = p.seasonBoundaries();
            fewest = std::min<long>(fewest, p.nfcn);
            most = std::max<long>(most, p.nfcn);
        }
        for (int i = 0; i < 17; ++i)
            for (int j = 0; j + 3 < 7; ++j) {
                const double third = ends[j + 3][i] - 3.0 * ends[j + 2][i] +
                                     3.0 * ends[j + 1][i] - ends[j][i];
                worst = std::max(worst, std::fabs(third) / (1.0 + std::fabs(ends[3][i])));
            }
    }
    // It starts in the umbra: the end of that season of both cones, the
    // start of the next.
    EXPECT_EQ(boundaries, 4);
    EXPECT_LT(worst, 1e-10);
    std::printf("conical transfer from a low orbit: third differences %.1e, %d season boundaries, "
                "%ld to %ld right-hand sides\n",
                worst, boundaries, fewest, most);
}
