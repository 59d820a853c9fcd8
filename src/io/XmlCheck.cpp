/*
 * Holds the problems of a checked read and, once the reader has marked what it read as sections or
 * items, finds what it passed over. add caps the list at kMaxXmlProblems and counts the overflow,
 * which finish turns into one closing too-many record. reportUnread walks the tree without
 * recursion, explains unread known tags and suggests the nearest known tag for unknown ones by
 * edit distance.
 */
#include "io/XmlCheck.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "io/XmlElements.h"
#include "io/XmlText.h"

using namespace xercesc;

void XmlCheck::add(const char* kind, const DOMElement* element, const std::string& text,
                   const std::string& message, const std::string& suggestion) {
    // Past the cap, problems are only counted; finish must run after the last add for that count
    // to reach the list.
    if (problems_.size() >= kMaxXmlProblems) {
        ++dropped_;
        return;
    }
    XmlProblem p;
    p.kind = kind;
    p.element = element != nullptr ? tagOf(element) : "";
    p.line = line(element);
    p.text = text;
    p.suggestion = suggestion;
    p.message = p.line > 0 ? "line " + std::to_string(p.line) + ": " + message : message;
    problems_.push_back(std::move(p));
}

void XmlCheck::finish() {
    // Nothing is appended when nothing was dropped. The record goes in past the cap, so the list
    // can hold kMaxXmlProblems plus one entries, and resetting dropped_ makes a second call add
    // nothing.
    if (dropped_ == 0) return;
    XmlProblem p;
    p.kind = "too-many";
    p.text = std::to_string(dropped_);
    p.message = std::to_string(dropped_) + " more problems are not listed";
    problems_.push_back(std::move(p));
    dropped_ = 0;
}

namespace {

// Every tag of the format and the sections it is read in.
struct KnownTag {
    const char* tag;
    const char* sections;  // space-separated; "" for a section of its own
};

const std::vector<KnownTag>& knownTags() {
    // Tags match exactly, case included, and a tag may belong to several sections, as sma does in
    // orbit and target. The function-local static builds the table once, on first use.
    static const std::vector<KnownTag> tags = {
        {"mode", ""}, {"spacecraft", ""}, {"dynamics", ""}, {"ocp", ""}, {"initguess", ""},
        {"terminal_constraint", ""}, {"solver", ""}, {"orbit", ""}, {"target", ""},
        {"eclipses", ""}, {"output", ""},
        {"thrust", "spacecraft"}, {"Isp", "spacecraft"}, {"mass", "spacecraft"},
        {"mu", "dynamics"}, {"j2", "dynamics"}, {"radius", "dynamics"},
        {"max_attempts", "initguess"}, {"costate_sma", "initguess"},
        {"costate_ex", "initguess"}, {"costate_ey", "initguess"}, {"costate_hx", "initguess"},
        {"costate_hy", "initguess"}, {"costate_mass", "initguess"},
        {"costate_time", "initguess"}, {"nrev", "initguess"},
        {"rtol", "solver"}, {"max_iter", "solver"}, {"verbose", "solver"},
        {"sma", "orbit target"}, {"ecc", "orbit target"}, {"ha", "orbit target"},
        {"hp", "orbit target"}, {"inc", "orbit target"}, {"aop", "orbit target"},
        {"raan", "orbit target"}, {"L", "orbit"}, {"ex", "orbit target"},
        {"ey", "orbit target"}, {"hx", "orbit target"}, {"hy", "orbit target"},
        {"x", "orbit"}, {"y", "orbit"}, {"z", "orbit"}, {"vx", "orbit"}, {"vy", "orbit"},
        {"vz", "orbit"},
        {"departure", "eclipses"}, {"boundary_terms", "eclipses"},
        {"continuation", "eclipses"},
        {"ephemerides", "output"}, {"format", "output"}, {"density", "output"},
        {"print_costate", "output"}, {"report", "output"},
    };
    return tags;
}

const KnownTag* knownTag(const std::string& tag) {
    for (const KnownTag& k : knownTags())
        if (tag == k.tag) return &k;
    return nullptr;
}

// Splits on single spaces only. Runs of spaces yield no empty words, and an empty text, as for the
// tags that are sections themselves, yields an empty list.
std::vector<std::string> words(const char* text) {
    std::vector<std::string> out;
    std::string word;
    for (const char* p = text;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty()) out.push_back(word);
            word.clear();
            if (*p == '\0') break;
        } else {
            word.push_back(*p);
        }
    }
    return out;
}

