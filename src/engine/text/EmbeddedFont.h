// SPDX-License-Identifier: Apache-2.0
#pragma once

// The embedded font of a run: every caption of the run is shaped in one CaptionFont, and one
// Type0 font with a CIDFontType2 descendant, subset to the glyphs those captions use, serves
// all of them. This builds the plain data of that font's objects; the engine wraps it into
// PDF objects.
//
// Encoding: Identity-H, two bytes per glyph, and the CID of a glyph is its glyph id in the
// original face. The subset keeps the original glyph ids (glyphs not used are left empty), so
// /CIDToGIDMap is /Identity. The reason: a caption's content stream is fixed the moment it is
// shaped, whatever other captions join the font later, so appearance streams can be written,
// compared and shared before the run's font is complete. The cost is a glyph table as long as
// the highest glyph id used, mostly empty entries that compress to almost nothing: for WenQuanYi
// Micro Hei (39,000 glyphs) two ideographs give 399 KB before compression, 3.8 KB after, so the
// font program must be written with /FlateDecode.

#include "engine/text/CaptionFont.h"

#include <array>
#include <map>
#include <string>

namespace engine {

// Values in glyph space (1000 units per em), numbers as PDF syntax needs them.
struct EmbeddedFontData {
    std::string baseFont; // "ABCDEF+DejaVuSans": a subset tag and the PostScript name
    std::string fontFile; // the subset TrueType program, for /FontFile2 (its /Length1 is the size)
    int flags = 0;        // /Flags: Symbolic, and Italic for a slanted face
    std::array<double, 4> fontBBox{}; // /FontBBox: the union of the used glyphs' outlines
    double italicAngle = 0;
    double ascent = 0;
    double descent = 0;
    double capHeight = 0;
    double stemV = 0;      // an estimate from the weight class; a viewer uses it only to substitute
    std::string widths;    // the CIDFont's /W array, "[3 [651] 84 [1300 0]]"
    std::string toUnicode; // the /ToUnicode CMap stream's content
    // The /CIDSet stream's content, which PDF/A-1 asks of a subset: one bit a CID from CID 0
    // on, the most significant bit of each byte first, set for every CID the subset holds (0,
    // .notdef, among them).
    std::string cidSet;
};

class EmbeddedFont {
public:
    // font must outlive this object.
    explicit EmbeddedFont(const CaptionFont& font);

    // Adds the glyphs of a caption shaped in this font, and their texts for /ToUnicode: a
    // glyph keeps the first non-empty text it was added with (a ToUnicode map gives one text per
    // glyph, so where two captions use one glyph for different texts, as "é" and "e" with a
    // combining acute composed by the font, the first is what extraction returns). Throws
    // EngineError when the caption was shaped in another face.
    void add(const ShapedCaption& caption);

    // Subsets the face to the glyphs added so far and describes the font. The same glyphs give
    // the same bytes and the same subset tag, so outputs are reproducible. Throws EngineError
    // when nothing was added or HarfBuzz cannot subset the face.
    EmbeddedFontData build() const;

private:
    const CaptionFont& m_font;
    std::map<unsigned, std::u32string> m_glyphs; // glyph id (CID) to its text
};

// The operators that show a shaped caption in the embedded font set by Tf at fontSize, for
// Identity-H with CID = glyph id: "<0012003A> Tj" when the shaped positions are the glyphs' own
// advances; otherwise one TJ array whose numbers carry the kerning and the marks' horizontal
// offsets, and a Ts text rise around glyphs that the shaping moved up or down (the rise is reset
// to 0 at the end). The glyphs of a cluster with an /ActualText (ShapedGlyph::actualText) are
// shown inside "/Span << /ActualText <FEFF...> >> BDC ... EMC", so that extraction gives back its
// characters. An empty caption gives "". Numbers in the classic locale.
std::string showTextOperators(const ShapedCaption& caption, double fontSize);

} // namespace engine
