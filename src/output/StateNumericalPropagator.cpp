#include "output/StateNumericalPropagator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "integration/DOP853.h"
#include "orbit/Constants.h"
#include "output/TrajectoryColumns.h"
#include "records/LtProblem.h"

namespace {
using qv::TWO_PI;
// Ceiling on the number of output samples (a trajectory file of several GB,
// or GB of memory for a table): an absurd density is refused with an error
// instead of filling the disk or exhausting the memory of the process.
constexpr double MAX_OUTPUT_SAMPLES = 2.0e7;
// Ceiling on the integrations of one propagation (restarts at events).
constexpr int MAX_INTEGRATIONS = 100000;

OdeSystem* propagatedSystem(TDynamicsBase* d) { return d ? &d->PropagatedSystem() : nullptr; }
}  // namespace

// DOP853 driving this propagator's right-hand side and callback.
class StateNumericalPropagator::Dop853Stepper : public DOP853 {
public:
    explicit Dop853Stepper(StateNumericalPropagator& owner_)
        : DOP853(static_cast<unsigned>(owner_.n)), owner(owner_) {}
    void rhs(double x, const double* y, double* f) override { owner.rhs(x, y, f); }
    int solutionOutput(int nr, double xold_, double x, const double* y) override {
        return owner.solutionOutput(nr, xold_, x, y);
    }

private:
    StateNumericalPropagator& owner;
};

// The interpolant of the step the method in use has just accepted.
class StateNumericalPropagator::LiveInterpolant : public StepInterpolant {
public:
    explicit LiveInterpolant(const StateNumericalPropagator& owner_) : owner(owner_) {}
    double value(unsigned component, double x) const override {
        return owner.stepDenseValue(component, x);
    }

private:
    const StateNumericalPropagator& owner;
};

int StateNumericalPropagator::integratedSize(TDynamicsBase* d) {
    return d ? d->PropagatedSystem().dimension() : STATE_SIZE;
}

StateNumericalPropagator::StateNumericalPropagator(TDynamicsBase* dynamics_,
                                                   MinTimeOptimalControl* controlLaw_,
                                                   int methodCode)
    : NumericalPropagator(integratedSize(dynamics_), propagatedSystem(dynamics_), methodCode),
      dynamics(dynamics_),
      controlLaw(controlLaw_),
      referenceValue(dynamics_ ? dynamics_->GetMu().second : 0.0),
      savedDynamicsSetting(dynamics_ ? dynamics_->GetMode() : 0) {
    for (double& s : scales) s = 1.0;
    dynamicsSize = dynamics_ ? dynamics_->StateSize() : STATE_SIZE;
    denseWork.assign(n, 0.0);
    yWork.resize(n);
    resetWork.assign(n, 0.0);
    systemEventTimes.reserve(16);
    setDenseComponents(n);
    setNmax(1000000);
    stepflags = call_for_dense_output;
    denseOutputRequested = true;
    init(call_for_dense_output);
    for (double& s : scales) s = 1.0;
    if (methodCode == DOP853_METHOD) setIntegrationMethod(DOP853_METHOD);
}

StateNumericalPropagator::~StateNumericalPropagator() = default;

void StateNumericalPropagator::setIntegrationMethod(int code) {
    if (code == DOP853_METHOD) {
        if (!dop853) {
            dop853 = std::make_unique<Dop853Stepper>(*this);
            dop853->init();
        }
    } else if (code == DOPRI5_METHOD) {
        dop853.reset();
    } else {
        throw LtException("Unknown integration method (51: DOPRI5, 853: DOP853)\n");
    }
    methodCode = code;
}

void StateNumericalPropagator::stepSnapshot(DenseOutputSnapshot& into) const {
    if (dop853)
        dop853->takeDenseSnapshot(into);
    else
        takeDenseSnapshot(into);
}

double StateNumericalPropagator::stepDenseValue(unsigned i, double x) const {
    return dop853 ? dop853->denseValue(i, x) : denseValue(i, x);
}

void StateNumericalPropagator::setEventManager(SimulationEventManager* manager) {
    eventManager = manager;
    if (manager) setDenseComponents(n);
}

void StateNumericalPropagator::addSampleSink(SampleSink* sink) {
    if (sink) sinks.push_back(sink);
}

bool StateNumericalPropagator::sinksAccepting() const {
    for (const SampleSink* sink : sinks)
        if (sink->accepting()) return true;
    return false;
}

