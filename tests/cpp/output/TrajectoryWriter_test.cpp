// The trajectory file: headers, column layout, conversions and scaling,
// written as the propagation goes; write errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "OutputTestSupport.h"
#include "dynamics/OptimalControl.h"

using namespace outtest;

namespace {

const std::string KEP_HEADER =
    "%     t (MJD)                   sma[m]                ecc[-]             inc[deg]               "
    "aop[deg]             raan[deg]                 L[deg]             mass[kg]";
const std::string CART_HEADER =
    "%     t (MJD)                  X[DU]              Y[DU]             Z[DU]             Vx[VU]   "
    "          Vy[VU]             Vz[VU]             mass[kg]";
const std::string EQ_HEADER =
    "%     t (MJD)                  p[DU]                ex[-]                 ey[-]                 "
    "hx[-]                 hy[-]                 L[rad]               mass[kg]";
const std::string COST_CART =
    "            lx            ly            lz            lvx            lvy            lvz          "
    "  lm";
const std::string COST_EQ =
    "            lp                lex              ley               lhx                lhy          "
    "     lL                lm   ";
const std::string COST_SMA =
    "             lsma              lex              ley               lhx                lhy         "
    "      lL                lm   ";
const std::string THROTTLE = "          |u|";
const std::string CONTROL = "          uT          uN          uW          psi(deg)          xi(deg)";

// Rates: only the thrust time moves, so every sample holds the same elements.
void timeOnly(double, const double*, double* f) {
    for (int k = 0; k < 16; ++k) f[k] = 0.0;
    f[15] = 1.0;
}

std::vector<double> sampleState() {
    std::vector<double> y(16, 0.0);
    y[0] = 1.5;
    y[1] = 0.1;
    y[2] = -0.05;
    y[3] = 0.02;
    y[4] = 0.03;
    y[5] = 0.7;
    y[6] = 0.9;
    for (int k = 7; k < 14; ++k) y[k] = 0.1 * (k - 6);
    y[14] = 1.0;
    return y;
}

struct HeaderCase {
    const char* name;
    DYNAMICALMODEL_TYPE format;
    int dynamicsType;
    bool costates;
    bool controlLaw;
    std::string expectedTitle;  // second line
};

class TrajectoryHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(TrajectoryHeader, LayoutOfHeaderLinesAndEndMarker) {
    const HeaderCase c = GetParam();
    FakeDynamics dyn(c.dynamicsType);
    dyn.rates = timeOnly;
    MinTimeOptimalControl law(nullptr, 0);
    StateNumericalPropagator p(&dyn, c.controlLaw ? &law : nullptr, 51);
    std::vector<double> y = sampleState();
    if (c.dynamicsType == 4) y[0] = 1.5 * (1 - 0.1 * 0.1 - 0.05 * 0.05);  // p
    const std::string path = tempPath(c.name);
    const FiledRun run = propagateToFile(p, y.data(), 2.0, c.format, path, c.costates);
    ASSERT_EQ(run.rc, 1);
    ASSERT_TRUE(run.written);
    const std::string text = readFile(path);
    const std::vector<std::string> lines = splitLines(text);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "%");
    EXPECT_EQ(lines[1], c.expectedTitle);
    // end marker: an empty line, then %END and a newline
    const std::string tail = "\n\n%END\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // one line per sample, each with its columns
    const std::size_t samples = run.samples.sampleCount();
    EXPECT_EQ(samples, p.sampleCount());
    ASSERT_EQ(lines.size(), 2 + samples + 2);
    const std::size_t columns = 1 + 6 + 1 + (c.costates ? 7 : 0) + 1 + (c.controlLaw ? 5 : 0);
    for (std::size_t k = 0; k < samples; ++k)
        EXPECT_EQ(numbers(lines[2 + k]).size(), columns) << lines[2 + k];
    // the first sample is the initial point at time 0
    EXPECT_EQ(lines[2].substr(0, 17), "    0.00000000000");
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TrajectoryHeader,
    ::testing::Values(
        HeaderCase{"kep_plain", D_KEPLERIAN, 8, false, false, KEP_HEADER + THROTTLE},
        HeaderCase{"kep_full", D_KEPLERIAN, 8, true, true, KEP_HEADER + COST_SMA + THROTTLE + CONTROL},
        HeaderCase{"cart_costates", D_CARTESIAN, 8, true, false, CART_HEADER + COST_SMA + THROTTLE},
        HeaderCase{"cart_law", D_CARTESIAN, 8, false, true, CART_HEADER + THROTTLE + CONTROL},
        HeaderCase{"eq_full", D_EQUINOCTIAL, 8, true, true, EQ_HEADER + COST_SMA + THROTTLE + CONTROL},
        HeaderCase{"eqsma_plain", D_EQUINOCTIAL_SMA, 8, false, false, EQ_HEADER + THROTTLE},
        // the costate titles follow the dynamics, not the format
        HeaderCase{"p_dynamics", D_EQUINOCTIAL, 4, true, false, EQ_HEADER + COST_EQ + THROTTLE},
        HeaderCase{"p_dynamics_kep", D_KEPLERIAN, 4, true, true,
                   KEP_HEADER + COST_EQ + THROTTLE + CONTROL}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(TrajectoryFile, CartesianCostateTitleForCartesianDynamics) {
    // A dynamics of type 2 has a costate title but no conversion: the header
    // is written, then the first sample raises, and the file is dropped.
    FakeDynamics dyn(2);
    dyn.rates = timeOnly;
    StateNumericalPropagator p(&dyn, nullptr, 51);
    std::vector<double> y = sampleState();
    const std::string path = tempPath("cart_dyn");
    std::remove(path.c_str());
    TrajectoryWriter writer(TrajectoryColumns(p, D_CARTESIAN, true, 1.0, 1.0, 1.0, 1.0));
    ASSERT_TRUE(writer.open(path));
    p.addSampleSink(&writer);
    ASSERT_EQ(p.propagateState(0.0, y.data(), 1.0, D_CARTESIAN), 1);
    p.clearSampleSinks();
    EXPECT_EQ(writer.linesWritten(), 0u);
    testing::internal::CaptureStdout();
    try {
        writer.finish();
        ADD_FAILURE() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "Unknown dynamical model!");
    }
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fileExists(path));
}

