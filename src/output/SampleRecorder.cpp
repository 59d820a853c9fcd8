/*
 * Keeps each sample in memory: y[0..13] as its state, both throttles, y[15] as its time and y[5]
 * as its longitude.
 */
#include "output/SampleRecorder.h"

void SampleRecorder::addSample(double, const double* y, double throttle1, double throttle2) {
    std::array<double, SAMPLE_SIZE> rec;
    for (int k = 0; k < SAMPLE_SIZE; ++k) rec[k] = y[k];
    sampleStates.push_back(rec);
    sampleThrottles.push_back(throttle1);
    sampleThrottles2.push_back(throttle2);
    sampleTimes.push_back(y[15]);
    sampleLongitudes.push_back(y[5]);
}
