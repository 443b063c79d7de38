// SPDX-License-Identifier: Apache-2.0
#include "units/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace units {

namespace {

// Turns text into doubles and doubles into 16- or 32-bit integers, independent of locale. Both
// text readers measure a decimal number with numberPrefix and hand only that stretch to parse:
// leadingNumber is lenient and falls back to 0, while toNumber demands that the whole trimmed text
// be a number and throws ConversionError otherwise. The integer conversions share one template,
// which throws OverflowError rather than wrap. No state is kept between calls.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of the longest prefix of text that is a decimal number: sign, digits, fraction,
// exponent. 0 when there is none.
std::size_t numberPrefix(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on either side of the point suffice, so "5." and ".5" both give 2, but "-" or "."
    // alone gives 0.
    if (digits == 0) {
        return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // A second index looks ahead so that an exponent counts only once a digit follows it:
        // "12e+" gives 2, "12e+3" gives 5.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) {
                ++j;
            }
            i = j;
        }
    }
    return i;
}

// Parses a text that numberPrefix accepted as a whole. Out of range gives +/-infinity (or 0 for
// an underflow), as strtod does.
double parse(std::string_view number)
{
    bool negative = false;
    // The sign is taken off by hand because from_chars rejects a leading '+'.
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves value untouched here: tell overflow from underflow by the exponent.
        auto e = number.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}


template <typename Int> Int toInteger(double value, const char* typeName)
{
    // NaN compares false with both limits, so the range check below would let it through to the
    // cast.
    if (std::isnan(value)) {
        throw OverflowError(std::string("Overflow: not a number cannot be a ") + typeName);
    }
    double rounded = std::nearbyint(value); // the default rounding mode: halves to even
    // Checked after rounding and before the cast, which is undefined for a value out of range. For
    // 16 bits, 32767.4 rounds to 32767 and fits; 32767.5 rounds to 32768 and throws.
    if (rounded < static_cast<double>(std::numeric_limits<Int>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<Int>::max())) {
        throw OverflowError("Overflow: " + std::to_string(value) + " does not fit a " + typeName);
    }
    return static_cast<Int>(rounded);
}

} // namespace

// Text after the number is ignored: "12 pt" gives 12, "pt" gives 0. An overflowing number comes
// back as infinity, not as an error.
double leadingNumber(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    std::size_t length = numberPrefix(text);
    return length == 0 ? 0.0 : parse(text.substr(0, length));
}

double toNumber(std::string_view text)
{
    std::string_view number = trimmed(text, kBlanks);
    if (number.empty() || numberPrefix(number) != number.size()) {
        throw ConversionError("\"" + std::string(text) + "\" is not a number");
    }
    double value = parse(number);
    if (std::isinf(value)) {
        throw ConversionError("\"" + std::string(text) + "\" is too large a number");
    }
    return value;
}

std::int16_t toInt16(double value)
{
    return toInteger<std::int16_t>(value, "16-bit integer");
}

std::int32_t toInt32(double value)
{
    return toInteger<std::int32_t>(value, "32-bit integer");
}

// The result is a view into text, so it must not outlive the characters it points to.
std::string_view trimmed(std::string_view text, std::string_view blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace units
