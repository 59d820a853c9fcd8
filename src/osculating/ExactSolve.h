// The exact (non-averaged) minimum-time transfer, started from an averaged
// answer: the same problem (the same terminal constraint kind, free final
// time, longitude and mass) on the osculating dynamics with its costates.
//
// How it is reached.  The averaged answer is a whole trajectory with its
// costates: the osculating flight steered by it (Flight.h) gives a state at
// every revolution, and the averaged costates at the same instants complete
// the vectors of the nodes of a multiple-shooting problem (ExactShooting.h)
// with a node every few revolutions.  Each arc then spans only a few
// revolutions, so that the sensitivity of its end to its start stays modest
// whatever the length of the transfer, and the work grows linearly with the
// revolutions.  Single shooting from the averaged costates would have to
// correct, through a transition matrix over hundreds of revolutions, errors of
// the order of the short-period terms the averaging removed; a continuation
// on the thrust (from high thrust, where the transfer is short, down to the
// thrust asked) would need tens of single-shooting solves, each as hard as
// the last at low thrust.  The continuation on the thrust serves the other
// way round (ContinueOnThrust): where the transfer is too short for the
// averaged answer to mean anything (less than a few revolutions), the exact
// answer at a lower thrust is followed up to the thrust asked.
//
// The Earth's shadow is not modelled by the refinement (a transfer with an
// eclipse model is refused; its averaged answer can be flown).
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "osculating/Flight.h"
#include "records/LtProblem.h"

namespace qv {

struct ExactSettings {
    // Revolutions per arc of the multiple shooting (0: single shooting).
    double revolutionsPerArc = 3.0;
    // Relative and absolute tolerance of the integrations (scaled units).
    double tolerance = 1e-12;
    // Relative precision of the Newton iteration (NLEQ1's rtol).
    double newtonTolerance = 1e-10;
    int maxIterations = 50;
    // Samples per revolution of the exact trajectory.
    int pointsPerRevolution = 36;
    // The departure true longitude, rad (NaN: that of the initial state).
    double departureLongitude = std::numeric_limits<double>::quiet_NaN();
    // NLEQ1's iteration monitor (0: silent).
    int monitor = 0;
};

struct ExactSolution {
    bool solved = false;
    int newtonCode = -1;
    std::string message;

    double thrust = 0.0;      // N
    double time = 0.0;        // s, time of flight
    double propellant = 0.0;  // kg
    double revolutions = 0.0;
    double averagedTime = std::numeric_limits<double>::quiet_NaN();        // s
    double averagedPropellant = std::numeric_limits<double>::quiet_NaN();  // kg
    // The unknowns of the single-shooting form: the initial costates (of a,
    // ex, ey, hx, hy, L and of the mass; scaled units, those of the averaged
    // answer) and the scaled time of flight tau_f.
    double unknowns[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    double scaling[6] = {1, 1, 1, 1, 1, 1};  // the units (DU, mu, MU, F~, VU, s per tau)
    double departureLongitude = 0.0;         // rad
    int arcs = 0;
    long newtonIterations = 0;
    long rhsEvaluations = 0;
    double residual = std::numeric_limits<double>::quiet_NaN();  // largest |residual|
    int continuationSteps = 0;
    // The exact trajectory (with costates), its end against the target and
    // its lowest altitude; its time and propellant are those above.
    FlightResult trajectory;
};

// Refines the averaged answer `solution` of (definition, context) into the
// exact minimum-time transfer.  Throws LtException for a transfer with the
// Earth's shadow or an answer without units; a refinement that does not
// converge returns solved = false with the reason in message.
ExactSolution SolveExact(const LtProblemDefinition& definition, const LtProblemContext_& context,
                         const LtProblemSolution& solution, const ExactSettings& settings);

// Follows the exact transfer `from` (of `definition` flown at from.thrust) to
// the thrust `thrust` (N) by continuation on the thrust, single shooting at
// every step.
ExactSolution ContinueOnThrust(const LtProblemDefinition& definition, const ExactSolution& from,
                               double thrust, const ExactSettings& settings);

// The exact transfer of `definition` (at its thrust) from the single-shooting
// unknowns x (8) in the units `scaling`: Newton's method from there, then
// the trajectory.  No averaged answer is needed (a solution of a nearby
// problem, a published one).
ExactSolution SolveExactFrom(const LtProblemDefinition& definition, const double x[8],
                             const double scaling[6], const ExactSettings& settings);

}  // namespace qv
