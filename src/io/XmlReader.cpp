// Reader of the XML problem context file.
//
// The whole file is parsed into a DOM tree; every section is then the first
// element of its tag among the descendants of the root element (nesting is
// free), and every item the first element of its tag among the descendants of
// its section.  The reader is lenient: an absent item keeps the record's value
// (or takes its default) and is reported on the console; only unknown keywords
// raise an LtException.
#include "io/XmlReader.h"

#include <cstdio>
#include <memory>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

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

std::string textOf(const DOMElement* element) { return utf16ToUtf8(element->getTextContent()); }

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

// Formats one of the keyword messages into the exception's 1024 characters.
[[noreturn]] void throwKeywordError(const char* format, const std::string& text) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, text.c_str());
    throw LtException(buffer);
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

void readMode(const DOMElement* root, LtProblemContext_& context) {
    const DOMElement* mode = findElement(root, u"mode");
    if (mode == nullptr) return;
    const std::string value = attribute(mode, u"value");
    if (equalsIgnoreCase(value, "Simulation")) {
        context.simulationMode = true;
        context.optimisationMode = false;
    } else if (equalsIgnoreCase(value, "Optimisation")) {
        context.simulationMode = false;
        context.optimisationMode = true;
    } else {
        context.simulationMode = false;
        context.optimisationMode = false;
        std::printf("Mode/value type is not defined {Simulation, Optimisation}\n");
    }
}

void readSpacecraft(const DOMElement* root, LtProblemDefinition& definition) {
    const DOMElement* spacecraft = findElement(root, u"spacecraft");
    if (spacecraft == nullptr) return;
    definition.spacecraft.name = attribute(spacecraft, u"name");
    bool complete = true;
    double value = 0.0;
    if (readNumber(spacecraft, u"thrust", value)) {
        definition.spacecraft.propulsion.Fth = value;
    } else {
        complete = false;
    }
    if (readNumber(spacecraft, u"Isp", value)) {
        definition.spacecraft.propulsion.g0Isp = value * kG0;
    } else {
        complete = false;
    }
    if (readNumber(spacecraft, u"mass", value)) {
        definition.spacecraft.mass = value;
        definition.state0.mass = value;
    } else {
        complete = false;
    }
    if (!complete) std::printf("An error occured when reading spacecraft\n");
}

void readDynamics(const DOMElement* root, LtProblemDefinition& definition) {
    const DOMElement* dynamics = findElement(root, u"dynamics");
    if (dynamics == nullptr) return;
    if (!readNumber(dynamics, u"mu", definition.mu))
        std::printf("An error occured when reading dynamics\n");
    if (!readNumber(dynamics, u"j2", definition.cj2)) definition.cj2 = 0.0;
    if (!readNumber(dynamics, u"radius", definition.radius)) definition.radius = kDefaultRadius;
}

