// Console output of NLEQ1 on a small fixed problem, checked line by line
// against the printf formats of the monitor, the solution output and the
// statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "NewtonTestUtil.h"
#include "Problems.h"

using namespace newton_test;

namespace {

// Pairs a one-letter code with the printf format of a line NLEQ1 prints; many formats share '#',
// and classify treats them all as one class.
struct Fmt {
    char code;
    const char* format;
};

// Every line NLEQ1 can print in these runs, with a one-letter code.
const std::vector<Fmt>& formats() {
    // Built once on first call. Codes are unique except '#', so a line's code names exactly one
    // format unless it is '#'.
    static const std::vector<Fmt> f = {
        {'B', "   N L E Q 1  *****  V e r s i o n  2 . 3 ***"},
        {'b', " Newton-Method for the solution of nonlinear systems"},
        {'R', " Real    Workspace declared as %9d is used up to %9d (%5.1f percent)"},
        {'I', " Integer Workspace declared as %9d is used up to %9d (%5.1f percent)"},
        {'N', " N = %4d"},
        {'P', " Prescribed relative %10.2g"},
        {'J', " The Jacobian is supplied by a user subroutine"},
        {'F', " The Jacobian will be stored in full"},
        {'S', " Automatic row scaling of the Jacobian is allowed"},
        {'K', " Rank-1 updates are inhibited"},
        {'L', " Problem is specified as being highly nonlinear"},
        {'D', " Bounded damping strategy is off"},
        {'M', " Maximum permitted number of iteration steps : %6d"},
        {'1', " Starting value for damping factor FCSTART = %9.2g"},
        {'2', " Minimum allowed damping factor    FCMIN   = %9.2g"},
        {'3', " Rank-1 updates decision parameter SIGMA   = %9.2g"},
        {'H', "******************************************************************"},
        {'h', "        It        Normf           Normx         Damp.Fct.   New"},
        {'m', "      %4d     %10.3g      %10.3g                 %2d"},
        {'f', "      %4d     %10.3g      %10.3g      %7.5f    %2d"},
        {'t', "      %4d     %10.3g    %c %10.3g      %7.5f"},
        {'O', " Solution of nonlinear system of equations obtained within %3ld iteration steps"},
        {'A', " Achieved relative accuracy %10.3g"},
        {'T', "   ******  Statistics *  %8s *******"},
        {'i', "   ***  Newton iterations :  %7ld  ***"},
        {'c', "   ***  Corrector steps   :  %7ld  ***"},
        {'r', "   ***  Rejected rk-1 st. :  %7ld  ***"},
        {'j', "   ***  Jacobian eval.    :  %7ld  ***"},
        {'e', "   ***  Function eval.    :  %7ld  ***"},
        {'x', "   ***  ...  for Jacobian :  %7ld  ***"},
        {'E', "   *************************************"},
        // solution output
        {'s', "  Start data:"},
        {'n', "  N = %5d"},
        {'o', "  Format: iteration-number, (x[I],i=1,...N)  Normf , Normx "},
        {'a', "  Initial data:"},
        {'k', " %5ld"},
        {'v', "            %18.10f %18.10f "},
        {'l', "            %18.10g %18.10g"},
        {'d', "  Intermediate data:"},
        {'z', "  Solution data:"},
        {'Z', "  End data:"},
        // levels 4 to 6
        {'#', " +++ aposteriori estimate +++"},
        {'#', " FCCOR  = %18.10g  FC     = %18.10g"},
        {'#', " DMYCOR = %18.10g  FCNUMP = %18.10g"},
        {'#', " FCDNM  = %18.10g"},
        {'#', " ++++++++++++++++++++++++++++"},
        {'#', " +++ apriori estimate +++', "},
        {'#', " FCPRI  = %18.10g  FC     = %18.10g"},
        {'#', " FCA    = %18.10g  DMYPRI = %18.10g"},
        {'#', " FCNUMP = %18.10g  FCDNM  = %18.10g"},
        {'#', " ++++++++++++++++++++++++"},
        {'#', " ** ICONV: %d  ALPHA: %9.2f"},
        {'#', "    CONST-ALPHA: %9.2f  CONST-LIN: %9.2f **"},
        {'#', " ** ALPHA-POST: %9.2f CHECK: %9.2f*************************"},
        {'#', " +++ corrector computation +++"},
        {'#', " DMYCOR = %18.10g  FCNUMK = %18.10g"},
        {'#', " FCDNM  = %18.10g  FCA    = %18.10g"},
        {'#', " +++++++++++++++++++++++++++++"},
        {'#', " +++ corrector setting 1 +++"},
        {'#', " +++ corrector setting 2 +++"},
        {'#', " FC     = %18.10g"},
        {'#', " +++++++++++++++++++++++++++"},
        {'#', " *** incr. rest. act. (a prio) ***"},
        {'#', " *** decr. rest. act. (a prio) ***"},
        {'#', " "},
        {'#', " ++++++++++++++++++++++++++++++++++++++++++"},
        {'#', "      X-components   Scaling-components    "},
        {'#', "  %18.10f   %18.10f"},
    };
    return f;
}

// Code of the one format the line matches ('?' for none, '!' for several
// formats with different codes).
char classify(const std::string& line) {
    // Each format is turned into a regex by formatRegex and compiled only on the first call, since
    // classify runs on every captured line and building std::regex objects is costly.
    static std::vector<std::pair<char, std::regex>> compiled = [] {
        std::vector<std::pair<char, std::regex>> c;
        for (const auto& f : formats()) c.emplace_back(f.code, std::regex(formatRegex(f.format)));
        return c;
    }();
    // Every entry is tried, not just the first match, so a line matching two different codes
    // yields '!'; two '#' formats matching the same line still give '#'.
    char found = '?';
    for (const auto& [code, re] : compiled) {
        if (std::regex_match(line, re)) {
            if (found != '?' && found != code) return '!';
            found = code;
        }
    }
    return found;
}

// One captured run: codes holds one character per captured line, so codes[i] classifies lines[i].
// problem points at the caller's LambdaProblem, whose call counters checkStatistics reads, so that
// object must outlive the MonitorRun.
struct MonitorRun {
    int ierr;
    std::vector<std::string> lines;
    std::string codes;
    LambdaProblem* problem;
};

// Rosenbrock, highly nonlinear class, analytic Jacobian: a damped start and
// quadratic convergence at the end.
MonitorRun runRosenbrock(int mprmon, int mprsol, LambdaProblem& p) {
    TestSystem s = rosenbrock();
    NleqOptions o;
    o.MPRMON = mprmon;
    o.MPRSOL = mprsol;
    // MPRERR 2, NONLIN 3 and JACGEN 1 match the 'L' and 'J' option lines the level tests expect in
    // the banner.
    o.MPRERR = 2;
    o.NONLIN = 3;
    o.JACGEN = 1;
    std::vector<double> x = s.start, xscal{1.0, 1.0};
    // Capture brackets only the solver call, so lines hold nothing but NLEQ1's own output.
    startCapture();
    const int ierr = p.nleq1(2, x.data(), xscal.data(), 1e-10, o);
    MonitorRun r{ierr, splitLines(endCapture()), "", &p};
    // codes is built after capture ends, one classify result per line, in order.
    for (const auto& l : r.lines) r.codes += classify(l);
    return r;
}

// Returns the last signed run of digits on the line, e.g. 12 for "   ***  Newton iterations :
// 12  ***"; a line without digits gives -1.
long lastNumber(const std::string& line) {
    std::smatch m;
    std::regex re("(-?[0-9]+)[^0-9]*$");
    return std::regex_search(line, m, re) ? std::stol(m[1]) : -1;
}

// Returns the first signed integer on the line; on a monitor line that is the leading %4d
// iteration number, e.g. 3 for "         3     ...". No digits gives -1.
long firstNumber(const std::string& line) {
    std::smatch m;
    std::regex re("-?[0-9]+");
    return std::regex_search(line, m, re) ? std::stol(m[0]) : -1;
}

// Failure text: the code string first, then every captured line, so a mismatch in the code
// sequence can be traced to the printed text.
std::string dump(const MonitorRun& r) {
    std::string s = r.codes + "\n";
    for (const auto& l : r.lines) s += l + "\n";
    return s;
}

// Statistics lines agree with the callbacks actually made.
void checkStatistics(const MonitorRun& r) {
    // Counters whose line is absent are read through operator[] below and so count as 0.
    std::map<char, long> stat;
    for (size_t i = 0; i < r.lines.size(); ++i) {
        const char c = r.codes[i];
        // Only the six counter lines i, c, r, j, e and x are read, each by its final integer.
        if (std::string("icrjex").find(c) != std::string::npos) stat[c] = lastNumber(r.lines[i]);
    }
    EXPECT_EQ(stat['j'], r.problem->jacCalls);
    // The solver's evaluations split into ordinary ones and those spent on Jacobians; together
    // they must equal the FCN callbacks the problem counted.
    EXPECT_EQ(stat['e'] + stat['x'], r.problem->fcnCalls);
    // With JACGEN 1 the Jacobian comes from the user routine, so no evaluation goes to
    // differences.
    EXPECT_EQ(stat['x'], 0);  // user Jacobian
    EXPECT_EQ(stat['r'], 0);
    // %8s right-aligns the name: "NLEQ1" gets three leading spaces, which with the two after "*"
    // give five.
    EXPECT_EQ(r.lines[r.codes.find('T')], "   ******  Statistics *     NLEQ1 *******");
    // The solution line counts the same iterations as the statistics.
    const size_t o = r.codes.find('O');
    ASSERT_NE(o, std::string::npos);
    // The iteration count in the 'O' line must equal the Newton iterations of the statistics.
    EXPECT_EQ(lastNumber(r.lines[o]), stat['i']);
}

}  // namespace

