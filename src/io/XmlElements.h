// The problem file's elements as the reader sees them: lookup by tag among
// descendants, attributes, text content, and the quoting of texts in messages.
#pragma once

#include <string>

#include <xercesc/dom/DOMElement.hpp>

// First element with this tag among the descendants of parent (never parent
// itself), or null.
const xercesc::DOMElement* findElement(const xercesc::DOMElement* parent, const XMLCh* tag);

// Attribute value as UTF-8; an absent attribute reads as an empty text.
std::string attribute(const xercesc::DOMElement* element, const XMLCh* name);

// The element's tag as UTF-8.
std::string tagOf(const xercesc::DOMElement* element);

// The element's text content: its descendant text and CDATA sections in
// document order, through entity references, without comments or processing
// instructions.  Markup nested to any depth costs no stack.
std::string textOf(const xercesc::DOMElement* element);

// The text without white space at either end.
std::string trimmed(const std::string& text);

// A text as a problem message quotes it: in double quotes, at most 60
// characters.
std::string quoted(const std::string& text);
