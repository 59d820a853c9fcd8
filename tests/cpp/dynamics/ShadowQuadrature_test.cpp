// Where the thruster fires along a revolution: the nodes of the sunlit arcs
// and of the penumbra against the shadow geometry and dense sampling of the
// throttle, and the switches at the limits.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dynamics/ShadowQuadrature.h"
#include "eclipse/ShadowModels.h"
#include "eclipse/ConicalShadow.h"
#include "eclipse/ShadowArcs.h"
#include "orbit/Constants.h"

namespace {

constexpr double kPi = qv::PI;

ShadowUnits GeoUnits() {
    ShadowUnits u;
    u.lengthUnit = 42164e3;
    u.earthRadius = 6378137.0 / u.lengthUnit;
    u.sunRadius = 695700000.0 / u.lengthUnit;
    u.daysPerTau = 100.0;
    u.departureJd = 2460754.5;
    return u;
}

// (1/2 pi) int throttle dL by dense midpoint sampling.
double MeanThrottle(const ShadowQuadrature& q, const double el[5], EclipseModel model,
                    const ShadowUnits& u) {
    const int n = 20000;
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += q.ThrottleAt(el, -kPi + (k + 0.5) * 2.0 * kPi / n, model, u);
    return s / n;
}

TEST(ShadowQuadrature, NodesCoverTheSunlitArcsWithTheLitFraction) {
    const ShadowUnits u = GeoUnits();
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    int eclipsed[3] = {0, 0, 0};
    for (int trial = 0; trial < 60; ++trial) {
        ShadowQuadrature q;
        q.PlaceSun(2.0 * U(rng), u);
        const double* s = q.SunDirection();
        // A plane close to the Sun direction, a mildly eccentric orbit.
        const double tilt = 0.3 * (U(rng) - 0.5);
        const double w[3] = {-s[1], s[0], 0.0};
        const double nw = std::hypot(w[0], w[1]);
        const double n[3] = {w[0] / nw * std::cos(tilt) + s[0] * std::sin(tilt),
                             w[1] / nw * std::cos(tilt) + s[1] * std::sin(tilt),
                             std::sin(tilt) * s[2]};
        const double nz = n[2] > -0.9 ? 1.0 : -1.0;
        const double el[5] = {0.3 + 1.2 * U(rng), 0.2 * (U(rng) - 0.5), 0.2 * (U(rng) - 0.5),
                              -nz * n[1] / (1.0 + nz * n[2]), nz * n[0] / (1.0 + nz * n[2])};
        for (EclipseModel model : {ECLIPSE_CYLINDRICAL, ECLIPSE_CONICAL}) {
            const bool shadow = q.Build(el, model, u);
            const double mean = MeanThrottle(q, el, model, u);
            if (!shadow) {
                EXPECT_EQ(mean, 1.0) << trial;
                continue;
            }
            ++eclipsed[model];
            // The weights integrate the throttle: sum of the weights = its mean.
            const AveragingRule& rule = q.ThrustRule();
            double sum = 0.0;
            for (int j = 0; j < rule.Count(); ++j) sum += rule.Weights()[j];
            EXPECT_NEAR(sum, mean, 2e-4) << trial << " model " << model;
            // Every node of full thrust is lit.
            for (int j = 0; j < rule.Count(); ++j)
                if (model == ECLIPSE_CYLINDRICAL) {
                    EXPECT_EQ(q.ThrottleAt(el, rule.Longitudes()[j], model, u), 1.0);
                }
            for (int j = 0; j < q.PenumbraCount(); ++j) {
                const PenumbraNode& p = q.Penumbra()[j];
                EXPECT_GT(p.nu, 0.0);
                EXPECT_LT(p.nu, 1.0);
                EXPECT_NEAR(p.nu, q.ThrottleAt(el, p.L, model, u), 1e-12);
            }
            if (model == ECLIPSE_CYLINDRICAL) {
                // One arc: entry (full to none) and exit, at the geometry's limits.
                const qv::ShadowArcs arcs = qv::shadowArcs(el, s, q.Cylinder(u));
                ASSERT_EQ(q.SwitchCount(), 2 * arcs.count);
                EXPECT_EQ(q.Switches()[0].L, arcs.arcs[0].entry.L);
                EXPECT_EQ(q.Switches()[0].jump, 1.0);
                EXPECT_EQ(q.Switches()[1].L, arcs.arcs[0].exit.L);
                EXPECT_EQ(q.Switches()[1].jump, -1.0);
                EXPECT_NEAR(q.LitLongitudeFraction(), 1.0 - arcs.totalLength() / (2.0 * kPi), 1e-15);
            } else {
                EXPECT_EQ(q.SwitchCount(), 0);  // the throttle is continuous
                EXPECT_GT(q.PenumbraCount(), 0);
            }
        }
    }
    EXPECT_GT(eclipsed[ECLIPSE_CYLINDRICAL], 20);
    EXPECT_GT(eclipsed[ECLIPSE_CONICAL], 20);
}

// The penumbra's nodes integrate a smooth function times nu to high order
// although nu has a 3/2-power edge: 8 nodes give what 64 give to 1e-8.
TEST(ShadowQuadrature, PenumbraNodesIntegrateTheLitFraction) {
    const ShadowUnits u = GeoUnits();
    ShadowQuadrature coarse(24, 8), fine(24, 64);
    for (ShadowQuadrature* q : {&coarse, &fine}) q->PlaceSun(0.0, u);
    const double* s = coarse.SunDirection();
    const double w[3] = {-s[1], s[0], 0.0};
    const double nw = std::hypot(w[0], w[1]);
    const double el[5] = {1.0, 0.01, 0.0, -w[1] / nw / 2.0 * 0.0, w[0] / nw * 0.0};
    // Equatorial-like orbit at the equinox date: eclipsed.
    ASSERT_TRUE(coarse.Build(el, ECLIPSE_CONICAL, u));
    ASSERT_TRUE(fine.Build(el, ECLIPSE_CONICAL, u));
    const auto integral = [&](const ShadowQuadrature& q) {
        double sum = 0.0;
        for (int j = 0; j < q.PenumbraCount(); ++j)
            sum += q.Penumbra()[j].weight * q.Penumbra()[j].nu * std::cos(q.Penumbra()[j].L);
        return sum;
    };
    EXPECT_NEAR(integral(coarse), integral(fine), 1e-8 * std::fabs(integral(fine)));
}


// A mildly eccentric orbit whose plane holds the Sun direction s to within
// a small tilt (so that it is eclipsed, or nearly), from three draws.
void OrbitNearTheSun(const double* s, double d0, double d1, double d2, double d3, double d4,
                     double el[5]) {
    const double tilt = 0.3 * (d0 - 0.5);
    const double w[3] = {-s[1], s[0], 0.0};
    const double nw = std::hypot(w[0], w[1]);
    const double n[3] = {w[0] / nw * std::cos(tilt) + s[0] * std::sin(tilt),
                         w[1] / nw * std::cos(tilt) + s[1] * std::sin(tilt), std::sin(tilt) * s[2]};
    const double nz = n[2] > -0.9 ? 1.0 : -1.0;
    el[0] = 0.2 + 1.3 * d1;
    el[1] = 0.2 * (d2 - 0.5);
    el[2] = 0.2 * (d3 - 0.5);
    el[3] = -nz * n[1] / (1.0 + nz * n[2]);
    el[4] = nz * n[0] / (1.0 + nz * n[2]);
    (void)d4;
}

// The nodes of two builds agree (longitudes, weights, lit fractions and their
// gradients) to `tolerance`.
void ExpectSameNodes(const ShadowQuadrature& a, const ShadowQuadrature& b, double tolerance,
                     const char* what, int trial) {
    ASSERT_EQ(a.ThrustRule().Count(), b.ThrustRule().Count()) << what << " " << trial;
    for (int j = 0; j < a.ThrustRule().Count(); ++j) {
        EXPECT_NEAR(std::remainder(a.ThrustRule().Longitudes()[j] - b.ThrustRule().Longitudes()[j],
                                   2.0 * kPi),
                    0.0, tolerance)
            << what << " " << trial << " node " << j;
        EXPECT_NEAR(a.ThrustRule().Weights()[j], b.ThrustRule().Weights()[j], tolerance)
            << what << " " << trial << " node " << j;
    }
    ASSERT_EQ(a.PenumbraCount(), b.PenumbraCount()) << what << " " << trial;
    for (int j = 0; j < a.PenumbraCount(); ++j) {
        EXPECT_NEAR(a.Penumbra()[j].nu, b.Penumbra()[j].nu, tolerance) << what << " " << trial;
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(a.Penumbra()[j].dElements[k], b.Penumbra()[j].dElements[k],
                        tolerance * (1.0 + std::fabs(b.Penumbra()[j].dElements[k])))
                << what << " " << trial;
    }
    EXPECT_EQ(a.SwitchCount(), 0);
    EXPECT_EQ(b.SwitchCount(), 0);
}

// The cone's eclipse seasons are those of its penumbra (region 0) and of
// its umbra inside it (region 1).  Near a season boundary the rates take the
// region's arc at the level depth + sigma^2: at sigma = sqrt(-depth) that is
// the arc itself, so the tangent form reports the revolution as it is (the
// umbra's with the penumbra as it is; the penumbra's with the umbra left
// out, as the rates before the umbra's season), and at sigma = 0 the arc has
// no length (the umbra's tangent form is then the penumbra cut where the
// umbral cone comes nearest, as the rates outside the umbra: continuous
// through the umbra's boundary).
TEST(ShadowQuadrature, ConeTangentFormsAreTheRevolutionAtTheTrueLevel) {
    const ShadowUnits u = GeoUnits();
    const qv::ShadowModel& cone = qv::shadowModel(ECLIPSE_CONICAL);
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    int checked[3] = {0, 0, 0};
    for (int trial = 0; trial < 800; ++trial) {
        ShadowQuadrature q, t;
        q.PlaceSun(2.0 * U(rng), u);
        t.PlaceSun(0.0, u);
        const double* s = q.SunDirection();
        double el[5];
        OrbitNearTheSun(s, U(rng), U(rng), U(rng), U(rng), U(rng), el);
        const qv::ShadowScene scene = q.Scene(u);
        const double dp = qv::shadowDepth(el, s, cone.seasonRegion(scene, 0));
        const double du = qv::shadowDepth(el, s, cone.seasonRegion(scene, 1));
        t = q;
        if (du < -1e-6) {
            ASSERT_TRUE(q.Build(el, cone, u));
            ASSERT_TRUE(t.BuildTangent(el, cone, u, std::sqrt(-du), 1).found);
            ExpectSameNodes(t, q, 1e-9, "umbra", trial);
            ++checked[0];
        } else if (dp < -1e-6 && du > 0.0) {
            ASSERT_TRUE(q.Build(el, cone, u, true, 1));
            ASSERT_TRUE(t.BuildTangent(el, cone, u, std::sqrt(-dp), 0).found);
            ExpectSameNodes(t, q, 1e-9, "penumbra", trial);
            // Outside the umbra: its tangent form at sigma = 0.
            ASSERT_TRUE(t.BuildTangent(el, cone, u, 0.0, 1).found);
            ExpectSameNodes(t, q, 1e-12, "umbra at its tangency", trial);
            ++checked[1];
        }
        if (dp < 0.0 && du > 0.0) {
            // Without umbra, leaving it out changes nothing.
            ASSERT_TRUE(q.Build(el, cone, u, true, 1));
            ASSERT_TRUE(t.Build(el, cone, u));
            ExpectSameNodes(t, q, 0.0, "no umbra", trial);
            ++checked[2];
        }
    }
    EXPECT_GT(checked[0], 40);
    EXPECT_GT(checked[1], 8);
    EXPECT_GE(checked[2], checked[1]);
}

}  // namespace
