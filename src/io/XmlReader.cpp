// Reader of the XML problem context file.
//
// The whole file is parsed into a DOM tree and then read section by section
// from one table (sections() below): every section is the first element of its
// tag among the descendants of the root element (nesting is free), and every
// item the first element of its tag among the descendants of its section.  The
// reader is lenient: an absent item keeps the record's value (or takes its
// default) and is reported on the console; only unknown keywords raise an
// LtException.
#include "io/XmlReader.h"
#include "messages/Messages.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "eclipse/ShadowModels.h"
#include "records/EclipseSettings.h"
#include "io/DOMTreeErrorReporter.h"
#include "io/XmlText.h"

using namespace xercesc;

namespace {

constexpr double kG0 = 9.80665;                     // standard gravity, m/s^2
constexpr double kDegToRad = 0.017453292519943295;  // pi / 180
constexpr double kDefaultRadius = 6378137.0;        // Earth equatorial radius, m
constexpr double kStateMu = 398600640000000.0;      // mu of the Keplerian states, m^3/s^2

// First element with this tag among the descendants of parent (never parent
// itself), or null.
const DOMElement* findElement(const DOMElement* parent, const XMLCh* tag) {
    if (parent == nullptr) return nullptr;
    DOMNodeList* list = parent->getElementsByTagName(tag);
    if (list == nullptr || list->getLength() == 0) return nullptr;
    return static_cast<const DOMElement*>(list->item(0));
}

// Attribute value as UTF-8; an absent attribute reads as an empty text.
std::string attribute(const DOMElement* element, const XMLCh* name) {
    return utf16ToUtf8(element->getAttribute(name));
}

// The element's text content: its descendant text and CDATA sections in
// document order, through entity references, without comments or processing
// instructions.  The walk follows the parent and sibling links instead of
// recursing, so markup nested to any depth inside an item costs no stack.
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

// Formats one of the keyword messages into the exception's 1024 characters.
[[noreturn]] void throwKeywordError(const char* format, const std::string& text) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, text.c_str());
    throw LtException(buffer);
}

// Number item: false when the item is absent (value untouched).
bool readNumber(const DOMElement* section, const XMLCh* tag, double& value) {
    const DOMElement* item = findElement(section, tag);
    if (item == nullptr) return false;
    value = parseDecimalPrefix(textOf(item));
    return true;
}

bool readInteger(const DOMElement* section, const XMLCh* tag, int32_t& value) {
    double v = 0.0;
    if (!readNumber(section, tag, v)) return false;
    value = truncateToInt32(v);
    return true;
}

const char* const kOrbitTypeMessage =
    "Orbit type is not properly defined: %s {CARTESIAN, EQUINOCTIAL, KEPLERIAN}\n";

DYNAMICALMODEL_TYPE orbitTypeCode(const std::string& keyword) {
    if (equalsIgnoreCase(keyword, "CARTESIAN")) return D_CARTESIAN;
    if (equalsIgnoreCase(keyword, "EQUINOCTIAL")) return D_EQUINOCTIAL;
    if (equalsIgnoreCase(keyword, "KEPLERIAN")) return D_KEPLERIAN;
    throwKeywordError(kOrbitTypeMessage, keyword);
}

