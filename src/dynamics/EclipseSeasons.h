// The averaged dynamics in a shadow with eclipse seasons (the cylinder; the
// cone's penumbra and umbra) integrated across the start and end of them.
//
// At the start and end of a season an arc is born or dies at a tangency of
// the orbit to a season region of the model (the season function,
// TDynamicsAveragedEquinoctial::SeasonDepth, crosses zero), where the rates
// are not smooth in the state: the cylinder's costate rates with switching
// terms grow like 1/sqrt(-depth), the cone's have square-root edges, and the
// rates without switching terms step or bend where the averaging changes.
// The integration is cut there, as events of the system.  The regions are
// nested (the umbra inside the penumbra); the orbit is in `level` of them:
//   - in s, the rates take the regions the orbit is in and leave out the
//     deeper ones (the dynamics' active regions; none: the shadow
//     suspended), and the end of each step is checked for the start of a
//     season of the next region in, which is located on the step's
//     interpolant; the integration restarts there;
//   - across the start and the end of a season the independent variable is
//     xi = sqrt(-depth) of that region (+ at the start, - at the end), in
//     which the rates are smooth; s rides along as the last entry of the
//     integrated vector;
//   - in a season, the end of each step predicts the end of the season of
//     the innermost region from its depth's trend and switches to xi when it
//     is a few steps away; a step that crosses the end whole lets the
//     integration continue without that region.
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
    // In s, or in xi across the start or the end of a season of xiRegion:
    // inside the region (SeasonStart, SeasonEnd), or outside it
    // (ApproachStart, LeaveEnd: a region inside another, whose rates there
    // bend at the scale of xi).
    enum class Phase { InS, SeasonStart, SeasonEnd, ApproachStart, LeaveEnd };
    enum class Stop { None, Start, EndNear, StartDone, ApproachNear };
    static constexpr int MAX_SIZE = 18;

    bool inXi() const { return phase != Phase::InS; }
    bool outsideXi() const { return phase == Phase::ApproachStart || phase == Phase::LeaveEnd; }
    // Whether the start of the next region in, at `depth` after the step,
    // is predicted within a few steps.
    bool DeeperStartNear(double x, double step, double depth) const;
    double Depth(int region, const double* y);
    // Locates where the depth of `region` turns negative inside the step
    // [a, b] (depths fa >= 0 > fb) on its interpolant, into seasonState;
    // returns the abscissa there.
    double LocateStart(int region, double a, double b, double fa, double fb,
                     const StepInterpolant& interpolant);
    // Into xi from seasonState, across the start of a season of `region`
    // (up to xi = extent when given).
    bool StartInXi(int region, double& x, double* z, double& xEnd, double extent = 0.0);
    // Back to s at `level` from z.
    void BackToS(int newLevel, const double* z);

    TDynamicsAveragedEquinoctial& dynamics;
    DynamicsRecord record;
    int size = MAX_SIZE;
    int sIndex = MAX_SIZE - 1;
    int regions = 1;    // season regions of the model
    double end_ = 1.0;  // the propagation's end, in s

    Phase phase = Phase::InS;
    Stop stop = Stop::None;
    int level = 0;     // regions the orbit is in (in xi: those of the rates)
    int xiRegion = 0;  // the region whose boundary is crossed in xi
    int startRegion = 0;          // the region whose season starts at the stop
    double lastInner = 0.0;       // depth of region level - 1 at the end of the last step
    double lastDeeper = 1.0;      // depth of region level
    double largestStep = 0.0;     // of the current in-season integration
    double lastStep = 0.0;        // before a season's start
    double startDepthRate = 0.0;  // |depth'| at a season's start
    double outsideExtent = 0.0;   // |xi| where the last crossing in xi began
    double seasonAbscissa = 0.0;  // s at a season's start ...
    double seasonState[MAX_SIZE] = {};  // ... and the vector there
    double work[MAX_SIZE] = {};
    std::vector<double> crossings;
};
