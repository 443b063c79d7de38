// SPDX-License-Identifier: Apache-2.0
#pragma once

// Reading numbers from the texts a user typed, the same way everywhere and whatever the
// machine's locale: "." is the decimal separator.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace units {

// The blanks the tool trims: spaces alone (as a typed path or name is trimmed), spaces and tabs
// (around a number or a page list's item), and white space as XML and PDF know it.
inline constexpr std::string_view kSpaces = " ";
inline constexpr std::string_view kBlanks = " \t";
inline constexpr std::string_view kWhiteSpace = " \t\r\n";

// text without the characters of blanks at either end.
std::string_view trimmed(std::string_view text, std::string_view blanks);

// A text that is not a number as a whole, or a number beyond the double range.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const std::string& message) : std::runtime_error(message) {}
};

// A value that does not fit the integer it is converted to.
class OverflowError : public std::runtime_error {
public:
    explicit OverflowError(const std::string& message) : std::runtime_error(message) {}
};

// The number with which text begins, fraction and exponent included ("2abc" is 2, ".25" is 0.25,
// "-1e3x" is -1000); 0 when it begins with none. Leading blanks are skipped. Never fails: a
// number beyond the double range reads as +/-infinity, which callers can test.
double leadingNumber(std::string_view text);

// The whole text as a number, surrounding blanks allowed. Throws ConversionError when the text
// is not a number as a whole (empty, "1cm", "0,25") or lies beyond the double range.
double toNumber(std::string_view text);

// value at the nearest whole number, halves to the even neighbour (2.5 gives 2, -0.5 gives 0).
// Throws OverflowError outside the integer's range, and for NaN.
std::int16_t toInt16(double value);
std::int32_t toInt32(double value);

} // namespace units
