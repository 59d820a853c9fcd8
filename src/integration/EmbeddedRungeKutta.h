// What DOPRI5 and DOP853 share: an explicit embedded Runge-Kutta pair with
// adaptive step-size control, first-same-as-last reuse of the last stage, a
// stiffness test and a continuous extension (dense output).  One loop
// (EmbeddedRungeKuttaLoop.h) runs either method from its tableau
// (Dopri5Tableau.h, Dop853Tableau.h).
//
// The right-hand side and the solution callback are supplied by a derived
// class.  All work arrays are allocated when the object is built (and by
// setDenseComponents / init), so solve() itself allocates nothing.
#pragma once

#include <climits>
#include <vector>

#include "integration/DenseOutput.h"
#include "integration/RungeKuttaMath.h"
#include "integration/RungeKuttaOptions.h"

class EmbeddedRungeKutta {
public:
    // Callback mode that prepares the dense output before each callback.
    static constexpr int call_for_dense_output = 2;
    // Callback mode that prepares the dense output of a step only when the
    // callback asks for it (denseValue, takeDenseSnapshot): a callback that
    // often needs no interpolant spares the method's extra stages (three per
    // step for DOP853).  The interpolant is the one mode 2 prepares.
    static constexpr int call_for_dense_output_on_demand = 3;
    // Marks a component without dense output.
    static constexpr unsigned NO_DENSE = UINT_MAX;

    virtual ~EmbeddedRungeKutta();
    EmbeddedRungeKutta(const EmbeddedRungeKutta&) = delete;
    EmbeddedRungeKutta& operator=(const EmbeddedRungeKutta&) = delete;

    // Right-hand side: f = f(x, y).
    virtual void rhs(double x, const double* y, double* f) = 0;
    // Called at the start and after every accepted step (stepflags 1 or 2);
    // a negative result stops the integration.
    virtual int solutionOutput(int nr, double xold, double x, const double* y) = 0;

    // Scalar tolerances (leaves per-component mode).
    void setTolerances(double atol, double rtol);
    // Per-component tolerances: n values each, copied.
    void setTolerances(const double* atol, const double* rtol);
    bool hasPerComponentTolerances() const { return !options.atolPerComponent.empty(); }
    void setNmax(int nmax_) { options.nmax = nmax_; }
    // Requests dense output for k components.  k >= n: every component, no
    // list.  Otherwise the list icont (k entries, initially NO_DENSE) must be
    // filled with distinct component indices before init.
    void setDenseComponents(unsigned k);

    // Dense output of component i at x (valid inside solutionOutput after an
    // accepted step, stepflags 2 or 3).
    double denseValue(unsigned i, double x) const;
    // The current step's interpolant as a new snapshot ...
    DenseOutputSnapshot takeDenseSnapshot() const;
    // ... or copied into an existing one (no allocation once it is sized).
    void takeDenseSnapshot(DenseOutputSnapshot& into) const;

    unsigned dimension() const { return n; }

    // The options of the step control, completed by init().
    RungeKuttaOptions options;
    // The same options under their historical names.
    int& nmax = options.nmax;
    int& nstiff = options.nstiff;
    int& meth = options.meth;
    double& uround = options.uround;
    double& safe = options.safe;
    double& beta = options.beta;
    double& facmin = options.facmin;
    double& facmax = options.facmax;
    int& verbose = options.verbose;

    // Counters of the current solve.
    int nfcn = 0;
    int nstep = 0;
    int naccpt = 0;
    int nrejct = 0;

    double hout = 0.0;  // step of the current dense output; at exit, the reported step
    double xold = 0.0;  // start abscissa of the last accepted step
    double xout = 0.0;  // abscissa at the last callback or exit

    unsigned nrdens = 0;          // components with dense output requested
    std::vector<unsigned> icont;  // their indices (only when nrdens < n)

protected:
    // n equations; stageArrays work arrays for the stages; a continuous
    // extension of denseOrder coefficient arrays, snapshots marked methodCode.
    EmbeddedRungeKutta(unsigned n, int stageArrays, int denseOrder, int methodCode);

    // Validates and completes the options; 1 on success, -1 otherwise.
    // stepflags is used only for the warning about dense output.
    int initialise(int stepflags);
    // The Runge-Kutta loop with the given tableau (defined in
    // EmbeddedRungeKuttaLoop.h, instantiated by DOPRI5 and DOP853).
    template <class Tableau>
    int integrate(double& x, double* y, double xend, int stepflags, double hmax, double h);

