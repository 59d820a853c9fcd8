/*
 * Implements the free helpers around the NLEQ1 solver and the default members of the problem base
 * class. nleq1() sizes and allocates the 1-based option and work arrays, loads the option record
 * into them, runs the NLEQ1 driver and, through a scope-bound object, copies the driver's counters
 * into lastStatistics on every exit. DifferenceJacobian builds all n perturbed points first and
 * hands them to FCNColumns in one batch. It then turns the residuals into Jacobian columns, up to
 * the first column whose FCN code is nonzero.
 */
#include "newton/NonLinearEquationSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "newton/Nleq1.h"

bool IsSolutionUsable(int code) {
    return code == NLEQ1_SOLVED || code == NLEQ1_CONVERGENCE_SLOWED ||
           code == NLEQ1_NOT_SUPERLINEAR;
}

const char* Nleq1CodeDescription(int code) {
    switch (code) {
        case NLEQ1_SOLVED: return "solved";
        case NLEQ1_SINGULAR_JACOBIAN: return "singular Jacobian";
        case NLEQ1_ITERATION_LIMIT: return "iteration limit reached";
        case NLEQ1_DAMPING_TOO_SMALL: return "damping factor too small";
        case NLEQ1_CONVERGENCE_SLOWED: return "convergence slowed down near the solution";
        case NLEQ1_NOT_SUPERLINEAR: return "solved without established superlinear convergence";
        case NLEQ1_WORKSPACE_TOO_SMALL: return "workspace too small";
        case NLEQ1_BAD_DIMENSION: return "bad dimension";
        case NLEQ1_BAD_RTOL: return "bad relative tolerance";
        case NLEQ1_BAD_XSCAL: return "negative scaling";
        case NLEQ1_BAD_STORAGE_MODE: return "bad storage mode";
        case NLEQ1_BAD_OPTION: return "invalid option";
        case NLEQ1_FACTORISATION_FAILED: return "linear solver N1FACT failed";
        case NLEQ1_SOLUTION_STEP_FAILED: return "linear solver N1SOLV failed";
        case NLEQ1_FCN_FAILED: return "residual function failed";
        case NLEQ1_JAC_FAILED: return "Jacobian function failed";
        default: return "unknown code";
    }
}

double DifferenceIncrement(double u, double scale, double ajdel, double ajmin) {
    // Example: u = -2, scale = 1, ajdel = 1e-3, ajmin = 0 gives d = 1e-3 * 2 = 2e-3, returned as
    // -2e-3. For u = 0 the result is +ajdel * max(scale, ajmin).
    const double d = ajdel * std::max(std::max(std::fabs(u), scale), ajmin);
    return u < 0.0 ? -d : d;
}

int DifferenceJacobian(NonLinearEquationSolver& problem, int n, const double* x,
                       const double* f0, const double* scale, double ajdel, double ajmin,
                       double* a, int ldjac, const DifferenceJacobianWork& work, int& evaluated) {
    // Point k is a full copy of x with only component k shifted, stored n doubles after point k-1;
    // the (long) cast forms the k * n offset in long rather than int.
    for (int k = 0; k < n; ++k) {
        double* point = work.points + (long)k * n;
        std::copy(x, x + n, point);
        work.steps[k] = DifferenceIncrement(x[k], scale[k], ajdel, ajmin);
        point[k] = x[k] + work.steps[k];
    }
    problem.FCNColumns(n, n, work.points, work.residuals, work.codes, evaluated);
    // FCNColumns stops after the first nonzero code: the columns after it
    // were not evaluated.
    for (int k = 0; k < n; ++k) {
        // The columns before k are already in a, and column k and later are left untouched.
        if (work.codes[k] != 0) return work.codes[k];
        const double* fk = work.residuals + (long)k * n;
        // The forward-difference quotient goes to row i, column k of the full-storage matrix, so
        // ldjac must be at least n.
        for (int i = 0; i < n; ++i) a[i * ldjac + k] = (fk[i] - f0[i]) / work.steps[k];
    }
    return 0;
}

void NonLinearEquationSolver::FCNColumns(int n, int count, const double* xs, double* fs,
                                         int* codes, int& evaluated) {
    for (int j = 0; j < count; ++j) {
        // The counter also grows for a call that returned a nonzero code, but not for one that
        // threw.
        codes[j] = FCN(n, xs + (long)j * n, fs + (long)j * n);
        ++evaluated;
        if (codes[j] != 0) return;
    }
}

NonLinearEquationSolver::NonLinearEquationSolver()
    : epmach(std::numeric_limits<double>::epsilon()),
      small(std::numeric_limits<double>::min()),
      great(std::numeric_limits<double>::max()),
      options() {}

NonLinearEquationSolver::~NonLinearEquationSolver() = default;

int NonLinearEquationSolver::nleq1(int n, double* x, double* xscal, double rtol, const NleqOptions& o) {
    // Work arrays addressed by 1-based position: liwk and lrwk usable
    // positions after the unused element 0.  The vectors release themselves
    // also when FCN or JAC throws.
    const int liwk = std::max(n + 50, 57);
    // Example: n = 3 gives liwk = max(53, 57) = 57 and lrwk = max(3 * 16 + 61, 250) = 250; for n =
    // 10 they become 60 and 291.
    const int lrwk = std::max(n * (n + 13) + 61, 250);
    // IOPT has NLEQ1_LIOPT elements including element 0, while the work vectors get one extra
    // element for their unused element 0.
    std::vector<int> iopt(newton::NLEQ1_LIOPT, 0);
    std::vector<int> iwk(liwk + 1, 0);
    std::vector<double> rwk(lrwk + 1, 0.0);

    newton::loadOptions(o, iopt.data(), iwk.data(), rwk.data());
    // The workspaces are fresh, so there is no stored state a successive
    // one-step call could continue from: every call starts a new iteration
    // from the given x.
    iopt[1] = 0;

    // Hands the counters to the caller on every exit, exceptions included.
    struct CountersOnExit {
        const std::vector<int>& iwk;
        NleqStatistics& out;
        // counters is declared after iwk, so it is destroyed first and reads iwk while it still
        // exists, both on return and during unwinding.
        ~CountersOnExit() {
            out.iterations = iwk[newton::IWK_NITER];
            out.correctorSteps = iwk[newton::IWK_NCORR];
            out.fcnEvaluations = iwk[newton::IWK_NFCN];
            out.jacobianEvaluations = iwk[newton::IWK_NJAC];
            out.fcnForJacobian = iwk[newton::IWK_NFCNJ];
            out.rejectedRank1 = iwk[newton::IWK_NREJR1];
        }
    } counters{iwk, lastStatistics};

    int ierr = 0;
    newton::NLEQ1(*this, n, x, xscal, rtol, iopt.data(), ierr, liwk, iwk.data(), lrwk, rwk.data());
    return ierr;
}
