/*
 * Propagates a converged coplanar LEO-to-GEO spiral through propagate and its in-memory variants,
 * checking final states and trajectory files against closed-form values. The Coplanar fixture
 * supplies the definition, the solved guess held in the context and a six-entry scale array that
 * each call receives; readRows parses a written file back for comparison. propagate returns 1 when
 * the integration completes and 0 when it fails, and reports file trouble in its printout and in
 * an optional OutputFileStatus without failing the propagation. propagateTrajectory takes the
 * unknowns explicitly, returns the same rows in memory or fills a caller's buffer sized through
 * one callback, and throws its failures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orbit/State.h"
#include "problem/PropagateDriver.h"

namespace {

constexpr double MU = 398600.4418e9;

// The converged coplanar LEO (7000 km) to GEO transfer of a 1000 kg
// spacecraft with 0.5 N at Isp 3000 s, in the units of its solution.
struct Coplanar : testing::Test {
    LtProblemDefinition definition;
    LtProblemContext_ context;
    // Turns the solution's scaled values into physical ones; FinalStateAndFileAreInPhysicalUnits
    // divides the longitude guess by scale[3] to get radians.
    double scale[6];

    void SetUp() override {
        definition.mu = MU;
        definition.radius = 6378137.0;
        definition.spacecraft = SpacecraftData("sc", ThrusterData(0.5, 3000 * 9.80665), 1000.0);
        definition.state0 = State(7000e3, 0, 0, 0, 0, 0, nullptr, MU);
        definition.state0.mass = 1000.0;
        // The converged unknowns: the sixth argument, 8.41..., is the duration echoed as thetaf,
        // and the seventh lands in initguess[5], which is why the x arrays below hold -1.349... at
        // index 5 and 8.41... last.
        context.setInitialGuess(6.349352891473313, 0, 0, 0, 0, 8.413966787161078,
                                -1.349146462790896);
        // Distance unit 42164 km and mass unit 1000 kg; vu, the circular speed at du, is about
        // 3074.7 m/s.
        const double du = 42164e3, mUnit = 1000.0;
        const double vu = std::sqrt(MU / du);
        // ft = (0.5 N / 1000 kg) / (MU / du^2), the thrust acceleration over the gravity at du,
        // about 5e-4 / 0.2242 = 0.00223; the last entry, mass times speed over thrust, has the
        // dimension of time (kg m/s / N = s), about 6.15e6 s.
        const double ft = du * du / MU * 0.5 / mUnit;
        const double s[6] = {du, MU, mUnit, ft, vu, mUnit * vu / 0.5};
        for (int k = 0; k < 6; ++k) scale[k] = s[k];
    }
};

// Blank lines and lines starting with % are skipped; each row holds the values read up to the
// first token that is not a number, and a file that cannot be opened yields no rows.
std::vector<std::vector<double>> readRows(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '%') continue;
        std::istringstream ss(line);
        std::vector<double> row;
        double v;
        while (ss >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST_F(Coplanar, FinalStateAndFileAreInPhysicalUnits) {
    context.outputFilename = testing::TempDir() + "propagate_coplanar.txt";
    context.outputFormat = D_KEPLERIAN;
    context.outputNbOfPoints = 4;
    double finalState[16] = {};
    testing::internal::CaptureStdout();
    // With printing off (third argument false) nothing may reach stdout, and 1 means the
    // integration completed.
    const int rc = propagate(definition, context, false, finalState, scale);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rc, 1);
    EXPECT_NEAR(finalState[0], 42164e3, 1.0);  // metres
    // Rocket equation for the closed-form velocity increment of the spiral.
    const double dv = std::sqrt(MU / 7000e3) - std::sqrt(MU / 42164e3);
    // Constant thrust and exhaust speed give the rocket equation: dv is about 7546.0 - 3074.7 =
    // 4471.4 m/s, so mf = 1000 exp(-4471.4 / 29419.95), about 859.0 kg.
    const double mf = 1000.0 * std::exp(-dv / (3000 * 9.80665));
    EXPECT_NEAR(finalState[6], mf, 1e-5);  // kg

    const auto rows = readRows(context.outputFilename);
    // An outputNbOfPoints of 4 still yields more than 1000 rows.
    ASSERT_GT(rows.size(), 1000u);
    const auto& last = rows.back();
    // Burn time is the propellant over the constant mass flow F / g0Isp: about 141 kg / 1.6995e-5
    // kg/s, 8.30e6 s or about 96 days.
    const double tofDays = (1000.0 - mf) / (0.5 / (3000 * 9.80665)) / 86400.0;
    EXPECT_NEAR(last[0], tofDays, 1e-6 * tofDays);    // days
    EXPECT_NEAR(last[1], 42164e3, 1.0);               // semi-major axis, m
    // Cumulated longitude in degrees (the slot accumulates theta times the
    // quadrature weight sum, one to within 1e-9).
    EXPECT_NEAR(last[6], 8.413966787161078 / scale[3] * 180.0 / M_PI, 1e-8 * last[6]);
    EXPECT_NEAR(last[7], mf, 1e-5);                   // mass, kg
}

TEST_F(Coplanar, NoFileNameStillIntegratesAndFillsTheFinalState) {
    double finalState[16] = {};
    testing::internal::CaptureStdout();
    // With printing on and no file name the header still prints but nothing is written; format=4
    // echoes the context's default outputFormat.
    const int rc = propagate(definition, context, true, finalState, scale);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out.find("Writing trajectory to file"), std::string::npos);
    EXPECT_EQ(out.rfind("Propagating: theta0=0. thetaf=8.413967, format=4\nS0 = [", 0), 0u);
    EXPECT_NEAR(finalState[0], 42164e3, 1.0);
}

TEST_F(Coplanar, FailedPropagationReportsAndReturnsZero) {
    // A zero start mass makes the dynamics throw; propagate catches it, prints both messages and
    // returns 0.
    definition.state0.mass = 0.0;
    context.outputFilename = testing::TempDir() + "propagate_never_written.txt";
    // Removing any leftover first makes the null fopen below depend on this run alone.
    std::remove(context.outputFilename.c_str());
    double finalState[16] = {};
    testing::internal::CaptureStdout();
    const int rc = propagate(definition, context, false, finalState, scale);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("TDynamicsEquinoctial: mass is zero!\n"), std::string::npos);
    EXPECT_NE(out.find("Exception during propagation\n"), std::string::npos);
    std::FILE* fp = std::fopen(context.outputFilename.c_str(), "r");
    EXPECT_EQ(fp, nullptr);
    if (fp) std::fclose(fp);
}

TEST_F(Coplanar, TrajectoryFileOnAFullDiskIsReported) {
    // The writes fail; the propagation and its final state do not.
    if (std::FILE* probe = std::fopen("/dev/full", "w")) {
        std::fclose(probe);
    } else {
        GTEST_SKIP() << "no /dev/full";
    }
    // /dev/full opens but every write to it fails for lack of space; where it cannot be opened the
    // test was skipped above.
    context.outputFilename = "/dev/full";
    context.outputNbOfPoints = 50;
    double finalState[16] = {};
    testing::internal::CaptureStdout();
    const int rc = propagate(definition, context, false, finalState, scale);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 1);
    // With printing off the failed write is the only output, and rc stays 1 because the
    // integration itself succeeded.
    EXPECT_EQ(out, "   Failed writing solution to file!\n");
    EXPECT_NEAR(finalState[0], 42164e3, 1.0);
}

TEST_F(Coplanar, UnopenableTrajectoryFileIsReportedAfterTheIntegration) {
    // The directory does not exist, so the file cannot be opened; the message must close the
    // output, after the integration's own printing.
    context.outputFilename = testing::TempDir() + "no/such/dir/traj.txt";
    double finalState[16] = {};
    testing::internal::CaptureStdout();
    const int rc = propagate(definition, context, true, finalState, scale);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 1);
    const std::string tail = "Writing trajectory to file\n   Failed writing solution to file!\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_NEAR(finalState[0], 42164e3, 1.0);
}

TEST_F(Coplanar, FailedPropagationLeavesAnEarlierFileOfThatName) {
    // The file is written beside its target as the integration goes and
    // replaces it only when complete: a failed integration leaves the file
    // that was there before as it was.
    context.outputFilename = testing::TempDir() + "propagate_failing.txt";
    {
        // Seed an earlier file whose text must survive the failed run.
        std::ofstream old(context.outputFilename);
        old << "an earlier trajectory\n";
    }
    definition.state0.mass = 0.0;
    testing::internal::CaptureStdout();
    // A null finalState is accepted; rc 0 reports the failed integration.
    EXPECT_EQ(propagate(definition, context, false, nullptr, scale), 0);
    testing::internal::GetCapturedStdout();
    std::ifstream in(context.outputFilename);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "an earlier trajectory\n");
    std::remove(context.outputFilename.c_str());
}

TEST_F(Coplanar, TheCallerLearnsWhetherTheFileWasWritten) {
    // Without /dev/full the full-disk case becomes another no-file case with an empty error.
    std::FILE* probe = std::fopen("/dev/full", "w");
    const bool full = probe != nullptr;
    if (probe) std::fclose(probe);
    struct Case {
        const char* what;
        std::string path;
        bool failPropagation;
        bool written;
        const char* error;  // the start of OutputFileStatus::error
    } cases[] = {
        {"no file asked for", "", false, false, ""},
        {"written", testing::TempDir() + "propagate_status.txt", false, true, ""},
        {"missing directory", testing::TempDir() + "no/such/dir/traj.txt", false, false,
         "could not be opened (No such file or directory)"},
        {"full disk", full ? "/dev/full" : "", false, false, full ? "writing the file failed" : ""},
        {"failed propagation", testing::TempDir() + "propagate_status_failed.txt", true, false,
         "the propagation failed"},
    };
    for (const Case& k : cases) {
        LtProblemDefinition d = definition;
        if (k.failPropagation) d.state0.mass = 0.0;
        context.outputFilename = k.path;
        context.outputNbOfPoints = 5;
        OutputFileStatus status;
        // A stale error must be overwritten, and cleared when nothing goes wrong, so the status
        // reflects this call only.
        status.error = "stale";
        testing::internal::CaptureStdout();
        const int rc = propagate(d, context, false, nullptr, scale, &status);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, k.failPropagation ? 0 : 1) << k.what;
        EXPECT_EQ(status.path, k.path) << k.what;
        EXPECT_EQ(status.requested(), !k.path.empty()) << k.what;
        EXPECT_EQ(status.written, k.written) << k.what;
        // The error is checked by its start only; the missing-directory text carries the system's
        // reason in parentheses.
        EXPECT_EQ(status.error.rfind(k.error, 0), 0u) << k.what << ": " << status.error;
        EXPECT_EQ(status.error.empty(), std::string(k.error).empty()) << k.what;
        // Only a written file is removed; the failed propagation must not have left one behind.
        if (k.written) std::remove(k.path.c_str());
    }
}

TEST_F(Coplanar, TrajectoryInMemoryHoldsTheFileValues) {
    // propagateTrajectory with the unknowns as the guess against the file of
    // the propagate driver: same rows, the values printed as in the file.
    for (DYNAMICALMODEL_TYPE format : {D_KEPLERIAN, D_EQUINOCTIAL, D_CARTESIAN}) {
        context.outputFilename = testing::TempDir() + "propagate_vs_table.txt";
        context.outputFormat = format;
        context.outputNbOfPoints = 3;
        testing::internal::CaptureStdout();
        // propagate writes the file from the context's guess; x then carries that same guess in
        // the order propagateTrajectory reads, the six initguess entries followed by the duration.
        ASSERT_EQ(propagate(definition, context, false, nullptr, scale), 1);
        const double x[7] = {context.initguess[0], context.initguess[1], context.initguess[2],
                             context.initguess[3], context.initguess[4], context.initguess[5],
                             context.initguess_duration};
        // a different guess in the context is ignored: x is what counts
        LtProblemContext_ other = context;
        // other's own guess differs in every entry, so matching rows show x alone drives
        // propagateTrajectory.
        other.setInitialGuess(1, 2, 3, 4, 5, 6, 7);
        const TrajectoryData data = propagateTrajectory(definition, other, x, scale);
        testing::internal::GetCapturedStdout();
        const auto rows = readRows(context.outputFilename);
        // 21 named columns per row, values stored row by row: entry (r, k) sits at r * 21 + k.
        ASSERT_EQ(data.rows, rows.size()) << format;
        ASSERT_EQ(data.names.size(), 21u);
        ASSERT_EQ(data.values.size(), data.rows * data.names.size());
        for (std::size_t r = 0; r < data.rows; ++r) {
            ASSERT_EQ(rows[r].size(), data.names.size());
            // Columns 1 to 7 are printed with 15 significant digits, hence the 1e-14 relative
            // bound; the 1e-300 keeps the bound positive when a value is zero.
            for (std::size_t k = 1; k < 8; ++k) {  // the %21.15g columns
                const double v = data.values[r * data.names.size() + k];
                EXPECT_NEAR(v, rows[r][k], 1e-14 * std::fabs(v) + 1e-300) << format << " " << r;
            }
            // Column 0 is compared with an absolute bound of 6e-12 instead.
            EXPECT_NEAR(data.values[r * data.names.size()], rows[r][0], 6e-12);
        }
        std::remove(context.outputFilename.c_str());
    }
}

TEST_F(Coplanar, TrajectoryInMemoryRaisesItsFailures) {
    // The fixture's guess in propagateTrajectory's order, duration last.
    const double x[7] = {6.349352891473313, 0, 0, 0, 0, -1.349146462790896, 8.413966787161078};
    // An out-of-list format value; both failures below surface as an LtException with the exact
    // message rather than a return code.
    context.outputFormat = static_cast<DYNAMICALMODEL_TYPE>(3);
    testing::internal::CaptureStdout();
    try {
        propagateTrajectory(definition, context, x, scale);
        ADD_FAILURE() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "Unknown trajectory format!");
    }
    context.outputFormat = D_EQUINOCTIAL;
    // A zero mass surfaces as the dynamics' own exception rather than being caught as in
    // propagate.
    definition.state0.mass = 0.0;
    try {
        propagateTrajectory(definition, context, x, scale);
        ADD_FAILURE() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "TDynamicsEquinoctial: mass is zero!");
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(Coplanar, TrajectoryIntoACallersBufferIsCountedFirst) {
    // The buffer variant asks once for the exact room and fills it with the
    // values of the growing variant, bit for bit.
    const double x[7] = {6.349352891473313, 0, 0, 0, 0, -1.349146462790896, 8.413966787161078};
    context.outputNbOfPoints = 7;
    context.outputFormat = D_KEPLERIAN;
    const TrajectoryData grown = propagateTrajectory(definition, context, x, scale);
    std::vector<double> buffer;
    int calls = 0;
    std::vector<std::string> names;
    // The callback receives the row count and column names, returns storage for n * cols values
    // and may be called only once; filling it with -1 first makes any slot left unwritten fail the
    // equality.
    const std::size_t rows = propagateTrajectory(
        definition, context, x, scale, [&](std::size_t n, const std::vector<std::string>& cols) {
            ++calls;
            names = cols;
            buffer.assign(n * cols.size(), -1.0);
            return buffer.data();
        });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rows, grown.rows);
    // An outputNbOfPoints of 7 still gives over 4000 rows, so the single call must already know
    // the full count.
    EXPECT_GT(rows, 4000u);
    EXPECT_EQ(names, grown.names);
    EXPECT_EQ(buffer, grown.values);
}