TEST(TrajectoryFile, FormatWithoutLayoutOrUnwritablePathFails) {
    FakeDynamics dyn;
    dyn.rates = timeOnly;
    std::vector<double> y = sampleState();
    for (int format : {0, 3, 16}) {
        StateNumericalPropagator p(&dyn, nullptr, 51);
        const std::string path = tempPath("bad_format");
        const FiledRun run = propagateToFile(p, y.data(), 1.0,
                                             static_cast<DYNAMICALMODEL_TYPE>(format), path, true);
        EXPECT_FALSE(run.opened) << format;
        EXPECT_FALSE(run.written) << format;
        EXPECT_FALSE(fileExists(path)) << format;
    }
    StateNumericalPropagator p(&dyn, nullptr, 51);
    const FiledRun run =
        propagateToFile(p, y.data(), 1.0, D_EQUINOCTIAL, "/nonexistent-directory/traj.txt", true);
    EXPECT_EQ(run.rc, 1);
    EXPECT_FALSE(run.written);
}

TEST(TrajectoryFile, KeplerianAnglesInDegreesWithoutRangeReduction) {
    // atan2(ey, ex) = -170 deg and raan = 30 deg: the argument of pericentre
    // column shows -200.
    const double d2r = PI / 180.0;
    const double e = 0.2, inc = 50.0 * d2r, raan = 30.0 * d2r, lonPeri = -170.0 * d2r;
    FakeDynamics dyn;
    dyn.rates = timeOnly;
    StateNumericalPropagator p(&dyn, nullptr, 51);
    std::vector<double> y(16, 0.0);
    y[0] = 2.0;
    y[1] = e * std::cos(lonPeri);
    y[2] = e * std::sin(lonPeri);
    y[3] = std::tan(inc / 2) * std::cos(raan);
    y[4] = std::tan(inc / 2) * std::sin(raan);
    y[5] = 7.5;  // cumulated longitude beyond one revolution
    y[6] = 0.8;
    const std::string path = tempPath("kep_angles");
    const FiledRun run =
        propagateToFile(p, y.data(), 1.0, D_KEPLERIAN, path, false, 1000.0, 1.0, 500.0, 1.0);
    ASSERT_EQ(run.rc, 1);
    ASSERT_TRUE(run.written);
    const std::vector<std::string> lines = splitLines(readFile(path));
    const std::vector<double> v = numbers(lines[2]);
    ASSERT_EQ(v.size(), 9u);
    EXPECT_NEAR(v[1], 2000.0, 1e-9);    // a * lengthScale
    EXPECT_NEAR(v[2], e, 1e-14);
    EXPECT_NEAR(v[3], 50.0, 1e-12);     // inclination
    EXPECT_NEAR(v[4], -200.0, 1e-12);   // argument of pericentre, not +160
    EXPECT_NEAR(v[5], 30.0, 1e-12);     // raan
    EXPECT_NEAR(v[6], 7.5 * 180.0 / PI, 1e-10);  // cumulated longitude, not reduced
    EXPECT_NEAR(v[7], 400.0, 1e-12);    // mass * massScale
    EXPECT_EQ(v[8], 1.0);               // throttle
    std::remove(path.c_str());
}

