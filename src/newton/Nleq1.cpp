// NLEQ1: Deuflhard's damped affine-invariant Newton method (version 2.3).
//
// The driver checks and completes the options, prints the banner, the option
// summary and the statistics; the iteration computes ordinary Newton
// corrections from a new or rank-1 updated Jacobian, predicts the damping
// factor a priori and searches it with the natural monotonicity test on the
// simplified correction and an a-posteriori (corrector) estimate.  All state
// lives in the caller's work arrays so that the one-step mode can resume.
//
// The iteration (class Iteration) is one function per stage, numbered as
// the steps of an iteration: 1 scaling, 2 rank-1 decision, 3 Jacobian,
// 4 its scaling, 5 right-hand side, 6 factorisation, 7 ordinary correction,
// 8 its levels, 9 a-priori damping factor, 10 order monitor, 11 monitor
// line, 12 damping loop (trial points, simplified correction, a-posteriori
// factor, monotonicity test), 13 accepted step, 14 rejected step; and one
// function per stopping reason, which sets IERR and the message printed at
// the end.
#include "newton/Nleq1.h"
#include "messages/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "newton/LinearSolvers.h"

namespace newton {

namespace {

// Scalars of the iteration kept in RWK (positions 1..60; 20..29 are inputs).
enum RwkPos {
    R_FC = 1,      // current damping factor
    R_FCA = 2,     // damping factor of the previous step
    R_FCKEEP = 3,  // damping factor of the last accepted step
    R_FCPRI = 4,   // a-priori damping factor
    R_DMYCOR = 5,  // unbounded corrector factor
    R_FCNUMP = 6,  // numerator of the a-priori estimate
    R_SUMX = 7,    // squared norm of the scaled ordinary correction
    R_SUMXA = 8,   // squared norm of the scaled simplified correction
    R_CONV = 9,    // largest scaled ordinary correction component
    R_DLEVF = 10,  // RMS of F at the iterate
    R_NORMX = 11,  // RMS of the scaled ordinary correction
    R_DXNRM = 12,
    R_DXANRM = 13,
    R_DLEVFN = 14,  // RMS of F at the last trial point
    R_FCREDU = 15,  // damping factor set by the last corrector reduction
    R_ALPHA = 16,   // observed convergence order
    R_ALPHAE = 17,  // mean (posterior) order
    R_CALPHA = 18,
    R_CALPHP = 19,
    R_FCBND = 20,
    R_FCSTART = 21,
    R_FCMIN = 22,
    R_SIGMA = 23,
    R_SIGMA2 = 24,
    R_AJDEL = 26,
    R_AJMIN = 27,
    R_ETADIF = 28,
    R_ETAINI = 29,
    R_CLIN = 30,   // linear rate of the last iteration
    R_CLINP = 31,  // linear rate of the iteration before
    R_ALPHAM = 32,
    R_NX0 = 33,  // last three values of Normx, newest first
    R_NX1 = 34,
    R_NX2 = 35,
    R_ARRAYS = 61  // first position of the iteration's arrays
};

// Integer state of the iteration kept in IWK.
enum IwkPos {
    I_NEW = 40,     // consecutive rank-1 steps
    I_ICONV = 41,   // convergence-order state
    I_QGENJ = 42,   // a new Jacobian is required
    I_QMSTOP = 43,  // the next failed monotonicity test ends the iteration
};

struct Params {
    int n, m1, m2, ml, mu, mstor, jacgen, iscal, nonlin, nbroy, nbroyStore, nitmax, iormon;
    int mprerr, mprmon, mprsol;
    bool qsucc, onestep, qrank1, qordi, qsimpl, qnscal, qbdamp;
    double rtol;
    int liwk;
};

// Minimum that ignores a NaN first argument: damping factors computed from
// non-finite corrections fall back to the bound instead of poisoning FC.
inline double minOr(double a, double bound) { return a < bound ? a : bound; }

// Root mean square over n of the relative changes (FU_i - F_i) / max(|FU_i|,
// |F_i|) for i in [i0, i1], terms whose maximum is 0 omitted: how much a
// difference-Jacobian column moved the residual (feedback strategy).
double relativeChange(const double* F, const double* FU, int i0, int i1, int n) {
    double sum = 0.0;
    for (int i = i0; i <= i1; ++i) {
        const double h = std::max(std::fabs(FU[i]), std::fabs(F[i]));
        if (h != 0.0) {
            const double r = (FU[i] - F[i]) / h;
            sum += r * r;
        }
    }
    return std::sqrt(sum / n);
}

double rms(int n, const double* v) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += v[i] * v[i];
    return std::sqrt(s / n);
}

// One line of the solution output: iteration, the components, the levels.
void printSolutionLine(long it, int n, const double* v, double dlevf, double normx) {
    qv::print(" %5ld\n", it);
    qv::print("            ");
    for (int i = 0; i < n; ++i) qv::print("%18.10f ", v[i]);
    qv::print("\n            %18.10g %18.10g\n", dlevf, normx);
}

void printTrialLine(long it, double dlevf, char marker, double normxa, double fc) {
    qv::print("      %4d     %10.3g    %c %10.3g      %7.5f\n", (int)it, dlevf, marker, normxa, fc);
}

// Puts a perturbed component back when the scope of a difference-Jacobian
// evaluation ends, also when FCN throws.
struct RestoreSlot {
    double* slot;
    double value;
    ~RestoreSlot() { *slot = value; }
};

// The Newton iteration on completed options.  Every quantity that lives from
// one iteration to the next is kept in the work arrays (the references
// below), so that a successive call of the one-step mode resumes it; the
// members without a work-array place live for one call.
class Iteration {
public:
    Iteration(NonLinearEquationSolver& p, const Params& P, double* x, double* xscal, int* iopt,
              int* iwk, double* rwk);
    // The code IERR; 0 also after one iteration of the one-step mode.
    int run();

private:
    // How the damping loop of an iteration ended.
    enum class Trial { Accepted, Rejected, Ended };

    // -- Stages of an iteration, in their order.
    void start();
    void computeScaling();
    void printScaling() const;
    void decideRank1();
    bool evaluateJacobian();
    bool userJacobian();
    bool differenceJacobianColumns();
    bool feedbackJacobian();
    bool bandDifferenceJacobian();
    double increment(int k, double u) const;
    bool adaptPerturbation(int k, double sumd);
    void scaleJacobian();
    void scaleFullJacobian();
    void scaleBandJacobian();
    bool factorise();
    bool ordinaryCorrection();
    void broydenCorrection();
    void correctionLevels();
    void aprioriDamping();
    bool monitorOrder(bool repeated);
    void printOrderMonitor() const;
    void printIterationLine() const;
    Trial dampingLoop();
    bool reduceAfterFcnFailure(int rc);
    Trial ordinaryNewtonTrial();
    bool simplifiedCorrection();
    double correctorFactor();
    Trial monotonicityFailed(double fccor, int& nred);
    void increaseFactor(double fccor);
    bool acceptStep();
    void printAcceptedStep() const;
    void rejectStep(double fcaStart);
    void restoreStep();
    void finish();
    void solutionExit();
    void printFinalSolution() const;

