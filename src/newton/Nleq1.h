// The NLEQ1 driver on caller-owned option and work arrays.
#pragma once

#include "newton/NonLinearEquationSolver.h"

namespace newton {

// Size of the option array IOPT (positions 1..51; position 0 unused).
constexpr int NLEQ1_LIOPT = 52;

// Positions (counted from 1) of the work arrays used by the iteration.
// IWK: outputs and inputs named by NLEQ1.
enum Nleq1IwkPos {
    IWK_NITER = 1,   // Newton iterations done
    IWK_NCORR = 3,   // corrector steps
    IWK_NFCN = 4,    // FCN evaluations (not counting difference Jacobians)
    IWK_NJAC = 5,    // Jacobian evaluations
    IWK_NFCNJ = 8,   // FCN evaluations for difference Jacobians
    IWK_NREJR1 = 9,  // rejected rank-1 steps
    IWK_IFAIL = 23,  // failure code of the linear solver or of a callback
    IWK_NITMAX = 31, // maximal number of iterations (input)
    IWK_NBROY = 36,  // maximal number of consecutive rank-1 steps (input)
    IWK_PIVOTS = 51  // first of the n pivot indices of the band factorisation
};

// Copies the fields of an options record into their positions of the three
// arrays (IOPT 1 receives QSUCC; the message units IOPT 12 and 14 are set to 1).
void loadOptions(const NleqOptions& o, int* iopt, int* iwk, double* rwk);

// Runs NLEQ1 on the problem p.  The arrays are addressed by 1-based position:
// iopt[1..NLEQ1_LIOPT-1], iwk[1..liwk], rwk[1..lrwk] must exist (element 0 of
// each array is not used).  x (n) holds the start and returns the last
// iterate; xscal (n) holds the user scaling and returns the internal scaling.
// In one-step mode (IOPT 2 = 1) the driver returns after every accepted
// iteration with IERR 0 and IOPT 1 = 1; calling again with the same arrays
// continues.  When the iteration itself ends (any code after the input and
// workspace checks) IOPT 1 is reset to 0.
void NLEQ1(NonLinearEquationSolver& p, int n, double* x, double* xscal, double rtol, int* iopt,
           int& ierr, int liwk, int* iwk, int lrwk, double* rwk);

}  // namespace newton
