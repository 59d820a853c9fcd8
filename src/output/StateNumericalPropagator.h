// The concrete propagator of the 16-entry state vector (elements, mass,
// costates, theta, thrust time): integrates it with DOPRI5 on a given
// dynamics model, produces output samples at a chosen density per revolution
// and hands them to its sample sinks (a trajectory file written as it goes,
// a table in memory), optionally lets an event manager stop the integration,
// and keeps the last state reached.  It keeps no samples itself.
//
// With the Earth's shadow the vector has a 17th entry (the costate of the
// elapsed time).  In the cylinder the costate rates with switching terms
// grow like 1/sqrt(-depth) at the start and end of an eclipse season (depth
// the season function, TDynamicsAveragedEquinoctial::SeasonDepth), and
// without them step where the averaging changes, so the integration is cut
// there:
//   - out of season the shadow is ignored (the dynamics' shadow suspended)
//     and the end of each step is checked for the start of a season, which
//     is located on the step's interpolant; the integration restarts there;
//   - across the start and the end of a season the independent variable is
//     xi = sqrt(-depth) (+ at the start, - at the end), in which the rates are
//     finite; s rides along as an 18th entry;
//   - in season, the end of each step predicts the end of the season from
//     the depth's trend and switches to xi when it is a few steps away.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "dynamics/TDynamicsBase.h"
#include "integration/NumericalPropagator.h"
#include "integration/SimulationEvent.h"
#include "output/SampleSink.h"
#include "records/Types.h"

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
    // All StateSize() values of the dynamics' layout (17 with a shadow).
    void finalStateAll(double* out) const;
    // Entries of the vector a propagator integrates for this dynamics.
    static int integratedSize(TDynamicsBase* dynamics);
    // Entries of the dynamics' vectors (16 or 17) and of the integrated one
    // (one more when the seasons are cut).
    int stateSize() const { return dynamicsSize; }
    // Season boundaries crossed by the last integration (starts and ends).
    int seasonBoundaries() const { return seasonCrossings; }
    // Where they were crossed, in the order met: the abscissa s of each.
    const std::vector<double>& seasonBoundaryAbscissae() const { return seasonTimes; }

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
    // Phases of an integration cut at the season boundaries.
    enum class Phase { Plain, OutOfSeason, InSeason, SeasonStart, SeasonEnd };
    enum class SeasonStop { None, Start, EndNear, StartDone };

    // One solve of the method in use from x to xend.
    int integrate(double& x, double* y, double xend);
    int propagateSeasons(double t0, double tf, DYNAMICALMODEL_TYPE format);
    // The season checks at the end of an accepted step; true to stop it.
    bool seasonCheck(double xold, double& x, const double* y);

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
    std::vector<double> denseWork;
    std::vector<double> yWork;
    int dynamicsSize = STATE_SIZE;
    bool segmented = false;  // the seasons are cut (an 18th entry, s)

    // The season bookkeeping of the current integration.
    Phase phase = Phase::Plain;
    SeasonStop seasonStop = SeasonStop::None;
    double lastDepth = 0.0;      // depth at the end of the last step
    double largestStep = 0.0;    // of the current in-season segment
    double lastStep = 0.0;       // before a season's start
    double startDepthRate = 0.0; // |depth'| at a season's start
    std::vector<double> seasonState;  // where a segment stops early
    double seasonAbscissa = 0.0;
    double segmentEnd = 0.0;
    bool firstSegment = true;
    int seasonCrossings = 0;
    std::vector<double> seasonTimes;
    long totalRhs = 0, totalSteps = 0, totalAccepted = 0, totalRejected = 0;
    bool eventStop = false;
    double eventX = 0.0;
    std::unique_ptr<Dop853Stepper> dop853;  // set while DOP853 is the method
};