    // -- Stopping reasons: each sets IERR and the message printed at the end
    // (at MPRERR >= 1).
    void solved() { ierr = NLEQ1_SOLVED; }
    void singularJacobian(int info);
    void iterationLimitReached();
    void dampingFactorTooSmall(double fc);
    void monotonicityFailedAfterSuperlinearConvergence();
    void quadraticConvergenceSlowedDown();
    void superlinearConvergenceNotEstablished();
    void linearSolverFactorisationFailed(int code);
    void linearSolverSolutionFailed(int code);
    void residualFunctionFailed(int code);
    void jacobianFunctionFailed(int code);
    void stop(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

    NonLinearEquationSolver& p;
    const Params& P;
    const int n;
    double* const x;
    double* const xscal;
    int* const iopt;
    const double epmach, small;

    // Completed constants.
    const double fcstart, fcmin, fcmin2, sigma, sigma2, fcbnd, rtol, rsmall;
    const double ajdel, ajmin, etadif, etaini, etamin, etamax;

    // Arrays (in RWK and IWK).
    double *const A, *const XA, *const F, *const FA, *const XW, *const FW, *const DX, *const DXQ,
        *const DXQA, *const T1, *const T2, *const T3, *const FU;
    double* const DXSAVE;  // Broyden storage, P.nbroy columns of n
    double* const ETA;
    int* const ipvt;

    // Counters and state in IWK.
    int &NITER, &NCORR, &NFCN, &NJAC, &NFCNJ, &NREJR1, &IFAIL, &NEW, &ICONV, &QGENJ, &QMSTOP;
    // Scalars in RWK.
    double &FC, &FCA, &FCKEEP, &FCPRI, &DMYCOR, &FCNUMP, &SUMX, &SUMXA, &CONV, &DLEVF, &NORMX,
        &DXNRM, &DXANRM, &DLEVFN, &FCREDU, &ALPHA, &ALPHAE, &CALPHA, &CALPHP, &CLIN, &CLINP,
        &ALPHAM, &NX0, &NX1, &NX2;

    // Perturbed points, their residuals and codes, and the steps of the plain
    // difference Jacobian (full storage).
    std::vector<double> columnPoints, columnResiduals, columnSteps;
    std::vector<int> columnCodes;

    int ierr = 0;
    char stopMessage[256] = "";  // the text of the stopping reason
    bool repeat = false;  // repeating an iteration after a rejected rank-1 step
    bool newJac = false;  // this iteration has a new Jacobian
    double fcnumk = 0.0;  // SUMX of this iteration (the corrector's numerator)
};

Iteration::Iteration(NonLinearEquationSolver& p_, const Params& P_, double* x_, double* xscal_,
                     int* iopt_, int* iwk, double* rwk)
    : p(p_),
      P(P_),
      n(P_.n),
      x(x_),
      xscal(xscal_),
      iopt(iopt_),
      epmach(p_.epmach),
      small(p_.small),
      fcstart(rwk[R_FCSTART]),
      fcmin(rwk[R_FCMIN]),
      fcmin2(fcmin * fcmin),
      sigma(rwk[R_SIGMA]),
      sigma2(rwk[R_SIGMA2]),
      fcbnd(rwk[R_FCBND]),
      rtol(P_.rtol),
      rsmall(std::sqrt(10.0 * rtol)),
      ajdel(rwk[R_AJDEL] > small ? rwk[R_AJDEL] : std::sqrt(10.0 * epmach)),
      ajmin(rwk[R_AJMIN]),
      etadif(rwk[R_ETADIF] > small ? rwk[R_ETADIF] : 1e-6),
      etaini(rwk[R_ETAINI] > small ? rwk[R_ETAINI] : 1e-6),
      etamin(std::pow(10.0 * epmach, 0.75)),
      etamax(std::pow(10.0 * epmach, 0.25)),
      A(rwk + R_ARRAYS),
      XA(A + (long)P_.m1 * n),
      F(XA + n),
      FA(F + n),
      XW(FA + n),
      FW(XW + n),
      DX(FW + n),
      DXQ(DX + n),
      DXQA(DXQ + n),
      T1(DXQA + n),
      T2(T1 + n),
      T3(T2 + n),
      FU(T3 + n),
      DXSAVE(FU + n),
      ETA(DXSAVE + (long)P_.nbroyStore * n),
      ipvt(iwk + IWK_PIVOTS),
      NITER(iwk[IWK_NITER]),
      NCORR(iwk[IWK_NCORR]),
      NFCN(iwk[IWK_NFCN]),
      NJAC(iwk[IWK_NJAC]),
      NFCNJ(iwk[IWK_NFCNJ]),
      NREJR1(iwk[IWK_NREJR1]),
      IFAIL(iwk[IWK_IFAIL]),
      NEW(iwk[I_NEW]),
      ICONV(iwk[I_ICONV]),
      QGENJ(iwk[I_QGENJ]),
      QMSTOP(iwk[I_QMSTOP]),
      FC(rwk[R_FC]),
      FCA(rwk[R_FCA]),
      FCKEEP(rwk[R_FCKEEP]),
      FCPRI(rwk[R_FCPRI]),
      DMYCOR(rwk[R_DMYCOR]),
      FCNUMP(rwk[R_FCNUMP]),
      SUMX(rwk[R_SUMX]),
      SUMXA(rwk[R_SUMXA]),
      CONV(rwk[R_CONV]),
      DLEVF(rwk[R_DLEVF]),
      NORMX(rwk[R_NORMX]),
      DXNRM(rwk[R_DXNRM]),
      DXANRM(rwk[R_DXANRM]),
      DLEVFN(rwk[R_DLEVFN]),
      FCREDU(rwk[R_FCREDU]),
      ALPHA(rwk[R_ALPHA]),
      ALPHAE(rwk[R_ALPHAE]),
      CALPHA(rwk[R_CALPHA]),
      CALPHP(rwk[R_CALPHP]),
      CLIN(rwk[R_CLIN]),
      CLINP(rwk[R_CLINP]),
      ALPHAM(rwk[R_ALPHAM]),
      NX0(rwk[R_NX0]),
      NX1(rwk[R_NX1]),
      NX2(rwk[R_NX2]) {
    const bool columnsTogether = P.jacgen == 2 && P.mstor == 0;
    columnPoints.resize(columnsTogether ? (std::size_t)n * n : 0);
    columnResiduals.resize(columnsTogether ? (std::size_t)n * n : 0);
    columnSteps.resize(columnsTogether ? n : 0);
    columnCodes.resize(columnsTogether ? n : 0);
}

int Iteration::run() {
    if (!P.qsucc) start();
    while (ierr == 0) {
        // 1. Scaling and 2. rank-1 decision (not when repeating a step).
        if (!repeat) {
            if (NITER == 0)
                for (int i = 0; i < n; ++i) XA[i] = x[i];
            computeScaling();
            if (P.mprmon >= 6) printScaling();
            if (NITER > 0) decideRank1();
        }
        const bool repeated = repeat;
        repeat = false;

        // 3. to 8. The Jacobian and the ordinary Newton correction.
        newJac = false;
        if ((QGENJ != 0 || NITER == 0) && !(P.qsimpl && NITER > 0)) {
            if (!evaluateJacobian()) break;
        } else if (!P.qsimpl) {
            ++NEW;
        }
        if (newJac) scaleJacobian();
        for (int i = 0; i < n; ++i) {
            FA[i] = F[i];
            T1[i] = FW[i] * F[i];
        }
        if (newJac && !factorise()) break;
        if (!ordinaryCorrection()) break;
        correctionLevels();

        // 9. to 11. The damping factor predicted, the order monitor, the line.
        if (NITER > 0 && NEW == 0 && P.nonlin != 1 && !P.qordi) aprioriDamping();
        if (P.iormon >= 2 && !monitorOrder(repeated)) break;
        if (P.mprmon >= 2) printIterationLine();

        // 12. to 14. The damping loop and its outcome.
        const double fcaStart = FCA;
        const Trial trial = dampingLoop();
        if (trial == Trial::Accepted) {
            if (!acceptStep()) break;
            if (P.onestep) {
                iopt[1] = 1;
                return 0;
            }
            continue;
        }
        if (trial == Trial::Ended) break;  // solution or failure exit from the damping loop
        rejectStep(fcaStart);
        if (ierr != 0) break;
        repeat = true;
    }
    finish();
    return ierr;
}

// ---------------------------------------------------------------- start and scaling

void Iteration::start() {
    FC = std::min(std::max(fcstart, fcmin), 1.0);
    if (P.jacgen == 3)
        for (int i = 0; i < n; ++i) ETA[i] = etaini;
    NITER = NCORR = NFCN = NJAC = NFCNJ = NREJR1 = IFAIL = 0;
    NEW = 0;
    for (int i = 0; i < n; ++i) XA[i] = x[i];
    computeScaling();  // so that xscal receives a sound scaling on any exit
    if (P.mprmon >= 2) {
        qv::print("******************************************************************\n");
        qv::print("        It        Normf           Normx         Damp.Fct.   New\n");
    }
    SUMX = SUMXA = CONV = NORMX = DXNRM = DXANRM = 0.0;
    DLEVF = DLEVFN = 0.0;
    const int rc = p.FCN(n, x, F);
    ++NFCN;
    FCA = FC;
    FCKEEP = FC;
    FCPRI = FC;
    DMYCOR = 0.0;
    FCNUMP = 0.0;
    FCREDU = 1.0;
    ICONV = 0;
    QMSTOP = 0;
    QGENJ = 1;
    ALPHA = ALPHAE = CALPHA = CALPHP = CLIN = CLINP = ALPHAM = 0.0;
    NX0 = NX1 = NX2 = 0.0;
    if (rc != 0)
        residualFunctionFailed(rc);
    else
        DLEVF = rms(n, F);
}

void Iteration::computeScaling() {
    for (int i = 0; i < n; ++i) {
        if (P.iscal == 1) {
            XW[i] = xscal[i];
        } else {
            XW[i] = std::max(xscal[i], std::max(0.5 * (std::fabs(x[i]) + std::fabs(XA[i])), small));
        }
    }
}

void Iteration::printScaling() const {
    qv::print(" \n");
    qv::print(" ++++++++++++++++++++++++++++++++++++++++++\n");
    qv::print("      X-components   Scaling-components    \n");
    for (int i = 0; i < n; ++i) qv::print("  %18.10f   %18.10f\n", x[i], XW[i]);
    qv::print(" ++++++++++++++++++++++++++++++++++++++++++\n");
    qv::print(" \n");
}

// Whether the next correction may come from a rank-1 update of the Jacobian,
// from how the last step's damping factor compared with its prediction; the
// numerator of the next a-priori estimate.
void Iteration::decideRank1() {
    for (int i = 0; i < n; ++i) DXQ[i] = DXQA[i];
    if (P.qordi) return;
    double fcnump = 0.0, fcdnm = 0.0;
    const double th = FC - 1.0;
    for (int i = 0; i < n; ++i) {
        const double d = DX[i] / XW[i];
        fcnump += d * d;
        const double e = (DXQ[i] + th * DX[i]) / XW[i];
        fcdnm += e * e;
    }
    FCNUMP = fcnump;
    if (std::fabs(FC - FCPRI) <= epmach) {
        // The predicted factor was accepted unchanged: a rank-1 update
        // suffices while the contraction is strong.
        const bool rank1 =
            FC >= 1.0 && FCA >= 1.0 && DMYCOR > FC * sigma && P.qrank1 && NEW + 2 <= P.nbroy;
        QGENJ = rank1 ? 0 : 1;
        FCA = FC;
    } else {
        DMYCOR = fcdnm > 0.0 ? FCA * FCA * 0.5 * std::sqrt(FCNUMP / fcdnm) : 1e35;
        if (P.nonlin == 4) DMYCOR *= 0.5;
        const double fccor = minOr(DMYCOR, 1.0);
        if (P.mprmon >= 5) {
            qv::print(" +++ aposteriori estimate +++\n");
            qv::print(" FCCOR  = %18.10g  FC     = %18.10g\n", fccor, FC);
            qv::print(" DMYCOR = %18.10g  FCNUMP = %18.10g\n", DMYCOR, FCNUMP);
            qv::print(" FCDNM  = %18.10g\n", fcdnm);
            qv::print(" ++++++++++++++++++++++++++++\n");
        }
        FCA = std::max(fcmin, std::min(FC, fccor));
        QGENJ = 1;
    }
    double sq = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = DXQ[i] / XW[i];
        sq += d * d;
    }
    FCNUMP *= sq;
}

// ---------------------------------------------------------------- the Jacobian

// 3. A new Jacobian in A; false when its evaluation failed (IERR set).
bool Iteration::evaluateJacobian() {
    NEW = 0;
    newJac = true;
    if (P.jacgen == 1) return userJacobian();
    if (P.mstor == 0 && P.jacgen == 2) return differenceJacobianColumns();
    if (P.mstor == 0) return feedbackJacobian();
    return bandDifferenceJacobian();
}

bool Iteration::userJacobian() {
    std::fill(A, A + (long)P.m1 * n, 0.0);
    const int rc = p.JAC(n, P.m1, x, A);
    ++NJAC;
    if (rc < 0) {
        jacobianFunctionFailed(rc);
        return false;
    }
    return true;
}

// Difference-Jacobian increment of unknown k, with the sign of x_k: from the
// feedback perturbation ETA_k, or relative to the size of x_k.
double Iteration::increment(int k, double u) const {
    if (P.jacgen != 3) return DifferenceIncrement(u, XW[k], ajdel, ajmin);
    const double d = std::fabs(XW[k] * ETA[k]);
    return u < 0.0 ? -d : d;
}

// Feedback strategy: adapts ETA_k to the observed relative change sumd of the
// residual; true when the column is to be computed once more.
bool Iteration::adaptPerturbation(int k, double sumd) {
    if (!(sumd > 0.0)) return false;
    ETA[k] = std::min(etamax, std::max(etamin, std::sqrt(etadif / sumd) * ETA[k]));
    return !(CONV < 0.1 || sumd >= etamin);
}

// Difference Jacobian: the n perturbed points do not depend on each other's
// residuals, so the problem gets them together (FCNColumns) and may evaluate
// them concurrently.  The same points and columns as one FCN call per column.
bool Iteration::differenceJacobianColumns() {
    const DifferenceJacobianWork work{columnPoints.data(), columnResiduals.data(),
                                      columnSteps.data(), columnCodes.data()};
    const int rc = DifferenceJacobian(p, n, x, F, XW, ajdel, ajmin, A, P.m1, work, NFCNJ);
    if (rc != 0) {
        residualFunctionFailed(rc);
        return false;
    }
    ++NJAC;
    return true;
}

// Difference Jacobian with feedback, one column per FCN call (a column may be
// computed again with an adapted step).
bool Iteration::feedbackJacobian() {
    for (int k = 0; k < n; ++k) {
        bool firstPass = true;
        for (;;) {
            const double u = x[k];
            const double d = increment(k, u);
            int rc;
            {
                RestoreSlot guard{&x[k], u};
                x[k] = u + d;
                rc = p.FCN(n, x, FU);
            }
            ++NFCNJ;
            if (rc != 0) {
                residualFunctionFailed(rc);
                return false;
            }
            for (int i = 0; i < n; ++i) A[i * P.m1 + k] = (FU[i] - F[i]) / d;
            if (P.jacgen == 3 && firstPass) {
                firstPass = false;
                const double sumd = relativeChange(F, FU, 0, n - 1, n);
                if (adaptPerturbation(k, sumd)) continue;  // once more, new step
            }
            break;
        }
    }
    ++NJAC;
    return true;
}

// Band difference Jacobian: columns M2 apart touch disjoint rows and are
// perturbed together, one FCN call per group.
bool Iteration::bandDifferenceJacobian() {
    std::fill(A, A + (long)P.m1 * n, 0.0);
    const int off = P.ml + P.mu;
    for (int g = 0; g < std::min(P.m2, n); ++g) {
        bool firstPass = true;
        for (;;) {
            for (int k = g; k < n; k += P.m2) {
                T3[k] = x[k];
                T2[k] = increment(k, x[k]);
            }
            int rc;
            try {
                for (int k = g; k < n; k += P.m2) x[k] = T3[k] + T2[k];
                rc = p.FCN(n, x, FU);
            } catch (...) {
                for (int k = g; k < n; k += P.m2) x[k] = T3[k];
                throw;
            }
            for (int k = g; k < n; k += P.m2) x[k] = T3[k];
            ++NFCNJ;
            if (rc != 0) {
                residualFunctionFailed(rc);
                return false;
            }
            bool again = false;
            for (int k = g; k < n; k += P.m2) {
                const int i0 = std::max(0, k - P.mu);
                const int i1 = std::min(n - 1, k + P.ml);
                for (int i = i0; i <= i1; ++i) A[(off + i - k) + (long)k * P.m1] = (FU[i] - F[i]) / T2[k];
                if (P.jacgen == 3 && firstPass) {
                    const double sumd = relativeChange(F, FU, i0, i1, n);
                    if (adaptPerturbation(k, sumd)) again = true;
                }
            }
            if (P.jacgen == 3 && firstPass && again) {
                firstPass = false;
                continue;
            }
            break;
        }
    }
    ++NJAC;
    return true;
}

// 4. Column scaling by -XW and row scaling of a new Jacobian.
void Iteration::scaleJacobian() {
    if (P.mstor == 0)
        scaleFullJacobian();
    else
        scaleBandJacobian();
}

void Iteration::scaleFullJacobian() {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) A[i * P.m1 + j] *= -XW[j];
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        if (!P.qnscal)
            for (int j = 0; j < n; ++j) s = std::max(s, std::fabs(A[i * P.m1 + j]));
        FW[i] = s > 0.0 ? 1.0 / s : 1.0;
        if (FW[i] != 1.0)
            for (int j = 0; j < n; ++j) A[i * P.m1 + j] *= FW[i];
    }
}

