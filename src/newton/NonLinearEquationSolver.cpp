#include "newton/NonLinearEquationSolver.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "newton/Nleq1.h"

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
    const int lrwk = std::max(n * (n + 13) + 61, 250);
    std::vector<int> iopt(newton::NLEQ1_LIOPT, 0);
    std::vector<int> iwk(liwk + 1, 0);
    std::vector<double> rwk(lrwk + 1, 0.0);

    // The workspaces are fresh, so there is no stored state a successive
    // one-step call could continue from: every call starts a new iteration
    // from the given x.
    iopt[1] = 0;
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
    iwk[newton::IWK_NITMAX] = o.NITMAX;
    iwk[newton::IWK_NBROY] = o.NBROY;
    rwk[20] = o.FCBND;
    rwk[21] = o.FCSTART;
    rwk[22] = o.FCMIN;
    rwk[23] = o.SIGMA;
    rwk[24] = o.SIGMA2;
    rwk[26] = o.AJDEL;
    rwk[27] = o.AJMIN;
    rwk[28] = o.ETADIF;
    rwk[29] = o.ETAINI;

    // Hands the counters to the caller on every exit, exceptions included.
    struct CountersOnExit {
        const std::vector<int>& iwk;
        NleqStatistics& out;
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