// Reads the items of an orbit (or target) section of the given type into six
// elements and returns the number of errors met.
//   KEPLERIAN:   a, e, i, aop, raan (rad), M (rad; 0 without L)
//   EQUINOCTIAL: a, ex, ey, hx, hy, L (0 without L)
//   CARTESIAN:   x, y, z, vx, vy, vz
// radius is the body radius read so far (altitudes are above it).
int readOrbitItems(const DOMElement* section, DYNAMICALMODEL_TYPE type, bool withL,
                   double radius, double elements[6]) {
    int errors = 0;
    for (int k = 0; k < 6; ++k) elements[k] = 0.0;
    auto need = [&](const XMLCh* tag, double& value) {
        if (!readNumber(section, tag, value)) ++errors;
    };
    if (type == D_KEPLERIAN) {
        double a = 0.0, e = 0.0;
        if (readNumber(section, u"sma", a)) {
            if (a < 0.0) ++errors;
            if (!readNumber(section, u"ecc", e)) {
                ++errors;
            } else if (e < 0.0 || e > 1.0) {
                ++errors;
            }
        } else {
            // Apoapsis and periapsis altitudes above the reference radius.
            double ha = 0.0, hp = 0.0;
            if (!readNumber(section, u"ha", ha) || ha < 0.0) ++errors;
            if (!readNumber(section, u"hp", hp) || hp < 0.0) ++errors;
            if (ha < hp) ++errors;
            a = 0.5 * (ha + hp) + radius;
            e = (ha - hp) / (2.0 * a);
        }
        double inc = 0.0, aop = 0.0, raan = 0.0, anomaly = 0.0;
        need(u"inc", inc);
        need(u"aop", aop);
        need(u"raan", raan);
        if (withL) need(u"L", anomaly);
        elements[0] = a;
        elements[1] = e;
        elements[2] = inc * kDegToRad;
        elements[3] = aop * kDegToRad;
        elements[4] = raan * kDegToRad;
        elements[5] = anomaly * kDegToRad;
    } else if (type == D_EQUINOCTIAL) {
        if (!readNumber(section, u"sma", elements[0]) || elements[0] < 0.0) ++errors;
        need(u"ex", elements[1]);
        need(u"ey", elements[2]);
        need(u"hx", elements[3]);
        need(u"hy", elements[4]);
        if (withL) need(u"L", elements[5]);
    } else {
        need(u"x", elements[0]);
        need(u"y", elements[1]);
        need(u"z", elements[2]);
        need(u"vx", elements[3]);
        need(u"vy", elements[4]);
        need(u"vz", elements[5]);
    }
    return errors;
}

// ------------------------------------------------------------------ sections
//
// The file's sections, in the order they are read, are the table kSections
// below.  Every section is the first element of its tag among the descendants
// of the root element; its items are the first elements of their tags among
// the section's descendants.  A section is read by one loop: its own part
// (attributes, keywords, typed orbit items) first, then its number items,
// each either required (absent: the field keeps its value and the section
// counts an error) or with a default.  Consecutive sections that report under
// the same error line add up their errors, and the line is printed once when
// the last of them has been read, with the count for its "%d".

// The records being filled.
struct Records {
    LtProblemDefinition& definition;
    LtProblemContext_& context;
};

enum class ItemKind { Number, Integer };  // Integer: truncated toward zero

struct Item {
    const XMLCh* tag;
    ItemKind kind;
    bool required;        // absent: counts an error and keeps the field
    double defaultValue;  // absent and not required: stored instead
    void (*store)(Records&, double);
};

enum class ReadWhen { Always, WithOcp };

struct Section {
    const XMLCh* tag;
    ReadWhen when;          // WithOcp: only when the file has an ocp section,
                            // and then required ("ocp/<tag> section is missing")
    const char* errorLine;  // printed after the section's group counted errors; null: none
    // The section's own part; returns the errors it counted.  May be null.
    int (*readOwn)(Records&, const DOMElement* section);
    std::vector<Item> items;
};

constexpr bool kRequired = true;
constexpr bool kOptional = false;

const char* const kOcpErrorLine = "An error occured when reading ocp\n";

int readMode(Records& r, const DOMElement* mode) {
    LtProblemContext_& c = r.context;
    const std::string value = attribute(mode, u"value");
    c.simulationMode = equalsIgnoreCase(value, "Simulation");
    c.optimisationMode = equalsIgnoreCase(value, "Optimisation");
    return c.simulationMode || c.optimisationMode ? 0 : 1;
}

int readSpacecraftName(Records& r, const DOMElement* spacecraft) {
    r.definition.spacecraft.name = attribute(spacecraft, u"name");
    return 0;
}

