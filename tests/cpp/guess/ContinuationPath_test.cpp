// Walks of the guess-free path on small transfers whose stages are known:
// coplanar circles are the closed form itself; a plane change is the spiral
// turned in one segment; J2 grown last is a J2 segment after the spiral of
// the same plane.  Each walk's stages are read from its progress lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "guess/ContinuationPath.h"
#include "guess/CoplanarSpiral.h"
#include "messages/Messages.h"
#include "orbit/State.h"

namespace {

constexpr double MU = 398600.4418e9;
constexpr double DEG = M_PI / 180.0;
constexpr double J2 = 1.08263e-3;

// Circles from 7000 km to 7500 km, 1000 kg, 1 N, Isp 3000 s: a few dozen
// revolutions.
LtProblemDefinition circles(double i0, double iF, double j2, TerminalConstraintType kind) {
    LtProblemDefinition d;
    d.mu = MU;
    d.radius = 6378137.0;
    d.cj2 = j2;
    d.constraintType = kind;
    d.spacecraft = SpacecraftData("sc", ThrusterData(1.0, 3000.0 * 9.80665), 1000.0);
    d.state0 = State(7000e3, 0.0, i0, 0.0, 0.3, 0.0, nullptr, MU);
    d.state0.mass = 1000.0;
    d.statef = State(7500e3, 0.0, iF, 0.0, 0.3, 0.0, nullptr, MU);
    return d;
}

struct Trial {
    std::string name;
    double t;  // where along its segment
    bool solved;
};

struct Walk {
    PathResult result;
    std::vector<Trial> trials;        // every stage tried, in order
    std::vector<std::string> solved;  // the names of the stages solved, in order
    int failed = 0;
    std::string log;
};

// Walks the path, reading the stages from its progress lines.
Walk walk(const LtProblemDefinition& d, const PathOptions& options) {
    const LtProblemContext_ context;
    qv::CollectingSink sink;
    Walk w;
    {
        qv::ScopedMessageSink scoped(sink);
        ContinuationPath path(d, context, true);
        w.result = path.walk(options);
        if (w.result.solved) {
            EXPECT_TRUE(path.verify(w.result.x));  // a real transfer of the user's constraint
        }
    }
    w.log = sink.out();
    std::istringstream lines(w.log);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string stage, name, tLabel, equals;
        double t = 0.0;
        words >> stage >> name >> tLabel >> equals >> t;
        if (stage != "stage") continue;
        const bool solved = line.find("(failed)") == std::string::npos;
        w.trials.push_back(Trial{name, t, solved});
        if (solved)
            w.solved.push_back(name);
        else
            ++w.failed;
    }
    return w;
}

// The names in order with repeats collapsed ("plane" x 3 -> "plane").
std::vector<std::string> collapsed(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        if (out.empty() || out.back() != n) out.push_back(n);
    return out;
}

TEST(ContinuationPath, CoplanarCirclesAreTheClosedForm) {
    const LtProblemDefinition d = circles(0.0, 0.0, 0.0, C_ORBIT);
    const Walk w = walk(d, PathOptions::Standard());
    ASSERT_TRUE(w.result.solved);
    EXPECT_TRUE(w.result.closedForm);
    EXPECT_EQ(w.result.stages, 1);
    EXPECT_EQ(w.solved, std::vector<std::string>{"closed-form"});
    EXPECT_EQ(w.failed, 0);
    // Newton only polishes the closed form (the integrator's error).
    const LtProblemContext_ context;
    ContinuationPath path(d, context, false);
    double spiral[7];
    coplanarSpiralUnknowns(7000.0 / 7500.0, path.stageSolver().scaledExhaustVelocity(), spiral);
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(w.result.x[k], spiral[k], 1e-6 * (1.0 + std::fabs(spiral[k]))) << k;
}

