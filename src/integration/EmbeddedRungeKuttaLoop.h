// The Runge-Kutta loop of EmbeddedRungeKutta, for any tableau written like
// Dopri5Tableau.h.  Included by the .cpp file of each method, which
// instantiates it; not a header for users of the integrators.
//
// One step from x with step h:
//   1. the stages k2 .. k_s at x + c h (k1 is the last stage of the step
//      before), the solution y1 = y + h (b . k) and, when the method's error
//      estimate needs it, the last stage f(x + h, y1);
//   2. the error estimate of the tableau and the new step (proposedStep);
//   3. accepted (err <= 1): the last stage (if not yet evaluated), the
//      stiffness test, the dense output, the callback, the bounds of the next
//      step; rejected: a smaller step.
#pragma once

#include <cmath>
#include <utility>

#include "integration/EmbeddedRungeKutta.h"
#include "integration/RungeKuttaMath.h"
#include "integration/RungeKuttaTableau.h"
#include "messages/Messages.h"

namespace rk {

// Evaluates the stages of a list of rows: stage `first + J` gets the input
// y + h (row_J . k) (in `input`; the last row's in `lastInput` when given) and
// the value f(x + c[J] h, input).
struct StageSweep {
    EmbeddedRungeKutta& ode;
    double* const* k;
    const double* y;
    double x, h;
    const double* c;
    int first;
    unsigned n;
    double* input;
    double* lastInput;
};

template <std::size_t J>
inline void evaluateStages(Rows<>, const StageSweep&) {}

template <std::size_t J, const auto& R, const auto&... Rest>
inline void evaluateStages(Rows<R, Rest...>, const StageSweep& s) {
    double* in = sizeof...(Rest) == 0 && s.lastInput ? s.lastInput : s.input;
    for (unsigned i = 0; i < s.n; ++i) in[i] = stageInput<R>(s.y[i], s.h, s.k, i);
    s.ode.rhs(s.x + s.c[J] * s.h, in, s.k[s.first + J]);
    evaluateStages<J + 1>(Rows<Rest...>{}, s);
}

// r[J][j] = h (row_J . k)[i] for the rows of the list, J counting from 0.
template <std::size_t J>
inline void denseRows(Rows<>, double* const*, unsigned, unsigned, double, double* const*) {}

template <std::size_t J, const auto& R, const auto&... Rest>
inline void denseRows(Rows<R, Rest...>, double* const* k, unsigned i, unsigned j, double h,
                      double* const* r) {
    r[J][j] = h * combine<R>(k, i);
    denseRows<J + 1>(Rows<Rest...>{}, k, i, j, h, r);
}

}  // namespace rk

template <class T>
int EmbeddedRungeKutta::integrate(double& x, double* y, double xend, int stepflags, double hmax,
                                  double h) {
    if (!initialised) {
        qv::printError("%s must be initialised before calling solve()\n", T::name);
        return -9;
    }
    nfcn = nstep = naccpt = nrejct = 0;
    densePending = false;
    Controller c = startController(x, xend, hmax, stepflags);
    const rk::ErrorWeights weights = errorWeights();
    const unsigned nc = controlled();
    const int started = start<T>(c, x, y, stepflags, &h);
    if (started != 0) return started;

    double hnew = h;
    while (nstep <= options.nmax) {
        if (0.1 * std::fabs(h) <= std::fabs(x) * options.uround)
            return exitStepTooSmall(T::name, x, h);
        if ((x + 1.01 * h - xend) * c.posneg > 0.0) {
            h = xend - x;
            c.last = true;
        }
        ++nstep;
        attemptStep<T>(x, y, h);
        const double err = T::errorNorm(k_, y, y1.data(), incr.data(), h, nc, weights, yStage.data());
        double fac11;
        hnew = proposedStep(c, err, h, &fac11);
        if (err <= 1.0) {
            c.facold = rk::maxd(err, 1.0e-4);
            const int code = acceptStep<T>(c, x, y, h, hnew, stepflags);
            if (code != 0) return code;
        } else {
            hnew = rejectedStep(c, h, fac11);
            c.reject = true;
            if (naccpt >= 1) ++nrejct;
            c.last = false;
        }
        h = hnew;
    }
    return exitStepLimit(T::name, x, h);
}

// The derivative at the start, the initial step when h is 0 and the first
// callback: 0, or the code that ends the solve.
template <class T>
int EmbeddedRungeKutta::start(Controller& c, double x, double* y, int stepflags, double* h) {
    rhs(x, y, k_[0]);
    if (*h == 0.0) *h = initialStep(x, y, c.posneg, c.hmax);
    nfcn += 2;
    xold = x;
    if (stepflags) {
        hout = 1.0;
        callbackResult = 1;
        xout = x;
        callbackResult = solutionOutput(naccpt + 1, xold, x, y);
        if (callbackResult < 0) return exitCallback(T::reportsCallbackStop, T::name, x);
    }
    return 0;
}

// The stages of a step of size h from (x, y) and its solution y1.
template <class T>
void EmbeddedRungeKutta::attemptStep(double x, const double* y, double h) {
    rk::evaluateStages<0>(typename T::StageRows{},
                          rk::StageSweep{*this, k_, y, x, h, T::c + 1, 1, n, yStage.data(),
                                         ysti.data()});
    double* const sol = y1.data();
    if constexpr (T::errorNeedsIncrement) {
        double* const inc = incr.data();
        for (unsigned i = 0; i < n; ++i) inc[i] = rk::combine<T::b>(k_, i);
        for (unsigned i = 0; i < n; ++i) sol[i] = y[i] + h * inc[i];
    } else {
        for (unsigned i = 0; i < n; ++i) sol[i] = y[i] + h * rk::combine<T::b>(k_, i);
    }
    if constexpr (T::lastStageInErrorEstimate) {
        rhs(x + h, y1.data(), k_[T::lastStage]);
        nfcn += T::stages;
    } else {
        nfcn += T::stages - 1;
    }
}

