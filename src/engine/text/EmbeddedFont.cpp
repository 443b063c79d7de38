// SPDX-License-Identifier: Apache-2.0
#include "engine/text/EmbeddedFont.h"

#include "engine/pdf/EngineError.h"
#include "engine/pdf/PdfSyntax.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace engine {

namespace {

struct SubsetInputDeleter {
    void operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
};
struct FaceDeleter {
    void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct BlobDeleter {
    void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};

void appendHex16(std::string& out, unsigned value)
{
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04X", value & 0xFFFF);
    out += hex;
}

// The text as UTF-16BE hex digits, characters beyond the BMP as surrogate pairs.
std::string utf16Hex(std::u32string_view text)
{
    std::string out;
    for (const char32_t c : text) {
        if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            appendHex16(out, 0xD800 + (v >> 10));
            appendHex16(out, 0xDC00 + (v & 0x3FF));
        } else {
            appendHex16(out, c);
        }
    }
    return out;
}

// The subset tag: six capital letters from a 64-bit FNV-1a hash of the face's name and the glyph
// ids, so that the same glyphs of the same face always get the same tag.
std::string subsetTag(const std::string& name, const std::vector<unsigned>& glyphs)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    for (const char c : name) {
        mix(static_cast<unsigned char>(c));
    }
    for (const unsigned glyph : glyphs) {
        for (int shift = 0; shift < 32; shift += 8) {
            mix(static_cast<unsigned char>(glyph >> shift));
        }
    }
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        tag += static_cast<char>('A' + hash % 26);
        hash /= 26;
    }
    return tag;
}

std::string widthsArray(hb_font_t* font, const std::vector<unsigned>& glyphs, double scale)
{
    std::string out = "[";
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const bool runStart = i == 0 || glyphs[i] != glyphs[i - 1] + 1;
        if (runStart) {
            if (i != 0) {
                out += "] ";
            }
            out += std::to_string(glyphs[i]) + " [";
        } else {
            out += ' ';
        }
        out += pdfNumber(hb_font_get_glyph_h_advance(font, glyphs[i]) * scale);
    }
    out += glyphs.empty() ? "]" : "]]";
    return out;
}

// A run of glyphs that one bfrange line can map: consecutive CIDs in one block of 256, each
// standing for one BMP character, the characters consecutive and in one block of 256 too.
bool extendsRange(unsigned firstCid, char32_t firstChar, unsigned cid, const std::u32string& text,
                  unsigned length)
{
    return text.size() == 1 && text[0] < 0x10000 && !(text[0] >= 0xD800 && text[0] <= 0xDFFF) &&
           cid == firstCid + length && text[0] == firstChar + length &&
           (firstCid >> 8) == (cid >> 8) && (firstChar >> 8) == (text[0] >> 8);
}

void appendBlocks(std::string& out, const std::vector<std::string>& lines, const char* begin,
                  const char* end)
{
    constexpr std::size_t blockSize = 100; // the most entries one block may hold
    for (std::size_t i = 0; i < lines.size(); i += blockSize) {
        const std::size_t n = std::min(blockSize, lines.size() - i);
        out += std::to_string(n) + " " + begin + "\n";
        for (std::size_t k = i; k < i + n; ++k) {
            out += lines[k];
        }
        out += std::string(end) + "\n";
    }
}

std::string toUnicodeCMap(const std::map<unsigned, std::u32string>& glyphs)
{
    std::vector<std::pair<unsigned, std::u32string>> mapped;
    for (const auto& [cid, text] : glyphs) {
        if (!text.empty()) {
            mapped.emplace_back(cid, text);
        }
    }
    std::vector<std::string> chars;
    std::vector<std::string> ranges;
    for (std::size_t i = 0; i < mapped.size();) {
        const auto& [cid, text] = mapped[i];
        unsigned length = 1;
        if (text.size() == 1) {
            while (i + length < mapped.size() &&
                   extendsRange(cid, text[0], mapped[i + length].first, mapped[i + length].second,
                                length)) {
                ++length;
            }
        }
        std::string line = "<";
        appendHex16(line, cid);
        if (length > 1) {
            line += "> <";
            appendHex16(line, cid + length - 1);
            line += "> <" + utf16Hex(text) + ">\n";
            ranges.push_back(line);
        } else {
            line += "> <" + utf16Hex(text) + ">\n";
            chars.push_back(line);
        }
        i += length;
    }
    std::string out = "/CIDInit /ProcSet findresource begin\n"
                      "12 dict begin\n"
                      "begincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n"
                      "/CMapType 2 def\n"
                      "1 begincodespacerange\n"
                      "<0000> <FFFF>\n"
                      "endcodespacerange\n";
    appendBlocks(out, chars, "beginbfchar", "endbfchar");
    appendBlocks(out, ranges, "beginbfrange", "endbfrange");
    out += "endcmap\n"
           "CMapName currentdict /CMap defineresource pop\n"
           "end\n"
           "end\n";
    return out;
}

} // namespace

