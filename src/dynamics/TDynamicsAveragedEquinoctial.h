// Orbit-averaged minimum-time dynamics: the per-longitude equations averaged
// over one revolution in true longitude, plus the secular J2 drift.
//
// The independent variable s runs from 0 to 1 over the whole transfer; y[14]
// = theta sets its length, L_f = theta / F~ being the physical cumulated
// longitude.  Per unit s: the elements change by L_f <dx/dL>, the mass by
// -(theta/c) <1/L'>, the costates by theta <-d(H/L')/dx>, y[12] accumulates
// theta <D/L'> and y[15] the scaled thrust time theta <1/L'>.
//
// The mean is taken with an averaging rule (the 24-point Gauss-Legendre table
// by default, or a uniform rule with N nodes) and evaluated by one of two
// kernels: the scalar one, node by node through the per-longitude equations
// and the control law (the reference), or the vectorised one, several nodes
// per SIMD instruction.  Both raise the same errors.
//
// The Earth's shadow (SetShadow).  The thruster stops in the shadow (or, in
// the conical model, gives the lit fraction nu of its thrust in the
// penumbra), the Sun moving with the elapsed time y[15], which is then the
// time of flight.  With H_T = |S|/m - lm/c the thrusting part of the
// Hamiltonian and the coasting part p_tau - 1 (p_tau = y[16], the costate of
// the elapsed time), the averaged Hamiltonian is
//   Hbar = theta [ <nu H_T / L'> + (p_tau - 1) <1/L'> ],
// the rates are its derivatives (x' = dHbar/dlambda, lambda' = -dHbar/dx,
// p_tau' = -dHbar/dtau) and y[12] accumulates -Hbar.  The thrusting part is
// summed over the nodes of the sunlit arcs (ShadowQuadrature), the coasting
// part over the whole revolution with the averaging rule.  The limits of the
// arcs move with the orbit and the Sun, so differentiating the thrusting part
// gives, besides the integrand's derivatives, the Leibniz (switching) terms
//   lambda_k' -= (theta/2 pi) sum over switches of jump (H_T/L')(L_s) dL_s/dx_k,
//   p_tau'    -= (theta/2 pi) sum of jump (H_T/L')(L_s) dL_s/dtau,
// jump = +1 entering the shadow, -1 leaving it; in the conical model the
// throttle is continuous and the same role is played by
//   lambda_k' += theta <(dnu/dx_k) D_T / L'> over the penumbra (D_T = -H_T).
// Without these terms (SetShadow with boundaryTerms false) the extremal is
// that of the simpler problem which ignores how the shadow moves with the
// state; p_tau then stays 0.  An orbit lit all the way round gets exactly
// the rates of no shadow.
#pragma once

#include <memory>

#include "dynamics/AveragingRule.h"
#include "dynamics/EclipseSeasons.h"
#include "dynamics/GaussLegendreQuad.h"
#include "dynamics/ShadowQuadrature.h"
#include "dynamics/TDynamicsEquinoctial.h"
#include "dynamics/VectorisedAveraging.h"
#include "eclipse/ShadowModel.h"
#include "records/EclipseSettings.h"

enum class AveragingKernel { Scalar, Vectorised };

class TDynamicsAveragedEquinoctial : public TDynamicsEquinoctial, public GaussLegendreQuad24 {
public:
    TDynamicsAveragedEquinoctial(double mu, double cj2, double radius,
                                 const ThrusterData& thrusterData);
    ~TDynamicsAveragedEquinoctial() override;

    // Averaged right-hand side of the point loaded into the record (x unused);
    // StateSize() entries.
    void ComputeDerivatives(double x, const DynamicsRecord& record, double f[16]) override;
    // The base's record, and the costate of the elapsed time y[16] with a shadow.
    bool LoadState(double x, const double y[16], DynamicsRecord& record) override;

