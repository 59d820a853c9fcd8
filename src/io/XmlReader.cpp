// Reader of the XML problem context file.
//
// The whole file is parsed into a DOM tree and then read section by section
// from one table (sections() below): every section is the first element of its
// tag among the descendants of the root element (nesting is free), and every
// item the first element of its tag among the descendants of its section.  The
// reader is lenient: an absent item keeps the record's value (or takes its
// default) and is reported on the console; only unknown keywords raise an
// LtException.
//
// A checked read (a problem list given) reads the same way and prints the same
// text, and also lists, element by element and with their lines, what the
// lenient reading passes over: unknown or misplaced elements, missing items,
// texts that are not numbers or flags, keywords it does not know.
#include "io/XmlReader.h"
#include "messages/Messages.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "eclipse/ShadowModels.h"
#include "records/EclipseSettings.h"
#include "orbit/QuorvelLibException.h"
#include "io/DOMTreeErrorReporter.h"
#include "io/ProblemFileParser.h"
#include "io/XmlCheck.h"
#include "io/XmlElements.h"
#include "io/XmlText.h"

using namespace xercesc;

namespace {

constexpr double kG0 = 9.80665;                     // standard gravity, m/s^2
constexpr double kDegToRad = 0.017453292519943295;  // pi / 180
constexpr double kDefaultRadius = 6378137.0;        // Earth equatorial radius, m
constexpr double kStateMu = 398600640000000.0;      // mu of the Keplerian states, m^3/s^2

std::string formatNumber(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// The records being filled, and the problem list of a checked read (null for
// the plain read).
struct Records {
    LtProblemDefinition& definition;
    LtProblemContext_& context;
    XmlCheck* check;
};

// The section's element of a tag, marked as read.
const DOMElement* findSection(Records& r, const DOMElement* parent, const XMLCh* tag) {
    const DOMElement* e = findElement(parent, tag);
    if (e != nullptr && r.check != nullptr) r.check->readSection(e);
    return e;
}

// An item's element, marked as read with all it holds.
const DOMElement* findItem(Records& r, const DOMElement* section, const XMLCh* tag) {
    const DOMElement* e = findElement(section, tag);
    if (e != nullptr && r.check != nullptr) r.check->readItem(e);
    return e;
}

// Formats one of the keyword messages into the exception's 1024 characters.
// A checked read lists the keyword as a problem of the element first.
[[noreturn]] void throwKeywordError(Records& r, const DOMElement* element, const char* kind,
                                    const std::string& what, const char* format,
                                    const std::string& text) {
    if (r.check != nullptr) r.check->add(kind, element, text, what);
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, text.c_str());
    throw LtException(buffer);
}

enum class NumberKind { Real, Integer };

// Checks the text a number item was read from: one finite number, and for an
// integer item one without a fraction that fits 32 bits.
void checkNumberText(Records& r, const DOMElement* item, const std::string& text, double value,
                     NumberKind kind) {
    if (r.check == nullptr) return;
    const std::string tag = "<" + tagOf(item) + ">";
    const std::string t = trimmed(text);
    if (!isDecimalNumber(t)) {
        r.check->add("bad-number", item, t,
                     tag + " holds " + quoted(t) + ", not a number (read as " +
                         formatNumber(value) + ")");
    } else if (!std::isfinite(value)) {
        r.check->add("bad-number", item, t,
                     tag + " holds " + quoted(t) + ", beyond the range of a number");
    } else if (kind == NumberKind::Integer &&
               (value != std::trunc(value) || value > 2147483647.0 || value < -2147483648.0)) {
        r.check->add("bad-integer", item, t,
                     tag + " holds " + quoted(t) + ", not a 32-bit integer (read as " +
                         std::to_string(truncateToInt32(value)) + ")");
    }
}

// Number item: false when the item is absent (value untouched).
bool readNumber(Records& r, const DOMElement* section, const XMLCh* tag, double& value,
                NumberKind kind = NumberKind::Real) {
    const DOMElement* item = findItem(r, section, tag);
    if (item == nullptr) return false;
    const std::string text = textOf(item);
    value = parseDecimalPrefix(text);
    checkNumberText(r, item, text, value, kind);
    return true;
}

bool readInteger(Records& r, const DOMElement* section, const XMLCh* tag, int32_t& value) {
    double v = 0.0;
    if (!readNumber(r, section, tag, v, NumberKind::Integer)) return false;
    value = truncateToInt32(v);
    return true;
}

// A flag's text, read as parseFlag reads it; a checked read wants one of
// yes, no, true, false.
bool readFlag(Records& r, const DOMElement* element, const std::string& text,
              const std::string& what) {
    if (r.check != nullptr && !isFlagWord(text))
        r.check->add("bad-flag", element, text,
                     what + " is " + quoted(text) +
                         ", not yes, no, true or false (read as " +
                         (parseFlag(text) ? "yes" : "no") + ")");
    return parseFlag(text);
}

// A required item that is absent, in a checked read.
void missingItem(Records& r, const DOMElement* section, const char* item,
                 const std::string& detail = "") {
    if (r.check == nullptr) return;
    r.check->add("missing-item", section, "",
                 "<" + tagOf(section) + "> has no <" + item + ">" + detail);
}

void badValue(Records& r, const DOMElement* section, const XMLCh* tag, const std::string& what) {
    if (r.check == nullptr) return;
    const DOMElement* item = findElement(section, tag);
    r.check->add("bad-value", item != nullptr ? item : section,
                 item != nullptr ? trimmed(textOf(item)) : "", what);
}

const char* const kOrbitTypeMessage =
    "Orbit type is not properly defined: %s {CARTESIAN, EQUINOCTIAL, KEPLERIAN}\n";

DYNAMICALMODEL_TYPE orbitTypeCode(Records& r, const DOMElement* element,
                                  const std::string& keyword, const std::string& what) {
    if (equalsIgnoreCase(keyword, "CARTESIAN")) return D_CARTESIAN;
    if (equalsIgnoreCase(keyword, "EQUINOCTIAL")) return D_EQUINOCTIAL;
    if (equalsIgnoreCase(keyword, "KEPLERIAN")) return D_KEPLERIAN;
    throwKeywordError(r, element, "bad-keyword",
                      what + " is " + quoted(keyword) +
                          ", not CARTESIAN, EQUINOCTIAL or KEPLERIAN",
                      kOrbitTypeMessage, keyword);
}

// Reads the items of an orbit (or target) section of the given type into six
// elements and returns the number of errors met.
//   KEPLERIAN:   a, e, i, aop, raan (rad), M (rad; 0 without L)
//   EQUINOCTIAL: a, ex, ey, hx, hy, L (0 without L)
//   CARTESIAN:   x, y, z, vx, vy, vz
// radius is the body radius read so far (altitudes are above it).
int readOrbitItems(Records& r, const DOMElement* section, DYNAMICALMODEL_TYPE type, bool withL,
                   double radius, double elements[6]) {
    int errors = 0;
    for (int k = 0; k < 6; ++k) elements[k] = 0.0;
    auto need = [&](const XMLCh* tag, double& value) {
        if (!readNumber(r, section, tag, value)) {
            ++errors;
            missingItem(r, section, utf16ToUtf8(tag).c_str());
        }
    };
    if (type == D_KEPLERIAN) {
        double a = 0.0, e = 0.0;
        if (readNumber(r, section, u"sma", a)) {
            if (a < 0.0) {
                ++errors;
                badValue(r, section, u"sma", "<sma> is negative");
            }
            if (!readNumber(r, section, u"ecc", e)) {
                ++errors;
                missingItem(r, section, "ecc");
            } else if (e < 0.0 || e > 1.0) {
                ++errors;
                badValue(r, section, u"ecc", "<ecc> is " + formatNumber(e) + ", not from 0 to 1");
            }
        } else {
            // Apoapsis and periapsis altitudes above the reference radius.
            double ha = 0.0, hp = 0.0;
            const bool hasHa = readNumber(r, section, u"ha", ha);
            const bool hasHp = readNumber(r, section, u"hp", hp);
            if (!hasHa || ha < 0.0) ++errors;
            if (!hasHp || hp < 0.0) ++errors;
            if (ha < hp) ++errors;
            if (!hasHa) missingItem(r, section, "sma", " (nor <ha> and <hp>)");
            if (hasHa && ha < 0.0) badValue(r, section, u"ha", "<ha> is negative");
            if (!hasHp && hasHa) missingItem(r, section, "hp", " beside <ha>");
            if (hasHp && hp < 0.0) badValue(r, section, u"hp", "<hp> is negative");
            if (hasHa && hasHp && ha < hp) badValue(r, section, u"ha", "<ha> is below <hp>");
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
        if (!readNumber(r, section, u"sma", elements[0])) {
            ++errors;
            missingItem(r, section, "sma");
        } else if (elements[0] < 0.0) {
            ++errors;
            badValue(r, section, u"sma", "<sma> is negative");
        }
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
    if (c.simulationMode || c.optimisationMode) return 0;
    if (r.check != nullptr)
        r.check->add("bad-keyword", mode, value,
                     "<mode value=" + quoted(value) + "> is not Simulation or Optimisation");
    return 1;
}

int readSpacecraftName(Records& r, const DOMElement* spacecraft) {
    r.definition.spacecraft.name = attribute(spacecraft, u"name");
    return 0;
}

int readObjective(Records& r, const DOMElement* ocp) {
    // The objective keyword keeps its letter case.
    const std::string objective = attribute(ocp, u"objective");
    if (objective == "MIN TIME") {
        r.definition.objtype = MIN_TIME;
    } else if (r.check != nullptr && ocp->hasAttribute(u"objective")) {
        r.check->add("bad-keyword", ocp, objective,
                     "<ocp objective=" + quoted(objective) +
                         "> is not MIN TIME (in capitals): the objective is not set");
    }
    return 0;
}

int readMultiStart(Records& r, const DOMElement* initguess) {
    const std::string text = attribute(initguess, u"allow_multi_start");
    r.context.initGuessMultiStart =
        initguess->hasAttribute(u"allow_multi_start")
            ? readFlag(r, initguess, text, "<initguess allow_multi_start>")
            : parseFlag(text);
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
            r, constraint, "bad-keyword",
            "<terminal_constraint type=" + quoted(type) +
                "> is not ORBIT, ENERGY, SMA_ECC_INC, SMA_ECC_INC_AOP or SMA_ECC_INC_RAAN",
            "Target/type type is not properly defined: %s {ORBIT, ENERGY, SMA_ECC_INC, "
            "C_SMA_ECC_INC_AOP, SMA_ECC_INC_RAAN}\n",
            type);
    }
    return 0;
}

// Builds an orbit's state; an orbit the orbit library refuses (an infinite
// eccentricity) leaves the read with its exception, listed first in a
// checked read.
template <class Build>
void buildState(Records& r, const DOMElement* orbit, Build build) {
    try {
        build();
    } catch (const QuorvelLibException& e) {
        if (r.check != nullptr) {
            qv::NullSink quiet;  // what() prints the cause
            qv::ScopedMessageSink silence(quiet);
            std::string why = e.what();
            while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
            r.check->add("bad-value", orbit, "",
                         "<" + tagOf(orbit) + "> is not an orbit the library can build: " + why);
        }
        throw;
    }
}

int readInitialOrbit(Records& r, const DOMElement* orbit) {
    LtProblemDefinition& d = r.definition;
    const std::string keyword = attribute(orbit, u"type");
    const DYNAMICALMODEL_TYPE type =
        orbitTypeCode(r, orbit, keyword, "<orbit type=" + quoted(keyword) + ">");
    double el[6];
    const int errors = readOrbitItems(r, orbit, type, true, d.radius, el);
    if (errors > 0) return errors;  // the state is kept
    const double mass = d.spacecraft.mass;
    if (type == D_EQUINOCTIAL) {
        buildState(r, orbit, [&] { d.state0 = State(el, mass, 1.0); });
    } else if (type == D_KEPLERIAN) {
        buildState(r, orbit, [&] {
            d.state0 = State(el[0], el[1], el[2], el[3], el[4], el[5], nullptr, kStateMu);
        });
        d.state0.setMass(mass);
    } else if (r.check != nullptr) {
        // A Cartesian initial orbit is only read and checked.
        r.check->add("unsupported", orbit, keyword,
                     "<orbit type=" + quoted(keyword) +
                         "> is read but not used: the initial orbit must be KEPLERIAN or "
                         "EQUINOCTIAL");
    }
    return 0;
}

int readTarget(Records& r, const DOMElement* target) {
    LtProblemDefinition& d = r.definition;
    const std::string keyword = attribute(target, u"type");
    const DYNAMICALMODEL_TYPE type =
        orbitTypeCode(r, target, keyword, "<target type=" + quoted(keyword) + ">");
    // A Cartesian target is not accepted.
    if (type == D_CARTESIAN) {
        if (r.check != nullptr) {
            r.check->readItem(target);  // its items are part of this one problem
            r.check->add("unsupported", target, keyword,
                         "<target type=" + quoted(keyword) +
                             "> is not read: a target must be KEPLERIAN or EQUINOCTIAL");
        }
        return 100;
    }
    double el[6];
    const int errors = readOrbitItems(r, target, type, false, d.radius, el);
    if (errors > 0) return errors;
    if (type == D_EQUINOCTIAL) {
        buildState(r, target, [&] { d.statef = State(el, 0.0, 1.0); });
    } else {
        buildState(r, target, [&] {
            d.statef = State(el[0], el[1], el[2], el[3], el[4], el[5], nullptr, kStateMu);
        });
        d.statef.setMass(0.0);
    }
    return 0;
}

// The file name of <ephemerides> or <report>; a checked read wants one.
std::string fileAttribute(Records& r, const DOMElement* element) {
    const std::string name = attribute(element, u"filename");
    if (name.empty() && r.check != nullptr)
        r.check->add("missing-item", element, "",
                     "<" + tagOf(element) + "> has no filename");
    return name;
}

int readOutput(Records& r, const DOMElement* output) {
    LtProblemContext_& c = r.context;
    if (const DOMElement* ephemerides = findItem(r, output, u"ephemerides")) {
        c.outputFilename = fileAttribute(r, ephemerides);
        if (c.outputFilename.empty()) {
            qv::print("No output file defined!\n");
        } else {
            qv::print("   filename: %s\n", c.outputFilename.c_str());
        }
        // The file's items are read only when a file is named.
        if (const DOMElement* format = findItem(r, output, u"format")) {
            const std::string keyword = textOf(format);
            c.outputFormat = orbitTypeCode(r, format, keyword, "<format> " + quoted(keyword));
        }
        readInteger(r, output, u"density", c.outputNbOfPoints);
        if (const DOMElement* costates = findItem(r, output, u"print_costate")) {
            const std::string text = textOf(costates);
            qv::print("   print_costate: %s\n", text.c_str());
            c.outputCostates = readFlag(r, costates, text, "<print_costate>");
        } else {
            c.outputCostates = true;
        }
    }
    if (const DOMElement* report = findItem(r, output, u"report")) {
        c.reportFilename = fileAttribute(r, report);
        if (c.reportFilename.empty()) {
            qv::print("No report file defined!\n");
        } else {
            qv::print("   report  : %s\n", c.reportFilename.c_str());
        }
    }
    return 0;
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
        throwKeywordError(r, eclipses, "bad-keyword",
                          "<eclipses model=" + quoted(keyword) + "> is not " +
                              qv::eclipseModelNamesForPeople(),
                          ("Eclipses/model type is not properly defined: %s {" +
                           qv::eclipseModelKeywords() + "}\n")
                              .c_str(),
                          keyword);
    if (const DOMElement* terms = findItem(r, eclipses, u"boundary_terms"))
        r.context.eclipseBoundaryTerms = readFlag(r, terms, textOf(terms), "<boundary_terms>");
    if (const DOMElement* continuation = findItem(r, eclipses, u"continuation"))
        r.context.eclipseContinuation =
            readFlag(r, continuation, textOf(continuation), "<continuation>");
    if (model == ECLIPSE_NONE) {
        r.definition.eclipses.model = ECLIPSE_NONE;
        return 0;
    }
    const DOMElement* departure = findItem(r, eclipses, u"departure");
    if (departure == nullptr) {
        if (r.check != nullptr)
            r.check->add("missing-departure", eclipses, keyword,
                         "<eclipses model=" + quoted(keyword) +
                             "> has no <departure>: the date places the Sun, and without it "
                             "the shadow is not applied");
        return 1;
    }
    std::string why;
    CalendarDate date;
    const std::string text = trimmed(textOf(departure));
    if (!qv::parseUtcDate(text, date, &why))
        throwKeywordError(r, departure, "bad-value", "<departure> " + quoted(text) + ": " + why,
                          "Eclipses/departure is not a UTC date: %s\n", why);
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
        const NumberKind kind =
            item.kind == ItemKind::Integer ? NumberKind::Integer : NumberKind::Real;
        if (readNumber(records, element, item.tag, value, kind)) {
            if (item.kind == ItemKind::Integer) value = truncateToInt32(value);
            item.store(records, value);
        } else if (item.required) {
            ++errors;
            missingItem(records, element, utf16ToUtf8(item.tag).c_str());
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
        const DOMElement* element = findSection(records, root, section.tag);
        if (element != nullptr) {
            errors += readSection(records, section, element);
        } else if (section.when == ReadWhen::WithOcp) {
            // Nothing to read: the section's fields keep their values.
            const std::string tag = utf16ToUtf8(section.tag);
            qv::print("ocp/%s section is missing\n", tag.c_str());
            ++errors;
            if (records.check != nullptr)
                records.check->add("missing-section", findElement(root, u"ocp"), "",
                                   "the file has an <ocp> but no <" + tag + "> section");
        }
    }
    endGroup();
}

// Parses the file; false when the parser raised or reported an error (the
// diagnostics are already on stderr).
bool parseFile(XercesDOMParser& parser, DOMTreeErrorReporter& reporter,
               const std::string& filename, XmlProblems* problems) {
    const auto fail = [&](const std::string& message) {
        if (problems != nullptr) problems->push_back({"parse-error", "", 0, "", "", message});
        return false;
    };
    try {
        parser.parse(filename.c_str());
    } catch (const EntityDeclared& e) {
        const std::string message = "the file declares the entity '" + e.name() +
                                    "': a problem file may not declare entities";
        reporter.refuse(filename, e.line(), e.column(), message);
        return false;
    } catch (const OutOfMemoryException&) {
        qv::printError("OutOfMemoryException\n");
        return fail("the file is too large to read");
    } catch (const XMLException& e) {
        const std::string message = utf16ToUtf8(e.getMessage());
        qv::printError("An error occurred during parsing\n   Message: %s\n", message.c_str());
        return fail("the file cannot be read: " + message);
    } catch (const DOMException& e) {
        qv::printError("\nDOM Error during parsing: '%s'\nDOMException code is:  %d\n",
                       filename.c_str(), static_cast<int>(e.code));
        XMLCh text[2048];
        if (DOMImplementation::loadDOMExceptionMsg(e.code, text, 2047))
            qv::printError("Message is: %s\n", utf16ToUtf8(text).c_str());
        return fail("the file cannot be read (DOM error " + std::to_string(e.code) + ")");
    } catch (...) {
        qv::printError("An error occurred during parsing\n \n");
        return fail("the file cannot be read");
    }
    return !reporter.getSawErrors();
}

}  // namespace

