#include "output/StateNumericalPropagator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "dynamics/TDynamicsEquinoctial.h"
#include "integration/DOP853.h"
#include "output/TrajectoryColumns.h"
#include "problem/LtProblem.h"

namespace {
constexpr double TWO_PI = 6.283185307179586;
// Ceiling on the number of output samples (a trajectory file of several GB,
// or GB of memory for a table): an absurd density is refused with an error
// instead of filling the disk or exhausting the memory of the process.
constexpr double MAX_OUTPUT_SAMPLES = 2.0e7;
}

// DOP853 driving this propagator's right-hand side and callback.
class StateNumericalPropagator::Dop853Stepper : public DOP853 {
public:
    explicit Dop853Stepper(StateNumericalPropagator& owner_)
        : DOP853(STATE_SIZE), owner(owner_) {}
    void rhs(double x, const double* y, double* f) override { owner.rhs(x, y, f); }
    int solutionOutput(int nr, double xold_, double x, const double* y) override {
        return owner.solutionOutput(nr, xold_, x, y);
    }

private:
    StateNumericalPropagator& owner;
};

StateNumericalPropagator::StateNumericalPropagator(TDynamicsBase* dynamics_,
                                                   MinTimeOptimalControl* controlLaw_,
                                                   int methodCode)
    : NumericalPropagator(STATE_SIZE, dynamics_, methodCode), controlLaw(controlLaw_) {
    workRecord.theta = 1.0;
    for (double& s : scales) s = 1.0;
    for (double& v : denseWork) v = 0.0;
    yWork.resize(STATE_SIZE);
    setDenseComponents(STATE_SIZE);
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
    if (manager) setDenseComponents(STATE_SIZE);
}

void StateNumericalPropagator::addSampleSink(SampleSink* sink) {
    if (sink) sinks.push_back(sink);
}

bool StateNumericalPropagator::sinksAccepting() const {
    for (const SampleSink* sink : sinks)
        if (sink->accepting()) return true;
    return false;
}

void StateNumericalPropagator::rhs(double x, const double* y, double* f) {
    dynamics->LoadState(x, y, workRecord);
    dynamics->ComputeDerivatives(x, workRecord, f);
}

int StateNumericalPropagator::propagateState(double t0, const double* y0, double tf_,
                                             DYNAMICALMODEL_TYPE format) {
    dynamics->SetMode(savedDynamicsSetting);
    if (auto* eq = dynamic_cast<TDynamicsEquinoctial*>(dynamics)) eq->GetScales(scales);
    outputFormat = format;
    if (!y0) throw LtException("*** Initial condition vector is NULL\n");

    double* y = yWork.data();
    for (int k = 0; k < STATE_SIZE; ++k) y[k] = y0[k];
    t = t0;
    tf = tf_;
    eventStop = false;
    eventX = 0.0;

    recordSample(t0, y);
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
        // prepared when an event search or the recording needs it.
        const int flags = eventManager || format != D_NONE ? stepflags : 1;
        try {
            rc = dop853->solve(t, y, tf, flags, 0.0, h);
        } catch (...) {
            reportWork();
            throw;
        }
        reportWork();
    } else {
        rc = solve(t, y, tf, stepflags, 0.0, h);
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

int StateNumericalPropagator::solutionOutput(int nr, double xold_, double x, const double* y) {
    bool eventFound = false;
    if (eventManager) {
        stepSnapshot(snapshot);
        // The manager's list keeps every event since its construction: the
        // event of this step is the first one appended by this search.
        const std::size_t before = eventManager->eventCount();
        eventFound = eventManager->detect(nr, xold_, x, y, snapshot);
        if (eventFound && eventManager->eventCount() > before) {
            x = eventManager->eventRecords()[before].x;
            eventStop = true;
            eventX = x;
        }
    }

    if (pointsPerRevolution <= 0.0) {
        recordSample(x, y);
    } else {
        if (samplesTaken == 0) throw std::out_of_range("invalid vector subscript");
        const double lprev = lastSampleLongitude;
        const double revolutions = (y[5] - lprev) / scales[3] / TWO_PI;
        const double hs = (x - xold_) / (revolutions * pointsPerRevolution);
        // Samples at xold + k*hs inside the step.  A spacing that is not
        // positive (longitude not advancing with the independent variable) or
        // too small to move the abscissa gives no interior samples.
        if (hs > 0.0) {
            // Samples still to come if the longitude kept its current rate up
            // to tf.
            const double projected =
                static_cast<double>(samplesTaken) + (std::max(x, tf) - xold_) / hs;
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
                    for (int k = 0; k < STATE_SIZE; ++k) denseWork[k] = stepDenseValue(k, s);
                    recordSample(s, denseWork);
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
        // The end of the last step within one sample spacing of tf.
        if (hs > std::fabs(x - tf)) recordSample(x, y);
    }

    for (int k = 0; k < STATE_SIZE; ++k) lastState[k] = y[k];
    return eventFound ? -1 : 0;
}

void StateNumericalPropagator::recordSample(double s, const double* y) {
    if (outputFormat == 0) return;
    ++samplesTaken;
    lastSampleLongitude = y[5];
    if (!sinksAccepting()) return;
    double throttle1 = 0.0, throttle2 = 0.0;
    dynamics->GetThrottle(s, y, y + 7, throttle1, throttle2);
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