TEST(Nleq1Monitor, LevelOnePrintsBannerOptionsResultAndStatistics) {
    TestSystem s = rosenbrock();
    LambdaProblem p(s.f, s.j);
    const MonitorRun r = runRosenbrock(1, 0, p);
    ASSERT_EQ(r.ierr, 0);
    // Level 1 prints banner, workspace, option lines, summary and statistics, but neither the
    // FCSTART/FCMIN/SIGMA lines nor any iteration table.
    EXPECT_EQ(r.codes, "BbRINPJFSKLDMOATicrjexE") << dump(r);
    // The percentage is used over declared: 88 / 250 = 35.2 percent, and 50 / 57 gives 87.7 for
    // the integer line.
    EXPECT_EQ(r.lines[2], " Real    Workspace declared as       250 is used up to        88 ( 35.2 percent)");
    EXPECT_EQ(r.lines[3], " Integer Workspace declared as        57 is used up to        50 ( 87.7 percent)");
    EXPECT_EQ(r.lines[4], " N =    2");
    EXPECT_EQ(r.lines[5], " Prescribed relative      1e-10");
    EXPECT_EQ(r.lines[12], " Maximum permitted number of iteration steps :     50");
    checkStatistics(r);
}

TEST(Nleq1Monitor, LevelTwoAddsOneLinePerIteration) {
    TestSystem s = rosenbrock();
    LambdaProblem p(s.f, s.j);
    const MonitorRun r = runRosenbrock(2, 0, p);
    ASSERT_EQ(r.ierr, 0);
    // Level 2 adds the three damping parameters, the table header, one 'm' line and then at least
    // one 'f' line, one line per iteration.
    EXPECT_TRUE(std::regex_match(r.codes, std::regex("BbRINPJFSKLDM123Hhmf+OATicrjexE"))) << dump(r);
    // Indices 13 to 15 are the codes 1, 2, 3 right after 'M'; %9.2g prints 1e5 as "1e+05".
    EXPECT_EQ(r.lines[13], " Starting value for damping factor FCSTART =      0.01");
    EXPECT_EQ(r.lines[14], " Minimum allowed damping factor    FCMIN   =    0.0001");
    EXPECT_EQ(r.lines[15], " Rank-1 updates decision parameter SIGMA   =     1e+05");
    // Iteration numbers count up from 0; the last line is the solution.
    long expected = 0;
    // Both table forms start with the iteration number, which must read 0, 1, 2, ... with no gap.
    for (size_t i = 0; i < r.lines.size(); ++i)
        if (r.codes[i] == 'm' || r.codes[i] == 'f') {
            EXPECT_EQ(firstNumber(r.lines[i]), expected++) << r.lines[i];
        }
    const size_t o = r.codes.find('O');
    // expected has been incremented past the last table line, so expected - 1 is the last printed
    // iteration number.
    EXPECT_EQ(lastNumber(r.lines[o]), expected - 1);
    // The first iteration starts with the damping factor FCSTART; the last
    // accepted ones take full steps.
    EXPECT_NE(r.lines[r.codes.find('f')].find(" 0.01000     0"), std::string::npos) << dump(r);
    // o - 1 is the last table line, directly before the solution line.
    EXPECT_NE(r.lines[o - 1].find(" 1.00000     0"), std::string::npos) << dump(r);
    checkStatistics(r);
}