void Iteration::scaleBandJacobian() {
    const int off = P.ml + P.mu;
    for (int j = 0; j < n; ++j) {
        double* col = A + (long)j * P.m1;
        for (int r = 0; r < P.ml; ++r) col[r] = 0.0;  // fill-in rows
        const int i0 = std::max(0, j - P.mu);
        const int i1 = std::min(n - 1, j + P.ml);
        for (int i = i0; i <= i1; ++i) col[off + i - j] *= -XW[j];
    }
    for (int i = 0; i < n; ++i) {
        const int j0 = std::max(0, i - P.ml);
        const int j1 = std::min(n - 1, i + P.mu);
        double s = 0.0;
        if (!P.qnscal)
            for (int j = j0; j <= j1; ++j) s = std::max(s, std::fabs(A[(off + i - j) + (long)j * P.m1]));
        FW[i] = s > 0.0 ? 1.0 / s : 1.0;
        if (FW[i] != 1.0)
            for (int j = j0; j <= j1; ++j) A[(off + i - j) + (long)j * P.m1] *= FW[i];
    }
}

// 6. Factorisation of a new Jacobian; false on failure (IERR set).
bool Iteration::factorise() {
    const int freeInt = P.liwk - 50;
    if (freeInt < n) {
        if (P.mprerr >= 1)
            qv::print(" Insuffient workspace for linear solver. at least needed more needed :  Integer workspace : %4d\n",
                      n - freeInt);
        linearSolverFactorisationFailed(-1);
        return false;
    }
    const int rc = N1FACT(n, P.m1, P.ml, P.mu, A, ipvt, P.mstor);
    if (rc != 0) {
        singularJacobian(rc);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the correction

// 7. The ordinary Newton correction, scaled, in T1 (from a rank-1 update or
// the factors); false when the solver failed (IERR set).
bool Iteration::ordinaryCorrection() {
    if (NEW > 0) {
        broydenCorrection();
        return true;
    }
    const int rc = N1SOLV(n, P.m1, P.ml, P.mu, A, T1, ipvt, P.mstor);
    if (rc != 0) {
        linearSolverSolutionFailed(rc);
        return false;
    }
    return true;
}

// Broyden step: the correction of the updated Jacobian follows from the last
// simplified correction without a new factorisation.
void Iteration::broydenCorrection() {
    double num = 0.0, den = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w2 = XW[i] * XW[i];
        num += DX[i] * DXQA[i] / w2;
        den += DX[i] * DX[i] / w2;
    }
    const double a = num / den;
    for (int i = 0; i < n; ++i) T1[i] = (DXQA[i] + (FCA - 1.0) * a * DX[i]) / (1.0 - a);
    if (NEW == 1)
        for (int i = 0; i < n; ++i) DXSAVE[i] = DX[i];
    double* save = DXSAVE + (long)NEW * n;
    for (int i = 0; i < n; ++i) {
        save[i] = T1[i];
        DX[i] = T1[i];
        T1[i] = T1[i] / XW[i];
    }
}

// 8. Levels of the ordinary correction.
void Iteration::correctionLevels() {
    if (NEW == 0)
        for (int i = 0; i < n; ++i) DX[i] = T1[i] * XW[i];
    CONV = 0.0;
    SUMX = 0.0;
    for (int i = 0; i < n; ++i) {
        CONV = std::max(CONV, std::fabs(T1[i]));
        SUMX += T1[i] * T1[i];
    }
    DLEVF = rms(n, F);
    for (int i = 0; i < n; ++i) XA[i] = x[i];
    NORMX = std::sqrt(SUMX / n);
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += (DX[i] / XW[i]) * (DX[i] / XW[i]);
    DXNRM = std::sqrt(s / n);
    fcnumk = SUMX;
}

// 9. The a-priori damping factor, from the change of the correction since the
// last step.
void Iteration::aprioriDamping() {
    double fcdnm = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = (DX[i] - DXQ[i]) / XW[i];
        fcdnm += d * d;
    }
    fcdnm *= SUMX;
    double dmypri;
    if (fcdnm > fcmin2 * FCNUMP || (P.nonlin == 4 && 4.0 * fcdnm > FCA * FCA * FCNUMP)) {
        dmypri = FCA * std::sqrt(FCNUMP / fcdnm);
        FCPRI = P.nonlin == 4 ? minOr(0.5 * dmypri, 1.0) : minOr(dmypri, 1.0);
    } else {
        FCPRI = 1.0;
        dmypri = -1.0;
    }
    if (P.mprmon >= 5) {
        qv::print(" +++ apriori estimate +++', \n");
        qv::print(" FCPRI  = %18.10g  FC     = %18.10g\n", FCPRI, FC);
        qv::print(" FCA    = %18.10g  DMYPRI = %18.10g\n", FCA, dmypri);
        qv::print(" FCNUMP = %18.10g  FCDNM  = %18.10g\n", FCNUMP, fcdnm);
        qv::print(" ++++++++++++++++++++++++\n");
    }
    FC = std::max(FCPRI, fcmin);
    if (P.qbdamp) {
        if (FC > fcbnd * FCA) {
            FC = fcbnd * FCA;
            if (P.mprmon >= 4) qv::print(" *** incr. rest. act. (a prio) ***\n");
        }
        if (FC < FCA / fcbnd) {
            FC = FCA / fcbnd;
            if (P.mprmon >= 4) qv::print(" *** decr. rest. act. (a prio) ***\n");
        }
    }
}

