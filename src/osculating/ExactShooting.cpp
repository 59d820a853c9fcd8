/*
 * Evaluates the residuals of the multiple-shooting system and their exact Jacobian for NLEQ1, and
 * drives the solve. Each FCN or JAC call integrates every arc from its start over its fraction of
 * its own copy of tau_f. Arc 1 starts from the fixed initial state with X's first seven costates,
 * and each later arc from the vector stored at the previous node. FCN integrates the plain
 * extremal system; JAC integrates the variational one, which also yields each arc's transition
 * matrix. JAC indexes its output by the storage choice and the band widths that Solve sets before
 * calling nleq1.
 */
#include "osculating/ExactShooting.h"

#include <algorithm>
#include <cmath>

#include "records/LtProblem.h"

namespace qv {

namespace {

// The node width of 15 holds 14 entries and the tau_f copy; NodeColumn(1) = 8 and NodeColumn(2) =
// 23, so N = 3 arcs give 8 + 2*15 = 38 unknowns.
constexpr int kNodeWidth = 15;  // a node's extremal vector and its copy of tau_f

// The first column of inner node k (1 .. N-1).
int NodeColumn(int k) { return 8 + kNodeWidth * (k - 1); }

}  // namespace

ExactShooting::ExactShooting(const OsculatingEquations& equations,
                             TerminalConstraintBase& constraint, const double start[OSC_STATE],
                             std::vector<double> fractions, double tolerance)
    : equations_(equations),
      constraint_(constraint),
      fractions_(std::move(fractions)),
      tolerance_(tolerance),
      plain_(equations, 0),
      variational_(equations, OSC_DIM),
      plainRunner_(plain_, 0),
      variationalRunner_(variational_, 0),
      work_(OSC_DIM * (1 + OSC_DIM)),
      zEnd_(OSC_DIM, 0.0) {
    for (int k = 0; k < OSC_STATE; ++k) start_[k] = start[k];
    // The fractions must start at exactly 0, end at exactly 1 and rise strictly, because arc k
    // lasts (s_k - s_k-1) tau_f.
    if (fractions_.size() < 2 || fractions_.front() != 0.0 || fractions_.back() != 1.0)
        throw LtException("ExactShooting: the node fractions must run from 0 to 1");
    for (std::size_t k = 1; k < fractions_.size(); ++k)
        if (!(fractions_[k] > fractions_[k - 1]))
            throw LtException("ExactShooting: the node fractions must increase");
    plainRunner_.tolerances(tolerance, tolerance);
    // The variations follow the step sequence of the extremal itself: they
    // are left out of the error control, whose norm (a mean over the
    // components) is brought back to that of the 14 entries alone.
    const int dim = variational_.dimension();
    // The variational state holds 14 + 14*14 = 210 entries; with an absolute tolerance of 1e300
    // and a relative one of 0, the matrix entries do not count. In a mean over 210 components the
    // 14 entries that count are weighed by sqrt(14/210) = 1/sqrt(15), which dividing their
    // tolerances by sqrt(15) through share cancels.
    std::vector<double> atol(dim, 1e300), rtol(dim, 0.0);
    const double share = 1.0 / std::sqrt(1.0 + OSC_DIM);
    for (int i = 0; i < OSC_DIM; ++i) atol[i] = rtol[i] = tolerance * share;
    variationalRunner_.tolerances(atol.data(), rtol.data());
}

ExactShooting::~ExactShooting() = default;

void ExactShooting::SetParameters(const OsculatingParameters& p) {
    equations_.setParameters(p);
    // Both systems receive the updated equations, so FCN and JAC integrate the same dynamics.
    plain_.setEquations(equations_);
    variational_.setEquations(equations_);
}

void ExactShooting::Pack(const double costates0[7], double tauf, const std::vector<double>& nodes,
                         double* X) const {
    // Layout: columns 0-6 hold the initial costates and column 7 holds tau_f, then each inner node
    // has its 14 entries and a tau_f copy; nodes holds the node vectors back to back.
    for (int j = 0; j < 7; ++j) X[j] = costates0[j];
    X[7] = tauf;
    for (int k = 1; k < arcs(); ++k) {
        const int c = NodeColumn(k);
        for (int i = 0; i < OSC_DIM; ++i) X[c + i] = nodes[static_cast<std::size_t>(OSC_DIM * (k - 1) + i)];
        X[c + OSC_DIM] = tauf;
    }
}

void ExactShooting::InitialVector(const double* X, double z0[OSC_DIM]) const {
    for (int i = 0; i < OSC_STATE; ++i) z0[i] = start_[i];
    for (int j = 0; j < 7; ++j) z0[OSC_STATE + j] = X[j];
}

void ExactShooting::StartOf(int k, const double* X, double* z) const {
    if (k == 1) {
        InitialVector(X, z);
        return;
    }
    const int c = NodeColumn(k - 1);
    for (int i = 0; i < OSC_DIM; ++i) z[i] = X[c + i];
}

bool ExactShooting::Arc(const double* z, double duration, double* zEnd, double* phi) {
    ++integrations_;
    // The step limit comes from the arc's start and the drift parameter, and both runners take it
    // before either one integrates.
    const double hmax = OrbitStepLimit(z, equations_.parameters().drift);
    plainRunner_.maxStep(hmax);
    variationalRunner_.maxStep(hmax);
    try {
        double x = 0.0;
        if (!phi) {
            for (int i = 0; i < OSC_DIM; ++i) zEnd[i] = z[i];
            const long before = plainRunner_.totalRhs();
            const int code = plainRunner_.integrate(x, zEnd, duration, nullptr);
            rhs_ += plainRunner_.totalRhs() - before;
            return code == 1;
        }
        double* y = work_.data();
        std::fill(work_.begin(), work_.end(), 0.0);
        for (int i = 0; i < OSC_DIM; ++i) {
            y[i] = z[i];
            // Column i of the transition matrix starts at offset 14(1 + i), so phi comes out
            // column-major: entry (i, j) is phi[14 j + i].
            y[OSC_DIM * (1 + i) + i] = 1.0;  // Phi(0) = I
        }
        const long before = variationalRunner_.totalRhs();
        const int code = variationalRunner_.integrate(x, y, duration, nullptr);
        rhs_ += variationalRunner_.totalRhs() - before;
        for (int i = 0; i < OSC_DIM; ++i) zEnd[i] = y[i];
        for (int i = 0; i < OSC_DIM * OSC_DIM; ++i) phi[i] = y[OSC_DIM + i];
        return code == 1;
    } catch (const OsculatingDomainError&) {
        return false;
    }
}

bool ExactShooting::Terminal(const double* z, double* r) {
    // z goes into a zeroed 16-entry buffer, the size given to Evaluate throughout these files; the
    // constraint fills r[0..6] and H fills r[7].
    double y[16] = {};
    for (int i = 0; i < OSC_DIM; ++i) y[i] = z[i];
    try {
        constraint_.Evaluate(1.0, y, r);
        r[7] = equations_.Hamiltonian(z, 1.0);
    } catch (const OsculatingDomainError&) {
        return false;
    }
    for (int i = 0; i < 8; ++i)
        if (!std::isfinite(r[i])) return false;
    return true;
}

int ExactShooting::FCN(int n, const double* X, double* f) {
    const int N = arcs();
    double z[OSC_DIM], zEnd[OSC_DIM];
    for (int k = 1; k <= N; ++k) {
        StartOf(k, X, z);
        // Each arc uses its own copy of tau_f: X[7] for arc 1, and the copy stored with node k-1
        // otherwise.
        const double tauf = k == 1 ? X[7] : X[NodeColumn(k - 1) + OSC_DIM];
        // A non-positive or non-finite time, a failed arc or a failed terminal makes FCN return 1
        // with f only partly filled.
        if (!(tauf > 0.0) || !std::isfinite(tauf)) return 1;
        if (!Arc(z, (fractions_[k] - fractions_[k - 1]) * tauf, zEnd, nullptr)) return 1;
        if (k < N) {
            // Arc k < N fills rows 15(k-1) to 15(k-1)+14: 14 matching conditions and the agreement
            // of the next tau_f copy. The last arc's 8 terminal rows follow them, so the number of
            // rows equals the number of unknowns.
            const int r0 = kNodeWidth * (k - 1), c = NodeColumn(k);
            for (int i = 0; i < OSC_DIM; ++i) f[r0 + i] = zEnd[i] - X[c + i];
            f[r0 + OSC_DIM] = X[c + OSC_DIM] - tauf;
        } else {
            if (!Terminal(zEnd, f + kNodeWidth * (N - 1))) return 1;
            for (int i = 0; i < OSC_DIM; ++i) zEnd_[i] = zEnd[i];
        }
    }
    residualNorm_ = 0.0;
    // Max norm over all n residuals, read back through ResidualNorm.
    for (int i = 0; i < n; ++i) residualNorm_ = std::max(residualNorm_, std::fabs(f[i]));
    return 0;
}

int ExactShooting::JAC(int n, int ldjac, const double* X, double* a) {
    const int N = arcs();
    const bool band = band_;
    const int ml = options.ML, mu = options.MU;
    auto set = [&](int i, int j, double v) {
        // Band storage puts (i, j) at row ml + mu + i - j of column j; dense storage is row-major
        // with leading dimension ldjac.
        if (band)
            a[(ml + mu + i - j) + static_cast<long>(j) * ldjac] = v;
        else
            a[static_cast<long>(i) * ldjac + j] = v;
    };
    double z[OSC_DIM], zEnd[OSC_DIM], Fe[OSC_DIM];
    std::vector<double> phi(OSC_DIM * OSC_DIM);
    for (int k = 1; k <= N; ++k) {
        StartOf(k, X, z);
        const int tcol = k == 1 ? 7 : NodeColumn(k - 1) + OSC_DIM;
        const double tauf = X[tcol];
        const double ds = fractions_[k] - fractions_[k - 1];
        if (!(tauf > 0.0) || !Arc(z, ds * tauf, zEnd, phi.data())) return -1;
        try {
            equations_.Rates(zEnd, 1.0, Fe);
        } catch (const OsculatingDomainError&) {
            return -1;
        }
        // The unknowns of the arc's start: z index -> column (-1: fixed).
        int col[OSC_DIM];
        for (int i = 0; i < OSC_DIM; ++i)
            col[i] = k == 1 ? (i < OSC_STATE ? -1 : i - OSC_STATE) : NodeColumn(k - 1) + i;
        auto dEnd = [&](int i, int j) { return phi[static_cast<std::size_t>(j * OSC_DIM + i)]; };
        // In the matching rows, d zEnd / d z_start is phi, and d zEnd / d tau_f is ds times the
        // rates at the end; the next node's entries get -1, and the copy row gets +1 and -1.
        if (k < N) {
            const int r0 = kNodeWidth * (k - 1), c = NodeColumn(k);
            for (int i = 0; i < OSC_DIM; ++i) {
                for (int j = 0; j < OSC_DIM; ++j)
                    if (col[j] >= 0) set(r0 + i, col[j], dEnd(i, j));
                set(r0 + i, tcol, ds * Fe[i]);
                set(r0 + i, c + i, -1.0);
            }
            set(r0 + OSC_DIM, c + OSC_DIM, 1.0);
            set(r0 + OSC_DIM, tcol, -1.0);
            continue;
        }
        // d(terminal residuals)/d z_end: the constraint by central
        // differences (an algebraic function), H from the rates:
        // dH/dz = (-lambda', -lm', x', m').
        double D[8][OSC_DIM];
        double yp[16] = {}, ym[16] = {}, fp[7], fm[7];
        for (int m = 0; m < OSC_DIM; ++m) {
            for (int i = 0; i < OSC_DIM; ++i) yp[i] = ym[i] = zEnd[i];
            // A relative step: zEnd[m] = 0.01 gives h = 1e-7, and 50 gives 5e-6.
            const double h = 1e-7 * std::max(1.0, std::fabs(zEnd[m]));
            yp[m] += h;
            ym[m] -= h;
            constraint_.Evaluate(1.0, yp, fp);
            constraint_.Evaluate(1.0, ym, fm);
            for (int i = 0; i < 7; ++i) D[i][m] = (fp[i] - fm[i]) / (2.0 * h);
        }
        // The gradient of H comes from the rates: dH/dx = -lambda' and dH/dlambda = x', with the
        // mass pair at indices 6 and 13 handled the same way.
        for (int m = 0; m < 6; ++m) {
            D[7][m] = -Fe[OSC_STATE + m];
            D[7][OSC_STATE + m] = Fe[m];
        }
        D[7][6] = -Fe[13];
        D[7][13] = Fe[6];
        const int r0 = kNodeWidth * (N - 1);
        // By the chain rule, each terminal row times phi gives its entries for the start's
        // unknowns, and times ds * z' its entry for tau_f.
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < OSC_DIM; ++j) {
                if (col[j] < 0) continue;
                double s = 0.0;
                for (int m = 0; m < OSC_DIM; ++m) s += D[i][m] * dEnd(m, j);
                set(r0 + i, col[j], s);
            }
            double s = 0.0;
            for (int m = 0; m < OSC_DIM; ++m) s += D[i][m] * ds * Fe[m];
            set(r0 + i, tcol, s);
        }
    }
    (void)n;
    return 0;
}

