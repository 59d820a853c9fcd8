// Problem interface of the damped affine-invariant Newton solver NLEQ1.
//
// A derived class supplies the residual F(x) and, optionally, its Jacobian,
// and calls nleq1() with a starting point, a scaling vector, the required
// relative precision and an option record.
#pragma once

// Options of NLEQ1.  The bracketed numbers are the positions of the option
// arrays (IOPT, IWK, RWK; counted from 1) that each field feeds.
struct NleqOptions {
    bool QSUCC = false;  // successive call of the one-step mode            [IOPT 1]
    int MODE = 0;        // 0 standard, 1 return after every iteration       [IOPT 2]
    int JACGEN = 2;      // 1 user JAC, 2 difference, 3 difference+feedback  [IOPT 3]
    int MSTOR = 0;       // 0 full, 1 banded Jacobian                        [IOPT 4]
    int ML = 0;          // lower bandwidth                                  [IOPT 6]
    int MU = 0;          // upper bandwidth                                  [IOPT 7]
    int ISCAL = 0;       // 0 xscal is a lower bound, 1 xscal is the scaling [IOPT 9]
    int MPRERR = 2;      // error and warning message level                  [IOPT 11]
    int MPRMON = 1;      // iteration monitor level                          [IOPT 13]
    int MPRSOL = 1;      // solution output level                            [IOPT 15]
    int NONLIN = 2;      // 1 linear, 2 mildly, 3 highly, 4 extremely        [IOPT 31]
    bool QRANK1 = false; // allow rank-1 (Broyden) updates                   [IOPT 32]
    bool QORDI = false;  // ordinary Newton iteration                        [IOPT 33]
    bool QSIMPL = false; // simplified Newton iteration                      [IOPT 34]
    bool QNSCAL = false; // inhibit automatic row scaling                    [IOPT 35]
    int IBDAMP = 0;      // bounded damping: 0 automatic, 1 on, 2 off        [IOPT 38]
    int IORMON = 0;      // convergence order monitor (0 selects 2)          [IOPT 39]
    int NITMAX = 50;     // maximal number of iterations                     [IWK 31]
    int NBROY = 0;       // maximal consecutive rank-1 updates               [IWK 36]
    double FCBND = 0;    // bounding factor of bounded damping               [RWK 20]
    double FCSTART = 0;  // starting damping factor                          [RWK 21]
    double FCMIN = 0;    // minimal damping factor                           [RWK 22]
    double SIGMA = 0;    // rank-1 decision parameter                        [RWK 23]
    double SIGMA2 = 0;   // corrector decision parameter                     [RWK 24]
    double AJDEL = 0;    // relative perturbation of the difference Jacobian [RWK 26]
    double AJMIN = 0;    // threshold of the difference Jacobian             [RWK 27]
    double ETADIF = 1e-6; // target relative change (feedback Jacobian)      [RWK 28]
    double ETAINI = 1e-6; // initial relative perturbation (feedback)        [RWK 29]
};

// Outcomes of nleq1: the published NLEQ1 codes (IERR), which are also the
// integers users read as the result of a solve.  For each code the comment
// says whether x holds a solution on return.  A usable code makes x a
// candidate, not a certainty: the order monitor that produces code 4 judges
// the convergence from the corrections alone, so a caller that needs a
// guarantee evaluates F at the returned x (the shooting problem does).
enum Nleq1Code : int {
    NLEQ1_SOLVED = 0,                // usable: the scaled Newton correction met rtol
    NLEQ1_SINGULAR_JACOBIAN = 1,     // not usable: zero pivot in the band factorisation
    NLEQ1_ITERATION_LIMIT = 2,       // not usable: NITMAX iterations done
    NLEQ1_DAMPING_TOO_SMALL = 3,     // not usable: the damping factor fell below FCMIN
    NLEQ1_CONVERGENCE_SLOWED = 4,    // usable: superlinear convergence was seen and then lost,
                                     //   rtol may be too stringent (or x is not yet close)
    NLEQ1_NOT_SUPERLINEAR = 5,       // usable: rtol met before superlinear convergence was
                                     //   established (a good guess converging in a few steps)
    NLEQ1_WORKSPACE_TOO_SMALL = 10,  // not usable: nothing was done
    NLEQ1_BAD_DIMENSION = 20,        // not usable: input errors, nothing was done
    NLEQ1_BAD_RTOL = 21,
    NLEQ1_BAD_XSCAL = 22,
    NLEQ1_BAD_STORAGE_MODE = 23,
    NLEQ1_BAD_OPTION = 30,
    NLEQ1_FACTORISATION_FAILED = 80, // not usable: linear solver N1FACT failed
    NLEQ1_SOLUTION_STEP_FAILED = 81, // not usable: linear solver N1SOLV failed
    NLEQ1_FCN_FAILED = 82,           // not usable: FCN failed at the start, in a difference
                                     //   Jacobian, or returned a negative code
    NLEQ1_JAC_FAILED = 83            // not usable: JAC returned a negative code
};