int readObjective(Records& r, const DOMElement* ocp) {
    // The objective keyword keeps its letter case.
    if (attribute(ocp, u"objective") == "MIN TIME") r.definition.objtype = MIN_TIME;
    return 0;
}

int readMultiStart(Records& r, const DOMElement* initguess) {
    r.context.initGuessMultiStart = parseFlag(attribute(initguess, u"allow_multi_start"));
    return 0;
}

int readConstraintType(Records& r, const DOMElement* constraint) {
    const std::string type = attribute(constraint, u"type");
    TerminalConstraintType& code = r.definition.constraintType;
    if (equalsIgnoreCase(type, "ORBIT")) {
        code = C_ORBIT;
    } else if (equalsIgnoreCase(type, "ENERGY")) {
        code = C_ENERGY;
    } else if (equalsIgnoreCase(type, "SMA_ECC_INC")) {
        code = C_SMA_ECC_INC;
    } else if (equalsIgnoreCase(type, "SMA_ECC_INC_AOP")) {
        code = C_SMA_ECC_INC_AOP;
    } else if (equalsIgnoreCase(type, "SMA_ECC_INC_RAAN")) {
        code = C_SMA_ECC_INC_RAAN;
    } else {
        throwKeywordError(
            "Target/type type is not properly defined: %s {ORBIT, ENERGY, SMA_ECC_INC, "
            "C_SMA_ECC_INC_AOP, SMA_ECC_INC_RAAN}\n",
            type);
    }
    return 0;
}

int readInitialOrbit(Records& r, const DOMElement* orbit) {
    LtProblemDefinition& d = r.definition;
    const DYNAMICALMODEL_TYPE type = orbitTypeCode(attribute(orbit, u"type"));
    double el[6];
    const int errors = readOrbitItems(orbit, type, true, d.radius, el);
    if (errors > 0) return errors;  // the state is kept
    const double mass = d.spacecraft.mass;
    if (type == D_EQUINOCTIAL) {
        d.state0 = State(el, mass, 1.0);
    } else if (type == D_KEPLERIAN) {
        d.state0 = State(el[0], el[1], el[2], el[3], el[4], el[5], nullptr, kStateMu);
        d.state0.setMass(mass);
    }
    // A Cartesian initial orbit is only read and checked.
    return 0;
}

int readTarget(Records& r, const DOMElement* target) {
    LtProblemDefinition& d = r.definition;
    const DYNAMICALMODEL_TYPE type = orbitTypeCode(attribute(target, u"type"));
    // A Cartesian target is not accepted.
    if (type == D_CARTESIAN) return 100;
    double el[6];
    const int errors = readOrbitItems(target, type, false, d.radius, el);
    if (errors > 0) return errors;
    if (type == D_EQUINOCTIAL) {
        d.statef = State(el, 0.0, 1.0);
    } else {
        d.statef = State(el[0], el[1], el[2], el[3], el[4], el[5], nullptr, kStateMu);
        d.statef.setMass(0.0);
    }
    return 0;
}

int readOutput(Records& r, const DOMElement* output) {
    LtProblemContext_& c = r.context;
    if (const DOMElement* ephemerides = findElement(output, u"ephemerides")) {
        c.outputFilename = attribute(ephemerides, u"filename");
        if (c.outputFilename.empty()) {
            qv::print("No output file defined!\n");
        } else {
            qv::print("   filename: %s\n", c.outputFilename.c_str());
        }
        // The file's items are read only when a file is named.
        if (const DOMElement* format = findElement(output, u"format"))
            c.outputFormat = orbitTypeCode(textOf(format));
        readInteger(output, u"density", c.outputNbOfPoints);
        if (const DOMElement* costates = findElement(output, u"print_costate")) {
            const std::string text = textOf(costates);
            qv::print("   print_costate: %s\n", text.c_str());
            c.outputCostates = parseFlag(text);
        } else {
            c.outputCostates = true;
        }
    }
    if (const DOMElement* report = findElement(output, u"report")) {
        c.reportFilename = attribute(report, u"filename");
        if (c.reportFilename.empty()) {
            qv::print("No report file defined!\n");
        } else {
            qv::print("   report  : %s\n", c.reportFilename.c_str());
        }
    }
    return 0;
}

