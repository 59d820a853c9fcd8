// Where the output samples of a recorded propagation go: the propagator hands
// each sample to its sinks as it is produced and keeps none itself, so memory
// does not grow with the number of samples unless a sink chooses to keep them.
#pragma once

class SampleSink {
public:
    virtual ~SampleSink() = default;

    // One output sample at the abscissa s: the 16-entry state vector (y[5] the
    // cumulated longitude, y[15] the elapsed scaled thrust time) and the two
    // throttle values of the dynamics there.  y is only valid during the call.
    virtual void addSample(double s, const double* y, double throttle1, double throttle2) = 0;

    // Whether the sink still wants samples; a file whose writing failed does
    // not, and the propagator then spares the work of producing them.
    virtual bool accepting() const { return true; }
};
