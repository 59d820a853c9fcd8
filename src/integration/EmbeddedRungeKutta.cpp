/*
 * Holds the state shared by the embedded Runge-Kutta integrators: one contiguous block of stage
 * arrays reached through k_, the work vectors, the dense coefficients rcont and the options.
 * setTolerances and setDenseComponents come before initialise, which resets the counters,
 * validates everything and sets the initialised flag. For the step loop, initialStep picks a
 * starting step from k1; a Controller from startController carries the per-call state through
 * proposedStep, rejectedStep and stiffnessStop; and the exit helpers record xout and hout. Dense
 * output is prepared lazily by ensureDense and read through denseValue or copied into snapshots.
 */
#include "integration/EmbeddedRungeKutta.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "integration/RungeKuttaMath.h"
#include "messages/Messages.h"

using rk::maxd;
using rk::mind;
using rk::withSign;

// k_[s] points into stageStore at offset s * n, so all stages share one allocation. Nothing here
// resizes stageStore, which keeps those pointers valid for the life of the object.
EmbeddedRungeKutta::EmbeddedRungeKutta(unsigned n_, int stageArrays, int denseOrder_,
                                       int methodCode_)
    : n(n_),
      denseOrder(denseOrder_),
      methodCode(methodCode_),
      stageStore(static_cast<std::size_t>(stageArrays) * n_),
      y1(n_),
      ysti(n_),
      yStage(n_),
      incr(n_),
      yDenseStart(n_) {
    // The loops below index k_ and rcont up to these counts, so the check runs before either is
    // filled; DOP853 uses exactly 16 and 8.
    if (stageArrays > 16 || denseOrder_ > 8)
        throw std::logic_error("EmbeddedRungeKutta: at most 16 stages and 8 dense coefficients");
    for (int s = 0; s < stageArrays; ++s) k_[s] = stageStore.data() + static_cast<std::size_t>(s) * n_;
    for (int r = 0; r < denseOrder_; ++r) rcont[r].assign(n_, 0.0);
}

EmbeddedRungeKutta::~EmbeddedRungeKutta() = default;

// Clearing both per-component vectors and releasing their memory leaves only the scalar pair, so
// initialise finds no per-component counts to check.
void EmbeddedRungeKutta::setTolerances(double atol, double rtol) {
    options.atolPerComponent.clear();
    options.atolPerComponent.shrink_to_fit();
    options.rtolPerComponent.clear();
    options.rtolPerComponent.shrink_to_fit();
    options.atol = atol;
    options.rtol = rtol;
}

// Reads exactly n values from each pointer; the scalar atol and rtol keep their earlier values.
void EmbeddedRungeKutta::setTolerances(const double* atol, const double* rtol) {
    options.atolPerComponent.assign(atol, atol + n);
    options.rtolPerComponent.assign(rtol, rtol + n);
}

// k >= n selects every component with no list. A smaller k leaves icont holding k NO_DENSE
// placeholders, which the caller must overwrite with distinct component indices before init. k = 0
// gives no dense output.
void EmbeddedRungeKutta::setDenseComponents(unsigned k) {
    icont.clear();
    icont.shrink_to_fit();
    if (k >= n) {
        nrdens = n;
    } else {
        nrdens = k;
        icont.assign(k, NO_DENSE);
    }
}