TEST(ContinuationPath, APlaneChangeIsOneSegmentFromTheSpiral) {
    // A 30 degree turn of the plane: too far for one Newton solve from the
    // spiral, so the segment's steps are halved, then grow again.
    const LtProblemDefinition d = circles(0.0, 30.0 * DEG, 0.0, C_ORBIT);
    const Walk w = walk(d, PathOptions::Standard());
    ASSERT_TRUE(w.result.solved);
    EXPECT_FALSE(w.result.closedForm);
    EXPECT_FALSE(w.result.switchedBranch);
    EXPECT_EQ(collapsed(w.solved), (std::vector<std::string>{"closed-form", "plane", "orbit"}))
        << w.log;
    EXPECT_EQ(w.result.stages, static_cast<int>(w.solved.size())) << w.log;
    EXPECT_GT(w.failed, 0) << w.log;
    // The plane segment: tried whole first; a failed step is halved, a
    // solved one at most doubled; the points solved move forward to t = 1.
    // (t is read as printed, to 1e-4.)
    double reached = 0.0, step = 0.0;
    bool first = true, lastSolved = true;
    for (const Trial& trial : w.trials) {
        if (trial.name != "plane") continue;
        const double h = trial.t - reached;
        if (first)
            EXPECT_EQ(trial.t, 1.0);
        else if (lastSolved)
            EXPECT_LE(h, 2.0 * step + 1e-4) << trial.t;
        else
            EXPECT_NEAR(h, 0.5 * step, 1e-4) << trial.t;
        EXPECT_GT(h, 0.0) << trial.t;
        first = false;
        step = h;
        lastSolved = trial.solved;
        if (trial.solved) reached = trial.t;
    }
    EXPECT_EQ(reached, 1.0);
    // The plane turns: out-of-plane costates the spiral does not have.
    EXPECT_GT(std::hypot(w.result.x[3], w.result.x[4]), 1e-3);
}

TEST(ContinuationPath, J2GrownLastIsASegmentOfItsOwn) {
    // An inclined circle to a larger one of the same inclination, node free
    // (its regular form): the spiral with J2 is exact, so the standard way
    // is the closed form, and J2 grown last ends on the same transfer.
    const LtProblemDefinition d = circles(28.5 * DEG, 28.5 * DEG, J2, C_SMA_ECC_INC);
    const Walk standard = walk(d, PathOptions::Standard());
    ASSERT_TRUE(standard.result.solved);
    EXPECT_TRUE(standard.result.closedForm);
    EXPECT_EQ(standard.result.stages, 1);

    const Walk j2Last = walk(d, PathOptions::J2Last());
    ASSERT_TRUE(j2Last.result.solved);
    EXPECT_FALSE(j2Last.result.closedForm);
    EXPECT_EQ(collapsed(j2Last.solved),
              (std::vector<std::string>{"closed-form", "plane", "j2", "orbit-free-node"}));
    EXPECT_EQ(j2Last.result.stages, static_cast<int>(j2Last.solved.size())) << j2Last.log;
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(j2Last.result.x[k], standard.result.x[k],
                    1e-6 * (1.0 + std::fabs(standard.result.x[k])))
            << k;
}

TEST(ContinuationPath, ANearReversalTurnsThePlaneWithTheApseRaised) {
    // 7000 km at 5 deg to 7000 km at 155 deg, the node kept: the spiral
    // between the two circles has no length, and the fastest transfers of
    // such a plane change run through very eccentric orbits.  The target is
    // first an ellipse of e = 0.5 and twice the radius in the initial plane
    // (from the spiral to its circle), its apocentre on the line where the
    // planes meet, then turned with it into the target plane, then brought
    // down to the user's circle.
    LtProblemDefinition d = circles(5.0 * DEG, 155.0 * DEG, 0.0, C_ORBIT);
    d.statef = State(7000e3, 0.0, 155.0 * DEG, 0.0, 0.3, 0.0, nullptr, MU);
    const Walk standard = walk(d, PathOptions::Standard());
    EXPECT_FALSE(standard.result.solved);
    EXPECT_EQ(standard.trials.size(), 1u) << standard.log;  // the spiral of no length fails

    const Walk raised = walk(d, PathOptions::ApseRaised(0.5, M_PI));
    ASSERT_TRUE(raised.result.solved) << raised.log;
    // The segments in order (the plane's may pass a fold on the way).
    const std::vector<std::string> order = collapsed(raised.solved);
    std::vector<std::string> segments;
    for (const std::string& name : order)
        if (name != "fold") segments.push_back(name);
    EXPECT_EQ(segments,
              (std::vector<std::string>{"closed-form", "apse", "plane", "circle", "orbit"}))
        << raised.log;
    // It ends on the reversed plane: the costates of the eccentricity carry
    // the excursion (a spiral between circles has none).
    EXPECT_GT(std::hypot(raised.result.x[1], raised.result.x[2]), 0.1);
}

}  // namespace