void readOcp(const DOMElement* root, LtProblemDefinition& definition,
             LtProblemContext_& context) {
    const DOMElement* ocp = findElement(root, u"ocp");
    if (ocp == nullptr) return;
    // The objective keyword keeps its letter case.
    if (attribute(ocp, u"objective") == "MIN TIME") definition.objtype = MIN_TIME;

    int errors = 0;
    // A missing sub-section is skipped with a line naming it: its fields keep
    // their values.
    const DOMElement* initguess = findElement(ocp, u"initguess");
    if (initguess == nullptr) {
        std::printf("ocp/initguess section is missing\n");
        ++errors;
    } else {
        context.initGuessMultiStart = parseFlag(attribute(initguess, u"allow_multi_start"));
        int32_t attempts = 5;
        readInteger(initguess, u"max_attempts", attempts);
        context.initGuessMultiStartMaxAttempts = attempts < 1 ? 1 : attempts;
        const char16_t* const costates[6] = {u"costate_sma", u"costate_ex", u"costate_ey",
                                             u"costate_hx",  u"costate_hy", u"costate_mass"};
        for (int k = 0; k < 6; ++k)
            if (!readNumber(initguess, costates[k], context.initguess[k])) ++errors;
        double nrev = 0.0;
        if (readNumber(initguess, u"nrev", nrev)) {
            context.initguess[6] = nrev;
            context.initguess_duration = nrev;
        } else {
            ++errors;
        }
    }

    const DOMElement* constraint = findElement(ocp, u"terminal_constraint");
    if (constraint == nullptr) {
        std::printf("ocp/terminal_constraint section is missing\n");
        ++errors;
    } else {
        const std::string type = attribute(constraint, u"type");
        if (equalsIgnoreCase(type, "ORBIT")) {
            definition.constraintType = C_ORBIT;
        } else if (equalsIgnoreCase(type, "ENERGY")) {
            definition.constraintType = C_ENERGY;
        } else if (equalsIgnoreCase(type, "SMA_ECC_INC")) {
            definition.constraintType = C_SMA_ECC_INC;
        } else if (equalsIgnoreCase(type, "SMA_ECC_INC_AOP")) {
            definition.constraintType = C_SMA_ECC_INC_AOP;
        } else if (equalsIgnoreCase(type, "SMA_ECC_INC_RAAN")) {
            definition.constraintType = C_SMA_ECC_INC_RAAN;
        } else {
            throwKeywordError(
                "Target/type type is not properly defined: %s {ORBIT, ENERGY, SMA_ECC_INC, "
                "C_SMA_ECC_INC_AOP, SMA_ECC_INC_RAAN}\n",
                type);
        }
    }

    const DOMElement* solver = findElement(ocp, u"solver");
    if (solver == nullptr) {
        std::printf("ocp/solver section is missing\n");
        ++errors;
    } else {
        if (!readNumber(solver, u"rtol", context.rTol)) context.rTol = 1e-9;
        if (!readInteger(solver, u"max_iter", context.maxIter)) context.maxIter = 50;
        if (!readInteger(solver, u"verbose", context.verbose)) context.verbose = 0;
    }

    if (errors > 0) std::printf("An error occured when reading ocp\n");
}

void readInitialOrbit(const DOMElement* root, LtProblemDefinition& definition) {
    const DOMElement* orbit = findElement(root, u"orbit");
    if (orbit == nullptr) return;
    const DYNAMICALMODEL_TYPE type = orbitTypeCode(attribute(orbit, u"type"));
    double el[6];
    const int errors = readOrbitItems(orbit, type, true, definition.radius, el);
    if (errors > 0) {
        std::printf("An error occured when reading orbit (%d)\n", errors);
        return;
    }
    const double mass = definition.spacecraft.mass;
    if (type == D_EQUINOCTIAL) {
        definition.state0 = State(el, mass, 1.0);
    } else if (type == D_KEPLERIAN) {
        definition.state0 = State(el[0], el[1], el[2], el[3], el[4], el[5], nullptr, kStateMu);
        definition.state0.setMass(mass);
    }
    // A Cartesian initial orbit is only read and checked.
}

void readTarget(const DOMElement* root, LtProblemDefinition& definition) {
    const DOMElement* target = findElement(root, u"target");
    if (target == nullptr) return;
    const DYNAMICALMODEL_TYPE type = orbitTypeCode(attribute(target, u"type"));
    double el[6];
    // A Cartesian target is not accepted.
    const int errors =
        type == D_CARTESIAN ? 100 : readOrbitItems(target, type, false, definition.radius, el);
    if (errors > 0) {
        std::printf("An error occured when reading target (%d)\n", errors);
        return;
    }
    if (type == D_EQUINOCTIAL) {
        definition.statef = State(el, 0.0, 1.0);
    } else {
        definition.statef = State(el[0], el[1], el[2], el[3], el[4], el[5], nullptr, kStateMu);
        definition.statef.setMass(0.0);
    }
}