int EmbeddedRungeKutta::initialise(int stepflags) {
    nfcn = nstep = naccpt = nrejct = 0;
    indir.clear();
    // The flag is cleared first, so any failure below leaves the integrator uninitialised.
    initialised = false;
    const bool verbose_ = options.verbose != 0;

    // Printed (when verbose) in this order: the dimension, the step limit and
    // the coefficient set, the dense-output components, the step control.
    std::vector<std::string> problems;
    if (n == UINT_MAX) {
        char text[64];
        std::snprintf(text, sizeof text, "System too big, max. n = %u\n", UINT_MAX - 1);
        problems.push_back(text);
    }
    options.AppendStepLimitProblems(problems);
    // printed counts the messages already shown, so the second loop prints only those added later.
    // checkDenseComponents prints its own messages between the two loops.
    std::size_t printed = 0;
    for (; printed < problems.size(); ++printed)
        if (verbose_) qv::print("%s", problems[printed].c_str());
    // Runs even when earlier checks failed, so all messages appear; its result is combined with
    // the others at the end.
    const bool denseOk = checkDenseComponents(stepflags) == 0;
    options.AppendStepControlProblems(problems);
    // Example: n = 3 with two atol and two rtol values is reported; equal lengths of n, or both
    // vectors empty, pass.
    const std::size_t atols = options.atolPerComponent.size();
    if ((atols != 0 || options.rtolPerComponent.size() != 0) &&
        atols == options.rtolPerComponent.size() && atols != n) {
        char text[96];
        std::snprintf(text, sizeof text, "Curious input, %zu per-component tolerances for n = %u\n",
                      atols, n);
        problems.push_back(text);
    }
    for (; printed < problems.size(); ++printed)
        if (verbose_) qv::print("%s", problems[printed].c_str());

    // Defaults are filled in even when -1 follows.
    options.CompleteDefaults();
    if (!problems.empty() || !denseOk) return -1;
    initialised = true;
    return 1;
}

// The dense-output components: all, none, or the list icont (which then gets
// its inverse, indir).  Prints its messages when verbose; 0 when accepted.
int EmbeddedRungeKutta::checkDenseComponents(int stepflags) {
    const bool verbose_ = options.verbose != 0;
    if (nrdens > n) {
        if (verbose_) qv::print("Curious input, nrdens = %u\n", nrdens);
        return -1;
    }
    if (nrdens == 0) {
        nrds = 0;
        return 0;
    }
    // indir stays empty here, and denseValue reads an empty indir as the identity map.
    if (nrdens == n) {
        if (!icont.empty() && verbose_)
            qv::print("Warning : when nrdens = n there is no need allocating memory for icont\n");
        nrds = n;
        return 0;
    }
    // Listing components with a step flag that prepares no dense output is only a warning.
    if (stepflags != call_for_dense_output && stepflags != call_for_dense_output_on_demand &&
        verbose_)
        qv::print("Warning : set stepflags = call_for_dense_output for dense output\n");
    nrds = nrdens;
    // The component list must name nrdens distinct components below n; an
    // unfilled or out-of-range entry would make the dense-output loops read
    // outside the state.
    if (icont.size() != nrdens) {
        if (verbose_)
            qv::print("Curious input, %zu dense components listed for nrdens = %u\n", icont.size(),
                      nrdens);
        return -1;
    }
    // indir inverts icont. With n = 5, icont = {4, 1} gives indir = {NO_DENSE, 1, NO_DENSE,
    // NO_DENSE, 0}. icont = {4, 4} fails at j = 1 because indir[4] is already set, and indir is
    // then cleared so no partial map remains.
    indir.assign(n, NO_DENSE);
    for (unsigned j = 0; j < nrdens; ++j) {
        const unsigned i = icont[j];
        if (i >= n || indir[i] != NO_DENSE) {
            if (verbose_) qv::print("Curious input, icont[%u] = %u\n", j, i);
            indir.clear();
            return -1;
        }
        indir[i] = j;
    }
    return 0;
}