// The text without white space at either end.
std::string trimmed(const std::string& text) {
    const char* blank = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blank);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

// <eclipses model="cylindrical|conical|none"> with the items <departure>
// (UTC, ISO 8601), <boundary_terms> (flag, default yes) and <continuation>
// (flag, default no).  Without a
// departure the model is not applied (the error line is printed): no shadow
// is better than a Sun in the wrong place.
int readEclipses(Records& r, const DOMElement* eclipses) {
    const std::string keyword = attribute(eclipses, u"model");
    EclipseModel model = ECLIPSE_NONE;
    if (!qv::parseEclipseModel(keyword, model))
        throwKeywordError(("Eclipses/model type is not properly defined: %s {" +
                           qv::eclipseModelKeywords() + "}\n")
                              .c_str(),
                          keyword);
    if (const DOMElement* terms = findElement(eclipses, u"boundary_terms"))
        r.context.eclipseBoundaryTerms = parseFlag(textOf(terms));
    if (const DOMElement* continuation = findElement(eclipses, u"continuation"))
        r.context.eclipseContinuation = parseFlag(textOf(continuation));
    if (model == ECLIPSE_NONE) {
        r.definition.eclipses.model = ECLIPSE_NONE;
        return 0;
    }
    const DOMElement* departure = findElement(eclipses, u"departure");
    if (departure == nullptr) return 1;
    std::string why;
    CalendarDate date;
    if (!qv::parseUtcDate(trimmed(textOf(departure)), date, &why))
        throwKeywordError("Eclipses/departure is not a UTC date: %s\n", why);
    r.definition.eclipses.model = model;
    r.definition.eclipses.departure = date;
    return 0;
}

void setCostate(Records& r, int k, double v) { r.context.initguess[k] = v; }

