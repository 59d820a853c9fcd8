// Thruster factory and the constant-thrust model.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "dynamics/TDynamicsEquinoctial.h"
#include "dynamics/Thruster.h"

namespace {

// Each case pairs a thrusterType code with the exact what() text the factory must throw for it.
struct FactoryCase {
    int code;
    const char* message;  // nullptr: a THRUSTER_NEP is built
};

class ThrusterFactory : public ::testing::TestWithParam<FactoryCase> {};

}  // namespace

// Valid codes are checked by the dynamic type of the factory's result. Invalid ones are checked by
// the exact exception text, and then again through TDynamicsEquinoctial, whose constructor must
// also throw an LtException for the same data.
TEST_P(ThrusterFactory, CodeSelectsModelOrError) {
    ThrusterData data(0.5, 30000.0);
    data.thrusterType = GetParam().code;
    if (GetParam().message == nullptr) {
        std::unique_ptr<Thruster> t(CreateThruster(data));
        EXPECT_NE(dynamic_cast<THRUSTER_NEP*>(t.get()), nullptr);
        return;
    }
    // A try block with FAIL is used instead of EXPECT_THROW so the caught exception's text can be
    // compared.
    try {
        std::unique_ptr<Thruster> t(CreateThruster(data));
        FAIL() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    // The dynamics constructor lets the factory error through.
    EXPECT_THROW(TDynamicsEquinoctial(1.0, 0.0, 1.0, data), LtException);
}

// Only 31 builds a model. 32 has its own message, while 0, the neighbour 33 and the negated -31
// all fall to the unknown-type message.
INSTANTIATE_TEST_SUITE_P(Codes, ThrusterFactory,
                         ::testing::Values(FactoryCase{31, nullptr},
                                           FactoryCase{32, "SEP thruster is not implemented!\n"},
                                           FactoryCase{0, "Unknown thruster type!\n"},
                                           FactoryCase{33, "Unknown thruster type!\n"},
                                           FactoryCase{-31, "Unknown thruster type!\n"}));

TEST(ThrusterNep, ConstructorRejectsAnotherCode) {
    ThrusterData data(0.5, 30000.0);
    data.thrusterType = 32;
    try {
        // The NEP constructor checks the code itself, with a message that differs from the
        // factory's and has no trailing newline.
        THRUSTER_NEP t(data);
        FAIL() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "Invalid thrust propulsion system!");
    }
}

TEST(ThrusterNep, PhysicalValuesAndInterface) {
    const double c0 = 29419.95;
    std::unique_ptr<Thruster> t(CreateThruster(ThrusterData(0.5, c0)));
    const double pv[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(t->Thrust(0.0, pv), 0.5);
    EXPECT_DOUBLE_EQ(t->MassFlowRate(7.0, pv), 0.5 / c0);
    EXPECT_EQ(t->Throttle(0.0, pv), 1.0);
    EXPECT_EQ(t->Throttle(-3.0, nullptr), 1.0);
    // Outputs are prefilled with ones so a method that leaves them untouched fails the zero
    // checks.
    double dFdr[3] = {1, 1, 1}, dFdv[3] = {1, 1, 1};
    EXPECT_EQ(t->ThrustAndGradients(0.0, pv, dFdr, dFdv), 0.5);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(dFdr[k], 0.0);
        EXPECT_EQ(dFdv[k], 0.0);
    }
    EXPECT_EQ(t->ThrustTimeDerivative(), 0.0);
    double b1[9], b2[9];
    for (int k = 0; k < 9; ++k) b1[k] = b2[k] = 1.0;
    t->ThrustSecondDerivatives(0.0, pv, b1, b2);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(b1[k], 0.0);
        EXPECT_EQ(b2[k], 0.0);
    }
}

TEST(ThrusterNep, RescaledByTheDynamicsAndReloadedBySetData) {
    // With these units VU = sqrt(mu/DU) is about 7546 m/s and the force unit VU^2 MU / DU is about
    // 8135 N, so the scaled thrust of 0.5 N is near 6.15e-5.
    const double mu = 398600640000000.0, c0 = 30000.0, DU = 7e6, MU = 1000.0;
    TDynamicsEquinoctial dyn(mu, 0.0, 6378137.0, ThrusterData(0.5, c0));
    dyn.SetScaling(DU, DU, MU);
    Thruster* t = dyn.GetThruster();
    const double VU = std::sqrt(mu / DU);
    const double pv[6] = {};
    EXPECT_DOUBLE_EQ(t->Thrust(0.0, pv), 0.5 * DU / (VU * VU * MU));
    EXPECT_DOUBLE_EQ(t->exhaustVelocity, c0 / VU);
    EXPECT_EQ(t->thrustPhysical, 0.5);
    EXPECT_EQ(t->exhaustVelocityPhysical, c0);
    const double scaledThrust = t->thrust, scaledC = t->exhaustVelocity;
    // A second UpdateScaling must leave the scaled values as they are, not divide them again.
    dyn.UpdateScaling();
    EXPECT_EQ(t->thrust, scaledThrust);
    EXPECT_EQ(t->exhaustVelocity, scaledC);

    // SetData overwrites both scaled fields with the raw physical values. They become scaled again
    // only once the dynamics calls UpdateScaling.
    t->SetData(ThrusterData(0.25, 20000.0));
    EXPECT_EQ(t->thrust, 0.25);  // physical until the dynamics rescales
    EXPECT_EQ(t->exhaustVelocity, 20000.0);
    dyn.UpdateScaling();
    EXPECT_DOUBLE_EQ(t->thrust, 0.25 * DU / (VU * VU * MU));
    EXPECT_DOUBLE_EQ(t->exhaustVelocity, 20000.0 / VU);
}
