// SPDX-License-Identifier: Apache-2.0
#include "engine/text/FontFinder.h"

#include "engine/text/CaptionText.h"
#include "engine/pdf/EngineError.h"

#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace engine {

namespace {

constexpr const char* preferredFamily = "DejaVu Sans";

struct Range {
    char32_t first;
    char32_t last;
};

// Characters that shaping hides (HarfBuzz removes them, keeping their text in the cluster), so
// that a caption holding them needs no font with a glyph for them.
constexpr Range defaultIgnorables[] = {
    {0x00AD, 0x00AD},   // soft hyphen
    {0x034F, 0x034F},   // combining grapheme joiner
    {0x180B, 0x180F},   // Mongolian variation selectors
    {0x200B, 0x200F},   // zero-width space, joiners, direction marks
    {0x202A, 0x202E},   // bidi embeddings and overrides
    {0x2060, 0x206F},   // word joiner, invisible operators, bidi isolates
    {0xFE00, 0xFE0F},   // variation selectors
    {0xFEFF, 0xFEFF},   // zero-width no-break space
    {0xE0000, 0xE0FFF}, // tags and variation selectors supplement
};

bool isIgnorable(char32_t c)
{
    for (const Range& range : defaultIgnorables) {
        if (c >= range.first && c <= range.last) {
            return true;
        }
    }
    return false;
}

struct PackageRange {
    char32_t first;
    char32_t last;
    const char* package;
};

// Checked in order; a character in none of them gets fonts-noto-core, whose families cover most
// living scripts with TrueType outlines.
constexpr PackageRange packageRanges[] = {
    {0x0000, 0x052F, "fonts-dejavu-core"},       // Latin, IPA, Greek, Cyrillic
    {0x1D00, 0x1FFF, "fonts-dejavu-core"},       // phonetic extensions, Latin and Greek extended
    {0x1100, 0x11FF, "fonts-wqy-microhei"},      // Hangul jamo
    {0x2E80, 0x2FFF, "fonts-wqy-microhei"},      // CJK radicals
    {0x3000, 0x9FFF, "fonts-wqy-microhei"},      // CJK symbols, kana, bopomofo, ideographs
    {0xAC00, 0xD7FF, "fonts-wqy-microhei"},      // Hangul syllables
    {0xE000, 0xF8FF, ""},                        // private use
    {0xF900, 0xFAFF, "fonts-wqy-microhei"},      // CJK compatibility ideographs
    {0xFE30, 0xFE4F, "fonts-wqy-microhei"},      // CJK compatibility forms
    {0xFF00, 0xFFEF, "fonts-wqy-microhei"},      // half- and full-width forms
    {0x2600, 0x27BF, "fonts-symbola"},           // miscellaneous symbols, dingbats
    {0x1F000, 0x1FAFF, "fonts-symbola"},         // emoji, pictographs
    {0x10000, 0x1013F, "fonts-ancient-scripts"}, // Linear B, Aegean numbers
    {0x10600, 0x1077F, "fonts-ancient-scripts"}, // Linear A
    {0x12000, 0x1254F, "fonts-ancient-scripts"}, // cuneiform
    {0x13000, 0x1343F, "fonts-ancient-scripts"}, // Egyptian hieroglyphs
    {0x20000, 0x3FFFF, "fonts-wqy-microhei"},    // CJK extensions B and beyond (in part)
    {0xF0000, 0x10FFFF, ""},                     // supplementary private use
};

struct FontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct CharSetDeleter {
    void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};

// A font of the sorted list that an embedded CIDFontType2 can carry.
struct Candidate {
    FontLocation location;
    FcCharSet* charset; // owned by the font set
};

std::string stringOf(FcPattern* font, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(font, object, 0, &value) != FcResultMatch || value == nullptr) {
        return {};
    }
    return reinterpret_cast<const char*>(value);
}

