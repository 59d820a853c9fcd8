// The propagate driver: one integration of the orbit-averaged minimum-time
// dynamics from given initial costates and final cumulated longitude, with
// the trajectory file written sample by sample as the integration goes.
#include "problem/PropagateDriver.h"
#include "messages/Messages.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "dynamics/OptimalControl.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "output/StateNumericalPropagator.h"
#include "output/TrajectoryColumns.h"
#include "output/TrajectoryTable.h"
#include "output/TrajectoryWriter.h"
#include "problem/ComputeSettings.h"

namespace {

// The components of one propagation of a transfer, built from the definition,
// the guess held by the context and the scale factors.
struct TransferPropagation {
    double y[17];
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    std::unique_ptr<MinTimeOptimalControl> controlLaw;
    std::unique_ptr<StateNumericalPropagator> propagator;

    TransferPropagation(const LtProblemDefinition& definition, const LtProblemContext_& context,
                        const double scale[6]) {
        // Initial vector: elements and mass of the initial state, the costate
        // guesses (unknown order: a, ex, ey, hx, hy, then mass) and theta.
        const State& s0 = definition.state0;
        for (int k = 0; k < 5; ++k) y[k] = s0.equinoctialA[k];
        y[5] = 0.0;
        y[6] = s0.mass;
        for (int k = 0; k < 5; ++k) y[7 + k] = context.initguess[k];
        y[12] = 0.0;
        y[13] = context.initguess[5];
        y[14] = context.initguess_duration;
        y[15] = 0.0;
        y[16] = context.initguessTimeCostate;  // read with a shadow only

        ThrusterData thruster = definition.spacecraft.propulsion;
        thruster.thrusterType = 31;
        dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(definition.mu, definition.cj2,
                                                                  definition.radius, thruster);
        ApplyComputeSettings(context, *dynamics);
        ApplyShadow(definition, context, *dynamics);
        const double units[5] = {scale[0], scale[1], scale[2], scale[3], scale[4]};
        dynamics->SetScales(units);

        // Semi-major axis in DU, mass in MU; costates and theta as they are.
        y[0] = y[0] / scale[0];
        y[6] = y[6] / scale[2];

        controlLaw = std::make_unique<MinTimeOptimalControl>(dynamics.get(), 0);
        propagator = std::make_unique<StateNumericalPropagator>(dynamics.get(), controlLaw.get(),
                                                                context.integrationMethod);
        propagator->setPointsPerRevolution(context.outputNbOfPoints);
    }

    // The columns of the trajectory file in physical units: length DU, time
    // MU*VU/Fth, mass MU, longitude divided by F~.
    TrajectoryColumns columns(const LtProblemContext_& context, const double scale[6]) const {
        return TrajectoryColumns(*propagator, context.outputFormat, context.outputCostates,
                                 scale[0], scale[5], scale[2], 1.0 / scale[3]);
    }
};

}  // namespace

int propagate(const LtProblemDefinition& definition, const LtProblemContext_& context, bool verbose,
              double* finalState, const double scale[6]) {
    TransferPropagation run(definition, context, scale);
    const DYNAMICALMODEL_TYPE format = context.outputFormat;

    // The file is written as the samples come, so its size never weighs on
    // memory.  One that cannot be opened is reported after the integration,
    // which still runs for the final state.
    std::unique_ptr<TrajectoryWriter> writer;
    bool writerOpen = false;
    if (!context.outputFilename.empty()) {
        writer = std::make_unique<TrajectoryWriter>(run.columns(context, scale));
        writerOpen = writer->open(context.outputFilename);
        if (writerOpen) run.propagator->addSampleSink(writer.get());
    }

    if (verbose) {
        qv::print("Propagating: theta0=0. thetaf=%f, format=%d\n", context.initguess_duration,
                  static_cast<int>(format));
        qv::print("S0 = [");
        for (int k = 0; k < run.dynamics->StateSize(); ++k) qv::print("%18.12f ", run.y[k]);
        qv::print("]\n");
    }

    int result = 0;
    try {
        result = run.propagator->propagateState(0.0, run.y, 1.0, format);
    } catch (const std::exception&) {
        qv::print("Exception during propagation\n");
        result = 0;
    }

    if (finalState) {
        run.propagator->finalState(finalState);
        finalState[0] *= scale[0];
        finalState[6] *= scale[2];
    }

    if (writer) {
        if (result > 0) {
            if (verbose) qv::print("Writing trajectory to file\n");
            if (!writerOpen || !writer->finish()) qv::print("   Failed writing solution to file!\n");
        } else {
            // a failed propagation leaves no trajectory file
            writer->discard();
        }
    }
    return result;
}

namespace {

// The context the solve driver hands to its final propagation: x as the guess.
LtProblemContext_ solvedContext(const LtProblemContext_& context, const double x[7]) {
    LtProblemContext_ solved = context;
    for (int j = 0; j < 7; ++j) solved.initguess[j] = x[j];
    solved.initguess_duration = x[6];
    if (!TrajectoryColumns::hasLayout(solved.outputFormat))
        throw LtException("Unknown trajectory format!");
    return solved;
}

}  // namespace

TrajectoryData propagateTrajectory(const LtProblemDefinition& definition,
                                   const LtProblemContext_& context, const double x[7],
                                   const double scale[6]) {
    const LtProblemContext_ solved = solvedContext(context, x);
    TransferPropagation run(definition, solved, scale);
    TrajectoryTable table(run.columns(solved, scale));
    run.propagator->addSampleSink(&table);
    run.propagator->propagateState(0.0, run.y, 1.0, solved.outputFormat);

    TrajectoryData data;
    data.names = table.columns().names();
    data.rows = table.rows();
    data.values = table.takeValues();
    return data;
}

std::size_t propagateTrajectory(const LtProblemDefinition& definition,
                                const LtProblemContext_& context, const double x[7],
                                const double scale[6], const TrajectoryAllocator& allocate) {
    const LtProblemContext_ solved = solvedContext(context, x);
    // The integration is deterministic and the sampling does not depend on
    // who takes the samples: the counting pass sees the same samples.
    std::size_t rows = 0;
    {
        TransferPropagation count(definition, solved, scale);
        count.propagator->propagateState(0.0, count.y, 1.0, solved.outputFormat);
        rows = count.propagator->sampleCount();
    }
    TransferPropagation run(definition, solved, scale);
    const TrajectoryColumns columns = run.columns(solved, scale);
    double* buffer = allocate(rows, columns.names());
    TrajectoryTable table(columns, buffer, rows);
    run.propagator->addSampleSink(&table);
    run.propagator->propagateState(0.0, run.y, 1.0, solved.outputFormat);
    if (table.rows() != rows)
        throw LtException("*** Trajectory samples changed between two identical integrations\n");
    return rows;
}