// ---------------------------------------------------------------- order monitor

// 10. The observed convergence order from the last three correction norms;
// false when the slowdown ends the iteration (IORMON 3).
bool Iteration::monitorOrder(bool repeated) {
    if (!repeated) {
        NX2 = NX1;
        NX1 = NX0;
    }
    NX0 = NORMX < epmach ? small : NORMX;
    const double fcmon = std::min(FCREDU, FC);
    if (std::fabs(fcmon - 1.0) <= epmach) {
        ICONV = std::max(ICONV, 1);
    } else if (fcmon < 1.0) {
        ICONV = 0;
        QMSTOP = 0;
        ALPHAE = 0.0;
    }
    if (NITER >= 1) {
        if (!repeated) CLINP = CLIN;
        CLIN = NX0 / NX1;
    }
    if (ICONV >= 1 && NITER > 1) {
        if (CLINP <= 0.95) {
            ALPHA = std::log(CLIN) / std::log(CLINP);
            ALPHAE = ALPHAE != 0.0 ? 0.5 * (ALPHA + ALPHAE) : ALPHA;
            CALPHP = CALPHA;
            if (ALPHA != 0.0) CALPHA = NX1 / std::pow(NX2, ALPHA);
            ALPHAM = std::min(ALPHA, ALPHAE);
            if (ALPHAM > 1.8)
                ICONV = 3;
            else if (ALPHAM >= 1.2 && ICONV == 1)
                ICONV = 2;
        }
        if (P.mprmon >= 4) printOrderMonitor();
    }
    if (ICONV >= 2 && ALPHAM < 0.9) {
        if (P.iormon == 3) {
            quadraticConvergenceSlowedDown();
            return false;
        }
        QMSTOP = 1;
    }
    return true;
}

