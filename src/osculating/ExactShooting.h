// The minimum-time transfer on the osculating dynamics as a system of
// nonlinear equations, solved by multiple shooting with NLEQ1.
//
// The transfer, from the fixed initial state (elements, departure true
// longitude, mass) over the scaled time [0, tau_f], is cut into N arcs at
// fixed fractions 0 = s_0 < s_1 < ... < s_N = 1 of tau_f.  Unknowns: the
// seven initial costates (of a, ex, ey, hx, hy, L and of the mass) and tau_f;
// for every inner node k the 14-entry extremal vector z_k there and a copy of
// tau_f.  Equations: the extremal of arc k ends where arc k+1 starts (14) and
// the copies of tau_f agree (1); at the end the terminal constraint of the
// transfer's kind (its five conditions on the elements or their
// transversality, lambda_L = 0 for the free final longitude and lm = 0 for
// the free final mass) and H = 0 for the free final time.  With N = 1 this is
// single shooting: 8 unknowns, 8 equations.
//
// Each arc moves the whole vector of its node, so the Jacobian is block
// bidiagonal; the copies of tau_f keep it banded (bandwidths 21 and 22),
// which NLEQ1 factors in band storage.  The Jacobian is exact: the
// variational equations (ExtremalSystem) give each arc's transition matrix,
// and d z_end / d tau_f = (s_k - s_k-1) z'(z_end) (the system is autonomous).
#pragma once

#include <memory>
#include <vector>

#include "dynamics/TerminalConstraint.h"
#include "newton/NonLinearEquationSolver.h"
#include "osculating/ExtremalSystem.h"
#include "osculating/OdeRunner.h"

namespace qv {

class ExactShooting : public NonLinearEquationSolver {
public:
    // equations in the units of the transfer; constraint configured (target
    // and distance unit), not owned; start: the 7 entries of the initial state
    // (scaled); fractions: s_0 = 0 < ... < s_N = 1; tolerance: of the
    // integration (relative and absolute, scaled units).
    ExactShooting(const OsculatingEquations& equations, TerminalConstraintBase& constraint,
                  const double start[OSC_STATE], std::vector<double> fractions, double tolerance);
    ~ExactShooting() override;

    int arcs() const { return static_cast<int>(fractions_.size()) - 1; }
    int unknowns() const { return arcs() == 1 ? 8 : 8 + 15 * (arcs() - 1); }
    const std::vector<double>& fractions() const { return fractions_; }

    // The unknown vector (unknowns() values) from the initial costates, tau_f
    // and the extremal vectors at the inner nodes (N-1 of 14 values).
    void Pack(const double costates0[7], double tauf, const std::vector<double>& nodes,
              double* X) const;
    static double FinalTime(const double* X) { return X[7]; }
    static const double* InitialCostates(const double* X) { return X; }
    // The initial extremal vector of X.
    void InitialVector(const double* X, double z0[OSC_DIM]) const;

    int FCN(int n, const double* x, double* f) override;
    int JAC(int n, int ldjac, const double* x, double* a) override;

    // Solves from X (in place) to the relative precision rtol; returns the
    // NLEQ1 code.  printLevel: NLEQ1's monitor (0 silent).
    int Solve(double* X, double rtol, int maxIterations, int printLevel, int nonlinearity = 2);

    // Changes the equations' parameters (a continuation in J2).
    void SetParameters(const OsculatingParameters& p);
    const OsculatingEquations& Equations() const { return equations_; }

    // The vector at the end of the transfer after the last evaluation.
    const double* FinalVector() const { return zEnd_.data(); }
    // Largest |residual| of the last FCN.
    double ResidualNorm() const { return residualNorm_; }
    long RhsEvaluations() const { return rhs_; }
    long Integrations() const { return integrations_; }

private:
    // Arc k (1..N) from z (14) over the scaled time `duration`; with phi
    // (14 x 14, column-major, dz_end/dz_start), the variational equations too.
    // False when the integration failed or a point had no extremal.
    bool Arc(const double* z, double duration, double* zEnd, double* phi);
    // The 8 terminal residuals of z (7 of the constraint, H).
    bool Terminal(const double* z, double* r);
    void StartOf(int k, const double* X, double* z) const;

    OsculatingEquations equations_;
    TerminalConstraintBase& constraint_;
    double start_[OSC_STATE];
    std::vector<double> fractions_;
    double tolerance_;
    ExtremalSystem plain_;
    ExtremalSystem variational_;
    OdeRunner plainRunner_;
    OdeRunner variationalRunner_;
    std::vector<double> work_;
    std::vector<double> zEnd_;
    bool band_ = false;  // the Jacobian in band storage
    double residualNorm_ = 0.0;
    long rhs_ = 0;
    long integrations_ = 0;
};

}  // namespace qv
