// The table of shadow models (names, codes, symbols, objects) and what each
// model reports of a revolution against its own throttle.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "EclipseTestSupport.h"
#include "eclipse/ShadowModels.h"
#include "records/LtProblem.h"

using namespace ecltest;

namespace {

// Walks the table in order, with k indexing the expected codes and names, so the order of the rows
// is checked as well as their contents.
TEST(ShadowModels, OneRowPerModelWithItsNames) {
    const qv::ShadowModelTable table = qv::shadowModels();
    ASSERT_EQ(table.count, 3u);
    const EclipseModel codes[3] = {ECLIPSE_NONE, ECLIPSE_CYLINDRICAL, ECLIPSE_CONICAL};
    const char* names[3] = {"none", "cylindrical", "conical"};
    int k = 0;
    for (const qv::ShadowModelEntry& e : table) {
        EXPECT_EQ(e.code, codes[k]);
        EXPECT_STREQ(e.name, names[k]);
        std::string symbol = "ECLIPSE_";
        // The symbol is "ECLIPSE_" followed by the upper-cased name, so "cylindrical" must give
        // "ECLIPSE_CYLINDRICAL".
        for (const char* c = e.name; *c; ++c) symbol += static_cast<char>(std::toupper(*c));
        EXPECT_EQ(symbol, e.symbol);
        EXPECT_EQ(e.instance().code(), e.code);
        // Comparing addresses requires the table entry and shadowModel to hand back the very same
        // object, not just an equal one.
        EXPECT_EQ(&e.instance(), &qv::shadowModel(e.code));  // one object per model
        EXPECT_EQ(qv::findShadowModel(e.code), &e);
        EXPECT_STREQ(qv::eclipseModelName(e.code), e.name);
        ++k;
    }
    EXPECT_FALSE(qv::shadowModel(ECLIPSE_NONE).castsShadow());
    EXPECT_TRUE(qv::shadowModel(ECLIPSE_CONICAL).castsShadow());
    // Season regions: none without shadow, the cylinder, the penumbra and
    // the umbra inside it.
    EXPECT_FALSE(qv::shadowModel(ECLIPSE_NONE).hasSeasons());
    EXPECT_EQ(qv::shadowModel(ECLIPSE_CYLINDRICAL).seasonRegionCount(), 1);
    EXPECT_EQ(qv::shadowModel(ECLIPSE_CONICAL).seasonRegionCount(), 2);
    EXPECT_TRUE(qv::shadowModel(ECLIPSE_CYLINDRICAL).hasSeasons());
    EXPECT_TRUE(qv::shadowModel(ECLIPSE_CONICAL).hasSeasons());
    // The texts of the messages that list them.
    EXPECT_EQ(qv::eclipseModelKeywords(), "NONE, CYLINDRICAL, CONICAL");
    // The numbers in brackets are the enum values, 0 to 2 in table order.
    EXPECT_EQ(qv::eclipseModelChoices(),
              "ECLIPSE_NONE (0), ECLIPSE_CYLINDRICAL (1) or ECLIPSE_CONICAL (2)");
}

TEST(ShadowModels, UnknownCodesAndNames) {
    // 7 is none of the three codes: lookup gives null, the name falls back to "unknown", and
    // shadowModel throws.
    const EclipseModel seven = static_cast<EclipseModel>(7);
    EXPECT_EQ(qv::findShadowModel(seven), nullptr);
    EXPECT_STREQ(qv::eclipseModelName(seven), "unknown");
    // Keeps any text the failing lookup writes to standard output out of the test log; the
    // captured text is discarded.
    testing::internal::CaptureStdout();
    EXPECT_THROW(qv::shadowModel(seven), LtException);
    testing::internal::GetCapturedStdout();
}

TEST(ShadowModels, NamesRoundTripInAnyCase) {
    for (EclipseModel m : {ECLIPSE_NONE, ECLIPSE_CYLINDRICAL, ECLIPSE_CONICAL}) {
        // Seeded with ECLIPSE_CONICAL, so for the other two models the check shows that the parser
        // wrote its result.
        EclipseModel parsed = ECLIPSE_CONICAL;
        ASSERT_TRUE(qv::parseEclipseModel(qv::eclipseModelName(m), parsed));
        EXPECT_EQ(parsed, m);
    }
    EclipseModel m = ECLIPSE_NONE;
    EXPECT_TRUE(qv::parseEclipseModel("Conical", m));
    EXPECT_EQ(m, ECLIPSE_CONICAL);
    // Rejected: empty text, a prefix of a name, a trailing space or semicolon, an unrelated word,
    // and the "unknown" fallback name; each failure must leave m as it was.
    for (const char* bad : {"", "cone", "cylindrical ", "none;", "penumbra", "unknown"}) {
        m = ECLIPSE_CYLINDRICAL;
        EXPECT_FALSE(qv::parseEclipseModel(bad, m)) << bad;
        EXPECT_EQ(m, ECLIPSE_CYLINDRICAL);
    }
}

// Keeps what a model reports.
struct Revolution : qv::ShadowArcSink {
    // One reported arc: start longitude L1, its length, and full set for a lit arc and clear for a
    // penumbra arc.
    struct Arc {
        double L1, length;
        bool full;
    };
    std::vector<Arc> arcs;
    std::vector<std::pair<double, double>> switches;  // (L, jump)
    void lit(double L1, double length) override { arcs.push_back({L1, length, true}); }
    void penumbra(double L1, double length) override { arcs.push_back({L1, length, false}); }
    // Only the longitude of the limit is kept; its derivatives are not used here.
    void thrustSwitch(const qv::ShadowLimit& limit, double jump) override {
        switches.emplace_back(limit.L, jump);
    }
};

// Each model's revolution against its own throttle on random orbits near
// their eclipse season: inside a reported lit arc the throttle is 1, inside a
// penumbra arc strictly between 0 and 1, elsewhere 0; a switch sits where the
// throttle jumps by the amount it says; an orbit reported lit all round has
// throttle 1 everywhere.
TEST(ShadowModels, RevolutionAgreesWithTheThrottle) {
    std::mt19937_64 rng(11);
    qv::ShadowScene scene;
    // Lengths are in units of the Earth's radius, matching the orbits, whose semi-major axes are
    // divided by kR below.
    scene.earthRadius = 1.0;
    scene.sunRadius = kSunRadius / kR;
    scene.sunDistance = kAU / kR;
    int reported[3] = {0, 0, 0};
    for (int trial = 0; trial < 200; ++trial) {
        Orbit o = RandomOrbit(rng);
        o.a /= kR;
        const Vec3 s = RandomSun(o, rng, 1.0);
        for (int k = 0; k < 3; ++k) scene.sun[k] = s[k];
        const std::array<double, 5> eq = o.equinoctial();
        const double el[5] = {eq[0], eq[1], eq[2], eq[3], eq[4]};
        for (const qv::ShadowModelEntry& e : qv::shadowModels()) {
            const qv::ShadowModel& model = e.instance();
            Revolution rev;
            // A false return means no shadow; the throttle must then be exactly 1 at 64 midpoints
            // pi/32 apart, spanning the whole revolution.
            const bool shadow = model.revolution(el, scene, rev);
            const auto throttle = [&](double L) { return model.throttle(el, L, scene); };
            if (!shadow) {
                for (int j = 0; j < 64; ++j)
                    EXPECT_EQ(throttle(-kPi + (j + 0.5) * kPi / 32.0), 1.0) << e.name << trial;
                continue;
            }
            ++reported[e.code];
            for (const Revolution::Arc& arc : rev.arcs) {
                // The negated comparison also skips a NaN length, not just arcs too short to
                // sample away from their ends.
                if (!(arc.length > 1e-9)) continue;
                // Samples at 5%, 50% and 95% of the arc stay off its limits.
                for (double f : {0.05, 0.5, 0.95}) {
                    const double t = throttle(arc.L1 + f * arc.length);
                    if (arc.full) {
                        EXPECT_EQ(t, 1.0) << e.name << " " << trial;
                    } else {
                        EXPECT_GT(t, 0.0) << e.name << " " << trial;
                        EXPECT_LT(t, 1.0) << e.name << " " << trial;
                    }
                }
            }
            for (const auto& sw : rev.switches) {
                // The throttle 1e-7 either side of the switch must differ by exactly the reported
                // jump; for example, going from full light into darkness needs a jump of 1.
                const double before = throttle(sw.first - 1e-7), after = throttle(sw.first + 1e-7);
                EXPECT_EQ(before - after, sw.second) << e.name << " " << trial;
            }
            // Between the reported arcs: dark.
            double reportedLength = 0.0;
            for (const Revolution::Arc& arc : rev.arcs) reportedLength += arc.length;
            // Only when the reported arcs leave some of the revolution uncovered: at least one of
            // 2000 midpoints pi/1000 apart must have throttle 0.
            if (reportedLength < 2.0 * kPi - 1e-6) {
                int dark = 0;
                for (int j = 0; j < 2000; ++j) dark += throttle(-kPi + (j + 0.5) * kPi / 1000.0) == 0.0;
                EXPECT_GT(dark, 0) << e.name << " " << trial;
            }
        }
    }
    // The counts are indexed by code, so codes must be 0 to 2; only the two shadow models report
    // shadow, each on more than 50 of the 200 trials.
    EXPECT_EQ(reported[ECLIPSE_NONE], 0);
    EXPECT_GT(reported[ECLIPSE_CYLINDRICAL], 50);
    EXPECT_GT(reported[ECLIPSE_CONICAL], 50);
}

}  // namespace