EmbeddedFont::EmbeddedFont(const CaptionFont& font) : m_font(font) {}

void EmbeddedFont::add(const ShapedCaption& caption)
{
    if (!(caption.font == m_font.location())) {
        throw EngineError("A caption shaped in " + caption.font.family +
                          " cannot be shown in the embedded font " + m_font.location().family);
    }
    for (const ShapedGlyph& glyph : caption.glyphs) {
        std::u32string& text = m_glyphs[glyph.glyph];
        if (text.empty()) {
            text = glyph.text;
        }
    }
}

EmbeddedFontData EmbeddedFont::build() const
{
    if (m_glyphs.empty()) {
        throw EngineError("The embedded font of " + m_font.location().family +
                          " has no glyphs to hold");
    }
    hb_font_t* font = m_font.handle();
    hb_face_t* face = hb_font_get_face(font);
    const double scale = 1000.0 / m_font.unitsPerEm();

    std::vector<unsigned> glyphs;
    for (const auto& entry : m_glyphs) {
        glyphs.push_back(entry.first);
    }

    std::unique_ptr<hb_subset_input_t, SubsetInputDeleter> input(hb_subset_input_create_or_fail());
    if (!input) {
        throw EngineError("Out of memory while subsetting " + m_font.location().family);
    }
    hb_set_t* glyphSet = hb_subset_input_set(input.get(), HB_SUBSET_SETS_GLYPH_INDEX);
    hb_set_add(glyphSet, 0); // .notdef, which every TrueType font starts with
    for (const unsigned glyph : glyphs) {
        hb_set_add(glyphSet, glyph);
    }
    // The captions are shaped already: a PDF viewer draws glyphs by id, so the layout tables
    // and the character map would only add bytes.
    hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const hb_tag_t tag :
         {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
          HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H')}) {
        hb_set_add(dropped, tag);
    }
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
    std::unique_ptr<hb_face_t, FaceDeleter> subset(hb_subset_or_fail(face, input.get()));
    if (!subset) {
        throw EngineError("The font " + m_font.location().family + " cannot be subset");
    }
    std::unique_ptr<hb_blob_t, BlobDeleter> blob(hb_face_reference_blob(subset.get()));
    unsigned length = 0;
    const char* bytes = hb_blob_get_data(blob.get(), &length);
    if (bytes == nullptr || length == 0) {
        throw EngineError("The font " + m_font.location().family + " cannot be subset");
    }

    EmbeddedFontData data;
    const std::string name = m_font.postScriptName();
    data.baseFont = subsetTag(name, glyphs) + "+" + name;
    data.fontFile.assign(bytes, length);

    hb_position_t capHeight = 0;
    hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_CAP_HEIGHT, &capHeight);
    data.ascent = m_font.ascent();
    data.descent = m_font.descent();
    data.capHeight = std::round(capHeight * scale);
    data.italicAngle = std::round(hb_style_get_value(font, HB_STYLE_TAG_SLANT_ANGLE) * 10) / 10;
    const double weight = hb_style_get_value(font, HB_STYLE_TAG_WEIGHT);
    data.stemV = std::round(50 + (weight / 65) * (weight / 65));
    constexpr int symbolic = 1 << 2; // glyphs outside the standard Latin set
    constexpr int italic = 1 << 6;
    data.flags = symbolic | (data.italicAngle != 0 ? italic : 0);

    double box[4] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    bool inked = false;
    for (const unsigned glyph : glyphs) {
        hb_glyph_extents_t extents{};
        if (!hb_font_get_glyph_extents(font, glyph, &extents) || extents.width == 0) {
            continue;
        }
        inked = true;
        box[0] = std::min(box[0], extents.x_bearing * scale);
        box[1] = std::min(box[1], (extents.y_bearing + extents.height) * scale);
        box[2] = std::max(box[2], (extents.x_bearing + extents.width) * scale);
        box[3] = std::max(box[3], extents.y_bearing * scale);
    }
    if (inked) {
        data.fontBBox = {std::floor(box[0]), std::floor(box[1]), std::ceil(box[2]),
                         std::ceil(box[3])};
    } else {
        data.fontBBox = {0, data.descent, 1000, data.ascent}; // only blank glyphs (spaces)
    }

    data.widths = widthsArray(font, glyphs, scale);
    data.toUnicode = toUnicodeCMap(m_glyphs);
    data.cidSet.assign(glyphs.back() / 8 + 1, '\0');
    data.cidSet[0] = static_cast<char>(0x80); // .notdef
    for (const unsigned glyph : glyphs) {
        data.cidSet[glyph / 8] = static_cast<char>(static_cast<unsigned char>(data.cidSet[glyph / 8]) |
                                                   (0x80u >> (glyph % 8)));
    }
    return data;
}

