#include "dynamics/EclipseSeasons.h"

#include <algorithm>
#include <cmath>

#include "dynamics/TDynamicsAveragedEquinoctial.h"

namespace {
// The end of a season is approached in xi once it is predicted within this
// many of the in-season integration's largest steps; a season's start is
// crossed in xi over this many of the steps before it.
constexpr double kSeasonEndSteps = 3.0;
constexpr double kSeasonStartSteps = 1.0;
}  // namespace

EclipseSeasons::EclipseSeasons(TDynamicsAveragedEquinoctial& dynamics_) : dynamics(dynamics_) {
    crossings.reserve(16);
}

int EclipseSeasons::dimension() const { return dynamics.StateSize() + 1; }

void EclipseSeasons::derivatives(double x, const double* y, double* dy) {
    dynamics.LoadState(x, y, record);
    if (inXi()) {
        // d(y, s)/dxi
        dynamics.ComputeSeasonDerivatives(record, x, dy);
        return;
    }
    dynamics.ComputeDerivatives(x, record, dy);
    dy[sIndex] = 1.0;  // ds/ds
}

bool EclipseSeasons::begin(double x, double* y, double xEnd) {
    size = std::min(dimension(), MAX_SIZE);
    sIndex = size - 1;
    end_ = xEnd;
    y[sIndex] = x;
    crossings.clear();
    lastDepth = dynamics.SeasonDepth(y);
    phase = lastDepth < 0.0 ? Phase::InSeason : Phase::OutOfSeason;
    dynamics.SuspendShadow(phase == Phase::OutOfSeason);
    largestStep = 0.0;
    lastStep = 0.0;
    stop = Stop::None;
    return y[sIndex] != xEnd;
}

SystemEvent EclipseSeasons::check(double xold, double x, const double* y,
                                  const StepInterpolant& interpolant) {
    SystemEvent event;
    const double step = x - xold;
    if (phase == Phase::OutOfSeason) {
        const double depth = dynamics.SeasonDepth(y);
        lastStep = step;
        if (!(depth < 0.0) || !(lastDepth >= 0.0) || !(step > 0.0)) {
            lastDepth = depth;
            return event;
        }
        // A season starts inside the step: its point by the Illinois
        // variant of regula falsi on the depth along the interpolant.
        double a = xold, b = x, fa = lastDepth, fb = depth;
        int side = 0;
        for (int it = 0; it < 60 && b - a > 1e-14 * std::max(1.0, std::fabs(b)); ++it) {
            double c = (fa * b - fb * a) / (fa - fb);
            if (!(c > a && c < b)) c = 0.5 * (a + b);
            for (int k = 0; k < size; ++k) work[k] = interpolant.value(static_cast<unsigned>(k), c);
            const double fc = dynamics.SeasonDepth(work);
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
        // The state just inside the season (depth < 0 there): the
        // integration restarts from it in xi.
        for (int k = 0; k < size; ++k) seasonState[k] = interpolant.value(static_cast<unsigned>(k), b);
        seasonAbscissa = b;
        stop = Stop::Start;
        event.action = EventAction::ResetState;
        event.x = b;
        event.state = seasonState;
        return event;
    }
    if (phase == Phase::InSeason) {
        const double depth = dynamics.SeasonDepth(y);
        largestStep = std::max(largestStep, std::fabs(step));
        const double rate = step != 0.0 ? (depth - lastDepth) / step : 0.0;
        lastDepth = depth;
        if (!(depth < 0.0)) {
            // The step crossed the season's end whole: the shadow is gone,
            // and the integration goes on without it.
            crossings.push_back(x);
            phase = Phase::OutOfSeason;
            dynamics.SuspendShadow(true);
            return event;
        }
        if (rate > 0.0 && step > 0.0) {
            const double remaining = -depth / rate;
            if (remaining < kSeasonEndSteps * largestStep && x + 1.5 * remaining < end_) {
                // Restart from here in xi.
                stop = Stop::EndNear;
                event.action = EventAction::ResetState;
                event.x = x;
            }
        }
        return event;
    }
    if (phase == Phase::SeasonStart) {
        // Back to s once the depth's rate has fallen well below its value
        // at the start (the middle of a short season is near).
        dynamics.LoadState(x, y, record);
        dynamics.ComputeSeasonDerivatives(record, x, work);
        if (std::fabs(dynamics.GetSeasonDepthRate()) < 0.5 * startDepthRate) {
            stop = Stop::StartDone;
            event.action = EventAction::ResetState;
            event.x = x;
        }
    }
    return event;
}

bool EclipseSeasons::resume(double& x, double* z, double& xEnd) {
    if (!inXi()) {
        // An integration in s ended: at the end, or to cross a boundary in xi.
        if (stop == Stop::None) return false;
        if (stop == Stop::Start) {
            for (int k = 0; k < size; ++k) z[k] = seasonState[k];
            z[sIndex] = seasonAbscissa;
            crossings.push_back(seasonAbscissa);
            phase = Phase::SeasonStart;
            dynamics.SuspendShadow(false);
            // The depth's rate there, and xi over a few steps of before.
            dynamics.LoadState(seasonAbscissa, z, record);
            dynamics.ComputeSeasonDerivatives(record, 0.0, work);
            startDepthRate = std::fabs(dynamics.GetSeasonDepthRate());
            const double span = std::min(kSeasonStartSteps * lastStep, end_ - seasonAbscissa);
            x = 0.0;
            xEnd = std::sqrt(std::max(span, 0.0) * startDepthRate);
        } else {  // Stop::EndNear: z is the end of the step
            phase = Phase::SeasonEnd;
            x = -std::sqrt(std::max(0.0, -dynamics.SeasonDepth(z)));
            xEnd = 0.0;
        }
        stop = Stop::None;
        if (x < xEnd) return true;
    }
    // Across a season's start or end in xi: back to s.
    if (phase == Phase::SeasonEnd) {
        crossings.push_back(z[sIndex]);
        phase = Phase::OutOfSeason;
        dynamics.SuspendShadow(true);
        lastDepth = std::max(0.0, dynamics.SeasonDepth(z));
    } else {
        phase = Phase::InSeason;
        dynamics.SuspendShadow(false);
        lastDepth = dynamics.SeasonDepth(z);
        largestStep = 0.0;
    }
    // In s, towards the end (backwards after an overshoot of xi).
    stop = Stop::None;
    x = z[sIndex];
    xEnd = end_;
    return x != end_;
}

void EclipseSeasons::end() {
    dynamics.SuspendShadow(false);
    phase = Phase::OutOfSeason;
    stop = Stop::None;
}
