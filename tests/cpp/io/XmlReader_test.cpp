// The problem context reader on small files: section lookup, the console
// lines, the defaults, the keyword errors and the orbit conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "io/DOMTreeErrorReporter.h"
#include "io/XmlReader.h"
#include "orbit/QuorvelLibException.h"
#include "records/LtProblem.h"

namespace {

// Factor from degrees to radians (pi over 180). The file gives angles in degrees, and the orbit
// tests compare the state's angles against values multiplied by this factor.
constexpr double kDeg = 0.017453292519943295;

// Initialises the XML library once for the whole test program and terminates it after the last
// test. Tests in both files call the reader's parse routines without doing this themselves.
class XercesEnvironment : public ::testing::Environment {
public:
    // Runs before any test of the program, because the environment is registered at static
    // initialisation through AddGlobalTestEnvironment.
    void SetUp() override { xercesc::XMLPlatformUtils::Initialize("en_US"); }
    // Runs after every test has finished. A test that terminates the library itself must balance
    // it with its own initialisation, as readXmlFile does.
    void TearDown() override { xercesc::XMLPlatformUtils::Terminate(); }
};

::testing::Environment* const xercesEnvironment =
    ::testing::AddGlobalTestEnvironment(new XercesEnvironment);

// Writes content under the gtest temporary directory with the prefix qv_xml_. Binary mode keeps
// the bytes as given, so newlines and invalid bytes reach the parser unchanged. The same name
// overwrites an earlier file of that name.
std::string writeFile(const std::string& name, const std::string& content) {
    const std::string path = ::testing::TempDir() + "qv_xml_" + name + ".xml";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is returned and read.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string wrap(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<problem>\n" + body + "\n</problem>\n";
}

// Result of one read: the records, the reader's flag and what it printed.
struct Read {
    // Problem records filled by the read. Fields the file does not set keep the values of a
    // default-constructed record.
    LtProblemDefinition definition;
    LtProblemContext_ context;
    // Return value of readProblemContextFile: false when the file cannot be parsed or no name is
    // given.
    bool ok = false;
    std::string out;
    std::string err;
};

// Writes the file, runs readProblemContextFile with both console streams captured, and removes the
// file again. Callers get the records, the flag and everything printed in one value.
Read readString(const std::string& name, const std::string& content) {
    Read r;
    const std::string path = writeFile(name, content);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Any exception escapes from here with both captures still open. Tests that expect a throw
    // therefore call the reader themselves.
    r.ok = readProblemContextFile(path, r.definition, r.context);
    // The capture redirects the file descriptors, so text still held in the C stdio buffers must
    // be flushed before the captured text is taken.
    std::fflush(stdout);
    std::fflush(stderr);
    r.err = ::testing::internal::GetCapturedStderr();
    r.out = ::testing::internal::GetCapturedStdout();
    // Removed so that a later read under the same name cannot see a stale file.
    std::remove(path.c_str());
    return r;
}

// ---------------------------------------------------------------- mode

struct ModeCase {
    // Body placed inside the <problem> wrapper: a <mode> element, or another element standing for
    // its absence.
    const char* element;
    // Expected value of context.simulationMode after the read.
    bool simulation;
    // Expected value of context.optimisationMode after the read.
    bool optimisation;
    // Whether the reader prints its one line about an undefined mode.
    bool printsLine;
};

// Parameterised over ModeCase. Each case starts from fresh records, so both flags begin false.
class Mode : public ::testing::TestWithParam<ModeCase> {};

// The keyword is matched without regard to letter case, but only the two spellings listed in the
// printed line are accepted. An absent or empty value attribute prints that line. A file with no
// <mode> element prints nothing.
TEST_P(Mode, SetsTheTwoFlags) {
    const ModeCase& c = GetParam();
    const Read r = readString("mode", wrap(c.element));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.context.simulationMode, c.simulation);
    EXPECT_EQ(r.context.optimisationMode, c.optimisation);
    EXPECT_EQ(r.out, c.printsLine ? "Mode/value type is not defined {Simulation, Optimisation}\n"
                                  : "");
}

// The <other/> case has no mode element at all. Both flags stay false and nothing is printed,
// which differs from an empty value.
INSTANTIATE_TEST_SUITE_P(
    Values, Mode,
    ::testing::Values(ModeCase{"<mode value=\"Simulation\"/>", true, false, false},
                      ModeCase{"<mode value=\"simulation\"/>", true, false, false},
                      ModeCase{"<mode value=\"Optimisation\"/>", false, true, false},
                      ModeCase{"<mode value=\"OPTIMISATION\"/>", false, true, false},
                      ModeCase{"<mode value=\"Optimization\"/>", false, false, true},
                      ModeCase{"<mode value=\"\"/>", false, false, true},
                      ModeCase{"<mode/>", false, false, true},
                      ModeCase{"<other/>", false, false, false}));

// The reader only writes the mode flags when a <mode> element is found. Flags set by the caller
// survive a file without one, even when both are true.
TEST(ModeSection, AbsentModeKeepsTheFlags) {
    LtProblemDefinition d;
    LtProblemContext_ c;
    c.simulationMode = true;
    c.optimisationMode = true;
    // The file holds a dynamics section, so the read succeeds and the result depends only on the
    // missing <mode>.
    const std::string path = writeFile("nomode", wrap("<dynamics><mu>1</mu></dynamics>"));
    EXPECT_TRUE(readProblemContextFile(path, d, c));
    EXPECT_TRUE(c.simulationMode);
    EXPECT_TRUE(c.optimisationMode);
}

// ---------------------------------------------------------------- objective

TEST(Objective, ComparedWithLetterCase) {
    // Reads an <ocp> carrying the given attribute text and returns the objective afterwards. Only
    // the exact text "MIN TIME" sets the objective to 0. Lower case, a doubled space or no
    // attribute at all leave the marker 7 in place.
    const auto objtypeAfter = [](const char* attribute) {
        LtProblemDefinition d;
        LtProblemContext_ c;
        d.objtype = static_cast<OBJECTIVE_TYPE>(7);  // a marker: MIN_TIME is the only value
        // The terminal_constraint gets a type because an <ocp> whose <terminal_constraint> has no
        // type throws (see the UnknownKeyword cases). The lambda has no try block.
        const std::string body = std::string("<ocp ") + attribute +
                                 "><terminal_constraint type=\"ORBIT\"/></ocp>";
        const std::string path = writeFile("objective", wrap(body));
        ::testing::internal::CaptureStdout();
        // The return value is ignored, and the printed lines about the absent initguess and solver
        // sections are thrown away.
        readProblemContextFile(path, d, c);
        ::testing::internal::GetCapturedStdout();
        return static_cast<int>(d.objtype);
    };
    // The objective value 0 and the marker 7 are compared as ints through the cast in the lambda.
    EXPECT_EQ(objtypeAfter("objective=\"MIN TIME\""), 0);
    EXPECT_EQ(objtypeAfter("objective=\"min time\""), 7);
    EXPECT_EQ(objtypeAfter("objective=\"MIN  TIME\""), 7);
    EXPECT_EQ(objtypeAfter(""), 7);
}

// ---------------------------------------------------------------- lookup

TEST(SectionLookup, FirstDescendantInDocumentOrderNestingFree) {
    // The first element of each section name in document order is taken, at any depth. The
    // dynamics nested two levels inside <group> wins over the later top-level one. The spacecraft
    // items are also found below an unknown <wrapper>. The second <spacecraft> is never read.
    const Read r = readString("nested", wrap(R"(
  <group>
    <deeper>
      <dynamics><mu>3.5e14</mu><radius>6.4e6</radius></dynamics>
    </deeper>
  </group>
  <dynamics><mu>1.0</mu><j2>0.5</j2><radius>1.0</radius></dynamics>
  <spacecraft name="first"><wrapper><thrust>0.2</thrust></wrapper><Isp>1000</Isp><mass>500</mass></spacecraft>
  <spacecraft name="second"><thrust>9</thrust><Isp>9</Isp><mass>9</mass></spacecraft>)"));
    // No line is printed because every item of the first dynamics and first spacecraft sections is
    // present.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, "");
    // mu comes from the nested dynamics, not from 1.0 in the later one.
    EXPECT_DOUBLE_EQ(r.definition.mu, 3.5e14);
    EXPECT_DOUBLE_EQ(r.definition.cj2, 0.0);  // j2 of the second dynamics element is not read
    // The radius comes from the same nested section, not from the later sibling's 1.0.
    EXPECT_DOUBLE_EQ(r.definition.radius, 6.4e6);
    // The name attribute of the first spacecraft. The "second" one, whose items are all 9, is
    // ignored.
    EXPECT_EQ(r.definition.spacecraft.name, "first");
    // The thrust is found inside <wrapper>. Items are searched among all descendants of the
    // section, not just its children.
    EXPECT_DOUBLE_EQ(r.definition.spacecraft.propulsion.Fth, 0.2);
    EXPECT_DOUBLE_EQ(r.definition.spacecraft.mass, 500.0);
}

// When the document element itself is <spacecraft>, the section lookup starts below it and finds
// nothing. The section counts as absent: the record keeps its defaults and no error line is
// printed.
TEST(SectionLookup, RootElementIsNeverASection) {
    const Read r = readString(
        "root", "<spacecraft name=\"root\"><thrust>1</thrust><Isp>1</Isp><mass>7</mass></spacecraft>");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, "");
    // The root's name attribute is not read.
    EXPECT_EQ(r.definition.spacecraft.name, "");
    // 1.0 is the default-constructed spacecraft mass, not the root's 7.
    EXPECT_DOUBLE_EQ(r.definition.spacecraft.mass, 1.0);
}

// Items are searched only below their section. The <mass> that is a sibling of <spacecraft> is
// therefore not found, and the section reports an error. Isp, which is inside, is still read.
TEST(SectionLookup, ItemsAreLookedUpInsideTheirSectionOnly) {
    // A mass outside the spacecraft section is not the spacecraft's.
    const Read r = readString(
        "scope", wrap("<mass>5</mass><spacecraft name=\"s\"><thrust>1</thrust><Isp>2</Isp></spacecraft>"));
    // One line for the whole section, although both the mass and the name are absent.
    EXPECT_EQ(r.out, "An error occured when reading spacecraft\n");
    // The mass keeps its default because the outside <mass>5</mass> is not taken.
    EXPECT_DOUBLE_EQ(r.definition.spacecraft.mass, 1.0);
    // The reader stores Isp multiplied by standard gravity: Isp 2 becomes 2 × 9.80665 = 19.6133.
    EXPECT_DOUBLE_EQ(r.definition.spacecraft.propulsion.g0Isp, 2 * 9.80665);
}

// ---------------------------------------------------------------- records

TEST(Spacecraft, AbsentItemsKeepTheirFieldsAndPrintOnce) {
    // Only Isp is given. Every other item keeps its default-constructed value, and the section
    // prints a single error line however many items are absent.
    const Read r = readString("sc", wrap("<spacecraft><Isp>3000</Isp></spacecraft>"));
    EXPECT_EQ(r.out, "An error occured when reading spacecraft\n");
    EXPECT_EQ(r.definition.spacecraft.name, "");
    EXPECT_DOUBLE_EQ(r.definition.spacecraft.propulsion.Fth, 0.0);
    // 3000 × 9.80665 = 29419.95, the stored g0Isp.
    EXPECT_DOUBLE_EQ(r.definition.spacecraft.propulsion.g0Isp, 3000 * 9.80665);
    EXPECT_DOUBLE_EQ(r.definition.spacecraft.mass, 1.0);
    // dryMass is not read from any item in this file and stays at its default of 1.0.
    EXPECT_DOUBLE_EQ(r.definition.spacecraft.dryMass, 1.0);
}

// Besides filling the spacecraft record, the mass item is copied into the initial state's mass.
// The orbit tests rely on this when the spacecraft section comes before the orbit.
TEST(Spacecraft, MassGoesIntoTheInitialState) {
    const Read r = readString(
        "scmass", wrap("<spacecraft name=\"Probe-1\"><thrust>0.35</thrust><Isp>1800</Isp>"
                       "<mass>1200.5</mass></spacecraft>"));
    // Name, thrust, Isp and mass are all present, so nothing is printed.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.definition.spacecraft.name, "Probe-1");
    EXPECT_DOUBLE_EQ(r.definition.spacecraft.propulsion.Fth, 0.35);
    EXPECT_DOUBLE_EQ(r.definition.spacecraft.mass, 1200.5);
    // The same value as the spacecraft mass: 1200.5 is copied into state0.
    EXPECT_DOUBLE_EQ(r.definition.state0.mass, 1200.5);
}

// A dynamics section without items still counts as present. mu is reported and stays 0, j2 stays
// 0, and the radius gets 6378137 from the section reader.
TEST(Dynamics, DefaultsAndTheMissingMuLine) {
    // The printed text is exactly one line naming the section.
    const Read empty = readString("dyn0", wrap("<dynamics/>"));
    EXPECT_EQ(empty.out, "An error occured when reading dynamics\n");
    EXPECT_DOUBLE_EQ(empty.definition.mu, 0.0);
    EXPECT_DOUBLE_EQ(empty.definition.cj2, 0.0);
    // This value is set only when a dynamics section exists. The second read shows the record's
    // own default radius is 0.
    EXPECT_DOUBLE_EQ(empty.definition.radius, 6378137.0);

    // A file with no dynamics section prints nothing about it and leaves the record untouched.
    const Read none = readString("dyn1", wrap("<spacecraft name=\"x\"/>"));
    EXPECT_DOUBLE_EQ(none.definition.radius, 0.0);  // no dynamics section: record defaults
}

// Absent solver items take the section's own defaults: rtol 1e-9, verbose 0, max_attempts 5, no
// multi-start. None of these absences prints anything. max_iter 12.9 is truncated to 12, and
// "energy" matches C_ENERGY without regard to case.
TEST(Solver, DefaultsOfAbsentItems) {
    const Read r = readString("solver", wrap(R"(<ocp><initguess><costate_sma>-1</costate_sma>
      <costate_ex>0</costate_ex><costate_ey>0</costate_ey><costate_hx>0</costate_hx>
      <costate_hy>0</costate_hy><costate_mass>0.1</costate_mass><nrev>60.5</nrev></initguess>
      <terminal_constraint type="energy"/><solver><max_iter>12.9</max_iter></solver></ocp>)"));
    // Empty output also shows that an <ocp> without an objective attribute prints no error line.
    EXPECT_EQ(r.out, "");
    EXPECT_DOUBLE_EQ(r.context.rTol, 1e-9);
    EXPECT_EQ(r.context.maxIter, 12);
    EXPECT_EQ(r.context.verbose, 0);
    EXPECT_EQ(r.context.initGuessMultiStartMaxAttempts, 5);
    EXPECT_FALSE(r.context.initGuessMultiStart);
    // The initguess array holds the seven items in the order costate_sma, ex, ey, hx, hy, mass,
    // nrev.
    const Array7 expected{{-1, 0, 0, 0, 0, 0.1, 60.5}};
    EXPECT_EQ(r.context.initguess, expected);
    // The guessed duration is the nrev value again, 60.5.
    EXPECT_DOUBLE_EQ(r.context.initguess_duration, 60.5);
    EXPECT_EQ(r.definition.constraintType, C_ENERGY);
}

// An <ocp> without its three sub-sections prints one line for each sub-section and a final line
// for the ocp. The read still succeeds, and every field those sub-sections would set keeps the
// caller's value or its record default.
TEST(Ocp, MissingSubSectionsAreNamedAndSkipped) {
    LtProblemDefinition d;
    LtProblemContext_ c;
    // A marker: it must survive because no terminal_constraint is read.
    d.constraintType = C_SMA_ECC_INC_RAAN;
    c.initguess_duration = 42.0;
    const std::string path = writeFile("ocpempty", wrap("<ocp objective=\"MIN TIME\"/>"));
    ::testing::internal::CaptureStdout();
    // No throw: an absent <terminal_constraint> is reported, unlike a present one with no type.
    EXPECT_TRUE(readProblemContextFile(path, d, c));
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "ocp/initguess section is missing\n"
              "ocp/terminal_constraint section is missing\n"
              "ocp/solver section is missing\n"
              "An error occured when reading ocp\n");
    // The caller's constraint type is kept.
    EXPECT_EQ(d.constraintType, C_SMA_ECC_INC_RAAN);
    // The caller's duration is kept because no initguess is read.
    EXPECT_DOUBLE_EQ(c.initguess_duration, 42.0);
    // The record defaults (rtol 1e-8, maxIter 100, attempts 0) differ from the defaults a present
    // but empty solver or initguess section applies (1e-9 and 5).
    EXPECT_DOUBLE_EQ(c.rTol, 1e-8);
    EXPECT_EQ(c.maxIter, 100);
    EXPECT_EQ(c.initGuessMultiStartMaxAttempts, 0);
}

// max_attempts is truncated towards zero and then raised to at least 1. 3.99 gives 3, and 0, -3
// and -1e300 give 1. A value beyond the int range gives 2147483647. Text that is no number reads
// as 0 and then becomes 1.
TEST(Ocp, MaxAttemptsClampedAndHugeValuesDefined) {
    const auto attempts = [](const char* text) {
        const std::string body = std::string("<ocp><initguess><max_attempts>") + text +
                                 "</max_attempts></initguess>"
                                 "<terminal_constraint type=\"ORBIT\"/><solver/></ocp>";
        // The other initguess items are absent. That only prints a line, which readString captures
        // and this lambda drops.
        return readString("attempts", wrap(body)).context.initGuessMultiStartMaxAttempts;
    };
    EXPECT_EQ(attempts("0"), 1);
    EXPECT_EQ(attempts("-3"), 1);
    EXPECT_EQ(attempts("3.99"), 3);
    EXPECT_EQ(attempts("1e300"), 2147483647);
    EXPECT_EQ(attempts("-1e300"), 1);
    EXPECT_EQ(attempts("many"), 1);
}

// A file whose ocp section holds nothing but its objective, and the three
// sections it needs placed elsewhere in the file.
const char* const kGuess =
    "<initguess allow_multi_start=\"yes\"><max_attempts>4</max_attempts>"
    "<costate_sma>-1</costate_sma><costate_ex>0.1</costate_ex><costate_ey>0.2</costate_ey>"
    "<costate_hx>0.3</costate_hx><costate_hy>0.4</costate_hy><costate_mass>0.5</costate_mass>"
    "<nrev>7.5</nrev></initguess>";
// A lower-case or upper-case keyword both work. SMA_ECC_INC must come back as C_SMA_ECC_INC when
// the section is read.
const char* const kConstraint = "<terminal_constraint type=\"SMA_ECC_INC\"/>";
// Non-default values (1e-11, 17, 2) that show this section, and not a default, was read.
const char* const kSolver =
    "<solver><rtol>1e-11</rtol><max_iter>17</max_iter><verbose>2</verbose></solver>";

// One arrangement of kGuess, kConstraint and kSolver relative to the <ocp> element.
struct OcpPlacementCase {
    const char* name;
    // Full body placed inside the <problem> wrapper.
    std::string body;
    bool read;  // whether the three sections are read
};

// Lets gtest print the case name in failure messages instead of a byte dump of the struct.
void PrintTo(const OcpPlacementCase& c, std::ostream* os) { *os << c.name; }

class OcpSectionPlacement : public ::testing::TestWithParam<OcpPlacementCase> {};

// The three ocp sub-sections are looked up across the whole document, not below the <ocp> element.
// They may come before it, after it, or nested in unknown elements. They are read only when some
// <ocp> element exists, and in none of these files is a line printed.
TEST_P(OcpSectionPlacement, SectionsAreFoundAnywhereButReadOnlyWithAnOcp) {
    const OcpPlacementCase& c = GetParam();
    const Read r = readString("placement", wrap(c.body));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, "");
    // A default-constructed context gives the values to expect when the sub-sections are skipped.
    const LtProblemContext_ defaults;
    if (c.read) {
        // Matches kGuess item for item: -1, 0.1, 0.2, 0.3, 0.4, 0.5, then nrev 7.5.
        const Array7 expected{{-1, 0.1, 0.2, 0.3, 0.4, 0.5, 7.5}};
        EXPECT_EQ(r.context.initguess, expected);
        EXPECT_DOUBLE_EQ(r.context.initguess_duration, 7.5);
        EXPECT_TRUE(r.context.initGuessMultiStart);
        EXPECT_EQ(r.context.initGuessMultiStartMaxAttempts, 4);
        EXPECT_EQ(r.definition.constraintType, C_SMA_ECC_INC);
        EXPECT_DOUBLE_EQ(r.context.rTol, 1e-11);
        EXPECT_EQ(r.context.maxIter, 17);
        EXPECT_EQ(r.context.verbose, 2);
    } else {
        EXPECT_EQ(r.context.initguess, defaults.initguess);
        EXPECT_FALSE(r.context.initGuessMultiStart);
        EXPECT_EQ(r.definition.constraintType, C_ENERGY);
        EXPECT_DOUBLE_EQ(r.context.rTol, defaults.rTol);
        EXPECT_EQ(r.context.maxIter, defaults.maxIter);
    }
}

