// The problem file's parser: the lines of elements, and entity declarations
// refused before anything is expanded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>

#include "io/ProblemFileParser.h"

namespace {

using namespace xercesc;

// The XML library is initialised by the environment of XmlReader_test.cpp,
// which shares this program.

void parse(ProblemFileParser& parser, const std::string& text) {
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "mem");
    parser.parse(source);
}

std::vector<int> elementLines(ProblemFileParser& parser) {
    std::vector<int> lines;
    const DOMElement* root = parser.getDocument()->getDocumentElement();
    lines.push_back(parser.lineOf(root));
    const DOMNodeList* all = root->getElementsByTagName(u"*");
    for (XMLSize_t k = 0; k < all->getLength(); ++k) lines.push_back(parser.lineOf(all->item(k)));
    return lines;
}

TEST(ProblemFileParser, RemembersTheLineOfEveryStartTag) {
    ProblemFileParser parser(true);
    parse(parser, "<p>\n  <a>1</a>\n  <b/>\n  <c\n     x=\"1\">\n    <d>2</d></c>\n</p>");
    // an empty element too; a start tag over two lines counts at its end
    EXPECT_EQ(elementLines(parser), (std::vector<int>{1, 2, 3, 5, 6}));
    EXPECT_EQ(parser.lineOf(nullptr), 0);
}

TEST(ProblemFileParser, RemembersNothingUnlessAsked) {
    ProblemFileParser parser(false);
    parse(parser, "<p>\n<a/>\n</p>");
    EXPECT_EQ(elementLines(parser), (std::vector<int>{0, 0}));
}

TEST(ProblemFileParser, EntityDeclarationsEndTheParse) {
    for (const char* text : {"<!DOCTYPE p [\n<!ENTITY e \"x\">]><p>&e;</p>",
                             "<!DOCTYPE p [\n<!ENTITY e SYSTEM \"file:///etc/passwd\">]><p/>",
                             "<!DOCTYPE p [\n<!ENTITY % e \"x\">]><p/>"}) {
        SCOPED_TRACE(text);
        ProblemFileParser parser(false);
        try {
            parse(parser, text);
            ADD_FAILURE() << "parsed";
        } catch (const EntityDeclared& e) {
            EXPECT_EQ(e.name(), "e");
            EXPECT_EQ(e.line(), 2u);
        }
    }
}

}  // namespace