int StateNumericalPropagator::integrate(double& x, double* y, double xend) {
    int rc;
    if (dop853) {
        if (hasPerComponentTolerances())
            throw LtException("DOP853 takes scalar tolerances only\n");
        dop853->setTolerances(atolScalar, rtolScalar);
        dop853->nmax = nmax;
        // The work counters are read after the integration, also when the
        // right-hand side has thrown.
        auto reportWork = [this] {
            nfcn = dop853->nfcn;
            nstep = dop853->nstep;
            naccpt = dop853->naccpt;
            nrejct = dop853->nrejct;
            hout = dop853->hout;
            xold = dop853->xold;
            xout = dop853->xout;
        };
        // Its continuous extension costs three more stages per step: only
        // prepared when an event search, the recording or the system's events
        // need it.
        // An event search alone asks for it only in the steps where an event
        // may be (SimulationEventManager::mayFire).
        const bool sampled = outputFormat != D_NONE || systemEvents;
        const int flags = sampled ? stepflags
                          : eventManager ? call_for_dense_output_on_demand
                                         : 1;
        try {
            rc = dop853->solve(x, y, xend, flags, 0.0, h);
        } catch (...) {
            reportWork();
            throw;
        }
        reportWork();
    } else {
        rc = solve(x, y, xend, stepflags, 0.0, h);
    }
    return rc;
}

int StateNumericalPropagator::propagateState(double t0, const double* y0, double tf_,
                                             DYNAMICALMODEL_TYPE format) {
    dynamics->SetMode(savedDynamicsSetting);
    dynamics->GetScales(scales);
    outputFormat = format;
    if (!y0) throw LtException("*** Initial condition vector is NULL\n");
    OdeSystem& propagated = dynamics->PropagatedSystem();
    if (propagated.dimension() != n)
        throw LtException("*** The dynamics changed its state size after the propagator was built\n");
    system = &propagated;
    systemEvents = propagated.systemEvents();

    double* y = yWork.data();
    for (int k = 0; k < dynamicsSize; ++k) y[k] = y0[k];
    t = t0;
    tf = tf_;
    eventStop = false;
    eventX = 0.0;
    resetPending = false;
    recordSegmentStart = false;
    systemEventTimes.clear();

    int rc;
    if (systemEvents) {
        // The system hears of the end of its propagation also when it fails.
        struct End {
            SystemEventSource* events;
            ~End() { events->end(); }
        } end{systemEvents};
        rc = integrations(y);
        for (int k = 0; k < systemEvents->occurrenceCount(); ++k)
            systemEventTimes.push_back(systemEvents->occurrence(k));
    } else {
        rc = integrations(y);
    }
    if (rc < 0) {
        char text[1024];
        std::snprintf(text, sizeof text,
                      "*** Integration error (%d) at t=%f in [%f, %f] in StateNumericalPropagator\n",
                      rc, t, t0, tf);
        throw LtException(text);
    }
    return rc;
}

int StateNumericalPropagator::integrations(double* y) {
    double xEnd = tf;
    const bool any = systemEvents ? systemEvents->begin(t, y, xEnd) : true;
    firstSegment = true;
    recordSample(t, y);
    if (!any) return 1;

    // The work of every integration of the propagation.
    long totalRhs = 0, totalSteps = 0, totalAccepted = 0, totalRejected = 0;
    int rc = 1;
    for (int count = 0; count < MAX_INTEGRATIONS; ++count) {
        segmentEnd = xEnd;
        rc = integrate(t, y, xEnd);
        totalRhs += nfcn;
        totalSteps += nstep;
        totalAccepted += naccpt;
        totalRejected += nrejct;
        firstSegment = false;
        if (rc < 0 || eventStop) break;
        if (resetPending) {
            // An event handler reset the state: on from the event.
            resetPending = false;
            recordSegmentStart = true;
            t = resetX;
            for (int k = 0; k < n; ++k) y[k] = resetWork[k];
            if (resetHandler) resetHandler->resetState(t, y);
            continue;
        }
        if (!systemEvents) break;
        // The system says how the propagation goes on.
        if (!systemEvents->resume(t, y, xEnd)) {
            rc = 1;
            break;
        }
    }
    nfcn = static_cast<int>(totalRhs);
    nstep = static_cast<int>(totalSteps);
    naccpt = static_cast<int>(totalAccepted);
    nrejct = static_cast<int>(totalRejected);
    return rc;
}

