// SPDX-License-Identifier: Apache-2.0
#include "engine/pdf/PdfSyntax.h"

#include <qpdf/QUtil.hh>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

const char* const kHexDigits = "0123456789abcdef";

void appendHex(std::string& out, unsigned char byte)
{
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0f];
}

// The five controls a literal string writes as escapes.
bool escapedControl(unsigned char c)
{
    return c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f';
}

} // namespace

void appendPdfNumber(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    char buffer[512]; // 309 integer digits of the largest double, sign, point and 4 decimals
    char* end = buffer;
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        // Most numbers of a field are whole: written as an integer, without the fixed-point
        // formatting and its trimming. A -0 becomes 0 on the way.
        end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value)).ptr;
    } else {
        end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4).ptr;
        while (end[-1] == '0') {
            --end; // there is a point: fixed with 4 decimals always writes one
        }
        if (end[-1] == '.') {
            --end;
        }
        if (end - buffer == 2 && buffer[0] == '-' && buffer[1] == '0') {
            buffer[0] = '0';
            end = buffer + 1;
        }
    }
    out.append(buffer, end);
}

std::string pdfNumber(double value)
{
    std::string text;
    appendPdfNumber(text, value);
    return text;
}

std::string colourOperator(const Colour& colour, Paint paint)
{
    std::size_t count = 0;
    const bool stroke = paint == Paint::Stroke;
    const char* op = "";
    switch (colour.space) {
    case Colour::Space::None:
        return "";
    case Colour::Space::Gray:
        count = 1;
        op = stroke ? "G" : "g";
        break;
    case Colour::Space::Rgb:
        count = 3;
        op = stroke ? "RG" : "rg";
        break;
    case Colour::Space::Cmyk:
        count = 4;
        op = stroke ? "K" : "k";
        break;
    }
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const double component = colour.components[i];
        text += pdfNumber(std::isfinite(component) ? std::clamp(component, 0.0, 1.0) : 0.0);
        text += ' ';
    }
    return text + op;
}

std::string pdfTextString(const std::string& utf8)
{
    // Printable ASCII has the same codes in PDFDocEncoding: the common case needs no transcoding.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 32 && c <= 126; })) {
        return utf8;
    }
    std::string bytes;
    if (!QUtil::utf8_to_pdf_doc(utf8, bytes, '?')) {
        bytes = QUtil::utf8_to_utf16(utf8);
    }
    return bytes;
}

void appendPdfString(std::string& out, const std::string& bytes)
{
    // qpdf's choice, so that both ways of writing a field give the same bytes: hex when more
    // than a fifth of the bytes are not printable ASCII (every UTF-16 string of characters below
    // U+0100 is hex).
    const auto unprintable =
        static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return !((c >= 32 && c <= 126) || escapedControl(c));
        }));
    if (5 * unprintable > bytes.size()) {
        out += '<';
        for (const char ch : bytes) {
            appendHex(out, static_cast<unsigned char>(ch));
        }
        out += '>';
        return;
    }
    out += '(';
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '(':
        case ')':
        case '\\':
            out += '\\';
            out += ch;
            break;
        default:
            if ((c >= 32 && c <= 126) || c >= 160) { // printable in ISO Latin-1
                out += ch;
            } else {
                out += '\\';
                out += static_cast<char>('0' + ((c >> 6) & 7));
                out += static_cast<char>('0' + ((c >> 3) & 7));
                out += static_cast<char>('0' + (c & 7));
            }
        }
    }
    out += ')';
}

bool isRegularNameByte(unsigned char byte)
{
    // A table: names are written byte by byte, many thousands of them in an update.
    static const auto regular = [] {
        std::array<bool, 256> table{};
        for (int b = 33; b <= 126; ++b) {
            table[static_cast<std::size_t>(b)] = std::strchr("#()<>[]{}/%", b) == nullptr;
        }
        return table;
    }();
    return regular[byte];
}

void appendPdfName(std::string& out, std::string_view name)
{
    if (name.empty()) {
        return;
    }
    // Most names are regular bytes throughout: those go out in one piece.
    std::size_t regular = 1;
    while (regular < name.size() && isRegularNameByte(static_cast<unsigned char>(name[regular]))) {
        ++regular;
    }
    out.append(name.data(), regular);
    for (std::size_t i = regular; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (isRegularNameByte(c)) {
            out += name[i];
        } else if (c == 0) {
            // qpdf's tokenizer keeps a '#' not followed by two hex digits as a NUL byte, and
            // writes it back as the '#' it was.
            out += '#';
        } else {
            out += '#';
            appendHex(out, c);
        }
    }
}

std::string regularNameBytes(std::string_view text)
{
    std::string result;
    for (const char c : text) {
        if (isRegularNameByte(static_cast<unsigned char>(c))) {
            result += c;
        }
    }
    return result;
}

} // namespace engine
