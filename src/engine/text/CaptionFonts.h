#pragma once

// The captions of one document's buttons and the fonts they are drawn in.
//
// A caption that WinAnsi encodes is drawn in Helvetica, with no font embedded, as every caption
// was before embedded fonts came. Any other caption is drawn in an embedded Type0 font: the
// installed face that FontFinder chooses for it, shaped by CaptionFont, one font object per face
// for the whole document whatever number of fields and runs use it, its program subset to the
// glyphs of the captions shown in it. Glyph ids stay the CIDs (see EmbeddedFont), so an
// appearance written for one caption stays right when later captions add glyphs; finish() then
// writes the font again, in the same objects.
//
// A caption is kept once per distinct text and shared by every field that shows it: a run of
// 30,000 buttons holds one copy of its caption and of its shaping, not one a field.

#include "engine/text/CaptionFont.h"
#include "engine/text/EmbeddedFont.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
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
};

// A caption as the appearances draw it.
struct Caption {
    std::string utf8;                    // as given: the /MK text
    std::string winAnsi;                 // the text drawn in Helvetica, when face is null
    std::optional<ShapedCaption> shaped; // the glyphs drawn in face's font, when face is set
    CaptionFace* face = nullptr;         // owned by the CaptionFonts that made the caption
};

class CaptionFonts {
public:
    // The fonts' objects are made by objects, which must outlive this object.
    explicit CaptionFonts(ObjectAllocator& objects);
    ~CaptionFonts();
    CaptionFonts(const CaptionFonts&) = delete;
    CaptionFonts& operator=(const CaptionFonts&) = delete;

    // The caption utf8, made on its first use and the same object after. Throws EngineError
    // for what decodeCaption refuses (more than kMaxCaptionLength characters, text that is not
    // valid UTF-8, a control character), and, for a caption WinAnsi cannot encode, when no
    // installed font covers it (FontFinder::find's message) or when all its characters draw
    // nothing (U+200B alone). Installed fonts are looked up on the first such caption only.
    std::shared_ptr<const Caption> caption(const std::string& utf8);

    // The width a field needs to show text at fontSize (automation::Fields::FieldWidthFor):
    // Helvetica's width for text that WinAnsi encodes, the shaped width otherwise, plus
    // kTextPadding. Throws as caption() does. A WinAnsi text is measured without being kept.
    double fieldWidth(const std::string& text, double fontSize);

    // The text utf8 drawn in an embedded font even where Helvetica could draw it: a text field's
    // value on a document whose fonts must all be embedded. Shaped in the installed face that
    // FontFinder chooses for the text's characters (DejaVu Sans for any text WinAnsi encodes),
    // made on its first use and the same object after. A text of any length: it is shaped in
    // pieces of kMaxCaptionLength characters. Throws EngineError for text that is not valid
    // UTF-8 or that no installed font covers, automation::Error for a control character other
    // than tab, line feed and carriage return.
    std::shared_ptr<const Caption> embeddedText(const std::string& utf8);
    // The width a field needs to show text at fontSize in the font embeddedText draws it in, plus
    // kTextPadding. Throws as embeddedText does.
    double embeddedWidth(const std::string& text, double fontSize);

    // Puts the glyphs of caption into its face's font and makes the face's Type0 object on its
    // first use. Returns the face when this is its first use (the caller registers it under a
    // resource name), null otherwise or for a Helvetica caption.
    CaptionFace* show(const Caption& caption);

    // Writes the objects of every font whose glyphs changed since the last call: the subset
    // program (FlateDecode, /Length1), its descriptor, the CIDFontType2 with /W and
    // /CIDToGIDMap /Identity, the ToUnicode CMap, and the Type0 font's entries. Called before the
    // document is saved or shown. Throws EngineError when a font cannot be subset.
    void finish();

private:
    CaptionFace& faceFor(const FontLocation& location);
    void write(CaptionFace& face);
    void writeStream(QPDFObjectHandle& stream, QPDFObjectHandle dict, std::string data,
                     bool compressed);

    ObjectAllocator& m_objects;
    std::unique_ptr<FontFinder> m_finder;
    // The font found for a set of characters (sorted), so that the values of a run, which share
    // their characters, ask fontconfig once and not once a page.
    std::map<std::u32string, FontLocation> m_fontsFound;
    std::vector<std::unique_ptr<CaptionFace>> m_faces;
    std::map<std::string, std::shared_ptr<const Caption>> m_captions;      // by their UTF-8 text
    std::map<std::string, std::shared_ptr<const Caption>> m_embeddedTexts; // by their UTF-8 text
    std::set<const Caption*> m_shown;                                      // captions in a font
};

} // namespace engine
