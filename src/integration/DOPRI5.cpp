/*
 * Binds the generic embedded Runge-Kutta driver to the Dormand-Prince tableau: the constructor
 * sizes the stage and dense storage from it, init validates the options, and solve runs the
 * templated step loop.
 */
#include "integration/DOPRI5.h"

#include "integration/Dopri5Tableau.h"
#include "integration/EmbeddedRungeKuttaLoop.h"

DOPRI5::DOPRI5(unsigned n_)
    : EmbeddedRungeKutta(n_, rk::Dopri5Tableau::stageArrays, rk::Dopri5Tableau::denseOrder,
                         METHOD_CODE) {}

DOPRI5::~DOPRI5() = default;

int DOPRI5::init(int stepflags) { return initialise(stepflags); }

int DOPRI5::solve(double& x, double* y, double xend, int stepflags, double hmax, double h) {
    return integrate<rk::Dopri5Tableau>(x, y, xend, stepflags, hmax, h);
}