void Iteration::printOrderMonitor() const {
    qv::print(" ** ICONV: %d  ALPHA: %9.2f\n", ICONV, ALPHA);
    qv::print("    CONST-ALPHA: %9.2f  CONST-LIN: %9.2f **\n", CALPHA, CLIN);
    qv::print(" ** ALPHA-POST: %9.2f CHECK: %9.2f", ALPHAE,
              std::sqrt(CALPHP * CALPHA) * std::pow(NX1, ALPHAE) - NX0);
    qv::print("*************************\n");
}

// 11. The monitor line of the iteration.
void Iteration::printIterationLine() const {
    if (P.mprmon >= 3 || NITER == 0)
        qv::print("      %4d     %10.3g      %10.3g                 %2d\n", NITER, DLEVF, NORMX, NEW);
    else
        qv::print("      %4d     %10.3g      %10.3g      %7.5f    %2d\n", NITER, DLEVF, NORMX, FCKEEP, NEW);
}

// ---------------------------------------------------------------- damping loop

// 12. Trial points x = XA + FC DX until one passes the natural monotonicity
// test (Accepted), the step is given up (Rejected), or the iteration ends
// (Ended: solved, or IERR set).
Iteration::Trial Iteration::dampingLoop() {
    bool corrected = false;
    int nred = 0;
    FCREDU = 1.0;
    for (;;) {
        for (int i = 0; i < n; ++i) x[i] = XA[i] + FC * DX[i];
        if (P.nonlin == 1) {
            solved();  // linear problem: the full step is the solution
            return Trial::Ended;
        }
        const int rc = p.FCN(n, x, F);
        ++NFCN;
        if (rc < 0) {
            residualFunctionFailed(rc);
            restoreStep();
            return Trial::Ended;
        }
        if (rc == 1 || rc == 2) {
            if (reduceAfterFcnFailure(rc)) continue;
            return Trial::Ended;
        }
        if (P.qordi) return ordinaryNewtonTrial();
        if (!simplifiedCorrection()) return Trial::Ended;

        if (DXANRM <= rtol && DXNRM <= rsmall && std::fabs(FC - 1.0) <= epmach) {
            DLEVF = DLEVFN;
            solved();
            return Trial::Ended;
        }
        const double fccor = correctorFactor();
        // Natural monotonicity test; a non-finite correction fails it.
        if (!(SUMXA <= SUMX)) {
            const Trial t = monotonicityFailed(fccor, nred);
            if (t != Trial::Accepted) return t;
            corrected = true;
            continue;
        }
        // The corrector allows a much larger factor than the one tried.
        if (!corrected && fccor > sigma2 * FC) {
            increaseFactor(fccor);
            corrected = true;
            continue;
        }
        FCA = FC;
        return Trial::Accepted;
    }
}

// FCN could not be evaluated at the trial point (code 1 or 2): true when the
// trial is to be repeated with a smaller factor, false when the iteration
// ends (IERR set, the step undone).
bool Iteration::reduceAfterFcnFailure(int rc) {
    if (P.qordi) {
        residualFunctionFailed(rc);
        restoreStep();
        return false;
    }
    const double fred = rc == 1 ? 0.5 : F[0];
    if (!(fred > 0.0 && fred < 1.0)) {
        residualFunctionFailed(rc);
        restoreStep();
        return false;
    }
    if (P.mprmon >= 2)
        qv::print("FCN could not be evaluated  %ld %7.5f    %2ld\n", (long)NITER, FC, (long)NEW);
    double fcnew = FC * fred;
    if (FC > fcmin) fcnew = std::max(fcnew, fcmin);
    if (P.qbdamp && fcnew < FC / fcbnd) {
        fcnew = FC / fcbnd;
        if (P.mprmon >= 4) qv::print(" *** decr. rest. act. (FCN redu.) ***\n");
    }
    // A factor that cannot decrease (bounding factor 1) would retry the same
    // point forever: treat it like one below FCMIN.
    if (fcnew < fcmin || !(fcnew < FC)) {
        dampingFactorTooSmall(fcnew);
        restoreStep();
        return false;
    }
    FC = fcnew;
    return true;
}

// Ordinary Newton: the full step is taken without a monotonicity test.
Iteration::Trial Iteration::ordinaryNewtonTrial() {
    DLEVFN = rms(n, F);
    if (DXNRM <= rtol) {
        DLEVF = DLEVFN;
        solved();
        return Trial::Ended;
    }
    return Trial::Accepted;
}

// The simplified correction at the trial point, with the old Jacobian and
// the rank-1 updates of this sequence, in DXQA (scaled in T1) and its levels;
// false when the solver failed (IERR set, the step undone).
bool Iteration::simplifiedCorrection() {
    for (int i = 0; i < n; ++i) T1[i] = FW[i] * F[i];
    const int rs = N1SOLV(n, P.m1, P.ml, P.mu, A, T1, ipvt, P.mstor);
    if (rs != 0) {
        linearSolverSolutionFailed(rs);
        restoreStep();
        return false;
    }
    for (int l = 1; l <= NEW; ++l) {
        const double* sp = DXSAVE + (long)(l - 1) * n;
        const double* s = DXSAVE + (long)l * n;
        double num = 0.0, den = 0.0;
        for (int i = 0; i < n; ++i) {
            const double v = sp[i] / XW[i];
            num += v * T1[i];
            den += v * v;
        }
        const double coef = num / den;
        for (int i = 0; i < n; ++i) T1[i] += coef * s[i] / XW[i];
    }
    SUMXA = 0.0;
    for (int i = 0; i < n; ++i) {
        DXQA[i] = T1[i] * XW[i];
        SUMXA += T1[i] * T1[i];
    }
    DXANRM = std::sqrt(SUMXA / n);
    DLEVFN = rms(n, F);
    return true;
}

// The a-posteriori (corrector) damping factor of the trial.
double Iteration::correctorFactor() {
    double fcdnm = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = ((FC - 1.0) * DX[i] + DXQA[i]) / XW[i];
        fcdnm += d * d;
    }
    DMYCOR = fcdnm > 0.0 ? FC * FC * 0.5 * std::sqrt(fcnumk / fcdnm) : 1e35;
    if (P.nonlin == 4) DMYCOR *= 0.5;
    const double fccor = minOr(DMYCOR, 1.0);
    if (P.mprmon >= 5) {
        qv::print(" +++ corrector computation +++\n");
        qv::print(" FCCOR  = %18.10g  FC     = %18.10g\n", fccor, FC);
        qv::print(" DMYCOR = %18.10g  FCNUMK = %18.10g\n", DMYCOR, fcnumk);
        qv::print(" FCDNM  = %18.10g  FCA    = %18.10g\n", fcdnm, FCA);
        qv::print(" +++++++++++++++++++++++++++++\n");
    }
    return fccor;
}