// The last argument names each instance after OcpPlacementCase::name. In nested_elsewhere the
// solver sits two levels down in unknown elements and is still found.
INSTANTIATE_TEST_SUITE_P(
    Files, OcpSectionPlacement,
    ::testing::Values(
        OcpPlacementCase{"inside", std::string("<ocp>") + kGuess + kConstraint + kSolver + "</ocp>",
                         true},
        OcpPlacementCase{"siblings_after",
                         std::string("<ocp objective=\"MIN TIME\"/>") + kGuess + kConstraint +
                             kSolver,
                         true},
        OcpPlacementCase{"siblings_before",
                         std::string(kSolver) + kConstraint + kGuess + "<ocp/>", true},
        OcpPlacementCase{"nested_elsewhere",
                         std::string("<settings><newton>") + kSolver + "</newton>" + kGuess +
                             "</settings><ocp>" + kConstraint + "</ocp>",
                         true},
        OcpPlacementCase{"without_ocp", std::string(kGuess) + kConstraint + kSolver, false}),
    [](const ::testing::TestParamInfo<OcpPlacementCase>& info) { return info.param.name; });

// A <solver> placed before the <ocp> is the first in document order. It is the one read, even
// though the ocp holds its own solver.
TEST(OcpSectionPlacement, FirstSectionInDocumentOrderWins) {
    const Read r = readString(
        "placement_first",
        wrap(std::string("<solver><max_iter>3</max_iter></solver><ocp>") + kGuess + kConstraint +
             kSolver + "</ocp>"));
    EXPECT_EQ(r.out, "");
    // max_iter 3 comes from the first solver, not 17 from kSolver.
    EXPECT_EQ(r.context.maxIter, 3);
    EXPECT_DOUBLE_EQ(r.context.rTol, 1e-9);  // default of the first solver section
}

