/*
 * Binds the generic embedded Runge-Kutta loop to the DOP853 tableau: the constructor passes the
 * tableau's stages and dense order, init completes the options, and solve runs the templated loop.
 */
#include "integration/DOP853.h"

#include "integration/Dop853Tableau.h"
#include "integration/EmbeddedRungeKuttaLoop.h"

DOP853::DOP853(unsigned n_)
    : EmbeddedRungeKutta(n_, rk::Dop853Tableau::stageArrays, rk::Dop853Tableau::denseOrder,
                         METHOD_CODE) {
    nrdens = n_;  // dense output of every component
}

DOP853::~DOP853() = default;

int DOP853::init() { return initialise(call_for_dense_output); }

int DOP853::solve(double& x, double* y, double xend, int stepflags, double hmax, double h) {
    return integrate<rk::Dop853Tableau>(x, y, xend, stepflags, hmax, h);
}
