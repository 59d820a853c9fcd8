// The DOM parser of problem files: Xerces' parser that refuses entity
// declarations (no problem file needs one, and an entity referenced many
// times can expand a small file into gigabytes) and, when asked, remembers
// the line of every element's start tag for the reader's problem reports.
#pragma once

#include <exception>
#include <string>
#include <unordered_map>

#include <xercesc/parsers/XercesDOMParser.hpp>

// Thrown out of the parse at the first entity declaration.
class EntityDeclared : public std::exception {
public:
    EntityDeclared(std::string name, unsigned long long line, unsigned long long column)
        : name_(std::move(name)), line_(line), column_(column) {}
    const char* what() const noexcept override { return "entity declared"; }
    const std::string& name() const { return name_; }
    unsigned long long line() const { return line_; }
    unsigned long long column() const { return column_; }

private:
    std::string name_;
    unsigned long long line_;
    unsigned long long column_;
};

class ProblemFileParser : public xercesc::XercesDOMParser {
public:
    explicit ProblemFileParser(bool recordLines) : recordLines_(recordLines) {}

    // The line of an element's start tag (its closing '>'); 0 when lines are
    // not recorded or the node is not an element of the parsed document.
    int lineOf(const xercesc::DOMNode* node) const;

protected:
    void startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId,
                      const XMLCh* const elemPrefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList,
                      const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override;
    void entityDecl(const xercesc::DTDEntityDecl& entityDecl, const bool isPEDecl,
                    const bool isIgnored) override;

private:
    bool recordLines_;
    std::unordered_map<const xercesc::DOMNode*, int> lines_;
};
