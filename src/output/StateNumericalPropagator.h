// The concrete propagator of the 16-entry state vector (elements, mass,
// costates, theta, thrust time): integrates it with DOPRI5 on a given
// dynamics model, produces output samples at a chosen density per revolution
// and hands them to its sample sinks (a trajectory file written as it goes,
// a table in memory), optionally lets an event manager stop the integration,
// and keeps the last state reached.  It keeps no samples itself.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "dynamics/TDynamicsBase.h"
#include "integration/NumericalPropagator.h"
#include "integration/SimulationEvent.h"
#include "output/SampleSink.h"
#include "problem/Types.h"

class MinTimeOptimalControl;

class StateNumericalPropagator : public NumericalPropagator {
public:
    static constexpr int STATE_SIZE = 16;
    static constexpr int SAMPLE_SIZE = 14;  // y[0..13]: state and costates

    // Integration method codes: DOPRI5 (the default) and DOP853.
    static constexpr int DOPRI5_METHOD = 51;
    static constexpr int DOP853_METHOD = 853;

    // dynamics and controlLaw are not owned; controlLaw may be null (it only
    // feeds the thrust-direction columns of the trajectory file).  methodCode
    // 853 integrates with DOP853, any other code with DOPRI5.
    StateNumericalPropagator(TDynamicsBase* dynamics, MinTimeOptimalControl* controlLaw,
                             int methodCode);
    ~StateNumericalPropagator() override;

    void rhs(double x, const double* y, double* f) override;
    int solutionOutput(int nr, double xold, double x, const double* y) override;

    // Output density; <= 0 samples the end of every accepted step.
    void setPointsPerRevolution(int n) { pointsPerRevolution = static_cast<double>(n); }
    // Not owned; searched after every accepted step when set.
    void setEventManager(SimulationEventManager* manager);
    // DOPRI5_METHOD or DOP853_METHOD (anything else: LtException).  Both use
    // the tolerances, step limit, events and sampling of this propagator; the
    // counters (nfcn, nstep, naccpt, nrejct) report the method in use.
    void setIntegrationMethod(int methodCode);
    int getIntegrationMethod() const { return methodCode; }
    // Not owned; receives every output sample of the following integrations
    // (in the order the sinks were added).  Without a sink that accepts
    // samples nothing is evaluated or kept beyond the sampling bookkeeping.
    void addSampleSink(SampleSink* sink);
    void clearSampleSinks() { sinks.clear(); }

    // Integrates y0 (16 values) from t0 to tf and produces samples in
    // `format` (0: no samples).  Returns 1 when tf was reached, 2 when an event
    // stopped the integration; raises LtException on a null y0 or an
    // integration failure.
    int propagateState(double t0, const double* y0, double tf, DYNAMICALMODEL_TYPE format);
    // The 16 values of the state reached by the last integration (out may be null).
    void finalState(double* out) const;

    // One sample (y[0..13]) as six output elements, mass and costates in the
    // format of the last integration (see TrajectoryColumns::convertElements).
    void convertSample(double out[14], const double in[14]) const;

    // Samples produced since construction (handed to the sinks or, without
    // one, only counted).
    std::size_t sampleCount() const { return samplesTaken; }
    MinTimeOptimalControl* getControlLaw() const { return controlLaw; }
    const double* getScales() const { return scales; }
    double getPointsPerRevolution() const { return pointsPerRevolution; }
    DYNAMICALMODEL_TYPE getOutputFormat() const { return outputFormat; }
    double getCurrentAbscissa() const { return t; }

    // Whether an event stopped the last integration, and the abscissa of the
    // first event found in the stopping step.
    bool stoppedByEvent() const { return eventStop; }
    double eventAbscissa() const { return eventX; }

private:
    class Dop853Stepper;

    void recordSample(double s, const double* y);
    // The interpolant of the step just accepted by the method in use.
    void stepSnapshot(DenseOutputSnapshot& into) const;
    double stepDenseValue(unsigned i, double x) const;
    bool sinksAccepting() const;

    MinTimeOptimalControl* controlLaw;
    DynamicsRecord workRecord;
    double scales[6];
    double pointsPerRevolution = 0.0;
    double t = 0.0;
    double tf = 0.0;
    std::vector<SampleSink*> sinks;
    // Sampling bookkeeping: the number of samples and the cumulated longitude
    // y[5] of the last one, which sets the spacing in the following step.
    std::size_t samplesTaken = 0;
    double lastSampleLongitude = 0.0;
    DYNAMICALMODEL_TYPE outputFormat = D_NONE;
    SimulationEventManager* eventManager = nullptr;

    // Reused per step: the step's interpolant for the event search, the
    // dense values of one sample, the integrated vector.
    DenseOutputSnapshot snapshot;
    double denseWork[STATE_SIZE];
    std::vector<double> yWork;
    bool eventStop = false;
    double eventX = 0.0;
    std::unique_ptr<Dop853Stepper> dop853;  // set while DOP853 is the method
};