// Edit distance between two tags, ignoring the letter case.
std::size_t distance(const std::string& a, const std::string& b) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    // Only one row of the distance table is kept. Before row[j] is overwritten it holds the
    // previous row's value at j, and diagonal holds the previous row's value at j-1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            // The three choices are deleting from a, inserting into a, and substituting, which is
            // free when the letters match ignoring case.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known tag nearest to an unknown one, preferring the items of the
// section it stands in; "" when none is near.
std::string nearestTag(const std::string& tag, const std::string& section) {
    if (tag.size() > 64) return "";
    // The allowed distance grows with the tag's length: for example, a six-letter tag accepts at
    // most two edits and a seven-letter one three.
    const std::size_t limit = tag.size() <= 3 ? 1 : tag.size() <= 6 ? 2 : 3;
    std::string best;
    std::size_t bestDistance = limit + 1;
    // The first pass looks only at tags read in the given section, and skips all of them when the
    // section is empty. The second pass runs only when the first found nothing, and looks at every
    // known tag.
    for (int pass = 0; pass < 2 && best.empty(); ++pass) {
        for (const KnownTag& k : knownTags()) {
            if (pass == 0) {
                const std::vector<std::string> in = words(k.sections);
                if (section.empty() || std::find(in.begin(), in.end(), section) == in.end())
                    continue;
            }
            const std::size_t d = distance(tag, k.tag);
            // (a tag of one letter is near every other: no guess then)
            if (d < bestDistance && d < tag.size()) {
                bestDistance = d;
                best = k.tag;
            }
        }
    }
    return best;
}

// The nearest ancestor that was read as a section, or null.
const DOMElement* enclosingSection(const XmlCheck& check, const DOMElement* element) {
    for (const DOMNode* n = element->getParentNode(); n != nullptr; n = n->getParentNode()) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE) break;
        const auto* e = static_cast<const DOMElement*>(n);
        if (check.isSection(e)) return e;
    }
    return nullptr;
}

bool hasAncestorTagged(const DOMElement* element, const std::vector<std::string>& tags) {
    for (const DOMNode* n = element->getParentNode(); n != nullptr; n = n->getParentNode()) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE) break;
        const std::string tag = tagOf(static_cast<const DOMElement*>(n));
        if (std::find(tags.begin(), tags.end(), tag) != tags.end()) return true;
    }
    return false;
}

// Why a known element was not read.
std::string unreadReason(const XmlCheck& check, const DOMElement* root, const DOMElement* element,
                         const KnownTag& known) {
    const std::string tag = known.tag;
    const XMLCh* name = element->getTagName();
    if (known.sections[0] == '\0') {
        // A section: another of its tag is read, or it waits for an ocp.
        const DOMElement* first = findElement(root, name);
        // findElement searches the whole tree under root, so first is the element the reader took
        // for this section tag.
        if (first != nullptr && first != element && check.wasRead(first))
            return "only the first <" + tag + "> is read (line " +
                   std::to_string(check.line(first)) + ")";
        if (tag == "initguess" || tag == "terminal_constraint" || tag == "solver")
            return "it is read only in a file with an <ocp> section";
        return "it is not read";
    }
    const std::vector<std::string> sections = words(known.sections);
    const DOMElement* section = enclosingSection(check, element);
    // The tag is out of place when no ancestor was read as a section, or when none of its
    // ancestors carries one of its section tags.
    if (section == nullptr || !hasAncestorTagged(element, sections)) {
        std::string list;
        for (std::size_t k = 0; k < sections.size(); ++k)
            list += (k == 0 ? "<" : " or <") + sections[k] + ">";
        return "it is read only inside " + list;
    }
    // A repeat is judged within the nearest read section: the first element of this tag there is
    // the one taken as the item.
    const DOMElement* first = findElement(section, name);
    if (first != nullptr && first != element && check.wasRead(first))
        return "only the first <" + tag + "> of <" + tagOf(section) + "> is read (line " +
               std::to_string(check.line(first)) + ")";
    const std::string sectionTag = tagOf(section);
    // In orbit and target the item may be one the section's form does not use: ha and hp are
    // ignored once sma is present, and ecc is read only beside sma.
    if (sectionTag == "orbit" || sectionTag == "target") {
        if ((tag == "ha" || tag == "hp") && findElement(section, u"sma") != nullptr)
            return "the orbit gives <sma>, so <ha> and <hp> are not read";
        if (tag == "ecc" && findElement(section, u"sma") == nullptr)
            return "<ecc> goes with <sma>, which the orbit does not give";
        return "it is not an item of a <" + sectionTag + " type=" +
               quoted(attribute(section, u"type")) + ">";
    }
    if (sectionTag == "output" && (tag == "format" || tag == "density" || tag == "print_costate"))
        return "it is read only beside an <ephemerides> element";
    if (sectionTag == "eclipses" && tag == "departure")
        return "the model is none: the date is not used";
    return "it is not read in <" + sectionTag + ">";
}

}  // namespace

