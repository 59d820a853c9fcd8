/*
 * Overrides two callbacks of the Xerces DOM parser. When recording is on, each element start is
 * mapped to the scanner's current line, after the base class has built the element. Any DTD entity
 * declaration aborts the parse by throwing EntityDeclared with the declaration's name and
 * position. lineOf reads that map once the parse is done.
 */
#include "io/ProblemFileParser.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include "io/XmlText.h"

using namespace xercesc;

namespace {

// Zero line and column stand for an absent scanner or locator, and a line of 0 is what the problem
// records treat as unknown.
void position(const XMLScanner* scanner, unsigned long long& line, unsigned long long& column) {
    line = column = 0;
    const Locator* locator = scanner != nullptr ? scanner->getLocator() : nullptr;
    if (locator == nullptr) return;
    line = static_cast<unsigned long long>(locator->getLineNumber());
    column = static_cast<unsigned long long>(locator->getColumnNumber());
}

}  // namespace

int ProblemFileParser::lineOf(const DOMNode* node) const {
    const auto found = lines_.find(node);
    return found == lines_.end() ? 0 : found->second;
}

void ProblemFileParser::startElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                                     const XMLCh* const elemPrefix,
                                     const RefVectorOf<XMLAttr>& attrList,
                                     const XMLSize_t attrCount, const bool isEmpty,
                                     const bool isRoot) {
    // The base call must run first: only after it is the new element the parser's current node,
    // which is the key the line is stored under.
    XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty,
                                  isRoot);
    if (!recordLines_) return;
    // The new element is the current node now, an empty one too (until its
    // end is handled).
    const DOMNode* element = getCurrentNode();
    if (element == nullptr) return;
    unsigned long long line = 0, column = 0;
    position(getScanner(), line, column);
    lines_[element] = line > 2147483647ULL ? 2147483647 : static_cast<int>(line);
}

void ProblemFileParser::entityDecl(const DTDEntityDecl& decl, const bool isPEDecl,
                                   const bool isIgnored) {
    unsigned long long line = 0, column = 0;
    position(getScanner(), line, column);
    throw EntityDeclared(utf16ToUtf8(decl.getName()), line, column);
}