namespace {

// Appends the operators that show glyphs [first, last) of caption: one Tj when none of them is
// moved from where the previous glyph's /W width leaves the pen (shift, in glyph space), else TJ
// arrays whose numbers carry the moves, one per run of glyphs at the same text rise, since TJ
// cannot move glyphs vertically. rise is the text rise in force, updated.
void appendGlyphs(std::string& out, const ShapedCaption& caption, std::vector<double>& shift,
                  std::size_t first, std::size_t last, double fontSize, double& rise)
{
    const std::vector<ShapedGlyph>& glyphs = caption.glyphs;
    const auto moves = [](double value) { return pdfNumber(value) != "0"; };
    bool simple = pdfNumber(rise) == "0";
    for (std::size_t i = first; i < last; ++i) {
        simple = simple && !moves(shift[i]) && glyphs[i].yOffset == 0;
    }
    if (simple) {
        out += "<";
        for (std::size_t i = first; i < last; ++i) {
            appendHex16(out, glyphs[i].glyph);
        }
        out += "> Tj\n";
        return;
    }
    const double unitsPerEm = caption.unitsPerEm == 0 ? 1000 : caption.unitsPerEm;
    for (std::size_t i = first; i < last;) {
        const int yOffset = glyphs[i].yOffset;
        const double wanted = yOffset * fontSize / unitsPerEm;
        if (pdfNumber(wanted) != pdfNumber(rise)) {
            out += pdfNumber(wanted) + " Ts\n";
            rise = wanted;
        }
        out += "[";
        bool inString = false;
        for (; i < last && glyphs[i].yOffset == yOffset; ++i) {
            if (moves(shift[i])) {
                if (inString) {
                    out += "> ";
                    inString = false;
                }
                out += pdfNumber(-shift[i]) + " "; // TJ numbers move the pen left
            }
            if (!inString) {
                out += "<";
                inString = true;
            }
            appendHex16(out, glyphs[i].glyph);
        }
        out += "> ";
        // The move to the next run's first glyph stays in this array: the pen position carries
        // over from one TJ to the next.
        if (i < last && moves(shift[i])) {
            out += pdfNumber(-shift[i]);
            shift[i] = 0;
        }
        if (out.back() == ' ') {
            out.pop_back();
        }
        out += "] TJ\n";
    }
}

} // namespace

std::string showTextOperators(const ShapedCaption& caption, double fontSize)
{
    const std::vector<ShapedGlyph>& glyphs = caption.glyphs;
    if (glyphs.empty()) {
        return {};
    }
    const double scale = 1000.0 / (caption.unitsPerEm == 0 ? 1000 : caption.unitsPerEm);
    // Before glyph i the pen must move by shift[i] (glyph space, to the right) beyond where the
    // previous glyph's /W width left it: HarfBuzz places glyph i at the sum of the advances
    // before it plus its offset, while the PDF viewer moves by the /W width after each glyph.
    std::vector<double> shift(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        shift[i] = glyphs[i].xOffset;
        if (i > 0) {
            const ShapedGlyph& previous = glyphs[i - 1];
            shift[i] += previous.advance - previous.defaultAdvance - previous.xOffset;
        }
        shift[i] *= scale;
    }

    // The glyphs in pieces: each /ActualText span a piece of its own, inside its marked content,
    // and the glyphs between spans.
    std::string out;
    double rise = 0;
    for (std::size_t i = 0; i < glyphs.size();) {
        const std::size_t spanned = glyphs[i].actualText.empty() ? 0 : glyphs[i].spanGlyphs;
        std::size_t end = i + std::max<std::size_t>(spanned, 1);
        if (spanned == 0) {
            while (end < glyphs.size() && glyphs[end].actualText.empty()) {
                ++end;
            }
        }
        end = std::min(end, glyphs.size());
        if (spanned != 0) {
            out += "/Span << /ActualText <FEFF" + utf16Hex(glyphs[i].actualText) + "> >> BDC\n";
        }
        appendGlyphs(out, caption, shift, i, end, fontSize, rise);
        if (spanned != 0) {
            out += "EMC\n";
        }
        i = end;
    }
    if (pdfNumber(rise) != "0") {
        out += "0 Ts\n";
    }
    return out;
}

} // namespace engine
