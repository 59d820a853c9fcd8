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
// The outside of a deeper region's boundary is crossed in xi up to this
// |xi| (sqrt of the depth), and at most half the way to the end of the
// season of the region around it.
constexpr double kOutsideXi = 0.02;
}  // namespace

EclipseSeasons::EclipseSeasons(TDynamicsAveragedEquinoctial& dynamics_) : dynamics(dynamics_) {
    crossings.reserve(16);
}

int EclipseSeasons::dimension() const { return dynamics.StateSize() + 1; }

void EclipseSeasons::derivatives(double x, const double* y, double* dy) {
    dynamics.LoadState(x, y, record);
    if (inXi()) {
        // d(y, s)/dxi
        dynamics.ComputeSeasonDerivatives(record, x, dy, xiRegion, outsideXi());
        return;
    }
    dynamics.ComputeDerivatives(x, record, dy);
    dy[sIndex] = 1.0;  // ds/ds
}

double EclipseSeasons::Depth(int region, const double* y) { return dynamics.SeasonDepth(y, region); }

bool EclipseSeasons::begin(double x, double* y, double xEnd) {
    size = std::min(dimension(), MAX_SIZE);
    sIndex = size - 1;
    regions = std::max(1, dynamics.SeasonRegionCount());
    end_ = xEnd;
    y[sIndex] = x;
    crossings.clear();
    phase = Phase::InS;
    level = 0;
    lastInner = 0.0;
    lastDeeper = Depth(0, y);
    // The regions the orbit starts in (each inside the one before).
    while (level < regions && lastDeeper < 0.0) {
        lastInner = lastDeeper;
        ++level;
        lastDeeper = level < regions ? Depth(level, y) : 1.0;
    }
    dynamics.SetActiveSeasonRegions(level);
    largestStep = 0.0;
    lastStep = 0.0;
    stop = Stop::None;
    return y[sIndex] != xEnd;
}

