// SPDX-License-Identifier: Apache-2.0
#include "batch/Printable.h"

#include <cstdio>

namespace batch {

namespace {

// Spells out control characters and broken bytes as visible escapes and copies other characters
// unchanged, walking the text one UTF-8 sequence at a time. Both printable and isValidUtf8 ask
// sequenceLength about the front of the text, then cut that many bytes off until nothing is left.
// It reads the first byte unchecked, so it must not be given empty text.
std::string hexEscape(const char* format, unsigned value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The length of the valid UTF-8 sequence at the start of text (1 to 4), or 0 when it does not
// start with one: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t sequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The bound is tested first, so a sequence cut off by the end of the text fails without a read
    // past it.
    const auto continuation = [&](std::size_t i) {
        return i < text.size() && (byte(i) & 0xC0) == 0x80;
    };
    const unsigned char first = byte(0);
    if (first < 0x80) {
        return 1;
    }
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (first >= 0xC2 && first <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (first >= 0xE0 && first <= 0xEF) {
        if (!continuation(1) || !continuation(2)) {
            return 0;
        }
        const unsigned char second = byte(1);
        // E0 80 to E0 9F would be overlong forms below U+0800; ED A0 and up would be surrogates
        // from U+D800.
        if ((first == 0xE0 && second < 0xA0) || (first == 0xED && second >= 0xA0)) {
            return 0;
        }
        return 3;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        const unsigned char second = byte(1);
        // F0 80 to F0 8F would be overlong forms below U+10000; F4 90 would already be U+110000.
        if ((first == 0xF0 && second < 0x90) || (first == 0xF4 && second >= 0x90)) {
            return 0;
        }
        return 4;
    }
    return 0;
}

} // namespace

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        const auto first = static_cast<unsigned char>(text.front());
        if (length == 0) {
            out += hexEscape("\\x%02x", first);
            // Dropping a single byte lets reading resume at the next one: E2 82 41 gives
            // \xe2\x82A.
            text.remove_prefix(1);
            continue;
        }
        if (length == 1 && (first < 0x20 || first == 0x7F)) {
            switch (first) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += hexEscape("\\x%02x", first);
            }
        } else if (length == 2 && first == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
            // U+0080 to U+009F, encoded as C2 80 to C2 9F.
            out += hexEscape("\\u%04x", static_cast<unsigned char>(text[1]));
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

bool isValidUtf8(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

} // namespace batch
