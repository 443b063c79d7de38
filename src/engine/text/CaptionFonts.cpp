// SPDX-License-Identifier: Apache-2.0
#include "engine/text/CaptionFonts.h"

#include "engine/text/Appearance.h"
#include "engine/text/CaptionText.h"
#include "engine/pdf/EngineError.h"
#include "engine/text/FontFinder.h"
#include "engine/text/TextRuns.h"
#include "engine/pdf/ObjectAllocator.h"
#include "engine/pdf/PdfSyntax.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <algorithm>

namespace engine {

namespace {

// Compresses data in memory through a qpdf pipeline: flate passes its output on to sink, which
// appends it to out. The result is a zlib stream, the form /FlateDecode expects.
std::string deflated(const std::string& data)
{
    std::string out;
    Pl_String sink("font program", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // The compressor holds output back until it is finished, so out is complete only after this
    // call.
    flate.finish();
    return out;
}

QPDFObjectHandle numbers(std::initializer_list<double> values)
{
    auto array = QPDFObjectHandle::newArray();
    for (const double value : values) {
        array.appendItem(QPDFObjectHandle::newReal(pdfNumber(value)));
    }
    return array;
}

// The distinct characters of a caption, as messages name them: "U+200B, U+2060".
std::string invisibleCharacters(const std::u32string& characters)
{
    std::string labels;
    std::u32string listed;
    for (const char32_t c : characters) {
        // The search through what is already listed keeps the order of first appearance: U+200B,
        // U+2060, U+200B gives "U+200B, U+2060".
        if (listed.find(c) == std::u32string::npos) {
            listed += c;
            labels += (labels.empty() ? "" : ", ") + codePointLabel(c);
        }
    }
    return labels;
}

} // namespace

// The face with the most glyphs, found in one pass over running totals, or null for a caption
// without runs. With runs of 3 glyphs in A, then 2 and 2 in B, B takes over at the third run, when
// its total of 4 passes 3. On a tie the face that led first stays.
CaptionFace* Caption::mainFace() const
{
    std::map<const CaptionFace*, std::size_t> glyphs;
    CaptionFace* main = nullptr;
    for (const CaptionRun& run : runs) {
        const std::size_t count = glyphs[run.face] += run.shaped.glyphs.size();
        if (main == nullptr || (run.face != main && count > glyphs[main])) {
            main = run.face;
        }
    }
    return main;
}

// Joins the ink of the runs in thousandths of an em. Runs may come from faces with different units
// per em, so their font units cannot be compared directly: a top of 1500 in a face of 2048 units
// is about 732, while 740 in a face of 1000 units stays 740 and is the higher one.
InkExtent Caption::ink() const
{
    InkExtent ink;
    bool inked = false;
    for (const CaptionRun& run : runs) {
        const ShapedCaption& shaped = run.shaped;
        // Both values at 0 is how a shaped run reports that it inks nothing, such as a run of
        // spaces. Counting it would pull the extent to the baseline.
        if (shaped.inkTop == 0 && shaped.inkBottom == 0) {
            continue;
        }
        const double scale = 1000.0 / (shaped.unitsPerEm == 0 ? 1000 : shaped.unitsPerEm);
        // The first inked run sets both edges outright, so the starting values of ink take no part
        // in the maximum and minimum.
        ink.top = inked ? std::max(ink.top, shaped.inkTop * scale) : shaped.inkTop * scale;
        ink.bottom =
            inked ? std::min(ink.bottom, shaped.inkBottom * scale) : shaped.inkBottom * scale;
        inked = true;
    }
    return ink;
}

CaptionFonts::CaptionFonts(ObjectAllocator& objects, bool cidSets)
    : m_objects(objects), m_cidSets(cidSets)
{
}

CaptionFonts::~CaptionFonts() = default;

FontFinder& CaptionFonts::finder()
{
    // fontconfig's list of installed fonts is read once, on the first text that needs it.
    if (!m_finder) {
        m_finder = std::make_unique<FontFinder>();
    }
    return *m_finder;
}

// Looks a family up once and keeps the answer under its name. If the lookup throws, nothing is
// stored and the next call asks again.
const FontLocation& CaptionFonts::familyFace(const std::string& family)
{
    auto found = m_families.find(family);
    if (found == m_families.end()) {
        found = m_families.emplace(family, finder().family(family)).first;
    }
    return found->second;
}

// Made only for the lookup's effects: an exception from it reaches the caller, and a face that is
// found is already cached when shapeLine() asks for it.
void CaptionFonts::checkFamily(const std::string& family)
{
    familyFace(family);
}

// Turns one line into shaped runs: choose a face for the whole text if possible, cut the text by
// script and direction, split each run by font where no single face serves, and shape every piece.
// The text serves for shaping, while caption is only handed to the finder's cover().
std::vector<CaptionRun> CaptionFonts::shapeLine(const std::u32string& text,
                                                const std::string& caption,
                                                const std::string& family)
{
    const FontLocation* preferred = family.empty() ? nullptr : &familyFace(family);
    std::optional<FontLocation> single;
    if (preferred != nullptr) {
        // The family's face for the whole text when it has every character.
        if (finder().covers(*preferred, text)) {
            single = *preferred;
        }
    } else {
        // One face for the whole text when one has all its characters: the face is chosen for
        // the text's distinct characters, which keeps any value WinAnsi encodes (218 characters
        // at most) within what fontconfig is asked, whatever its length.
        std::u32string key;
        for (const char32_t c : text) {
            if (key.find(c) == std::u32string::npos) {
                key += c;
            }
        }
        // The finder gets the characters in order of first appearance, while the cache key is
        // sorted, so texts with the same characters share one entry: "baab" asks with "ba" and is
        // stored under "ab", where a later "ab" finds it. That later text gets the face chosen for
        // the first one's order.
        const std::u32string distinct = key;
        std::sort(key.begin(), key.end());
        auto found = m_fontsFound.find(key);
        if (found == m_fontsFound.end()) {
            found = m_fontsFound.emplace(std::move(key), finder().covering(distinct)).first;
        }
        single = found->second;
    }

    std::vector<CaptionRun> runs;
    for (const TextRun& run : textRuns(text)) {
        // With a single face the run stays whole; otherwise cover() divides its range among
        // several fonts, trying with the preferred face if a family was given.
        std::vector<FontFinder::Piece> pieces =
            single ? std::vector<FontFinder::Piece>{{run.start, run.end, *single}}
                   : finder().cover(text, run.start, run.end, caption, preferred);
        // A right-to-left run's pieces are drawn from its end.
        if (run.rightToLeft) {
            std::reverse(pieces.begin(), pieces.end());
        }
        for (const FontFinder::Piece& piece : pieces) {
            CaptionFace& face = faceFor(piece.font);
            // The copy keeps the run's script and direction and narrows only its bounds.
            // shapeRun() still gets the full text, so letters can join across the edge between two
            // pieces.
            TextRun part = run;
            part.start = piece.start;
            part.end = piece.end;
            runs.push_back({face.font.shapeRun(text, part), &face});
        }
    }
    return runs;
}

namespace {

// Whether caption() draws the text in Helvetica: a text WinAnsi encodes, given no family, or
// empty (nothing to draw in any font).
bool drawnInHelvetica(const std::string& utf8, const std::string& family)
{
    return (family.empty() || utf8.empty()) && isWinAnsiText(utf8);
}

} // namespace

// Returns the one shared Caption for a family and text, shaping it on the first request. The cache
// also holds on to the object, which matters because show() recognises a caption by its address.
std::shared_ptr<const Caption> CaptionFonts::caption(const std::string& utf8,
                                                     const std::string& family)
{
    TextKey key(family, utf8);
    if (auto found = m_captions.find(key); found != m_captions.end()) {
        return found->second;
    }
    const std::u32string text = decodeCaption(utf8); // its refusals come before any font work
    auto made = std::make_shared<Caption>();
    made->utf8 = utf8;
    if (drawnInHelvetica(utf8, family)) {
        made->winAnsi = toWinAnsi(utf8);
    } else {
        made->runs = shapeLine(text, utf8, family);
        // Characters that draw nothing (zero width space, joiners) shape to no glyph at all: a
        // button would show nothing, and its font could never be written.
        if (std::all_of(made->runs.begin(), made->runs.end(),
                        [](const CaptionRun& run) { return run.shaped.glyphs.empty(); })) {
            throw EngineError("The caption holds only characters that draw nothing (" +
                              invisibleCharacters(text) + "), so a button cannot show it");
        }
    }
    // Stored only once every check has passed, so a caption that was refused is examined, and
    // refused, again on the next call.
    m_captions.emplace(std::move(key), made);
    return made;
}

namespace {

// Adds the runs in text space units, since each has its own units per em: at size 10, an advance
// of 2048 in a face of 2048 units and one of 500 in a face of 1000 units give 10 + 5 = 15.
double lineWidth(const Caption& caption, double fontSize)
{
    double width = 0;
    for (const CaptionRun& run : caption.runs) {
        width += run.shaped.width(fontSize);
    }
    return width;
}

double lineHeight(const Caption& caption, double fontSize)
{
    // Only the ascent and descent of the result are read here, so the callback returns an empty
    // string for each face.
    const ShapedText drawn = caption.drawn([](const CaptionFace&) { return std::string(); });
    return fieldHeightFor(drawn.ascent, drawn.descent, caption.ink(), fontSize,
                          kEmbeddedInkMargin);
}

} // namespace

double CaptionFonts::fieldWidth(const std::string& text, double fontSize, const std::string& family)
{
    // Called for its refusals alone: the Helvetica branch below returns without reaching
    // caption(), which would otherwise make this check.
    decodeCaption(text);
    if (drawnInHelvetica(text, family)) {
        // Helvetica widths are in thousandths of the font size: 2000 at size 12 gives 24, plus the
        // padding.
        return helveticaWidth(toWinAnsi(text)) * fontSize / 1000 + kTextPadding;
    }
    return lineWidth(*caption(text, family), fontSize) + kTextPadding;
}

double CaptionFonts::fieldHeight(const std::string& text, double fontSize,
                                 const std::string& family)
{
    // As in fieldWidth(), the decoded text is dropped and only the refusals count.
    decodeCaption(text);
    if (drawnInHelvetica(text, family)) {
        return fieldHeightFor(kHelveticaAscent, kHelveticaDescent, helveticaInk(toWinAnsi(text)),
                              fontSize, kHelveticaInkMargin);
    }
    return lineHeight(*caption(text, family), fontSize);
}

// Shapes the text in embedded faces even when WinAnsi could encode it. It has its own cache
// because caption() may hold a Helvetica version, without runs, under the same key. Unlike
// caption(), it accepts a text whose characters all draw nothing.
std::shared_ptr<const Caption> CaptionFonts::embeddedText(const std::string& utf8,
                                                          const std::string& family)
{
    TextKey key(family, utf8);
    if (auto found = m_embeddedTexts.find(key); found != m_embeddedTexts.end()) {
        return found->second;
    }
    std::u32string text;
    for (const Utf8Character& c : decodeUtf8(utf8, "text")) {
        // Tested before the control character check, so these three are never refused. Each
        // becomes its own space, so a carriage return and line feed pair gives two.
        if (c.codePoint == U'\t' || c.codePoint == U'\n' || c.codePoint == U'\r') {
            text += U' '; // one line, as toWinAnsi draws them
        } else if (isControlCharacter(c.codePoint)) {
            throw EngineError("The text holds the control character " +
                              codePointLabel(c.codePoint) + ", which a field cannot show");
        } else {
            text += c.codePoint;
        }
    }
    auto made = std::make_shared<Caption>();
    // Keeps the text as it was given, tabs and line breaks included, while the runs are shaped
    // from the version with spaces.
    made->utf8 = utf8;
    made->runs = shapeLine(text, utf8, family);
    m_embeddedTexts.emplace(std::move(key), made);
    return made;
}

double CaptionFonts::embeddedWidth(const std::string& text, double fontSize,
                                   const std::string& family)
{
    return lineWidth(*embeddedText(text, family), fontSize) + kTextPadding;
}

double CaptionFonts::embeddedHeight(const std::string& text, double fontSize,
                                    const std::string& family)
{
    return lineHeight(*embeddedText(text, family), fontSize);
}

// Gives one CaptionFace per font location, so the glyphs of all captions in that face gather in a
// single subset. The faces are held by pointer, which keeps the addresses stored in CaptionRun
// valid while the list grows.
CaptionFace& CaptionFonts::faceFor(const FontLocation& location)
{
    for (auto& face : m_faces) {
        if (face->font.location() == location) {
            return *face;
        }
    }
    m_faces.push_back(std::make_unique<CaptionFace>(location));
    return *m_faces.back();
}

// Adds an embedded caption's glyphs to the subsets of its faces and returns the faces whose Type0
// object this call created. The font data itself is written by finish(), which must therefore run
// after the captions are shown.
std::vector<CaptionFace*> CaptionFonts::show(const Caption& caption)
{
    std::vector<CaptionFace*> first;
    // A caption without embedded runs is not recorded at all, and one already shown adds nothing,
    // so both give an empty list.
    if (!caption.embedded() || !m_shown.insert(&caption).second) {
        return first;
    }
    for (const CaptionRun& run : caption.runs) {
        CaptionFace& face = *run.face;
        face.embedded.add(run.shaped);
        face.changed = true;
        // The object is created now, so that it can be referred to before the subset is known;
        // write() fills in its remaining entries. A second run in the same face finds it in place,
        // so the face is listed once.
        if (!face.type0.isInitialized()) {
            face.type0 = m_objects.newObject(QPDFObjectHandle::parse(
                "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>"));
            first.push_back(&face);
        }
    }
    return first;
}

// Can be called again after more captions are shown: only faces touched since the last call are
// rewritten. The mark is cleared after write() returns, so a face whose writing throws stays
// marked.
void CaptionFonts::finish()
{
    for (auto& face : m_faces) {
        if (face->changed) {
            write(*face);
            face->changed = false;
        }
    }
}

// Creates the stream on first use and stores its handle in the caller's variable; later calls
// replace the data of that same object, so references to it stay good. The compressed flag says
// that data is already deflated; nothing is compressed here.
void CaptionFonts::writeStream(QPDFObjectHandle& stream, QPDFObjectHandle dict, std::string data,
                               bool compressed)
{
    if (compressed) {
        dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    }
    if (!stream.isInitialized()) {
        stream = m_objects.newStream(dict, std::move(data));
        return;
    }
    m_objects.rewriteStream(stream, dict, std::move(data));
    // A stream that qpdf already holds as one (the document was shown or saved whole since)
    // takes new data without a filter: the data given is compressed, so the filter goes back.
    if (compressed && stream.isStream()) {
        stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    }
}

// Rebuilds the font from all glyphs gathered so far, not just the new ones. The streams are
// written first because the descriptor refers to them, and the descriptor becomes an object before
// the CIDFont that points to it.
void CaptionFonts::write(CaptionFace& face)
{
    const EmbeddedFontData data = face.embedded.build();
    const auto baseFont = QPDFObjectHandle::newName("/" + data.baseFont);

    // The subset keeps every glyph id up to the highest used, most of them empty: compressed it
    // is a few kilobytes even for a face of 39,000 glyphs.
    auto programDict = QPDFObjectHandle::newDictionary();
    // /Length1 is the size of the font program before compression, so it is taken from
    // data.fontFile and not from the deflated bytes.
    programDict.replaceKey(
        "/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(data.fontFile.size())));
    writeStream(face.fontFile, programDict, deflated(data.fontFile), true);
    writeStream(face.toUnicode, QPDFObjectHandle::newDictionary(), data.toUnicode, false);

    auto descriptor = QPDFObjectHandle::newDictionary();
    descriptor.replaceKey("/Type", QPDFObjectHandle::newName("/FontDescriptor"));
    descriptor.replaceKey("/FontName", baseFont);
    descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(data.flags));
    const auto& box = data.fontBBox;
    descriptor.replaceKey("/FontBBox", numbers({box[0], box[1], box[2], box[3]}));
    descriptor.replaceKey("/ItalicAngle", QPDFObjectHandle::newReal(pdfNumber(data.italicAngle)));
    descriptor.replaceKey("/Ascent", QPDFObjectHandle::newReal(pdfNumber(data.ascent)));
    descriptor.replaceKey("/Descent", QPDFObjectHandle::newReal(pdfNumber(data.descent)));
    descriptor.replaceKey("/CapHeight", QPDFObjectHandle::newReal(pdfNumber(data.capHeight)));
    descriptor.replaceKey("/StemV", QPDFObjectHandle::newReal(pdfNumber(data.stemV)));
    descriptor.replaceKey("/FontFile2", face.fontFile);
    if (m_cidSets) {
        writeStream(face.cidSet, QPDFObjectHandle::newDictionary(), deflated(data.cidSet), true);
        descriptor.replaceKey("/CIDSet", face.cidSet);
    }

    auto cidFont = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2"
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
        " /CIDToGIDMap /Identity >>");
    cidFont.replaceKey("/BaseFont", baseFont);
    cidFont.replaceKey("/W", QPDFObjectHandle::parse(data.widths));

    // Our own objects, new in this document: changed in place, never recorded as changed.
    if (!face.descriptor.isInitialized()) {
        face.descriptor = m_objects.newObject(descriptor);
        cidFont.replaceKey("/FontDescriptor", face.descriptor);
        face.cidFont = m_objects.newObject(cidFont);
    } else {
        for (const auto& key : descriptor.getKeys()) {
            face.descriptor.replaceKey(key, descriptor.getKey(key));
        }
        // Replaces only the keys the new dictionary has. It carries no /FontDescriptor on this
        // path, so the reference set at the first write stays.
        for (const auto& key : cidFont.getKeys()) {
            face.cidFont.replaceKey(key, cidFont.getKey(key));
        }
    }
    // The Type0 object exists by now, because show() creates it in the same pass that marks the
    // face as changed.
    face.type0.replaceKey("/BaseFont", baseFont);
    face.type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({face.cidFont}));
    face.type0.replaceKey("/ToUnicode", face.toUnicode);
}

} // namespace engine