// The trial failed the monotonicity test: Accepted here means "try again
// with the reduced factor now in FC"; Rejected gives the step up (with IERR 3
// after a new Jacobian); Ended stops after superlinear convergence was lost.
Iteration::Trial Iteration::monotonicityFailed(double fccor, int& nred) {
    if (P.mprmon >= 3) printTrialLine(NITER, DLEVFN, '*', std::sqrt(SUMXA / n), FC);
    if (QMSTOP) {
        DLEVF = DLEVFN;
        monotonicityFailedAfterSuperlinearConvergence();
        return Trial::Ended;
    }
    double fcnew = minOr(fccor, 0.5 * FC);
    if (FC > fcmin) fcnew = std::max(fcnew, fcmin);
    if (P.qbdamp && fcnew < FC / fcbnd) {
        fcnew = FC / fcbnd;
        if (P.mprmon >= 4) qv::print("*** decr. rest. act. (a post) ***\n");
    }
    FCREDU = fcnew;
    if (P.mprmon >= 5) {
        qv::print(" +++ corrector setting 1 +++\n");
        qv::print(" FC     = %18.10g\n", fcnew);
        qv::print(" +++++++++++++++++++++++++++\n");
    }
    ++NCORR;
    ++nred;
    if (fcnew < fcmin || !(fcnew < FC) || (NEW > 0 && nred >= 2)) {
        if (NEW == 0) dampingFactorTooSmall(fcnew);
        return Trial::Rejected;
    }
    FCA = FC;
    FC = fcnew;
    return Trial::Accepted;
}

void Iteration::increaseFactor(double fccor) {
    if (P.mprmon >= 3) printTrialLine(NITER, DLEVFN, '+', std::sqrt(SUMXA / n), FC);
    if (P.mprmon >= 5) {
        qv::print(" +++ corrector setting 2 +++\n");
        qv::print(" FC     = %18.10g\n", fccor);
        qv::print(" +++++++++++++++++++++++++++\n");
    }
    FCA = FC;
    FC = fccor;
}

// ---------------------------------------------------------------- end of a step

// 13. The trial point becomes the iterate; false when NITMAX is reached.
bool Iteration::acceptStep() {
    printAcceptedStep();
    ++NITER;
    DLEVF = DLEVFN;
    if (NITER >= P.nitmax) {
        iterationLimitReached();
        return false;
    }
    FCKEEP = FC;
    return true;
}

void Iteration::printAcceptedStep() const {
    if (P.mprmon >= 3 && !P.qordi) printTrialLine(NITER + 1, DLEVFN, '*', std::sqrt(SUMXA / n), FC);
    if (P.mprsol >= 2 && NITER > 0) printSolutionLine(NITER, n, XA, DLEVF, NORMX);
    if (P.mprsol >= 1 && NITER == 0) {
        qv::print("  Start data:\n  N = %5d\n", n);
        qv::print("  Format: iteration-number, (x[I],i=1,...N)  Normf , Normx \n");
        qv::print("  Initial data:\n");
        printSolutionLine(NITER, n, XA, DLEVF, NORMX);
        if (P.mprsol >= 2) qv::print("  Intermediate data:\n");
    }
}

// 14. Step not accepted: every rejection counts, whether the step came from a
// new Jacobian or from a rank-1 update.  Back to the start of the step.
void Iteration::rejectStep(double fcaStart) {
    ++NREJR1;
    for (int i = 0; i < n; ++i) {
        x[i] = XA[i];
        F[i] = FA[i];
    }
    if (P.mprmon >= 2) qv::print(" Not accepted damping factor %ld %7.5f    %2ld\n", (long)NITER, FC, (long)NEW);
    QGENJ = 1;
    FC = NITER == 0 ? fcmin : FCKEEP;
    FCA = fcaStart;
}

// Back to the start of the step after a failure inside the damping loop.
void Iteration::restoreStep() {
    for (int i = 0; i < n; ++i) {
        x[i] = XA[i];
        F[i] = FA[i];
    }
}

// ---------------------------------------------------------------- end

void Iteration::finish() {
    if (ierr == NLEQ1_SOLVED || ierr == NLEQ1_CONVERGENCE_SLOWED) solutionExit();
    if (P.mprerr >= 1) {
        if (stopMessage[0] != '\0') qv::print("%s", stopMessage);
        if ((ierr == NLEQ1_FCN_FAILED || ierr == NLEQ1_JAC_FAILED) && NITER <= 1)
            qv::print(" Try to find a better initial guess for the solution\n");
    }
    if (ierr != 0 && ierr != 4 && P.nonlin != 1 && P.mprerr >= 3)
        qv::print("    Achieved relative accuracy %10.3g \n", std::sqrt(SUMX / n));

    if (!P.qordi && ierr != 4) ++NITER;
    if (P.mprsol >= 1 && !P.qordi) printFinalSolution();
    for (int i = 0; i < n; ++i) xscal[i] = XW[i];
    iopt[1] = 0;
}

// The last correction added to a solution, the final monitor line, the
// check of the convergence order and the texts of a solution.
void Iteration::solutionExit() {
    if (P.nonlin == 1) {
        if (P.mprmon >= 1)
            qv::print(" Solution of linear system of equations obtained by NLEQ1\nNo estimate available for the achieved relative accuracy\n");
        return;
    }
    if (!P.qordi) {
        if (ierr == 0) {
            for (int i = 0; i < n; ++i) x[i] += DXQA[i];
        } else if (ALPHAM > 0.0 && P.iormon == 3) {
            for (int i = 0; i < n; ++i) x[i] += DX[i];
        }
    }
    if (P.mprmon >= 2 && ierr == 0) {
        const double nrm = P.qordi ? NORMX : DXANRM;
        if (P.mprmon >= 3)
            qv::print("      %4d     %10.3g      %10.3g                 %2d\n", NITER + 1, DLEVF, nrm, NEW);
        else
            qv::print("      %4d     %10.3g      %10.3g      %7.5f    %2d\n", NITER + 1, DLEVF, nrm, FC, NEW);
    }
    if (P.iormon >= 2 && ierr == 0 && ICONV <= 1 && ALPHA != 0.0 && ALPHAE != 0.0)
        superlinearConvergenceNotEstablished();
    if (P.mprmon >= 1) {
        const long its = (P.qordi || ierr == 4) ? NITER : NITER + 1;
        // After a solution exit the last simplified correction has been
        // added; its size bounds the error of the iterate it corrected.
        const double acc = (ierr != 4 && !P.qordi) ? DXANRM : std::sqrt(SUMX / n);
        qv::print(" Solution of nonlinear system of equations obtained within %3ld iteration steps\n", its);
        qv::print(" Achieved relative accuracy %10.3g\n", acc);
    }
}

void Iteration::printFinalSolution() const {
    qv::print(ierr == 0 ? "  Solution data:\n" : "  Final data:\n");
    printSolutionLine(NITER, n, x, DLEVF, NORMX);
    qv::print("  End data:\n");
}

// ---------------------------------------------------------------- stopping reasons

void Iteration::stop(int code, const char* format, ...) {
    ierr = code;
    va_list args;
    va_start(args, format);
    std::vsnprintf(stopMessage, sizeof stopMessage, format, args);
    va_end(args);
}

void Iteration::singularJacobian(int info) {
    IFAIL = info;
    stop(NLEQ1_SINGULAR_JACOBIAN, "Iteration terminates due to singular jacobian matrix\n");
}

void Iteration::iterationLimitReached() {
    stop(NLEQ1_ITERATION_LIMIT, " Iteration terminates after NITMAX %3d  Iteration steps\n", P.nitmax);
}

void Iteration::dampingFactorTooSmall(double fc) {
    stop(NLEQ1_DAMPING_TOO_SMALL, " Damping factor has become too small: lambda = %10.3g\n", fc);
}

void Iteration::monotonicityFailedAfterSuperlinearConvergence() {
    stop(NLEQ1_CONVERGENCE_SLOWED,
         " Warning: Monotonicity test failed after;  superlinear convergence was already checked; RTOL requirement may be too stringent\n");
}

void Iteration::quadraticConvergenceSlowedDown() {
    stop(NLEQ1_CONVERGENCE_SLOWED,
         " Warning: quadratic convergence slowed down;  RTOL requirement may be too stringent\n");
}

void Iteration::superlinearConvergenceNotEstablished() {
    stop(NLEQ1_NOT_SUPERLINEAR,
         "Warning: No quadratic or superlinear convergence established yet\n"
         "        your solution may perhaps may be less accurate as indicated by the standard error estimate\n");
}

