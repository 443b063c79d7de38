// SPDX-License-Identifier: Apache-2.0
#include "engine/text/Appearance.h"

#include "automation/Error.h"
#include "engine/text/CaptionText.h"
#include "engine/text/EmbeddedFont.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace engine {

namespace {

// Padding between the field's edge and its text, as form fields are usually drawn: the text
// starts 2 pt in and is clipped 1 pt inside the edge.
constexpr double kTextInset = kTextPadding / 2;
constexpr double kClipInset = 1;
constexpr double kBorderWidth = 1;
constexpr double kLargestAutoSize = 12;

using Decoded = Utf8Character;

// The characters that WinAnsi places in 0x80..0x9F, where Latin-1 has control codes.
constexpr std::array<std::pair<char32_t, unsigned char>, 27> kWinAnsiSpecials{{
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
}};

// The WinAnsi code of a character, or -1 when it has none.
int winAnsiCode(char32_t codePoint)
{
    if (codePoint == U'\t' || codePoint == U'\n' || codePoint == U'\r') {
        return ' ';
    }
    if ((codePoint >= 0x20 && codePoint <= 0x7E) || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        return static_cast<int>(codePoint);
    }
    for (const auto& [special, code] : kWinAnsiSpecials) {
        if (special == codePoint) {
            return code;
        }
    }
    return -1;
}

[[noreturn]] void throwUnencodable(std::string_view utf8, const std::vector<Decoded>& decoded,
                                   const Decoded& bad, std::size_t badEnd)
{
    // Long texts (a pasted paragraph as a caption) are quoted by their start only.
    constexpr std::size_t quotedCharacters = 40;
    std::string quoted;
    if (decoded.size() <= quotedCharacters) {
        quoted = std::string(utf8);
    } else {
        quoted = std::string(utf8.substr(0, decoded[quotedCharacters].offset)) + "\u2026";
    }
    const std::string character =
        isControlCharacter(bad.codePoint)
            ? "the control character " + codePointLabel(bad.codePoint)
            : "the character " + std::string(utf8.substr(bad.offset, badEnd - bad.offset)) + " (" +
                  codePointLabel(bad.codePoint) + ")";
    throw automation::Error("The text \"" + quoted + "\" holds " + character +
                            ", which the field's font (Helvetica, WinAnsi) cannot show");
}

void appendNumbers(std::string& out, std::initializer_list<double> values)
{
    for (const double value : values) {
        out += pdfNumber(value);
        out += ' ';
    }
}

// A PDF literal string: backslash and parentheses escaped, every byte outside printable ASCII as
// a three-digit octal escape, so that no caption can end the string or break the stream's lines.
void appendLiteralString(std::string& out, std::string_view bytes)
{
    out += '(';
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '\\' || c == '(' || c == ')') {
            out += '\\';
            out += c;
        } else if (code < 32 || code >= 127) {
            out += '\\';
            out += static_cast<char>('0' + (code >> 6));
            out += static_cast<char>('0' + ((code >> 3) & 7));
            out += static_cast<char>('0' + (code & 7));
        } else {
            out += c;
        }
    }
    out += ')';
}

// Sets the fill (or stroke) colour; nothing for Colour::Space::None.
void appendColour(std::string& out, const Colour& colour, Paint paint)
{
    if (colour.space != Colour::Space::None) {
        out += colourOperator(colour, paint);
        out += '\n';
    }
}

double nonNegative(double value)
{
    return std::isfinite(value) && value > 0 ? value : 0;
}

int normaliseRotation(int rotation)
{
    const int turned = ((rotation % 360) + 360) % 360;
    return turned % 90 == 0 ? turned : 0;
}

// PDF's auto size (font size 0): the largest size, up to 12, at which the text fits inside the
// field's padding both across and up; 1 at the least so that the stream stays meaningful.
// textWidth, ascent and descent in thousandths of the size.
double autoFontSize(double textWidth, double ascent, double descent, double width, double height)
{
    const double extent = (ascent - descent) / 1000;
    double size = std::min(kLargestAutoSize, (height - 2 * kTextInset) / extent);
    if (textWidth > 0) {
        size = std::min(size, (width - 2 * kTextInset) * 1000 / textWidth);
    }
    return std::max(size, 1.0);
}

} // namespace

std::string toWinAnsi(std::string_view utf8)
{
    const std::vector<Decoded> decoded = decodeUtf8(utf8, "text");
    std::string result;
    result.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const int code = winAnsiCode(decoded[i].codePoint);
        if (code < 0) {
            const std::size_t end = i + 1 < decoded.size() ? decoded[i + 1].offset : utf8.size();
            throwUnencodable(utf8, decoded, decoded[i], end);
        }
        result += static_cast<char>(code);
    }
    return result;
}

