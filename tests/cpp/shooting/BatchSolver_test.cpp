// The batch of neighbouring transfers against the closed form of the
// tangential spiral (each transfer's answer and figures), its use of the
// predictions and of the Jacobian of the transfer before, and its stops.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "orbit/State.h"
#include "shooting/BatchSolver.h"

namespace {

constexpr double MU = 398600.4418e9;
constexpr double AF = 42164e3, M0 = 1000.0, THRUST = 0.5, G0ISP = 3000.0 * 9.80665;

LtProblemDefinition Coplanar(double a0) {
    LtProblemDefinition d;
    d.mu = MU;
    d.radius = 6378137.0;
    d.constraintType = C_ORBIT;
    d.spacecraft = SpacecraftData("sc", ThrusterData(THRUST, G0ISP), M0);
    d.state0 = State(a0, 0, 0, 0, 0, 0, nullptr, MU);
    d.state0.mass = M0;
    d.statef = State(AF, 0, 0, 0, 0, 0, nullptr, MU);
    return d;
}

// The unknowns and velocity increment of the tangential spiral from a0 to AF.
Array7 ClosedForm(double a0m, double* dv = nullptr) {
    const double vu = std::sqrt(MU / AF), c = G0ISP / vu;
    const double a0 = a0m / AF, v0 = 1.0 / std::sqrt(a0);
    const double mf = std::exp(-(v0 - 1.0) / c);
    auto primitive = [&](double v) {
        return c * std::exp((v - v0) / c) *
               (v * v * v - 3 * c * v * v + 6 * c * c * v - 6 * c * c * c);
    };
    if (dv) *dv = (v0 - 1.0) * vu;
    return {mf / (2.0 * std::pow(a0, 1.5)), 0, 0, 0, 0, c * (mf - 1.0),
            primitive(v0) - primitive(1.0)};
}

struct Batch : testing::Test {
    std::vector<double> radii = {7000e3, 7010e3, 7020e3, 7030e3, 7040e3};
    std::vector<LtProblemDefinition> transfers;
    BatchOptions options;

    void SetUp() override {
        for (double a : radii) transfers.push_back(Coplanar(a));
        options.rTol = 1e-10;
    }

    // Transfer k: a secant through the two before it, else the one before
    // (index 0 is the seed, transfer k is index 1 + k).
    std::vector<std::vector<BatchPrediction>> Secants() const {
        std::vector<std::vector<BatchPrediction>> p(transfers.size());
        p[0] = {{{0, 1.0}}};
        for (int k = 1; k < static_cast<int>(transfers.size()); ++k) {
            if (k >= 2) p[k].push_back({{k, 2.0}, {k - 1, -1.0}});
            p[k].push_back({{k, 1.0}});
        }
        return p;
    }
};

TEST_F(Batch, EachTransferIsTheSpiral) {
    const std::vector<BatchResult> r =
        BatchSolver(options).Solve({ClosedForm(radii[0] * 1.0001)}, transfers, Secants());
    ASSERT_EQ(r.size(), transfers.size());
    for (std::size_t k = 0; k < r.size(); ++k) {
        double dv = 0.0;
        const Array7 x = ClosedForm(radii[k], &dv);
        ASSERT_TRUE(r[k].converged) << k << ": " << r[k].reason;
        EXPECT_TRUE(r[k].reason.empty());
        EXPECT_EQ(r[k].start, 0) << k;  // the secant (or the seed) already converges
        EXPECT_LE(r[k].iterations, 4) << k;
        for (int j : {0, 5, 6}) EXPECT_NEAR(r[k].unknowns[j], x[j], 1e-6 * std::fabs(x[j])) << k;
        EXPECT_NEAR(r[k].dv, dv, 1e-6 * dv) << k;
        EXPECT_NEAR(r[k].propellant, M0 * (1.0 - std::exp(-dv / G0ISP)), 1e-6 * M0);
        EXPECT_NEAR(r[k].finalMass, M0 - r[k].propellant, 1e-9);
        EXPECT_NEAR(r[k].timeOfFlight, r[k].propellant * G0ISP / THRUST / 86400.0,
                    1e-9 * r[k].timeOfFlight);
        EXPECT_LE(r[k].residual, 1e-6);
        EXPECT_GT(r[k].seconds, 0.0);
    }
}

// The first Jacobian of a transfer is the last one of the transfer before:
// the whole batch takes fewer variational Jacobians than transfers times
// iterations, and the same answers as without.
TEST_F(Batch, TheJacobianOfTheTransferBeforeStartsEachNewtonSolve) {
    const std::vector<Array7> seeds = {ClosedForm(radii[0] * 1.0001)};
    options.reuseJacobian = true;
    const std::vector<BatchResult> reused = BatchSolver(options).Solve(seeds, transfers, Secants());
    options.reuseJacobian = false;
    const std::vector<BatchResult> fresh = BatchSolver(options).Solve(seeds, transfers, Secants());
    long jacobiansReused = 0, jacobiansFresh = 0;
    for (std::size_t k = 0; k < transfers.size(); ++k) {
        ASSERT_TRUE(reused[k].converged && fresh[k].converged);
        jacobiansReused += reused[k].jacobians;
        jacobiansFresh += fresh[k].jacobians;
        for (int j = 0; j < 7; ++j)
            EXPECT_NEAR(reused[k].unknowns[j], fresh[k].unknowns[j],
                        1e-8 * std::max(1.0, std::fabs(fresh[k].unknowns[j])));
    }
    EXPECT_LT(jacobiansReused, jacobiansFresh);
}

TEST_F(Batch, StopsAtTheFirstTransferWithoutAnAnswer) {
    std::vector<std::vector<BatchPrediction>> p = Secants();
    p[2] = {{{7, 1.0}}, {{4, 1.0}}};  // an index beyond, and a transfer not solved yet
    const std::vector<BatchResult> r =
        BatchSolver(options).Solve({ClosedForm(radii[0])}, transfers, p);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].converged && r[1].converged);
    EXPECT_FALSE(r[2].converged);
    EXPECT_EQ(r[2].attempts, 0);
    EXPECT_EQ(r[2].start, -1);
    EXPECT_NE(r[2].reason.find("no start"), std::string::npos) << r[2].reason;
    EXPECT_TRUE(std::isnan(r[2].dv));

    // Without the stop the batch goes on, and a transfer that refers to the
    // failed one only through a later start takes that start.
    options.stopAtFailure = false;
    p[3] = {{{3, 1.0}}, {{2, 1.0}}};  // transfer 2 has no answer: the second start
    const std::vector<BatchResult> all =
        BatchSolver(options).Solve({ClosedForm(radii[0])}, transfers, p);
    ASSERT_EQ(all.size(), transfers.size());
    EXPECT_FALSE(all[2].converged);
    EXPECT_TRUE(all[3].converged);
    EXPECT_EQ(all[3].start, 1);
}

TEST_F(Batch, TransfersWithTheShadowAreRefused) {
    transfers[1].eclipses.model = ECLIPSE_CYLINDRICAL;
    EXPECT_THROW(BatchSolver(options).Solve({ClosedForm(radii[0])}, transfers, Secants()),
                 LtException);
}

}  // namespace
