// SPDX-License-Identifier: Apache-2.0
#pragma once

// One installed font face opened with HarfBuzz, and captions shaped in it.
//
// shape() takes the script, direction and language HarfBuzz guesses from the caption's first
// characters and shapes the whole caption as one run; shapeRun() shapes one run of a line cut by
// textRuns (TextRuns.h) in the run's own script and direction, the rest of the line its context:
// Arabic and Hebrew come out joined and right to left, combining marks placed on their bases,
// ligatures formed.

#include "engine/text/FontFinder.h"
#include "engine/text/TextRuns.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct hb_font_t;

namespace engine {

struct ShapedGlyph {
    unsigned glyph = 0; // glyph id in the face, which is also the CID the caption shows
    int advance = 0;    // shaped advance in font units (kerning included)
    int xOffset = 0;    // shaped offset from the pen position in font units (marks)
    int yOffset = 0;
    int defaultAdvance = 0; // the glyph's own advance in font units: its /W width
    // The characters this glyph stands for, for the font's ToUnicode map: a glyph that stands
    // alone for its characters gets them all (a ligature several, a joined Arabic form one); in
    // a cluster of several glyphs each gets its own character when the glyphs are those
    // characters' own glyphs in order (a base and its combining marks), otherwise the first
    // glyph in reading order gets the cluster's text and the others none. shapeRun() gives such
    // a cluster an /ActualText span instead (below), and each of its glyphs the character whose
    // own glyph it is, or none.
    std::u32string text;
    // On the first glyph, in drawing order, of a cluster whose glyphs and characters do not map
    // one to one (a Devanagari vowel sign drawn before its consonant, a Thai cluster): the
    // cluster's text, which extraction gives back for its spanGlyphs glyphs; empty otherwise.
    std::u32string actualText;
    std::size_t spanGlyphs = 0;
};

struct ShapedCaption {
    FontLocation font; // the face it was shaped in
    unsigned unitsPerEm = 1000;
    std::vector<ShapedGlyph> glyphs; // in drawing order, left to right
    // The glyphs' ink, from their outlines and shaped offsets, in font units above the baseline
    // (inkBottom negative below it); both 0 when nothing is inked (spaces only).
    int inkTop = 0;
    int inkBottom = 0;

    // The advance width of the caption at fontSize, in text space units (points at a 1:1 text
    // matrix): the sum of the shaped advances.
    double width(double fontSize) const;
};

class CaptionFont {
public:
    // Opens the face. Throws EngineError when the file cannot be read, holds no such face, or
    // has no TrueType outlines (glyf table).
    explicit CaptionFont(const FontLocation& location);
    ~CaptionFont();
    CaptionFont(const CaptionFont&) = delete;
    CaptionFont& operator=(const CaptionFont&) = delete;

    const FontLocation& location() const;
    unsigned unitsPerEm() const;
    // The face's ascender and descender (negative below the baseline) in thousandths of the
    // font size, rounded to whole units: the /Ascent and /Descent of its font descriptor, and the
    // extent an appearance centres vertically.
    double ascent() const;
    double descent() const;
    // The face's PostScript name, reduced to the characters a PDF name and a BaseFont allow
    // ("DejaVuSans"); the family without spaces when the face names none.
    std::string postScriptName() const;

    // Shapes the caption. Throws automation::Error for what decodeCaption refuses, and
    // EngineError naming the character when the face has no glyph for one of the caption's
    // characters (FontFinder chose another font than this one).
    ShapedCaption shape(std::string_view utf8) const;
    // Shapes the characters of run in text in the run's script and direction, with the rest of
    // text as context (Arabic joins across the runs' ends). The glyphs' clusters are indexes into
    // text. Throws EngineError naming the character when the face has no glyph for one of them.
    ShapedCaption shapeRun(std::u32string_view text, const TextRun& run) const;

    // HarfBuzz's font for this face at a scale of one unit per font unit; owned by this object.
    hb_font_t* handle() const;

private:
    struct Members;
    std::unique_ptr<Members> m;
};

} // namespace engine