bool readProblemContextFile(const std::string& filename, LtProblemDefinition& definition,
                            LtProblemContext_& context, XmlProblems* problems) {
    if (filename.empty()) {
        if (problems != nullptr) problems->push_back({"parse-error", "", 0, "", "", "no file named"});
        return false;
    }
    // The parser takes the name as a C string, which would end at a NUL and
    // name another file.
    if (filename.find('\0') != std::string::npos) {
        if (problems != nullptr)
            problems->push_back(
                {"parse-error", "", 0, "", "", "the file name holds a NUL character"});
        throw LtException("The problem file name holds a NUL character\n");
    }

    context.reportFilename.clear();
    context.outputFilename.clear();
    context.outputFormat = D_EQUINOCTIAL;
    context.outputNbOfPoints = -1;

    // The reporter outlives the parser that points at it; the parser owns
    // the document.
    DOMTreeErrorReporter reporter;
    reporter.collectInto(problems);
    SecurityManager securityManager;
    auto parser = std::make_unique<ProblemFileParser>(problems != nullptr);
    parser->setErrorHandler(&reporter);
    // A problem file is self-contained: it never needs an external DTD or
    // entities, so the parser is not allowed to open other files or URLs on
    // the file's behalf, refuses entity declarations (an entity referenced
    // many times would expand a small file into gigabytes), and bounds what
    // expansion is left.
    parser->setLoadExternalDTD(false);
    parser->setDisableDefaultEntityResolution(true);
    parser->setSecurityManager(&securityManager);
    if (!parseFile(*parser, reporter, filename, problems)) return false;

    const DOMDocument* document = parser->getDocument();
    const DOMElement* root = document != nullptr ? document->getDocumentElement() : nullptr;
    if (root == nullptr) return false;

    std::unique_ptr<XmlCheck> check;
    if (problems != nullptr) check = std::make_unique<XmlCheck>(*problems, *parser);
    // Xerces exceptions are reported here and never leave the reader: they
    // own memory of the library, which is terminated before the caller would
    // see them.
    try {
        Records records{definition, context, check.get()};
        readSections(root, records);
        if (check) {
            reportMissingSections(*check, root);
            reportUnread(*check, root);
            check->finish();
        }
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
    } catch (const LtException&) {
        if (check) check->finish();
        throw;
    } catch (const QuorvelLibException&) {
        if (check) check->finish();
        throw;
    }
    qv::messages().flush();
    return true;
}

