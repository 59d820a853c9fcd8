/*
 * Checks writeReport and constraintName. Each writing test sets ctx.reportFilename, fills a
 * definition and a solution, calls writeReport with units built from six scale factors, then reads
 * the file back or checks the return value, the console line and the optional OutputFileStatus.
 * The layout test fixes every character of a default report. The others cover overwriting,
 * out-of-range constraints, destinations that cannot be opened or written, and the extra lines an
 * eclipse model adds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "problem/Report.h"

namespace {
// Reads the whole file into one string. A path that did not open gives an empty string, so a
// failed write shows up as a mismatch rather than an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The name is appended with no separator, so this relies on testing::TempDir() ending in one.
std::string tempPath(const char* name) { return testing::TempDir() + name; }
}  // namespace

TEST(Report, LayoutToTheCharacter) {
    LtProblemContext_ ctx;
    ctx.reportFilename = tempPath("report_layout.txt");
    LtProblemDefinition def;
    def.constraintType = C_SMA_ECC_INC_AOP;
    LtProblemSolution sol;
    const double s4 = 2.5;
    // theta = 6π·s4 ≈ 47.12388980 is printed as given under <theta>. Divided by scale[3] = s4 it
    // becomes the longitude 6π ≈ 18.849556, which is 3.0 revolutions of 2π.
    sol.solution = {{0.1, -0.2, 0.3, -0.4, 0.5, -0.6, 6.0 * M_PI * s4}};
    // The duration, dm and dv are printed with three decimals, so 123.4567 appears as 123.457 and
    // 98.7654 as 98.765.
    sol.duration = 123.4567;
    sol.dmcost = 98.7654;
    sol.dvcost = 4321.0005;
    // The sma keeps three decimals. The tiny e and h components print as zeros that keep their
    // sign (-0.00000000). The last two entries do not appear in the report.
    sol.finalState = {{42164000.1234, 1e-9, -2e-9, 3e-9, -4e-9, 99.0, 900.0}};
    // scale[5] comes out as scale1 in %g style (1234567 → 1.23457e+06), and scale[3] comes out as
    // scale2 (2.5).
    const double scale[6] = {1, 2, 3, s4, 5, 1234567.0};
    writeReport(ctx, def, Units::FromScaleFactors(scale), sol);
    // The objective line comes from the definition's default, since the test never sets it.
    const std::string expected =
        "<solution>\n"
        "   <objective>MIN_TIME</objective>\n"
        "   <constraint>C_SMA_ECC_INC_AOP</constraint>\n"
        "   <longitude unit=rad>18.849556</longitude>\n"
        "   <revs>3.0</revs>\n"
        "   <tof unit=day>123.457</tof>\n"
        "   <dm unit=kg>98.765</dm>\n"
        "   <dv unit=m/s>4321.001</dv>\n"
        "   <unknown>\n"
        "      <lambda_1>0.10000000</lambda_1>\n"
        "      <lambda_2>-0.20000000</lambda_2>\n"
        "      <lambda_3>0.30000000</lambda_3>\n"
        "      <lambda_4>-0.40000000</lambda_4>\n"
        "      <lambda_5>0.50000000</lambda_5>\n"
        "      <lambda_6>-0.60000000</lambda_6>\n"
        "      <theta>47.12388980</theta>\n"
        "   </unknown>\n"
        "   <final_state>\n"
        "      <sma>42164000.123</sma>\n"
        "      <ex>0.00000000</ex>\n"
        "      <ey>-0.00000000</ey>\n"
        "      <hx>0.00000000</hx>\n"
        "      <hy>-0.00000000</hy>\n"
        "   </final_state>\n"
        "   <scale1>1.23457e+06</scale1>\n"
        "   <scale2>2.5</scale2>\n"
        "</solution>\n";
    EXPECT_EQ(slurp(ctx.reportFilename), expected);
}

TEST(Report, UnknownConstraintIsNotAvailableAndFileIsOverwritten) {
    LtProblemContext_ ctx;
    ctx.reportFilename = tempPath("report_overwrite.txt");
    {
        // Fills the path with 5000 '#' characters first. A report that reused the old content
        // instead of truncating it would leave some of them after its closing tag.
        std::ofstream old(ctx.reportFilename);
        old << std::string(5000, '#');
    }
    LtProblemDefinition def;
    // The value 17 lies outside the named constraints, so the report prints N/A instead of
    // failing.
    def.constraintType = static_cast<TerminalConstraintType>(17);
    LtProblemSolution sol;
    const double scale[6] = {1, 1, 1, 1, 1, 1};
    writeReport(ctx, def, Units::FromScaleFactors(scale), sol);
    const std::string text = slurp(ctx.reportFilename);
    EXPECT_NE(text.find("   <constraint>N/A</constraint>\n"), std::string::npos);
    EXPECT_EQ(text.find('#'), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 12), "</solution>\n");
}

TEST(Report, UnopenablePathWritesNothingAndDoesNotThrow) {
    LtProblemContext_ ctx;
    ctx.reportFilename = tempPath("no/such/dir/report.txt");
    LtProblemDefinition def;
    LtProblemSolution sol;
    const double scale[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_NO_THROW(writeReport(ctx, def, Units::FromScaleFactors(scale), sol));
    // Opening the path for reading must fail, which proves no file was created anywhere along the
    // missing directories.
    std::FILE* fp = std::fopen(ctx.reportFilename.c_str(), "r");
    EXPECT_EQ(fp, nullptr);
}

TEST(Report, ConstraintNames) {
    // Indexes 0 to 4 map to the five names in order. A negative index gives N/A, the same text
    // used for an unknown value in the report.
    EXPECT_STREQ(constraintName(0), "C_ENERGY");
    EXPECT_STREQ(constraintName(1), "C_ORBIT");
    EXPECT_STREQ(constraintName(2), "C_SMA_ECC_INC");
    EXPECT_STREQ(constraintName(3), "C_SMA_ECC_INC_AOP");
    EXPECT_STREQ(constraintName(4), "C_SMA_ECC_INC_RAAN");
    EXPECT_STREQ(constraintName(-1), "N/A");
}

TEST(Report, WriteErrorIsReported) {
    // /dev/full opens and fails at the flush, a missing directory does not
    // open: the report says so on the console and returns false.
    if (std::FILE* probe = std::fopen("/dev/full", "w")) {
        std::fclose(probe);
    } else {
        // The write-failure half of this test needs /dev/full, which accepts an open but fails the
        // flush.
        GTEST_SKIP() << "no /dev/full";
    }
    LtProblemContext_ ctx;
    ctx.reportFilename = "/dev/full";
    LtProblemDefinition def;
    LtProblemSolution sol;
    const double scale[6] = {1, 1, 1, 1, 1, 1};
    testing::internal::CaptureStdout();
    // Without a status pointer, failure shows only as the false return and the console line.
    EXPECT_FALSE(writeReport(ctx, def, Units::FromScaleFactors(scale), sol));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "   Failed writing report to file!\n");

    ctx.reportFilename = tempPath("no/such/dir/report.txt");
    testing::internal::CaptureStdout();
    OutputFileStatus status;
    EXPECT_FALSE(writeReport(ctx, def, Units::FromScaleFactors(scale), sol, &status));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "   Failed writing report to file!\n");
    // The open failure keeps the system's reason in parentheses after a fixed prefix.
    EXPECT_EQ(status.error, "could not be opened (No such file or directory)");
    ctx.reportFilename = tempPath("report_ok.txt");
    // The same arguments succeed on a writable path, so the two failures come only from the
    // destinations.
    EXPECT_TRUE(writeReport(ctx, def, Units::FromScaleFactors(scale), sol));
}

// With eclipses the report gains its shadow lines after the velocity
// increment (model, date, the split of the time of flight, the launch-date
// sensitivity) and the eighth unknown; the rest is unchanged.  Without the
// switching terms there is no sensitivity and no eighth unknown.
TEST(Report, EclipseLinesOnlyWithAShadow) {
    LtProblemContext_ ctx;
    ctx.reportFilename = tempPath("report_eclipses.txt");
    LtProblemDefinition def;
    def.constraintType = C_ORBIT;
    def.eclipses.model = ECLIPSE_CONICAL;
    // The departure is printed as a UTC timestamp with milliseconds, so 15.25 s appears as 15.250.
    def.eclipses.departure = CalendarDate{2025, 9, 22, 6, 30, 15.25};
    LtProblemSolution sol;
    sol.solution = {{0.1, -0.2, 0.3, -0.4, 0.5, -0.6, 1.0}};
    sol.duration = 105.1234;
    sol.thrustDuration = 101.0964;
    sol.coastDuration = 4.027;
    sol.timeCostate = 0.18021741;
    sol.launchSensitivity = -0.18021741;
    // With scale[3] = 1, theta = 1.0 prints unchanged and the longitude equals theta.
    const double scale[6] = {1, 2, 3, 1.0, 5, 6};
    writeReport(ctx, def, Units::FromScaleFactors(scale), sol);
    const std::string text = slurp(ctx.reportFilename);
    const std::string shadow =
        "   <dv unit=m/s>0.000</dv>\n"
        "   <eclipses>conical</eclipses>\n"
        "   <departure unit=UTC>2025-09-22T06:30:15.250</departure>\n"
        "   <thrust_time unit=day>101.096</thrust_time>\n"
        "   <coast_time unit=day>4.027</coast_time>\n"
        "   <launch_sensitivity unit=day/day>-0.180217</launch_sensitivity>\n"
        "   <unknown>\n";
    EXPECT_NE(text.find(shadow), std::string::npos) << text;
    EXPECT_NE(text.find("      <theta>1.00000000</theta>\n      <lambda_time>0.18021741</lambda_time>\n"
                        "   </unknown>\n"),
              std::string::npos);
    EXPECT_NE(text.find("   <tof unit=day>105.123</tof>\n"), std::string::npos);

    ctx.reportFilename = tempPath("report_eclipses_simpler.txt");
    // Setting both values to NaN drops the sensitivity line and lambda_time, while the thrust and
    // coast lines stay.
    sol.timeCostate = sol.launchSensitivity = NAN;
    writeReport(ctx, def, Units::FromScaleFactors(scale), sol);
    const std::string simpler = slurp(ctx.reportFilename);
    EXPECT_NE(simpler.find("<coast_time unit=day>4.027</coast_time>\n   <unknown>"), std::string::npos);
    EXPECT_EQ(simpler.find("sensitivity"), std::string::npos);
    EXPECT_EQ(simpler.find("lambda_time"), std::string::npos);
}

TEST(Report, StatusSaysWhetherAndWhyNot) {
    LtProblemContext_ ctx;
    LtProblemDefinition def;
    LtProblemSolution sol;
    // Default-constructed units are enough here, because the test checks only the status and not
    // the numbers.
    const Units units;
    OutputFileStatus status;
    ctx.reportFilename = tempPath("report_status.txt");
    EXPECT_TRUE(writeReport(ctx, def, units, sol, &status));
    EXPECT_TRUE(status.written);
    EXPECT_EQ(status.path, ctx.reportFilename);
    EXPECT_EQ(status.error, "");
    // Removes the file so a stale report cannot satisfy a later run.
    std::remove(ctx.reportFilename.c_str());

    ctx.reportFilename = tempPath("no/such/dir/report.txt");
    EXPECT_FALSE(writeReport(ctx, def, units, sol, &status));
    EXPECT_TRUE(status.failed());
    EXPECT_EQ(status.error, "could not be opened (No such file or directory)");

    if (std::FILE* probe = std::fopen("/dev/full", "w")) {
        std::fclose(probe);
        ctx.reportFilename = "/dev/full";
        testing::internal::CaptureStdout();
        EXPECT_FALSE(writeReport(ctx, def, units, sol, &status));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "   Failed writing report to file!\n");
        EXPECT_TRUE(status.failed());
        // An open failure and a flush failure give different error texts, and both set failed().
        EXPECT_EQ(status.error, "writing the file failed");
    }
}
