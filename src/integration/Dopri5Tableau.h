// The Dormand-Prince 5(4) pair of DOPRI5: nodes, stage coefficients, the
// fifth-order weights (also the input of the seventh stage, which is the
// first stage of the next step), the error weights (difference of the fifth-
// and embedded fourth-order solutions) and the coefficients of the order-4
// continuous extension.  Used by the Runge-Kutta loop of EmbeddedRungeKutta.
#pragma once

#include <cmath>

#include "integration/RungeKuttaMath.h"
#include "integration/RungeKuttaTableau.h"

namespace rk {

struct Dopri5Tableau {
    static constexpr const char* name = "DOPRI5";
    static constexpr int methodCode = 51;

    // Stages: k1 (reused from the last step), k2 .. k6 at x + c h from the
    // rows a2 .. a6, the solution y1 = y + h (b . k), and k7 = f(x + h, y1).
    static constexpr Term a2[] = {{0, 0.2}};
    static constexpr Term a3[] = {{0, 3.0 / 40.0}, {1, 9.0 / 40.0}};
    static constexpr Term a4[] = {{0, 44.0 / 45.0}, {1, -56.0 / 15.0}, {2, 32.0 / 9.0}};
    static constexpr Term a5[] = {{0, 19372.0 / 6561.0}, {1, -25360.0 / 2187.0},
                                  {2, 64448.0 / 6561.0}, {3, -212.0 / 729.0}};
    static constexpr Term a6[] = {{0, 9017.0 / 3168.0}, {1, -355.0 / 33.0}, {2, 46732.0 / 5247.0},
                                  {3, 49.0 / 176.0}, {4, -5103.0 / 18656.0}};
    using StageRows = Rows<a2, a3, a4, a5, a6>;
    static constexpr double c[] = {0.0, 0.2, 0.3, 0.8, 8.0 / 9.0, 1.0};
    static constexpr Term b[] = {{0, 35.0 / 384.0}, {2, 500.0 / 1113.0}, {3, 125.0 / 192.0},
                                 {4, -2187.0 / 6784.0}, {5, 11.0 / 84.0}};
    static constexpr int stages = 6;  // stages of a step before the last one, k7
    static constexpr int lastStage = 6;  // index of f(x + h, y1)
    // k7 enters the error estimate: it is evaluated at every attempted step.
    static constexpr bool lastStageInErrorEstimate = true;

    // Error of the embedded solution, h (e . k).
    static constexpr Term e[] = {{0, 71.0 / 57600.0},      {2, -71.0 / 16695.0},
                                 {3, 71.0 / 1920.0},       {4, -17253.0 / 339200.0},
                                 {5, 22.0 / 525.0},        {6, -1.0 / 40.0}};

    // RMS over the components of the scaled error estimate (the estimate
    // itself goes to scratch).
    static constexpr bool errorNeedsIncrement = false;
    static double errorNorm(double* const* k, const double* y, const double* y1, const double*,
                            double h, unsigned n, const ErrorWeights& scale, double* scratch) {
        for (unsigned i = 0; i < n; ++i) scratch[i] = combine<e>(k, i) * h;
        double err = 0.0;
        for (unsigned i = 0; i < n; ++i) {
            const double sk = scale(i, maxd(std::fabs(y[i]), std::fabs(y1[i])));
            const double sqr = scratch[i] / sk;
            err += sqr * sqr;
        }
        return std::sqrt(err / n);
    }

    // Stiffness: h times |k7 - k6| / |y1 - ysti|, ysti the input of k6; the
    // signed h (a backward integration is never found stiff).
    static constexpr double stiffnessBound = 3.25;
    static constexpr bool stiffnessOnStepMagnitude = false;

    // Continuous extension: r1 .. r4 from y, y1, k1 and k7 (common to both
    // methods), r5 = h (d . k).  No extra stages.
    static constexpr int denseOrder = 5;
    static constexpr Term d[] = {{0, -12715105075.0 / 11282082432.0},
                                 {2, 87487479700.0 / 32700410799.0},
                                 {3, -10690763975.0 / 1880347072.0},
                                 {4, 701980252875.0 / 199316789632.0},
                                 {5, -1453857185.0 / 822651844.0},
                                 {6, 69997945.0 / 29380423.0}};
    using DenseRows = Rows<d>;
    using DenseStageRows = Rows<>;
    static constexpr double denseNodes[] = {0.0};

    static constexpr int stageArrays = 7;  // k1 .. k7

    // The exit on a negative callback result is reported when verbose.
    static constexpr bool reportsCallbackStop = true;
};

}  // namespace rk