void Iteration::linearSolverFactorisationFailed(int code) {
    IFAIL = code;
    stop(NLEQ1_FACTORISATION_FAILED, " Error %ld signalled by linear solver N1FACT\n", (long)code);
}

void Iteration::linearSolverSolutionFailed(int code) {
    IFAIL = code;
    stop(NLEQ1_SOLUTION_STEP_FAILED, " Error %ld signalled by linear solver N1SOLV\n", (long)code);
}

void Iteration::residualFunctionFailed(int code) {
    IFAIL = code;
    stop(NLEQ1_FCN_FAILED, " Error %ld signalled by user function FCN\n", (long)code);
}

void Iteration::jacobianFunctionFailed(int code) {
    IFAIL = code;
    stop(NLEQ1_JAC_FAILED, " Error %ld signalled by user function JAC\n", (long)code);
}

// ---------------------------------------------------------------- the driver's steps

// The input checks, in order: each failing check prints its message and sets
// IERR (the last one decides it).  rtol and xscal are adjusted in place.
void checkRtol(const NonLinearEquationSolver& p, int n, int mprerr, double& rtol, int& ierr) {
    if (!(rtol > 0.0)) {  // also NaN
        if (mprerr >= 1) qv::print("Error: Nonpositive RTOL supplied\n");
        ierr = NLEQ1_BAD_RTOL;
        return;
    }
    const double tolmin = 10.0 * p.epmach * n;
    if (rtol < tolmin) {
        rtol = tolmin;
        if (mprerr >= 2)
            qv::print("Warning: User prescribed RTOL increased to reasonable smallest value RTOL = %11.2f\n", rtol);
    }
    const double tolmax = 0.1;
    if (rtol > tolmax) {
        rtol = tolmax;
        if (mprerr >= 2)
            qv::print("Warning: User prescribed RTOL decreased to reasonable largest value RTOL = %11.2f\n", rtol);
    }
}

void checkScaling(const NonLinearEquationSolver& p, int n, int mprerr, int nonlin, double rtol,
                  double* xscal, int& ierr) {
    const double defscal = nonlin <= 2 ? 1.0 : rtol;
    for (int i = 0; i < n; ++i) {
        if (xscal[i] < 0.0) {
            if (mprerr >= 1) qv::print("Error: Negative value in XSCAL (%5d) supplied\n", i);
            ierr = NLEQ1_BAD_XSCAL;
        }
        if (std::fabs(xscal[i]) < p.epmach) xscal[i] = defscal;
        if (xscal[i] > 0.0 && xscal[i] < p.small) {
            if (mprerr >= 2)
                qv::print("Warning: XSCAL(%5d) = %9.2f too small increased to %9.2f\n", i, xscal[i], p.small);
            xscal[i] = p.small;
        }
        if (xscal[i] > p.great) {
            if (mprerr >= 2)
                qv::print("Warning: XSCAL(%5d) = %9.2f too big decreased to %9.2f\n", i, xscal[i], p.great);
            xscal[i] = p.great;
        }
    }
}

void checkOptionRanges(int n, int mprerr, const int* iopt, int& ierr) {
    const int mstor = iopt[4];
    if (mstor != 0 && mstor != 1) {
        qv::print(" Error: Bad parameter for MSTOR (MSTOR = %d)\n", mstor);
        ierr = NLEQ1_BAD_STORAGE_MODE;
    }
    const int bandMax = mstor == 1 ? n - 1 : 0;
    // Permitted ranges of IOPT 1..29 (all unnamed positions must be 0).
    static const int lo[30] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    static const int hi[30] = {0, 1, 1, 3, 1, 0, 0, 0, 0, 1, 0, 3, 99, 6, 99, 3, 99, 0, 0, 1, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 1; i <= 29; ++i) {
        const int l = lo[i];
        const int h = (i == 6 || i == 7) ? bandMax : hi[i];
        if (iopt[i] < l || iopt[i] > h) {
            if (mprerr >= 1)
                qv::print(" Invalid option specified: IOPT(%2d)=%12ld range of permitted values is %8d to %8d\n", i,
                          (long)iopt[i], l, h);
            ierr = NLEQ1_BAD_OPTION;
        }
    }
}

int checkInput(const NonLinearEquationSolver& p, int n, int mprerr, double& rtol, double* xscal,
               int* iopt) {
    if (n <= 0) {
        if (mprerr >= 1)
            qv::print(" Error: Bad input to dimensional parameter N supplied choose N positive, your input is: N = %5d\n",
                      n);
        return NLEQ1_BAD_DIMENSION;
    }
    int ierr = 0;
    if (iopt[31] == 0) iopt[31] = 3;
    checkRtol(p, n, mprerr, rtol, ierr);
    checkScaling(p, n, mprerr, iopt[31], rtol, xscal, ierr);
    checkOptionRanges(n, mprerr, iopt, ierr);
    return ierr;
}

// The storage mode, the Jacobian and the workspace the iteration needs:
// P.m1, P.m2, P.jacgen, P.qrank1, P.nbroy; false (after the messages) when the
// workspace is too small.
bool sizeWorkspace(int n, int* iopt, int* iwk, int liwk, int lrwk, Params& P, long& lrwkReq) {
    const int mstor = iopt[4];
    const int ml = iopt[6];
    const int mu = iopt[7];
    P.m1 = mstor == 0 ? n : 2 * ml + mu + 1;
    P.m2 = mstor == 0 ? n : ml + mu + 1;
    if (iopt[3] == 0) iopt[3] = 2;
    P.jacgen = iopt[3];
    P.qrank1 = iopt[32] == 1;
    int nbroy = 0;
    if (P.qrank1) {
        if (iwk[IWK_NBROY] == 0) iwk[IWK_NBROY] = std::max(P.m2, 10);
        nbroy = std::max(iwk[IWK_NBROY], 0);
    }
    P.nbroy = std::max(nbroy, 1);
    P.nbroyStore = nbroy;
    lrwkReq = (long)(P.m1 + nbroy + 12) * n + 60;
    if (P.jacgen == 3) lrwkReq += n;
    const int liwkReq = 50;
    if (lrwkReq <= lrwk && liwk >= liwkReq) return true;
    if (P.mprerr >= 1) {
        qv::print("******************** Workspace Error ********************\n");
        if (lrwkReq > lrwk)
            qv::print("Real Workspace dimensioned as %9d must be enlarged at least up to %9d\n", lrwk, (int)lrwkReq);
        if (liwk < liwkReq)
            qv::print("Integer Workspace dimensioned as %9d must be enlarged at least up to %9d\n", liwk, liwkReq);
    }
    return false;
}

void printStorage(int n, const int* iopt, int liwk, int lrwk, long lrwkReq, double rtol) {
    const int liwkReq = 50;
    qv::print(" Real    Workspace declared as %9d is used up to %9d (%5.1f percent)\n", lrwk, (int)lrwkReq,
              100.0 * (double)lrwkReq / (double)lrwk);
    qv::print(" Integer Workspace declared as %9d is used up to %9d (%5.1f percent)\n", liwk, liwkReq,
              100.0 * (double)liwkReq / (double)liwk);
    qv::print(" N = %4d\n", n);
    qv::print(" Prescribed relative %10.2g\n", rtol);
    const int jacgen = iopt[3];
    if (jacgen == 1) qv::print(" The Jacobian is supplied by a user subroutine\n");
    if (jacgen == 2)
        qv::print(" The Jacobian is supplied by numerical differentiation (without feedback strategy)\n");
    if (jacgen == 3)
        qv::print(" The Jacobian is supplied by numerical differentiation (feedback strategy included)\n");
    if (iopt[4] == 0) {
        qv::print(" The Jacobian will be stored in full\n");
    } else {
        qv::print(" The Jacobian will be stored in banded\n");
        qv::print(" Lower bandwidth : %3d   Upper bandwidth : %3d\n", iopt[6], iopt[7]);
    }
    if (iopt[35] == 1)
        qv::print(" Automatic row scaling of the Jacobian is inhibited\n");
    else
        qv::print(" Automatic row scaling of the Jacobian is allowed\n");
}

