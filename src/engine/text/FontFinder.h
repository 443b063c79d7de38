// SPDX-License-Identifier: Apache-2.0
#pragma once

// Finds an installed font for a caption that WinAnsi cannot encode, or the face of a family the
// user chose, through fontconfig.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// One face of an installed font file.
struct FontLocation {
    std::string file;       // absolute path of the font file
    unsigned faceIndex = 0; // the face within a collection (.ttc); 0 for a single font
    std::string family;     // fontconfig's first family name, for messages

    bool operator==(const FontLocation&) const = default;
};

class FontFinder {
public:
    // Loads fontconfig's configuration and its list of installed fonts (a fresh configuration,
    // not fontconfig's global one). Throws EngineError when fontconfig cannot be initialised.
    FontFinder();
    ~FontFinder();
    FontFinder(const FontFinder&) = delete;
    FontFinder& operator=(const FontFinder&) = delete;

    // The installed font that has a glyph for every character of the caption: DejaVu Sans
    // (regular) when it covers them all, otherwise the font fontconfig ranks first among those
    // that cover them all. Only faces with TrueType outlines count (what an embedded
    // CIDFontType2 font can carry), no variable fonts. Default-ignorable characters (joiners,
    // variation selectors, soft hyphen, ...) need no glyph. Throws automation::Error for what
    // decodeCaption refuses, and EngineError when no single font covers the caption, naming the
    // first character that no installed font has (U+XXXX and the character) and the Debian
    // package that would add one, or, when each character is in some font but none has them
    // all, the first character the best-covering font lacks.
    FontLocation find(std::string_view utf8) const;

    // The font find() would choose for the characters of text, which may be any number (they
    // are not a caption's; default ignorables need no glyph); nullopt when no single installed
    // font has them all. Throws EngineError when fontconfig fails.
    std::optional<FontLocation> covering(std::u32string_view text) const;

    // The regular face (or the face nearest to it) of the installed family named name, as
    // fontconfig names families, without regard to case ("dejavu sans mono"); among the family's
    // faces only those with TrueType outlines count, as for find(). A family fontconfig would
    // only substitute for the name (Helvetica) is not the family. Throws EngineError naming the
    // family when no installed font has that name, or when none of its faces can be embedded,
    // saying how to list the families that can (fc-list).
    FontLocation family(std::string_view name) const;
    // Whether font, a face family() returned, has a glyph for every character of text that needs
    // one.
    bool covers(const FontLocation& font, std::u32string_view text) const;

    // One piece of a run of text drawn in one font.
    struct Piece {
        std::size_t start = 0; // an index into the text
        std::size_t end = 0;
        FontLocation font;
    };
    // Characters [start, end) of text cut into pieces each drawn in one installed font, for a run
    // that no single font covers: a character and the marks and joiners after it stay together,
    // in the font of the piece before when that font has them all, otherwise in the first font
    // fontconfig ranks for the run that has them. With preferred (a face family() returned), a
    // character and its marks go to that face whenever it has them all, and only the others are
    // placed as above, among the fonts ranked for the characters it lacks. caption is the whole
    // text, for messages. Throws EngineError as find() does when a character is in no installed
    // font, or when no font has a character together with its marks.
    std::vector<Piece> cover(std::u32string_view text, std::size_t start, std::size_t end,
                             std::string_view caption,
                             const FontLocation* preferred = nullptr) const;

private:
    struct Members;
    std::unique_ptr<Members> m;
};

// The Debian package whose fonts cover the character, as a hint in messages: fonts-dejavu-core
// for Latin, Greek and Cyrillic, fonts-wqy-microhei for Chinese, Japanese and Korean,
// fonts-symbola for emoji and pictographs, fonts-ancient-scripts for Linear B, cuneiform and
// hieroglyphs, fonts-noto-core for the other scripts; "" for private-use characters, whose glyphs
// no package can know.
std::string fontPackageFor(char32_t codePoint);

} // namespace engine
