// Derivatives of the orbit-averaged dynamics: the Jacobian-vector products
// J(y) V of the averaged right-hand side without shadow, for the variational
// equations of a shooting problem (the sensitivities of the final state to
// the unknowns, carried along one integration).
//
// They are computed by forward-mode automatic differentiation of the very
// equations the right-hand side evaluates: the node equations of the
// minimum-time problem (MinTimeNodeEquations.h) summed over the averaging
// rule with the nodes in SIMD lanes, and the secular J2 term, evaluated on
// dual numbers that carry seven directions at once.  A term added to those
// equations is differentiated with them; nothing here is written by hand
// except the order of the sums, which follows the vectorised kernel's, so
// that the value part of the evaluation is that kernel's right-hand side
// bit for bit.
//
// The inputs of the averaged rates are a, ex, ey, hx, hy, m, the costates
// y[7..11], y[13] and theta y[14]; the longitude slot y[5], the accumulator
// y[12] and the thrust time y[15] do not enter (their columns of J are zero).
#pragma once

#include "dynamics/VectorisedAveraging.h"
#include "integration/OdeSystem.h"

class TDynamicsAveragedEquinoctial;

// Directions differentiated in one evaluation of the node equations.
constexpr int kTangentDirections = 7;

// f[16] = F(y) of the vectorised kernel (24-point table or any rule, J2) and
// jv[j * 16 + i] = sum_k dF_i/dy_k v[j * 16 + k] for the count columns of v
// (16 entries each).  False when some node has no finite thrust direction
// (the orbit is hyperbolic, the costates vanish): f and jv are then
// incomplete.  The dynamics must have no shadow (AveragedTangentsAvailable).
bool AveragedRatesAndTangents(TDynamicsAveragedEquinoctial& dynamics, const double y[16],
                              int count, const double* v, double* f, double* jv);

// Whether the dynamics' rates can be differentiated here: no shadow model
// that hides the Sun (its arcs and switching terms are not differentiated).
bool AveragedTangentsAvailable(const TDynamicsAveragedEquinoctial& dynamics);

// The averaged dynamics as an ODE system with its Jacobian-vector products:
// the derivatives are the dynamics' own (its averaging kernel, scalar or
// vectorised), the products those of AveragedRatesAndTangents.
class AveragedVariationalSystem : public OdeSystem {
public:
    explicit AveragedVariationalSystem(TDynamicsAveragedEquinoctial& dynamics);

    // How the products are evaluated: automatic differentiation (exact), or
    // forward differences of the right-hand side along each column (about
    // 1e-7 of the product, and cheaper: one plain evaluation per column).
    enum class Products { Automatic, Differences };
    void SetProducts(Products p) { products_ = p; }
    Products GetProducts() const { return products_; }
    bool derivativesAndJacobianProducts(double x, const double* y, double* dy, int count,
                                        const double* v, double* jv) override;

    int dimension() const override { return 16; }
    void derivatives(double x, const double* y, double* dy) override;
    bool hasJacobianProducts() const override;
    bool jacobianProducts(double x, const double* y, int count, const double* v,
                          double* jv) override;

    TDynamicsAveragedEquinoctial& dynamics() { return dynamics_; }

private:
    TDynamicsAveragedEquinoctial& dynamics_;
    Products products_ = Products::Automatic;
};
