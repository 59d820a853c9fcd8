// Problem and solution records of a low-thrust minimum-time transfer, and the
// library's exception.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>

#include "orbit/Representation.h"

#include "records/EclipseSettings.h"
#include "orbit/State.h"

enum TerminalConstraintType : int32_t {
    C_ENERGY = 0,
    C_ORBIT = 1,
    C_SMA_ECC_INC = 2,
    C_SMA_ECC_INC_AOP = 3,
    C_SMA_ECC_INC_RAAN = 4
};

enum OBJECTIVE_TYPE : int32_t { MIN_TIME = 0 };

// Seven doubles in the unknown order: costates of a, ex, ey, hx, hy, of the
// mass, then theta (the scaled final cumulated longitude).
using Array7 = std::array<double, 7>;

// The library's exception.  The message is kept in a fixed buffer of 1024
// characters (at most 1023 of them are stored) and printed on standard output
// when the exception is built, so that it reaches the console even when a
// caller catches it.
class LtException : public std::exception {
public:
    explicit LtException(const char* message);
    explicit LtException(const std::string& message) : LtException(message.c_str()) {}
    const char* what() const noexcept override { return msg_; }

private:
    char msg_[1024];
};

struct ThrusterData {
    int32_t thrusterType = 31;  // 31 NEP, 32 SEP
    double Fth = 0.0;           // thrust, N
    double g0Isp = 0.0;         // exhaust velocity, m/s
    double eff = 1.0;
    double maxSEPFth = 0.0;
    double rscale = 1.0;

    ThrusterData() = default;
    ThrusterData(double thrust, double g0Isp_) : Fth(thrust), g0Isp(g0Isp_) {}
};

struct SpacecraftData {
    std::string name;
    double dryMass = 1.0;  // kg
    double mass = 1.0;     // initial (wet) mass, kg
    ThrusterData propulsion;

    SpacecraftData() = default;
    SpacecraftData(const std::string& name_, const ThrusterData& propulsion_, double mass_)
        : name(name_), dryMass(0.15 * mass_), mass(mass_), propulsion(propulsion_) {}
};

struct LtProblemDefinition {
    OBJECTIVE_TYPE objtype = MIN_TIME;
    TerminalConstraintType constraintType = C_ENERGY;
    DYNAMICALMODEL_TYPE dynamicalFormulation = D_NONE;
    SpacecraftData spacecraft;
    double mu = 0.0;      // m^3/s^2
    double cj2 = 0.0;     // J2 (0: no zonal term)
    double radius = 0.0;  // reference radius, m
    State state0;
    State statef;
    // The Earth's shadow: the model (ECLIPSE_NONE, the default, is thrust all
    // the way round, as always) and the UTC date of departure that places
    // the Sun.  With a model the thruster stops in the shadow and the time of
    // flight is the elapsed time.
    EclipseSettings eclipses;
};

// The context of a solve, in the settings each part of the library reads.
// LtProblemContext gathers them (and Python sees one record with every field);
// a layer takes only the part it needs.

// Where the results go: the trajectory file and its samples, the report.
struct OutputSettings {
    std::string outputFilename;
    DYNAMICALMODEL_TYPE outputFormat = D_EQUINOCTIAL;
    bool outputCostates = true;
    int32_t outputNbOfPoints = 100;
    std::string reportFilename;
};

// The Newton solver: relative precision, iteration limit, print level, and
// the work a solve with a guess may spend: right-hand sides of the averaged
// dynamics over all its attempts (a solve that needs more ends with the
// reason WorkBudgetExhausted instead of running for minutes).  The default
// is some hundred times what a transfer from a fair guess takes (5,000 to
// 80,000) and a dozen times the most any solve of the tests, examples and
// random transfers spends (400,000, a multi-start); it lasts 10 to 40 s.
struct NewtonSettings {
    double rTol = 1e-8;
    int32_t maxIter = 100;
    int32_t verbose = 0;
    int64_t maxRhsEvaluations = 5000000;
};

// The starting point of the Newton solver and what is done with it.
struct GuessSettings {
    bool initGuessMultiStart = false;
    int32_t initGuessMultiStartMaxAttempts = 0;
    Array7 initguess{};               // unknown order; entry 7 mirrors the theta guess
    double initguess_duration = 0.0;  // theta guess used by the drivers
    // Whether the solve first clamps the guess into the bounds of the
    // costates (+-1) and of the burn time.  Turn it off when the guess is the
    // solution of a nearby problem (a continuation step, a refinement, the
    // guesses stored in the examples): the Newton method then starts where
    // told, often in far fewer iterations.  No preset changes it.
    bool clampGuess = true;
    // The guess of the eighth unknown of the exact extremal with eclipses,
    // the initial costate of the elapsed time (scaled; minus the sensitivity
    // of the time of flight to the launch date).
    double initguessTimeCostate = 0.0;

