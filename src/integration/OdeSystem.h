// The system of ordinary differential equations an integration advances,
// dy/dx = f(x, y) with y of a fixed dimension, and the events it brings with
// it.  The propagators integrate such a system; a dynamics model is one.
#pragma once

class SystemEventSource;

class OdeSystem {
public:
    virtual ~OdeSystem() = default;
    // Entries of y.
    virtual int dimension() const = 0;
    // dy = f(x, y).
    virtual void derivatives(double x, const double* y, double* dy) = 0;
    // Events of the system itself, where its equations change form
    // (integration/SimulationEvent.h); null when it has none.
    virtual SystemEventSource* systemEvents() { return nullptr; }
};
