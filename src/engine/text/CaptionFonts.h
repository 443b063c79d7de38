// SPDX-License-Identifier: Apache-2.0
#pragma once

// The captions of one document's buttons and the fonts they are drawn in.
//
// A caption that WinAnsi encodes is drawn in Helvetica, with no font embedded, as every caption
// was before embedded fonts came. Any other caption is cut into runs by direction and script
// (textRuns) and drawn in embedded Type0 fonts: the installed face that FontFinder chooses for the
// whole caption, or, when no single face has all its characters, for each run (FontFinder::cover),
// each run shaped by CaptionFont in its own script and direction; one font object per face for
// the whole document whatever number of fields and runs use it, its program subset to the glyphs
// of the captions shown in it. Glyph ids stay the CIDs (see EmbeddedFont), so an
// appearance written for one caption stays right when later captions add glyphs; finish() then
// writes the font again, in the same objects.
//
// A family the user chose (FontFinder::family) draws every text given with it, WinAnsi or not, in
// that family's face, embedded as any other, the characters it lacks falling back per run as
// above (FontFinder::cover with the face preferred).
//
// A caption is kept once per distinct text (and family) and shared by every field that shows it:
// a run of 30,000 buttons holds one copy of its caption and of its shaping, not one a field.

#include "engine/text/Appearance.h"
#include "engine/text/CaptionFont.h"
#include "engine/text/EmbeddedFont.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class FontFinder;
class ObjectAllocator;

// One embedded font of the document.
struct CaptionFace {
    explicit CaptionFace(const FontLocation& location) : font(location), embedded(font) {}

    CaptionFont font;
    EmbeddedFont embedded; // the glyphs of the captions shown in it
    // The Type0 font dictionary, an object of its own that every appearance showing one of the
    // face's captions refers to; its entries are written by CaptionFonts::finish().
    QPDFObjectHandle type0;
    std::string resourceName; // its name in /DR /Font and in the appearances' resources
    bool changed = false;     // glyphs added since finish() last wrote it
    QPDFObjectHandle cidFont;
    QPDFObjectHandle descriptor;
    QPDFObjectHandle fontFile;
    QPDFObjectHandle toUnicode;
    QPDFObjectHandle cidSet; // on a PDF/A-1 document
};

// The glyphs of one run of a caption, shaped in one face.
struct CaptionRun {
    ShapedCaption shaped;
    CaptionFace* face = nullptr; // owned by the CaptionFonts that made the caption
};

// A caption as the appearances draw it.
struct Caption {
    std::string utf8;             // as given: the /MK text
    std::string winAnsi;          // the text drawn in Helvetica, when runs is empty
    std::vector<CaptionRun> runs; // the glyphs drawn in embedded fonts, left to right

    bool embedded() const { return !runs.empty(); }
    // The face that draws most of the caption's glyphs (the first of them on a tie), which /DA
    // names; null for a Helvetica caption.
    CaptionFace* mainFace() const;
    // The line as buildAppearance draws it, its runs naming the fonts fontName gives each face.
    template <typename FontName> ShapedText drawn(FontName fontName) const
    {
        ShapedText text;
        for (const CaptionRun& run : runs) {
            text.runs.push_back({&run.shaped, fontName(*run.face)});
            text.ascent = std::max(text.ascent, run.face->font.ascent());
            text.descent = std::min(text.descent, run.face->font.descent());
        }
        return text;
    }
    // The ink of the embedded runs, thousandths of the font size.
    InkExtent ink() const;
};

class CaptionFonts {
public:
    // The fonts' objects are made by objects, which must outlive this object. With cidSets (a
    // document that claims PDF/A-1) each font's descriptor gets a /CIDSet.
    explicit CaptionFonts(ObjectAllocator& objects, bool cidSets = false);
    ~CaptionFonts();
    CaptionFonts(const CaptionFonts&) = delete;
    CaptionFonts& operator=(const CaptionFonts&) = delete;

    // Checks that family names an installed family whose face an embedded font can carry
    // (FontFinder::family), looked up once. Throws EngineError with FontFinder::family's message
    // otherwise.
    void checkFamily(const std::string& family);

