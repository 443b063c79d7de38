#include "engine/text/CaptionFonts.h"

#include "engine/text/Appearance.h"
#include "engine/text/CaptionText.h"
#include "engine/pdf/EngineError.h"
#include "engine/text/FontFinder.h"
#include "engine/pdf/ObjectAllocator.h"
#include "engine/pdf/PdfSyntax.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <algorithm>

namespace engine {

namespace {

std::string deflated(const std::string& data)
{
    std::string out;
    Pl_String sink("font program", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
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
        if (listed.find(c) == std::u32string::npos) {
            listed += c;
            labels += (labels.empty() ? "" : ", ") + codePointLabel(c);
        }
    }
    return labels;
}

} // namespace

CaptionFonts::CaptionFonts(ObjectAllocator& objects) : m_objects(objects) {}

CaptionFonts::~CaptionFonts() = default;

std::shared_ptr<const Caption> CaptionFonts::caption(const std::string& utf8)
{
    if (auto found = m_captions.find(utf8); found != m_captions.end()) {
        return found->second;
    }
    const std::u32string characters = decodeCaption(utf8); // refused before any font work
    auto made = std::make_shared<Caption>();
    made->utf8 = utf8;
    if (isWinAnsiText(utf8)) {
        made->winAnsi = toWinAnsi(utf8);
    } else {
        // fontconfig's list of installed fonts is read once, on the first caption that needs it.
        if (!m_finder) {
            m_finder = std::make_unique<FontFinder>();
        }
        CaptionFace& face = faceFor(m_finder->find(utf8));
        made->shaped = face.font.shape(utf8);
        // Characters that draw nothing (zero width space, joiners) shape to no glyph at all: a
        // button would show nothing, and its font could never be written.
        if (made->shaped->glyphs.empty()) {
            throw EngineError("The caption holds only characters that draw nothing (" +
                              invisibleCharacters(characters) + "), so a button cannot show it");
        }
        made->face = &face;
    }
    m_captions.emplace(utf8, made);
    return made;
}

double CaptionFonts::fieldWidth(const std::string& text, double fontSize)
{
    decodeCaption(text);
    if (isWinAnsiText(text)) {
        return helveticaWidth(toWinAnsi(text)) * fontSize / 1000 + kTextPadding;
    }
    return caption(text)->shaped->width(fontSize) + kTextPadding;
}

std::shared_ptr<const Caption> CaptionFonts::embeddedText(const std::string& utf8)
{
    if (auto found = m_embeddedTexts.find(utf8); found != m_embeddedTexts.end()) {
        return found->second;
    }
    const std::vector<Utf8Character> characters = decodeUtf8(utf8, "text");
    // The face is chosen for the text's distinct characters, which keeps any text that WinAnsi
    // encodes (218 characters at most) within what FontFinder takes, whatever its length.
    std::u32string distinct;
    for (const Utf8Character& c : characters) {
        if (distinct.find(c.codePoint) == std::u32string::npos) {
            distinct += c.codePoint;
        }
    }
    std::u32string key = distinct;
    std::sort(key.begin(), key.end());
    auto found = m_fontsFound.find(key);
    if (found == m_fontsFound.end()) {
        if (!m_finder) {
            m_finder = std::make_unique<FontFinder>();
        }
        found = m_fontsFound.emplace(std::move(key), m_finder->find(toUtf8(distinct))).first;
    }
    CaptionFace& face = faceFor(found->second);
    // Shaped in pieces that the shaper takes, their glyphs side by side: the text is one line of
    // one direction, so only kerning across a piece's end is lost.
    ShapedCaption shaped = face.font.shape("");
    for (std::size_t first = 0; first < characters.size(); first += kMaxCaptionLength) {
        const std::size_t last = std::min(first + kMaxCaptionLength, characters.size());
        const std::size_t begin = characters[first].offset;
        const std::size_t end = last < characters.size() ? characters[last].offset : utf8.size();
        ShapedCaption piece = face.font.shape(std::string_view(utf8).substr(begin, end - begin));
        shaped.glyphs.insert(shaped.glyphs.end(), piece.glyphs.begin(), piece.glyphs.end());
    }
    auto made = std::make_shared<Caption>();
    made->utf8 = utf8;
    made->shaped = std::move(shaped);
    made->face = &face;
    m_embeddedTexts.emplace(utf8, made);
    return made;
}

double CaptionFonts::embeddedWidth(const std::string& text, double fontSize)
{
    return embeddedText(text)->shaped->width(fontSize) + kTextPadding;
}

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

CaptionFace* CaptionFonts::show(const Caption& caption)
{
    if (caption.face == nullptr || !m_shown.insert(&caption).second) {
        return nullptr;
    }
    CaptionFace& face = *caption.face;
    face.embedded.add(*caption.shaped);
    face.changed = true;
    if (face.type0.isInitialized()) {
        return nullptr;
    }
    face.type0 = m_objects.newObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>"));
    return &face;
}

void CaptionFonts::finish()
{
    for (auto& face : m_faces) {
        if (face->changed) {
            write(*face);
            face->changed = false;
        }
    }
}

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

void CaptionFonts::write(CaptionFace& face)
{
    const EmbeddedFontData data = face.embedded.build();
    const auto baseFont = QPDFObjectHandle::newName("/" + data.baseFont);

    // The subset keeps every glyph id up to the highest used, most of them empty: compressed it
    // is a few kilobytes even for a face of 39,000 glyphs.
    auto programDict = QPDFObjectHandle::newDictionary();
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
        for (const auto& key : cidFont.getKeys()) {
            face.cidFont.replaceKey(key, cidFont.getKey(key));
        }
    }
    face.type0.replaceKey("/BaseFont", baseFont);
    face.type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({face.cidFont}));
    face.type0.replaceKey("/ToUnicode", face.toUnicode);
}

} // namespace engine
