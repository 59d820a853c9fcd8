// Explicit Runge-Kutta integrator of Dormand and Prince, orders 5(4), with
// adaptive step-size control, first-same-as-last reuse of the seventh stage,
// a stiffness test and a continuous extension of order 4 (dense output).
//
// The right-hand side and the solution callback are supplied by a derived
// class.  All work arrays are allocated when the object is built (and by
// init / setDenseComponents), so solve() itself allocates nothing.
#pragma once

#include <climits>
#include <vector>

// Copy of one accepted step's interpolant, evaluable after the integrator has
// moved on.  A plain value type: it owns its coefficient arrays, can be moved
// or copied, and can be refilled in place (DOPRI5::takeDenseSnapshot(into))
// without reallocating once it has reached its size.
class DenseOutputSnapshot {
public:
    int order = 0;        // number of coefficient arrays in use (5 for DOPRI5, 8 for DOP853)
    int methodCode = 0;   // 51 for DOPRI5, 853 for DOP853
    std::vector<double> coefficients[8];  // each `count` values; only the first `order` are sized
    double xold = 0.0;    // start abscissa of the step
    double h = 0.0;       // step size
    unsigned count = 0;   // number of dense components

    // out[j] for j = 0 .. count-1, the j-th dense component at x.
    void evaluate(double x, double* out) const;
    // The j-th dense component at x (the same arithmetic as evaluate()).
    //   order 5: r1 + s (r2 + t (r3 + s (r4 + t r5))),
    //   order 8: the same with r5 replaced by r5 + s (r6 + t (r7 + s r8)),
    // s = (x - xold) / h, t = 1 - s.
    double evaluateComponent(unsigned j, double x) const {
        const double s = (x - xold) / h;
        const double s1 = 1.0 - s;
        double last = coefficients[4][j];
        if (order == 8)
            last += s * (coefficients[5][j] + s1 * (coefficients[6][j] + s * coefficients[7][j]));
        return coefficients[0][j] +
               s * (coefficients[1][j] +
                    s1 * (coefficients[2][j] + s * (coefficients[3][j] + s1 * last)));
    }
};

class DOPRI5 {
public:
    // Callback mode that prepares the dense output before each callback.
    static constexpr int call_for_dense_output = 2;
    // Marks a component without dense output.
    static constexpr unsigned NO_DENSE = UINT_MAX;

    explicit DOPRI5(unsigned n);
    virtual ~DOPRI5();

    DOPRI5(const DOPRI5&) = delete;
    DOPRI5& operator=(const DOPRI5&) = delete;

    // Right-hand side: f = f(x, y).
    virtual void rhs(double x, const double* y, double* f) = 0;
    // Called at the start and after every accepted step (stepflags 1 or 2);
    // a negative result stops the integration.
    virtual int solutionOutput(int nr, double xold, double x, const double* y) = 0;

    // Scalar tolerances (leaves per-component mode).
    void setTolerances(double atol, double rtol);
    // Per-component tolerances: n values each, copied.
    void setTolerances(const double* atol, const double* rtol);
    void setNmax(int nmax) { this->nmax = nmax; }
    // Requests dense output for k components.  k >= n: every component, no
    // list.  Otherwise the list icont (k entries, initially NO_DENSE) must be
    // filled with distinct component indices before init.
    void setDenseComponents(unsigned k);

    // Validates and completes the options; 1 on success, -1 otherwise.
    int init(int stepflags);
    // Integrates from x to xend; x and y are overwritten with the point
    // reached.  hmax 0 means |xend - x|; h 0 selects the automatic initial step.
    int solve(double& x, double* y, double xend, int stepflags, double hmax, double h);

    // Dense output of component i at x (valid inside solutionOutput after an
    // accepted step, stepflags 2).
    double denseValue(unsigned i, double x) const;
    // The current step's interpolant as a new snapshot ...
    DenseOutputSnapshot takeDenseSnapshot() const;
    // ... or copied into an existing one (no allocation once it is sized).
    void takeDenseSnapshot(DenseOutputSnapshot& into) const;

    unsigned dimension() const { return n; }

    // Counters of the current solve.
    int nfcn = 0;
    int nstep = 0;
    int naccpt = 0;
    int nrejct = 0;

    double hout = 0.0;  // step of the current dense output; at exit, the reported step
    double xold = 0.0;  // start abscissa of the last accepted step
    double xout = 0.0;  // abscissa at the last callback or exit

protected:
    unsigned nrds = 0;              // components with prepared dense output
    std::vector<unsigned> indir;    // component -> dense position (only when 0 < nrdens < n)
    std::vector<double> y1, k1, k2, k3, k4, k5, k6, ysti;
    std::vector<double> rcont1, rcont2, rcont3, rcont4, rcont5;
    unsigned n;
    int callbackResult = 0;
    double atolScalar = 1e-10, rtolScalar = 1e-10;
    std::vector<double> atolArray, rtolArray;
    bool perComponentTolerances = false;  // set only by the tolerance setters

public:
    bool hasPerComponentTolerances() const { return perComponentTolerances; }
    unsigned nrdens = 0;              // components with dense output requested
    std::vector<unsigned> icont;      // their indices (only when nrdens < n)
    int nmax = 0;
    int nstiff = 0;
    int meth = 0;
    double uround = 0.0;
    double safe = 0.0;
    double beta = 0.0;
    double facmin = 0.0;
    double facmax = 0.0;
    int verbose = 0;

protected:
    bool initialised = false;

private:
    double initialStep(double x, const double* y, double posneg, double hmax);
    // sk_i = atol_i + rtol_i * v
    double scale(unsigned i, double v) const {
        return perComponentTolerances ? atolArray[i] + rtolArray[i] * v
                                      : atolScalar + rtolScalar * v;
    }
};