void readOutput(const DOMElement* root, LtProblemContext_& context) {
    const DOMElement* output = findElement(root, u"output");
    if (output == nullptr) return;
    const DOMElement* ephemerides = findElement(output, u"ephemerides");
    if (ephemerides != nullptr) {
        context.outputFilename = attribute(ephemerides, u"filename");
        if (context.outputFilename.empty()) {
            std::printf("No output file defined!\n");
        } else {
            std::printf("   filename: %s\n", context.outputFilename.c_str());
        }
        if (const DOMElement* format = findElement(output, u"format"))
            context.outputFormat = orbitTypeCode(textOf(format));
        readInteger(output, u"density", context.outputNbOfPoints);
        if (const DOMElement* costates = findElement(output, u"print_costate")) {
            const std::string text = textOf(costates);
            std::printf("   print_costate: %s\n", text.c_str());
            context.outputCostates = parseFlag(text);
        } else {
            context.outputCostates = true;
        }
    }
    if (const DOMElement* report = findElement(output, u"report")) {
        context.reportFilename = attribute(report, u"filename");
        if (context.reportFilename.empty()) {
            std::printf("No report file defined!\n");
        } else {
            std::printf("   report  : %s\n", context.reportFilename.c_str());
        }
    }
}

// Parses the file; false when the parser raised or reported an error (the
// diagnostics are already on stderr).
bool parseFile(XercesDOMParser& parser, const DOMTreeErrorReporter& reporter,
               const std::string& filename) {
    try {
        parser.parse(filename.c_str());
    } catch (const OutOfMemoryException&) {
        std::fprintf(stderr, "OutOfMemoryException\n");
        return false;
    } catch (const XMLException& e) {
        std::fprintf(stderr, "An error occurred during parsing\n   Message: %s\n",
                     utf16ToUtf8(e.getMessage()).c_str());
        return false;
    } catch (const DOMException& e) {
        std::fprintf(stderr, "\nDOM Error during parsing: '%s'\nDOMException code is:  %d\n",
                     filename.c_str(), static_cast<int>(e.code));
        XMLCh text[2048];
        if (DOMImplementation::loadDOMExceptionMsg(e.code, text, 2047))
            std::fprintf(stderr, "Message is: %s\n", utf16ToUtf8(text).c_str());
        return false;
    } catch (...) {
        std::fprintf(stderr, "An error occurred during parsing\n \n");
        return false;
    }
    return !reporter.getSawErrors();
}

}  // namespace

bool readProblemContextFile(const std::string& filename, LtProblemDefinition& definition,
                            LtProblemContext_& context) {
    if (filename.empty()) return false;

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
        readMode(root, context);
        readSpacecraft(root, definition);
        readDynamics(root, definition);
        readOcp(root, definition, context);
        readInitialOrbit(root, definition);
        readTarget(root, definition);
        readOutput(root, context);
    } catch (const DOMException& e) {
        std::fprintf(stderr,
                     "An error occurred during processing of the XPath expression. Msg is:\n%s\n",
                     utf16ToUtf8(e.getMessage()).c_str());
        return false;
    } catch (const XMLException& e) {
        std::fprintf(stderr,
                     "An error occurred during processing of the XPath expression. Msg is:\n%s\n",
                     utf16ToUtf8(e.getMessage()).c_str());
        return false;
    } catch (const OutOfMemoryException&) {
        std::fprintf(stderr, "OutOfMemoryException\n");
        return false;
    }
    std::fflush(stdout);
    return true;
}

void readXmlFile(const std::string& filename, LtProblemDefinition& definition,
                 LtProblemContext_& context) {
    try {
        XMLPlatformUtils::Initialize("en_US");
    } catch (const XMLException& e) {
        std::fprintf(stderr, "Error during Xerces Initialization.\n  Exception message:%s\n",
                     utf16ToUtf8(e.getMessage()).c_str());
        // Without the library there is nothing to read with: the records
        // keep their defaults.
        return;
    } catch (...) {
        std::fprintf(stderr, "Error during Xerces Initialization.\n  Exception message:\n");
        return;
    }
    // Terminate on every way out, the LtException of an unknown keyword included.
    struct Terminate {
        ~Terminate() { XMLPlatformUtils::Terminate(); }
    } terminate;
    readProblemContextFile(filename, definition, context);
    std::fflush(stdout);
}
