/*
 * Converts the parser's UTF-16 text to UTF-8, and reads item texts as decimal numbers, clamped
 * 32-bit integers and yes/no flags. One scanner, decimalEnd, serves both isDecimalNumber and
 * parseDecimalPrefix. So a text that isDecimalNumber accepts is read in full by
 * parseDecimalPrefix, and strtod only ever sees characters that scanner accepted. Conversion uses
 * a "C" locale made once and shared by every call, and falls back to plain strtod when that locale
 * could not be made. parseFlag and isFlagWord both rest on equalsIgnoreCase.
 */
#include "io/XmlText.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

std::string utf16ToUtf8(const char16_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (const char16_t* p = text; *p != 0; ++p) {
        uint32_t cp = *p;
        // A high surrogate takes the next unit as its low half: D83D then DE00 gives cp = 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600, and p moves past both. A high surrogate just before
        // the terminator reads that 0, which is not a low half, so it becomes U+FFFD and the loop
        // then ends at the terminator.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const uint32_t lo = p[1];
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++p;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        // Picks one to four bytes by the code point's range; U+FFFD from an unpaired half falls in
        // the three-byte branch.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The "C" locale, so that the decimal point is '.' whatever the host
// application chose with setlocale.
locale_t cLocale() {
    // Made on the first call and kept for the life of the process; newlocale gives a null locale_t
    // when it fails, which parseDecimalPrefix checks before using it.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// The end of the decimal number at the start of text[start..], or start when
// there is none.
size_t decimalEnd(const std::string& text, size_t start) {
    const size_t n = text.size();
    size_t i = start;
    // At most one sign, then at least one digit before or after the point: "-.5" ends after the 5,
    // while ".", "+" or "e5" return start.
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && isDigit(text[i])) { ++i; ++digits; }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) { ++i; ++digits; }
    }
    if (digits == 0) return start;
    size_t end = i;
    // An exponent counts only when a digit follows its optional sign: in "1e+" the number ends
    // before the 'e', so the prefix passed to strtod never ends in a dangling exponent.
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j])) ++j;
            end = j;
        }
    }
    return end;
}

}  // namespace

bool isDecimalNumber(const std::string& text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const size_t end = decimalEnd(text, i);
    // Empty or all-space text has no number and is refused here.
    if (end == i) return false;
    for (size_t k = end; k < n; ++k)
        if (!std::isspace(static_cast<unsigned char>(text[k]))) return false;
    return true;
}

double parseDecimalPrefix(const std::string& text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    const size_t end = decimalEnd(text, start);
    // A text with no number reads as 0, the value strtod would also give it.
    if (end == start) return 0.0;
    // The prefix holds only signs, digits, '.' and 'e', so strtod reads all of it.
    const std::string prefix = text.substr(start, end - start);
    const locale_t loc = cLocale();
    if (loc != static_cast<locale_t>(nullptr)) return strtod_l(prefix.c_str(), nullptr, loc);
    return std::strtod(prefix.c_str(), nullptr);
}

int32_t truncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    // Compared before the cast so that no double outside int32_t's range is converted: 3e9 clamps
    // to 2147483647 and -3e9 to -2147483648.
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);  // truncates toward zero
}

bool equalsIgnoreCase(const std::string& a, const char* b) {
    size_t k = 0;
    for (; b[k] != '\0'; ++k) {
        if (k >= a.size()) return false;
        if (std::tolower(static_cast<unsigned char>(a[k])) !=
            std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    }
    // Every character of b matched, so the texts are equal only if a has no more: "yess" against
    // "yes" fails here.
    return k == a.size();
}

bool isFlagWord(const std::string& text) {
    return parseFlag(text) || equalsIgnoreCase(text, "no") || equalsIgnoreCase(text, "false");
}

bool parseFlag(const std::string& text) {
    return equalsIgnoreCase(text, "yes") || equalsIgnoreCase(text, "true");
}
