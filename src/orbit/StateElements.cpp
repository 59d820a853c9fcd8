#include <stdexcept>

#include "orbit/State.h"

State::State(double, double, double, double, double, double, Frame*, double) {
    throw std::runtime_error("State from Keplerian elements: not available in this build");
}

State::State(const double*, double, double) {
    throw std::runtime_error("State from equinoctial elements: not available in this build");
}

void State::updateEquinoctialSets(double) {}
void State::updatePositionVelocity(double) {}
