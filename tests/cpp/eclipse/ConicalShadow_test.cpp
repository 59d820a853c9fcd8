// The conical shadow: the penumbra and umbra arcs against closed forms and
// against the overlap of the two discs seen from dense samples, and the lit
// fraction at its limits, across the penumbra and beyond the umbra's apex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "EclipseTestSupport.h"
#include "integration/AllocationCounter.h"
#include "eclipse/ConicalShadow.h"

using namespace ecltest;

namespace {

const double kD = kAU / kR;             // Sun distance, units of R
const double kRs = kSunRadius / kR;     // Sun radius, units of R
const double kAlphaP = std::asin((kRs + 1.0) / kD);  // half-angle of the penumbral cone
const double kAlphaU = std::asin((kRs - 1.0) / kD);  // and of the umbral one

TEST(ConicalShadow, CircularOrbitWithTheSunInItsPlaneFollowsTheClosedForms) {
    // The cones cut the plane of the Sun line in the lines r sin(psi -+ alpha) = R:
    // half-widths asin(R/r) + alpha_p (penumbra) and asin(R/r) - alpha_u (umbra).
    const double sun[3] = {1.0, 0.0, 0.0};
    for (double r : {1.1, 2.0, 6.6107, 30.0}) {
        const double el[5] = {r, 0.0, 0.0, 0.0, 0.0};
        const qv::ConicalShadowArcs arcs = qv::conicalShadowArcs(el, sun, kD, 1.0, kRs);
        ASSERT_EQ(arcs.penumbra.count, 1);
        ASSERT_EQ(arcs.umbra.count, 1);
        EXPECT_NEAR(0.5 * arcs.penumbra.totalLength(), std::asin(1.0 / r) + kAlphaP, 1e-13);
        EXPECT_NEAR(0.5 * arcs.umbra.totalLength(), std::asin(1.0 / r) - kAlphaU, 1e-13);
    }
}

TEST(ConicalShadow, GeostationaryPenumbraLastsTwoMinutesEachSide) {
    const double sun[3] = {1.0, 0.0, 0.0};
    const double el[5] = {42164172.0 / kR, 0.0, 0.0, 0.0, 0.0};
    const qv::ConicalShadowArcs arcs = qv::conicalShadowArcs(el, sun, kD, 1.0, kRs);
    const double day = 86164.0905;
    const double phase = 0.5 * (arcs.penumbra.totalLength() - arcs.umbra.totalLength());
    EXPECT_NEAR(phase / (2.0 * kPi) * day / 60.0, 2.1, 0.05);
    // Entering, the partial phase runs from the penumbra's entry to the umbra's.
    const double entryGap = AngleDiff(arcs.umbra.arcs[0].entry.L, arcs.penumbra.arcs[0].entry.L);
    EXPECT_NEAR(entryGap, phase, 1e-13);
    // The Sun disappears as the Earth's limb sweeps across it; on average half of it shows.
    const int n = 2000;
    double mean = 0.0, previous = 1.0;
    for (int k = 0; k < n; ++k) {
        const double L = arcs.penumbra.arcs[0].entry.L + (k + 0.5) / n * entryGap;
        const double lit = qv::litFractionOnOrbit(el, L, sun, kD, 1.0, kRs);
        EXPECT_LE(lit, previous);
        previous = lit;
        mean += lit / n;
    }
    EXPECT_NEAR(mean, 0.5, 0.01);
}

TEST(ConicalShadow, LitFractionAtSpecialPoints) {
    const double sunPos[3] = {kD, 0.0, 0.0};
    struct Row {
        const char* name;
        double position[3];
        double expected;
        double tolerance;
    };
    // Beyond the umbra's apex (x_u = R / sin alpha_u, 217 R) on the axis the
    // Earth is a dark disc inside the Sun's: lit = 1 - (ae/as)^2.
    const double far = 2.0 / std::sin(kAlphaU);
    const double ae = std::asin(1.0 / far), as = std::asin(kRs / (kD + far));
    const Row rows[] = {
        {"sunward", {5.0, 0.0, 0.0}, 1.0, 0.0},
        {"behind, on the axis", {-5.0, 0.0, 0.0}, 0.0, 0.0},
        {"beside the Earth", {0.0, 5.0, 0.0}, 1.0, 0.0},
        {"inside the Earth", {0.3, 0.2, 0.0}, 0.0, 0.0},
        {"annular, beyond the apex", {-far, 0.0, 0.0}, 1.0 - (ae * ae) / (as * as), 1e-12},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(qv::litFraction(row.position, sunPos, 1.0, kRs), row.expected, row.tolerance)
            << row.name;
    // Sun's centre on the Earth's limb: half the disc hidden, a little less since
    // the limb bulges away from it.  The Sun is put far off (its apparent radius
    // kept) so that its direction is the same from the point as from the Earth.
    const double r = 6.6107;
    const double psi = std::asin(1.0 / r);  // the limb, seen from the Sun's direction
    const double p[3] = {-r * std::cos(psi), r * std::sin(psi), 0.0};
    const double farSun[3] = {kD * 1e6, 0.0, 0.0};
    const double lit = qv::litFraction(p, farSun, 1.0, kRs * 1e6);
    EXPECT_GT(lit, 0.5);
    EXPECT_LT(lit, 0.52);
}

TEST(ConicalShadow, ArcsAndLitFractionAgreeWithTheDiscsOnRandomOrbits) {
    std::mt19937_64 rng(31);
    double worstLimit = 0.0, worstEdge = 0.0;
    int eclipsed = 0, partial = 0, tiny = 0;
    for (int n = 0; n < 1000; ++n) {
        Orbit o = RandomOrbit(rng);
        o.a /= kR;
        const Vec3 s = RandomSun(o, rng, 1.0);
        const auto el = o.equinoctial();
        const qv::ConicalShadowArcs arcs = qv::conicalShadowArcs(el.data(), s.data(), kD, 1.0, kRs);
        // Discs seen from the spacecraft, in metres as the support writes them.
        const auto at = [&](double L) {
            Vec3 r = o.position(L);
            return Vec3{r[0] * kR, r[1] * kR, r[2] * kR};
        };
        for (int which = 0; which < 2; ++which) {
            const qv::ShadowArcs& a = which ? arcs.umbra : arcs.penumbra;
            const auto in = [&](double L) {
                return which ? InUmbra(at(L), s, kAU) : InPenumbra(at(L), s, kAU);
            };
            const std::vector<Crossing> truth = Crossings(in, 1024);
            for (const Crossing& t : truth) {
                double best = 1e300;
                for (int i = 0; i < a.count; ++i)
                    best = std::min(best, std::fabs(AngleDiff(t.entering ? a.arcs[i].entry.L
                                                                         : a.arcs[i].exit.L, t.L)));
                EXPECT_LT(best, 1e-8) << (which ? "umbra" : "penumbra") << " case " << n;
                worstLimit = std::max(worstLimit, best);
            }
            if (static_cast<int>(truth.size()) != 2 * a.count) ++tiny;
        }
        eclipsed += arcs.penumbra.count > 0;
        // The lit fraction: 1 outside the penumbra, 0 in the umbra, partial between,
        // and continuous at the limits.
        for (int k = 0; k < 720; ++k) {
            const double L = -kPi + (k + 0.5) * 2.0 * kPi / 720;
            const double lit = qv::litFractionOnOrbit(el.data(), L, s.data(), kD, 1.0, kRs);
            if (!arcs.penumbra.contains(L)) {
                EXPECT_EQ(lit, 1.0);
            } else if (arcs.umbra.contains(L)) {
                EXPECT_EQ(lit, 0.0);
            } else {
                ++partial;
                EXPECT_GE(lit, 0.0);
                EXPECT_LE(lit, 1.0);
            }
        }
        for (int i = 0; i < arcs.penumbra.count; ++i)
            for (double L : {arcs.penumbra.arcs[i].entry.L, arcs.penumbra.arcs[i].exit.L})
                worstEdge = std::max(worstEdge,
                                     1.0 - qv::litFractionOnOrbit(el.data(), L, s.data(), kD, 1.0, kRs));
        for (int i = 0; i < arcs.umbra.count; ++i)
            for (double L : {arcs.umbra.arcs[i].entry.L, arcs.umbra.arcs[i].exit.L})
                worstEdge = std::max(worstEdge,
                                     qv::litFractionOnOrbit(el.data(), L, s.data(), kD, 1.0, kRs));
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_LT(worstEdge, 1e-6);
    EXPECT_LE(tiny, 5);
    std::printf("conical: %d eclipsed orbits, %d samples in the partial phase; largest limit "
                "error %.2e rad, lit fraction off its limit value by %.2e\n",
                eclipsed, partial, worstLimit, worstEdge);
}

}  // namespace

namespace {

// The gradient of the lit fraction against central differences, at random
// points of the penumbra (and zero where the fraction is constant), and on
// the orbit with respect to the elements at a fixed true longitude.
TEST(ConicalShadow, LitFractionGradientAgreesWithCentralDifferences) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double sun[3] = {kD, 0.0, 0.0};
    double worst = 0.0;
    int partial = 0;
    for (int n = 0; n < 4000 && partial < 300; ++n) {
        // Points behind the Earth near the shadow's edge.
        const double rho = 0.9 + 0.2 * u(rng), phi = 2.0 * kPi * u(rng);
        const double r[3] = {-(1.2 + 40.0 * u(rng)), rho * std::cos(phi), rho * std::sin(phi)};
        double gr[3], gs[3];
        const double lit = qv::litFractionGradient(r, sun, 1.0, kRs, gr, gs);
        EXPECT_EQ(lit, qv::litFraction(r, sun, 1.0, kRs));
        if (lit == 0.0 || lit == 1.0) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(gr[k] + gs[k], 0.0);
            continue;
        }
        if (lit < 1e-3 || lit > 1.0 - 1e-3) continue;  // the differences straddle a limit
        ++partial;
        for (int k = 0; k < 3; ++k) {
            const double h = 1e-7;
            double rp[3] = {r[0], r[1], r[2]}, rm[3] = {r[0], r[1], r[2]};
            rp[k] += h;
            rm[k] -= h;
            const double fd = (qv::litFraction(rp, sun, 1.0, kRs) - qv::litFraction(rm, sun, 1.0, kRs)) / (2 * h);
            double sp[3] = {sun[0], sun[1], sun[2]}, sm[3] = {sun[0], sun[1], sun[2]};
            sp[k] += 1e-3;
            sm[k] -= 1e-3;
            const double fs = (qv::litFraction(r, sp, 1.0, kRs) - qv::litFraction(r, sm, 1.0, kRs)) / 2e-3;
            const double scale = 1.0 + std::fabs(fd);
            worst = std::max(worst, std::fabs(gr[k] - fd) / scale);
            EXPECT_NEAR(gr[k], fd, 1e-6 * scale) << n << " " << k;
            EXPECT_NEAR(gs[k], fs, 1e-9 + 1e-5 * std::fabs(fs)) << n << " " << k;
        }
    }
    EXPECT_GE(partial, 300);

    // On orbits, with respect to (a, ex, ey, hx, hy).
    int onOrbit = 0;
    for (int n = 0; n < 400 && onOrbit < 100; ++n) {
        Orbit o = RandomOrbit(rng);
        o.a /= kR;
        const Vec3 s = RandomSun(o, rng, 1.0);
        const auto el = o.equinoctial();
        const qv::ConicalShadowArcs arcs = qv::conicalShadowArcs(el.data(), s.data(), kD, 1.0, kRs);
        if (arcs.penumbra.count != 1) continue;
        const qv::ShadowArc& p = arcs.penumbra.arcs[0];
        const double L = p.entry.L + 0.3 * std::min(p.length(), 1e-3);
        double g[5], gs[3];
        const double lit = qv::litFractionOnOrbitGradient(el.data(), L, s.data(), kD, 1.0, kRs, g, gs);
        if (lit < 1e-3 || lit > 1.0 - 1e-3) continue;
        ++onOrbit;
        for (int k = 0; k < 5; ++k) {
            const double h = 1e-8 * (k == 0 ? el[0] : 1.0);
            auto ep = el, em = el;
            ep[k] += h;
            em[k] -= h;
            const double fd = (qv::litFractionOnOrbit(ep.data(), L, s.data(), kD, 1.0, kRs) -
                               qv::litFractionOnOrbit(em.data(), L, s.data(), kD, 1.0, kRs)) / (2 * h);
            EXPECT_NEAR(g[k], fd, 1e-5 * (1.0 + std::fabs(fd))) << n << " " << k;
        }
    }
    EXPECT_GE(onOrbit, 50);
    std::printf("lit fraction gradient: %d penumbra points, largest relative error %.2e\n", partial, worst);
}

TEST(ConicalShadow, ShadowGeometryAllocatesNothing) {
    // It runs once per averaged right-hand side.
    const Orbit o{24396000.0 / kR, 0.7283, 0.12, 3.1, 0.0};
    const auto el = o.equinoctial();
    const Vec3 s = SunAtElevation(o, 0.01, 3.1 + 0.2);
    const std::size_t before = alloccount::allocations();
    double sink = 0.0;
    for (int k = 0; k < 100; ++k) {
        const qv::ConicalShadowArcs arcs = qv::conicalShadowArcs(el.data(), s.data(), kD, 1.0, kRs);
        const qv::ShadowArcs cyl = qv::shadowArcs(el.data(), s.data(), qv::cylindricalShadow(1.0));
        sink += arcs.penumbra.count + arcs.umbra.count + cyl.count +
                qv::shadowDepth(el.data(), s.data(), qv::cylindricalShadow(1.0)) +
                qv::litFractionOnOrbit(el.data(), 0.01 * k, s.data(), kD, 1.0, kRs);
    }
    EXPECT_EQ(alloccount::allocations(), before);
    EXPECT_GT(sink, 0.0);
}

}  // namespace
