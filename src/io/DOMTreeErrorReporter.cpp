/*
 * Receives the parser's warnings, errors and fatal errors, and the reader's refusals. Errors all
 * go through one recording step: it sets the errors-seen flag, prints the diagnostic on stderr
 * and, when a list is attached and not yet full, appends a parse-error problem. Warnings only set
 * their own flag.
 */
#include "io/DOMTreeErrorReporter.h"
#include "messages/Messages.h"

#include <climits>
#include <cstdio>
#include <string>

#include "io/XmlText.h"

void DOMTreeErrorReporter::record(const char* kind, const std::string& file,
                                  unsigned long long line, unsigned long long column,
                                  const std::string& message) {
    fSawErrors = true;
    qv::printError("%s at file \"%s\", line %llu, column %llu\n   Message: %s\n", kind,
                   file.c_str(), line, column, message.c_str());
    // Printing and the flag come before this test, so an absent or full list still leaves the
    // error on stderr and makes getSawErrors true.
    if (fProblems == nullptr || fProblems->size() >= kMaxXmlProblems) return;
    XmlProblem p;
    p.kind = "parse-error";
    // The problem's line is an int, so a line beyond INT_MAX is stored as INT_MAX, while the
    // message keeps the full number.
    p.line = line > INT_MAX ? INT_MAX : static_cast<int>(line);
    p.message = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                message;
    fProblems->push_back(std::move(p));
}

void DOMTreeErrorReporter::warning(const xercesc::SAXParseException&) { fSawWarnings = true; }

void DOMTreeErrorReporter::error(const xercesc::SAXParseException& e) {
    record("Error", utf16ToUtf8(e.getSystemId()), static_cast<unsigned long long>(e.getLineNumber()),
           static_cast<unsigned long long>(e.getColumnNumber()), utf16ToUtf8(e.getMessage()));
}

void DOMTreeErrorReporter::fatalError(const xercesc::SAXParseException& e) {
    record("Fatal Error", utf16ToUtf8(e.getSystemId()),
           static_cast<unsigned long long>(e.getLineNumber()),
           static_cast<unsigned long long>(e.getColumnNumber()), utf16ToUtf8(e.getMessage()));
}

void DOMTreeErrorReporter::refuse(const std::string& file, unsigned long long line,
                                  unsigned long long column, const std::string& message) {
    record("Fatal Error", file, line, column, message);
}

void DOMTreeErrorReporter::resetErrors() { fSawErrors = false; }
