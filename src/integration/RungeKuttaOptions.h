// Options of the embedded Runge-Kutta integrators (DOPRI5, DOP853) and what
// each one does in the step controller.
//
// A value of 0 selects the default named beside the field; init() of the
// integrator writes the defaults in (and a negative nstiff or beta becomes the
// value named below), so that reading a field after init() gives what the
// controller uses.
//
// The step controller, for a step of size h with the error estimate err
// (the RMS over the components of the local error divided by
// atol_i + rtol_i max(|y_i|, |y1_i|); y the state at the start, y1 at the end):
//
//   fac11 = err^expo,                 expo = 1/8 - beta/5
//   fac   = fac11 / facold^beta / safe, clamped to [1/facmax, 1/facmin]
//   hnew  = h / fac
//
// err <= 1 accepts the step (facold = max(err, 1e-4)); hnew is then bounded
// by hmax, and after a rejection by the rejected step's |h|.  err > 1 rejects
// it and retries with h / min(1/facmin, fac11 / safe).
#pragma once

#include <string>
#include <vector>

struct RungeKuttaOptions {
    // Error tolerances of the local error: the weight of component i is
    // atol + rtol |y_i| (per component: atolPerComponent[i] +
    // rtolPerComponent[i] |y_i| when both vectors hold n values).
    double atol = 1e-10;
    double rtol = 1e-10;
    std::vector<double> atolPerComponent;  // empty: the scalars above
    std::vector<double> rtolPerComponent;
    // Components under step control: the error norm (and the initial step
    // guess and the stiffness test) take the first errorComponents entries
    // of the state only, 0 meaning all of them.  The others are carried along
    // with the steps so chosen: the sensitivities of a variational
    // integration follow the steps of the state itself.  Must not be
    // negative.
    int errorComponents = 0;

    // Steps attempted (accepted and rejected) before the integration gives up
    // with code -2.  0 selects 100000; must not be negative.
    int nmax = 0;
    // The stiffness test (h times the estimated dominant eigenvalue, from the
    // last two stages) runs every nstiff accepted steps, and at every step
    // while it has been positive; 15 positive tests in a row end with code -4.
    // 0 selects 1000; a negative value disables it within the step limit
    // (it becomes nmax + 10).
    int nstiff = 0;
    // Coefficient set; 1 (the method's published one) is the only one.
    // 0 selects it.
    int meth = 0;
    // Rounding unit: a step with 0.1 |h| <= uround |x| is too small (code
    // -3).  0 selects 2.3e-16; otherwise 1e-35 < uround < 1.
    double uround = 0.0;
    // Safety factor of the new step (fac above).  0 selects 0.9; otherwise
    // 1e-4 < safe < 1.
    double safe = 0.0;
    // Bounds of the ratio new step / old step: at least facmin, at most
    // facmax.  0 selects 0.333 and 6.
    double facmin = 0.0;
    double facmax = 0.0;
    // Weight of the previous step's error in the controller (a PI controller
    // for beta > 0, the plain one for 0).  0 <= beta <= 0.2; a negative value
    // becomes 0.
    double beta = 0.0;
    // Prints the integrator's diagnostics (option errors, the exit reasons,
    // the onset of stiffness, which then does not stop the integration).
    int verbose = 0;

    // Whether these options are accepted, 0 selecting a default.  On false,
    // and when why is not null, *why holds the reasons, one line each, as
    // init() prints them when verbose.
    bool IsValid(std::string* why) const;

    // The defaults written in: 0 replaced by the value named beside each
    // field, nstiff < 0 by nmax + 10, beta < 0 by 0.  Invalid values stay.
    void CompleteDefaults();

    // The reasons of IsValid in two groups, in the order init() prints them:
    // the step limit and the coefficient set (printed before the checks of
    // the dense-output components), then the rounding unit, the safety
    // factor and beta.  Each reason is one line ending in a newline.
    void AppendStepLimitProblems(std::vector<std::string>& out) const;
    void AppendStepControlProblems(std::vector<std::string>& out) const;
};
