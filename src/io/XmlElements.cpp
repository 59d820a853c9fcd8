/*
 * Helpers over the Xerces DOM that hand tags, attributes and text to the reader and its checks as
 * UTF-8 strings. findElement uses the DOM's tag lookup in document order, and textOf gathers text
 * with an explicit walk. trimmed and quoted shape texts for messages.
 */
#include "io/XmlElements.h"

#include <xercesc/dom/DOM.hpp>

#include "io/XmlText.h"

using namespace xercesc;

const DOMElement* findElement(const DOMElement* parent, const XMLCh* tag) {
    if (parent == nullptr) return nullptr;
    DOMNodeList* list = parent->getElementsByTagName(tag);
    // getElementsByTagName lists the descendants in document order, so item(0) is the first match
    // at any depth.
    if (list == nullptr || list->getLength() == 0) return nullptr;
    return static_cast<const DOMElement*>(list->item(0));
}

std::string attribute(const DOMElement* element, const XMLCh* name) {
    return utf16ToUtf8(element->getAttribute(name));
}

std::string tagOf(const DOMElement* element) { return utf16ToUtf8(element->getTagName()); }

// The walk follows the parent and sibling links instead of recursing.
std::string textOf(const DOMElement* element) {
    std::u16string text;
    const DOMNode* node = element->getFirstChild();
    while (node != nullptr) {
        const DOMNode::NodeType type = node->getNodeType();
        if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE) {
            if (const XMLCh* value = node->getNodeValue()) text += value;
        }
        const bool container =
            type == DOMNode::ELEMENT_NODE || type == DOMNode::ENTITY_REFERENCE_NODE;
        // Only elements and entity references are entered; the children of other nodes, if any,
        // are skipped.
        if (container && node->getFirstChild() != nullptr) {
            node = node->getFirstChild();
            continue;
        }
        // Climb until a following sibling exists, stopping at the element.
        while (node != element && node->getNextSibling() == nullptr) node = node->getParentNode();
        node = node == element ? nullptr : node->getNextSibling();
    }
    return utf16ToUtf8(text.c_str());
}

std::string trimmed(const std::string& text) {
    const char* blank = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blank);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

std::string quoted(const std::string& text) {
    if (text.size() <= 60) return "\"" + text + "\"";
    // For example, a 70-character text keeps its first 57 characters and ends in three dots, 60
    // characters in all between the quotes.
    return "\"" + text.substr(0, 57) + "...\"";
}
