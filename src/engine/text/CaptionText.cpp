// SPDX-License-Identifier: Apache-2.0
#include "engine/text/CaptionText.h"

#include "engine/text/Appearance.h"
#include "engine/pdf/EngineError.h"

#include <cstdio>

namespace engine {

namespace {

// Converts text between UTF-8 and code points and refuses what cannot be shown, with messages that
// quote the offending byte or character. decodeCaption runs decodeUtf8 over the whole text before
// its own checks, so a malformed byte anywhere is reported ahead of a control character or an
// excess length. This helper reads the byte at offset, so a caller must pass an offset inside the
// text.
[[noreturn]] void throwInvalidUtf8(std::string_view utf8, std::size_t offset, std::string_view what)
{
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(utf8[offset]));
    throw EngineError("The " + std::string(what) + " is not valid UTF-8 (byte " +
                      std::string(byte) + " at offset " + std::to_string(offset) + ")");
}

} // namespace

bool isControlCharacter(char32_t c)
{
    // U+00A0, the no-break space, is the first character past the C1 block and passes.
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

std::string codePointLabel(char32_t codePoint)
{
    char label[16];
    std::snprintf(label, sizeof label, "U+%04X", static_cast<unsigned>(codePoint));
    return label;
}

std::vector<Utf8Character> decodeUtf8(std::string_view utf8, std::string_view what)
{
    std::vector<Utf8Character> result;
    result.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t start = i;
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        char32_t codePoint = 0;
        // The lowest code point that needs this many bytes; a smaller result is an overlong form,
        // as C0 AF, which decodes to 0x2F, below 0x80.
        char32_t smallest = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
            smallest = 0x10000;
        } else {
            // A continuation byte with no lead before it (0x80 to 0xBF), or 0xF8 and above.
            throwInvalidUtf8(utf8, start, what);
        }
        for (std::size_t k = 1; k < length; ++k) {
            // A sequence cut by the end of the text has no bad byte to point at, so its lead byte
            // is named.
            if (start + k >= utf8.size()) {
                throwInvalidUtf8(utf8, start, what);
            }
            const auto next = static_cast<unsigned char>(utf8[start + k]);
            if ((next & 0xC0) != 0x80) {
                throwInvalidUtf8(utf8, start + k, what);
            }
            // Each step appends six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (codePoint < smallest || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            throwInvalidUtf8(utf8, start, what);
        }
        result.push_back({codePoint, start});
        i = start + length;
    }
    return result;
}

std::u32string decodeCaption(std::string_view utf8)
{
    std::u32string result;
    for (const auto [decoded, start] : decodeUtf8(utf8, "caption")) {
        char32_t codePoint = decoded;
        // Tested before isControlCharacter, which would refuse these three as well.
        if (codePoint == U'\t' || codePoint == U'\n' || codePoint == U'\r') {
            codePoint = U' ';
        } else if (isControlCharacter(codePoint)) {
            throw EngineError("The caption holds the control character " +
                              codePointLabel(codePoint) + ", which a button cannot show");
        }
        // Counted as it goes, so that a pasted book is refused after its first 257 characters.
        if (result.size() == kMaxCaptionLength) {
            // The 256 characters kept so far, plus one for each byte from start on that is not a
            // continuation byte. The text has already been decoded, so the count is exact: 300
            // characters give 256 + 44.
            std::size_t total = result.size();
            for (std::size_t j = start; j < utf8.size(); ++j) {
                total += (static_cast<unsigned char>(utf8[j]) & 0xC0) != 0x80 ? 1U : 0U;
            }
            throw EngineError("The caption is " + std::to_string(total) +
                              " characters long; a button shows at most " +
                              std::to_string(kMaxCaptionLength) + " characters");
        }
        result += codePoint;
    }
    return result;
}

bool isWinAnsiText(std::string_view utf8)
{
    // Only whether toWinAnsi throws matters here; its result is dropped.
    try {
        toWinAnsi(utf8);
        return true;
    } catch (const automation::Error&) {
        return false;
    }
}

// The thresholds match the smallest values in decodeUtf8, so each code point gets its shortest
// form: U+0416 becomes D0 96. A surrogate passed in would yield bytes that decodeUtf8 refuses.
std::string toUtf8(std::u32string_view text)
{
    std::string result;
    for (const char32_t c : text) {
        if (c < 0x80) {
            result += static_cast<char>(c);
        } else if (c < 0x800) {
            result += static_cast<char>(0xC0 | (c >> 6));
            result += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            result += static_cast<char>(0xE0 | (c >> 12));
            result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (c >> 18));
            result += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return result;
}

} // namespace engine
