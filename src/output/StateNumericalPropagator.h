// The concrete propagator of the 16-entry state vector (elements, mass,
// costates, theta, thrust time): integrates the ODE system of a given
// dynamics model with DOPRI5 (or DOP853), produces output samples at a
// chosen density per revolution and hands them to its sample sinks (a
// trajectory file written as it goes, a table in memory), lets an event
// manager stop the integration (or continue, or restart it from a new
// state), and keeps the last state reached.  It keeps no samples itself.
//
// The system it integrates is the one the dynamics gives
// (TDynamicsBase::PropagatedSystem): the dynamics itself, or a system with
// events of its own (SystemEventSource), at which a propagation is cut into
// several integrations, possibly in another independent variable (the
// eclipse seasons of the Earth's shadow).  With the shadow the dynamics'
// vector has a 17th entry, the costate of the elapsed time.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "dynamics/TDynamicsBase.h"
#include "integration/NumericalPropagator.h"
#include "integration/SimulationEvent.h"
#include "output/SampleSink.h"
#include "orbit/Representation.h"

class MinTimeOptimalControl;

class StateNumericalPropagator : public NumericalPropagator {
public:
    static constexpr int STATE_SIZE = 16;  // entries of the common layout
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

    int solutionOutput(int nr, double xold, double x, const double* y) override;

    // The dynamics, the value of its scaled mu and its mode taken at
    // construction (the mode is written back before each integration).
    TDynamicsBase* getDynamics() const { return dynamics; }
    double getReferenceValue() const { return referenceValue; }
    int getSavedDynamicsSetting() const { return savedDynamicsSetting; }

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

    // Integrates y0 (16 values, StateSize() with a shadow) from t0 to tf and
    // produces samples in `format` (0: no samples).  Returns 1 when tf was
    // reached, 2 when an event stopped the integration; raises LtException on
    // a null y0 or an integration failure.  The counters (nfcn, ...) are
    // those of all the integrations of the propagation.
    int propagateState(double t0, const double* y0, double tf, DYNAMICALMODEL_TYPE format);
    // The 16 values of the state reached by the last integration (out may be null).
    void finalState(double* out) const;
    // All StateSize() values of the dynamics' layout (17 with a shadow).
    void finalStateAll(double* out) const;
    // Entries of the vector a propagator integrates for this dynamics.
    static int integratedSize(TDynamicsBase* dynamics);
    // Entries of the dynamics' vectors (16 or 17) and of the integrated one
    // (dimensionOfState(): one more when the system integrates in another
    // variable at its events).
    int stateSize() const { return dynamicsSize; }
    // The events of the integrated system met by the last propagation (the
    // season boundaries of the shadow), as abscissae in the order met.
    const std::vector<double>& systemEventAbscissae() const { return systemEventTimes; }
    // The same under the shadow's names.
    int seasonBoundaries() const { return static_cast<int>(systemEventTimes.size()); }
    const std::vector<double>& seasonBoundaryAbscissae() const { return systemEventTimes; }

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
    class LiveInterpolant;

    // One solve of the method in use from x to xend.
    int integrate(double& x, double* y, double xend);
    // The integrations of one propagation, from (t, y) to tf.
    int integrations(double* y);

    void recordSample(double s, const double* y);
    // The interpolant of the step just accepted by the method in use.
    void stepSnapshot(DenseOutputSnapshot& into) const;
    double stepDenseValue(unsigned i, double x) const;
    bool sinksAccepting() const;

    TDynamicsBase* dynamics;
    MinTimeOptimalControl* controlLaw;
    double referenceValue;     // the dynamics' scaled mu, taken at construction
    int savedDynamicsSetting;  // the dynamics' mode, taken at construction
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
    SystemEventSource* systemEvents = nullptr;  // of the system being integrated

    // Reused per step: the step's interpolant for the event search, the
    // dense values of one sample, the integrated vector, the state at an
    // event that resets it.
    DenseOutputSnapshot snapshot;
    std::vector<double> denseWork;
    std::vector<double> yWork;
    std::vector<double> resetWork;
    int dynamicsSize = STATE_SIZE;

    // The integration under way: where it ends, whether it is the first of
    // the propagation, and whether an event asked to restart it.
    double segmentEnd = 0.0;
    bool firstSegment = true;
    bool resetPending = false;
    bool recordSegmentStart = false;
    double resetX = 0.0;
    SimulationEventHandler* resetHandler = nullptr;
    std::vector<double> systemEventTimes;
    bool eventStop = false;
    double eventX = 0.0;
    std::unique_ptr<Dop853Stepper> dop853;  // set while DOP853 is the method
};
