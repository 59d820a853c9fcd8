// An ODE system integrated together with its variational equations:
//   y' = f(x, y),   V' = J(x, y) V   (J = df/dy, V an n x m matrix),
// so that V(x1) = dy(x1)/dy(x0) V(x0): the sensitivities of the final state
// to m chosen directions of the initial one (the unknowns of a shooting
// problem) in one integration, instead of m more integrations of perturbed
// states.  The system supplies the products J V (OdeSystem::jacobianProducts).
//
// One embedded Runge-Kutta integration (DOPRI5 or DOP853) carries the
// augmented vector (y, V); its step control sees y only
// (RungeKuttaOptions::errorComponents), so the steps are those of y alone
// and V is the exact derivative of the discrete map that takes y(x0) to
// y(x1) with these steps (the method commutes with linearisation).  With
// the same method, tolerances and first step as a plain integration of y,
// y follows that integration bit for bit when the system's products do not
// change its derivatives.
#pragma once

#include <memory>
#include <vector>

#include "integration/DifferenceProducts.h"

class OdeSystem;

class SensitivityIntegrator {
public:
    // The method codes: DOPRI5 (51) and DOP853 (853).
    static constexpr int DOPRI5_METHOD = 51;
    static constexpr int DOP853_METHOD = 853;
    // integrate's answer when the system could not give its products (or
    // its derivatives raised) at some stage.
    static constexpr int NOT_EVALUABLE = -10;

    // system (n = system.dimension() entries, not owned) with `columns`
    // sensitivity columns; methodCode 853 integrates with DOP853, any other
    // with DOPRI5.  Tolerances 1e-9, step limit 100000 unless set.
    SensitivityIntegrator(OdeSystem& system, int columns, int methodCode);
    ~SensitivityIntegrator();
    SensitivityIntegrator(const SensitivityIntegrator&) = delete;
    SensitivityIntegrator& operator=(const SensitivityIntegrator&) = delete;

    // Scalar tolerances of the step control on y.
    void setTolerances(double atol, double rtol);
    void setNmax(int nmax);
    int columns() const { return columns_; }
    int dimension() const { return n_; }
    int methodCode() const { return method_; }

    // Integrates y (n values) and V (n * columns values, column j at
    // V[j * n]) from x0 to x1, both overwritten with the values reached.
    // Returns 1 when x1 was reached, the integrator's negative code when it
    // failed (-2 too many steps, -3 step too small, -4 stiff), NOT_EVALUABLE
    // when the products could not be evaluated.  Exceptions other than the
    // system's failures pass through.
    int integrate(double x0, double* y, double* V, double x1);

    // Work of the last integration: augmented right-hand sides (each one
    // derivative and `columns` products) and steps attempted.
    long rhsEvaluations() const { return rhs_; }
    long steps() const { return steps_; }

private:
    class Stepper;
    class Dopri5Stepper;
    class Dop853Stepper;

    OdeSystem& system_;
    int n_;
    int columns_;
    int method_;
    double atol_ = 1e-9, rtol_ = 1e-9;
    int nmax_ = 100000;
    long rhs_ = 0;
    long steps_ = 0;
    std::unique_ptr<Stepper> stepper_;
    std::vector<double> z_;  // the augmented vector
};
