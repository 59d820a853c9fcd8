// Options of the averaged shooting problem: how a residual evaluation
// integrates, how the starting guess is prepared, and when an answer of the
// Newton solver counts as a transfer.
#pragma once

#include <string>

// Defaults reproduce the solve as it has always run; a new field must come
// with a default that keeps today's results.
struct ShootingOptions {
    // Clamp the starting guess into the bounds given with SetBounds before
    // the Newton solver starts: each costate into its interval and theta
    // between the thrust times of the bounds, converted to the scaled
    // variable.  The bounds only shape the start; the iterates are free.
    // Turn it off to start from a guess exactly as given (a continuation
    // step, a refinement of a known solution).
    bool clampGuess = true;

    // Error tolerances of the DOPRI5 step control in every residual
    // evaluation (absolute, relative; per component of the 16-entry scaled
    // state).  The residual must be smooth in the unknowns for the difference
    // Jacobian with its relative increment ~1e-7: tighter tolerances make
    // it smoother and each evaluation dearer, looser ones make the Jacobian
    // noisy.  The answer check below must stay well above the error they
    // allow.
    double absoluteTolerance = 1e-9;
    double relativeTolerance = 1e-9;

    // Largest residual an answer may leave: after the Newton solver, one more
    // evaluation at the returned unknowns must give max |f_i| <= this value.
    // The residuals are in the units of the shooting problem: the semi-major
    // axis in target semi-major axes, eccentricities, inclinations (rad) and
    // tan^2(i/2) dimensionless, and the transversality conditions in units
    // where the Hamiltonian's constant term is 1.  1e-6 is 42 m at the
    // geostationary radius.  Answers converged to a relative precision of
    // 1e-8 leave 1e-10 or less (1e-8 from a cold start at 1e-4), answers that
    // only look converged leave 1e-3 to 0.1.  The solve driver raises it to
    // 100 times its Newton tolerance when that is larger.
    double answerTolerance = 1e-6;

    // Integrator of every residual evaluation: 51 DOPRI5, 853 DOP853 (order
    // 8; fewer steps, about as many right-hand sides at 1e-9, far fewer at
    // 1e-11 and below).  The tolerances above apply to either.
    int integrationMethod = 51;

    // Threads that evaluate the columns of the difference Jacobian: 1 one
    // after the other (the default), N > 1 at most N at a time, 0 one per
    // core.  Each thread integrates with its own copy of the dynamics and its
    // own propagator, so the Jacobian, and the whole Newton path, are
    // bitwise those of the serial evaluation.
    int jacobianThreads = 1;

    // The Jacobian of Newton's method.  True: by the variational equations,
    // one integration of the trajectory with its seven sensitivity columns
    // (SensitivityIntegrator), their steps chosen on the trajectory alone, at
    // jacobianTolerance with jacobianMethod; the terminal conditions are
    // differentiated by central differences along the columns.  Where the
    // rates cannot be differentiated (a shadow, whose arcs move with the
    // state) Newton's method keeps its difference Jacobian.  False: the
    // Newton solver's difference Jacobian, seven more residual evaluations
    // at the shooting tolerances (the way the solve always ran).
    bool variationalJacobian = false;
    // Tolerance (absolute and relative) of the variational integration.  The
    // Jacobian only steers Newton's method: its error slows the convergence
    // (each iteration contracts the error by about the Jacobian's relative
    // error, 1e-4 to 1e-2 at 1e-5) but moves no answer, which the residual
    // alone decides.  Unlike the difference Jacobian it has no integration
    // noise to stay above, so it can be integrated far more loosely: at
    // 1e-5 a Jacobian costs about two residual evaluations (the difference
    // Jacobian seven).
    double jacobianTolerance = 1e-5;
    // Integrator of the variational integration: 51 DOPRI5, 853 DOP853.
    int jacobianMethod = 51;
    // The Jacobian-vector products of the variational equations: forward
    // differences of the right-hand side along each column (true; about
    // 1e-7 of each product, one plain evaluation per column) or automatic
    // differentiation of the averaged equations (false; exact, about 1.4
    // times dearer than the seven plain evaluations with the vectorised
    // kernel).
    bool differenceProducts = true;
    // With the variational Jacobian in place of the solver's difference one,
    // let Newton's method replace a Jacobian by a rank-1 (Broyden) update
    // when its last step contracted well (the solver's own rule, at most
    // eight in a row): a few more iterations, each of one residual
    // evaluation, for fewer Jacobians.  (A caller that supplies its own
    // Jacobian chooses its updates itself.)
    bool rank1Updates = false;

    // Step limit of one residual evaluation.  A transfer integrates in a few
    // hundred steps, since the averaged state varies smoothly over the whole
    // transfer whatever the number of revolutions; a trial point that needs
    // tens of thousands is wandering towards a parabolic orbit, where the
    // averaged rates blow up and the steps shrink without end.  Past this
    // limit the trial point is reported as not evaluable (the damping halves)
    // instead of integrating for seconds up to the propagator's own limit of
    // a million steps.
    int maxSteps = 50000;

    // Work budget: right-hand sides of the averaged dynamics that the
    // residual evaluations of this problem may spend in all (its counter
    // rhsEvaluations), 0 for no limit (the default).  An evaluation asked
    // for once the budget is spent raises WorkBudgetExhausted; the answer
    // check's own evaluation is never refused.
    long maxRhsEvaluations = 0;

    // True when every field holds a usable value; otherwise false, with the
    // reason in *why when why is not null.
    bool IsValid(std::string* why) const;
};
