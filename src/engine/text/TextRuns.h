// SPDX-License-Identifier: Apache-2.0
#pragma once

// A line of text cut into the runs it is shaped in: the Unicode Bidirectional Algorithm (GNU
// FriBidi) resolves each character's embedding level, and the text is cut wherever the level or
// the script changes (HarfBuzz's Unicode functions give each character's script). The runs come
// in the order they are drawn, left to right, each with the direction it is shaped in, so that
// "שלום ABC 2024" draws "ABC 2024" left to right at the left of the Hebrew word, and the digits
// of "العودة إلى 12 صفحة" keep their order inside the Arabic sentence. Plain C++, no qpdf.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

struct TextRun {
    std::size_t start = 0; // the run's first character, an index into the whole text
    std::size_t end = 0;   // one past its last character
    // The run's script as HarfBuzz tags it (hb_script_t): a character of no script of its own
    // (spaces, digits, punctuation, combining marks) takes the script of the text before it, or
    // at the start the script after it; HB_SCRIPT_COMMON when the text has none.
    std::uint32_t script = 0;
    bool rightToLeft = false; // an odd embedding level: shaped right to left
    int level = 0;            // the embedding level the algorithm resolved

    bool operator==(const TextRun&) const = default;
};

// The runs of text, one line, its paragraph direction taken from its first strong character (left
// to right when it has none), in visual order from left to right. Trailing white space takes the
// paragraph's level. Empty for an empty text. Throws EngineError when FriBidi fails (out of
// memory).
std::vector<TextRun> textRuns(std::u32string_view text);

} // namespace engine
