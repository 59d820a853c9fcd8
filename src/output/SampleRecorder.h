// A sample sink that keeps the raw samples in memory: the elapsed thrust
// time, the cumulated longitude, the 14 state and costate values and the two
// throttles of every sample, in recording order.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "output/SampleSink.h"

class SampleRecorder : public SampleSink {
public:
    static constexpr int SAMPLE_SIZE = 14;  // y[0..13]: state and costates

    void addSample(double s, const double* y, double throttle1, double throttle2) override;

    std::size_t sampleCount() const { return sampleTimes.size(); }
    const std::vector<double>& getSampleTimes() const { return sampleTimes; }
    const std::vector<double>& getSampleLongitudes() const { return sampleLongitudes; }
    const std::vector<std::array<double, SAMPLE_SIZE>>& getSampleStates() const {
        return sampleStates;
    }
    const std::vector<double>& getSampleThrottles() const { return sampleThrottles; }
    const std::vector<double>& getSampleThrottles2() const { return sampleThrottles2; }

private:
    std::vector<double> sampleTimes;       // y[15]
    std::vector<double> sampleLongitudes;  // y[5]
    std::vector<std::array<double, SAMPLE_SIZE>> sampleStates;
    std::vector<double> sampleThrottles;
    std::vector<double> sampleThrottles2;
};