    // The Earth's shadow: the model (a code of eclipse/ShadowModels.h;
    // ECLIPSE_NONE, the default, leaves every rate as without it), the
    // Julian day (UTC) of the departure (elapsed time 0), and whether the
    // costates carry the switching terms (the exact extremal) or not (the
    // simpler one).  With a model that casts a shadow the vectors have 17
    // entries.  Raises LtException for a code outside the table.
    void SetShadow(EclipseModel model, double departureJulianDay, bool boundaryTerms);
    EclipseModel GetShadowModel() const { return shadow->code(); }
    const qv::ShadowModel& GetShadow() const { return *shadow; }
    double GetDepartureJulianDay() const { return departureJd; }
    bool GetShadowBoundaryTerms() const { return boundaryTerms; }
    int StateSize() const override { return Shadowed() ? 17 : 16; }
    // The shadow's strength epsilon in [0, 1] (1 unless set): in the shadow
    // the thruster gives 1 - epsilon of the thrust it gives in the light (1 -
    // epsilon (1 - nu) in the penumbra).  The averaged Hamiltonian is then
    // (1 - epsilon) that without shadow plus epsilon that with it, and every
    // rate the same blend: a path from the transfer without shadow (0) to the
    // one with it (1) for a continuation.
    void SetShadowStrength(double epsilon);
    double GetShadowStrength() const { return shadowStrength; }
    // Gauss-Legendre nodes per sunlit arc and per arc of penumbra (24 and 8
    // unless set).
    void SetShadowNodes(int litNodes, int penumbraNodes);
    int GetShadowLitNodes() const { return shadowLitNodes; }
    // The throttle at the sample's cumulated longitude y[5]/F~ with the Sun
    // at its elapsed time (the model's: 0 or 1 in the cylinder, the lit
    // fraction in the cone).
    void SampleThrottle(double x, const double* y, double& out1, double& out2) override;
    // The shadow's quantities in the units of the dynamics.
    ShadowUnits GetShadowUnits() const;

    // Eclipse seasons (the cylinder's; the cone's penumbra and umbra).  At
    // the start and end of an eclipse season an arc is born or dies at a
    // tangency of the orbit to a season region of the model, where the
    // derivatives of its limits grow like 1/sqrt(-depth): the cylinder's
    // switching terms, and so its costate rates, grow without bound, and
    // the cone's rates have square-root edges.  The integration is cut there
    // (NeedsSeasonSegments) and crosses the boundary in the variable
    // xi = sqrt(-depth), in which the rates are smooth.  Without switching
    // terms the rates are finite but step (or bend) where the averaging
    // changes; the cut puts that at the end of an integration, where it
    // costs nothing.
    bool NeedsSeasonSegments() const { return shadow->hasSeasons(); }
    // The model's season regions (nested, each inside the one before).
    int SeasonRegionCount() const { return shadow->seasonRegionCount(); }
    // What a propagator integrates: this dynamics, or with seasons to cut
    // the system that crosses them (EclipseSeasons, one more entry, its
    // boundaries as events of the system).
    OdeSystem& PropagatedSystem() override;
    // While suspended the orbit is taken as lit all round (the integration
    // up to the start of a season).
    void SuspendShadow(bool suspended) { activeRegions = suspended ? 0 : kAllRegions; }
    bool ShadowSuspended() const { return activeRegions == 0; }
    // The season regions the rates take into account: the orbit is taken as
    // clear of the deeper ones (0: lit all round, as suspended); every one
    // unless set.
    void SetActiveSeasonRegions(int regions) { activeRegions = regions; }
    int GetActiveSeasonRegions() const { return activeRegions; }
    static constexpr int kAllRegions = ShadowQuadrature::kAllRegions;
    // The season function of a region at y: the minimum of the region's
    // condition (shadowDepth; negative when the orbit crosses the region).
    double SeasonDepth(const double* y, int region = 0);
    // d/dxi of (y, s) near a boundary of a season of `region`, |xi| =
    // sqrt(-depth): f[0..16] = J y' and f[17] = J = ds/dxi = 2 |xi|/|depth'|,
    // depth' the rate of the depth along the trajectory; the switching terms
    // enter as |xi| times them, finite at the tangency.  The region's arc is
    // that of the level depth + xi^2 (ShadowModel::tangentRevolution), the
    // regions outside it as they are and the deeper ones left out, so that
    // the rates are smooth in the state as well as in xi.  outside: on the
    // other side of the boundary, |xi| = sqrt(depth), the rates as in s with
    // the region left out (the regions outside it cut where the region comes
    // nearest, which is smooth only at the scale of xi).  Also stores depth'.
    void ComputeSeasonDerivatives(const DynamicsRecord& record, double xi, double* f,
                                  int region = 0, bool outside = false);
    // depth' of the last ComputeSeasonDerivatives (per unit s).
    double GetSeasonDepthRate() const { return seasonDepthRate; }
    // One node of the mean: the per-longitude rates at L times theta / L'.
    void Integrand(double L, double* values) override;