    Array7 getInitialGuess() const { return initguess; }
    // Copies the seven entries; the theta guess used by the drivers is untouched.
    void setInitialGuess(const Array7& values) { initguess = values; }
    // Note the argument order: theta comes sixth and the mass costate seventh,
    // while the stored array keeps the unknown order (mass costate, then theta).
    void setInitialGuess(double l1, double l2, double l3, double l4, double l5, double theta,
                         double lm);
};

// How the solve and the propagation compute.  averagingNodes: 0 averages
// over a revolution with the 24-point Gauss-Legendre table, N (a multiple of
// 8, at most 4096) with the uniform rule of N nodes (and, with the shadow, the
// sunlit arcs with N Gauss-Legendre nodes instead of 24).
// vectorisedAveraging: evaluates the nodes in SIMD lanes (the default; the
// scalar loop's answers to rounding, several times faster; false runs the
// scalar loop, the reference).  integrationMethod: 51 DOPRI5, 853 DOP853.
// jacobianThreads: threads evaluating the difference-Jacobian columns of the
// solve (1, N, or 0 for one per core); the answers do not depend on it.
// variationalJacobian: Newton's Jacobian from the variational equations (one
// integration with the seven sensitivity columns, where the dynamics allow
// it: not with a shadow) instead of seven more residual evaluations; the
// answers do not depend on it beyond Newton's precision.
struct ComputeSettings {
    int32_t averagingNodes = 0;
    bool vectorisedAveraging = true;
    int32_t integrationMethod = 51;
    int32_t jacobianThreads = 1;
    bool variationalJacobian = true;
    // Sets the five fields by name: "reference" (the scalar loop, DOPRI5,
    // the difference Jacobian on one thread: the way the solve ran before
    // the fast paths, their oracle) or "fast" (the defaults, with every core
    // for a difference Jacobian).  Throws LtException for any other name.
    void applyPreset(const std::string& name);
};

// Which extremal a transfer with the Earth's shadow is solved for, and how.
struct EclipseSolveSettings {
    // The costates carry the switching terms of the shadow's moving limits
    // (the exact extremal, the default), or not (the simpler extremal that
    // ignores how the shadow moves with the orbit and the Sun; no launch-date
    // sensitivity then).
    bool eclipseBoundaryTerms = true;
    // How the guess reaches the transfer with shadow: false (the default)
    // tries Newton's method from it first and follows the shadow's strength
    // from 0 to 1 only when that fails; true always follows it, taking the
    // guess as the transfer without shadow (slower, but it stays on the
    // extremal of that transfer where a direct jump may land on another one).
    bool eclipseContinuation = false;
};

struct LtProblemContext : OutputSettings,
                          NewtonSettings,
                          GuessSettings,
                          ComputeSettings,
                          EclipseSolveSettings {
    std::string sProblemName;
    bool simulationMode = false;
    bool optimisationMode = false;

    const OutputSettings& output() const { return *this; }
    const NewtonSettings& newton() const { return *this; }
    const GuessSettings& guess() const { return *this; }
    const ComputeSettings& compute() const { return *this; }
    const EclipseSolveSettings& eclipseSolve() const { return *this; }
};

// The context the drivers take and Python sees.  The list form of
// setInitialGuess is added by the Python module, where lists exist.
class LtProblemContext_ : public LtProblemContext {};

struct LtProblemSolution {
    std::string sProblemName;
    double dmcost = 0.0;         // kg
    double dvcost = 0.0;         // m/s
    double duration = 0.0;       // days
    double nbRevolutions = 0.0;  // revolutions
    Array7 finalState{};         // a, ex, ey, hx, hy, L, m (physical units)
    Array7 solution{};           // converged unknowns
    double finalLongitude = 0.0;
    std::array<double, 6> scaling{{1.0, 1.0, 1.0, 1.0, 1.0, 1.0}};
    int32_t res = 0;
    // How the guess-free solve found the answer ("closed-form", "continuation",
    // "multi-start"; empty otherwise), the Newton solves on its path and the
    // Newton solves it made in all.
    std::string foundBy;
    int32_t stages = 0;
    int32_t attempts = 0;
    // With an eclipse model (NaN without): time spent thrusting and coasting
    // in the shadow (days; their sum is `duration`, the time of flight), the
    // initial costate of the elapsed time (the eighth unknown, scaled) and the
    // sensitivity of the time of flight to the launch date, d tof / d t0 (days
    // per day of delay) = -timeCostate; the last two only with the switching
    // terms.
    double thrustDuration = std::numeric_limits<double>::quiet_NaN();
    double coastDuration = std::numeric_limits<double>::quiet_NaN();
    double timeCostate = std::numeric_limits<double>::quiet_NaN();
    double launchSensitivity = std::numeric_limits<double>::quiet_NaN();
};
