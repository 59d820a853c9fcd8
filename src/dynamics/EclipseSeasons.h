// The averaged dynamics in a shadow with hard edges (the cylinder) integrated
// across the start and end of its eclipse seasons.
//
// At the start and end of a season the shadow arc is born or dies at a
// tangency (the season function, TDynamicsAveragedEquinoctial::SeasonDepth,
// crosses zero), where the costate rates with switching terms grow like
// 1/sqrt(-depth), and the rates without them step where the averaging
// changes.  The integration is cut there, as events of the system:
//   - out of season the shadow is ignored (the dynamics' shadow suspended)
//     and the end of each step is checked for the start of a season, which
//     is located on the step's interpolant; the integration restarts there;
//   - across the start and the end of a season the independent variable is
//     xi = sqrt(-depth) (+ at the start, - at the end), in which the rates are
//     finite; s rides along as the last entry of the integrated vector;
//   - in season, the end of each step predicts the end of the season from
//     the depth's trend and switches to xi when it is a few steps away; a
//     step that crosses the end whole lets the integration continue without
//     the shadow.
#pragma once

#include <vector>

#include "dynamics/TDynamicsBase.h"
#include "integration/OdeSystem.h"
#include "integration/SimulationEvent.h"

class TDynamicsAveragedEquinoctial;

class EclipseSeasons : public OdeSystem, public SystemEventSource {
public:
    // The dynamics is not owned; its shadow model must have seasons.
    explicit EclipseSeasons(TDynamicsAveragedEquinoctial& dynamics);

    // The dynamics' vector and s: StateSize() + 1 entries.  In s the rates
    // are the dynamics' (and ds/ds = 1), in xi those of
    // ComputeSeasonDerivatives.
    int dimension() const override;
    void derivatives(double x, const double* y, double* dy) override;
    SystemEventSource* systemEvents() override { return this; }

    bool begin(double x, double* y, double xEnd) override;
    SystemEvent check(double xold, double x, const double* y, const StepInterpolant& step) override;
    bool resume(double& x, double* y, double& xEnd) override;
    void end() override;
    // s rides along in the last entry.
    double abscissa(double x, const double* y) const override { return y[sIndex]; }
    // The season boundaries crossed, as values of s.
    int occurrenceCount() const override { return static_cast<int>(crossings.size()); }
    double occurrence(int k) const override { return crossings[static_cast<std::size_t>(k)]; }

private:
    enum class Phase { OutOfSeason, InSeason, SeasonStart, SeasonEnd };
    enum class Stop { None, Start, EndNear, StartDone };
    static constexpr int MAX_SIZE = 18;

    bool inXi() const { return phase == Phase::SeasonStart || phase == Phase::SeasonEnd; }

    TDynamicsAveragedEquinoctial& dynamics;
    DynamicsRecord record;
    int size = MAX_SIZE;
    int sIndex = MAX_SIZE - 1;
    double end_ = 1.0;  // the propagation's end, in s

    Phase phase = Phase::OutOfSeason;
    Stop stop = Stop::None;
    double lastDepth = 0.0;       // depth at the end of the last step
    double largestStep = 0.0;     // of the current in-season integration
    double lastStep = 0.0;        // before a season's start
    double startDepthRate = 0.0;  // |depth'| at a season's start
    double seasonAbscissa = 0.0;  // s at a season's start ...
    double seasonState[MAX_SIZE] = {};  // ... and the vector there
    double work[MAX_SIZE] = {};
    std::vector<double> crossings;
};
