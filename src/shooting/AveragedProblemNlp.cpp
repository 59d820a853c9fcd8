/*
 * Poses the transfer as a root-finding problem for the inherited Newton solver: FCN builds the
 * initial vector from the stored initial state and the unknowns, integrates it over s in [0, 1]
 * and hands the final vector to the terminal constraint. SetInitialConditions, SetTarget and
 * SetBounds must come before Solve or CheckAnswer, which call ApplyUnits to scale that state and
 * set the dry-mass threshold. Every evaluation goes through RequireBudget and adds to the shared
 * work counters. Jacobians come from the variational integration when available, otherwise from
 * difference columns that FCNColumns spreads over worker threads, each with a cloned dynamics.
 * CheckAnswer repeats one evaluation outside the budget to decide whether a root is a transfer.
 */
#include "shooting/AveragedProblemNlp.h"
#include "messages/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <thread>

#include "dynamics/AveragedTangents.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TerminalConstraint.h"
#include "dynamics/Thruster.h"
#include "records/EclipseSettings.h"
#include "integration/SensitivityIntegrator.h"
#include "integration/SimulationEvent.h"
#include "records/LtProblem.h"
#include "output/StateNumericalPropagator.h"

namespace {
// Method code given to every propagator and event manager built here.
constexpr int DOPRI5_METHOD = 51;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Runs before any option is stored, so construction and SetOptions refuse bad options with
// IsValid's explanation as the message.
void requireValid(const ShootingOptions& options) {
    std::string why;
    if (!options.IsValid(&why)) throw LtException(why);
}
}  // namespace

// One per extra Jacobian thread; each owns a clone of the dynamics so threads never integrate
// through the shared one.
struct AveragedProblemNlp::Worker {
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    std::unique_ptr<StateNumericalPropagator> propagator;
    std::unique_ptr<SimulationEventManager> events;
    std::unique_ptr<DryMassEventDetector> dryMass;
};

// NaN marks the values as not evaluated until CheckAnswer reaches them.
AnswerCheck::AnswerCheck() : residualNorm(NaN), finalMass(NaN), thrustTime(NaN) {}

WorkBudgetExhausted::WorkBudgetExhausted(long budget_)
    : std::runtime_error("the work budget of " + std::to_string(budget_) +
                         " right-hand sides is spent"),
      budget(budget_) {}

// A budget of 0 or less means no limit; with 1000 allowed, 1000 counted right-hand sides already
// make it spent.
bool AveragedProblemNlp::BudgetSpent() const {
    return options_.maxRhsEvaluations > 0 && rhsEvaluations >= options_.maxRhsEvaluations;
}

void AveragedProblemNlp::RequireBudget() const {
    // checking_ lets CheckAnswer's single evaluation through after the budget is spent.
    if (!checking_ && BudgetSpent()) throw WorkBudgetExhausted(options_.maxRhsEvaluations);
}

void AveragedProblemNlp::SetDryMassStop(bool on) {
    dryMassStopOn_ = on;
    // Without a detector only the flag is stored; ApplyUnits applies it once a detector exists.
    if (dryMassDetector)
        dryMassDetector->dryMass = on ? units_.MassFromKilograms(dryMassKg) : 0.0;
}

AveragedProblemNlp::AveragedProblemNlp(TDynamicsAveragedEquinoctial* dynamics_,
                                       TerminalConstraintBase* constraint_,
                                       const ShootingOptions& options)
    : dynamics(dynamics_), constraint(constraint_),
      propagator(std::make_unique<StateNumericalPropagator>(dynamics_, nullptr, DOPRI5_METHOD)) {
    SetOptions(options);
}

AveragedProblemNlp::~AveragedProblemNlp() = default;

void AveragedProblemNlp::SetOptions(const ShootingOptions& options) {
    requireValid(options);
    options_ = options;
    propagator->setTolerances(options_.absoluteTolerance, options_.relativeTolerance);
    propagator->setIntegrationMethod(options_.integrationMethod);
    propagator->setNmax(options_.maxSteps);
}