// ---------------------------------------------------------------- item text

TEST(ItemText, TextAndCdataInDocumentOrderWithoutCommentsOrInstructions) {
    // An item's text joins every text and CDATA node below it in document order, including the
    // text of nested elements and character references, while comments and processing instructions
    // are dropped. The mu text is " 1", "2", "3", "4", "5", "6", "e1", which reads as 123456e1 =
    // 1234560. The DOCTYPE without an internal subset is accepted.
    const Read r = readString(
        "itemtext",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE problem>\n<problem>"
        "<dynamics><mu> 1<!-- 9 -->2<![CDATA[3]]><b>4<c>5</c></b>&#54;<?pi 9?>e1</mu>"
        "<radius><!-- empty --></radius></dynamics>"
        "<output><ephemerides filename=\"t\"/><format><x>KEP</x>LER<![CDATA[IAN]]></format>"
        "</output></problem>");
    // The only line printed is the echo of the ephemerides file name, indented by three spaces.
    // The empty radius and the split format keyword print nothing.
    EXPECT_EQ(r.out, "   filename: t\n");
    // The leading space of " 123456e1" does not stop the number from being read.
    EXPECT_DOUBLE_EQ(r.definition.mu, 123456e1);
    // A present radius with no number reads as 0, replacing the 6378137 an absent radius would
    // get, and no error line is printed.
    EXPECT_DOUBLE_EQ(r.definition.radius, 0.0);  // present without a number
    // "KEP" from <x>, "LER" as text and "IAN" from CDATA join into KEPLERIAN.
    EXPECT_EQ(r.context.outputFormat, D_KEPLERIAN);
}

