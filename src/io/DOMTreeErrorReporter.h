// Error handler of the DOM parser that reads the problem context file: it
// remembers whether the parser met an error and prints errors on stderr.
#pragma once

#include <string>

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "io/XmlProblem.h"

class DOMTreeErrorReporter : public xercesc::ErrorHandler {
public:
    DOMTreeErrorReporter() = default;
    ~DOMTreeErrorReporter() override = default;

    // Warnings are only remembered.
    void warning(const xercesc::SAXParseException& e) override;
    // Errors and fatal errors are remembered and printed on stderr with the
    // file, the line, the column and the parser's message.
    void error(const xercesc::SAXParseException& e) override;
    void fatalError(const xercesc::SAXParseException& e) override;
    // Clears the errors-seen flag.
    void resetErrors() override;

    bool getSawErrors() const { return fSawErrors; }
    bool getSawWarnings() const { return fSawWarnings; }

    // Errors and fatal errors are also appended to this list (as "parse-error"
    // problems with their line); null stops that.
    void collectInto(XmlProblems* problems) { fProblems = problems; }
    // A document the reader refuses, reported as a fatal error.
    void refuse(const std::string& file, unsigned long long line, unsigned long long column,
                const std::string& message);

private:
    void record(const char* kind, const std::string& file, unsigned long long line,
                unsigned long long column, const std::string& message);

    bool fSawErrors = false;
    bool fSawWarnings = false;
    XmlProblems* fProblems = nullptr;
};