// Only a, ex, ey, hx, hy and the mass are kept, in physical units; Evaluate rebuilds the rest of
// the initial vector from zeros and the unknowns.
void AveragedProblemNlp::SetInitialConditions(const double y[16]) {
    initialSma = y[0];
    initialEx = y[1];
    initialEy = y[2];
    initialHx = y[3];
    initialHy = y[4];
    initialMass = y[6];
    dynamics->SetInitialConditions(y);
}

void AveragedProblemNlp::SetTarget(const State& target) {
    // Becomes the distance unit in ApplyUnits.
    targetSemiMajorAxis = target.getSma();
    constraint->SetTarget(target);
}

void AveragedProblemNlp::SetBounds(const double lower[7], const double upper[7]) {
    for (int j = 0; j < 7; ++j) {
        lowerBounds[j] = lower[j];
        upperBounds[j] = upper[j];
    }
}

// Replaces any earlier detector. Its first threshold is relative to the initial mass: 600 kg dry
// on a 1000 kg start gives 0.6; ApplyUnits resets it in the mass unit.
void AveragedProblemNlp::attachDryMassDetector(double dryMass) {
    dryMassKg = dryMass;
    eventManager = std::make_unique<SimulationEventManager>(DOPRI5_METHOD);
    dryMassDetector = std::make_unique<DryMassEventDetector>(GetDryMassThreshold());
    eventManager->addHandler(dryMassDetector.get());
    propagator->setEventManager(eventManager.get());
}

double AveragedProblemNlp::GetDryMassThreshold() const {
    // The integrated mass is in units of the initial mass.
    return initialMass > 0.0 ? dryMassKg / initialMass : dryMassKg;
}

int AveragedProblemNlp::UnknownCount() const {
    // Eight only when a shadow model is set and its boundary terms are on.
    return dynamics->GetShadowModel() != ECLIPSE_NONE && dynamics->GetShadowBoundaryTerms() ? 8 : 7;
}

void AveragedProblemNlp::RefreshPropagator() {
    // A matching size keeps the propagator; otherwise the rebuilt one gets the tolerances, method
    // and event manager again, and the workers, whose propagators have the old size, are dropped.
    if (propagator->dimensionOfState() == StateNumericalPropagator::integratedSize(dynamics)) return;
    propagator = std::make_unique<StateNumericalPropagator>(dynamics, nullptr, DOPRI5_METHOD);
    propagator->setTolerances(options_.absoluteTolerance, options_.relativeTolerance);
    propagator->setIntegrationMethod(options_.integrationMethod);
    if (eventManager) propagator->setEventManager(eventManager.get());
    workers.clear();
}

const Units& AveragedProblemNlp::ApplyUnits() {
    // Refreshed first so the scaling and the detector below apply to a propagator of the current
    // state size.
    RefreshPropagator();
    // DU = the target semi-major axis, MU = the initial mass.
    dynamics->SetScaling(targetSemiMajorAxis, targetSemiMajorAxis, initialMass);
    double scales[5];
    dynamics->GetScales(scales);
    units_ = Units::FromDynamicsScales(scales, dynamics->GetThruster()->thrustPhysical);
    if (constraint) constraint->SetDistanceUnit(units_.distance);
    // The scaled values are what Evaluate and VariationalJacobian put into the initial vector.
    initialSmaScaled = units_.DistanceFromMetres(initialSma);
    initialMassScaled = units_.MassFromKilograms(initialMass);
    // Without the stop the threshold is 0: only a trajectory that burns the
    // whole mass stops.
    if (dryMassDetector)
        dryMassDetector->dryMass = dryMassStopOn_ ? units_.MassFromKilograms(dryMassKg) : 0.0;
    return units_;
}

int AveragedProblemNlp::Solve(int n, double* x, double* xscal, double rtol,
                              const NleqOptions& options) {
    ApplyUnits();
    // Clamping needs the units just set, for converting the thrust-time bounds of theta.
    if (options_.clampGuess) ClampUnknowns(units_, x);
    // A copy, so the caller's options are left as given.
    NleqOptions copy = options;
    // The variational Jacobian in place of the solver's difference one
    // (a caller that chose the feedback variant keeps it), with rank-1
    // updates when asked: at most eight in a row, which the workspace of
    // nleq1 holds for seven unknowns.
    if (copy.JACGEN == 2 && UsesVariationalJacobian()) {
        // Only the difference variant (2) is switched to 1, which makes nleq1 call JAC.
        copy.JACGEN = 1;
        if (options_.rank1Updates && !copy.QRANK1) {
            copy.QRANK1 = true;
            // A caller's nonzero NBROY is kept.
            if (copy.NBROY == 0) copy.NBROY = 8;
        }
    }
    return nleq1(n, x, xscal, rtol, copy);
}

