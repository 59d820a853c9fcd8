// Shadow arcs on osculating orbits: closed forms of the circular orbit, the
// geostationary eclipse at an equinox, wrap-around at +-pi, tangency, dense
// sampling of random orbits with an independent shadow test, and the
// derivatives of the limits against central differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "EclipseTestSupport.h"
#include "eclipse/ShadowArcs.h"
#include "eclipse/SunAlmanac.h"
#include "records/LtProblem.h"

using namespace ecltest;
using qv::ShadowArcs;
using qv::ShadowCone;

namespace {

// Circular orbit of radius r (units of R) in the plane of inclination inc and
// node raan, Sun at elevation beta above it and azimuth phi from the node.
struct CircularCase {
    Orbit orbit;
    Vec3 sun;
};
CircularCase Circular(double r, double beta, double inc = 0.3, double raan = 1.1, double phi = 2.0) {
    CircularCase c;
    c.orbit = {r, 0.0, inc, 0.0, raan};
    c.sun = SunAtElevation(c.orbit, beta, phi);
    return c;
}

ShadowArcs Arcs(const Orbit& o, const Vec3& s, const ShadowCone& cone) {
    const auto el = o.equinoctial();
    return qv::shadowArcs(el.data(), s.data(), cone);
}

// Half-width of the shadow of a circular orbit of radius r (units of R), Sun at
// elevation beta: sin^2(psi) = (1/r^2 - sin^2 beta) / cos^2 beta.
double CircularHalfWidth(double r, double beta) {
    const double k = 1.0 / r, sb = std::fabs(std::sin(beta));
    return std::asin(std::sqrt((k - sb) * (k + sb)) / std::cos(beta));
}

// Longitude of the anti-Sun direction projected on the orbit's plane.
double AntiSunLongitude(const Orbit& o, const Vec3& s) {
    const Vec3 x = o.position(o.raan), y = o.position(o.raan + 0.5 * kPi);
    return o.raan + std::atan2(-Dot(s, y), -Dot(s, x));
}

const ShadowCone kCylinder = qv::cylindricalShadow(1.0);

TEST(ShadowArcs, CircularOrbitWithTheSunInItsPlaneIsInShadowForAsinRoverROfTheRevolution) {
    for (double r : {1.01, 1.1, 2.0, 6.6107, 20.0, 300.0}) {
        for (double phi : {-3.0, -0.4, 0.0, 1.0, 3.14159}) {
            const CircularCase c = Circular(r, 0.0, 0.9, -2.0, phi);
            const ShadowArcs arcs = Arcs(c.orbit, c.sun, kCylinder);
            ASSERT_EQ(arcs.count, 1) << r;
            EXPECT_NEAR(0.5 * arcs.totalLength(), std::asin(1.0 / r), 1e-12) << r;
            const double mid = arcs.arcs[0].entry.L + 0.5 * arcs.arcs[0].length();
            EXPECT_NEAR(AngleDiff(mid, AntiSunLongitude(c.orbit, c.sun)), 0.0, 1e-13) << r;
            EXPECT_EQ(arcs.arcs[0].entry.boundary, qv::BOUNDARY_CONE);
        }
    }
}

TEST(ShadowArcs, GeostationaryOrbitAtAnEquinoxIsEclipsedFor69Point4Minutes) {
    // March equinox 2025: 20 March 09:01 UTC.
    CalendarDate d;
    d.year = 2025, d.month = 3, d.day = 20, d.hour = 9, d.minute = 1;
    const qv::SunPosition sun = qv::sunPosition(d);
    const double mu = 398600441800000.0;
    const double siderealDay = 86164.0905;
    const double a = std::cbrt(mu * siderealDay * siderealDay / (4.0 * kPi * kPi));
    const double el[5] = {a, 0.0, 0.0, 0.0, 0.0};
    const ShadowArcs arcs = qv::shadowArcs(el, sun.direction, qv::cylindricalShadow(kR));
    ASSERT_EQ(arcs.count, 1);
    const double minutes = arcs.totalLength() / (2.0 * kPi) * siderealDay / 60.0;
    EXPECT_NEAR(minutes, 69.4, 0.05);
    // The Sun is 0.14 deg off the J2000 equator then: the arc is within a second of the closed form.
    EXPECT_NEAR(minutes, 2.0 * std::asin(kR / a) / (2.0 * kPi) * siderealDay / 60.0, 1.0 / 60.0);
}

TEST(ShadowArcs, CircularOrbitShadowFollowsTheClosedFormUpToTheEndOfTheSeason) {
    // beta as a fraction of the limiting elevation asin(R/r), down to tangency.
    struct Row {
        double fraction;
        double tolerance;  // on the half-width, rad
    };
    const Row rows[] = {{0.0, 1e-14},      {0.3, 1e-14},       {0.9, 1e-14},
                        {0.999, 1e-13},    {1.0 - 1e-6, 1e-11}, {1.0 - 1e-10, 1e-9},
                        {1.0 - 1e-13, 1e-7}};
    double worst = 0.0;
    for (double r : {1.05, 1.5, 6.6107}) {
        for (const Row& row : rows) {
            for (double sign : {-1.0, 1.0}) {
                const double beta = sign * std::asin(row.fraction / r);
                const CircularCase c = Circular(r, beta);
                const ShadowArcs arcs = Arcs(c.orbit, c.sun, kCylinder);
                const double expected = CircularHalfWidth(r, beta);
                const double got = 0.5 * arcs.totalLength();
                if (expected > 0.0 && arcs.count == 0) {
                    // Not found only when it is below what rounding can resolve.
                    EXPECT_LT(expected, 1e-7) << r << " " << row.fraction;
                    continue;
                }
                ASSERT_EQ(arcs.count, 1) << r << " " << row.fraction;
                EXPECT_NEAR(got, expected, row.tolerance) << r << " " << row.fraction;
                worst = std::max(worst, std::fabs(got - expected));
                // The season function is sin^2(beta) - (R/r)^2 on a circular orbit.
                const auto el = c.orbit.equinoctial();
                const double sb = std::sin(beta);
                EXPECT_NEAR(qv::shadowDepth(el.data(), c.sun.data(), kCylinder),
                            sb * sb - 1.0 / (r * r), 1e-15);
            }
        }
    }
    std::printf("circular orbits: largest error of the half-width %.2e rad\n", worst);
}

TEST(ShadowArcs, NoEclipseWhenTheSunIsHighAboveThePlane) {
    for (double r : {1.05, 2.0, 6.6107}) {
        for (double fraction : {1.0 + 1e-12, 1.0 + 1e-6, 1.5, 10.0}) {
            const double s = fraction / r;
            const double beta = s >= 1.0 ? 0.5 * kPi : std::asin(s);
            for (double sign : {-1.0, 1.0}) {
                const CircularCase c = Circular(r, sign * beta);
                EXPECT_EQ(Arcs(c.orbit, c.sun, kCylinder).count, 0) << r << " " << fraction;
                const auto el = c.orbit.equinoctial();
                EXPECT_GE(qv::shadowDepth(el.data(), c.sun.data(), kCylinder), 0.0);
            }
        }
    }
    // The Sun along the normal, and the orbit plane seen edge on from the Sun's side only.
    const Orbit o{3.0, 0.5, 0.7, 0.2, -1.0};
    EXPECT_EQ(Arcs(o, o.normal(), kCylinder).count, 0);
}

TEST(ShadowArcs, ArcAcrossPlusMinusPiWrapsAround) {
    // Equatorial circular orbit, Sun along +x: the shadow is centred on L = pi.
    const double el[5] = {2.0, 0.0, 0.0, 0.0, 0.0};
    for (double y : {0.0, 0.1, -0.1}) {
        const double n = std::sqrt(1.0 + y * y);
        const double sun[3] = {1.0 / n, y / n, 0.0};
        const ShadowArcs arcs = qv::shadowArcs(el, sun, kCylinder);
        ASSERT_EQ(arcs.count, 1);
        const qv::ShadowArc& arc = arcs.arcs[0];
        EXPECT_NEAR(arc.length(), 2.0 * std::asin(0.5), 1e-14);
        EXPECT_GT(arc.entry.L, arc.exit.L);  // enters before pi, leaves after -pi
        EXPECT_TRUE(arcs.contains(kPi));
        EXPECT_TRUE(arcs.contains(-kPi));
        EXPECT_TRUE(arcs.contains(kPi + std::atan(y)));
        EXPECT_FALSE(arcs.contains(0.0));
        EXPECT_FALSE(arcs.contains(kPi + std::atan(y) + 0.6));
        EXPECT_LE(arc.entry.L, kPi);
        EXPECT_GT(arc.exit.L, -kPi);
    }
}

// Compares the arcs with the crossings of an independent predicate on dense
// samples; returns the largest distance between matched limits.
double CompareWithSampling(const Orbit& o, const ShadowArcs& arcs,
                           const std::function<bool(double)>& in, int samples, int& missedTiny) {
    const std::vector<Crossing> truth = Crossings(in, samples);
    std::vector<Crossing> ours;
    for (int i = 0; i < arcs.count; ++i) {
        if (arcs.arcs[i].entry.boundary == qv::BOUNDARY_NONE) continue;
        ours.push_back({arcs.arcs[i].entry.L, true});
        ours.push_back({arcs.arcs[i].exit.L, false});
    }
    double worst = 0.0;
    // Every true crossing is one of our limits, of the same kind.
    for (const Crossing& t : truth) {
        double best = 1e300;
        for (const Crossing& c : ours)
            if (c.entering == t.entering) best = std::min(best, std::fabs(AngleDiff(c.L, t.L)));
        EXPECT_LT(best, 1e-8) << "crossing at " << t.L << (t.entering ? " (entry)" : " (exit)");
        worst = std::max(worst, best);
    }
    // Our arcs that the sampling cannot see are shorter than its step and real.
    if (ours.size() != truth.size()) {
        const double step = 2.0 * kPi / samples;
        for (int i = 0; i < arcs.count; ++i) {
            const qv::ShadowArc& arc = arcs.arcs[i];
            bool seen = false;
            for (const Crossing& t : truth)
                seen = seen || std::fabs(AngleDiff(arc.entry.L, t.L)) < 1e-8;
            if (seen) continue;
            EXPECT_LT(arc.length(), 2.0 * step);
            EXPECT_TRUE(in(arc.entry.L + 0.5 * arc.length()));
            ++missedTiny;
        }
    }
    // Membership agrees at the samples away from the limits.
    for (int k = 0; k < samples; ++k) {
        const double L = -kPi + (k + 0.5) * 2.0 * kPi / samples;
        bool nearLimit = false;
        for (const Crossing& c : ours) nearLimit = nearLimit || std::fabs(AngleDiff(c.L, L)) < 1e-8;
        if (!nearLimit) {
            EXPECT_EQ(arcs.contains(L), in(L)) << "L = " << L;
        }
    }
    (void)o;
    return worst;
}

TEST(ShadowArcs, AgreeWithDenseSamplingOnThousandsOfRandomOrbits) {
    std::mt19937_64 rng(20240611);
    double worst = 0.0;
    int eclipsed = 0, multiple = 0, tiny = 0, wrapped = 0;
    const int cases = 3000;
    for (int n = 0; n < cases; ++n) {
        Orbit o = RandomOrbit(rng);
        o.a /= kR;  // units of R
        const Vec3 s = RandomSun(o, rng, 1.0);
        const ShadowArcs arcs = Arcs(o, s, kCylinder);
        eclipsed += arcs.count > 0;
        multiple += arcs.count > 1;
        for (int i = 0; i < arcs.count; ++i) wrapped += arcs.arcs[i].entry.L > arcs.arcs[i].exit.L;
        const auto in = [&](double L) { return InCylinder(o.position(L), s, 1.0); };
        worst = std::max(worst, CompareWithSampling(o, arcs, in, 1024, tiny));
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "orbit a=" << o.a << " e=" << o.e << " i=" << o.inc << " w=" << o.argp
                          << " W=" << o.raan << " sun=" << s[0] << "," << s[1] << "," << s[2];
            return;
        }
    }
    std::printf("%d random orbits, %d eclipsed (%d across +-pi, %d with two arcs, %d below the "
                "sampling step): largest limit error %.2e rad\n",
                cases, eclipsed, wrapped, multiple, tiny, worst);
    EXPECT_GT(eclipsed, cases / 3);
    EXPECT_GT(wrapped, 10);
}