// Known tags where they are not read are not looked into; nor are items read,
// whose content is their text.  The walk follows the parent and sibling
// links, so any depth of nesting costs no stack.
void reportUnread(XmlCheck& check, const DOMElement* root) {
    // The root itself is not examined. The walk starts at its first child and enters only elements
    // read as sections, or unknown ones that may wrap sections.
    const DOMNode* node = root->getFirstChild();
    while (node != nullptr) {
        bool descend = false;
        if (node->getNodeType() == DOMNode::ELEMENT_NODE) {
            const auto* e = static_cast<const DOMElement*>(node);
            const std::string tag = tagOf(e);
            const KnownTag* known = knownTag(tag);
            if (check.isSection(e)) {
                descend = true;
            } else if (check.isItem(e)) {
                descend = false;
            } else if (known != nullptr) {
                check.add("unread-element", e, "",
                          "<" + tag + "> is not read: " + unreadReason(check, root, e, *known));
            } else {
                // An unknown tag may wrap sections (nesting is free): look
                // inside, unless it looks like a misspelt section, whose
                // items would only repeat the one problem.
                const DOMNode* parent = e->getParentNode();
                // An unknown tag directly under another unknown, unread element is still walked
                // but not reported, so only the outermost unknown tag of a nest is listed.
                const bool insideUnknown =
                    parent != root && parent->getNodeType() == DOMNode::ELEMENT_NODE &&
                    !check.wasRead(static_cast<const DOMElement*>(parent)) &&
                    knownTag(tagOf(static_cast<const DOMElement*>(parent))) == nullptr;
                const DOMElement* section = enclosingSection(check, e);
                const std::string near = nearestTag(tag, section ? tagOf(section) : "");
                const KnownTag* nearTag = near.empty() ? nullptr : knownTag(near);
                // An unknown tag near a section tag is not entered, so a misspelt section yields
                // one problem rather than one per item. A tag near an item tag, or near nothing,
                // is entered.
                descend = nearTag == nullptr || nearTag->sections[0] != '\0';
                if (!insideUnknown)
                    check.add("unknown-element", e, "",
                              "<" + tag + "> is not an element of a problem file" +
                                  (near.empty() ? "" : "; did you mean <" + near + ">?"),
                              near);
            }
        }
        // The walk goes depth first when descending is allowed. Otherwise it climbs through
        // parents until one has a next sibling, and reaching root ends the walk.
        if (descend && node->getFirstChild() != nullptr) {
            node = node->getFirstChild();
            continue;
        }
        while (node != root && node->getNextSibling() == nullptr) node = node->getParentNode();
        node = node == root ? nullptr : node->getNextSibling();
    }
}

void reportMissingSections(XmlCheck& check, const DOMElement* root) {
    // Only presence somewhere under root is checked, the same way the reader finds sections. The
    // records carry no element and therefore no line.
    for (const XMLCh* tag : {u"spacecraft", u"dynamics", u"ocp", u"orbit", u"target"}) {
        if (findElement(root, tag) == nullptr)
            check.add("missing-section", nullptr, "",
                      "the file has no <" + utf16ToUtf8(tag) + "> section");
    }
}