// Needs f(x, y) in k_[0] and overwrites k_[1] and k_[2]. The trial step is 0.01 times the ratio of
// the weighted norms of y and f. One explicit Euler step then gives a second-derivative estimate
// that sets h1. The result is the smallest of 100 times the trial step, h1 and hmax, with the sign
// of posneg.
double EmbeddedRungeKutta::initialStep(double x, const double* y, double posneg, double hmax) {
    // Scratch: k3 holds the explicit Euler point, k2 the derivative there.
    const int iord = 8;
    const rk::ErrorWeights scale = errorWeights();
    const double* k1 = k_[0];
    double* k2 = k_[1];
    double* k3 = k_[2];
    double dnf = 0.0, dny = 0.0;
    // The norms use only the controlled() components, while the Euler point below is built for all
    // n so that rhs gets a full state.
    const unsigned nc = controlled();
    for (unsigned i = 0; i < nc; ++i) {
        const double sk = scale(i, std::fabs(y[i]));
        double sqr = k1[i] / sk;
        dnf += sqr * sqr;
        sqr = y[i] / sk;
        dny += sqr * sqr;
    }
    double h;
    if (dnf <= 1.0e-10 || dny <= 1.0e-10)
        h = 1.0e-6;
    else
        h = std::sqrt(dny / dnf) * 0.01;
    h = withSign(mind(h, hmax), posneg);

    for (unsigned i = 0; i < n; ++i) k3[i] = y[i] + h * k1[i];
    rhs(x + h, k3, k2);

    double der2 = 0.0;
    for (unsigned i = 0; i < nc; ++i) {
        const double sqr = (k2[i] - k1[i]) / scale(i, std::fabs(y[i]));
        der2 += sqr * sqr;
    }
    // This divides by the signed h; the absolute value is taken below.
    der2 = std::sqrt(der2) / h;

    const double der12 = maxd(std::fabs(der2), std::sqrt(dnf));
    // With der12 = 0.01 the power gives h1 = 1; with der12 = 100, h1 = (1e-4)^(1/8) ≈ 0.316. The
    // exponent uses iord = 8 for either tableau.
    const double h1 = der12 <= 1.0e-15 ? maxd(1.0e-6, std::fabs(h) * 1.0e-3)
                                       : std::pow(0.01 / der12, 1.0 / iord);
    return withSign(mind(100.0 * std::fabs(h), mind(h1, hmax)), posneg);
}

EmbeddedRungeKutta::Controller EmbeddedRungeKutta::startController(double x, double xend,
                                                                 double hmax, int stepflags) const {
    Controller c;
    c.posneg = withSign(1.0, xend - x);
    // hmax 0 means the whole interval. The value is made positive, and the direction is kept in
    // posneg.
    c.hmax = std::fabs(hmax == 0.0 ? xend - x : hmax);
    // fac divides h, so 1/facmin is the largest divisor allowed and 1/facmax the smallest.
    c.facc1 = 1.0 / options.facmin;
    c.facc2 = 1.0 / options.facmax;
    // With beta = 0 the exponent is 0.125; beta = 0.04 gives 0.117.
    c.expo1 = 0.125 - options.beta * 0.2;
    c.dense = stepflags == call_for_dense_output;
    c.denseOnDemand = stepflags == call_for_dense_output_on_demand;
    return c;
}

// Example: err = 1/256, expo1 = 0.125, beta = 0, safe = 0.9 gives fac11 = 0.5 and fac = 0.5556;
// with facc1 = 5 and facc2 = 0.1 the new step is 1.8 h. fac11 is passed back out for rejectedStep.
double EmbeddedRungeKutta::proposedStep(const Controller& c, double err, double h,
                                        double* fac11) const {
    *fac11 = std::pow(err, c.expo1);
    // facold^0 is exactly 1: skip the power for the default beta = 0
    double fac = *fac11 / (options.beta == 0.0 ? 1.0 : std::pow(c.facold, options.beta));
    fac = maxd(c.facc2, mind(c.facc1, fac / options.safe));
    return h / fac;
}

double EmbeddedRungeKutta::rejectedStep(const Controller& c, double h, double fac11) const {
    // Only the upper clamp applies, and facold plays no part. Example: err = 256 gives fac11 = 2
    // and 2 / 0.9 = 2.22, so h becomes h / 2.22, divided by at most facc1.
    return h / mind(c.facc1, fac11 / options.safe);
}