TEST(ShadowArcs, OrbitBelowTheSurfaceIsCutAtTheTerminatorPlane) {
    // Perigee 0.4 R towards the terminator: the night half of the orbit starts
    // inside the cylinder, so an arc begins or ends on the plane z = 0.
    std::mt19937_64 rng(7);
    int cut = 0, tiny = 0;
    for (int n = 0; n < 300; ++n) {
        std::uniform_real_distribution<double> u(-kPi, kPi);
        const Orbit o{1.2, 0.5 + 0.3 * (n % 3) / 3.0, 0.4, u(rng), u(rng)};
        const Vec3 s = SunAtElevation(o, 0.2 * u(rng), u(rng));
        const ShadowArcs arcs = Arcs(o, s, kCylinder);
        for (int i = 0; i < arcs.count; ++i)
            cut += (arcs.arcs[i].entry.boundary == qv::BOUNDARY_NEAR_PLANE) +
                   (arcs.arcs[i].exit.boundary == qv::BOUNDARY_NEAR_PLANE);
        const auto in = [&](double L) { return InCylinder(o.position(L), s, 1.0); };
        CompareWithSampling(o, arcs, in, 2048, tiny);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(cut, 50);
}

TEST(ShadowArcs, OrbitInsideTheRegionAllRoundIsOneWholeArc) {
    // A point-like orbit (r = 0.5 R) with the Sun along its normal lies in the
    // plane z = 0, below the penumbra's tangent plane and inside the cone.
    const ShadowCone pen = qv::penumbralCone(1.0, kSunRadius / kR, kAU / kR);
    const double el[5] = {0.5, 0.0, 0.0, 0.0, 0.0};
    const double sun[3] = {0.0, 0.0, 1.0};
    const ShadowArcs arcs = qv::shadowArcs(el, sun, pen);
    ASSERT_EQ(arcs.count, 1);
    EXPECT_EQ(arcs.arcs[0].entry.boundary, qv::BOUNDARY_NONE);
    EXPECT_DOUBLE_EQ(arcs.totalLength(), 2.0 * kPi);
    EXPECT_TRUE(arcs.contains(1.234));
    // The same orbit with the Sun in its plane: the night half, cut by the plane.
    const double sunInPlane[3] = {1.0, 0.0, 0.0};
    const ShadowArcs half = qv::shadowArcs(el, sunInPlane, kCylinder);
    ASSERT_EQ(half.count, 1);
    EXPECT_EQ(half.arcs[0].entry.boundary, qv::BOUNDARY_NEAR_PLANE);
    EXPECT_NEAR(half.arcs[0].entry.L, 0.5 * kPi, 1e-15);
    EXPECT_NEAR(half.arcs[0].exit.L, -0.5 * kPi, 1e-15);
}

// dL/dx of every limit against central differences of the limit found again.
struct DerivativeStats {
    double worst = 0.0;
    int limits = 0;
};
void CheckDerivatives(const Orbit& o, const Vec3& s, const ShadowCone& cone, DerivativeStats& st) {
    auto el = o.equinoctial();
    const ShadowArcs arcs = qv::shadowArcs(el.data(), s.data(), cone);
    for (int i = 0; i < arcs.count; ++i) {
        for (const qv::ShadowLimit* lim : {&arcs.arcs[i].entry, &arcs.arcs[i].exit}) {
            if (lim->boundary == qv::BOUNDARY_NONE) continue;
            const bool entry = (lim == &arcs.arcs[i].entry);
            // The same limit after a perturbation: the nearest of the same kind.
            const auto limitAfter = [&](const double* e, const double* sun) {
                const ShadowArcs b = qv::shadowArcs(e, sun, cone);
                double best = 1e300, L = 0.0;
                for (int j = 0; j < b.count; ++j) {
                    const double Lj = entry ? b.arcs[j].entry.L : b.arcs[j].exit.L;
                    if (std::fabs(AngleDiff(Lj, lim->L)) < best) {
                        best = std::fabs(AngleDiff(Lj, lim->L));
                        L = Lj;
                    }
                }
                return L;
            };
            for (int k = 0; k < 8; ++k) {
                const double h = (k == 0) ? 1e-7 * el[0] : 1e-7;
                auto plus = el, minus = el;
                Vec3 sp = s, sm = s;
                if (k < 5) {
                    plus[k] += h;
                    minus[k] -= h;
                } else {
                    sp[k - 5] += h;
                    sm[k - 5] -= h;
                }
                const double fd = AngleDiff(limitAfter(plus.data(), sp.data()),
                                            limitAfter(minus.data(), sm.data())) / (2.0 * h);
                const double an = (k < 5) ? lim->dElements[k] : lim->dSun[k - 5];
                const double scale = (k == 0) ? 1.0 / el[0] : 1.0;
                const double err = std::fabs(fd - an) / (scale * (1.0 + std::fabs(an) / scale));
                EXPECT_LT(err, 1e-6) << "component " << k << " analytic " << an << " differences " << fd
                                     << " boundary " << lim->boundary;
                st.worst = std::max(st.worst, err);
            }
            ++st.limits;
        }
    }
}

TEST(ShadowArcs, LimitDerivativesAgreeWithCentralDifferences) {
    std::mt19937_64 rng(99);
    const double D = kAU / kR, Rs = kSunRadius / kR;
    const ShadowCone cones[3] = {kCylinder, qv::penumbralCone(1.0, Rs, D), qv::umbralCone(1.0, Rs, D)};
    DerivativeStats st;
    int n = 0;
    while (st.limits < 600 && n < 5000) {
        ++n;
        Orbit o = RandomOrbit(rng);
        o.a /= kR;
        const Vec3 s = RandomSun(o, rng, 1.0);
        const auto el = o.equinoctial();
        const ShadowCone& cone = cones[n % 3];
        const ShadowArcs arcs = qv::shadowArcs(el.data(), s.data(), cone);
        // Away from tangency, where the derivatives grow without bound.
        if (arcs.count != 1 || arcs.arcs[0].length() < 0.02) continue;
        CheckDerivatives(o, s, cone, st);
        if (::testing::Test::HasFailure()) return;
    }
    // Limits on the terminator plane of orbits below the surface.
    DerivativeStats plane;
    for (int k = 0; k < 40; ++k) {
        const Orbit o{1.2, 0.6, 0.4, -1.0 + 0.05 * k, 0.3};
        const Vec3 s = SunAtElevation(o, 0.05, 0.7 + 0.03 * k);
        CheckDerivatives(o, s, kCylinder, plane);
    }
    std::printf("limit derivatives: %d cone limits, largest error %.2e; %d limits with a plane, %.2e\n",
                st.limits, st.worst, plane.limits, plane.worst);
    EXPECT_GE(st.limits, 600);
}

TEST(ShadowArcs, DerivativesGrowLikeAnInverseSquareRootAtTangency) {
    // Circular orbit, Sun elevation approaching the end of the season: the
    // half-width goes like sqrt(depth), its beta-derivative like 1/sqrt(depth).
    const double r = 2.0;
    double previous = 0.0;
    for (double eps : {1e-3, 1e-5, 1e-7}) {
        const CircularCase c = Circular(r, std::asin((1.0 - eps) / r));
        const ShadowArcs arcs = Arcs(c.orbit, c.sun, kCylinder);
        ASSERT_EQ(arcs.count, 1);
        double g = 0.0;
        for (int k = 0; k < 5; ++k) g += std::fabs(arcs.arcs[0].entry.dElements[k]);
        if (previous > 0.0) {
            EXPECT_NEAR(g / previous, 10.0, 0.3);  // 100 times shallower
        }
        previous = g;
    }
}

TEST(ShadowArcs, RefusesHyperbolicOrDegenerateInput) {
    const double sun[3] = {1.0, 0.0, 0.0};
    const double bad[][5] = {{-1.0, 0.0, 0.0, 0.0, 0.0},
                             {0.0, 0.0, 0.0, 0.0, 0.0},
                             {2.0, 0.8, 0.6, 0.0, 0.0},
                             {2.0, 1.2, 0.0, 0.0, 0.0},
                             {NAN, 0.0, 0.0, 0.0, 0.0},
                             {2.0, 0.0, 0.0, INFINITY, 0.0}};
    for (const auto& el : bad) {
        EXPECT_THROW(qv::shadowArcs(el, sun, kCylinder), LtException);
        EXPECT_THROW(qv::shadowDepth(el, sun, kCylinder), LtException);
    }
    const double good[5] = {2.0, 0.1, 0.0, 0.0, 0.0};
    const double nanSun[3] = {NAN, 0.0, 0.0};
    EXPECT_THROW(qv::shadowArcs(good, nanSun, kCylinder), LtException);
}

}  // namespace

