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
#pragma once

#include <memory>

#include "dynamics/AveragingRule.h"
#include "dynamics/GaussLegendreQuad.h"
#include "dynamics/TDynamicsEquinoctial.h"
#include "dynamics/VectorisedAveraging.h"

enum class AveragingKernel { Scalar, Vectorised };

class TDynamicsAveragedEquinoctial : public TDynamicsEquinoctial, public GaussLegendreQuad24 {
public:
    TDynamicsAveragedEquinoctial(double mu, double cj2, double radius,
                                 const ThrusterData& thrusterData);
    ~TDynamicsAveragedEquinoctial() override;

    // Averaged right-hand side of the point loaded into the record (x unused).
    void ComputeDerivatives(double x, const DynamicsRecord& record, double f[16]) override;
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
};