TEST(TrajectoryFile, ScalingOfTimeLongitudeAndMass) {
    // tau = x, L = 2 pi x: with timeScale T the time column is T tau / 86400,
    // the longitude column L * 180/pi * inverseLongitudeScale; costates are
    // written as they are.
    FakeDynamics dyn;
    StateNumericalPropagator p(&dyn, nullptr, 51);
    std::vector<double> y = sampleState();
    y[5] = 0.0;
    const std::string path = tempPath("scaling");
    const double lengthScale = 7000e3, timeScale = 86400.0 * 2.0, massScale = 1500.0, invL = 0.25;
    const FiledRun run = propagateToFile(p, y.data(), 3.0, D_EQUINOCTIAL_SMA, path, true,
                                         lengthScale, timeScale, massScale, invL);
    ASSERT_EQ(run.rc, 1);
    ASSERT_TRUE(run.written);
    const std::vector<std::string> lines = splitLines(readFile(path));
    ASSERT_EQ(lines.size(), 2 + run.samples.sampleCount() + 2);
    for (std::size_t k = 0; k < run.samples.sampleCount(); ++k) {
        const std::vector<double> v = numbers(lines[2 + k]);
        ASSERT_EQ(v.size(), 16u);
        const double tau = run.samples.getSampleTimes()[k];
        EXPECT_NEAR(v[0], 2.0 * tau, 1e-10);
        EXPECT_NEAR(v[1], 1.5 * lengthScale, 1e-6);
        EXPECT_NEAR(v[2], 0.1, 1e-15);
        EXPECT_NEAR(v[6], 2.0 * PI * tau * 180.0 / PI * invL, 1e-9);
        EXPECT_NEAR(v[7], 0.9 * massScale, 1e-9);
        for (int j = 0; j < 7; ++j) EXPECT_NEAR(v[8 + j], 0.1 * (j + 1), 1e-12);
    }
    std::remove(path.c_str());
}