// The font as a candidate, or nullopt when an embedded CIDFontType2 cannot carry it.
std::optional<Candidate> usableFont(FcPattern* font)
{
    FcCharSet* charset = nullptr;
    int index = 0;
    FcBool variable = FcFalse;
    FcBool scalable = FcFalse;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
        FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) {
        return std::nullopt;
    }
    FcPatternGetBool(font, FC_VARIABLE, 0, &variable);
    FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
    // fontconfig names the outlines: "TrueType" for glyf outlines, "CFF" for an OpenType
    // font with PostScript outlines, which a CIDFontType2 cannot carry. Named instances of
    // variable fonts carry their instance in the index's upper bits.
    if (stringOf(font, FC_FONTFORMAT) != "TrueType" || variable || !scalable || index < 0 ||
        (index >> 16) != 0) {
        return std::nullopt;
    }
    const std::string file = stringOf(font, FC_FILE);
    if (file.empty()) {
        return std::nullopt;
    }
    return Candidate{{file, static_cast<unsigned>(index), stringOf(font, FC_FAMILY)}, charset};
}

std::vector<Candidate> usableFonts(FcFontSet* set)
{
    std::vector<Candidate> result;
    for (int i = 0; i < set->nfont; ++i) {
        if (std::optional<Candidate> candidate = usableFont(set->fonts[i])) {
            result.push_back(std::move(*candidate));
        }
    }
    return result;
}

// Whether one of the font's family names (a font may have several, in several languages) is
// name, without regard to case.
bool hasFamily(FcPattern* font, const std::string& name)
{
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (value != nullptr &&
            FcStrCmpIgnoreCase(value, reinterpret_cast<const FcChar8*>(name.c_str())) == 0) {
            return true;
        }
    }
    return false;
}

std::string quoted(std::string_view utf8)
{
    return "\"" + std::string(utf8) + "\"";
}

std::string characterLabel(char32_t c)
{
    return toUtf8(std::u32string(1, c)) + " (" + codePointLabel(c) + ")";
}

std::string packageHint(char32_t c)
{
    const std::string package = fontPackageFor(c);
    if (package.empty()) {
        return "; it is a private-use character, which no font package can know";
    }
    return "; the Debian package " + package + " would add a font for it";
}

} // namespace

struct FontFinder::Members {
    FcConfig* config = nullptr;
    // The faces family() chose, each with its characters (a reference of its own, so that they
    // outlive the font set they were found in).
    std::vector<std::pair<FontLocation, std::unique_ptr<FcCharSet, CharSetDeleter>>> families;
    // The fonts ranked for the characters a preferred face lacks, by those characters (sorted),
    // each list's charsets owned by its font set.
    struct Ranking {
        std::unique_ptr<FcFontSet, FontSetDeleter> sorted;
        std::vector<Candidate> candidates;
    };
    std::map<std::u32string, Ranking> rankings;

    FcCharSet* charsetOf(const FontLocation& font) const
    {
        for (const auto& [location, charset] : families) {
            if (location == font) {
                return charset.get();
            }
        }
        return nullptr;
    }
};

FontFinder::FontFinder() : m(std::make_unique<Members>())
{
    m->config = FcInitLoadConfigAndFonts();
    if (m->config == nullptr) {
        throw EngineError("The installed fonts cannot be listed (fontconfig failed to start)");
    }
}

FontFinder::~FontFinder()
{
    // What refers to the configuration's fonts goes before it.
    m->rankings.clear();
    m->families.clear();
    FcConfigDestroy(m->config);
}

namespace {

// The characters of text that need a glyph, each once, in their order, and as a charset.
struct Needed {
    std::vector<char32_t> characters;
    std::unique_ptr<FcCharSet, CharSetDeleter> charset{FcCharSetCreate()};
};

Needed neededOf(std::u32string_view text)
{
    Needed needed;
    for (const char32_t c : text) {
        if (!isIgnorable(c) && !FcCharSetHasChar(needed.charset.get(), c)) {
            FcCharSetAddChar(needed.charset.get(), c);
            needed.characters.push_back(c);
        }
    }
    return needed;
}

[[noreturn]] void throwMissing(char32_t c, std::string_view utf8)
{
    throw EngineError("No installed font can show the character " + characterLabel(c) +
                      " of the caption " + quoted(utf8) + packageHint(c));
}

// The installed fonts an embedded font can carry, ranked for the characters of charset: the
// charset in the pattern ranks fonts by how many of the characters they lack, before the
// family, so that among the fonts that cover everything DejaVu Sans comes first, and weight,
// slant and width (regular, upright, normal from the default substitutions) pick its regular
// face. The font set owns the candidates' charsets.
std::vector<Candidate> rankedFonts(FcConfig* config, FcCharSet* charset,
                                   std::unique_ptr<FcFontSet, FontSetDeleter>& sorted)
{
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(preferredFamily));
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, charset);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    sorted.reset(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
    return sorted ? usableFonts(sorted.get()) : std::vector<Candidate>{};
}

} // namespace

