/*
 * Integrates an ODE together with its sensitivity columns as one augmented vector: y first, then V
 * column by column, through a DOPRI5 or DOP853 integrator. Each Stepper subclass inherits both the
 * shared augmented right-hand side and the chosen method. The method's rhs callback forwards to
 * the system's combined derivatives-and-products call, and a failed call escapes solve as a local
 * exception. integrate sets the tolerances and step limit, calls init before solve, and copies z_
 * back into y and V only when solve returns 1.
 */
#include "integration/SensitivityIntegrator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <new>

#include "integration/DOP853.h"
#include "integration/DOPRI5.h"
#include "integration/OdeSystem.h"

namespace {
// Thrown out of the right-hand side when the products cannot be evaluated.
struct ProductsNotEvaluable {};
}  // namespace

// The right-hand side of the augmented vector (y, V), for either method.
class SensitivityIntegrator::Stepper {
public:
    Stepper(OdeSystem& system, int n, int columns) : system(system), n(n), columns(columns) {}
    virtual ~Stepper() = default;
    virtual EmbeddedRungeKutta& method() = 0;
    virtual int solve(double& x, double* z, double xend) = 0;

    // A false answer from the system is thrown so that it leaves the integrator's solve at once;
    // integrate turns it into NOT_EVALUABLE.
    void augmented(double x, const double* z, double* dz) {
        if (!system.derivativesAndJacobianProducts(x, z, dz, columns, z + n, dz + n))
            throw ProductsNotEvaluable();
    }

    OdeSystem& system;
    int n, columns;
};

class SensitivityIntegrator::Dopri5Stepper : public Stepper, public DOPRI5 {
public:
    Dopri5Stepper(OdeSystem& system, int n, int columns)
        : Stepper(system, n, columns), DOPRI5(static_cast<unsigned>(n * (1 + columns))) {}
    EmbeddedRungeKutta& method() override { return *this; }
    int solve(double& x, double* z, double xend) override {
        return DOPRI5::solve(x, z, xend, 0, 0.0, 0.0);
    }
    void rhs(double x, const double* z, double* dz) override { augmented(x, z, dz); }
    int solutionOutput(int, double, double, const double*) override { return 0; }
};

class SensitivityIntegrator::Dop853Stepper : public Stepper, public DOP853 {
public:
    Dop853Stepper(OdeSystem& system, int n, int columns)
        : Stepper(system, n, columns), DOP853(static_cast<unsigned>(n * (1 + columns))) {}
    EmbeddedRungeKutta& method() override { return *this; }
    int solve(double& x, double* z, double xend) override {
        return DOP853::solve(x, z, xend, 0, 0.0, 0.0);
    }
    void rhs(double x, const double* z, double* dz) override { augmented(x, z, dz); }
    int solutionOutput(int, double, double, const double*) override { return 0; }
};

SensitivityIntegrator::SensitivityIntegrator(OdeSystem& system, int columns, int methodCode)
    : system_(system),
      n_(system.dimension()),
      columns_(columns),
      method_(methodCode == DOP853_METHOD ? DOP853_METHOD : DOPRI5_METHOD) {
    if (method_ == DOP853_METHOD)
        stepper_ = std::make_unique<Dop853Stepper>(system, n_, columns_);
    else
        stepper_ = std::make_unique<Dopri5Stepper>(system, n_, columns_);
    EmbeddedRungeKutta& m = stepper_->method();
    m.setDenseComponents(0);
    // The error norm and step control cover the first n_ entries only, so V is carried along with
    // the steps chosen for y.
    m.options.errorComponents = n_;
}

SensitivityIntegrator::~SensitivityIntegrator() = default;

void SensitivityIntegrator::setTolerances(double atol, double rtol) {
    atol_ = atol;
    rtol_ = rtol;
}

void SensitivityIntegrator::setNmax(int nmax) { nmax_ = nmax; }

int SensitivityIntegrator::integrate(double x0, double* y, double* V, double x1) {
    EmbeddedRungeKutta& m = stepper_->method();
    m.setTolerances(atol_, rtol_);
    m.setNmax(nmax_);
    m.options.errorComponents = n_;
    // Cleared first, so a run that fails in init reports zero work.
    rhs_ = steps_ = 0;
    const int initialised = method_ == DOP853_METHOD
                                ? static_cast<Dop853Stepper&>(*stepper_).init()
                                : static_cast<Dopri5Stepper&>(*stepper_).init(0);
    // Any init result other than 1 is reported as -9, before y and V are read or changed.
    if (initialised != 1) return -9;

    // The augmented vector: y, then the columns of V.
    const std::size_t total = static_cast<std::size_t>(n_) * (1 + columns_);
    z_.resize(total);
    for (int i = 0; i < n_; ++i) z_[i] = y[i];
    for (int k = 0; k < n_ * columns_; ++k) z_[n_ + k] = V[k];
    double x = x0;
    int rc;
    try {
        rc = stepper_->solve(x, z_.data(), x1);
    } catch (const ProductsNotEvaluable&) {
        rc = NOT_EVALUABLE;
    } catch (const std::bad_alloc&) {
        // Allocation failure is passed on unchanged rather than reported as a failed evaluation.
        throw;
    } catch (const std::exception&) {
        // The system's own failure (an orbit turning hyperbolic, the mass
        // vanishing): the derivatives cannot be evaluated there either.
        rc = NOT_EVALUABLE;
    }
    // The counts are read even after a failure, so rhsEvaluations and steps also describe failed
    // runs.
    rhs_ = m.nfcn;
    steps_ = m.nstep;
    // On any failure, y and V keep their input values, and a positive code other than 1 is
    // reported as NOT_EVALUABLE.
    if (rc != 1) return rc < 0 ? rc : NOT_EVALUABLE;
    for (int i = 0; i < n_; ++i) y[i] = z_[i];
    for (int k = 0; k < n_ * columns_; ++k) V[k] = z_[n_ + k];
    return 1;
}
