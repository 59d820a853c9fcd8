// What a checked read of a problem file found wrong: one record per problem,
// for a caller that must refuse a file rather than solve a problem other than
// the one its author meant (a misspelt item is otherwise skipped in silence).
#pragma once

#include <string>
#include <vector>

struct XmlProblem {
    // One of:
    //   "parse-error"        the file is not well-formed XML, or declares an entity
    //   "unknown-element"    a tag the format does not know (suggestion: the nearest known one)
    //   "unread-element"     a known tag where it is not read (outside its section, a
    //                        repeat of one already read, an item the section's type ignores)
    //   "missing-section"    a section a transfer needs (spacecraft, dynamics, ocp,
    //                        orbit, target, and the three parts of ocp)
    //   "missing-item"       a required item of a section that is there
    //   "bad-number"         an item whose text is not one finite number (text: as written)
    //   "bad-integer"        an integer item with a fraction or beyond 32 bits
    //   "bad-flag"           a flag that is not yes, no, true or false
    //   "bad-keyword"        an attribute or item keyword the format does not know
    //   "bad-value"          a number outside its range (a negative semi-major axis, ...)
    //   "missing-departure"  <eclipses> with a model but no <departure>
    //   "unsupported"        an item that is read but cannot be used (a Cartesian orbit)
    //   "too-many"           the count of further problems left out of the list
    std::string kind;
    std::string element;     // the element's tag ("" for the file as a whole)
    int line = 0;            // line of the element's start tag (0: unknown)
    std::string text;        // the text or attribute value at fault, as written
    std::string suggestion;  // for unknown elements: the nearest known tag, or ""
    std::string message;     // one line naming all of it, beginning "line N: "
};

// At most this many problems are listed; one more record of kind "too-many"
// counts the rest.
constexpr std::size_t kMaxXmlProblems = 100;

using XmlProblems = std::vector<XmlProblem>;