int StateNumericalPropagator::solutionOutput(int nr, double xold_, double x, const double* y) {
    // The step ends at x with y, unless an event ends it earlier.
    const double* yEnd = y;
    bool eventFound = false;
    // With DOP853's interpolant prepared on demand, a step whose ends rule
    // out every event is not searched (the interpolant would cost three
    // more stages).
    const bool searched = eventManager && (!dop853 || outputFormat != D_NONE || systemEvents ||
                                           eventManager->mayFire(lastState.data(), y));
    if (searched) {
        stepSnapshot(snapshot);
        // The manager's list keeps every event since its construction: the
        // events of this step are those appended by this search, and the
        // first of them that does not let the integration continue decides.
        const std::size_t before = eventManager->eventCount();
        if (eventManager->detect(nr, xold_, x, y, snapshot)) {
            const std::vector<SimulationEvent>& events = eventManager->eventRecords();
            for (std::size_t k = before; k < events.size() && !eventFound; ++k) {
                const SimulationEvent& event = events[k];
                if (event.action == EventAction::Continue) continue;
                eventFound = true;
                x = event.x;
                if (event.action == EventAction::Stop) {
                    eventStop = true;
                    eventX = x;
                } else {
                    // On from the event with the state its handler gives.
                    snapshot.evaluate(x, resetWork.data());
                    yEnd = resetWork.data();
                    resetPending = true;
                    resetX = x;
                    resetHandler = event.handler;
                }
            }
        }
    }
    // The system's own events (a season's start moves x back to it).
    bool systemEventFound = false;
    if (systemEvents && !eventFound && x != xold_) {
        const SystemEvent event = systemEvents->check(xold_, x, y, LiveInterpolant(*this));
        if (event.action != EventAction::Continue) {
            systemEventFound = true;
            x = event.x;
            if (event.state) yEnd = event.state;
            if (event.action == EventAction::Stop) {
                eventStop = true;
                eventX = x;
            }
        }
    }
    // The start of a later integration repeats the end of the previous one,
    // unless an event has reset the state in between.
    const bool repeat = (x == xold_) && !firstSegment && !recordSegmentStart;
    if (x == xold_) recordSegmentStart = false;

    if (pointsPerRevolution <= 0.0) {
        if (!repeat) recordSample(x, yEnd);
    } else {
        if (samplesTaken == 0) throw std::out_of_range("invalid vector subscript");
        const double lprev = lastSampleLongitude;
        const double revolutions = (yEnd[5] - lprev) / scales[3] / TWO_PI;
        const double hs = (x - xold_) / (revolutions * pointsPerRevolution);
        // Samples at xold + k*hs inside the step.  A spacing that is not
        // positive (longitude not advancing with the independent variable) or
        // too small to move the abscissa gives no interior samples.
        if (hs > 0.0) {
            // Samples still to come if the longitude kept its current rate up
            // to tf.
            const double projected =
                static_cast<double>(samplesTaken) + (std::max(x, segmentEnd) - xold_) / hs;
            if (projected > MAX_OUTPUT_SAMPLES) {
                char text[256];
                std::snprintf(text, sizeof text,
                              "*** More than %.0f output samples requested (%g points per "
                              "revolution) in StateNumericalPropagator\n",
                              MAX_OUTPUT_SAMPLES, pointsPerRevolution);
                throw LtException(text);
            }
            if (sinksAccepting()) {
                for (double s = xold_ + hs; s < x; s += hs) {
                    for (int k = 0; k < n; ++k) denseWork[k] = stepDenseValue(k, s);
                    recordSample(s, denseWork.data());
                    if (s + hs == s) break;
                }
            } else if (outputFormat != 0) {
                // Nobody takes the samples: the same abscissae are only
                // counted, and the longitude of the last one is evaluated
                // alone, so the spacing of later steps stays as it would be.
                double last = xold_;
                bool any = false;
                for (double s = xold_ + hs; s < x; s += hs) {
                    ++samplesTaken;
                    last = s;
                    any = true;
                    if (s + hs == s) break;
                }
                if (any) lastSampleLongitude = stepDenseValue(5, last);
            }
        }
        // The end of the last step within one sample spacing of tf: the
        // state the step reached, which the propagation follows on (a
        // system's event only changes the variable it is integrated in),
        // unless a handler has reset it at the event.
        if (hs > std::fabs(x - segmentEnd)) recordSample(x, resetPending ? yEnd : y);
    }

    for (int k = 0; k < dynamicsSize; ++k) lastState[k] = yEnd[k];
    return eventFound || systemEventFound ? -1 : 0;
}

void StateNumericalPropagator::recordSample(double s, const double* y) {
    if (outputFormat == 0) return;
    ++samplesTaken;
    lastSampleLongitude = y[5];
    if (!sinksAccepting()) return;
    if (systemEvents) s = systemEvents->abscissa(s, y);  // another variable may be integrated
    double throttle1 = 0.0, throttle2 = 0.0;
    dynamics->SampleThrottle(s, y, throttle1, throttle2);
    for (SampleSink* sink : sinks)
        if (sink->accepting()) sink->addSample(s, y, throttle1, throttle2);
}

void StateNumericalPropagator::convertSample(double out[14], const double in[14]) const {
    TrajectoryColumns(*this, outputFormat, true, 1.0, 1.0, 1.0, 1.0).convertElements(out, in);
}

void StateNumericalPropagator::finalState(double* out) const {
    if (!out) return;
    for (int k = 0; k < STATE_SIZE; ++k) out[k] = lastState[k];
}

void StateNumericalPropagator::finalStateAll(double* out) const {
    if (!out) return;
    for (int k = 0; k < dynamicsSize; ++k) out[k] = lastState[k];
}