namespace {

// Near the start or end of an eclipse season on random eccentric orbits: the
// Sun's elevation is set so that the orbit just dips into the region (depth
// -d) or just clears it (+d); the tiny arcs are checked against the
// independent test sampled finely about the deepest point.
TEST(ShadowArcs, NearTangencyArcsAgreeWithFineSampling) {
    std::mt19937_64 rng(4242);
    std::uniform_real_distribution<double> u(-kPi, kPi);
    const double D = kAU / kR, Rs = kSunRadius / kR;
    const ShadowCone cones[2] = {kCylinder, qv::penumbralCone(1.0, Rs, D)};
    double worst = 0.0;
    int dipping = 0, clearing = 0;
    for (int n = 0; n < 240; ++n) {
        Orbit o = RandomOrbit(rng);
        o.a /= kR;
        const ShadowCone& cone = cones[n % 2];
        const double target = ((n / 2) % 2 ? 1.0 : -1.0) * std::pow(10.0, -4.0 - (n / 4) % 7);
        const double phi = u(rng);
        const auto el = o.equinoctial();
        const auto depthAt = [&](double beta, double* where) {
            const Vec3 s = SunAtElevation(o, beta, phi);
            return qv::shadowDepth(el.data(), s.data(), cone, where);
        };
        // Bisection on the elevation between an eclipsed and a clear orbit.
        double lo = 0.0, hi = 0.5 * kPi;
        if (!(depthAt(lo, nullptr) < target && depthAt(hi, nullptr) > target)) continue;
        for (int it = 0; it < 200 && hi - lo > 1e-17; ++it) {
            const double mid = 0.5 * (lo + hi);
            (depthAt(mid, nullptr) < target ? lo : hi) = mid;
        }
        const double beta = (target < 0.0) ? lo : hi;
        double Lmin = 0.0;
        const double depth = depthAt(beta, &Lmin);
        ASSERT_EQ(depth < 0.0, target < 0.0);
        const Vec3 s = SunAtElevation(o, beta, phi);
        const ShadowArcs arcs = qv::shadowArcs(el.data(), s.data(), cone);
        // The independent test on a window about the deepest point.
        const auto in = [&](double L) {
            Vec3 r = o.position(L);
            for (double& x : r) x *= kR;
            return (n % 2 == 0) ? InCylinder(r, s, kR) : InPenumbra(r, s, kAU);
        };
        const double width = 50.0 * std::sqrt(std::fabs(depth)) + 1e-9;
        std::vector<Crossing> truth;
        const int samples = 4000;
        bool b0 = in(Lmin - width);
        for (int k = 1; k <= samples; ++k) {
            const double La = Lmin - width + 2.0 * width * (k - 1) / samples;
            const double Lb = Lmin - width + 2.0 * width * k / samples;
            const bool b1 = in(Lb);
            if (b1 != b0) {
                double a = La, b = Lb;
                for (int it = 0; it < 100 && b - a > 1e-16; ++it) {
                    const double m = 0.5 * (a + b);
                    (in(m) == b0 ? a : b) = m;
                }
                truth.push_back({0.5 * (a + b), b1});
            }
            b0 = b1;
        }
        if (target > 0.0) {
            ++clearing;
            EXPECT_EQ(arcs.count, 0) << "depth " << depth;
            EXPECT_TRUE(truth.empty()) << "depth " << depth;
        } else {
            ++dipping;
            ASSERT_EQ(arcs.count, 1) << "depth " << depth;
            ASSERT_EQ(truth.size(), 2u) << "depth " << depth;
            const double e1 = std::fabs(AngleDiff(arcs.arcs[0].entry.L, truth[0].L));
            const double e2 = std::fabs(AngleDiff(arcs.arcs[0].exit.L, truth[1].L));
            EXPECT_LT(std::max(e1, e2), 1e-8) << "depth " << depth;
            worst = std::max(worst, std::max(e1, e2));
            EXPECT_TRUE(truth[0].entering);
        }
    }
    std::printf("near tangency: %d orbits just dipping in (largest limit error %.2e rad), %d just "
                "clearing\n", dipping, worst, clearing);
    EXPECT_GT(dipping, 60);
    EXPECT_GT(clearing, 60);
}

}  // namespace