namespace {

// Runs the reader between the XML library's initialisation and termination.
template <class Read>
void withXmlLibrary(Read read, XmlProblems* problems) {
    try {
        XMLPlatformUtils::Initialize("en_US");
    } catch (const XMLException& e) {
        const std::string message = utf16ToUtf8(e.getMessage());
        qv::printError("Error during Xerces Initialization.\n  Exception message:%s\n",
                       message.c_str());
        // Without the library there is nothing to read with: the records
        // keep their defaults.
        if (problems != nullptr)
            problems->push_back({"parse-error", "", 0, "", "",
                                 "the XML library could not be initialised: " + message});
        return;
    } catch (...) {
        qv::printError("Error during Xerces Initialization.\n  Exception message:\n");
        if (problems != nullptr)
            problems->push_back(
                {"parse-error", "", 0, "", "", "the XML library could not be initialised"});
        return;
    }
    // Terminate on every way out, the LtException of an unknown keyword included.
    struct Terminate {
        ~Terminate() { XMLPlatformUtils::Terminate(); }
    } terminate;
    read();
    qv::messages().flush();
}

}  // namespace

void readXmlFile(const std::string& filename, LtProblemDefinition& definition,
                 LtProblemContext_& context) {
    withXmlLibrary([&] { readProblemContextFile(filename, definition, context); }, nullptr);
}

void readXmlFileChecked(const std::string& filename, LtProblemDefinition& definition,
                        LtProblemContext_& context, XmlProblems& problems) {
    withXmlLibrary(
        [&] {
            try {
                readProblemContextFile(filename, definition, context, &problems);
            } catch (const LtException&) {
                // The keyword that ended the read is on the list already.
            } catch (const QuorvelLibException&) {
                // So is the orbit that ended it.
            }
        },
        &problems);
}