TEST(ItemText, MarkupNestedDeepInsideAnItemIsRead) {
    // Far deeper than any call stack could follow one level per call.
    const int depth = 150000;
    // The spacecraft has all its other items, so the only thing that can make the child fail is
    // the mass lookup.
    std::string body = "<spacecraft name=\"s\"><thrust>1</thrust><Isp>1</Isp><mass>";
    for (int k = 0; k < depth; ++k) body += "<b>";
    body += "1000";
    for (int k = 0; k < depth; ++k) body += "</b>";
    body += "</mass></spacecraft>";
    // The file is written by the parent, so the child only reads it.
    const std::string path = writeFile("deep", wrap(body));
    // Run in a child process: the failure this guards against is a crash.
    EXPECT_EXIT(
        {
            LtProblemDefinition d;
            LtProblemContext_ c;
            const bool ok = readProblemContextFile(path, d, c);
            std::exit(ok && d.spacecraft.mass == 1000.0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Removed after the child has finished, because the child reads the file by path.
    std::remove(path.c_str());
}

// ---------------------------------------------------------------- keywords

struct KeywordCase {
    // Body inside the <problem> wrapper that holds one keyword the reader refuses.
    const char* body;
    // The full text expected from what(), trailing newline included. The same text must also
    // appear on stdout.
    const char* message;
};

// Parameterised over KeywordCase. Each case reads from fresh records.
class UnknownKeyword : public ::testing::TestWithParam<KeywordCase> {};

// An unknown keyword makes the reader throw LtException. The test catches it itself because
// readString does not, and takes what() for comparison.
TEST_P(UnknownKeyword, RaisesWithTheFormattedMessage) {
    LtProblemDefinition d;
    LtProblemContext_ c;
    const std::string path = writeFile("keyword", wrap(GetParam().body));
    ::testing::internal::CaptureStdout();
    std::string what;
    try {
        // When nothing is thrown, what stays empty and the comparison below fails.
        readProblemContextFile(path, d, c);
    } catch (const LtException& e) {
        what = e.what();
    }
    // Flushed before the capture is taken, as in readString.
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(what, GetParam().message);
    EXPECT_NE(out.find(GetParam().message), std::string::npos);  // printed by the exception
}

// An absent type attribute yields an empty keyword, hence the two spaces after the colon. A target
// without a type and an unknown output format both use the orbit message. A calendar date that
// does not exist, such as 30 February, raises the departure message with the date check's own
// text.
INSTANTIATE_TEST_SUITE_P(
    Sections, UnknownKeyword,
    ::testing::Values(
        KeywordCase{"<ocp><initguess/><terminal_constraint type=\"SMA_EX_EY_INC\"/></ocp>",
                    "Target/type type is not properly defined: SMA_EX_EY_INC {ORBIT, ENERGY, "
                    "SMA_ECC_INC, C_SMA_ECC_INC_AOP, SMA_ECC_INC_RAAN}\n"},
        KeywordCase{"<ocp><initguess/><terminal_constraint/></ocp>",
                    "Target/type type is not properly defined:  {ORBIT, ENERGY, SMA_ECC_INC, "
                    "C_SMA_ECC_INC_AOP, SMA_ECC_INC_RAAN}\n"},
        KeywordCase{"<orbit type=\"Polar\"/>",
                    "Orbit type is not properly defined: Polar {CARTESIAN, EQUINOCTIAL, "
                    "KEPLERIAN}\n"},
        KeywordCase{"<target/>",
                    "Orbit type is not properly defined:  {CARTESIAN, EQUINOCTIAL, KEPLERIAN}\n"},
        KeywordCase{"<output><ephemerides filename=\"t.txt\"/><format>SPHERICAL</format></output>",
                    "Orbit type is not properly defined: SPHERICAL {CARTESIAN, EQUINOCTIAL, "
                    "KEPLERIAN}\n"},
        KeywordCase{"<eclipses model=\"umbra\"><departure>2025-03-20</departure></eclipses>",
                    "Eclipses/model type is not properly defined: umbra {NONE, CYLINDRICAL, "
                    "CONICAL}\n"},
        KeywordCase{"<eclipses model=\"conical\"><departure>2025-02-30</departure></eclipses>",
                    "Eclipses/departure is not a UTC date: invalid UTC date \"2025-02-30\": day 30 "
                    "is outside 1..28 for 2025-02\n"}));

// A 5000-character keyword makes the message far longer than the exception keeps. what() is
// exactly 1023 characters long and still begins with the message's fixed start and the keyword.
TEST(UnknownKeywordMessage, BoundedTo1023Characters) {
    LtProblemDefinition d;
    LtProblemContext_ c;
    // 5000 copies of Q.
    const std::string longType(5000, 'Q');
    const std::string path =
        writeFile("longkw", wrap("<orbit type=\"" + longType + "\"/>"));
    ::testing::internal::CaptureStdout();
    std::string what;
    try {
        readProblemContextFile(path, d, c);
    } catch (const LtException& e) {
        what = e.what();
    }
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(what.size(), 1023u);
    // rfind with position 0 returning 0 is a prefix test.
    EXPECT_EQ(what.rfind("Orbit type is not properly defined: QQQ", 0), 0u);
}

// A terminal_constraint type keyword and the code it must map to.
struct ConstraintCase {
    const char* type;
    TerminalConstraintType expected;
};

class ConstraintKeyword : public ::testing::TestWithParam<ConstraintCase> {};

// The ocp has only a terminal_constraint, so the absent initguess and solver print lines that
// readString captures and this test ignores.
TEST_P(ConstraintKeyword, MapsToItsCode) {
    const std::string body = std::string("<ocp><terminal_constraint type=\"") + GetParam().type +
                             "\"/></ocp>";
    EXPECT_EQ(readString("constraint", wrap(body)).definition.constraintType, GetParam().expected);
}

// The same keywords in upper, lower and mixed case: the match ignores letter case.
INSTANTIATE_TEST_SUITE_P(
    Types, ConstraintKeyword,
    ::testing::Values(ConstraintCase{"ORBIT", C_ORBIT}, ConstraintCase{"energy", C_ENERGY},
                      ConstraintCase{"sma_ecc_inc", C_SMA_ECC_INC},
                      ConstraintCase{"SMA_ECC_INC_AOP", C_SMA_ECC_INC_AOP},
                      ConstraintCase{"Sma_Ecc_Inc_Raan", C_SMA_ECC_INC_RAAN}));

// ---------------------------------------------------------------- orbits

struct OrbitCountCase {
    // Body inside the <problem> wrapper holding one <orbit> or <target>.
    const char* body;
    const char* line;  // expected console text
};

// Parameterised over OrbitCountCase. Each case starts from fresh records that carry markers.
class OrbitErrorCount : public ::testing::TestWithParam<OrbitCountCase> {};

// An orbit or target with any absent or out-of-range item prints one line with the number of
// faults in parentheses. It then leaves the state unbuilt, so the markers in state0 and statef
// survive.
TEST_P(OrbitErrorCount, PrintsTheCountAndKeepsTheState) {
    LtProblemDefinition d;
    LtProblemContext_ c;
    d.state0.keplerian[0] = 123.0;  // markers of the previous states
    d.statef.keplerian[0] = 456.0;
    // The console text is compared whole, so an unexpected extra line also fails.
    const std::string path = writeFile("orbitcount", wrap(GetParam().body));
    ::testing::internal::CaptureStdout();
    readProblemContextFile(path, d, c);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().line);
    EXPECT_DOUBLE_EQ(d.state0.keplerian[0], 123.0);
    EXPECT_DOUBLE_EQ(d.statef.keplerian[0], 456.0);
}

// Negative sma, absent ecc, and ecc outside 0 to 1 (1.5 or -0.1) each count once. With altitudes,
// hp below 0 or ha below hp counts once. Three of six Cartesian items give 3. A complete Cartesian
// target is reported with the count 100 although all six items are there, while a complete
// Cartesian orbit prints nothing. An equinoctial target with only sma counts 4: ex, ey, hx, hy.
INSTANTIATE_TEST_SUITE_P(
    Counts, OrbitErrorCount,
    ::testing::Values(
        OrbitCountCase{"<orbit type=\"KEPLERIAN\"/>",
                       "An error occured when reading orbit (6)\n"},  // ha, hp, inc, aop, raan, L
        OrbitCountCase{"<orbit type=\"keplerian\"><sma>-7e6</sma><ecc>0</ecc><inc>0</inc>"
                       "<aop>0</aop><raan>0</raan><L>0</L></orbit>",
                       "An error occured when reading orbit (1)\n"},
        OrbitCountCase{"<orbit type=\"KEPLERIAN\"><sma>7e6</sma><inc>0</inc>"
                       "<aop>0</aop><raan>0</raan><L>0</L></orbit>",
                       "An error occured when reading orbit (1)\n"},
        OrbitCountCase{"<orbit type=\"KEPLERIAN\"><sma>7e6</sma><ecc>1.5</ecc><inc>0</inc>"
                       "<aop>0</aop><raan>0</raan><L>0</L></orbit>",
                       "An error occured when reading orbit (1)\n"},
        OrbitCountCase{"<orbit type=\"KEPLERIAN\"><sma>7e6</sma><ecc>-0.1</ecc><inc>0</inc>"
                       "<aop>0</aop><raan>0</raan><L>0</L></orbit>",
                       "An error occured when reading orbit (1)\n"},
        // absent ha counts 1, and as 0 it is then smaller than hp: 1 more
        OrbitCountCase{"<orbit type=\"KEPLERIAN\"><hp>300e3</hp><inc>0</inc>"
                       "<aop>0</aop><raan>0</raan><L>0</L></orbit>",
                       "An error occured when reading orbit (2)\n"},
        OrbitCountCase{"<orbit type=\"KEPLERIAN\"><ha>300e3</ha><hp>-1</hp><inc>0</inc>"
                       "<aop>0</aop><raan>0</raan><L>0</L></orbit>",
                       "An error occured when reading orbit (1)\n"},
        OrbitCountCase{"<orbit type=\"KEPLERIAN\"><ha>300e3</ha><hp>400e3</hp><inc>0</inc>"
                       "<aop>0</aop><raan>0</raan><L>0</L></orbit>",
                       "An error occured when reading orbit (1)\n"},
        OrbitCountCase{"<orbit type=\"EQUINOCTIAL\"/>",
                       "An error occured when reading orbit (6)\n"},
        OrbitCountCase{"<orbit type=\"EQUINOCTIAL\"><sma>-1</sma><ex>0</ex><ey>0</ey><hx>0</hx>"
                       "<hy>0</hy><L>0</L></orbit>",
                       "An error occured when reading orbit (1)\n"},
        OrbitCountCase{"<orbit type=\"CARTESIAN\"><x>7e6</x><y>0</y><z>0</z></orbit>",
                       "An error occured when reading orbit (3)\n"},
        // a Cartesian initial orbit is read and checked but never built
        OrbitCountCase{"<orbit type=\"Cartesian\"><x>7e6</x><y>0</y><z>0</z><vx>0</vx>"
                       "<vy>7.5e3</vy><vz>0</vz></orbit>",
                       ""},
        OrbitCountCase{"<target type=\"KEPLERIAN\"/>",
                       "An error occured when reading target (5)\n"},  // no L for a target
        OrbitCountCase{"<target type=\"EQUINOCTIAL\"><sma>4.2e7</sma></target>",
                       "An error occured when reading target (4)\n"},
        OrbitCountCase{"<target type=\"CARTESIAN\"><x>7e6</x><y>0</y><z>0</z><vx>0</vx>"
                       "<vy>7.5e3</vy><vz>0</vz></target>",
                       "An error occured when reading target (100)\n"}));

// Without <sma>, the orbit reader derives a = (ha + hp) / 2 + radius and e = (ha - hp) / (2a) from
// the radius the dynamics section has already set. Here a = 18018000 + 6378000 = 24396000 m and e
// = 35536000 / 48792000 ≈ 0.7283. The angles are given in degrees and stored in radians.
TEST(OrbitBuild, KeplerianFromAltitudesWithTheRadiusReadBefore) {
    const Read r = readString("hahp", wrap(R"(
  <spacecraft name="sc"><thrust>0.5</thrust><Isp>3000</Isp><mass>1500</mass></spacecraft>
  <dynamics><mu>398600.4418e9</mu><radius>6378000</radius></dynamics>
  <orbit type="KEPLERIAN"><ha>35786e3</ha><hp>250e3</hp>
    <inc>28.5</inc><aop>180</aop><raan>10</raan><L>0</L></orbit>
  <target type="KEPLERIAN"><sma>42164e3</sma><ecc>0</ecc><inc>0</inc><aop>0</aop><raan>0</raan></target>)"));
    // ASSERT: a printed line means the orbit was not built, and the checks below would read an
    // unset state.
    ASSERT_EQ(r.out, "");
    const double a = (35786e3 + 250e3) / 2 + 6378000.0;
    const double e = (35786e3 - 250e3) / (2 * a);
    // The state also takes the mass 1500 from the spacecraft section read before it.
    const State& s = r.definition.state0;
    EXPECT_EQ(static_cast<int>(s.type), 63);
    EXPECT_DOUBLE_EQ(s.getSma(), a);
    EXPECT_DOUBLE_EQ(s.eccentricity(), e);
    EXPECT_DOUBLE_EQ(s.inclination(), 28.5 * kDeg);
    EXPECT_DOUBLE_EQ(s.argumentOfPericenter(), 180 * kDeg);
    EXPECT_DOUBLE_EQ(s.rightAscensionOfAscendingNode(), 10 * kDeg);
    EXPECT_DOUBLE_EQ(s.mass, 1500.0);
    // At M = 0 the spacecraft is at the periapsis: one radius plus hp from the centre.
    const double rp = std::sqrt(s.position[0] * s.position[0] + s.position[1] * s.position[1] +
                                s.position[2] * s.position[2]);
    // a(1 − e) = 24396000 − 17768000 = 6628000 m, exactly the radius plus hp. The tolerance is 1
    // mm.
    EXPECT_NEAR(rp, 6378000.0 + 250e3, 1e-3);

    const State& t = r.definition.statef;
    // A target given with sma, ecc 0 and inc 0 keeps its sma of 42164000.
    EXPECT_DOUBLE_EQ(t.getSma(), 42164e3);
    // Only the initial state takes the spacecraft mass. The target's mass stays 0.
    EXPECT_DOUBLE_EQ(t.mass, 0.0);
    // A Keplerian target has no L item, so its sixth equinoctial element is 0.
    EXPECT_DOUBLE_EQ(t.equinoctialA[5], 0.0);
}

// Equinoctial items are stored unchanged in equinoctialA, in the order sma, ex, ey, hx, hy, L. The
// orbit takes the spacecraft mass read earlier. The target type matches in lower case too.
TEST(OrbitBuild, EquinoctialKeepsItsElementsAndTakesTheSpacecraftMass) {
    const Read r = readString("equi", wrap(R"(
  <spacecraft name="sc"><thrust>0.5</thrust><Isp>3000</Isp><mass>800</mass></spacecraft>
  <orbit type="EQUINOCTIAL"><sma>24505.9e3</sma><ex>0.7</ex><ey>0.1</ey>
    <hx>0.06</hx><hy>-0.02</hy><L>1.25</L></orbit>
  <target type="equinoctial"><sma>42165e3</sma><ex>0</ex><ey>0</ey><hx>0</hx><hy>0</hy><L>3</L></target>)"));
    // No line: every item is present and in range.
    ASSERT_EQ(r.out, "");
    const State& s = r.definition.state0;
    EXPECT_EQ(s.type, D_EQUINOCTIAL);
    const double expected[6] = {24505.9e3, 0.7, 0.1, 0.06, -0.02, 1.25};
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(s.equinoctialA[k], expected[k]) << k;
    EXPECT_DOUBLE_EQ(s.mass, 800.0);
    const State& t = r.definition.statef;
    EXPECT_DOUBLE_EQ(t.equinoctialA[0], 42165e3);
    // The <L>3</L> of the target is present in the file but ignored.
    EXPECT_DOUBLE_EQ(t.equinoctialA[5], 0.0);  // a target has no L: the item is ignored
    EXPECT_DOUBLE_EQ(t.mass, 0.0);
}

// ---------------------------------------------------------------- failures

TEST(ParseFailure, EndsTheReadWithTheStepTwoRecords) {
    // A named file content that the XML parser rejects.
    struct Case {
        const char* name;
        const char* content;
    };
    // In order: an empty file, an unclosed <dynamics>, binary bytes, two document elements, and an
    // attribute whose bytes are not valid UTF-8 under the declared encoding.
    const Case cases[] = {{"empty", ""},
                          {"malformed", "<problem><dynamics><mu>1</mu></problem>"},
                          {"garbage", "\x01\xff\xfe\x00garbage"},
                          {"two_roots", "<a/><b/>"},
                          {"bad_encoding",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p><spacecraft name=\"\xff\xfe\"/></p>"}};
    // Each case starts from fresh records carrying markers, so the test can tell which fields the
    // failed read touched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LtProblemDefinition d;
        LtProblemContext_ ctx;
        // A definition marker that must survive: a failed parse writes nothing into the
        // definition.
        d.mu = 5.0;
        // Context markers that must be overwritten: the reader resets these output fields before
        // it parses.
        ctx.outputFilename = "old.txt";
        ctx.outputFormat = D_KEPLERIAN;
        // The length is taken up to the first NUL. The "garbage" case therefore writes only its
        // first three bytes.
        const std::string path =
            writeFile(c.name, std::string(c.content, std::char_traits<char>::length(c.content)));
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        // A parse failure returns false instead of throwing.
        EXPECT_FALSE(readProblemContextFile(path, d, ctx));
        std::fflush(stdout);
        // Nothing reaches stdout; the parser's report goes to stderr.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The parser's report uses the error reporter's format for fatal errors.
        EXPECT_NE(err.find("Fatal Error at file \""), std::string::npos) << err;
        EXPECT_NE(err.find("\n   Message: "), std::string::npos) << err;
        EXPECT_DOUBLE_EQ(d.mu, 5.0);
        // The reset values are an empty file name, D_EQUINOCTIAL and -1 points, whatever the
        // caller set.
        EXPECT_EQ(ctx.outputFilename, "");
        EXPECT_EQ(ctx.outputFormat, D_EQUINOCTIAL);
        EXPECT_EQ(ctx.outputNbOfPoints, -1);
    }
}

// A path that does not exist and a path that names a directory both fail the same way: false
// returned, text on stderr, and the context reset that gives -1 points.
TEST(ParseFailure, MissingFileAndDirectory) {
    // TempDir itself is the directory case.
    for (const std::string& path : {::testing::TempDir() + "qv_no_such_file.xml", ::testing::TempDir()}) {
        SCOPED_TRACE(path);
        LtProblemDefinition d;
        LtProblemContext_ c;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(readProblemContextFile(path, d, c));
        EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
        // -1 comes from the reset, not from the default of 100, so the reset happens before the
        // file is opened.
        EXPECT_EQ(c.outputNbOfPoints, -1);
    }
}

// A name with an embedded NUL is refused with LtException before anything is read.
TEST(FileName, NulCharacterIsRefused) {
    // The name would otherwise be cut at the NUL and another file read.
    const std::string real = writeFile("a", wrap("<dynamics><mu>7</mu></dynamics>"));
    LtProblemDefinition d;
    LtProblemContext_ c;
    ::testing::internal::CaptureStdout();
    // "\0.other" is 7 characters: a NUL followed by ".other". The name is the real file's path
    // with them appended.
    EXPECT_THROW(readProblemContextFile(real + std::string("\0.other", 7), d, c), LtException);
    ::testing::internal::GetCapturedStdout();
    // 0, not the 7 in the real file: that file was not read.
    EXPECT_DOUBLE_EQ(d.mu, 0.0);
    std::remove(real.c_str());
}

// An empty name returns false before the context is reset. The caller's file name stays, and the
// point count keeps its default of 100 rather than becoming -1.
TEST(EmptyName, ChangesNothing) {
    LtProblemDefinition d;
    LtProblemContext_ c;
    c.outputFilename = "keep.txt";
    EXPECT_FALSE(readProblemContextFile("", d, c));
    EXPECT_EQ(c.outputFilename, "keep.txt");
    EXPECT_EQ(c.outputNbOfPoints, 100);
}

// readXmlFile initialises and terminates the XML library around each read, on top of the
// environment's own initialisation. Three reads in a row work, and so does one that ends in an
// exception.
TEST(ReadXmlFile, InitialisesAndTerminatesAroundTheRead) {
    // Balanced with the environment's own initialisation: the library stays usable.
    const std::string path = writeFile(
        "full", wrap("<output><ephemerides filename=\"t.txt\"/><density>20</density></output>"));
    for (int k = 0; k < 3; ++k) {
        LtProblemDefinition d;
        LtProblemContext_ c;
        ::testing::internal::CaptureStdout();
        // The library is initialised and terminated inside this call.
        readXmlFile(path, d, c);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "   filename: t.txt\n");
        // The density item becomes the number of output points.
        EXPECT_EQ(c.outputNbOfPoints, 20);
    }
    // An exception leaving the reader still terminates the library.
    const std::string bad = writeFile("badkw", wrap("<orbit type=\"X\"/>"));
    LtProblemDefinition d;
    LtProblemContext_ c;
    ::testing::internal::CaptureStdout();
    // The unknown orbit type throws out of readXmlFile.
    EXPECT_THROW(readXmlFile(bad, d, c), LtException);
    ::testing::internal::GetCapturedStdout();
    // readString relies on the environment's initialisation alone. Success here shows the library
    // was not left terminated by the exception path above.
    EXPECT_TRUE(readString("after", wrap("<mode value=\"Simulation\"/>")).context.simulationMode);
}

// ---------------------------------------------------------------- error reporter

TEST(ErrorReporter, FlagsAndMessageFormat) {
    // Collects the parser's warnings and errors as flags. The tests drive it directly with one
    // made-up exception.
    DOMTreeErrorReporter reporter;
    EXPECT_FALSE(reporter.getSawErrors());
    EXPECT_FALSE(reporter.getSawWarnings());
    const xercesc::SAXParseException e(u"expected end of tag 'mu'", u"", u"/tmp/p.xml", 12, 7);

    ::testing::internal::CaptureStderr();
    // A warning prints nothing and sets only the warnings flag.
    reporter.warning(e);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(reporter.getSawWarnings());
    EXPECT_FALSE(reporter.getSawErrors());

    ::testing::internal::CaptureStderr();
    // An error is printed to stderr as a header with file, line and column, then an indented
    // message line.
    reporter.error(e);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error at file \"/tmp/p.xml\", line 12, column 7\n"
              "   Message: expected end of tag 'mu'\n");
    EXPECT_TRUE(reporter.getSawErrors());
    // resetErrors clears the errors flag only. The warnings flag stays set.
    reporter.resetErrors();
    EXPECT_FALSE(reporter.getSawErrors());
    EXPECT_TRUE(reporter.getSawWarnings());

    ::testing::internal::CaptureStderr();
    // A fatal error uses the same format with "Fatal Error" and sets the errors flag again.
    reporter.fatalError(e);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Fatal Error at file \"/tmp/p.xml\", line 12, column 7\n"
              "   Message: expected end of tag 'mu'\n");
    EXPECT_TRUE(reporter.getSawErrors());
}

}  // namespace

