// Exception of the orbit library.
#pragma once

#include <exception>

class QuorvelLibException : public std::exception {
public:
    explicit QuorvelLibException(const char* text);
    // Prints the cause on the standard error stream and returns the message.
    const char* what() const noexcept override;

private:
    char context_[256];
    char message_[256];
    char cause_[256];
};
