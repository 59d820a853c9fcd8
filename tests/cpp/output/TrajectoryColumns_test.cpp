// The columns of a trajectory: their number and names for every layout, and
// the scaled values of one sample.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "OutputTestSupport.h"
#include "dynamics/OptimalControl.h"
#include "output/TrajectoryColumns.h"

using namespace outtest;

namespace {

struct NamesCase {
    DYNAMICALMODEL_TYPE format;
    int dynamicsType;
    bool costates;
    bool controlLaw;
    std::vector<std::string> expected;
};

TEST(TrajectoryColumns, NamesFollowFormatSetCostatesAndControlLaw) {
    MinTimeOptimalControl law(nullptr, 0);
    const std::vector<NamesCase> cases{
        {D_KEPLERIAN, 8, false, false,
         {"time_days", "sma_m", "ecc", "inc_deg", "aop_deg", "raan_deg", "longitude_deg",
          "mass_kg", "throttle"}},
        {D_CARTESIAN, 8, false, true,
         {"time_days", "x_m", "y_m", "z_m", "vx_m_s", "vy_m_s", "vz_m_s", "mass_kg", "throttle",
          "u_t", "u_n", "u_w", "psi_deg", "xi_deg"}},
        {D_EQUINOCTIAL, 8, true, true,
         {"time_days", "sma_m", "ex", "ey", "hx", "hy", "longitude_deg", "mass_kg", "lambda_sma",
          "lambda_ex", "lambda_ey", "lambda_hx", "lambda_hy", "lambda_longitude", "lambda_mass",
          "throttle", "u_t", "u_n", "u_w", "psi_deg", "xi_deg"}},
        {D_EQUINOCTIAL_SMA, 8, false, false,
         {"time_days", "sma_m", "ex", "ey", "hx", "hy", "longitude_deg", "mass_kg", "throttle"}},
        // a set led by p names its leading element and costate so
        {D_EQUINOCTIAL, 4, true, false,
         {"time_days", "p_m", "ex", "ey", "hx", "hy", "longitude_deg", "mass_kg", "lambda_p",
          "lambda_ex", "lambda_ey", "lambda_hx", "lambda_hy", "lambda_longitude", "lambda_mass",
          "throttle"}},
    };
    for (const NamesCase& c : cases) {
        TrajectoryColumns cols(c.dynamicsType, c.format, 1.0, c.controlLaw ? &law : nullptr,
                               c.costates, 1.0, 1.0, 1.0, 1.0);
        EXPECT_EQ(cols.names(), c.expected) << c.format;
        EXPECT_EQ(cols.count(), static_cast<int>(c.expected.size())) << c.format;
    }
}

TEST(TrajectoryColumns, LayoutsOfTheFile) {
    for (int f : {1, 2, 4, 8})
        EXPECT_TRUE(TrajectoryColumns::hasLayout(static_cast<DYNAMICALMODEL_TYPE>(f))) << f;
    for (int f : {0, 3, 5, 16, -1})
        EXPECT_FALSE(TrajectoryColumns::hasLayout(static_cast<DYNAMICALMODEL_TYPE>(f))) << f;
}

TEST(TrajectoryColumns, OneSampleScaled) {
    // Keplerian columns of one sample: time from the thrust time, angles in
    // degrees, longitude through the inverse longitude scale, mass scaled,
    // costates as they are, tangential thrust for lambda_a alone.
    MinTimeOptimalControl law(nullptr, 0);
    const double ls = 42164e3, ts = 3.0e6, ms = 1500.0, invL = 0.5;
    TrajectoryColumns cols(8, D_KEPLERIAN, 1.0, &law, true, ls, ts, ms, invL);
    double y[16] = {};
    y[0] = 1.2;
    y[1] = 0.0;
    y[2] = 0.0;
    y[3] = std::tan(0.25);  // i = 0.5 rad, node 0
    y[5] = 10.0;
    y[6] = 0.8;
    y[7] = 1.0;             // lambda_a only
    y[15] = 0.25;
    double row[21];
    cols.compute(y, 1.0, row);
    EXPECT_DOUBLE_EQ(row[0], ts * 0.25 / 86400.0);
    EXPECT_DOUBLE_EQ(row[1], 1.2 * ls);
    EXPECT_DOUBLE_EQ(row[2], 0.0);
    EXPECT_NEAR(row[3], 0.5 * 180.0 / PI, 1e-12);
    EXPECT_DOUBLE_EQ(row[6], 10.0 * 180.0 / PI * invL);
    EXPECT_DOUBLE_EQ(row[7], 0.8 * ms);
    EXPECT_EQ(row[8], 1.0);  // lambda_a
    for (int k = 9; k < 15; ++k) EXPECT_EQ(row[k], 0.0);
    EXPECT_EQ(row[15], 1.0);  // throttle
    EXPECT_NEAR(row[16], 1.0, 1e-12);  // uT
    EXPECT_NEAR(row[17], 0.0, 1e-12);
    EXPECT_NEAR(row[18], 0.0, 1e-12);
}

}  // namespace