bool EmbeddedRungeKutta::stiffnessStop(Controller& c, double x, double h, double bound,
                                       bool estimated, double hlamb) {
    // Without a new estimate, the last hlamb is tested again.
    if (estimated) c.hlamb = hlamb;
    if (c.hlamb > bound) {
        c.nonsti = 0;
        // The counter reaches 15 only after 15 exceedances not interrupted by 6 consecutive
        // passes. When not verbose, the point is stored and true asks the caller to stop. When
        // verbose, the message is printed once for that run and integration continues.
        if (++c.iasti == 15) {
            if (!options.verbose) {
                xout = x;
                hout = h;
                return true;
            }
            qv::print("The problem seems to become stiff at x = %.16e\n", x);
        }
    } else if (++c.nonsti == 6) {
        c.iasti = 0;
    }
    return false;
}

int EmbeddedRungeKutta::exitStepTooSmall(const char* method, double x, double h) {
    if (options.verbose)
        qv::print("Exit of %s at x = %.16e, step size too small h = %.16e\n", method, x, h);
    // The exit helpers store where integration ended in xout and hout and return the solve codes.
    xout = x;
    hout = h;
    return -3;
}

int EmbeddedRungeKutta::exitStepLimit(const char* method, double x, double h) {
    if (options.verbose)
        qv::printError("Exit of %s at x = %.16e, more than nmax = %i are needed\n", method, x,
                       options.nmax);
    xout = x;
    hout = h;
    return -2;
}

int EmbeddedRungeKutta::exitCallback(bool report, const char* method, double x) {
    // Returns 2 whether or not it prints; report only decides whether the message appears.
    if (report && options.verbose) qv::print("Exit of %s at x = %.16e\n", method, x);
    return 2;
}

void EmbeddedRungeKutta::ensureDense() const {
    // densePending is set elsewhere. Clearing it before the call means later requests in the same
    // step reuse the prepared coefficients, and the const_cast lets the const readers below
    // trigger the preparation.
    if (!densePending) return;
    // Prepared once per step, inside the callback that asks; the stages it
    // evaluates count in nfcn.
    auto* self = const_cast<EmbeddedRungeKutta*>(this);
    self->densePending = false;
    (self->*denseOnDemand)();
}

double EmbeddedRungeKutta::denseValue(unsigned i, double x) const {
    ensureDense();
    // An empty indir means all components in order; otherwise the value is the list position of
    // component i, or NO_DENSE.
    const unsigned j = indir.empty() ? i : (i < indir.size() ? indir[i] : NO_DENSE);
    if (j == NO_DENSE || j >= nrdens || j >= n) {
        qv::print("No dense output available for %uth component\n", i);
        return 0.0;
    }
    return rk::interpolate(rcont, denseOrder, j, (x - xold) / hout);
}

void EmbeddedRungeKutta::takeDenseSnapshot(DenseOutputSnapshot& into) const {
    ensureDense();
    into.order = denseOrder;
    into.methodCode = methodCode;
    // nrdens never exceeds n after a successful init; the bound keeps the copy
    // inside the n-value arrays whatever the member holds.
    const unsigned count = nrdens < n ? nrdens : n;
    into.count = count;
    into.xold = xold;
    into.h = hout;
    for (int r = 0; r < denseOrder; ++r) {
        std::vector<double>& dst = into.coefficients[r];
        // resize keeps existing capacity, so refilling the same snapshot allocates only while it
        // grows; arrays beyond order are left as they were.
        dst.resize(count);
        for (unsigned j = 0; j < count; ++j) dst[j] = rcont[r][j];
    }
}

DenseOutputSnapshot EmbeddedRungeKutta::takeDenseSnapshot() const {
    // Builds a fresh snapshot through the refill overload.
    DenseOutputSnapshot snapshot;
    takeDenseSnapshot(snapshot);
    return snapshot;
}
