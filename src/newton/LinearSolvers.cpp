#include "newton/LinearSolvers.h"

#include <cmath>

#include <Eigen/Dense>

namespace newton {

namespace {
// Offset of the first element addressed by a stride over n elements.
inline int startOf(int n, int inc) { return inc >= 0 ? 0 : (1 - n) * inc; }
}  // namespace

int IDAMAX(int n, const double* x, int incx) {
    if (n < 1 || incx < 1) return 0;
    if (n == 1) return 1;
    int best = 1;
    double dmax = std::fabs(x[0]);
    int ix = incx;
    for (int i = 2; i <= n; ++i, ix += incx) {
        const double v = std::fabs(x[ix]);
        if (v > dmax) {
            best = i;
            dmax = v;
        }
    }
    return best;
}

void DSCAL(int n, double a, double* x, int incx) {
    if (n <= 0 || incx <= 0) return;
    for (int i = 0, ix = 0; i < n; ++i, ix += incx) x[ix] *= a;
}

void DAXPY(int n, double a, const double* x, int incx, double* y, int incy) {
    if (n <= 0 || a == 0.0) return;
    int ix = startOf(n, incx);
    int iy = startOf(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy) y[iy] += a * x[ix];
}

double DDOT(int n, const double* x, int incx, const double* y, int incy) {
    double s = 0.0;
    if (n <= 0) return s;
    int ix = startOf(n, incx);
    int iy = startOf(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy) s += x[ix] * y[iy];
    return s;
}

// Gaussian elimination with partial pivoting on the band.  The indices below
// are 1-based as in the band layout's usual description; ab(r, c) is element
// r of column c of the storage array.
int DGBFA(double* abd, int lda, int n, int ml, int mu, int* ipvt) {
    auto ab = [abd, lda](int r, int c) -> double& { return abd[(r - 1) + (c - 1) * lda]; };
    const int m = ml + mu + 1;  // storage row of the diagonal
    int info = 0;

    // Zero the fill-in rows of the columns that the first pivots can reach.
    const int j0 = mu + 2;
    const int j1 = (n < m ? n : m) - 1;
    for (int jz = j0; jz <= j1; ++jz) {
        const int i0 = m + 1 - jz;
        for (int i = i0; i <= ml; ++i) ab(i, jz) = 0.0;
    }
    int jz = j1;
    int ju = 0;

    for (int k = 1; k <= n - 1; ++k) {
        const int kp1 = k + 1;
        // Column jz comes into reach of the elimination: clear its fill-in.
        ++jz;
        if (jz <= n) {
            for (int i = 1; i <= ml; ++i) ab(i, jz) = 0.0;
        }
        // Pivot: largest of the diagonal element and the ml below it.
        const int lm = (ml < n - k) ? ml : n - k;
        int l = IDAMAX(lm + 1, &ab(m, k), 1) + m - 1;
        ipvt[k - 1] = l + k - m;
        if (ab(l, k) == 0.0) {
            // Zero pivot: this column is already eliminated; record it.
            info = k;
            continue;
        }
        if (l != m) {
            const double t = ab(l, k);
            ab(l, k) = ab(m, k);
            ab(m, k) = t;
        }
        // Multipliers.
        DSCAL(lm, -1.0 / ab(m, k), &ab(m + 1, k), 1);
        // Row elimination with column indexing, as far as the pivot row reaches.
        const int reach = mu + ipvt[k - 1];
        ju = ju > reach ? ju : reach;
        if (ju > n) ju = n;
        int mm = m;
        for (int j = kp1; j <= ju; ++j) {
            --l;
            --mm;
            const double t = ab(l, j);
            if (l != mm) {
                ab(l, j) = ab(mm, j);
                ab(mm, j) = t;
            }
            DAXPY(lm, t, &ab(m + 1, k), 1, &ab(mm + 1, j), 1);
        }
    }
    if (n >= 1) {
        ipvt[n - 1] = n;
        if (ab(m, n) == 0.0) info = n;
    }
    return info;
}

void DGBSL(const double* abd, int lda, int n, int ml, int mu, const int* ipvt, double* b) {
    auto ab = [abd, lda](int r, int c) -> const double& { return abd[(r - 1) + (c - 1) * lda]; };
    const int m = mu + ml + 1;
    // Forward elimination L y = b with the recorded interchanges.
    if (ml != 0) {
        for (int k = 1; k <= n - 1; ++k) {
            const int lm = (ml < n - k) ? ml : n - k;
            const int l = ipvt[k - 1];
            const double t = b[l - 1];
            if (l != k) {
                b[l - 1] = b[k - 1];
                b[k - 1] = t;
            }
            DAXPY(lm, t, &ab(m + 1, k), 1, &b[k], 1);
        }
    }
    // Back substitution U x = y, column by column from the last.
    for (int k = n; k >= 1; --k) {
        b[k - 1] /= ab(m, k);
        const int lm = (k < m ? k : m) - 1;
        const int la = m - lm;
        const int lb = k - lm;
        DAXPY(lm, -b[k - 1], &ab(la, k), 1, &b[lb - 1], 1);
    }
}

int N1FACT(int n, int ldjac, int ml, int mu, double* a, int* ipvt, int mstor) {
    if (mstor != 1) return 0;
    return DGBFA(a, ldjac, n, ml, mu, ipvt);
}

int N1SOLV(int n, int ldjac, int ml, int mu, const double* a, double* b, const int* ipvt, int mstor) {
    if (mstor == 1) {
        DGBSL(a, ldjac, n, ml, mu, ipvt, b);
        return 0;
    }
    if (n <= 0) return 0;
    Eigen::MatrixXd m(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m(i, j) = a[i * ldjac + j];
    Eigen::VectorXd rhs(n);
    for (int i = 0; i < n; ++i) rhs(i) = b[i];
    Eigen::PartialPivLU<Eigen::MatrixXd> lu(m);
    const Eigen::VectorXd sol = lu.solve(rhs);
    for (int i = 0; i < n; ++i) b[i] = sol(i);
    return 0;
}

}  // namespace newton
