// SPDX-License-Identifier: Apache-2.0
#include "batch/Numbering.h"

#include "batch/Printable.h"

#include <charconv>

namespace batch {

namespace {

// The 1-based position in characters of the byte at offset of text.
std::size_t characterPosition(std::string_view text, std::size_t offset)
{
    std::size_t position = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. In "é{" the
        // brace is at offset 2, but its position is 2 and not 3.
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
            ++position;
        }
    }
    return position;
}

std::string padded(long long number, int width)
{
    // The zeros go in before the sign and the width counts digits only: -7 at width 3 gives
    // "-007". A number longer than the width is kept whole.
    std::string digits = std::to_string(number < 0 ? -number : number);
    if (static_cast<int>(digits.size()) < width) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return number < 0 ? "-" + digits : digits;
}

} // namespace

NumberFormat::NumberFormat() : NumberFormat(kDefaultNumberFormat) {}

NumberFormat::NumberFormat(std::string_view text) : m_source(text)
{
    // Comes before the parsing because characterPosition counts characters correctly only in valid
    // UTF-8.
    if (!isValidUtf8(text)) {
        throw FormatError("the format is not valid UTF-8 text", 1);
    }
    // Always throws, so the code after a call to it may rely on the tested condition being false.
    auto fail = [&](const std::string& what, std::size_t offset) {
        const std::size_t position = characterPosition(text, offset);
        throw FormatError("the format " + what + " at character " + std::to_string(position),
                          position);
    };
    Piece literal;
    // Turns the literal text collected so far into a piece and starts a new one. Empty text adds
    // nothing, so "{n}{N}" makes two pieces; "Page {n:03} of {N}" makes four.
    auto flush = [&] {
        if (!literal.literal.empty()) {
            m_pieces.push_back(std::move(literal));
            literal = Piece{};
        }
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                literal.literal += '}';
                i += 2;
                continue;
            }
            fail("has a } that no { opened (write }} for a brace)", i);
        }
        if (c != '{') {
            literal.literal += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '{') {
            literal.literal += '{';
            i += 2;
            continue;
        }
        // A second { before the next } means that the first was never closed: "{n {N}" is reported
        // at character 1.
        const std::size_t close = text.find('}', i + 1);
        const std::size_t nextOpen = text.find('{', i + 1);
        if (close == std::string_view::npos || nextOpen < close) {
            fail("has a { that is not closed (write {{ for a brace)", i);
        }
        const std::string_view name = text.substr(i + 1, close - i - 1);
        Piece piece;
        if (name == "n") {
            piece.kind = Piece::Kind::Number;
        } else if (name == "N") {
            piece.kind = Piece::Kind::Total;
        } else if (name == "label") {
            piece.kind = Piece::Kind::Label;
            m_usesLabel = true;
        } else if (name.substr(0, 3) == "n:0") {
            // What follows "n:0" is the width, so {n:03} gives 3. {n:0} leaves nothing and is
            // refused, as is {n:03x}, where the conversion stops before the end.
            const std::string_view digits = name.substr(3);
            int width = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), width);
            if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
                width < 1 || width > kMostNumberDigits) {
                fail("asks for a width that is not a whole number from 1 to " +
                         std::to_string(kMostNumberDigits) + " in {" + std::string(name) + "}",
                     i);
            }
            piece.kind = Piece::Kind::Number;
            piece.width = width;
        } else {
            fail("has the unknown placeholder {" + std::string(name) +
                     "} (known: {n}, {n:0W}, {N}, {label})",
                 i);
        }
        // The text before the placeholder must be stored first, or the pieces would come out in
        // the wrong order.
        flush();
        m_pieces.push_back(std::move(piece));
        i = close + 1;
    }
    flush();
}

std::string NumberFormat::text(long long number, long long total, std::string_view label) const
{
    std::string out;
    out.reserve(32);
    for (const Piece& piece : m_pieces) {
        switch (piece.kind) {
        case Piece::Kind::Literal:
            out += piece.literal;
            break;
        case Piece::Kind::Number:
            // A width of 0 means that none was given, so the number is written without padding.
            out += piece.width ? padded(number, piece.width) : std::to_string(number);
            break;
        case Piece::Kind::Total:
            out += std::to_string(total);
            break;
        case Piece::Kind::Label:
            out += label;
            break;
        }
    }
    return out;
}

long long Numbering::numberOf(short pageIndex, short firstPage) const
{
    const long long page = pageIndex + 1;
    // Counts by distance in pages, not by position in the run: with start 10 and first page 3,
    // page 5 gets 12 even when page 4 is left out. Without a start, the number is the page's own.
    return start ? *start + (page - firstPage) : page;
}

} // namespace batch