std::optional<FontLocation> FontFinder::covering(std::u32string_view text) const
{
    const Needed needed = neededOf(text);
    std::unique_ptr<FcFontSet, FontSetDeleter> sorted;
    for (const Candidate& candidate : rankedFonts(m->config, needed.charset.get(), sorted)) {
        if (FcCharSetIsSubset(needed.charset.get(), candidate.charset)) {
            return candidate.location;
        }
    }
    return std::nullopt;
}

FontLocation FontFinder::find(std::string_view utf8) const
{
    const std::u32string text = decodeCaption(utf8);
    const Needed needed = neededOf(text);
    std::unique_ptr<FcFontSet, FontSetDeleter> sorted;
    const std::vector<Candidate> candidates =
        rankedFonts(m->config, needed.charset.get(), sorted);

    for (const Candidate& candidate : candidates) {
        if (FcCharSetIsSubset(needed.charset.get(), candidate.charset)) {
            return candidate.location;
        }
    }

    for (const char32_t c : needed.characters) {
        bool anywhere = false;
        for (const Candidate& candidate : candidates) {
            anywhere = anywhere || FcCharSetHasChar(candidate.charset, c);
        }
        if (!anywhere) {
            throwMissing(c, utf8);
        }
    }
    if (candidates.empty()) {
        throw EngineError("No installed TrueType font was found for the caption " + quoted(utf8) +
                          "; the Debian package fonts-dejavu-core would add one");
    }
    // Each character is in some font, none has them all: name what the best one lacks.
    const Candidate* best = &candidates.front();
    std::size_t bestCount = 0;
    for (const Candidate& candidate : candidates) {
        std::size_t count = 0;
        for (const char32_t c : needed.characters) {
            count += FcCharSetHasChar(candidate.charset, c) ? 1U : 0U;
        }
        if (count > bestCount) {
            best = &candidate;
            bestCount = count;
        }
    }
    for (const char32_t c : needed.characters) {
        if (!FcCharSetHasChar(best->charset, c)) {
            throw EngineError("No installed font has every character of the caption " +
                              quoted(utf8) + ": the closest, " + best->location.family +
                              ", lacks " + characterLabel(c) +
                              ", and one caption is drawn in one font");
        }
    }
    throw EngineError("No installed font covers the caption " + quoted(utf8)); // not reached
}

FontLocation FontFinder::family(std::string_view name) const
{
    const std::string wanted(name);
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.c_str()));
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(m->config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // The family's faces come first, its regular one (weight, slant and width from the default
    // substitutions) before the others; the fonts fontconfig substitutes for the name (its
    // aliases: Helvetica gives Nimbus Sans) follow, and are not the family.
    std::unique_ptr<FcFontSet, FontSetDeleter> sorted(
        FcFontSort(m->config, pattern.get(), FcFalse, nullptr, &result));
    bool named = false;
    for (int i = 0; sorted && i < sorted->nfont; ++i) {
        FcPattern* font = sorted->fonts[i];
        if (!hasFamily(font, wanted)) {
            continue;
        }
        named = true;
        if (std::optional<Candidate> candidate = usableFont(font)) {
            if (m->charsetOf(candidate->location) == nullptr) {
                m->families.emplace_back(
                    candidate->location,
                    std::unique_ptr<FcCharSet, CharSetDeleter>(FcCharSetCopy(candidate->charset)));
            }
            return candidate->location;
        }
    }
    if (named) {
        throw EngineError("The font family " + quoted(wanted) +
                          " has no face with TrueType outlines, which an embedded font needs; "
                          "fc-list :fontformat=TrueType family lists the families that have one");
    }
    throw EngineError("The font family " + quoted(wanted) +
                      " is not installed; fc-list : family lists the installed families");
}