TEST(TrajectoryFile, CartesianFromTheEquinoctialOrbit) {
    // Circular equatorial orbit of radius 2 (mu = 1): r = 2 (cos L, sin L, 0),
    // v = (1/sqrt 2)(-sin L, cos L, 0), at the cumulated longitude L = slot /
    // F~.  Positions scale by the length unit, velocities by the velocity
    // unit lengthScale / TU with TU = timeScale F~ (the thrust-scaled time).
    for (const double thrustScale : {1.0, 4.0e-3}) {
        FakeDynamics dyn(8, 1.0);
        dyn.rates = [](double, const double*, double* f) {
            for (int k = 0; k < 16; ++k) f[k] = 0.0;
            f[5] = 1.3;
            f[15] = 1.0;
        };
        StateNumericalPropagator p(&dyn, nullptr, 51);
        std::vector<double> y(16, 0.0);
        y[0] = 2.0;
        y[6] = 1.0;
        const std::string path = tempPath("cartesian");
        const double ls = 3.0, ts = 5.0;
        const FiledRun run = propagateToFile(p, y.data(), 2.0, D_CARTESIAN, path, false, ls, ts,
                                             1.0, 1.0 / thrustScale);
        ASSERT_EQ(run.rc, 1);
        ASSERT_TRUE(run.written);
        const std::vector<std::string> lines = splitLines(readFile(path));
        ASSERT_EQ(lines.size(), 2 + run.samples.sampleCount() + 2);
        const double vu = ls / (ts * thrustScale);
        for (std::size_t k = 0; k < run.samples.sampleCount(); ++k) {
            const std::vector<double> v = numbers(lines[2 + k]);
            ASSERT_EQ(v.size(), 9u);
            const double L = run.samples.getSampleLongitudes()[k] / thrustScale;
            const double vc = std::sqrt(0.5);
            EXPECT_NEAR(v[1], 2.0 * std::cos(L) * ls, 1e-12) << k;
            EXPECT_NEAR(v[2], 2.0 * std::sin(L) * ls, 1e-12) << k;
            EXPECT_NEAR(v[3], 0.0, 1e-14);
            EXPECT_NEAR(v[4], -vc * std::sin(L) * vu, 1e-12 * vu) << k;
            EXPECT_NEAR(v[5], vc * std::cos(L) * vu, 1e-12 * vu) << k;
            EXPECT_NEAR(v[6], 0.0, 1e-14);
        }
        std::remove(path.c_str());
    }
}

TEST(TrajectoryFile, ThrustDirectionAtTheCumulatedLongitude) {
    // a = 1, circular equatorial, only lambda_hx: the out-of-plane thrust
    // follows cos L of the cumulated longitude L = slot / F~ (uW = sign cos L),
    // not of the thrust-scaled slot.
    const double thrustScale = 0.01;
    FakeDynamics dyn;
    dyn.rates = [](double, const double*, double* f) {
        for (int k = 0; k < 16; ++k) f[k] = 0.0;
        f[5] = 0.02;
        f[15] = 1.0;
    };
    MinTimeOptimalControl law(nullptr, 0);
    StateNumericalPropagator p(&dyn, &law, 51);
    p.setPointsPerRevolution(20000);  // about 60 samples over the slot's 0.02 rad
    std::vector<double> y(16, 0.0);
    y[0] = 1.0;
    y[6] = 1.0;
    y[10] = 1.0;
    const std::string path = tempPath("direction");
    const FiledRun run = propagateToFile(p, y.data(), 1.0, D_EQUINOCTIAL_SMA, path, false, 1.0,
                                         1.0, 1.0, 1.0 / thrustScale);
    ASSERT_EQ(run.rc, 1);
    const std::vector<std::string> lines = splitLines(readFile(path));
    std::size_t checked = 0;
    for (std::size_t k = 0; k < run.samples.sampleCount(); ++k) {
        const double L = run.samples.getSampleLongitudes()[k] / thrustScale;
        if (std::fabs(std::cos(L)) < 1e-3) continue;  // the direction flips at the nodes
        const std::vector<double> v = numbers(lines[2 + k]);
        ASSERT_EQ(v.size(), 14u);
        EXPECT_NEAR(v[11], std::cos(L) > 0 ? 1.0 : -1.0, 1e-8) << k;
        ++checked;
    }
    EXPECT_GT(checked, 20u);
    std::remove(path.c_str());
}

