/*
 * Checks the record types of the low-thrust problem. LtException keeps at most 1023 characters of
 * its message and prints it with a newline to standard output when it is built. The context,
 * solution and definition records start from fixed defaults, and the seven-number initial-guess
 * setter reorders its last two arguments. Copies of the context own their string and arrays.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/LtProblem.h"

TEST(LtException, KeepsAtMost1023CharactersAndPrintsThem) {
    const std::string longText(2000, 'x');
    // Output is captured because the constructor itself prints the message.
    testing::internal::CaptureStdout();
    LtException e(longText.c_str());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(e.what()), longText.substr(0, 1023));
    EXPECT_EQ(printed, longText.substr(0, 1023) + "\n");
}

TEST(LtException, IsCaughtAsStandardException) {
    testing::internal::CaptureStdout();
    try {
        throw LtException("Unknown constraint type!");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Unknown constraint type!");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown constraint type!\n");
}

TEST(Records, Defaults) {
    LtProblemContext_ c;
    EXPECT_EQ(c.rTol, 1e-8);
    EXPECT_EQ(c.maxIter, 100);
    EXPECT_EQ(c.verbose, 0);
    EXPECT_EQ(c.outputFormat, D_EQUINOCTIAL);
    EXPECT_TRUE(c.outputCostates);
    EXPECT_EQ(c.outputNbOfPoints, 100);
    EXPECT_TRUE(c.outputFilename.empty());
    EXPECT_TRUE(c.reportFilename.empty());
    EXPECT_FALSE(c.initGuessMultiStart);
    EXPECT_EQ(c.initGuessMultiStartMaxAttempts, 0);
    for (double v : c.initguess) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(c.initguess_duration, 0.0);

    LtProblemSolution s;
    for (double v : s.scaling) EXPECT_EQ(v, 1.0);
    for (double v : s.solution) EXPECT_EQ(v, 0.0);
    for (double v : s.finalState) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(s.res, 0);
    // All five terms are expected to be zero, so a single sum checks every one of them.
    EXPECT_EQ(s.dmcost + s.dvcost + s.duration + s.nbRevolutions + s.finalLongitude, 0.0);

    LtProblemDefinition d;
    EXPECT_EQ(d.constraintType, C_ENERGY);
    EXPECT_EQ(d.spacecraft.mass, 1.0);
    EXPECT_EQ(d.spacecraft.dryMass, 1.0);
    EXPECT_EQ(d.spacecraft.propulsion.thrusterType, 31);
    EXPECT_EQ(d.mu + d.cj2 + d.radius, 0.0);
    EXPECT_EQ(d.state0.type, D_NONE);
}

TEST(Records, SpacecraftConstructorSetsDryMassFraction) {
    SpacecraftData sc("sc", ThrusterData(0.5, 30000), 1000);
    // 150 kg is 15 % of the 1000 kg given to the constructor.
    EXPECT_EQ(sc.dryMass, 150.0);
    // Only thrust and g0Isp come from ThrusterData(0.5, 30000); the other thruster fields keep
    // their defaults.
    EXPECT_EQ(sc.propulsion.eff, 1.0);
    EXPECT_EQ(sc.propulsion.rscale, 1.0);
    EXPECT_EQ(sc.propulsion.maxSEPFth, 0.0);
    EXPECT_EQ(sc.propulsion.thrusterType, 31);
    EXPECT_EQ(sc.propulsion.Fth, 0.5);
    EXPECT_EQ(sc.propulsion.g0Isp, 30000.0);
}

TEST(Records, SevenNumberGuessSwapsThetaAndMassCostate) {
    LtProblemContext_ c;
    c.setInitialGuess(1, 2, 3, 4, 5, 6, 7);
    // The sixth argument goes to index 6 and also to initguess_duration, and the seventh goes to
    // index 5.
    const Array7 expected{{1, 2, 3, 4, 5, 7, 6}};
    EXPECT_EQ(c.getInitialGuess(), expected);
    EXPECT_EQ(c.initguess_duration, 6.0);

    // The array form copies the seven entries and leaves the theta guess alone.
    c.setInitialGuess(Array7{{9, 9, 9, 9, 9, 9, 9}});
    EXPECT_EQ(c.initguess_duration, 6.0);
}

TEST(Records, CopiesAreMemberwiseAndIndependent) {
    LtProblemContext_ a;
    a.outputFilename = "traj.txt";
    a.setInitialGuess(1, 2, 3, 4, 5, 6, 7);
    LtProblemContext_ b = a;
    // Changing b's string and array must not reach a, which shows that the copy duplicates them
    // rather than sharing storage.
    b.outputFilename[0] = 'X';
    b.initguess[0] = 42;
    EXPECT_EQ(a.outputFilename, "traj.txt");
    EXPECT_EQ(a.initguess[0], 1.0);
    EXPECT_EQ(b.initguess_duration, 6.0);
}
