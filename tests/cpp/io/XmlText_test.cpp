// Text readings of the problem context file: numbers, integers, flags,
// keywords and the UTF-16 to UTF-8 conversion.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "io/XmlText.h"

namespace {

// One input text and the value parseDecimalPrefix must return for it, used as the parameter of the
// DecimalPrefix suite.
struct NumberCase {
    const char* text;
    double expected;
};

class DecimalPrefix : public ::testing::TestWithParam<NumberCase> {};

TEST_P(DecimalPrefix, ReadsTheLongestDecimalPrefix) {
    const NumberCase& c = GetParam();
    const double v = parseDecimalPrefix(c.text);
    // EXPECT_DOUBLE_EQ accepts values a few units in the last place apart, and the largest finite
    // double is one unit from infinity, so infinite expectations are compared exactly instead.
    if (std::isinf(c.expected)) {
        EXPECT_EQ(v, c.expected) << "text: '" << c.text << "'";
    } else {
        EXPECT_DOUBLE_EQ(v, c.expected) << "text: '" << c.text << "'";
    }
}

const double kInf = std::numeric_limits<double>::infinity();

// Worked traces: "  \t\n 1.5e3xyz" skips the leading white space, reads 1.5e3 and stops at 'x',
// giving 1500; "2e+" reads 2 and drops the exponent that has no digit; "1.2.3" stops at the second
// dot, giving 1.2; "1e-400" is below the smallest double and reads as zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecimalPrefix,
    ::testing::Values(NumberCase{"3000", 3000.0}, NumberCase{"  \t\n 1.5e3xyz", 1500.0},
                      NumberCase{"-2.5", -2.5}, NumberCase{"+.5", 0.5}, NumberCase{"5.", 5.0},
                      NumberCase{"398600.4418e9", 398600.4418e9},
                      NumberCase{"1.08263E-3", 1.08263e-3},
                      // no number at all
                      NumberCase{"", 0.0}, NumberCase{"abc", 0.0}, NumberCase{".", 0.0},
                      NumberCase{"-", 0.0}, NumberCase{"e5", 0.0}, NumberCase{"+-1", 0.0},
                      // an incomplete exponent is not part of the number
                      NumberCase{"1e", 1.0}, NumberCase{"2e+", 2.0}, NumberCase{"3E-x", 3.0},
                      NumberCase{"1e-2", 0.01},
                      // only decimal forms: hexadecimal, inf and nan are not numbers here
                      NumberCase{"0x1A", 0.0}, NumberCase{"inf", 0.0}, NumberCase{"nan", 0.0},
                      NumberCase{"-Infinity", 0.0},
                      // the prefix stops at the first character that cannot continue it
                      NumberCase{"1,5", 1.0}, NumberCase{"1.2.3", 1.2}, NumberCase{"7 8", 7.0},
                      NumberCase{"12kg", 12.0},
                      // out of range: infinity, or zero for underflow
                      NumberCase{"1e400", kInf}, NumberCase{"-1e400", -kInf},
                      NumberCase{"1e-400", 0.0}));

TEST(DecimalPrefixLocale, DecimalPointIsAlwaysADot) {
    // A host application may switch the numeric locale to one with a decimal
    // comma; the file format keeps the dot.
    const char* candidates[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
    const char* chosen = nullptr;
    // setlocale returns null for a locale that is not installed, so the first name that succeeds
    // is kept.
    for (const char* name : candidates) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    // A conversion that followed LC_NUMERIC would stop at the dot here and give 2 instead of 2.75.
    const double v = parseDecimalPrefix("2.75");
    // The default numeric locale is restored before the assertion, so later tests in the same
    // process never run with a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_DOUBLE_EQ(v, 2.75);
}

struct IntCase {
    double value;
    int32_t expected;
};

class Truncation : public ::testing::TestWithParam<IntCase> {};

TEST_P(Truncation, TowardZeroAndClamped) {
    EXPECT_EQ(truncateToInt32(GetParam().value), GetParam().expected) << GetParam().value;
}

// Each value is truncated toward zero and then clamped: 2147483647.5 becomes the int32 maximum,
// -2147483648.7 the minimum, infinities clamp the same way, and NaN gives 0. The minimum is
// written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Values, Truncation,
    ::testing::Values(IntCase{2.9, 2}, IntCase{-2.9, -2}, IntCase{0.0, 0}, IntCase{-0.5, 0},
                      IntCase{2147483646.9, 2147483646}, IntCase{2147483647.5, 2147483647},
                      IntCase{-2147483648.7, -2147483647 - 1}, IntCase{1e300, 2147483647},
                      IntCase{-1e300, -2147483647 - 1}, IntCase{kInf, 2147483647},
                      IntCase{-kInf, -2147483647 - 1},
                      IntCase{std::numeric_limits<double>::quiet_NaN(), 0}));

