#include "output/StateNumericalPropagator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TDynamicsEquinoctial.h"
#include "integration/DOP853.h"
#include "output/TrajectoryColumns.h"
#include "records/LtProblem.h"

namespace {
constexpr double TWO_PI = 6.283185307179586;
// Ceiling on the number of output samples (a trajectory file of several GB,
// or GB of memory for a table): an absurd density is refused with an error
// instead of filling the disk or exhausting the memory of the process.
constexpr double MAX_OUTPUT_SAMPLES = 2.0e7;

// Seasons: the end of a season is approached in xi once it is predicted
// within this many of the segment's largest steps; a season's start is
// crossed in xi over this many of the steps before it.
constexpr double kSeasonEndSteps = 3.0;
constexpr double kSeasonStartSteps = 1.0;

TDynamicsAveragedEquinoctial* averaged(TDynamicsBase* d) {
    return dynamic_cast<TDynamicsAveragedEquinoctial*>(d);
}
}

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

int StateNumericalPropagator::integratedSize(TDynamicsBase* d) {
    if (!d) return STATE_SIZE;
    const TDynamicsAveragedEquinoctial* a = averaged(d);
    return d->StateSize() + (a && a->NeedsSeasonSegments() ? 1 : 0);
}

StateNumericalPropagator::StateNumericalPropagator(TDynamicsBase* dynamics_,
                                                   MinTimeOptimalControl* controlLaw_,
                                                   int methodCode)
    : NumericalPropagator(integratedSize(dynamics_), dynamics_, methodCode),
      controlLaw(controlLaw_) {
    workRecord.theta = 1.0;
    for (double& s : scales) s = 1.0;
    dynamicsSize = dynamics_ ? dynamics_->StateSize() : STATE_SIZE;
    segmented = n > dynamicsSize;
    denseWork.assign(n, 0.0);
    yWork.resize(n);
    seasonState.resize(n);
    seasonTimes.reserve(16);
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

void StateNumericalPropagator::rhs(double x, const double* y, double* f) {
    dynamics->LoadState(x, y, workRecord);
    if (phase == Phase::SeasonStart || phase == Phase::SeasonEnd) {
        // d(y, s)/dxi
        averaged(dynamics)->ComputeSeasonDerivatives(workRecord, x, f);
        return;
    }
    dynamics->ComputeDerivatives(x, workRecord, f);
    if (segmented) f[n - 1] = 1.0;  // ds/ds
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
        // prepared when an event search, the recording or the seasons need it.
        const int flags = eventManager || outputFormat != D_NONE || segmented ? stepflags : 1;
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
    if (auto* eq = dynamic_cast<TDynamicsEquinoctial*>(dynamics)) eq->GetScales(scales);
    outputFormat = format;
    if (!y0) throw LtException("*** Initial condition vector is NULL\n");
    if (integratedSize(dynamics) != n)
        throw LtException("*** The dynamics changed its state size after the propagator was built\n");

    double* y = yWork.data();
    for (int k = 0; k < dynamicsSize; ++k) y[k] = y0[k];
    t = t0;
    tf = tf_;
    eventStop = false;
    eventX = 0.0;
    seasonCrossings = 0;
    seasonTimes.clear();

    int rc;
    if (segmented) {
        rc = propagateSeasons(t0, tf_, format);
    } else {
        phase = Phase::Plain;
        segmentEnd = tf;
        firstSegment = true;
        recordSample(t0, y);
        rc = integrate(t, y, tf);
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

int StateNumericalPropagator::propagateSeasons(double t0, double tf_, DYNAMICALMODEL_TYPE) {
    TDynamicsAveragedEquinoctial* dyn = averaged(dynamics);
    double* z = yWork.data();
    const int sIndex = n - 1;
    z[sIndex] = t0;
    totalRhs = totalSteps = totalAccepted = totalRejected = 0;
    const auto account = [&] {
        totalRhs += nfcn;
        totalSteps += nstep;
        totalAccepted += naccpt;
        totalRejected += nrejct;
    };
    const auto finish = [&](int rc) {
        nfcn = static_cast<int>(totalRhs);
        nstep = static_cast<int>(totalSteps);
        naccpt = static_cast<int>(totalAccepted);
        nrejct = static_cast<int>(totalRejected);
        dyn->SuspendShadow(false);
        phase = Phase::Plain;
        return rc;
    };

    lastDepth = dyn->SeasonDepth(z);
    phase = lastDepth < 0.0 ? Phase::InSeason : Phase::OutOfSeason;
    dyn->SuspendShadow(phase == Phase::OutOfSeason);
    largestStep = 0.0;
    lastStep = 0.0;
    firstSegment = true;
    recordSample(t0, z);

    double x = t0;
    double xiEnd = 0.0;
    int rc = 1;
    for (int segment = 0; segment < 100000; ++segment) {
        seasonStop = SeasonStop::None;
        if (phase == Phase::OutOfSeason || phase == Phase::InSeason) {
            // In s, towards tf (backwards after an overshoot of a xi segment).
            segmentEnd = tf_;
            x = z[sIndex];
            t = x;
            if (x == tf_) return finish(1);
            rc = integrate(t, z, tf_);
            account();
            firstSegment = false;
            if (rc < 0 || eventStop) return finish(rc);
            if (seasonStop == SeasonStop::None) return finish(rc);
            if (seasonStop == SeasonStop::Start) {
                // Restart at the season's start, located on the interpolant.
                for (int k = 0; k < n; ++k) z[k] = seasonState[k];
                z[sIndex] = seasonAbscissa;
                ++seasonCrossings;
                seasonTimes.push_back(seasonAbscissa);
                phase = Phase::SeasonStart;
                dyn->SuspendShadow(false);
                // The depth's rate there, and xi over a few steps of before.
                dynamics->LoadState(seasonAbscissa, z, workRecord);
                dyn->ComputeSeasonDerivatives(workRecord, 0.0, denseWork.data());
                startDepthRate = std::fabs(dyn->GetSeasonDepthRate());
                const double span = std::min(kSeasonStartSteps * lastStep, tf_ - seasonAbscissa);
                xiEnd = std::sqrt(std::max(span, 0.0) * startDepthRate);
                t = 0.0;
            } else {  // SeasonStop::EndNear: z is the end of the step
                phase = Phase::SeasonEnd;
                t = -std::sqrt(std::max(0.0, -dyn->SeasonDepth(z)));
            }
            continue;
        }
        // Across a season's start or end in xi.
        segmentEnd = phase == Phase::SeasonStart ? xiEnd : 0.0;
        if (t < segmentEnd) {
            rc = integrate(t, z, segmentEnd);
            account();
            if (rc < 0 || eventStop) return finish(rc);
        }
        if (phase == Phase::SeasonEnd) {
            ++seasonCrossings;
            seasonTimes.push_back(z[sIndex]);
            phase = Phase::OutOfSeason;
            dyn->SuspendShadow(true);
            lastDepth = std::max(0.0, dyn->SeasonDepth(z));
        } else {
            phase = Phase::InSeason;
            dyn->SuspendShadow(false);
            lastDepth = dyn->SeasonDepth(z);
            largestStep = 0.0;
        }
    }
    return finish(rc);
}

bool StateNumericalPropagator::seasonCheck(double xold_, double& x, const double* y) {
    TDynamicsAveragedEquinoctial* dyn = averaged(dynamics);
    const double step = x - xold_;
    if (phase == Phase::OutOfSeason) {
        const double depth = dyn->SeasonDepth(y);
        lastStep = step;
        if (!(depth < 0.0) || !(lastDepth >= 0.0) || !(step > 0.0)) {
            lastDepth = depth;
            return false;
        }
        // A season starts inside the step: its point by the Illinois
        // variant of regula falsi on the depth along the interpolant.
        double a = xold_, b = x, fa = lastDepth, fb = depth;
        int side = 0;
        for (int it = 0; it < 60 && b - a > 1e-14 * std::max(1.0, std::fabs(b)); ++it) {
            double c = (fa * b - fb * a) / (fa - fb);
            if (!(c > a && c < b)) c = 0.5 * (a + b);
            for (int k = 0; k < n; ++k) denseWork[k] = stepDenseValue(k, c);
            const double fc = dyn->SeasonDepth(denseWork.data());
            if (fc < 0.0) {
                b = c;
                fb = fc;
                if (side == -1) fa *= 0.5;
                side = -1;
            } else {
                a = c;
                fa = fc;
                if (side == 1) fb *= 0.5;
                side = 1;
            }
        }
        // The state just inside the season (depth < 0 there).
        for (int k = 0; k < n; ++k) seasonState[k] = stepDenseValue(k, b);
        seasonAbscissa = b;
        seasonStop = SeasonStop::Start;
        x = b;
        return true;
    }
    if (phase == Phase::InSeason) {
        const double depth = dyn->SeasonDepth(y);
        largestStep = std::max(largestStep, std::fabs(step));
        const double rate = step != 0.0 ? (depth - lastDepth) / step : 0.0;
        lastDepth = depth;
        if (!(depth < 0.0)) {
            // The step crossed the season's end whole: the shadow is gone.
            ++seasonCrossings;
            seasonTimes.push_back(x);
            phase = Phase::OutOfSeason;
            dyn->SuspendShadow(true);
            return false;
        }
        if (rate > 0.0 && step > 0.0) {
            const double remaining = -depth / rate;
            if (remaining < kSeasonEndSteps * largestStep && x + 1.5 * remaining < tf) {
                seasonStop = SeasonStop::EndNear;
                return true;
            }
        }
        return false;
    }
    if (phase == Phase::SeasonStart) {
        // Back to s once the depth's rate has fallen well below its value
        // at the start (the middle of a short season is near).
        dynamics->LoadState(x, y, workRecord);
        dyn->ComputeSeasonDerivatives(workRecord, x, denseWork.data());
        if (std::fabs(dyn->GetSeasonDepthRate()) < 0.5 * startDepthRate) {
            seasonStop = SeasonStop::StartDone;
            return true;
        }
    }
    return false;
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
    // The season checks (a season's start moves x back to it).
    bool seasonFound = false;
    if (segmented && !eventFound && x != xold_) seasonFound = seasonCheck(xold_, x, y);
    // The start of a later segment repeats the end of the previous one.
    const bool repeat = (x == xold_) && !firstSegment;

    if (pointsPerRevolution <= 0.0) {
        if (!repeat) recordSample(x, seasonFound && seasonStop == SeasonStop::Start ? seasonState.data() : y);
    } else {
        if (samplesTaken == 0) throw std::out_of_range("invalid vector subscript");
        const double lprev = lastSampleLongitude;
        const double* yEnd = seasonFound && seasonStop == SeasonStop::Start ? seasonState.data() : y;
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
        // The end of the last step within one sample spacing of tf.
        if (hs > std::fabs(x - segmentEnd)) recordSample(x, y);
    }

    for (int k = 0; k < dynamicsSize; ++k) lastState[k] = y[k];
    if (seasonFound && seasonStop == SeasonStop::Start)
        for (int k = 0; k < dynamicsSize; ++k) lastState[k] = seasonState[k];
    return eventFound || seasonFound ? -1 : 0;
}

void StateNumericalPropagator::recordSample(double s, const double* y) {
    if (outputFormat == 0) return;
    ++samplesTaken;
    lastSampleLongitude = y[5];
    if (!sinksAccepting()) return;
    if (segmented) s = y[n - 1];  // the abscissa rides along in xi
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
