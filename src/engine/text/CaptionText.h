// SPDX-License-Identifier: Apache-2.0
#pragma once

// The checks every button caption passes before any font work, and the choice between the two
// ways a caption is drawn: in Helvetica with WinAnsiEncoding (no font embedded) when WinAnsi can
// encode it, otherwise in an embedded font found, shaped and subset by FontFinder, CaptionFont
// and EmbeddedFont. Plain C++, no qpdf.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The longest caption a button can sensibly show, in Unicode code points. A longer one is a
// pasted paragraph, not a label; refusing it also bounds the work of shaping and subsetting.
inline constexpr std::size_t kMaxCaptionLength = 256;

// One character of a UTF-8 text: its code point and the offset of its first byte.
struct Utf8Character {
    char32_t codePoint;
    std::size_t offset;
};

// Decodes strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut
// sequences. Throws EngineError "The <what> is not valid UTF-8 (byte 0xC3 at offset 4)" naming
// the first bad byte.
std::vector<Utf8Character> decodeUtf8(std::string_view utf8, std::string_view what);

// Decodes a caption to code points. Tab, line feed and carriage return become spaces (a caption
// is one line, as toWinAnsi treats them). Throws automation::Error, with a message for the user,
// when the text is not valid UTF-8 (overlong forms, surrogates, truncated sequences, code points
// above U+10FFFF), when it holds any other control character, or when it is longer than
// kMaxCaptionLength code points.
std::u32string decodeCaption(std::string_view utf8);

// True when toWinAnsi accepts the text, so that the caption keeps the Helvetica path; false when
// it refuses it (a character outside WinAnsi, or text that is not valid UTF-8). The length and
// the control characters are decodeCaption's to check, before the path is chosen. Throws
// nothing.
bool isWinAnsiText(std::string_view utf8);

// The UTF-8 form of code points that decodeCaption returned (no validation beyond that).
std::string toUtf8(std::u32string_view text);

// Whether c is a C0 or C1 control character (or DEL), which no field can show.
bool isControlCharacter(char32_t c);

// "U+0416", "U+1F600": how messages name a code point.
std::string codePointLabel(char32_t codePoint);

} // namespace engine
