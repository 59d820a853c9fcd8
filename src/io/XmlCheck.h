// The checked read of a problem file: what the reader read, and the problems
// it met, with the lines of their elements.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

#include <xercesc/dom/DOMElement.hpp>

#include "io/ProblemFileParser.h"
#include "io/XmlProblem.h"

// The problems of a checked read.  The reader marks every element it reads:
// a section (whose own elements are then looked at one by one) or an item
// (whose whole content is its text).  When the sections are read, the
// elements left unmarked are the ones the reading passed over.

class XmlCheck {
public:
    XmlCheck(XmlProblems& problems, const ProblemFileParser& parser)
        : problems_(problems), parser_(parser) {}

    void readSection(const xercesc::DOMElement* e) { sections_.insert(e); }
    void readItem(const xercesc::DOMElement* e) { items_.insert(e); }
    bool isSection(const xercesc::DOMElement* e) const { return sections_.count(e) != 0; }
    bool isItem(const xercesc::DOMElement* e) const { return items_.count(e) != 0; }
    bool wasRead(const xercesc::DOMElement* e) const { return isSection(e) || isItem(e); }
    int line(const xercesc::DOMNode* e) const { return e != nullptr ? parser_.lineOf(e) : 0; }

    // Adds one problem; the message is prefixed with the element's line.
    void add(const char* kind, const xercesc::DOMElement* element, const std::string& text,
             const std::string& message, const std::string& suggestion = "");

    // Ends the list: the count of the problems left out, if any.
    void finish();

private:
    XmlProblems& problems_;
    const ProblemFileParser& parser_;
    std::unordered_set<const xercesc::DOMElement*> sections_;
    std::unordered_set<const xercesc::DOMElement*> items_;
    std::size_t dropped_ = 0;
};

// Lists the sections a transfer needs that the file lacks.
void reportMissingSections(XmlCheck& check, const xercesc::DOMElement* root);

// Lists the elements the reading passed over: unknown tags (the outermost of
// nested ones; with the nearest known tag), and known tags where they are not
// read, with the reason.  Call it once the sections are read.
void reportUnread(XmlCheck& check, const xercesc::DOMElement* root);