// ---------------------------------------------------------------- eclipses

// The optional eclipses element: absent, the model stays none (old files read
// as before); present, the model keyword in any case, the UTC departure, the
// choice of extremal and the guess of the elapsed time's costate.
TEST(Eclipses, AbsentElementLeavesThemOff) {
    // A file without <eclipses> keeps the model at none, boundary terms on, continuation off and a
    // time costate guess of 0. Nothing printed mentions eclipses.
    const Read r = readString("no_eclipses", wrap("<spacecraft><thrust>1</thrust><Isp>3000</Isp>"
                                                  "<mass>1000</mass></spacecraft>"));
    EXPECT_EQ(r.definition.eclipses.model, ECLIPSE_NONE);
    EXPECT_TRUE(r.context.eclipseBoundaryTerms);
    EXPECT_FALSE(r.context.eclipseContinuation);
    EXPECT_EQ(r.context.initguessTimeCostate, 0.0);
    EXPECT_EQ(r.out.find("eclipses"), std::string::npos);
}

TEST(Eclipses, ModelDateAndExtremalAreRead) {
    // The model keyword matches in any case. The departure text is trimmed and read with
    // fractional seconds and a trailing Z. The flag items match yes/no in any case. costate_time
    // is read from the initguess of the ocp.
    const Read r = readString(
        "eclipses",
        wrap("<eclipses model=\"Conical\">\n  <departure> 2025-09-22T06:30:15.5Z </departure>\n"
             "  <boundary_terms>no</boundary_terms>\n  <continuation>YES</continuation>\n"
             "</eclipses>\n"
             "<ocp objective=\"MIN TIME\"><initguess><costate_time>-0.25</costate_time></initguess>"
             "</ocp>"));
    // "Conical" gives ECLIPSE_CONICAL.
    EXPECT_EQ(r.definition.eclipses.model, ECLIPSE_CONICAL);
    const CalendarDate& d = r.definition.eclipses.departure;
    EXPECT_EQ(d.year, 2025);
    EXPECT_EQ(d.month, 9);
    EXPECT_EQ(d.day, 22);
    EXPECT_EQ(d.hour, 6);
    EXPECT_EQ(d.minute, 30);
    // The fractional part .5 is kept in the seconds.
    EXPECT_DOUBLE_EQ(d.second, 15.5);
    // "no" turns the boundary terms off; their default is on.
    EXPECT_FALSE(r.context.eclipseBoundaryTerms);
    EXPECT_TRUE(r.context.eclipseContinuation);
    // -0.25 is read from <costate_time> inside the ocp's initguess.
    EXPECT_EQ(r.context.initguessTimeCostate, -0.25);
    // The ocp here lacks its other sub-sections and prints lines for them. The check is only that
    // eclipses reported no error.
    EXPECT_EQ(r.out.find("An error occured when reading eclipses"), std::string::npos);
}

