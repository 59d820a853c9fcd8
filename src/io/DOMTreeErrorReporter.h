// Error handler of the DOM parser that reads the problem context file: it
// remembers whether the parser met an error and prints errors on stderr.
#pragma once

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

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

private:
    bool fSawErrors = false;
    bool fSawWarnings = false;
};
