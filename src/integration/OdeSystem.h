// The system of ordinary differential equations an integration advances,
// dy/dx = f(x, y) with y of a fixed dimension, and the events it brings with
// it.  The propagators integrate such a system; a dynamics model is one.
#pragma once

class SystemEventSource;

class OdeSystem {
public:
    virtual ~OdeSystem() = default;
    // Entries of y.
    virtual int dimension() const = 0;
    // dy = f(x, y).
    virtual void derivatives(double x, const double* y, double* dy) = 0;
    // Events of the system itself, where its equations change form
    // (integration/SimulationEvent.h); null when it has none.
    virtual SystemEventSource* systemEvents() { return nullptr; }

    // Jacobian-vector products, for the variational equations of the system
    // (integration/SensitivityIntegrator.h): for the count columns of v, each
    // of dimension() entries, jv[j * n + i] = sum_k df_i/dy_k(x, y) v[j * n + k].
    // Returns false when they cannot be evaluated at (x, y); a system without
    // them (hasJacobianProducts false) always returns false.
    virtual bool hasJacobianProducts() const { return false; }
    virtual bool jacobianProducts(double x, const double* y, int count, const double* v,
                                  double* jv) {
        return false;
    }
    // dy = f(x, y) and the products together (a system that computes both in
    // one pass overrides it); false as jacobianProducts.
    virtual bool derivativesAndJacobianProducts(double x, const double* y, double* dy, int count,
                                                const double* v, double* jv) {
        derivatives(x, y, dy);
        return jacobianProducts(x, y, count, v, jv);
    }
};