void printStrategy(const int* iopt, const int* iwk, const double* rwk, bool qrank1, bool qbdamp) {
    const int nonlin = iopt[31];
    qv::print(qrank1 ? " Rank-1 updates are allowed\n" : " Rank-1 updates are inhibited\n");
    if (nonlin == 1) qv::print(" Problem is specified as being linear\n");
    if (nonlin == 2) qv::print(" Problem is specified as being mildly nonlinear\n");
    if (nonlin == 3) qv::print(" Problem is specified as being highly nonlinear\n");
    if (nonlin == 4) qv::print(" Problem is specified as being extremely nonlinear\n");
    if (qbdamp)
        qv::print(" Bounded damping strategy is active. Bounding factor is %10.3g\n", rwk[R_FCBND]);
    else
        qv::print(" Bounded damping strategy is off\n");
    if (iopt[33] == 1) qv::print(" Special mode Ordinary Newton iteration will be done\n");
    if (iopt[34] == 1) qv::print(" Simplified Newton iteration will be done\n");
    qv::print(" Maximum permitted number of iteration steps : %6d\n", iwk[IWK_NITMAX]);
}

// FCSTART, FCMIN, SIGMA and SIGMA2 completed in RWK (and QORDI implied by
// QSIMPL in IOPT).
void completeDampingParameters(int* iopt, double* rwk, bool qrank1, bool print) {
    const int nonlin = iopt[31];
    const bool fcstartGiven = rwk[R_FCSTART] > 0.0;
    if (!fcstartGiven) {
        rwk[R_FCSTART] = nonlin == 4 ? 1e-4 : 1e-2;
        if (nonlin <= 2) rwk[R_FCSTART] = 1.0;
    }
    if (iopt[34] == 1) iopt[33] = 1;
    if (iopt[33] == 1) rwk[R_FCSTART] = 1.0;
    if (!(rwk[R_FCMIN] > 0.0)) rwk[R_FCMIN] = nonlin == 4 ? 1e-8 : 1e-4;
    const double fcmin = rwk[R_FCMIN];
    if (!(rwk[R_SIGMA] >= 1.0)) rwk[R_SIGMA] = 3.0;
    if (!qrank1) rwk[R_SIGMA] = 10.0 / fcmin;
    if (!(rwk[R_SIGMA2] >= 1.0)) rwk[R_SIGMA2] = 10.0 / fcmin;
    if (print) {
        qv::print(" Starting value for damping factor FCSTART = %9.2g\n", rwk[R_FCSTART]);
        qv::print(" Minimum allowed damping factor    FCMIN   = %9.2g\n", fcmin);
        qv::print(" Rank-1 updates decision parameter SIGMA   = %9.2g\n", rwk[R_SIGMA]);
    }
}

void printStatistics(const int* iwk) {
    qv::print("   ******  Statistics *  %8s *******\n", "NLEQ1");
    qv::print("   ***  Newton iterations :  %7ld  ***\n", (long)iwk[IWK_NITER]);
    qv::print("   ***  Corrector steps   :  %7ld  ***\n", (long)iwk[IWK_NCORR]);
    qv::print("   ***  Rejected rk-1 st. :  %7ld  ***\n", (long)iwk[IWK_NREJR1]);
    qv::print("   ***  Jacobian eval.    :  %7ld  ***\n", (long)iwk[IWK_NJAC]);
    qv::print("   ***  Function eval.    :  %7ld  ***\n", (long)iwk[IWK_NFCN]);
    qv::print("   ***  ...  for Jacobian :  %7ld  ***\n", (long)iwk[IWK_NFCNJ]);
    qv::print("   *************************************\n");
}

}  // namespace

void loadOptions(const NleqOptions& o, int* iopt, int* iwk, double* rwk) {
    iopt[1] = o.QSUCC ? 1 : 0;
    iopt[2] = o.MODE;
    iopt[3] = o.JACGEN;
    iopt[4] = o.MSTOR;
    iopt[6] = o.ML;
    iopt[7] = o.MU;
    iopt[9] = o.ISCAL;
    iopt[11] = o.MPRERR;
    iopt[12] = 1;
    iopt[13] = o.MPRMON;
    iopt[14] = 1;
    iopt[15] = o.MPRSOL;
    iopt[31] = o.NONLIN;
    iopt[32] = o.QRANK1 ? 1 : 0;
    iopt[33] = o.QORDI ? 1 : 0;
    iopt[34] = o.QSIMPL ? 1 : 0;
    iopt[35] = o.QNSCAL ? 1 : 0;
    iopt[38] = o.IBDAMP;
    iopt[39] = o.IORMON;
    iwk[IWK_NITMAX] = o.NITMAX;
    iwk[IWK_NBROY] = o.NBROY;
    rwk[20] = o.FCBND;
    rwk[21] = o.FCSTART;
    rwk[22] = o.FCMIN;
    rwk[23] = o.SIGMA;
    rwk[24] = o.SIGMA2;
    rwk[26] = o.AJDEL;
    rwk[27] = o.AJMIN;
    rwk[28] = o.ETADIF;
    rwk[29] = o.ETAINI;
}

void NLEQ1(NonLinearEquationSolver& p, int n, double* x, double* xscal, double rtol, int* iopt,
           int& ierr, int liwk, int* iwk, int lrwk, double* rwk) {
    // Message units: stored for completeness; every text goes to stdout.
    if (iopt[12] < 1 || iopt[12] > 99) iopt[12] = 6;
    if (iopt[14] > 99) iopt[14] = 6;
    if (iopt[16] == 0) iopt[16] = 6;
    if (iopt[20] == 0) iopt[20] = 6;

    Params P;
    P.n = n;
    P.qsucc = iopt[1] == 1;
    P.mprerr = iopt[11];
    P.mprmon = iopt[13];
    P.mprsol = iopt[15];
    const bool printOut = P.mprmon >= 1 && !P.qsucc;
    if (printOut) {
        qv::print("   N L E Q 1  *****  V e r s i o n  2 . 3 ***\n");
        qv::print(" Newton-Method for the solution of nonlinear systems\n");
    }
    ierr = checkInput(p, n, P.mprerr, rtol, xscal, iopt);
    if (ierr != 0) return;

    long lrwkReq = 0;
    if (!sizeWorkspace(n, iopt, iwk, liwk, lrwk, P, lrwkReq)) {
        ierr = NLEQ1_WORKSPACE_TOO_SMALL;
        return;
    }
    if (printOut) printStorage(n, iopt, liwk, lrwk, lrwkReq, rtol);

    // Bounded damping.
    P.nonlin = iopt[31];
    const int ibdamp = iopt[38];
    P.qbdamp = ibdamp == 1 || (ibdamp == 0 && P.nonlin == 4);
    if (P.qbdamp && rwk[R_FCBND] < 1.0) rwk[R_FCBND] = 10.0;

    if (iwk[IWK_NITMAX] < 0) iwk[IWK_NITMAX] = 50;
    if (printOut) printStrategy(iopt, iwk, rwk, P.qrank1, P.qbdamp);
    completeDampingParameters(iopt, rwk, P.qrank1, P.mprmon >= 2 && !P.qsucc);
    if (iopt[39] == 0) iopt[39] = 2;

    const int mstor = iopt[4];
    P.ml = mstor == 1 ? iopt[6] : 0;
    P.mu = mstor == 1 ? iopt[7] : 0;
    P.mstor = mstor;
    P.iscal = iopt[9];
    P.nitmax = iwk[IWK_NITMAX];
    P.iormon = iopt[39];
    P.onestep = iopt[2] == 1;
    P.qordi = iopt[33] == 1;
    P.qsimpl = iopt[34] == 1;
    P.qnscal = iopt[35] == 1;
    P.rtol = rtol;
    P.liwk = liwk;

    ierr = Iteration(p, P, x, xscal, iopt, iwk, rwk).run();

    if (P.mprmon >= 1 && ierr != 10) printStatistics(iwk);
}

}  // namespace newton