TEST(Flag, YesOrTrueInAnyCase) {
    // Only the whole words yes or true, in any mix of case, are true; a blank before or after, an
    // abbreviation, or another word such as on gives false.
    for (const char* t : {"yes", "YES", "Yes", "true", "TRUE", "tRuE"}) EXPECT_TRUE(parseFlag(t)) << t;
    for (const char* t : {"", "1", "no", "false", "y", "yess", " yes", "true ", "on"})
        EXPECT_FALSE(parseFlag(t)) << t;
}

TEST(Flag, WordsOfAFlag) {
    // isFlagWord also accepts the negative words no and false, but neither digits nor
    // abbreviations.
    for (const char* t : {"yes", "No", "TRUE", "false"}) EXPECT_TRUE(isFlagWord(t)) << t;
    for (const char* t : {"", "1", "0", "on", " yes", "y"}) EXPECT_FALSE(isFlagWord(t)) << t;
}

TEST(WholeNumber, NothingLeftOverButWhiteSpace) {
    // White space is allowed on both sides of the number, but any other character left over, or an
    // incomplete exponent as in "1e", makes the text not a number.
    for (const char* t : {"3000", " 1.5e3 ", "\n-2.5\t", "+.5", "5.", "1E-3"})
        EXPECT_TRUE(isDecimalNumber(t)) << t;
    // what parseDecimalPrefix reads a prefix of, or nothing of
    for (const char* t : {"", " ", "0.5 N", "12kg", "1,5", "1.2.3", "7 8", "1e", "inf", "nan",
                          "0x1A", "abc", ".", "-"})
        EXPECT_FALSE(isDecimalNumber(t)) << t;
}

TEST(Keyword, WholeTextIgnoringCase) {
    EXPECT_TRUE(equalsIgnoreCase("sma_ecc_inc", "SMA_ECC_INC"));
    EXPECT_TRUE(equalsIgnoreCase("Keplerian", "KEPLERIAN"));
    EXPECT_TRUE(equalsIgnoreCase("", ""));
    EXPECT_FALSE(equalsIgnoreCase("SMA_ECC_INC_AOP", "SMA_ECC_INC"));
    EXPECT_FALSE(equalsIgnoreCase("SMA_ECC", "SMA_ECC_INC"));
    EXPECT_FALSE(equalsIgnoreCase("ORBIT ", "ORBIT"));
    // Built with an explicit length of six so the NUL is part of the string; the comparison must
    // count every character rather than stop at the NUL.
    EXPECT_FALSE(equalsIgnoreCase(std::string("ORB\0IT", 6), "ORBIT"));
}

TEST(Utf8, ConvertsEveryPlane) {
    // A null pointer gives an empty result rather than being read.
    EXPECT_EQ(utf16ToUtf8(nullptr), "");
    EXPECT_EQ(utf16ToUtf8(u""), "");
    EXPECT_EQ(utf16ToUtf8(u"out/t.txt"), "out/t.txt");
    // The results grow from two to three to four bytes as the code point moves to higher ranges.
    EXPECT_EQ(utf16ToUtf8(u"\u00e9"), "\xc3\xa9");
    EXPECT_EQ(utf16ToUtf8(u"\u20ac"), "\xe2\x82\xac");
    EXPECT_EQ(utf16ToUtf8(u"\U0001F680"), "\xf0\x9f\x9a\x80");
    // unpaired surrogates become the replacement character
    const char16_t lone_high[] = {0xD800, u'a', 0};
    // Lone surrogates cannot be written as universal character names in a u"" literal, so this
    // array and the one above are built from code unit values with an explicit terminating zero.
    const char16_t lone_low[] = {u'b', 0xDC00, 0};
    // The expected text is split into two adjacent literals because 'a' is a hex digit and would
    // otherwise extend the last \x escape.
    EXPECT_EQ(utf16ToUtf8(lone_high), "\xef\xbf\xbd" "a");
    EXPECT_EQ(utf16ToUtf8(lone_low), "b\xef\xbf\xbd");
}

}  // namespace