// A shadow model without a departure date is dropped back to none and reported. A model of none
// needs no date and prints nothing.
TEST(Eclipses, MissingDepartureLeavesThemOffAndSaysSo) {
    const Read r = readString("eclipses_nodate", wrap("<eclipses model=\"cylindrical\"/>"));
    EXPECT_EQ(r.definition.eclipses.model, ECLIPSE_NONE);
    EXPECT_NE(r.out.find("An error occured when reading eclipses\n"), std::string::npos);
    // The same element with model "none" and no departure.
    const Read none = readString("eclipses_none", wrap("<eclipses model=\"none\"/>"));
    EXPECT_EQ(none.definition.eclipses.model, ECLIPSE_NONE);
    EXPECT_EQ(none.out.find("eclipses"), std::string::npos);
}

// ---------------------------------------------------------------- entities

namespace {

// An entity declaration in the internal subset ends the parse as a fatal error before any
// reference is expanded. stdout stays empty and neither record is written. A parameter entity is
// refused too, while a DOCTYPE holding only an element declaration reads normally.
TEST(Entities, DeclarationsAreRefusedBeforeAnyExpansion) {
    // One entity of 100 kB referenced 20,000 times: 2 GB of text if expanded.
    std::string content = "<?xml version=\"1.0\"?>\n<!DOCTYPE problem [\n<!ENTITY big \"" +
                          std::string(100000, 'x') + "\">\n]>\n<problem><spacecraft name=\"s\">";
    // Each &big; reference would expand to the 100000-character entity.
    for (int k = 0; k < 20000; ++k) content += "&big;";
    content += "</spacecraft><dynamics><mu>7</mu></dynamics></problem>\n";
    LtProblemDefinition d;
    LtProblemContext_ c;
    const std::string path = writeFile("bigentity", content);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Refusal returns false like any other parse failure, not an exception.
    EXPECT_FALSE(readProblemContextFile(path, d, c));
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Fatal Error at file \"" + path + "\", line 3, column ", 0), 0u) << err;
    // The message names the declared entity, big.
    EXPECT_NE(err.find("   Message: the file declares the entity 'big': a problem file may not "
                       "declare entities\n"),
              std::string::npos)
        << err;
    // The file's mu of 7 was not read.
    EXPECT_DOUBLE_EQ(d.mu, 0.0);  // nothing read
    // The spacecraft name attribute was not read either.
    EXPECT_EQ(d.spacecraft.name, "");
    std::remove(path.c_str());

    // A parameter entity too; a document type without declarations is read.
    EXPECT_FALSE(readString("pe", "<!DOCTYPE p [<!ENTITY % pe \"x\">]><p/>").ok);
    // The internal subset here holds only an element declaration, so the read succeeds and mu is
    // 7.
    const Read plain = readString("doctype", "<!DOCTYPE p [<!ELEMENT p ANY>]>\n<p><dynamics>"
                                             "<mu>7</mu></dynamics></p>");
    EXPECT_TRUE(plain.ok);
    EXPECT_DOUBLE_EQ(plain.definition.mu, 7.0);
}

// ---------------------------------------------------------------- checked read

// A complete problem file, one element a line (line 3 is <mode>).
const char* const kSound = R"(<?xml version="1.0"?>
<problem>
  <mode value="Optimisation"/>
  <spacecraft name="sc">
    <thrust>0.5</thrust>
    <Isp>3000</Isp>
    <mass>1000</mass>
  </spacecraft>
  <dynamics>
    <mu>3.986004418e14</mu>
    <j2>1.08263e-3</j2>
    <radius>6378137</radius>
  </dynamics>
  <ocp objective="MIN TIME">
    <initguess allow_multi_start="no">
      <max_attempts>2</max_attempts>
      <costate_sma>1</costate_sma>
      <costate_ex>0</costate_ex>
      <costate_ey>0</costate_ey>
      <costate_hx>0</costate_hx>
      <costate_hy>0</costate_hy>
      <costate_mass>-1</costate_mass>
      <nrev>8.4</nrev>
    </initguess>
    <terminal_constraint type="ORBIT"/>
    <solver>
      <rtol>1e-9</rtol>
      <max_iter>50</max_iter>
      <verbose>0</verbose>
    </solver>
  </ocp>
  <orbit type="KEPLERIAN">
    <sma>7000000</sma>
    <ecc>0</ecc>
    <inc>28.5</inc>
    <aop>0</aop>
    <raan>0</raan>
    <L>0</L>
  </orbit>
  <target type="KEPLERIAN">
    <sma>42164000</sma>
    <ecc>0</ecc>
    <inc>0</inc>
    <aop>0</aop>
    <raan>0</raan>
  </target>
  <output>
    <ephemerides filename="t.txt"/>
    <format>KEPLERIAN</format>
    <density>20</density>
    <print_costate>yes</print_costate>
    <report filename="r.xml"/>
  </output>
</problem>
)";

// Result of a checked read, one that also fills an XmlProblems list. Unlike Read it records which
// exception ended the read instead of letting it escape.
struct Checked {
    LtProblemDefinition definition;
    LtProblemContext_ context;
    // The list filled through the reader's fourth argument.
    XmlProblems problems;
    std::string out;
    bool threw = false;    // an LtException (a keyword)
    bool refused = false;  // the orbit library's exception
};

// A checked read of the sound file with one text replaced.
Checked readChecked(const std::string& name, const std::string& content) {
    // Passes the problem list as the fourth argument and catches both kinds of exception. Each
    // test can then check the list even when the read ended early. stderr is captured and dropped.
    Checked r;
    const std::string path = writeFile(name, content);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    try {
        // The list is filled even when this call throws.
        readProblemContextFile(path, r.definition, r.context, &r.problems);
    } catch (const LtException&) {
        r.threw = true;
    } catch (const QuorvelLibException&) {
        r.refused = true;
    }
    std::fflush(stdout);
    ::testing::internal::GetCapturedStderr();
    // stdout is kept so the checked read's console text can be compared with the plain read.
    r.out = ::testing::internal::GetCapturedStdout();
    // The file is removed even if the read threw, because both exceptions are caught above.
    std::remove(path.c_str());
    return r;
}

// Returns kSound with the first occurrence of from replaced by to. It throws when from is absent,
// so an edit that no longer matches the sound file fails the test instead of silently testing the
// unchanged file.
std::string edited(const std::string& from, const std::string& to) {
    std::string text = kSound;
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no " + from + " in the file");
    return text.replace(at, from.size(), to);
}