// The problem context file, section by section in reading order.
const std::vector<Section>& sections() {
    static const std::vector<Section> table = {
        {u"mode", ReadWhen::Always,
         "Mode/value type is not defined {Simulation, Optimisation}\n", readMode, {}},
        {u"spacecraft", ReadWhen::Always, "An error occured when reading spacecraft\n",
         readSpacecraftName,
         {{u"thrust", ItemKind::Number, kRequired, 0.0,
           [](Records& r, double v) { r.definition.spacecraft.propulsion.Fth = v; }},
          {u"Isp", ItemKind::Number, kRequired, 0.0,
           [](Records& r, double v) { r.definition.spacecraft.propulsion.g0Isp = v * kG0; }},
          {u"mass", ItemKind::Number, kRequired, 0.0,
           [](Records& r, double v) {
               r.definition.spacecraft.mass = v;
               r.definition.state0.mass = v;
           }}}},
        {u"dynamics", ReadWhen::Always, "An error occured when reading dynamics\n", nullptr,
         {{u"mu", ItemKind::Number, kRequired, 0.0,
           [](Records& r, double v) { r.definition.mu = v; }},
          {u"j2", ItemKind::Number, kOptional, 0.0,
           [](Records& r, double v) { r.definition.cj2 = v; }},
          {u"radius", ItemKind::Number, kOptional, kDefaultRadius,
           [](Records& r, double v) { r.definition.radius = v; }}}},
        {u"ocp", ReadWhen::Always, kOcpErrorLine, readObjective, {}},
        {u"initguess", ReadWhen::WithOcp, kOcpErrorLine, readMultiStart,
         {{u"max_attempts", ItemKind::Integer, kOptional, 5.0,
           [](Records& r, double v) {
               r.context.initGuessMultiStartMaxAttempts = v < 1.0 ? 1 : static_cast<int32_t>(v);
           }},
          {u"costate_sma", ItemKind::Number, kRequired, 0.0,
           [](Records& r, double v) { setCostate(r, 0, v); }},
          {u"costate_ex", ItemKind::Number, kRequired, 0.0,
           [](Records& r, double v) { setCostate(r, 1, v); }},
          {u"costate_ey", ItemKind::Number, kRequired, 0.0,
           [](Records& r, double v) { setCostate(r, 2, v); }},
          {u"costate_hx", ItemKind::Number, kRequired, 0.0,
           [](Records& r, double v) { setCostate(r, 3, v); }},
          {u"costate_hy", ItemKind::Number, kRequired, 0.0,
           [](Records& r, double v) { setCostate(r, 4, v); }},
          {u"costate_mass", ItemKind::Number, kRequired, 0.0,
           [](Records& r, double v) { setCostate(r, 5, v); }},
          // With eclipses, the initial costate of the elapsed time.
          {u"costate_time", ItemKind::Number, kOptional, 0.0,
           [](Records& r, double v) { r.context.initguessTimeCostate = v; }},
          // The number of revolutions is the theta guess, taken unconverted.
          {u"nrev", ItemKind::Number, kRequired, 0.0,
           [](Records& r, double v) {
               r.context.initguess[6] = v;
               r.context.initguess_duration = v;
           }}}},
        {u"terminal_constraint", ReadWhen::WithOcp, kOcpErrorLine, readConstraintType, {}},
        {u"solver", ReadWhen::WithOcp, kOcpErrorLine, nullptr,
         {{u"rtol", ItemKind::Number, kOptional, 1e-9,
           [](Records& r, double v) { r.context.rTol = v; }},
          {u"max_iter", ItemKind::Integer, kOptional, 50.0,
           [](Records& r, double v) { r.context.maxIter = static_cast<int32_t>(v); }},
          {u"verbose", ItemKind::Integer, kOptional, 0.0,
           [](Records& r, double v) { r.context.verbose = static_cast<int32_t>(v); }}}},
        {u"orbit", ReadWhen::Always, "An error occured when reading orbit (%d)\n",
         readInitialOrbit, {}},
        {u"target", ReadWhen::Always, "An error occured when reading target (%d)\n", readTarget,
         {}},
        {u"eclipses", ReadWhen::Always, "An error occured when reading eclipses\n", readEclipses,
         {}},
        {u"output", ReadWhen::Always, nullptr, readOutput, {}},
    };
    return table;
}

// Reads one section that is present; returns the errors it counted.
int readSection(Records& records, const Section& section, const DOMElement* element) {
    int errors = section.readOwn != nullptr ? section.readOwn(records, element) : 0;
    for (const Item& item : section.items) {
        double value = 0.0;
        if (readNumber(element, item.tag, value)) {
            if (item.kind == ItemKind::Integer) value = truncateToInt32(value);
            item.store(records, value);
        } else if (item.required) {
            ++errors;
        } else {
            item.store(records, item.defaultValue);
        }
    }
    return errors;
}

void readSections(const DOMElement* root, Records& records) {
    const bool hasOcp = findElement(root, u"ocp") != nullptr;
    const char* line = nullptr;  // error line of the current group
    int errors = 0;              // errors the group counted so far
    const auto endGroup = [&]() {
        if (line != nullptr && errors > 0) qv::print(line, errors);
        errors = 0;
    };
    for (const Section& section : sections()) {
        if (section.errorLine != line) {
            endGroup();
            line = section.errorLine;
        }
        if (section.when == ReadWhen::WithOcp && !hasOcp) continue;
        const DOMElement* element = findElement(root, section.tag);
        if (element != nullptr) {
            errors += readSection(records, section, element);
        } else if (section.when == ReadWhen::WithOcp) {
            // Nothing to read: the section's fields keep their values.
            qv::print("ocp/%s section is missing\n", utf16ToUtf8(section.tag).c_str());
            ++errors;
        }
    }
    endGroup();
}