TEST(Nleq1Monitor, LevelThreeAddsTrialLines) {
    TestSystem s = rosenbrock();
    LambdaProblem p(s.f, s.j);
    const MonitorRun r = runRosenbrock(3, 0, p);
    ASSERT_EQ(r.ierr, 0);
    // Level 3 puts 't' trial lines after each 'm' iteration line; the last iteration may print no
    // trial line before the final 'm'.
    EXPECT_TRUE(std::regex_match(r.codes, std::regex("BbRINPJFSKLDM123Hh(mt+)*mt*mOATicrjexE"))) << dump(r);
    // Each iteration: its monitor line, then trial lines; the accepted trial
    // carries the next iteration number.  The converging trial of the last
    // iteration prints no trial line: the final monitor line follows.
    long it = -1;
    for (size_t i = 0; i < r.lines.size(); ++i) {
        if (r.codes[i] == 'm') {
            EXPECT_EQ(firstNumber(r.lines[i]), it + 1);
            it = firstNumber(r.lines[i]);
        }
        if (r.codes[i] == 't') {
            // Column 29 holds the %c marker: six spaces, %4d, five spaces, %10.3g and four spaces
            // take 6 + 4 + 5 + 10 + 4 = 29 characters.
            const char marker = r.lines[i][29];
            EXPECT_TRUE(marker == '*' || marker == '+') << r.lines[i];
            // codes[i + 1] exists because the asserted pattern never ends with 't'.
            if (r.codes[i + 1] == 'm') {
                EXPECT_EQ(firstNumber(r.lines[i]), it + 1) << r.lines[i];
            }
        }
    }
    // One FCN call per trial line, plus the start and the converging trial.
    const long trials = std::count(r.codes.begin(), r.codes.end(), 't');
    // E.g. 7 trial lines must go with 9 FCN calls.
    EXPECT_EQ(trials + 2, p.fcnCalls);
    checkStatistics(r);
}

