// Linear algebra of the Newton step: dense LU with partial pivoting (full
// storage) and the LINPACK band factorisation and solution (band storage),
// with the level-1 vector operations the band routines are built on.
#pragma once

namespace newton {

// Level-1 operations with reference-BLAS semantics.  Vectors are addressed
// through a stride; a negative stride walks the vector from its far end.
// IDAMAX returns the 1-based index of the first element of largest
// magnitude (0 for n <= 0 or incx < 1).
int IDAMAX(int n, const double* x, int incx);
void DSCAL(int n, double a, double* x, int incx);
void DAXPY(int n, double a, const double* x, int incx, double* y, int incy);
double DDOT(int n, const double* x, int incx, const double* y, int incy);

// Band matrix in column order with leading dimension lda >= 2*ml + mu + 1:
// element (i, j) (0-based) lies at abd[(ml + mu + i - j) + j*lda]; the first
// ml rows of each column hold the fill-in of the factorisation.
// DGBFA factors in place with partial pivoting; ipvt receives the 1-based
// pivot rows.  Returns INFO: 0, or the 1-based column of the last zero pivot.
int DGBFA(double* abd, int lda, int n, int ml, int mu, int* ipvt);
// Solves A x = b (job 0) with the factors of DGBFA; b is overwritten.
void DGBSL(const double* abd, int lda, int n, int ml, int mu, const int* ipvt, double* b);

// Factorisation step of the Newton iteration.  mstor 0 (full): nothing to do
// (the dense factorisation is made by N1SOLV), returns 0.  mstor 1 (band):
// DGBFA, returns its INFO.
int N1FACT(int n, int ldjac, int ml, int mu, double* a, int* ipvt, int mstor);
// Solution step: b is overwritten by the solution of A x = b.  Full storage
// (row i, column j at a[i*ldjac + j]): a fresh partial-pivoting LU of a dense
// copy.  Band storage: DGBSL with the factors of the last N1FACT.  Returns 0.
int N1SOLV(int n, int ldjac, int ml, int mu, const double* a, double* b, const int* ipvt, int mstor);

}  // namespace newton