// Parses the file; false when the parser raised or reported an error (the
// diagnostics are already on stderr).
bool parseFile(XercesDOMParser& parser, const DOMTreeErrorReporter& reporter,
               const std::string& filename) {
    try {
        parser.parse(filename.c_str());
    } catch (const OutOfMemoryException&) {
        qv::printError("OutOfMemoryException\n");
        return false;
    } catch (const XMLException& e) {
        qv::printError("An error occurred during parsing\n   Message: %s\n",
                       utf16ToUtf8(e.getMessage()).c_str());
        return false;
    } catch (const DOMException& e) {
        qv::printError("\nDOM Error during parsing: '%s'\nDOMException code is:  %d\n",
                       filename.c_str(), static_cast<int>(e.code));
        XMLCh text[2048];
        if (DOMImplementation::loadDOMExceptionMsg(e.code, text, 2047))
            qv::printError("Message is: %s\n", utf16ToUtf8(text).c_str());
        return false;
    } catch (...) {
        qv::printError("An error occurred during parsing\n \n");
        return false;
    }
    return !reporter.getSawErrors();
}

}  // namespace

bool readProblemContextFile(const std::string& filename, LtProblemDefinition& definition,
                            LtProblemContext_& context) {
    if (filename.empty()) return false;
    // The parser takes the name as a C string, which would end at a NUL and
    // name another file.
    if (filename.find('\0') != std::string::npos)
        throw LtException("The problem file name holds a NUL character\n");

    context.reportFilename.clear();
    context.outputFilename.clear();
    context.outputFormat = D_EQUINOCTIAL;
    context.outputNbOfPoints = -1;

    // The reporter outlives the parser that points at it; the parser owns
    // the document.
    DOMTreeErrorReporter reporter;
    SecurityManager securityManager;
    auto parser = std::make_unique<XercesDOMParser>();
    parser->setErrorHandler(&reporter);
    // A problem file is self-contained: it never needs an external DTD or
    // external entities, so the parser is not allowed to open other files or
    // URLs on the file's behalf, and entity expansion is bounded so that a
    // hostile file cannot exhaust memory.
    parser->setLoadExternalDTD(false);
    parser->setDisableDefaultEntityResolution(true);
    parser->setSecurityManager(&securityManager);
    if (!parseFile(*parser, reporter, filename)) return false;

    const DOMDocument* document = parser->getDocument();
    const DOMElement* root = document != nullptr ? document->getDocumentElement() : nullptr;
    if (root == nullptr) return false;

    // Xerces exceptions are reported here and never leave the reader: they
    // own memory of the library, which is terminated before the caller would
    // see them.
    try {
        Records records{definition, context};
        readSections(root, records);
    } catch (const DOMException& e) {
        qv::printError("An error occurred during processing of the XPath expression. Msg is:\n%s\n",
                       utf16ToUtf8(e.getMessage()).c_str());
        return false;
    } catch (const XMLException& e) {
        qv::printError("An error occurred during processing of the XPath expression. Msg is:\n%s\n",
                       utf16ToUtf8(e.getMessage()).c_str());
        return false;
    } catch (const OutOfMemoryException&) {
        qv::printError("OutOfMemoryException\n");
        return false;
    }
    qv::messages().flush();
    return true;
}

void readXmlFile(const std::string& filename, LtProblemDefinition& definition,
                 LtProblemContext_& context) {
    try {
        XMLPlatformUtils::Initialize("en_US");
    } catch (const XMLException& e) {
        qv::printError("Error during Xerces Initialization.\n  Exception message:%s\n",
                       utf16ToUtf8(e.getMessage()).c_str());
        // Without the library there is nothing to read with: the records
        // keep their defaults.
        return;
    } catch (...) {
        qv::printError("Error during Xerces Initialization.\n  Exception message:\n");
        return;
    }
    // Terminate on every way out, the LtException of an unknown keyword included.
    struct Terminate {
        ~Terminate() { XMLPlatformUtils::Terminate(); }
    } terminate;
    readProblemContextFile(filename, definition, context);
    qv::messages().flush();
}
