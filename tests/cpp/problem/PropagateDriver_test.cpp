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
    double scale[6];

    void SetUp() override {
        definition.mu = MU;
        definition.radius = 6378137.0;
        definition.spacecraft = SpacecraftData("sc", ThrusterData(0.5, 3000 * 9.80665), 1000.0);
        definition.state0 = State(7000e3, 0, 0, 0, 0, 0, nullptr, MU);
        definition.state0.mass = 1000.0;
        context.setInitialGuess(6.349352891473313, 0, 0, 0, 0, 8.413966787161078,
                                -1.349146462790896);
        const double du = 42164e3, mUnit = 1000.0;
        const double vu = std::sqrt(MU / du);
        const double ft = du * du / MU * 0.5 / mUnit;
        const double s[6] = {du, MU, mUnit, ft, vu, mUnit * vu / 0.5};
        for (int k = 0; k < 6; ++k) scale[k] = s[k];
    }
};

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
    const int rc = propagate(definition, context, false, finalState, scale);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rc, 1);
    EXPECT_NEAR(finalState[0], 42164e3, 1.0);  // metres
    // Rocket equation for the closed-form velocity increment of the spiral.
    const double dv = std::sqrt(MU / 7000e3) - std::sqrt(MU / 42164e3);
    const double mf = 1000.0 * std::exp(-dv / (3000 * 9.80665));
    EXPECT_NEAR(finalState[6], mf, 1e-5);  // kg

    const auto rows = readRows(context.outputFilename);
    ASSERT_GT(rows.size(), 1000u);
    const auto& last = rows.back();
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
    const int rc = propagate(definition, context, true, finalState, scale);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out.find("Writing trajectory to file"), std::string::npos);
    EXPECT_EQ(out.rfind("Propagating: theta0=0. thetaf=8.413967, format=4\nS0 = [", 0), 0u);
    EXPECT_NEAR(finalState[0], 42164e3, 1.0);
}

TEST_F(Coplanar, FailedPropagationReportsAndReturnsZero) {
    definition.state0.mass = 0.0;
    context.outputFilename = testing::TempDir() + "propagate_never_written.txt";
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
