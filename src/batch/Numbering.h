// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a page-number field shows: a text made from a format ("Page {n} of {N}"), the page's
// number, the total and the page's label, and the numbers themselves, which may start anywhere.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

inline constexpr std::string_view kDefaultNumberFormat = "Page {n} of {N}";
// The widest zero-padded number a format may ask for ({n:012}).
inline constexpr int kMostNumberDigits = 12;

// A format that cannot be read, with the 1-based position (in characters) where the reading
// stopped: "the format has an unclosed { at character 6".
class FormatError : public std::runtime_error {
public:
    FormatError(const std::string& message, std::size_t position)
        : std::runtime_error(message), m_position(position)
    {
    }
    std::size_t position() const { return m_position; }

private:
    std::size_t m_position;
};

// A page-number text's format, read once: literal text and the placeholders {n} (the page's
// number), {n:0W} (the number zero-padded to W digits, W from 1 to 12), {N} (the total) and
// {label} (the page's label); {{ and }} stand for braces. Any script may stand around them.
class NumberFormat {
public:
    // The design's "Page {n} of {N}".
    NumberFormat();
    // Reads text. Throws FormatError for an unknown placeholder, an unclosed or unopened brace,
    // a width that is not 1 to 12, or text that is not valid UTF-8.
    explicit NumberFormat(std::string_view text);

    // The text for a page of that number and label under a total.
    std::string text(long long number, long long total, std::string_view label) const;
    // Whether the text holds the page's label, which is then asked of the document.
    bool usesLabel() const { return m_usesLabel; }
    // The format as it was given.
    const std::string& source() const { return m_source; }
    bool isDefault() const { return m_source == kDefaultNumberFormat; }

private:
    struct Piece {
        enum class Kind { Literal, Number, Total, Label } kind = Kind::Literal;
        std::string literal;
        int width = 0; // digits a number is zero-padded to; 0 for none
    };
    std::string m_source;
    std::vector<Piece> m_pieces;
    bool m_usesLabel = false;
};

// How the pages of a run are numbered: the format, the number of the run's first page (by
// default its own page number, so that page 3 reads 3) and the total ({N}, by default the
// document's page count). The pages after the first are numbered by their distance from it, so
// that a page list keeps each page's place: "1,3,5" from 10 gives 10, 12 and 14.
struct Numbering {
    NumberFormat format;
    std::optional<long long> start; // the first page's number; nullopt: its own page number
    std::optional<long long> total; // what {N} shows; nullopt: the document's page count

    // Whether every page shows the design's "Page <page> of <page count>".
    bool isDefault() const { return format.isDefault() && !start && !total; }
    // The number of the page at pageIndex (0-based) in a run whose first page is firstPage
    // (1-based).
    long long numberOf(short pageIndex, short firstPage) const;
};

} // namespace batch
