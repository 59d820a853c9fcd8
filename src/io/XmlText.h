// Small text helpers of the problem context reader: UTF-16 to UTF-8
// conversion and the number, integer, flag and keyword readings of item texts.
#pragma once

#include <cstdint>
#include <string>

// Converts a null-terminated UTF-16 string (the parser's XMLCh) to UTF-8.  A
// null pointer gives an empty text; an unpaired surrogate becomes U+FFFD.
// Never throws anything but std::bad_alloc.
std::string utf16ToUtf8(const char16_t* text);

// Reads a decimal number the way the C library reads one: leading white space
// is skipped, then the longest prefix forming a signed decimal floating-point
// number (digits with an optional fraction and an optional exponent) is
// converted; a text without such a prefix gives 0.  Hexadecimal forms, "inf"
// and "nan" are not decimal numbers and read as 0 (or as their leading "0").
// The conversion does not depend on the process locale.  Values too large
// for a double give +-infinity.
double parseDecimalPrefix(const std::string& text);

// True when the whole text, white space at either end aside, is one decimal
// number as parseDecimalPrefix reads it (nothing left over).
bool isDecimalNumber(const std::string& text);

// Truncates toward zero into a 32-bit integer; values beyond the range are
// clamped to its ends and NaN gives 0.
int32_t truncateToInt32(double value);

// True when the text is "yes" or "true" in any letter case.
bool parseFlag(const std::string& text);

// True when the text is "yes", "no", "true" or "false" in any letter case.
bool isFlagWord(const std::string& text);

// Whole-text comparison that ignores the letter case (ASCII letters).
bool equalsIgnoreCase(const std::string& a, const char* b);