    // The scalar tolerances under their historical names.
    double& atolScalar = options.atol;
    double& rtolScalar = options.rtol;

    unsigned n;
    bool initialised = false;
    unsigned nrds = 0;            // components with prepared dense output
    std::vector<unsigned> indir;  // component -> dense position (only when 0 < nrdens < n)
    int callbackResult = 0;

private:
    // The state of one solve beyond the counters.
    struct Controller {
        double posneg;        // direction of the integration
        double hmax;          // largest step
        double facc1;         // 1 / facmin
        double facc2;         // 1 / facmax
        double expo1;         // exponent of the error in the new step
        double facold = 1.0e-4;  // error of the last accepted step (beta > 0)
        double hlamb = 0.0;   // last stiffness estimate
        int iasti = 0;        // stiffness tests positive in a row
        int nonsti = 0;       // negative in a row since the last positive one
        bool last = false;    // this step ends on xend
        bool reject = false;  // the last attempt was rejected
        bool dense = false;   // dense output prepared (stepflags 2)
        bool denseOnDemand = false;  // ... when the callback asks (stepflags 3)
    };

    // sk_i = atol_i + rtol_i * v (the vectors are used only when both hold
    // n values, as init() checks; changed after init they cannot make the
    // loop read outside them).
    rk::ErrorWeights errorWeights() const {
        const bool per =
            options.atolPerComponent.size() == n && options.rtolPerComponent.size() == n;
        return {per ? options.atolPerComponent.data() : nullptr,
                per ? options.rtolPerComponent.data() : nullptr, options.atol, options.rtol};
    }
    // The components under step control (RungeKuttaOptions::errorComponents).
    unsigned controlled() const {
        const int c = options.errorComponents;
        return c > 0 && static_cast<unsigned>(c) < n ? static_cast<unsigned>(c) : n;
    }
    int checkDenseComponents(int stepflags);
    double initialStep(double x, const double* y, double posneg, double hmax);
    Controller startController(double x, double xend, double hmax, int stepflags) const;
    // The new step from the error estimate err of the step h (err^expo1 in
    // *fac11), and after a rejection.
    double proposedStep(const Controller& c, double err, double h, double* fac11) const;
    double rejectedStep(const Controller& c, double h, double fac11) const;
    // The stiffness test after an accepted step of size h from x, with the
    // new estimate hlamb when one could be made (otherwise the last one
    // stands): true when it ends the integration (code -4).
    bool stiffnessStop(Controller& c, double x, double h, double bound, bool estimated,
                       double hlamb);
    int exitStepTooSmall(const char* method, double x, double h);
    int exitStepLimit(const char* method, double x, double h);
    int exitCallback(bool report, const char* method, double x);

    template <class Tableau>
    int start(Controller& c, double x, double* y, int stepflags, double* h);
    template <class Tableau>
    void attemptStep(double x, const double* y, double h);
    template <class Tableau>
    int acceptStep(Controller& c, double& x, double* y, double h, double& hnew, int stepflags);
    template <class Tableau>
    void prepareDense(double x, const double* y, double h);
    template <class Tableau, class Index>
    void denseCoefficients(const double* y, double h, Index index);
    // The interpolant of the step accepted last, prepared when first asked
    // for in mode 3 (the stage arrays of that step are still in place, its
    // first and last stage traded).
    template <class Tableau>
    void prepareDenseOnDemand();
    void ensureDense() const;
    // h (or |h|) times |k_last - k_before| / |y1 - ysti|; false when the
    // denominator is not positive.
    template <class Tableau>
    bool stiffnessEstimate(double h, double* hlamb) const;

    int denseOrder;
    int methodCode;
    // k_[s] is stage s+1; k_[0] and the last stage trade places after each
    // accepted step (first same as last).
    std::vector<double> stageStore;
    double* k_[16] = {};
    std::vector<double> y1;     // solution at the end of the step
    std::vector<double> ysti;   // input of the stage before the last one
    std::vector<double> yStage; // input of the other stages
    std::vector<double> incr;   // b . k (when the error estimate needs it)
    std::vector<double> rcont[8];
    // Mode 3: the step whose interpolant is still to prepare (its start
    // state, abscissa and size) and the method's preparation.
    std::vector<double> yDenseStart;
    double xDenseStart = 0.0, hDense = 0.0;
    bool densePending = false;
    void (EmbeddedRungeKutta::*denseOnDemand)() = nullptr;
};