bool FontFinder::covers(const FontLocation& font, std::u32string_view text) const
{
    const FcCharSet* charset = m->charsetOf(font);
    if (charset == nullptr) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [charset](char32_t c) {
        return isIgnorable(c) || FcCharSetHasChar(charset, c);
    });
}

std::vector<FontFinder::Piece> FontFinder::cover(std::u32string_view text, std::size_t start,
                                                 std::size_t end, std::string_view caption,
                                                 const FontLocation* preferred) const
{
    const std::u32string_view run = text.substr(start, end - start);
    // The preferred face, when it has characters of its own to give: the other fonts are ranked
    // for what it lacks.
    std::optional<Candidate> first;
    if (FcCharSet* charset = preferred ? m->charsetOf(*preferred) : nullptr) {
        first = Candidate{*preferred, charset};
    }
    std::u32string lacking(run);
    if (first) {
        lacking.erase(
            std::remove_if(lacking.begin(), lacking.end(),
                           [&](char32_t c) { return FcCharSetHasChar(first->charset, c); }),
            lacking.end());
    }
    const Needed needed = neededOf(lacking);
    std::unique_ptr<FcFontSet, FontSetDeleter> sorted;
    std::vector<Candidate> ranked;
    const std::vector<Candidate>* found = &ranked;
    if (first && !needed.characters.empty()) {
        // The values of a run share what the face lacks ("第" and "页" of "第3页"): ranked once.
        std::u32string key(needed.characters.begin(), needed.characters.end());
        std::sort(key.begin(), key.end());
        auto ranking = m->rankings.find(key);
        if (ranking == m->rankings.end()) {
            Members::Ranking made;
            made.candidates = rankedFonts(m->config, needed.charset.get(), made.sorted);
            ranking = m->rankings.emplace(std::move(key), std::move(made)).first;
        }
        found = &ranking->second.candidates;
    } else if (!first) {
        ranked = rankedFonts(m->config, needed.charset.get(), sorted);
    }
    const std::vector<Candidate>& candidates = *found;
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    const auto attaches = [&](char32_t c) {
        const hb_unicode_general_category_t category = hb_unicode_general_category(unicode, c);
        return isIgnorable(c) || category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
               category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
               category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
    };
    const auto hasAll = [&](const Candidate& candidate, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (!isIgnorable(text[i]) && !FcCharSetHasChar(candidate.charset, text[i])) {
                return false;
            }
        }
        return true;
    };

    std::vector<Piece> pieces;
    const Candidate* current = nullptr;
    for (std::size_t i = start; i < end;) {
        std::size_t next = i + 1;
        while (next < end && attaches(text[next])) {
            ++next;
        }
        const Candidate* chosen = nullptr;
        if (first && hasAll(*first, i, next)) {
            chosen = &*first;
        } else if (current != nullptr && hasAll(*current, i, next)) {
            chosen = current;
        }
        if (chosen == nullptr) {
            for (const Candidate& candidate : candidates) {
                if (hasAll(candidate, i, next)) {
                    chosen = &candidate;
                    break;
                }
            }
            if (chosen == nullptr) {
                for (std::size_t k = i; k < next; ++k) {
                    const bool anywhere = isIgnorable(text[k]) ||
                                          std::any_of(candidates.begin(), candidates.end(),
                                                      [&](const Candidate& candidate) {
                                                          return FcCharSetHasChar(
                                                              candidate.charset, text[k]);
                                                      });
                    if (!anywhere) {
                        throwMissing(text[k], caption);
                    }
                }
                throw EngineError("No installed font has " +
                                  toUtf8(std::u32string(text.substr(i, next - i))) +
                                  " together with its marks, in the caption " + quoted(caption));
            }
        }
        if (chosen == current) {
            pieces.back().end = next;
        } else {
            pieces.push_back({i, next, chosen->location});
            current = chosen;
        }
        i = next;
    }
    return pieces;
}

std::string fontPackageFor(char32_t codePoint)
{
    for (const PackageRange& range : packageRanges) {
        if (codePoint >= range.first && codePoint <= range.last) {
            return range.package;
        }
    }
    return "fonts-noto-core";
}

} // namespace engine