namespace {

// The near-tangent form of a season boundary: where the arc is clearly
// there, its limits are those of shadowArcs and sigma dL/dx is sigma times
// their derivatives; approaching the tangency sigma dL/dx tends to a finite
// limit (changing by O(sigma)), which is the value at the tangency itself;
// the depth's gradient is that of shadowDepth.
TEST(ShadowArcs, TangentFormStaysFiniteThroughTheSeasonBoundary) {
    std::mt19937_64 rng(808);
    std::uniform_real_distribution<double> u(-kPi, kPi);
    int checked = 0;
    double worstLimit = 0.0, worstScaled = 0.0, worstGradient = 0.0, worstApproach = 0.0;
    for (int n = 0; n < 200 && checked < 40; ++n) {
        Orbit o = RandomOrbit(rng);
        o.a /= kR;
        const double phi = u(rng);
        const auto el = o.equinoctial();
        const auto sunAt = [&](double beta) { return SunAtElevation(o, beta, phi); };
        const auto depthAt = [&](double beta) {
            const Vec3 s = sunAt(beta);
            return qv::shadowDepth(el.data(), s.data(), kCylinder);
        };
        double lo = 0.0, hi = 0.5 * kPi;
        if (!(depthAt(lo) < -1e-2 && depthAt(hi) > 0.0)) continue;
        for (int it = 0; it < 200 && hi - lo > 1e-17; ++it) {
            const double mid = 0.5 * (lo + hi);
            (depthAt(mid) < 0.0 ? lo : hi) = mid;
        }
        const double betaStar = lo;  // the season boundary
        // 1. A clear arc: the same limits as shadowArcs.
        double b = betaStar;
        for (int it = 0; it < 100 && depthAt(b) > -1e-3; ++it) b *= 0.98;
        if (depthAt(b) > -1e-3) continue;
        ++checked;
        {
            const Vec3 s = sunAt(b);
            const qv::TangentShadow t = qv::tangentShadow(el.data(), s.data(), kCylinder);
            const qv::ShadowArcs arcs = qv::shadowArcs(el.data(), s.data(), kCylinder);
            ASSERT_TRUE(t.found);
            ASSERT_EQ(arcs.count, 1);
            EXPECT_NEAR(t.depth, depthAt(b), 1e-15);
            EXPECT_NEAR(t.sigma, std::sqrt(-t.depth), 1e-15);
            const qv::ShadowArc& a = arcs.arcs[0];
            worstLimit = std::max({worstLimit, std::fabs(AngleDiff(t.entry.L, a.entry.L)),
                                   std::fabs(AngleDiff(t.exit.L, a.exit.L))});
            for (int k = 0; k < 5; ++k) {
                const double se = t.sigma * a.entry.dElements[k], sx = t.sigma * a.exit.dElements[k];
                worstScaled = std::max({worstScaled, std::fabs(t.entry.dElements[k] - se) / (1.0 + std::fabs(se)),
                                        std::fabs(t.exit.dElements[k] - sx) / (1.0 + std::fabs(sx))});
            }
            // The depth's gradient against differences of shadowDepth.
            for (int k = 0; k < 5; ++k) {
                const double h = 1e-7 * (k == 0 ? el[0] : 1.0);
                auto ep = el, em = el;
                ep[k] += h;
                em[k] -= h;
                const double fd = (qv::shadowDepth(ep.data(), s.data(), kCylinder) -
                                   qv::shadowDepth(em.data(), s.data(), kCylinder)) / (2 * h);
                worstGradient = std::max(worstGradient, std::fabs(t.dDepth[k] - fd) / (1.0 + std::fabs(fd)));
            }
            for (int k = 0; k < 3; ++k) {
                Vec3 sp = s, sm = s;
                sp[k] += 1e-7;
                sm[k] -= 1e-7;
                const double fd = (qv::shadowDepth(el.data(), sp.data(), kCylinder) -
                                   qv::shadowDepth(el.data(), sm.data(), kCylinder)) / 2e-7;
                worstGradient = std::max(worstGradient, std::fabs(t.dDepthSun[k] - fd) / (1.0 + std::fabs(fd)));
            }
        }
        // 2. Towards the tangency from inside (depth -1e-4 ... -1e-14) and at
        //    and beyond it: sigma dL/dx goes smoothly to its limit.
        const Vec3 s0 = sunAt(betaStar);
        const qv::TangentShadow atTangency = qv::tangentShadow(el.data(), s0.data(), kCylinder);
        for (double target : {-1e-4, -1e-6, -1e-8, -1e-10, -1e-12, -1e-14, 1e-8}) {
            double l2 = 0.0, h2 = 0.5 * kPi;
            for (int it = 0; it < 200 && h2 - l2 > 1e-17; ++it) {
                const double mid = 0.5 * (l2 + h2);
                (depthAt(mid) < target ? l2 : h2) = mid;
            }
            const Vec3 s = sunAt(target < 0.0 ? l2 : h2);
            const qv::TangentShadow t = qv::tangentShadow(el.data(), s.data(), kCylinder);
            ASSERT_TRUE(t.found);
            const double sigma = std::sqrt(std::fabs(target));
            for (int k = 0; k < 5; ++k) {
                const double d = std::fabs(t.entry.dElements[k] - atTangency.entry.dElements[k]) +
                                 std::fabs(t.exit.dElements[k] - atTangency.exit.dElements[k]);
                const double scale = 1.0 + std::fabs(atTangency.entry.dElements[k]);
                EXPECT_LT(d, 100.0 * sigma * scale + 1e-9 * scale)
                    << "case " << n << " depth " << target << " element " << k;
                worstApproach = std::max(worstApproach, d / (scale * (sigma + 1e-9)));
            }
            if (target > 0.0) {
                EXPECT_EQ(t.sigma, 0.0);
                EXPECT_EQ(t.entry.L, t.exit.L);
            }
        }
    }
    EXPECT_GE(checked, 40);
    std::printf("tangent form: %d orbits; limits %.2e rad from shadowArcs, sigma dL/dx %.2e, depth "
                "gradient %.2e, approach to the limit %.1f sigma\n",
                checked, worstLimit, worstScaled, worstGradient, worstApproach);
    EXPECT_LT(worstLimit, 1e-11);
    EXPECT_LT(worstScaled, 1e-8);
    EXPECT_LT(worstGradient, 1e-6);
}

}  // namespace
