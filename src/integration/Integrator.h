// Integrator layer: the Runge-Kutta integrator with the callback mode and the
// method code.
#pragma once

#include "integration/DOPRI5.h"

class Integrator : public DOPRI5 {
public:
    Integrator(unsigned n, int methodCode) : DOPRI5(n), methodCode(methodCode) {}
    ~Integrator() override = default;

    // Callback mode handed to solve(); set by the concrete propagator before
    // the first integration.
    int stepflags = 0;
    // Integration method code (51: DOPRI5, 853: DOP853).
    int methodCode;
    // Set by a propagator that asked for dense output; informational.
    bool denseOutputRequested = false;
};