// Whether x holds a solution (possibly a less accurate one) after nleq1
// returned `code`: true for 0, 4 and 5, false for every other value.
bool IsSolutionUsable(int code);

// A short description of an nleq1 code ("solved", "damping factor too
// small", ...); "unknown code" for values NLEQ1 never returns.
const char* Nleq1CodeDescription(int code);

// Counters of one nleq1 call.
struct NleqStatistics {
    long iterations = 0;         // Newton iterations
    long correctorSteps = 0;     // damping corrections
    long fcnEvaluations = 0;     // FCN calls outside the difference Jacobians
    long jacobianEvaluations = 0;
    long fcnForJacobian = 0;     // FCN calls of the difference Jacobians
    long rejectedRank1 = 0;      // rejected rank-1 steps
};

class NonLinearEquationSolver;

// The forward-difference Jacobian of NLEQ1 (full storage), written once for
// NLEQ1 and for every problem that builds its Jacobians itself.

// Increment of an unknown u in a forward difference: ajdel * max(|u|, scale,
// ajmin), taken with the sign of u (positive for u >= 0).  NLEQ1 gives scale
// = its internal scaling XW_k, ajdel = AJDEL (sqrt(10 epmach) by default)
// and ajmin = AJMIN (0 by default).
double DifferenceIncrement(double u, double scale, double ajdel, double ajmin);

// Work arrays of DifferenceJacobian for n unknowns, owned by the caller so
// that a Newton iteration allocates nothing.
struct DifferenceJacobianWork {
    double* points;     // n * n
    double* residuals;  // n * n
    double* steps;      // n
    int* codes;         // n
};

// Column k of the Jacobian at x, for k = 0 .. n-1: (F(x + d_k e_k) - f0) / d_k
// with d_k = DifferenceIncrement(x_k, scale[k], ajdel, ajmin) and f0 = F(x).
// The n points go to problem.FCNColumns together, which may evaluate them
// concurrently.  a: full storage, row i and column k at a[i * ldjac + k];
// `evaluated` grows by the evaluations done.  Returns 0, or the nonzero FCN
// code of the first column that failed (the columns before it are written,
// the others not).  Exceptions of FCN pass through.
int DifferenceJacobian(NonLinearEquationSolver& problem, int n, const double* x,
                       const double* f0, const double* scale, double ajdel, double ajmin,
                       double* a, int ldjac, const DifferenceJacobianWork& work, int& evaluated);

class NonLinearEquationSolver {
public:
    NonLinearEquationSolver();

    // Residual F(x).  Returns 0 on success; negative: F cannot be evaluated
    // (the solver stops); 1: not evaluable at this trial point (the damping
    // factor is halved); 2: as 1 with the reduction factor in f[0].
    virtual int FCN(int n, const double* x, double* f) = 0;

    // Jacobian at x in full (row i, column j at a[i*ldjac + j]) or band
    // storage (element (i, j) at a[(ML + MU + i - j) + j*ldjac]).  Returns 0
    // on success, negative on failure.  Called only for JACGEN = 1.
    virtual int JAC(int n, int ldjac, const double* x, double* a) = 0;

    // Residuals at `count` points for a difference Jacobian (full storage,
    // JACGEN = 2): point j is xs[j*n .. j*n+n-1], its residual goes to
    // fs[j*n ..] and FCN's code to codes[j]; evaluated grows by one for each
    // evaluation that returned.  The default evaluates them in order with
    // FCN and stops after the first nonzero code; a problem whose
    // evaluations are independent may evaluate them concurrently, provided
    // the outcome is the same: the residuals and codes in order up to the
    // first nonzero code, the exception of the first point that throws
    // before it, and the count of the evaluations the serial order would
    // have completed.
    virtual void FCNColumns(int n, int count, const double* xs, double* fs, int* codes,
                            int& evaluated);

    virtual ~NonLinearEquationSolver();

    // Solves F(x) = 0.  x: start on entry, result on return; xscal: user
    // scaling on entry, the final internal scaling on return; rtol: required
    // relative precision.  Returns the NLEQ1 code IERR (an Nleq1Code).
    // Exceptions thrown by FCN or JAC pass through.
    int nleq1(int n, double* x, double* xscal, double rtol, const NleqOptions& options);

    double epmach;  // relative machine precision
    double small;   // smallest positive normalised double
    double great;   // largest finite double
    NleqOptions options;
    // Counters of the most recent nleq1 call, also when FCN or JAC threw.
    NleqStatistics lastStatistics;
};
