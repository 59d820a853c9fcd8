// The trajectory table in memory holds, sample by sample, the values the
// trajectory file prints: each value formatted as its file column equals the
// file's text.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "OutputTestSupport.h"
#include "dynamics/OptimalControl.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "output/TrajectoryTable.h"

using namespace outtest;

namespace {

// Splits on whitespace, so the padding of fixed-width columns drops away and each column becomes
// one token.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> t;
    std::istringstream in(line);
    std::string w;
    while (in >> w) t.push_back(w);
    return t;
}

std::string formatted(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return tokens(buf).at(0);
}

struct TableCase {
    DYNAMICALMODEL_TYPE format;
    bool costates;
};

// Each parameter is one output format, with or without the costate columns.
class TrajectoryTableVsFile : public ::testing::TestWithParam<TableCase> {};

TEST_P(TrajectoryTableVsFile, SameValuesAsTheFile) {
    const TableCase c = GetParam();
    // An averaged transfer in scaled units, steered by the minimum-time law.
    TDynamicsAveragedEquinoctial dyn(398600.4418e9, 1.08263e-3, 6378137.0,
                                     ThrusterData(0.5, 30000.0));
    dyn.SetScaling(42164e3, 42164e3, 1500.0);
    MinTimeOptimalControl law(&dyn, 0);
    StateNumericalPropagator p(&dyn, &law, 51);
    p.setPointsPerRevolution(13);
    double y[16] = {};
    y[0] = 7000.0 / 42164.0;
    y[1] = 0.01;
    y[3] = 0.2;
    y[4] = 0.05;
    y[6] = 1.0;
    y[7] = 1.0;
    y[8] = 0.02;
    y[10] = -0.3;
    y[13] = -1.0;
    y[14] = 0.3;
    double units[5];
    dyn.GetScales(units);
    // The column scales are built from the dynamics' own scales, so the table and the file convert
    // every sample by the same factors.
    const double ls = units[0], ts = units[2] * units[4] / 0.5, ms = units[2], invL = 1.0 / units[3];

    // the file and the table listen to the same propagation
    const TrajectoryColumns columns(p, c.format, c.costates, ls, ts, ms, invL);
    // The writer, the table and the recorder are all sinks of one propagator, so each receives the
    // same samples in the same order.
    TrajectoryWriter writer(columns);
    TrajectoryTable again(columns);
    SampleRecorder samples;
    const std::string path = tempPath("table_" + std::to_string(c.format) + (c.costates ? "c" : ""));
    ASSERT_TRUE(writer.open(path));
    p.addSampleSink(&writer);
    p.addSampleSink(&again);
    p.addSampleSink(&samples);
    ASSERT_EQ(p.propagateState(0.0, y, 1.0, c.format), 1);
    ASSERT_TRUE(writer.finish());
    ASSERT_GT(samples.sampleCount(), 50u);

    const std::vector<std::string> lines = splitLines(readFile(path));
    const int n = again.columns().count();
    ASSERT_EQ(again.rows(), samples.sampleCount());
    // The file holds two header lines, one line per table row, then two closing lines.
    ASSERT_EQ(lines.size(), 2 + again.rows() + 2);
    ASSERT_EQ(again.values().size(), again.rows() * static_cast<std::size_t>(n));
    // One printf format per column: time, then six elements and mass, then seven costates when
    // present, then throttle and the five control columns; that is 14 columns without costates and
    // 21 with them.
    std::vector<const char*> formats{"%17.11f"};
    for (int k = 0; k < 7; ++k) formats.push_back("%21.15g");
    if (c.costates)
        for (int k = 0; k < 7; ++k) formats.push_back("%17.11g");
    for (int k = 0; k < 6; ++k) formats.push_back("%12.8f");
    ASSERT_EQ(formats.size(), static_cast<std::size_t>(n));
    for (std::size_t r = 0; r < again.rows(); ++r) {
        const std::vector<std::string> t = tokens(lines[2 + r]);
        ASSERT_EQ(t.size(), static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(formatted(formats[k], again.values()[r * n + k]), t[k]) << r << " " << k;
    }
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Formats, TrajectoryTableVsFile,
                         ::testing::Values(TableCase{D_KEPLERIAN, true}, TableCase{D_CARTESIAN, false},
                                           TableCase{D_EQUINOCTIAL, true},
                                           TableCase{D_EQUINOCTIAL_SMA, false}));

// takeValues moves the rows out and leaves the table empty; 9 columns are the equinoctial layout
// without costates or control law.
TEST(TrajectoryTable, HandsItsValuesOver) {
    FakeDynamics dyn;
    StateNumericalPropagator p(&dyn, nullptr, 51);
    TrajectoryTable table(TrajectoryColumns(p, D_EQUINOCTIAL, false, 1.0, 1.0, 1.0, 1.0));
    p.addSampleSink(&table);
    double y[16] = {};
    y[0] = 1.0;
    y[6] = 1.0;
    ASSERT_EQ(p.propagateState(0.0, y, 1.0, D_EQUINOCTIAL), 1);
    const std::size_t rows = table.rows();
    ASSERT_GT(rows, 2u);
    const std::vector<double> values = table.takeValues();
    EXPECT_EQ(values.size(), rows * 9u);
    EXPECT_EQ(table.rows(), 0u);
    EXPECT_TRUE(table.values().empty());
}

TEST(TrajectoryTable, ABufferIsNeverOverrun) {
    FakeDynamics dyn;
    StateNumericalPropagator p(&dyn, nullptr, 51);
    p.setPointsPerRevolution(10);
    // The table gets an outside buffer of 5 rows of 9 columns; the tenth row is a guard filled
    // with 7.0 that must stay untouched.
    std::vector<double> buffer(5 * 9 + 9, 7.0);  // room for 5 rows, and a guard row
    TrajectoryTable table(TrajectoryColumns(p, D_EQUINOCTIAL, false, 1.0, 1.0, 1.0, 1.0),
                          buffer.data(), 5);
    p.addSampleSink(&table);
    double y[16] = {};
    y[0] = 1.0;
    y[6] = 1.0;
    testing::internal::CaptureStdout();
    // With 10 points per revolution the propagation yields more than 5 samples, so the table must
    // raise an LtException rather than write past its 5 rows.
    EXPECT_THROW(p.propagateState(0.0, y, 1.0, D_EQUINOCTIAL), LtException);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(table.rows(), 5u);
    for (int k = 45; k < 54; ++k) EXPECT_EQ(buffer[k], 7.0);
    // Index 8 is the ninth column of row 0, the throttle.
    EXPECT_EQ(buffer[8], 1.0);  // throttle of the first row
}

}  // namespace
