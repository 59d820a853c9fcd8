/*
 * Holds a text copied into a 256-byte buffer, cut to 255 characters, with a null text read as
 * empty; what() prints the cause before returning that text.
 */
#include "orbit/QuorvelLibException.h"
#include "messages/Messages.h"

#include <cstdio>
#include <cstring>

QuorvelLibException::QuorvelLibException(const char* text) {
    context_[0] = '\0';
    cause_[0] = '\0';
    if (text == nullptr) text = "";
    std::strncpy(message_, text, sizeof(message_) - 1);
    message_[sizeof(message_) - 1] = '\0';
}

const char* QuorvelLibException::what() const noexcept {
    qv::printError("cause: %s\n", cause_);
    return message_;
}
