#include "io/DOMTreeErrorReporter.h"
#include "messages/Messages.h"

#include <cstdio>
#include <string>

#include "io/XmlText.h"

namespace {

void report(const char* kind, const xercesc::SAXParseException& e) {
    const std::string file = utf16ToUtf8(e.getSystemId());
    const std::string message = utf16ToUtf8(e.getMessage());
    qv::printError("%s at file \"%s\", line %llu, column %llu\n   Message: %s\n", kind,
                   file.c_str(), static_cast<unsigned long long>(e.getLineNumber()),
                   static_cast<unsigned long long>(e.getColumnNumber()), message.c_str());
}

}  // namespace

void DOMTreeErrorReporter::warning(const xercesc::SAXParseException&) { fSawWarnings = true; }

void DOMTreeErrorReporter::error(const xercesc::SAXParseException& e) {
    fSawErrors = true;
    report("Error", e);
}

void DOMTreeErrorReporter::fatalError(const xercesc::SAXParseException& e) {
    fSawErrors = true;
    report("Fatal Error", e);
}

void DOMTreeErrorReporter::resetErrors() { fSawErrors = false; }