// One line per problem with its kind in brackets. Used only to make assertion failures readable.
std::string describe(const XmlProblems& problems) {
    std::string s;
    for (const XmlProblem& p : problems) s += "[" + p.kind + "] " + p.message + "\n";
    return s;
}

// The sound file yields an empty problem list. Passing a list changes neither the console text nor
// the records compared here, so the checks only observe the read.
TEST(CheckedRead, SoundFileHasNoProblemAndReadsAsThePlainRead) {
    const Checked checked = readChecked("sound", kSound);
    EXPECT_TRUE(checked.problems.empty()) << describe(checked.problems);
    const Read plain = readString("sound_plain", kSound);
    EXPECT_EQ(checked.out, plain.out);  // the same console text
    EXPECT_DOUBLE_EQ(checked.definition.mu, plain.definition.mu);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(checked.definition.state0.keplerian[k], plain.definition.state0.keplerian[k]);
        EXPECT_EQ(checked.definition.statef.keplerian[k], plain.definition.statef.keplerian[k]);
    }
    EXPECT_EQ(checked.context.initguess, plain.context.initguess);
    EXPECT_EQ(checked.context.outputFilename, plain.context.outputFilename);
}

struct ProblemCase {
    const char* name;
    const char* from;  // text of the sound file
    const char* to;    // replaced by this
    // Category string of the problem, such as unknown-element or bad-number.
    const char* kind;
    // Tag name the problem refers to: the offending element, or the section for a missing item.
    const char* element;
    // Line of kSound after the edit where that element starts.
    int line;
    const char* message;  // expected message (all of it)
    // Nearest known element name, or empty when none is close.
    const char* suggestion;
    int count = 1;  // problems in all (a misspelt required item is also missing)
};

void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }

class CheckedProblem : public ::testing::TestWithParam<ProblemCase> {};

// Every case asserts the total count first. It then checks kind, element, line, message and
// suggestion of the last problem only.
TEST_P(CheckedProblem, IsListedWithItsElementAndLine) {
    const ProblemCase& c = GetParam();
    // edited throws when the from text is not in kSound, which makes the case fail.
    const Checked r = readChecked(c.name, edited(c.from, c.to));
    ASSERT_EQ(r.problems.size(), static_cast<std::size_t>(c.count)) << describe(r.problems);
    const XmlProblem& p = r.problems.back();  // a missing item is listed first
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.element, c.element);
    EXPECT_EQ(p.line, c.line);
    EXPECT_EQ(p.message, c.message);
    EXPECT_EQ(p.suggestion, c.suggestion);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CheckedProblem,
    ::testing::Values(
        ProblemCase{"misspelt_item", "<mass>1000</mass>", "<mas>1000</mas>", "unknown-element",
                    "mas", 7, "line 7: <mas> is not an element of a problem file; did you mean "
                    "<mass>?", "mass", 2},
        ProblemCase{"letter_case", "<j2>1.08263e-3</j2>", "<J2>1.08263e-3</J2>",
                    "unknown-element", "J2", 11,
                    "line 11: <J2> is not an element of a problem file; did you mean <j2>?",
                    "j2"},
        ProblemCase{"misspelt_section", "</output>",
                    "</output>\n  <eclipse model=\"conical\"><departure>2025-09-22</departure>"
                    "</eclipse>", "unknown-element", "eclipse", 54,
                    "line 54: <eclipse> is not an element of a problem file; did you mean "
                    "<eclipses>?", "eclipses"},
        ProblemCase{"far_from_any", "<L>0</L>", "<L>0</L><comment>x</comment>",
                    "unknown-element", "comment", 38,
                    "line 38: <comment> is not an element of a problem file", ""},
        ProblemCase{"unit_in_number", "<thrust>0.5</thrust>", "<thrust>0.5 N</thrust>",
                    "bad-number", "thrust", 5,
                    "line 5: <thrust> holds \"0.5 N\", not a number (read as 0.5)", ""},
        ProblemCase{"no_number", "<mu>3.986004418e14</mu>", "<mu>earth</mu>", "bad-number", "mu",
                    10, "line 10: <mu> holds \"earth\", not a number (read as 0)", ""},
        ProblemCase{"comma", "<Isp>3000</Isp>", "<Isp>3,000</Isp>", "bad-number", "Isp", 6,
                    "line 6: <Isp> holds \"3,000\", not a number (read as 3)", ""},
        ProblemCase{"overflow", "<rtol>1e-9</rtol>", "<rtol>1e999</rtol>", "bad-number", "rtol",
                    27, "line 27: <rtol> holds \"1e999\", beyond the range of a number", ""},
        ProblemCase{"fraction", "<max_iter>50</max_iter>", "<max_iter>50.5</max_iter>",
                    "bad-integer", "max_iter", 28,
                    "line 28: <max_iter> holds \"50.5\", not a 32-bit integer (read as 50)", ""},
        ProblemCase{"missing_item", "<costate_ey>0</costate_ey>", "", "missing-item",
                    "initguess", 15, "line 15: <initguess> has no <costate_ey>", ""},
        ProblemCase{"missing_orbit_item", "<raan>0</raan>\n    <L>", "<L>", "missing-item",
                    "orbit", 32, "line 32: <orbit> has no <raan>", ""},
        ProblemCase{"missing_section",
                    "<dynamics>\n    <mu>3.986004418e14</mu>\n    <j2>1.08263e-3</j2>\n"
                    "    <radius>6378137</radius>\n  </dynamics>",
                    "<dynamix>\n    <mu>3.986004418e14</mu>\n    <j2>1.08263e-3</j2>\n"
                    "    <radius>6378137</radius>\n  </dynamix>",
                    "unknown-element", "dynamix", 9,
                    "line 9: <dynamix> is not an element of a problem file; did you mean "
                    "<dynamics>?", "dynamics", 2},
        ProblemCase{"item_outside", "<mass>1000</mass>\n  </spacecraft>",
                    "</spacecraft><mass>1000</mass>", "unread-element", "mass", 7,
                    "line 7: <mass> is not read: it is read only inside <spacecraft>", "", 2},
        ProblemCase{"repeated_item", "<thrust>0.5</thrust>", "<thrust>0.5</thrust><thrust>1</thrust>",
                    "unread-element", "thrust", 5,
                    "line 5: <thrust> is not read: only the first <thrust> of <spacecraft> is "
                    "read (line 5)", ""},
        ProblemCase{"altitudes_beside_sma", "<ecc>0</ecc>\n    <inc>28.5",
                    "<ecc>0</ecc><ha>500</ha>\n    <inc>28.5", "unread-element", "ha", 34,
                    "line 34: <ha> is not read: the orbit gives <sma>, so <ha> and <hp> are not "
                    "read", ""},
        ProblemCase{"anomaly_of_a_target", "<raan>0</raan>\n  </target>",
                    "<raan>0</raan><L>1</L>\n  </target>", "unread-element", "L", 45,
                    "line 45: <L> is not read: it is read only inside <orbit>", ""},
        ProblemCase{"flag", "<print_costate>yes</print_costate>",
                    "<print_costate>1</print_costate>", "bad-flag", "print_costate", 51,
                    "line 51: <print_costate> is \"1\", not yes, no, true or false (read as no)",
                    ""},
        ProblemCase{"flag_attribute", "allow_multi_start=\"no\"", "allow_multi_start=\"on\"",
                    "bad-flag", "initguess", 15,
                    "line 15: <initguess allow_multi_start> is \"on\", not yes, no, true or false "
                    "(read as no)", ""},
        ProblemCase{"objective_case", "objective=\"MIN TIME\"", "objective=\"min time\"",
                    "bad-keyword", "ocp", 14,
                    "line 14: <ocp objective=\"min time\"> is not MIN TIME (in capitals): the "
                    "objective is not set", ""},
        ProblemCase{"mode", "\"Optimisation\"", "\"Optimization\"", "bad-keyword", "mode", 3,
                    "line 3: <mode value=\"Optimization\"> is not Simulation or Optimisation",
                    ""},
        ProblemCase{"negative_sma", "<sma>7000000</sma>", "<sma>-7000000</sma>", "bad-value",
                    "sma", 33, "line 33: <sma> is negative", ""},
        ProblemCase{"eccentricity", "<ecc>0</ecc>\n    <inc>28.5", "<ecc>1.5</ecc>\n    <inc>28.5",
                    "bad-value", "ecc", 34, "line 34: <ecc> is 1.5, not from 0 to 1", ""},
        ProblemCase{"no_file_name", "<report filename=\"r.xml\"/>", "<report/>", "missing-item",
                    "report", 52, "line 52: <report> has no filename", ""},
        ProblemCase{"cartesian_orbit",
                    "<orbit type=\"KEPLERIAN\">\n    <sma>7000000</sma>\n    <ecc>0</ecc>\n"
                    "    <inc>28.5</inc>\n    <aop>0</aop>\n    <raan>0</raan>\n    <L>0</L>",
                    "<orbit type=\"CARTESIAN\"><x>7e6</x><y>0</y><z>0</z><vx>0</vx><vy>7546</vy>"
                    "<vz>0</vz>",
                    "unsupported", "orbit", 32,
                    "line 32: <orbit type=\"CARTESIAN\"> is read but not used: the initial orbit "
                    "must be KEPLERIAN or EQUINOCTIAL", ""},
        ProblemCase{"eclipses_without_departure", "</output>",
                    "</output>\n  <eclipses model=\"conical\"/>", "missing-departure", "eclipses",
                    54, "line 54: <eclipses model=\"conical\"> has no <departure>: the date places "
                    "the Sun, and without it the shadow is not applied", ""},
        ProblemCase{"ocp_part_elsewhere_without_ocp",
                    "</ocp>", "</ocp><extra_ocp/>", "unknown-element", "extra_ocp", 31,
                    "line 31: <extra_ocp> is not an element of a problem file", ""}),
    [](const ::testing::TestParamInfo<ProblemCase>& info) { return info.param.name; });

