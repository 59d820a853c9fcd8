/*
 * Builds the library's exception, which keeps a truncated copy of its message and prints it at
 * once. Also holds the compute preset setter and the guess setter that reorders its arguments.
 */
#include "records/LtProblem.h"
#include "messages/Messages.h"

#include <cstdio>
#include <cstring>

LtException::LtException(const char* message) {
    if (message == nullptr) message = "";
    // With sizeof - 1 and the explicit terminator, a message longer than 1023 characters is cut
    // and still ends in '\0'.
    std::strncpy(msg_, message, sizeof(msg_) - 1);
    msg_[sizeof(msg_) - 1] = '\0';
    qv::print("%s\n", msg_);
    qv::messages().flush();
}

void ComputeSettings::applyPreset(const std::string& name) {
    if (name == "reference") {
        averagingNodes = 0;
        vectorisedAveraging = false;
        integrationMethod = 51;
        jacobianThreads = 1;
        variationalJacobian = false;
    } else if (name == "fast") {
        // "fast" copies from a default-built record, so it follows the declared defaults except
        // jacobianThreads, which is 0.
        const ComputeSettings defaults;
        averagingNodes = defaults.averagingNodes;
        vectorisedAveraging = defaults.vectorisedAveraging;
        integrationMethod = defaults.integrationMethod;
        jacobianThreads = 0;
        variationalJacobian = defaults.variationalJacobian;
    } else {
        throw LtException("Unknown preset \"" + name.substr(0, 64) +
                          "\" (known presets: \"reference\", \"fast\")");
    }
}

void GuessSettings::setInitialGuess(double l1, double l2, double l3, double l4, double l5,
                                       double theta, double lm) {
    // lm moves to index 5 and theta to index 6. Unlike the array setter, this one also sets the
    // theta guess the drivers use.
    initguess = {{l1, l2, l3, l4, l5, lm, theta}};
    initguess_duration = theta;
}