bool AveragedProblemNlp::UsesVariationalJacobian() const {
    return options_.variationalJacobian && UnknownCount() == 7 &&
           AveragedTangentsAvailable(*dynamics);
}

bool AveragedProblemNlp::VariationalJacobian(const double* x, double* a, int ldjac) {
    if (!UsesVariationalJacobian()) return false;
    RequireBudget();
    // Built once, bound to the problem's dynamics, and reused by later calls.
    if (!variationalSystem) variationalSystem = std::make_unique<AveragedVariationalSystem>(*dynamics);
    variationalSystem->SetProducts(options_.differenceProducts
                                       ? AveragedVariationalSystem::Products::Differences
                                       : AveragedVariationalSystem::Products::Automatic);
    // Rebuilt only when the Jacobian method in the options differs from the current integrator's.
    if (!sensitivity || sensitivity->methodCode() != options_.jacobianMethod)
        sensitivity = std::make_unique<SensitivityIntegrator>(*variationalSystem, 7,
                                                              options_.jacobianMethod);
    sensitivity->setTolerances(options_.jacobianTolerance, options_.jacobianTolerance);
    sensitivity->setNmax(options_.maxSteps);

    // The initial vector and its derivatives: the unknowns are the initial
    // costates of a, ex, ey, hx, hy, of the mass, and theta.
    double y[16] = {initialSmaScaled, initialEx, initialEy, initialHx, initialHy, 0.0,
                    initialMassScaled, x[0], x[1], x[2], x[3], x[4], 0.0, x[5], x[6], 0.0};
    // Seven sensitivity columns of 16 entries each, column k at V + 16k, seeded with 1 where
    // unknown k enters y: x[5] enters y[13], so V[5 * 16 + 13] = 1.
    double V[16 * 7] = {};
    const int entry[7] = {7, 8, 9, 10, 11, 13, 14};
    for (int k = 0; k < 7; ++k) V[k * 16 + entry[k]] = 1.0;
    const int rc = sensitivity->integrate(0.0, y, V, 1.0);
    ++variationalJacobians;
    variationalRhs += sensitivity->rhsEvaluations();
    // Counted before the return code is checked, so a failed integration still spends budget; each
    // right-hand side counts eight.
    rhsEvaluations += 8 * sensitivity->rhsEvaluations();
    if (rc != 1) return false;

    // The terminal conditions along each column, by central differences
    // (exact for the quadratic conditions, 1e-12 for the angles); the step
    // moves the final state by about 1e-6 of its entries.  a is written only
    // once every column is finite.
    double jacobian[49], column[7];
    // From here y and V serve as the state and sensitivities at s = 1. The step is 1e-6 over the
    // largest relative entry of the column: a size of 200 gives h = 5e-9.
    for (int k = 0; k < 7; ++k) {
        const double* v = V + k * 16;
        double size = 0.0;
        for (int i = 0; i < 16; ++i) {
            const double r = std::fabs(v[i]) / std::max(1.0, std::fabs(y[i]));
            size = r > size ? r : size;
        }
        // Sensitivities that overflowed: no Jacobian (the caller falls back).
        if (!std::isfinite(size)) return false;
        double fp[7] = {0, 0, 0, 0, 0, 0, 0}, fm[7] = {0, 0, 0, 0, 0, 0, 0};
        if (size > 0.0) {
            const double h = 1e-6 / size;
            double yp[16], ym[16];
            for (int i = 0; i < 16; ++i) {
                yp[i] = y[i] + h * v[i];
                ym[i] = y[i] - h * v[i];
            }
            // With no constraint fp and fm stay zero and the column is zero.
            if (constraint) {
                constraint->Evaluate(1.0, yp, fp);
                constraint->Evaluate(1.0, ym, fm);
            }
            for (int i = 0; i < 7; ++i) {
                column[i] = (fp[i] - fm[i]) / (2.0 * h);
                if (!std::isfinite(column[i])) return false;
            }
        } else {
            // A zero column: the unknown does not move the final state.
            for (int i = 0; i < 7; ++i) column[i] = 0.0;
        }
        // Stored row-major in a local array, so a failing later column leaves a untouched.
        for (int i = 0; i < 7; ++i) jacobian[i * 7 + k] = column[i];
    }
    for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 7; ++k) a[i * ldjac + k] = jacobian[i * 7 + k];
    return true;
}