// After the step h from x was accepted (err <= 1): the last stage, the
// stiffness test, the dense output, the new point and its callback, the bounds
// of the next step hnew.  0, or the code that ends the solve.
template <class T>
int EmbeddedRungeKutta::acceptStep(Controller& c, double& x, double* y, double h, double& hnew,
                                   int stepflags) {
    ++naccpt;
    const double xph = x + h;
    if constexpr (!T::lastStageInErrorEstimate) {
        rhs(xph, y1.data(), k_[T::lastStage]);
        ++nfcn;
    }
    if (naccpt % options.nstiff == 0 || c.iasti > 0) {
        double hlamb = 0.0;
        const bool estimated = stiffnessEstimate<T>(h, &hlamb);
        if (stiffnessStop(c, x, h, T::stiffnessBound, estimated, hlamb)) return -4;
    }
    if (c.dense) prepareDense<T>(x, y, h);
    if (c.denseOnDemand) {
        // Kept for a callback that asks for the interpolant.
        for (unsigned i = 0; i < n; ++i) yDenseStart[i] = y[i];
        xDenseStart = x;
        hDense = h;
        densePending = true;
        denseOnDemand = &EmbeddedRungeKutta::prepareDenseOnDemand<T>;
    }

    std::swap(k_[0], k_[T::lastStage]);  // first same as last
    for (unsigned i = 0; i < n; ++i) y[i] = y1[i];
    xold = x;
    x = xph;

    if (stepflags) {
        hout = h;
        xout = x;
        callbackResult = solutionOutput(naccpt + 1, xold, x, y);
        densePending = false;
        if (callbackResult < 0) return exitCallback(T::reportsCallbackStop, T::name, x);
    }
    if (c.last) {
        hout = hnew;
        xout = x;
        return 1;
    }
    if (std::fabs(hnew) > c.hmax) hnew = c.posneg * c.hmax;
    if (c.reject) hnew = c.posneg * rk::mind(std::fabs(hnew), std::fabs(h));
    c.reject = false;
    return 0;
}

template <class T>
bool EmbeddedRungeKutta::stiffnessEstimate(double h, double* hlamb) const {
    const double* klast = k_[T::lastStage];
    const double* kbefore = k_[T::lastStage - 1];
    double stnum = 0.0, stden = 0.0;
    const unsigned nc = controlled();
    for (unsigned i = 0; i < nc; ++i) {
        double sqr = klast[i] - kbefore[i];
        stnum += sqr * sqr;
        sqr = y1[i] - ysti[i];
        stden += sqr * sqr;
    }
    if (!(stden > 0.0)) return false;
    *hlamb = (T::stiffnessOnStepMagnitude ? std::fabs(h) : h) * std::sqrt(stnum / stden);
    return true;
}

// The interpolant of the accepted step from (x, y) to y1: the extra stages
// of the method, then the coefficient arrays of the dense components.
template <class T>
void EmbeddedRungeKutta::prepareDense(double x, const double* y, double h) {
    using Extra = typename T::DenseStageRows;
    if constexpr (Extra::size > 0) {
        rk::evaluateStages<0>(Extra{}, rk::StageSweep{*this, k_, y, x, h, T::denseNodes,
                                                      T::lastStage + 1, n, yStage.data(),
                                                      nullptr});
        nfcn += static_cast<int>(Extra::size);
    }
    if (nrds < n)
        denseCoefficients<T>(y, h, [this](unsigned j) { return icont[j]; });
    else
        denseCoefficients<T>(y, h, [](unsigned j) { return j; });
}

template <class T>
void EmbeddedRungeKutta::prepareDenseOnDemand() {
    // The step's first and last stages as they were when it was accepted.
    std::swap(k_[0], k_[T::lastStage]);
    prepareDense<T>(xDenseStart, yDenseStart.data(), hDense);
    std::swap(k_[0], k_[T::lastStage]);
}

// The coefficient arrays of the dense components j (state component
// index(j)): r1 .. r4 from y, y1, k1 and the last stage, the others from the
// method's rows.
template <class T, class Index>
void EmbeddedRungeKutta::denseCoefficients(const double* y, double h, Index index) {
    double* r[8];
    for (int m = 0; m < T::denseOrder; ++m) r[m] = rcont[m].data();
    const double* k1 = k_[0];
    const double* klast = k_[T::lastStage];
    const double* sol = y1.data();
    for (unsigned j = 0; j < nrds; ++j) {
        const unsigned i = index(j);
        const double ydiff = sol[i] - y[i];
        const double bspl = h * k1[i] - ydiff;
        r[0][j] = y[i];
        r[1][j] = ydiff;
        r[2][j] = bspl;
        r[3][j] = ydiff - h * klast[i] - bspl;
    }
    // The method's rows in a loop of their own (which vectorises better).
    for (unsigned j = 0; j < nrds; ++j)
        rk::denseRows<0>(typename T::DenseRows{}, k_, index(j), j, h, r + 4);
}