double EclipseSeasons::LocateStart(int region, double xa, double xb, double fa, double fb,
                                   const StepInterpolant& interpolant) {
    // The Illinois variant of regula falsi on the depth along the
    // interpolant.
    double a = xa, b = xb;
    int side = 0;
    for (int it = 0; it < 60 && std::fabs(b - a) > 1e-14 * std::max(1.0, std::fabs(b)); ++it) {
        double c = (fa * b - fb * a) / (fa - fb);
        if (!(c > std::min(a, b) && c < std::max(a, b))) c = 0.5 * (a + b);
        for (int k = 0; k < size; ++k) work[k] = interpolant.value(static_cast<unsigned>(k), c);
        const double fc = Depth(region, work);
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
    // The state just inside the season (depth < 0 there): the integration
    // restarts from it in xi.
    for (int k = 0; k < size; ++k) seasonState[k] = interpolant.value(static_cast<unsigned>(k), b);
    startRegion = region;
    stop = Stop::Start;
    seasonAbscissa = b;
    return b;
}

bool EclipseSeasons::DeeperStartNear(double x, double step, double depth) const {
    // Only a region inside another has an outside worth crossing in xi.
    if (level < 1 || level >= regions || !(step > 0.0)) return false;
    const double rate = (depth - lastDeeper) / step;
    if (!(rate < 0.0)) return false;
    const double remaining = depth / -rate;
    return remaining < kSeasonEndSteps * largestStep && (inXi() || x + 1.5 * remaining < end_);
}

SystemEvent EclipseSeasons::check(double xold, double x, const double* y,
                                  const StepInterpolant& interpolant) {
    SystemEvent event;
    const double step = x - xold;
    if (phase == Phase::InS) {
        if (level > 0) largestStep = std::max(largestStep, std::fabs(step));
        if (level < regions) {
            // A season of the next region in starts inside the step.
            const double depth = Depth(level, y);
            const bool starts = depth < 0.0 && lastDeeper >= 0.0 && step > 0.0;
            lastStep = step;
            if (starts) {
                LocateStart(level, xold, x, lastDeeper, depth, interpolant);
                event.action = EventAction::ResetState;
                event.x = seasonAbscissa;
                event.state = seasonState;
                return event;
            }
            // Or it is a few steps away: its outside is crossed in xi.
            if (DeeperStartNear(x, step, depth)) {
                stop = Stop::ApproachNear;
                event.action = EventAction::ResetState;
                event.x = x;
                lastDeeper = depth;
                return event;
            }
            lastDeeper = depth;
        }
        if (level == 0) return event;
        const double depth = Depth(level - 1, y);
        const double rate = step != 0.0 ? (depth - lastInner) / step : 0.0;
        lastInner = depth;
        if (!(depth < 0.0)) {
            // The step crossed the season's end whole: the region is left
            // and the integration goes on without it.
            crossings.push_back(x);
            --level;
            dynamics.SetActiveSeasonRegions(level);
            lastDeeper = depth;
            lastInner = level > 0 ? Depth(level - 1, y) : 0.0;
            largestStep = 0.0;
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
        largestStep = std::max(largestStep, std::fabs(step));
        // A season of a deeper region starting while this one is crossed.
        if (xiRegion + 1 < regions) {
            const double depth = Depth(xiRegion + 1, y);
            if (depth < 0.0 && lastDeeper >= 0.0 && step > 0.0) {
                event.x = LocateStart(xiRegion + 1, xold, x, lastDeeper, depth, interpolant);
                seasonAbscissa = seasonState[sIndex];
                event.action = EventAction::ResetState;
                event.state = seasonState;
                return event;
            }
            if (DeeperStartNear(x, step, depth)) {
                stop = Stop::ApproachNear;
                event.action = EventAction::ResetState;
                event.x = x;
                lastDeeper = depth;
                return event;
            }
            lastDeeper = depth;
        }
        // Back to s once the depth's rate has fallen well below its value
        // at the start (the middle of a short season is near).
        dynamics.LoadState(x, y, record);
        dynamics.ComputeSeasonDerivatives(record, x, work, xiRegion);
        if (std::fabs(dynamics.GetSeasonDepthRate()) < 0.5 * startDepthRate) {
            stop = Stop::StartDone;
            event.action = EventAction::ResetState;
            event.x = x;
        }
    }
    return event;
}

bool EclipseSeasons::StartInXi(int region, double& x, double* z, double& xEnd, double extent) {
    for (int k = 0; k < size; ++k) z[k] = seasonState[k];
    z[sIndex] = seasonAbscissa;
    crossings.push_back(seasonAbscissa);
    phase = Phase::SeasonStart;
    xiRegion = region;
    level = region + 1;
    dynamics.SetActiveSeasonRegions(level);
    lastDeeper = level < regions ? std::max(0.0, Depth(level, z)) : 1.0;
    largestStep = 0.0;
    // The depth's rate there, and xi over a few steps of before (or over
    // the extent given).
    dynamics.LoadState(seasonAbscissa, z, record);
    dynamics.ComputeSeasonDerivatives(record, 0.0, work, region);
    startDepthRate = std::fabs(dynamics.GetSeasonDepthRate());
    const double span = std::min(kSeasonStartSteps * lastStep, end_ - seasonAbscissa);
    x = 0.0;
    xEnd = extent > 0.0 ? std::min(extent, std::sqrt(std::max(end_ - seasonAbscissa, 0.0) *
                                                     startDepthRate))
                        : std::sqrt(std::max(span, 0.0) * startDepthRate);
    stop = Stop::None;
    return x < xEnd;
}

void EclipseSeasons::BackToS(int newLevel, const double* z) {
    phase = Phase::InS;
    level = newLevel;
    dynamics.SetActiveSeasonRegions(level);
    lastInner = level > 0 ? Depth(level - 1, z) : 0.0;
    lastDeeper = level < regions ? Depth(level, z) : 1.0;
    largestStep = 0.0;
}

bool EclipseSeasons::resume(double& x, double* z, double& xEnd) {
    if (stop == Stop::None && !inXi()) return false;  // at the end
    if (stop == Stop::Start) {
        // A season starts (found in s, or in xi across an outer boundary).
        if (StartInXi(startRegion, x, z, xEnd)) return true;
    } else if (stop == Stop::ApproachNear) {
        // The outside of the next region in, up to its boundary, in xi
        // (z the end of the step).
        xiRegion = phase == Phase::InS ? level : xiRegion + 1;
        level = xiRegion;
        phase = Phase::ApproachStart;
        dynamics.SetActiveSeasonRegions(level);
        x = -std::sqrt(std::max(0.0, Depth(xiRegion, z)));
        xEnd = 0.0;
        outsideExtent = -x;
        stop = Stop::None;
        if (x < xEnd) return true;
    } else if (!inXi()) {
        // Stop::EndNear, z the end of the step: the end of the innermost
        // region's season, in xi.
        phase = Phase::SeasonEnd;
        xiRegion = level - 1;
        x = -std::sqrt(std::max(0.0, -Depth(xiRegion, z)));
        xEnd = 0.0;
        outsideExtent = -x;
        stop = Stop::None;
        if (x < xEnd) return true;
    }
    if (phase == Phase::ApproachStart) {
        // At the boundary from outside: the season starts here, crossed in
        // xi on the inside as far as it was on the outside.
        for (int k = 0; k < size; ++k) seasonState[k] = z[k];
        seasonAbscissa = z[sIndex];
        if (StartInXi(xiRegion, x, z, xEnd, outsideExtent)) return true;
    } else if (phase == Phase::SeasonEnd) {
        crossings.push_back(z[sIndex]);
        if (xiRegion >= 1) {
            // On from the boundary outside the region, in xi, while the
            // rates of the region around it bend at the scale of xi.
            const int region = xiRegion;
            phase = Phase::LeaveEnd;
            level = region;
            dynamics.SetActiveSeasonRegions(level);
            x = 0.0;
            xEnd = std::min(std::min(outsideExtent, kOutsideXi),
                            0.5 * std::sqrt(std::max(0.0, -Depth(region - 1, z))));
            stop = Stop::None;
            if (x < xEnd) return true;
        }
    }
    // Across a season's start or end in xi: back to s.
    if (phase == Phase::SeasonEnd || phase == Phase::LeaveEnd) {
        BackToS(xiRegion, z);
        lastDeeper = std::max(0.0, lastDeeper);
    } else {
        BackToS(xiRegion + 1, z);
        // A deeper region the orbit entered unnoticed (its start in the
        // same stretch): its season starts here.
        if (level < regions && lastDeeper < 0.0) {
            for (int k = 0; k < size; ++k) seasonState[k] = z[k];
            seasonAbscissa = z[sIndex];
            if (StartInXi(level, x, z, xEnd)) return true;
            BackToS(xiRegion + 1, z);
        }
    }
    // In s, towards the end (backwards after an overshoot of xi).
    stop = Stop::None;
    x = z[sIndex];
    xEnd = end_;
    return x != end_;
}

void EclipseSeasons::end() {
    dynamics.SuspendShadow(false);
    phase = Phase::InS;
    stop = Stop::None;
}