TEST(TrajectoryFile, ConvertSampleBySetAndFormat) {
    const double in[14] = {1.2, 0.3, 0.4, 0.1, 0.0, 2.5, 0.7, 1, 2, 3, 4, 5, 6, 7};
    double out[14];
    // type 4: the leading element is p = a (1 - e^2)
    FakeDynamics p4(4);
    p4.rates = timeOnly;
    StateNumericalPropagator prop4(&p4, nullptr, 51);
    std::vector<double> y = sampleState();
    prop4.propagateState(0.0, y.data(), 1.0, D_KEPLERIAN);
    prop4.convertSample(out, in);
    EXPECT_NEAR(out[0], 1.2 / (1.0 - 0.25), 1e-15);
    EXPECT_NEAR(out[1], 0.5, 1e-15);
    EXPECT_NEAR(out[2], 2.0 * std::atan(0.1), 1e-15);
    EXPECT_NEAR(out[3], std::atan2(0.4, 0.3), 1e-15);
    EXPECT_EQ(out[4], 0.0);
    EXPECT_EQ(out[5], 2.5);
    for (int k = 6; k < 14; ++k) EXPECT_EQ(out[k], in[k]);

    StateNumericalPropagator prop4eq(&p4, nullptr, 51);
    prop4eq.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL);
    prop4eq.convertSample(out, in);
    for (int k = 0; k < 14; ++k) EXPECT_EQ(out[k], in[k]);

    // a set led by p has no SMA output
    StateNumericalPropagator prop4sma(&p4, nullptr, 51);
    prop4sma.propagateState(0.0, y.data(), 1.0, D_EQUINOCTIAL_SMA);
    testing::internal::CaptureStdout();
    try {
        prop4sma.convertSample(out, in);
        ADD_FAILURE() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "Unknown trajectory format!");
    }
    testing::internal::GetCapturedStdout();

    // type 8 copies for both equinoctial formats
    FakeDynamics a8(8);
    a8.rates = timeOnly;
    for (DYNAMICALMODEL_TYPE f : {D_EQUINOCTIAL, D_EQUINOCTIAL_SMA}) {
        StateNumericalPropagator prop8(&a8, nullptr, 51);
        prop8.propagateState(0.0, y.data(), 1.0, f);
        prop8.convertSample(out, in);
        for (int k = 0; k < 14; ++k) EXPECT_EQ(out[k], in[k]);
    }
}

TEST(TrajectoryFile, ControlColumns) {
    // a = 1, circular equatorial, L = 0.  Only lambda_a: tangential thrust;
    // only lambda_hx: out-of-plane thrust (xi = 90); no costates at all: the
    // control law fails and the direction columns are zero.
    struct Case {
        int costate;  // index into y, or -1 for none
        double uT, uN, uW, psi, xi;
    };
    for (const Case& c : {Case{7, 1, 0, 0, 0, 0}, Case{10, 0, 0, 1, 0, 90}, Case{-1, 0, 0, 0, 0, 0}}) {
        FakeDynamics dyn;
        dyn.rates = timeOnly;
        MinTimeOptimalControl law(nullptr, 0);
        StateNumericalPropagator p(&dyn, &law, 51);
        std::vector<double> y(16, 0.0);
        y[0] = 1.0;
        y[6] = 1.0;
        if (c.costate >= 0) y[c.costate] = 1.0;
        const std::string path = tempPath("control");
        testing::internal::CaptureStdout();
        const FiledRun run = propagateToFile(p, y.data(), 1.0, D_EQUINOCTIAL_SMA, path, false);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(run.rc, 1);
        ASSERT_TRUE(run.written);
        const std::vector<std::string> lines = splitLines(readFile(path));
        for (std::size_t k = 0; k < p.sampleCount(); ++k) {
            const std::vector<double> v = numbers(lines[2 + k]);
            ASSERT_EQ(v.size(), 14u);
            EXPECT_NEAR(v[9], c.uT, 1e-12) << c.costate;
            EXPECT_NEAR(v[10], c.uN, 1e-12) << c.costate;
            EXPECT_NEAR(v[11], c.uW, 1e-12) << c.costate;
            EXPECT_NEAR(v[12], c.psi, 1e-12) << c.costate;
            EXPECT_NEAR(v[13], c.xi, 1e-12) << c.costate;
        }
        // the fixed-point layout of the control columns
        if (c.costate == 7) {
            EXPECT_NE(lines[2].find("   1.00000000   1.00000000   0.00000000   0.00000000   "
                                    "0.00000000   0.00000000"),
                      std::string::npos)
                << lines[2];
        }
        std::remove(path.c_str());
    }
}