TEST(Nleq1Monitor, SolutionOutputBlocks) {
    TestSystem s = rosenbrock();
    LambdaProblem p(s.f, s.j);
    const MonitorRun r = runRosenbrock(0, 2, p);
    ASSERT_EQ(r.ierr, 0);
    // MPRSOL 2 prints the headers s, n, o and a, the initial k-v-l block, then 'd' with one k-v-l
    // block per intermediate iterate, then 'z' with the solution block and 'Z'.
    EXPECT_TRUE(std::regex_match(r.codes, std::regex("snoakvld(kvl)+zkvlZ"))) << dump(r);
    EXPECT_EQ(r.lines[1], "  N =     2");
    // %5ld of iteration 0, the initial block.
    EXPECT_EQ(r.lines[4], "     0");
    // The Rosenbrock start (-1.2, 1) in %18.10f, each value followed by a space.
    EXPECT_EQ(r.lines[5], "            " "     -1.2000000000 " "      1.0000000000 ");
    // Counting back from the end, Z and the 'l' line come after the solution values, which must be
    // (1, 1).
    EXPECT_EQ(r.lines[r.lines.size() - 3], "            " "      1.0000000000 " "      1.0000000000 ");
    // Level 1 prints only the initial block and the final block.
    LambdaProblem p1(s.f, s.j);
    const MonitorRun r1 = runRosenbrock(0, 1, p1);
    // Without the 'd' header and every intermediate block.
    EXPECT_EQ(r1.codes, "snoakvlzkvlZ") << dump(r1);
}

TEST(Nleq1Monitor, HigherLevelsPrintOnlyKnownLines) {
    TestSystem s = rosenbrock();
    for (int level : {4, 5, 6}) {
        LambdaProblem p(s.f, s.j);
        const MonitorRun r = runRosenbrock(level, 0, p);
        ASSERT_EQ(r.ierr, 0);
        // At levels 4 to 6 every line must match exactly one code; a '?' or '!' anywhere fails.
        EXPECT_EQ(r.codes.find_first_of("?!"), std::string::npos) << "level " << level << "\n" << dump(r);
        // Level 4 is checked only for unknown lines; '#' lines are required from level 5.
        if (level >= 5) {
            EXPECT_NE(r.codes.find('#'), std::string::npos);
        }
    }
}