    // The caption utf8, made on its first use and the same object after. With a family (a name
    // checkFamily takes), every caption but an empty one is drawn in its face, embedded;
    // otherwise a caption that WinAnsi encodes is drawn in Helvetica. Throws EngineError for
    // what decodeCaption refuses (more than kMaxCaptionLength characters, text that is not valid
    // UTF-8, a control character), for a family checkFamily refuses, and, for a caption drawn in
    // embedded fonts, when a run of it has a character no installed font has
    // (FontFinder::cover's message) or when all its characters draw nothing (U+200B alone).
    // Installed fonts are looked up on the first such caption only.
    std::shared_ptr<const Caption> caption(const std::string& utf8, const std::string& family = {});

    // The width a field needs to show text at fontSize (automation::Fields::FieldWidthFor):
    // Helvetica's width for text that caption() draws in Helvetica, the shaped width otherwise,
    // plus kTextPadding. Throws as caption() does. A Helvetica text is measured without being
    // kept.
    double fieldWidth(const std::string& text, double fontSize, const std::string& family = {});
    // The height a field needs to show text at fontSize with none of its ink clipped
    // (automation::Fields::FieldHeightFor): fieldHeightFor over Helvetica's glyph boxes for text
    // that caption() draws in Helvetica, over the shaped glyphs' outlines otherwise. Throws as
    // caption() does.
    double fieldHeight(const std::string& text, double fontSize, const std::string& family = {});

    // The text utf8 drawn in embedded fonts: a text field's value that WinAnsi cannot encode, any
    // value on a document whose fonts must all be embedded, any value given a family. Laid out
    // and shaped as a caption (the family's face where it has the characters; without a family
    // the face FontFinder chooses for the text's characters, DejaVu Sans for any text WinAnsi
    // encodes; or a face a run), made on its first use and the same object after. A text of any
    // length. Throws EngineError for text that is not valid UTF-8 or that no installed font
    // covers, for a control character other than tab, line feed and carriage return, and for a
    // family checkFamily refuses.
    std::shared_ptr<const Caption> embeddedText(const std::string& utf8,
                                                const std::string& family = {});
    // The width and the height a field needs to show text at fontSize in the fonts embeddedText
    // draws it in (fieldWidth and fieldHeight's rules). Throw as embeddedText does.
    double embeddedWidth(const std::string& text, double fontSize, const std::string& family = {});
    double embeddedHeight(const std::string& text, double fontSize, const std::string& family = {});

    // Puts the glyphs of caption into its faces' fonts and makes each face's Type0 object on its
    // first use. Returns the faces used here for the first time (the caller registers them under
    // resource names): none for a Helvetica caption or one shown before.
    std::vector<CaptionFace*> show(const Caption& caption);

    // Writes the objects of every font whose glyphs changed since the last call: the subset
    // program (FlateDecode, /Length1), its descriptor, the CIDFontType2 with /W and
    // /CIDToGIDMap /Identity, the ToUnicode CMap, and the Type0 font's entries. Called before the
    // document is saved or shown. Throws EngineError when a font cannot be subset.
    void finish();

private:
    CaptionFace& faceFor(const FontLocation& location);
    FontFinder& finder();
    // The face of the family (checkFamily's rules).
    const FontLocation& familyFace(const std::string& family);
    // text laid out in runs, each shaped in its face (the family's first, when one is given);
    // caption names it in messages.
    std::vector<CaptionRun> shapeLine(const std::u32string& text, const std::string& caption,
                                      const std::string& family);
    void write(CaptionFace& face);
    void writeStream(QPDFObjectHandle& stream, QPDFObjectHandle dict, std::string data,
                     bool compressed);

    ObjectAllocator& m_objects;
    bool m_cidSets = false;
    std::unique_ptr<FontFinder> m_finder;
    // The font found for a set of characters (sorted), none when no single font has them all,
    // so that the values of a run, which share their characters, ask fontconfig once and not once
    // a page.
    std::map<std::u32string, std::optional<FontLocation>> m_fontsFound;
    std::map<std::string, FontLocation> m_families; // the face of each family given, by its name
    std::vector<std::unique_ptr<CaptionFace>> m_faces;
    // The captions and the embedded texts by their family ("" for none) and UTF-8 text.
    using TextKey = std::pair<std::string, std::string>;
    std::map<TextKey, std::shared_ptr<const Caption>> m_captions;
    std::map<TextKey, std::shared_ptr<const Caption>> m_embeddedTexts;
    std::set<const Caption*> m_shown; // captions in a font
};

} // namespace engine