TEST(TrajectoryFile, WriteErrorsAreReportedAndStopTheWriting) {
    // /dev/full accepts the open and fails every write with ENOSPC once the
    // stream flushes its buffer: the writer stops formatting lines and
    // finish() reports the failure; the propagation itself is not disturbed.
    if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    FakeDynamics dyn;
    StateNumericalPropagator p(&dyn, nullptr, 51);
    p.setPointsPerRevolution(2000);
    std::vector<double> y = sampleState();
    const FiledRun run = propagateToFile(p, y.data(), 3.0, D_EQUINOCTIAL_SMA, "/dev/full", true);
    EXPECT_EQ(run.rc, 1);
    EXPECT_TRUE(run.opened);
    EXPECT_FALSE(run.written);
    EXPECT_GT(run.samples.sampleCount(), 5000u);

    // the writer gives up at the first failed flush, long before the end
    TrajectoryWriter writer(TrajectoryColumns(p, D_EQUINOCTIAL_SMA, true, 1.0, 1.0, 1.0, 1.0));
    ASSERT_TRUE(writer.open("/dev/full"));
    p.addSampleSink(&writer);
    ASSERT_EQ(p.propagateState(0.0, y.data(), 3.0, D_EQUINOCTIAL_SMA), 1);
    p.clearSampleSinks();
    EXPECT_FALSE(writer.accepting());
    EXPECT_LT(writer.linesWritten(), 1000u);
    EXPECT_FALSE(writer.finish());
    EXPECT_FALSE(writer.finish());  // closed: nothing more to report as written

    // a short file whose only failure is the last flush, at the close
    StateNumericalPropagator q(&dyn, nullptr, 51);
    const FiledRun small = propagateToFile(q, y.data(), 1.0, D_KEPLERIAN, "/dev/full", false);
    EXPECT_EQ(small.rc, 1);
    EXPECT_LT(small.samples.sampleCount(), 20u);
    EXPECT_FALSE(small.written);
}

TEST(TrajectoryFile, AFailedPropagationLeavesTheOldFileAsItWas) {
    // The lines go to a temporary file beside the target; a propagation that
    // fails drops it, and the file that was there before is untouched.
    FakeDynamics dyn;
    dyn.rates = [](double, const double* y, double* f) {
        for (int k = 0; k < 16; ++k) f[k] = 0.0;
        f[5] = 2.0 * PI;
        f[6] = y[6] * y[6];  // blows up at x = 1 from y6 = 1
        f[15] = 1.0;
    };
    StateNumericalPropagator p(&dyn, nullptr, 51);
    std::vector<double> y = sampleState();
    y[6] = 1.0;
    const std::string path = tempPath("discarded");
    writeFile(path, "an earlier trajectory\n");
    TrajectoryWriter writer(TrajectoryColumns(p, D_EQUINOCTIAL_SMA, true, 1.0, 1.0, 1.0, 1.0));
    ASSERT_TRUE(writer.open(path));
    p.addSampleSink(&writer);
    testing::internal::CaptureStdout();
    EXPECT_THROW(p.propagateState(0.0, y.data(), 2.0, D_EQUINOCTIAL_SMA), LtException);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(writer.linesWritten(), 2u);
    EXPECT_EQ(readFile(path), "an earlier trajectory\n");  // nothing replaced yet
    writer.discard();
    EXPECT_EQ(readFile(path), "an earlier trajectory\n");
    EXPECT_FALSE(temporaryLeftBeside(path));
    EXPECT_FALSE(writer.finish());
    std::remove(path.c_str());
}

TEST(TrajectoryFile, ConversionErrorLeavesTheOldFile) {
    // Cartesian output of an orbit that becomes hyperbolic halfway: the error
    // leaves finish(), and no partial trajectory replaces the old file.
    FakeDynamics dyn;
    dyn.rates = [](double, const double*, double* f) {
        for (int k = 0; k < 16; ++k) f[k] = 0.0;
        f[1] = 1.0;  // ex grows from 0.5 through 1 at x = 0.5
        f[5] = 2.0 * PI;
        f[15] = 1.0;
    };
    StateNumericalPropagator p(&dyn, nullptr, 51);
    p.setPointsPerRevolution(40);
    std::vector<double> y(16, 0.0);
    y[0] = 1.0;
    y[1] = 0.5;
    y[6] = 1.0;
    const std::string path = tempPath("hyperbolic");
    writeFile(path, "old\n");
    std::string error;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::size_t samples = 0;
    try {
        FiledRun run = propagateToFile(p, y.data(), 1.0, D_CARTESIAN, path, false);
        samples = run.samples.sampleCount();
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        error = e.what();
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(path), "old\n");
    EXPECT_FALSE(temporaryLeftBeside(path));
    EXPECT_EQ(samples, 0u);
    std::remove(path.c_str());
}

}  // namespace
