// Following a branch by pseudo-arclength: through two folds of an S-shaped
// branch to its far end, every point on the branch; a branch that turns back
// for good is not reported as leading on; points the caller refuses stop it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ToyProblems.h"
#include "continuation/ArclengthFollower.h"

namespace {

struct Seen {
    std::vector<double> x, t;
    int failed = 0;
    std::function<void(const ArclengthTrial&)> observer() {
        return [this](const ArclengthTrial& trial) {
            if (!trial.accepted) {
                ++failed;
                return;
            }
            x.push_back(trial.z[0]);
            t.push_back(trial.z[1]);
        };
    }
};

TEST(ArclengthFollower, FollowsAnSCurveThroughBothFoldsToTheEnd) {
    toy::SCurve curve;
    // Two points of the lower branch just below the fold at t = 0.7.
    const double ta = 0.69, tb = 0.695;
    const double xa = -1.2, xb = -1.1;
    double za = xa, zb = xb;
    ASSERT_TRUE(toy::newton(curve, ta, 1, &za, 20).solved);
    ASSERT_TRUE(toy::newton(curve, tb, 1, &zb, 20).solved);
    Seen seen;
    const ArclengthRun run = followArclength(curve, 1, ta, &za, tb, &zb, {}, seen.observer());
    ASSERT_TRUE(run.reached);
    EXPECT_EQ(run.points, static_cast<int>(seen.x.size()));
    EXPECT_GE(run.attempts, run.points);
    // Every point lies on the branch (to Newton's precision).
    for (size_t k = 0; k < seen.x.size(); ++k) {
        double f;
        curve.residuals(seen.t[k], &seen.x[k], &f);
        EXPECT_NEAR(f, 0.0, 1e-6) << k;
    }
    // Over the fold at t = 0.7 (x = -1), down past the fold at t = 0.3
    // (x = 1), up again beyond t = 1: x only grows along the way.
    EXPECT_TRUE(std::is_sorted(seen.x.begin(), seen.x.end()));
    EXPECT_LT(*std::min_element(seen.t.begin(), seen.t.end()), 0.5);
    EXPECT_GT(seen.x.back(), 2.0);
    EXPECT_GE(run.z[1], 1.0);
    EXPECT_LT(run.zPrevious[1], 1.0);
    // The crossing of t = 1 (interpolated between the last two points, on
    // the far side of both folds), corrected by Newton, is the far end.
    double x;
    crossingOfEnd(run, 1, &x);
    EXPECT_GT(x, 1.0);
    EXPECT_GT(x, run.zPrevious[0]);
    EXPECT_LT(x, run.z[0]);
    ASSERT_TRUE(toy::newton(curve, 1.0, 1, &x).solved);
    EXPECT_NEAR(x, toy::SCurve::outer(5.0), 1e-9);
}

TEST(ArclengthFollower, ABranchThatTurnsBackForGoodDoesNotLeadOn) {
    // Up the circle's right half towards its fold at t = 1: beyond it the
    // branch runs back down the left half and never reaches t = 1.
    toy::Circle circle;
    const double ta = 0.9, tb = 0.95;
    const double xa = std::sqrt(1.0 - ta * ta), xb = std::sqrt(1.0 - tb * tb);
    Seen seen;
    const ArclengthRun run = followArclength(circle, 1, ta, &xa, tb, &xb, {}, seen.observer());
    EXPECT_FALSE(run.reached);
    ASSERT_FALSE(seen.x.empty());
    EXPECT_LT(seen.x.back(), 0.0);                 // over the fold, on the other half
    EXPECT_LT(run.z[1], ta - ArclengthOptions().runBack);  // given up once it ran back
    EXPECT_LT(run.points, ArclengthOptions().maxPoints);
}

TEST(ArclengthFollower, PointsTheCallerRefusesEndTheBranch) {
    // The circle's points with x < 0.1 refused: the fold cannot be passed.
    struct RightHalf : toy::Circle {
        bool admissible(const double* z) const override { return z[0] > 0.1; }
    } circle;
    const double ta = 0.9, tb = 0.95;
    const double xa = std::sqrt(1.0 - ta * ta), xb = std::sqrt(1.0 - tb * tb);
    Seen seen;
    const ArclengthRun run = followArclength(circle, 1, ta, &xa, tb, &xb, {}, seen.observer());
    EXPECT_FALSE(run.reached);
    EXPECT_GT(seen.failed, 0);
    for (double x : seen.x) EXPECT_GT(x, 0.1);
}

TEST(ArclengthFollower, StopsAfterTheLastPointAllowed) {
    toy::SCurve curve;
    double za = -1.2, zb = -1.1;
    toy::newton(curve, 0.69, 1, &za, 20);
    toy::newton(curve, 0.695, 1, &zb, 20);
    ArclengthOptions options;
    options.maxPoints = 3;
    const ArclengthRun run = followArclength(curve, 1, 0.69, &za, 0.695, &zb, options);
    EXPECT_FALSE(run.reached);
    EXPECT_EQ(run.points, 3);
}

}  // namespace