    // The point of the last evaluation by the scalar kernel.
    const DynamicsRecord& GetContext() const { return context; }

    // How the mean is taken: the 24-point table and the scalar kernel unless
    // set otherwise.
    void SetAveragingRule(const AveragingRule& rule) { averagingRule = rule; }
    void SetAveragingKernel(AveragingKernel kernel) { averagingKernel = kernel; }
    const AveragingRule& GetAveragingRule() const { return averagingRule; }
    AveragingRule& GetAveragingRule() { return averagingRule; }
    AveragingKernel GetAveragingKernel() const { return averagingKernel; }
    // Instruction set of the vectorised kernel (the widest supported one by
    // default); throws LtException when this processor lacks it.
    void SetSimdIsa(SimdIsa isa);
    SimdIsa GetSimdIsa() const { return simdIsa; }

    // A second dynamics object with the same model, units, averaging and
    // initial state, for another thread: both give bitwise the same rates.
    std::unique_ptr<TDynamicsAveragedEquinoctial> Clone() const;
    // Takes the units, averaging and initial state of another object of the
    // same model (no allocation once the averaging rules have the same size).
    void CopyStateFrom(const TDynamicsAveragedEquinoctial& other);

private:
    // Whether the model ever hides the Sun (not ECLIPSE_NONE).
    bool Shadowed() const { return shadow->castsShadow(); }
    // The averaged rates without shadow (both kernels and the J2 term).
    void PlainAverage(const DynamicsRecord& record, double f[16]);
    void AddZonal(const DynamicsRecord& record, double f[16], bool algebraic);
    // The rates with the shadow: the regular part into f (17 entries, J2
    // included) and the switching terms into b (costates and f[16]).
    // tangentForm: the near-tangent arc of a season boundary of `region`, b
    // then holds sigma times the switching terms.  Returns false when the orbit is lit
    // all round (or the shadow suspended): f is then the plain average.
    bool ShadowedRates(const DynamicsRecord& record, double* f, double* b, bool tangentForm,
                       double sigma = -1.0, int region = 0);
    // The rates without shadow with the coasting part p_tau - 1 (17 entries).
    void UnshadowedRates(const DynamicsRecord& record, double* f);
    // f = P + epsilon (f - P), b = epsilon b with P the rates without shadow
    // (shadow strengths below 1).
    void BlendWithUnshadowed(const DynamicsRecord& record, double* f, double* b);
    // Sum over the nodes of a rule of w_j (theta/L'_j) times the thrusting
    // part of the per-longitude rates (D without its coasting part).
    void ThrustSums(const DynamicsRecord& record, const AveragingRule& rule, double T[16]);
    // The coasting parts theta <1/L'>, theta <d(1/L')/dx> over the rule.
    void CoastSums(const DynamicsRecord& record, double& time, double dTime[3]);
    // H_T / L' at the true longitude of cosine c and sine s of the point p
    // (the control law's |S|; an invalid point raises its error).
    double ThrustHamiltonianOverRate(const DynamicsRecord& record, const mintime::OrbitPoint& p,
                                     double c, double s);

    // The thrust part of the mean, node by node (the reference).
    void AverageScalar(double f[16]);
    // The same with the nodes in SIMD lanes; false when some node has no
    // finite thrust direction (the scalar kernel then raises the error).
    bool AverageVectorised(const DynamicsRecord& record, double f[16]);

    // The construction arguments, for Clone.
    double cj2Coefficient, referenceRadius;
    ThrusterData thrusterData;

    DynamicsRecord context;
    AveragingRule averagingRule;
    AveragingKernel averagingKernel = AveragingKernel::Scalar;
    SimdIsa simdIsa;

    const qv::ShadowModel* shadow;  // from the table of models; none by default
    double departureJd = 2451544.5;  // 2000-01-01T00:00 UTC
    bool boundaryTerms = true;
    int activeRegions = kAllRegions;
    double shadowStrength = 1.0;
    int shadowLitNodes = ShadowQuadrature::kDefaultLitNodes;
    int shadowPenumbraNodes = ShadowQuadrature::kDefaultPenumbraNodes;
    ShadowQuadrature shadowQuadrature;
    double seasonDepthRate = 0.0;
    EclipseSeasons seasons{*this};
};