int ExactShooting::Solve(double* X, double rtol, int maxIterations, int printLevel,
                         int nonlinearity) {
    const int n = unknowns();
    NleqOptions o;
    o.JACGEN = 1;
    // Band storage once it is the smaller (NLEQ1's work space holds a full
    // matrix in any case, and 2 ML + MU + 1 = 65 rows of band).
    band_ = n >= 100;
    o.MSTOR = band_ ? 1 : 0;
    o.ML = band_ ? 21 : 0;
    o.MU = band_ ? 22 : 0;
    o.NITMAX = maxIterations;
    o.MPRERR = printLevel > 0 ? 2 : 0;
    o.MPRMON = printLevel;
    o.MPRSOL = 0;
    o.NONLIN = nonlinearity;
    options = o;
    // Lower bounds of the unknowns' scales: elements and masses of order 1,
    // costates of order 1e-3 and more, longitudes of order 1.
    std::vector<double> xscal(n, 1e-3);
    xscal[7] = std::max(1e-6, std::fabs(X[7]));
    for (int k = 1; k < arcs(); ++k) {
        const int c = NodeColumn(k);
        for (int i = 0; i < OSC_STATE; ++i) xscal[c + i] = 1e-2;
        xscal[c + 5] = 1.0;
        xscal[c + OSC_DIM] = xscal[7];
    }
    return nleq1(n, X, xscal.data(), rtol, o);
}

}  // namespace qv
