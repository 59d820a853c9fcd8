// The propagate driver: one integration of the orbit-averaged minimum-time
// dynamics from given initial costates and final cumulated longitude, with
// the trajectory file written sample by sample as the integration goes (to a
// temporary file that replaces the target once the file is complete).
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

namespace {

// The unknowns a context holds as its guess (unknown order, then the costate
// of the elapsed time).
void guessOf(const GuessSettings& guess, double x[8]) {
    for (int k = 0; k < 6; ++k) x[k] = guess.initguess[k];
    x[6] = guess.initguess_duration;
    x[7] = guess.initguessTimeCostate;
}

// The components of one propagation of a transfer, built from the
// definition's initial state, the dynamics, the unknowns and the scale
// factors.
struct TransferPropagation {
    double y[17];
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    std::unique_ptr<MinTimeOptimalControl> controlLaw;
    std::unique_ptr<StateNumericalPropagator> propagator;

    TransferPropagation(const LtProblemDefinition& definition, const DynamicsSpec& spec,
                        int pointsPerRevolution, const double x[8], const double scale[6]) {
        // Initial vector: elements and mass of the initial state, the costate
        // guesses (unknown order: a, ex, ey, hx, hy, then mass) and theta.
        const State& s0 = definition.state0;
        for (int k = 0; k < 5; ++k) y[k] = s0.equinoctialA[k];
        y[5] = 0.0;
        y[6] = s0.mass;
        for (int k = 0; k < 5; ++k) y[7 + k] = x[k];
        y[12] = 0.0;
        y[13] = x[5];
        y[14] = x[6];
        y[15] = 0.0;
        y[16] = x[7];  // read with a shadow only

        dynamics = MakeDynamics(spec);
        const double units[5] = {scale[0], scale[1], scale[2], scale[3], scale[4]};
        dynamics->SetScales(units);

        // Semi-major axis in DU, mass in MU; costates and theta as they are.
        y[0] = y[0] / scale[0];
        y[6] = y[6] / scale[2];

        controlLaw = std::make_unique<MinTimeOptimalControl>(dynamics.get(), 0);
        propagator = std::make_unique<StateNumericalPropagator>(dynamics.get(), controlLaw.get(),
                                                                spec.compute.integrationMethod);
        propagator->setPointsPerRevolution(pointsPerRevolution);
    }

    // The columns of the trajectory file in physical units: length DU, time
    // MU*VU/Fth, mass MU, longitude divided by F~.
    TrajectoryColumns columns(const OutputSettings& output, const double scale[6]) const {
        return TrajectoryColumns(*propagator, output.outputFormat, output.outputCostates,
                                 scale[0], scale[5], scale[2], 1.0 / scale[3]);
    }
};

// Why a trajectory file could not be opened.
std::string openError(const TrajectoryWriter& writer, DYNAMICALMODEL_TYPE format) {
    if (!TrajectoryColumns::hasLayout(format)) return "the output format has no file layout";
    return writer.error();
}

// Completes the trajectory file after the integration: the end marker of a
// transfer that integrated, moved over the target (or the report that the
// file failed); nothing of one that did not, whose target is left as it
// was.  `caller` sees the status before finish(), which may raise.
void finishTrajectory(TrajectoryWriter& writer, bool open, bool integrated, bool verbose,
                      OutputFileStatus& status, OutputFileStatus* caller) {
    if (!integrated) {
        writer.discard();
        status.error = "the propagation failed";
        return;
    }
    if (verbose) qv::print("Writing trajectory to file\n");
    if (open) {
        status.error = "writing the file failed";
        if (caller) *caller = status;
        status.written = writer.finish();
        if (status.written)
            status.error.clear();
        else if (!writer.error().empty())
            status.error = writer.error();
    }
    if (!status.written) qv::print("   Failed writing solution to file!\n");
}

}  // namespace

int propagate(const LtProblemDefinition& definition, const LtProblemContext_& context, bool verbose,
              double* finalState, const double scale[6]) {
    return propagate(definition, context, verbose, finalState, scale, nullptr);
}

int propagate(const LtProblemDefinition& definition, const LtProblemContext_& context, bool verbose,
              double* finalState, const double scale[6], OutputFileStatus* trajectory) {
    double x[8];
    guessOf(context.guess(), x);
    return propagateUnknowns(definition,
                             DynamicsSpec::Of(definition, context.compute(), context.eclipseSolve()),
                             context.output(), x, scale, verbose, finalState, trajectory);
}