int AveragedProblemNlp::ShootingJacobian(int n, const double* x, const double* f0, double* a,
                                         int ldjac) {
    // The variational Jacobian needs no residual at x; differences are taken only when it fails or
    // is unavailable.
    if (VariationalJacobian(x, a, ldjac)) return 0;
    double f[8];
    if (!f0) {
        const int rc = FCN(n, x, f);
        // A nonzero FCN code at x ends the Jacobian with that code.
        if (rc != 0) return rc;
        f0 = f;
    }
    const double scale[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // Workspace for at most eight unknowns: 8 points of 8 entries.
    double points[64], residuals[64], steps[8];
    int codes[8];
    int evaluated = 0;
    return DifferenceJacobian(*this, n, x, f0, scale, std::sqrt(10.0 * epmach), 0.0, a, ldjac,
                              {points, residuals, steps, codes}, evaluated);
}

int AveragedProblemNlp::JAC(int n, int ldjac, const double* x, double* a) {
    const int rc = ShootingJacobian(n, x, nullptr, a, ldjac);
    // Every nonzero code becomes -1 for the solver.
    return rc == 0 ? 0 : -1;
}

void AveragedProblemNlp::ClampUnknowns(const Units& units, double x[7]) const {
    for (int j = 0; j < 7; ++j) {
        const double t = x[j] > upperBounds[j] ? upperBounds[j] : x[j];
        // The lower bound is applied after the upper one, so it wins when the two cross; x = 3 in
        // [-1, 1] gives 1.
        x[j] = lowerBounds[j] > t ? lowerBounds[j] : t;
    }
    // The seventh bounds are seconds of thrust time; in the scaled variable
    // the upper one becomes the scaled exhaust velocity, the scaled thrust
    // time at which the whole initial mass is burnt.
    const double upper = units.TauFromSeconds(upperBounds[6]);
    const double lower = units.TauFromSeconds(lowerBounds[6]);
    // This second clamp of theta, in scaled thrust time, is the one that settles x[6].
    const double t = x[6] > upper ? upper : x[6];
    x[6] = lower > t ? lower : t;
}

int AveragedProblemNlp::FCN(int, const double* x, double* f) {
    // The budget is checked before the evaluation is counted, so a refused call adds nothing.
    RequireBudget();
    ++residualEvaluations;
    const int rc = Evaluate(*propagator, x, f, rhsEvaluations, lastDryMassStop_);
    // lastDryMassStop_ is set by every call, so it always describes the latest serial evaluation.
    if (lastDryMassStop_) ++dryMassStops;
    return rc;
}

int AveragedProblemNlp::Evaluate(StateNumericalPropagator& integrator, const double* x, double* f,
                                 long& rhs, bool& dryMassStop) {
    // Reset first so a failed integration reports no stop.
    dryMassStop = false;
    // The costate of the elapsed time starts at the eighth unknown, or at 0.
    const int unknowns = UnknownCount();
    // Entries 5, 12 and 15 start at zero; entry 16 is p_tau, from x[7] only with eight unknowns.
    const double y[17] = {initialSmaScaled, initialEx, initialEy, initialHx, initialHy, 0.0,
                          initialMassScaled, x[0], x[1], x[2], x[3], x[4], 0.0, x[5], x[6], 0.0,
                          unknowns > 7 ? x[7] : 0.0};
    int rc;
    try {
        rc = integrator.propagateState(0.0, y, 1.0, D_NONE);
    } catch (const LtException&) {
        // The integration could not reach s = 1 from this point.  The
        // exception has already put its text on the console.
        rhs += integrator.nfcn;
        // NaN so the solver cannot reuse stale residuals.
        for (int i = 0; i < unknowns; ++i) f[i] = NaN;
        return RESIDUAL_NOT_EVALUABLE;
    } catch (...) {
        // Work is counted before any other exception, such as the budget's, leaves.
        rhs += integrator.nfcn;
        throw;
    }
    rhs += integrator.nfcn;
    double final[17];
    integrator.finalStateAll(final);
    if (constraint) constraint->Evaluate(1.0, final, f);
    // The time of flight is free of the final time: p_tau(1) = 0.
    if (unknowns > 7) f[7] = final[16];
    // rc 2: the dry-mass event stopped the integration short of s = 1; the
    // residuals describe the stopped state, which is no trajectory of x.
    dryMassStop = rc != 1 && integrator.stoppedByEvent();
    // Only rc 1, an integration that reached s = 1, counts as evaluated.
    return rc == 1 ? 0 : RESIDUAL_NOT_EVALUABLE;
}

int AveragedProblemNlp::JacobianThreads(int count) const {
    int threads = options_.jacobianThreads;
    // 0 asks for the hardware's threads; since that may report 0, the result is kept at least 1.
    // With 8 hardware threads, 7 points give 7 threads and 20 give 8.
    if (threads == 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, std::min(threads, count));
}

void AveragedProblemNlp::PrepareWorkers(int count) {
    // The pool only grows; workers beyond count stay idle.
    while (static_cast<int>(workers.size()) < count) {
        auto w = std::make_unique<Worker>();
        w->dynamics = dynamics->Clone();
        w->propagator = std::make_unique<StateNumericalPropagator>(w->dynamics.get(), nullptr,
                                                                   DOPRI5_METHOD);
        workers.push_back(std::move(w));
    }
    for (int k = 0; k < count; ++k) {
        Worker& w = *workers[k];
        // Each use copies the current dynamics state, so changes made on the problem reach the
        // workers.
        w.dynamics->CopyStateFrom(*dynamics);
        if (w.propagator->dimensionOfState() != propagator->dimensionOfState()) {
            w.propagator = std::make_unique<StateNumericalPropagator>(w.dynamics.get(), nullptr,
                                                                      DOPRI5_METHOD);
            // The event objects are dropped with an old propagator and rebuilt below on the new
            // one.
            w.dryMass.reset();
            w.events.reset();
        }
        w.propagator->setTolerances(options_.absoluteTolerance, options_.relativeTolerance);
        w.propagator->setNmax(options_.maxSteps);
        if (w.propagator->getIntegrationMethod() != options_.integrationMethod)
            w.propagator->setIntegrationMethod(options_.integrationMethod);
        if (dryMassDetector) {
            if (!w.dryMass) {
                w.events = std::make_unique<SimulationEventManager>(DOPRI5_METHOD);
                w.dryMass = std::make_unique<DryMassEventDetector>(dryMassDetector->dryMass);
                w.events->addHandler(w.dryMass.get());
                w.propagator->setEventManager(w.events.get());
            }
            // Copied every time so SetDryMassStop and ApplyUnits reach the workers.
            w.dryMass->dryMass = dryMassDetector->dryMass;
        }
    }
}

void AveragedProblemNlp::FCNColumns(int n, int count, const double* xs, double* fs, int* codes,
                                    int& evaluated) {
    RequireBudget();
    const int threads = JacobianThreads(count);
    if (threads <= 1) {
        // One thread: the inherited serial evaluation, which stops at the first failing point.
        NonLinearEquationSolver::FCNColumns(n, count, xs, fs, codes, evaluated);
        return;
    }
    // This thread integrates with the problem's own propagator, the others
    // with workers; point j goes to thread j mod threads.
    PrepareWorkers(threads - 1);
    // Slots per point and rhs counters per thread, so no two threads write the same element.
    std::vector<std::exception_ptr> errors(count);
    std::vector<long> rhs(threads, 0);
    std::vector<char> stops(count, 0);
    // Taken on the calling thread so every thread reports to the caller's sink.
    qv::MessageSink& sink = qv::messages();
    auto run = [&](int t) {
        qv::ScopedMessageSink speakTo(sink);  // the caller's sink on every worker
        StateNumericalPropagator& integrator = t == 0 ? *propagator : *workers[t - 1]->propagator;
        for (int j = t; j < count; j += threads) {
            try {
                bool stop = false;
                codes[j] = Evaluate(integrator, xs + (long)j * n, fs + (long)j * n, rhs[t], stop);
                stops[j] = stop;
            } catch (...) {
                errors[j] = std::current_exception();
            }
        }
    };
    {
        std::vector<std::thread> pool;
        pool.reserve(threads - 1);
        for (int t = 1; t < threads; ++t) pool.emplace_back(run, t);
        run(0);
        // All threads join before any result is read.
        for (std::thread& th : pool) th.join();
    }
    // Every point counts as work, even those after a failure, though the serial order would not
    // have run them.
    for (int t = 0; t < threads; ++t) rhsEvaluations += rhs[t];
    residualEvaluations += count;
    for (int j = 0; j < count; ++j) dryMassStops += stops[j];

    // The outcome of the serial order: stop at the first point that threw or
    // could not be evaluated.
    for (int j = 0; j < count; ++j) {
        if (errors[j]) std::rethrow_exception(errors[j]);
        ++evaluated;
        lastDryMassStop_ = stops[j] != 0;
        if (codes[j] != 0) return;
    }
}

AnswerCheck AveragedProblemNlp::CheckAnswer(const double* x) {
    AnswerCheck check;
    char text[256];
    const int unknowns = UnknownCount();
    for (int j = 0; j < unknowns; ++j) {
        if (!std::isfinite(x[j])) {
            check.reason = "the unknowns are not finite";
            return check;
        }
    }
    // theta of exactly 0 is refused but not marked backwards.
    if (!(x[6] > 0.0)) {
        // The equations also have roots with theta < 0, trajectories run
        // backwards in longitude: no transfer.
        check.backwards = x[6] < 0.0;
        std::snprintf(text, sizeof text, "theta = %g is not positive", x[6]);
        check.reason = text;
        return check;
    }

    // Units set here since the check may run without a Solve before it.
    ApplyUnits();
    double f[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // One evaluation decides, whatever work the solve spent before it.
    checking_ = true;
    int rc;
    try {
        rc = FCN(unknowns, x, f);
    } catch (...) {
        checking_ = false;
        throw;
    }
    checking_ = false;
    double final[16];
    // Read even after a failure, since the stopped flag below needs the propagator's last run.
    propagator->finalState(final);
    if (rc != 0) {
        check.dryMassReached = propagator->stoppedByEvent();
        check.reason = check.dryMassReached
                           ? "the dry mass is reached before the end of the transfer"
                           : "the trajectory cannot be integrated to its end";
        return check;
    }
    // Mass at entry 6 and elapsed scaled time at entry 15 of the final state.
    check.finalMass = final[6];
    check.thrustTime = final[15];
    double norm = 0.0;
    for (int i = 0; i < unknowns; ++i) {
        const double a = std::fabs(f[i]);
        // A NaN residual makes norm NaN and keeps it there, since no comparison with NaN is true;
        // the tolerance test then rejects it.
        norm = a > norm || std::isnan(a) ? a : norm;
    }
    check.residualNorm = norm;

    // The mass falls at a constant rate: propellant, time of flight and
    // velocity increment are positive together when 0 < mf < m0.
    if (!(check.thrustTime > 0.0) || !std::isfinite(check.thrustTime)) {
        std::snprintf(text, sizeof text, "the thrust time tau = %g is not positive",
                      check.thrustTime);
        check.reason = text;
    } else if (!(check.finalMass > 0.0 && check.finalMass < initialMassScaled)) {
        std::snprintf(text, sizeof text,
                      "the final mass %g (initial mass 1) leaves no positive propellant",
                      check.finalMass);
        check.reason = text;
    } else if (!(norm <= options_.answerTolerance)) {
        std::snprintf(text, sizeof text,
                      "the residual %.3g exceeds the answer tolerance %.3g", norm,
                      options_.answerTolerance);
        check.reason = text;
    } else {
        check.usable = true;
    }
    return check;
}