// A refused keyword still throws as in the plain read, but first adds one bad-keyword problem.
// That problem keeps the raw text and the line of the terminal_constraint (25 in kSound).
TEST(CheckedRead, KeywordsEndTheReadAsProblems) {
    const Checked r = readChecked("kw", edited("type=\"ORBIT\"", "type=\"SMA_EX_EY\""));
    EXPECT_TRUE(r.threw);  // as the plain read
    ASSERT_EQ(r.problems.size(), 1u) << describe(r.problems);
    EXPECT_EQ(r.problems[0].kind, "bad-keyword");
    EXPECT_EQ(r.problems[0].line, 25);
    EXPECT_EQ(r.problems[0].text, "SMA_EX_EY");
    EXPECT_EQ(r.problems[0].message,
              "line 25: <terminal_constraint type=\"SMA_EX_EY\"> is not ORBIT, ENERGY, "
              "SMA_ECC_INC, SMA_ECC_INC_AOP or SMA_ECC_INC_RAAN");

    // September has 30 days, so a departure of 31 September is reported as a bad-value with the
    // date check's text.
    const Checked date = readChecked(
        "date", edited("</output>", "</output>\n  <eclipses model=\"conical\"><departure>"
                                    "2025-09-31</departure></eclipses>"));
    ASSERT_EQ(date.problems.size(), 1u) << describe(date.problems);
    EXPECT_EQ(date.problems[0].kind, "bad-value");
    EXPECT_NE(date.problems[0].message.find("day 31 is outside 1..30"), std::string::npos)
        << date.problems[0].message;
}

TEST(CheckedRead, MissingSectionsAndTheirParts) {
    // The empty root <problem_context/> holds no section at all.
    const Checked r = readChecked("empty", "<problem_context/>");
    std::vector<std::string> messages;
    for (const XmlProblem& p : r.problems) {
        EXPECT_EQ(p.kind, "missing-section");
        EXPECT_EQ(p.line, 0);
        messages.push_back(p.message);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "the file has no <spacecraft> section",
                            "the file has no <dynamics> section", "the file has no <ocp> section",
                            "the file has no <orbit> section",
                            "the file has no <target> section"}));
    // Without an ocp section its parts are not read.
    std::string text = edited("<ocp objective=\"MIN TIME\">", "<settings>");
    // 6 is the length of "</ocp>". Both tags of the ocp become <settings>, and kSound is otherwise
    // unchanged.
    text.replace(text.find("</ocp>"), 6, "</settings>");
    const Checked parts = readChecked("no_ocp", text);
    std::string kinds;
    for (const XmlProblem& p : parts.problems) kinds += p.kind + " " + p.message + "\n";
    EXPECT_EQ(kinds,
              "missing-section the file has no <ocp> section\n"
              "unknown-element line 14: <settings> is not an element of a problem file\n"
              "unread-element line 15: <initguess> is not read: it is read only in a file with "
              "an <ocp> section\n"
              "unread-element line 25: <terminal_constraint> is not read: it is read only in a "
              "file with an <ocp> section\n"
              "unread-element line 26: <solver> is not read: it is read only in a file with an "
              "<ocp> section\n");
    // With an ocp section its parts are needed.
    std::string bare = kSound;
    // Replaces everything from "<ocp objective" to the end of "</ocp>" (+6) with an empty ocp.
    bare.replace(bare.find("<ocp objective"), bare.find("</ocp>") + 6 - bare.find("<ocp objective"),
                 "<ocp objective=\"MIN TIME\"/>");
    const Checked empty = readChecked("empty_ocp", bare);
    ASSERT_EQ(empty.problems.size(), 3u) << describe(empty.problems);
    EXPECT_EQ(empty.problems[2].kind, "missing-section");
    EXPECT_EQ(empty.problems[2].message,
              "line 14: the file has an <ocp> but no <solver> section");
}

// One thousand nested <g> around <dynamics> give a single unknown-element problem for the
// outermost g. Nothing below it is listed, yet the dynamics inside is still read. A <b> inside
// <mass> is part of that item's text and is not listed either.
TEST(CheckedRead, OnlyTheOutermostUnknownElementAndNothingInsideItemsIsListed) {
    // Markup inside an item is part of its text; a wrapper of unknown tags
    // around a section is listed once, the section inside still read.
    std::string deep;
    for (int k = 0; k < 1000; ++k) deep += "<g>";
    // The thousand opening <g> tags go directly before <dynamics>.
    std::string text = edited("<dynamics>", deep + "<dynamics>");
    std::string closing;
    for (int k = 0; k < 1000; ++k) closing += "</g>";
    // 11 is the length of "</dynamics>", so the closing tags follow it.
    text.insert(text.find("</dynamics>") + 11, closing);
    // 17 is the length of "<mass>1000</mass>".
    text.replace(text.find("<mass>1000</mass>"), 17, "<mass><b>1000</b></mass>");
    const Checked r = readChecked("wrapped", text);
    // Exactly one problem: neither the inner g tags nor the <b> inside the mass are listed.
    ASSERT_EQ(r.problems.size(), 1u) << describe(r.problems);
    EXPECT_EQ(r.problems[0].kind, "unknown-element");
    EXPECT_EQ(r.problems[0].element, "g");
    EXPECT_EQ(r.problems[0].suggestion, "");
    // The mu of kSound is still read from inside the thousand g levels.
    EXPECT_DOUBLE_EQ(r.definition.mu, 3.986004418e14);
    EXPECT_DOUBLE_EQ(r.definition.spacecraft.mass, 1000.0);
}

// 250 unknown elements exceed the cap. The list stops at kMaxXmlProblems entries and adds one
// too-many entry counting the rest.
TEST(CheckedRead, ListIsCappedWithACountOfTheRest) {
    // Each name is distinct (x0 to x249), and each produces one unknown-element problem.
    std::string many;
    for (int k = 0; k < 250; ++k) many += "<x" + std::to_string(k) + "/>";
    const Checked r = readChecked("many", edited("</output>", "</output>" + many));
    ASSERT_EQ(r.problems.size(), kMaxXmlProblems + 1);
    EXPECT_EQ(r.problems.back().kind, "too-many");
    // 250 problems with 150 unlisted means 100 were listed.
    EXPECT_EQ(r.problems.back().message, "150 more problems are not listed");
}

// A parse error becomes a parse-error problem whose line is where the parser stopped, and whose
// message starts with line and column. A refused entity becomes a single parse-error at the
// declaration's line. An empty name adds "no file named" and returns false.
TEST(CheckedRead, ParseErrorsAndRefusedEntitiesAreProblems) {
    const Checked broken = readChecked("broken", "<problem>\n<dynamics><mu>1</mu>\n</problem>");
    ASSERT_FALSE(broken.problems.empty());
    EXPECT_EQ(broken.problems[0].kind, "parse-error");
    EXPECT_EQ(broken.problems[0].line, 3);
    EXPECT_EQ(broken.problems[0].message.rfind("line 3, column ", 0), 0u)
        << broken.problems[0].message;

    const Checked entity =
        readChecked("entity", "<!DOCTYPE p [\n<!ENTITY e \"1\">]>\n<p><mu>&e;</mu></p>");
    ASSERT_EQ(entity.problems.size(), 1u) << describe(entity.problems);
    EXPECT_EQ(entity.problems[0].kind, "parse-error");
    EXPECT_EQ(entity.problems[0].line, 2);
    EXPECT_NE(entity.problems[0].message.find("declares the entity 'e'"), std::string::npos);

    XmlProblems none;
    LtProblemDefinition d;
    LtProblemContext_ c;
    // The only problem is that no file was named.
    EXPECT_FALSE(readProblemContextFile("", d, c, &none));
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].message, "no file named");
}

}  // namespace

namespace {

TEST(CheckedRead, AnOrbitTheLibraryRefusesEndsTheReadAsAProblem) {
    // 1e999 is beyond the range of a double, which yields the bad-number problem before the
    // library's refusal.
    const std::string target = "<target type=\"EQUINOCTIAL\"><sma>42164000</sma><ex>1e999</ex>"
                               "<ey>0</ey><hx>0</hx><hy>0</hy></target>";
    std::string text = kSound;
    const std::size_t from = text.find("<target");
    // Replaces the whole Keplerian target, through the end of "</target>" (+9), with the
    // equinoctial one.
    text.replace(from, text.find("</target>") + 9 - from, target);
    // The plain read lets the library's exception out, as it always has.
    LtProblemDefinition d;
    LtProblemContext_ c;
    const std::string path = writeFile("refused_orbit_plain", text);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The plain read with no problem list lets the library's exception escape.
    EXPECT_THROW(readProblemContextFile(path, d, c), QuorvelLibException);
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    std::remove(path.c_str());
    // The same text read with a problem list.
    const Checked r = readChecked("refused_orbit", text);
    // refused shows the library's exception was caught, not an LtException.
    EXPECT_TRUE(r.refused);
    ASSERT_EQ(r.problems.size(), 2u) << describe(r.problems);
    EXPECT_EQ(r.problems[0].kind, "bad-number");
    EXPECT_EQ(r.problems[1].kind, "bad-value");
    EXPECT_EQ(r.problems[1].line, 40);
    EXPECT_EQ(r.problems[1].message.rfind("line 40: <target> is not an orbit the library can build",
                                          0),
              0u);
}

}  // namespace