int propagateUnknowns(const LtProblemDefinition& definition, const DynamicsSpec& dynamics,
                      const OutputSettings& output, const double x[8], const double scale[6],
                      bool verbose, double* finalState, OutputFileStatus* trajectory) {
    OutputFileStatus status;
    status.path = output.outputFilename;
    if (trajectory) *trajectory = status;
    TransferPropagation run(definition, dynamics, output.outputNbOfPoints, x, scale);
    const DYNAMICALMODEL_TYPE format = output.outputFormat;

    // The file is written as the samples come, so its size never weighs on
    // memory.  One that cannot be opened is reported after the integration,
    // which still runs for the final state.
    std::unique_ptr<TrajectoryWriter> writer;
    bool writerOpen = false;
    if (status.requested()) {
        writer = std::make_unique<TrajectoryWriter>(run.columns(output, scale));
        writerOpen = writer->open(output.outputFilename);
        if (writerOpen)
            run.propagator->addSampleSink(writer.get());
        else
            status.error = openError(*writer, format);
    }

    if (verbose) {
        qv::print("Propagating: theta0=0. thetaf=%f, format=%d\n", x[6], static_cast<int>(format));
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

    if (writer) finishTrajectory(*writer, writerOpen, result > 0, verbose, status, trajectory);
    if (trajectory) *trajectory = status;
    return result;
}

namespace {

// Whether x (seven unknowns) is the transfer of zero time: nothing to
// integrate, its trajectory is its initial point.
bool isZeroTransfer(const double x[7]) {
    for (int j = 0; j < 7; ++j)
        if (x[j] != 0.0) return false;
    return true;
}

// The one sample of the transfer of zero time.  The control law has no
// direction where every costate is zero: its columns read zero, and what it
// says about that is not printed.
void zeroTransferSample(const TransferPropagation& run, SampleSink& sink) {
    qv::NullSink quiet;
    qv::ScopedMessageSink scope(quiet);
    sink.addSample(0.0, run.y, 0.0, 0.0);
}

}  // namespace

int propagateZeroTransfer(const LtProblemDefinition& definition, const DynamicsSpec& dynamics,
                          const OutputSettings& output, const double scale[6], bool verbose,
                          double* finalState, OutputFileStatus* trajectory) {
    OutputFileStatus status;
    status.path = output.outputFilename;
    const double x[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    TransferPropagation run(definition, dynamics, output.outputNbOfPoints, x, scale);
    if (finalState) {
        for (int k = 0; k < 16; ++k) finalState[k] = run.y[k];
        finalState[0] *= scale[0];
        finalState[6] *= scale[2];
    }
    if (status.requested()) {
        TrajectoryWriter writer(run.columns(output, scale));
        const bool open = writer.open(output.outputFilename);
        if (open)
            zeroTransferSample(run, writer);
        else
            status.error = openError(writer, output.outputFormat);
        finishTrajectory(writer, open, true, verbose, status, trajectory);
    }
    if (trajectory) *trajectory = status;
    return 1;
}

namespace {

// The unknowns of the solve driver's final propagation: x, and the costate
// of the elapsed time the context holds.  Refuses a format without layout.
void solvedUnknowns(const LtProblemContext_& context, const double x[7], double unknowns[8]) {
    for (int j = 0; j < 7; ++j) unknowns[j] = x[j];
    unknowns[7] = context.initguessTimeCostate;
    if (!TrajectoryColumns::hasLayout(context.outputFormat))
        throw LtException("Unknown trajectory format!");
}

}  // namespace

TrajectoryData propagateTrajectory(const LtProblemDefinition& definition,
                                   const LtProblemContext_& context, const double x[7],
                                   const double scale[6]) {
    double unknowns[8];
    solvedUnknowns(context, x, unknowns);
    const DynamicsSpec dynamics =
        DynamicsSpec::Of(definition, context.compute(), context.eclipseSolve());
    TransferPropagation run(definition, dynamics, context.outputNbOfPoints, unknowns, scale);
    TrajectoryTable table(run.columns(context.output(), scale));
    if (isZeroTransfer(x)) {
        zeroTransferSample(run, table);
    } else {
        run.propagator->addSampleSink(&table);
        run.propagator->propagateState(0.0, run.y, 1.0, context.outputFormat);
    }

    TrajectoryData data;
    data.names = table.columns().names();
    data.rows = table.rows();
    data.values = table.takeValues();
    return data;
}

std::size_t propagateTrajectory(const LtProblemDefinition& definition,
                                const LtProblemContext_& context, const double x[7],
                                const double scale[6], const TrajectoryAllocator& allocate) {
    double unknowns[8];
    solvedUnknowns(context, x, unknowns);
    const DynamicsSpec dynamics =
        DynamicsSpec::Of(definition, context.compute(), context.eclipseSolve());
    // The integration is deterministic and the sampling does not depend on
    // who takes the samples: the counting pass sees the same samples.
    const bool zero = isZeroTransfer(x);
    std::size_t rows = 1;
    if (!zero) {
        TransferPropagation count(definition, dynamics, context.outputNbOfPoints, unknowns, scale);
        count.propagator->propagateState(0.0, count.y, 1.0, context.outputFormat);
        rows = count.propagator->sampleCount();
    }
    TransferPropagation run(definition, dynamics, context.outputNbOfPoints, unknowns, scale);
    const TrajectoryColumns columns = run.columns(context.output(), scale);
    double* buffer = allocate(rows, columns.names());
    TrajectoryTable table(columns, buffer, rows);
    if (zero) {
        zeroTransferSample(run, table);
    } else {
        run.propagator->addSampleSink(&table);
        run.propagator->propagateState(0.0, run.y, 1.0, context.outputFormat);
    }
    if (table.rows() != rows)
        throw LtException("*** Trajectory samples changed between two identical integrations\n");
    return rows;
}
