// SPDX-License-Identifier: Apache-2.0
#include "engine/text/TextRuns.h"

#include "engine/pdf/EngineError.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <limits>

namespace engine {

namespace {

bool ownScript(hb_script_t script)
{
    return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED &&
           script != HB_SCRIPT_UNKNOWN;
}

// Each character's script, those of no script of their own resolved from their neighbours.
std::vector<hb_script_t> scriptsOf(std::u32string_view text)
{
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(text.size(), HB_SCRIPT_COMMON);
    hb_script_t last = HB_SCRIPT_INVALID;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const hb_script_t own = hb_unicode_script(unicode, text[i]);
        if (ownScript(own)) {
            last = own;
        }
        scripts[i] = ownScript(own) ? own : last;
    }
    // Before the first character of a script of its own: that script.
    const auto first = std::find_if(scripts.begin(), scripts.end(),
                                    [](hb_script_t script) { return script != HB_SCRIPT_INVALID; });
    const hb_script_t leading = first == scripts.end() ? HB_SCRIPT_COMMON : *first;
    std::replace(scripts.begin(), first, HB_SCRIPT_INVALID, leading);
    return scripts;
}

} // namespace

std::vector<TextRun> textRuns(std::u32string_view text)
{
    if (text.empty()) {
        return {};
    }
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<FriBidiStrIndex>::max())) {
        throw EngineError("The text is too long to be laid out");
    }
    const auto length = static_cast<FriBidiStrIndex>(text.size());
    const std::vector<FriBidiChar> characters(text.begin(), text.end());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size());
    fribidi_get_bidi_types(characters.data(), length, types.data());
    fribidi_get_bracket_types(characters.data(), length, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    // Both return the highest level plus one, 0 on failure; the second resets trailing white
    // space to the paragraph's level and reorders nothing without a map.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction,
                                            levels.data()) == 0 ||
        fribidi_reorder_line(0, types.data(), length, 0, direction, levels.data(), nullptr,
                             nullptr) == 0) {
        throw EngineError("The text cannot be laid out (the bidirectional algorithm failed)");
    }

    const std::vector<hb_script_t> scripts = scriptsOf(text);
    std::vector<TextRun> runs;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int level = levels[i];
        const auto script = static_cast<std::uint32_t>(scripts[i]);
        if (runs.empty() || runs.back().level != level || runs.back().script != script) {
            runs.push_back({i, i + 1, script, level % 2 == 1, level});
        } else {
            runs.back().end = i + 1;
        }
    }

    // From the highest level down to the lowest odd one, every sequence of runs at that level or
    // higher is reversed: the runs' visual order. Each run's own glyphs come out of the shaper
    // in visual order already.
    const int highest =
        std::max_element(runs.begin(), runs.end(), [](const TextRun& a, const TextRun& b) {
            return a.level < b.level;
        })->level;
    int lowestOdd = highest + 1;
    for (const TextRun& run : runs) {
        if (run.level % 2 == 1) {
            lowestOdd = std::min(lowestOdd, run.level);
        }
    }
    for (int level = highest; level >= lowestOdd; --level) {
        for (auto it = runs.begin(); it != runs.end();) {
            if (it->level < level) {
                ++it;
                continue;
            }
            auto end = std::find_if(it, runs.end(), [&](const TextRun& r) { return r.level < level; });
            std::reverse(it, end);
            it = end;
        }
    }
    return runs;
}

} // namespace engine