double fieldHeightFor(double ascent, double descent, const InkExtent& ink, double fontSize,
                      double margin)
{
    const double centre = (ascent + descent) / 2;
    const double reach = std::max({ink.top - centre, centre - ink.bottom, 0.0});
    return 2 * reach * fontSize / 1000 + 2 * (kClipInset + margin);
}

AppearanceStream buildAppearance(const AppearanceRequest& request)
{
    const double w = nonNegative(request.width);
    const double h = nonNegative(request.height);

    AppearanceStream stream;
    stream.bbox = {0, 0, w, h};
    switch (normaliseRotation(request.rotation)) {
    case 90:
        stream.matrix = {0, 1, -1, 0, h, 0};
        break;
    case 180:
        stream.matrix = {-1, 0, 0, -1, w, h};
        break;
    case 270:
        stream.matrix = {0, -1, 1, 0, 0, w};
        break;
    default:
        stream.matrix = {1, 0, 0, 1, 0, 0};
        break;
    }

    std::string& out = stream.content;
    out.reserve(256 + request.text.size() * 4);

    const bool background = request.backgroundColour.space != Colour::Space::None;
    const bool border = request.borderColour.space != Colour::Space::None;
    if (background || border) {
        // In its own q/Q so that these colours never reach the text.
        out += "q\n";
        if (background) {
            appendColour(out, request.backgroundColour, Paint::Fill);
            appendNumbers(out, {0, 0, w, h});
            out += "re f\n";
        }
        if (border) {
            // Stroked on the line half a width inside the edge, so that all of it lies in the box.
            const double half = kBorderWidth / 2;
            appendColour(out, request.borderColour, Paint::Stroke);
            appendNumbers(out, {kBorderWidth});
            out += "w\n";
            appendNumbers(out, {half, half, std::max(0.0, w - kBorderWidth),
                                std::max(0.0, h - kBorderWidth)});
            out += "re S\n";
        }
        out += "Q\n";
    }

    if (!request.button) {
        out += "/Tx BMC\n";
    }
    const ShapedText* shaped = request.shaped ? &*request.shaped : nullptr;
    double shapedWidth = 0;
    bool shapedGlyphs = false;
    if (shaped) {
        for (const ShapedText::Run& run : shaped->runs) {
            shapedWidth += run.caption->width(1000);
            shapedGlyphs = shapedGlyphs || !run.caption->glyphs.empty();
        }
    }
    if (shaped ? shapedGlyphs : !request.text.empty()) {
        const double textWidth = shaped ? shapedWidth : helveticaWidth(request.text);
        const double ascent = shaped ? shaped->ascent : kHelveticaAscent;
        const double descent = shaped ? shaped->descent : kHelveticaDescent;
        const double size = std::isfinite(request.fontSize) && request.fontSize > 0
                                ? request.fontSize
                                : autoFontSize(textWidth, ascent, descent, w, h);
        const double textPoints = textWidth * size / 1000;
        const int quadding = request.button ? 1 : request.quadding;
        double x = kTextInset;
        if (quadding == 1) {
            x = (w - textPoints) / 2;
        } else if (quadding == 2) {
            x = w - kTextInset - textPoints;
        }
        // The baseline that puts the middle of the font's ascent-to-descent extent at the
        // middle of the field.
        const double y = (h - size * (ascent - descent) / 1000) / 2 - size * descent / 1000;

        out += "q\n";
        appendNumbers(out, {kClipInset, kClipInset, std::max(0.0, w - 2 * kClipInset),
                            std::max(0.0, h - 2 * kClipInset)});
        out += "re W n\nBT\n";
        const auto setFont = [&](const std::string& name) {
            appendPdfName(out, "/" + (name.empty() ? std::string("Helv") : name));
            out += ' ';
            appendNumbers(out, {size});
            out += "Tf\n";
        };
        setFont(shaped ? shaped->runs.front().fontName : request.fontName);
        appendColour(out, request.textColour, Paint::Fill);
        appendNumbers(out, {x, y});
        out += "Td\n";
        if (shaped) {
            // Each run goes on from where the one before it left the pen.
            for (std::size_t i = 0; i < shaped->runs.size(); ++i) {
                const ShapedText::Run& run = shaped->runs[i];
                if (i > 0 && run.fontName != shaped->runs[i - 1].fontName) {
                    setFont(run.fontName);
                }
                out += showTextOperators(*run.caption, size);
            }
        } else {
            appendLiteralString(out, request.text);
            out += " Tj\n";
        }
        out += "ET\nQ\n";
    }
    if (!request.button) {
        out += "EMC\n";
    }
    return stream;
}

} // namespace engine
