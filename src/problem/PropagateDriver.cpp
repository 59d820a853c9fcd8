// The propagate driver: one integration of the orbit-averaged minimum-time
// dynamics from given initial costates and final cumulated longitude, with
// the trajectory file written from the recorded samples.
#include "problem/PropagateDriver.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "dynamics/OptimalControl.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "output/StateNumericalPropagator.h"
#include "problem/ComputeSettings.h"


int propagate(const LtProblemDefinition& definition, const LtProblemContext_& context, bool verbose,
              double* finalState, const double scale[6]) {
    // Initial vector: elements and mass of the initial state, the costate
    // guesses (unknown order: a, ex, ey, hx, hy, then mass) and theta.
    const State& s0 = definition.state0;
    double y[16];
    for (int k = 0; k < 5; ++k) y[k] = s0.equinoctialA[k];
    y[5] = 0.0;
    y[6] = s0.mass;
    for (int k = 0; k < 5; ++k) y[7 + k] = context.initguess[k];
    y[12] = 0.0;
    y[13] = context.initguess[5];
    y[14] = context.initguess_duration;
    y[15] = 0.0;

    ThrusterData thruster = definition.spacecraft.propulsion;
    thruster.thrusterType = 31;
    const DYNAMICALMODEL_TYPE format = context.outputFormat;

    auto dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(definition.mu, definition.cj2,
                                                                   definition.radius, thruster);
    ApplyComputeSettings(context, *dynamics);
    const double units[5] = {scale[0], scale[1], scale[2], scale[3], scale[4]};
    dynamics->SetScales(units);

    // Semi-major axis in DU, mass in MU; costates and theta as they are.
    y[0] = y[0] / scale[0];
    y[6] = y[6] / scale[2];

    auto controlLaw = std::make_unique<MinTimeOptimalControl>(dynamics.get(), 0);
    auto propagator = std::make_unique<StateNumericalPropagator>(dynamics.get(), controlLaw.get(),
                                                                 context.integrationMethod);
    // Samples are recorded only for a trajectory file: without one they would
    // be thrown away (a third of the time of a fast solve).
    const bool record = !context.outputFilename.empty();
    propagator->setPointsPerRevolution(record ? context.outputNbOfPoints : 0);

    if (verbose) {
        printf("Propagating: theta0=0. thetaf=%f, format=%d\n", context.initguess_duration,
               static_cast<int>(format));
        printf("S0 = [");
        for (int k = 0; k < 16; ++k) printf("%18.12f ", y[k]);
        printf("]\n");
    }

    int result = 0;
    try {
        result = propagator->propagateState(0.0, y, 1.0, record ? format : D_NONE);
    } catch (const std::exception&) {
        printf("Exception during propagation\n");
        result = 0;
    }

    if (finalState) {
        propagator->finalState(finalState);
        finalState[0] *= scale[0];
        finalState[6] *= scale[2];
    }

    if (result > 0 && !context.outputFilename.empty()) {
        if (verbose) printf("Writing trajectory to file\n");
        if (!propagator->writeTrajectory(context.outputFilename, context.outputCostates, scale[0],
                                         scale[5], scale[2], 1.0 / scale[3]))
            printf("   Failed writing solution to file!\n");
    }
    return result;
}
