// SPDX-License-Identifier: Apache-2.0
#include "engine/text/CaptionFont.h"

#include "engine/pdf/EngineError.h"
#include "engine/pdf/PdfSyntax.h"
#include "engine/text/CaptionText.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace engine {

namespace {

struct BlobDeleter {
    void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct FaceDeleter {
    void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct FontDeleter {
    void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct BufferDeleter {
    void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

std::string describe(const FontLocation& location)
{
    return location.file + (location.faceIndex != 0
                                ? " (face " + std::to_string(location.faceIndex) + ")"
                                : std::string());
}

// A vertical metric of the face in thousandths of an em.
double thousandths(hb_font_t* font, hb_ot_metrics_tag_t tag, unsigned unitsPerEm)
{
    hb_position_t position = 0;
    hb_ot_metrics_get_position_with_fallback(font, tag, &position);
    return std::round(position * 1000.0 / unitsPerEm);
}

} // namespace

struct CaptionFont::Members {
    FontLocation location;
    std::unique_ptr<hb_face_t, FaceDeleter> face;
    std::unique_ptr<hb_font_t, FontDeleter> font;
};

CaptionFont::CaptionFont(const FontLocation& location) : m(std::make_unique<Members>())
{
    m->location = location;
    std::unique_ptr<hb_blob_t, BlobDeleter> blob(
        hb_blob_create_from_file_or_fail(location.file.c_str()));
    if (!blob) {
        throw EngineError("The font file " + location.file + " cannot be read");
    }
    if (location.faceIndex >= hb_face_count(blob.get())) {
        throw EngineError("The font file " + location.file + " holds no face " +
                          std::to_string(location.faceIndex));
    }
    m->face.reset(hb_face_create(blob.get(), location.faceIndex));
    std::unique_ptr<hb_blob_t, BlobDeleter> glyf(
        hb_face_reference_table(m->face.get(), HB_TAG('g', 'l', 'y', 'f')));
    if (hb_blob_get_length(glyf.get()) == 0 || hb_face_get_upem(m->face.get()) == 0) {
        throw EngineError("The font " + describe(location) +
                          " has no TrueType outlines, which an embedded font needs");
    }
    m->font.reset(hb_font_create(m->face.get()));
}

CaptionFont::~CaptionFont() = default;

const FontLocation& CaptionFont::location() const
{
    return m->location;
}

unsigned CaptionFont::unitsPerEm() const
{
    return hb_face_get_upem(m->face.get());
}

double CaptionFont::ascent() const
{
    return thousandths(m->font.get(), HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, unitsPerEm());
}

double CaptionFont::descent() const
{
    return thousandths(m->font.get(), HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, unitsPerEm());
}

std::string CaptionFont::postScriptName() const
{
    char buffer[128] = {};
    unsigned size = sizeof buffer;
    hb_ot_name_get_utf8(m->face.get(), HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size,
                        buffer);
    std::string name = regularNameBytes(buffer);
    if (name.empty()) {
        name = regularNameBytes(m->location.family);
    }
    return name.empty() ? "Font" : name;
}

hb_font_t* CaptionFont::handle() const
{
    return m->font.get();
}

namespace {

void setShapingFlags(hb_buffer_t* buffer, bool lineStart, bool lineEnd)
{
    // Default ignorables are removed, their characters joined to a neighbouring cluster, so that
    // no invisible glyph is drawn for them.
    unsigned flags = HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES;
    flags |= lineStart ? HB_BUFFER_FLAG_BOT : 0;
    flags |= lineEnd ? HB_BUFFER_FLAG_EOT : 0;
    hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(flags));
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
}

// The shaped glyphs of buffer, whose clusters are indexes into text and end by runEnd, with
// their texts, their ink and, when spans is set, the /ActualText spans of clusters whose glyphs
// are not their characters' own. caption names the text in messages.
ShapedCaption collectGlyphs(hb_font_t* font, const FontLocation& location, hb_buffer_t* buffer,
                            std::u32string_view text, std::size_t runEnd, bool spans,
                            const std::string& caption)
{
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);

    ShapedCaption shaped;
    shaped.font = location;
    shaped.unitsPerEm = hb_face_get_upem(hb_font_get_face(font));
    shaped.glyphs.resize(count);
    // Glyph indexes of each cluster in reading order: HarfBuzz gives right-to-left runs in
    // drawing order, reversed.
    const bool backward = HB_DIRECTION_IS_BACKWARD(hb_buffer_get_direction(buffer));
    std::map<unsigned, std::vector<unsigned>> clusters;
    bool inked = false;
    for (unsigned k = 0; k < count; ++k) {
        const unsigned i = backward ? count - 1 - k : k;
        ShapedGlyph& glyph = shaped.glyphs[i];
        glyph.glyph = infos[i].codepoint;
        glyph.advance = positions[i].x_advance;
        glyph.xOffset = positions[i].x_offset;
        glyph.yOffset = positions[i].y_offset;
        glyph.defaultAdvance = hb_font_get_glyph_h_advance(font, glyph.glyph);
        clusters[infos[i].cluster].push_back(i);
        hb_glyph_extents_t extents{};
        if (hb_font_get_glyph_extents(font, glyph.glyph, &extents) &&
            (extents.width != 0 || extents.height != 0)) {
            const int top = glyph.yOffset + extents.y_bearing;
            const int bottom = top + extents.height;
            shaped.inkTop = inked ? std::max(shaped.inkTop, top) : top;
            shaped.inkBottom = inked ? std::min(shaped.inkBottom, bottom) : bottom;
            inked = true;
        }
    }

    for (auto it = clusters.begin(); it != clusters.end(); ++it) {
        const std::size_t start = it->first;
        const auto next = std::next(it);
        const std::size_t end = next != clusters.end() ? next->first : runEnd;
        const std::u32string clusterText(text.substr(start, end - start));
        const std::vector<unsigned>& members = it->second;
        for (const unsigned i : members) {
            if (shaped.glyphs[i].glyph == 0) {
                throw EngineError("The font " + location.family + " has no glyph for " +
                                  toUtf8(clusterText) + " (" + codePointLabel(clusterText[0]) +
                                  ") in the caption \"" + caption + "\"");
            }
        }
        bool ownGlyphs = members.size() > 1 && members.size() == clusterText.size();
        for (std::size_t j = 0; ownGlyphs && j < members.size(); ++j) {
            hb_codepoint_t nominal = 0;
            ownGlyphs = hb_font_get_nominal_glyph(font, clusterText[j], &nominal) &&
                        nominal == shaped.glyphs[members[j]].glyph;
        }
        if (members.size() > 1 && !ownGlyphs && spans) {
            // Glyphs that do not stand one to one for the characters: the span carries the
            // text, each glyph only the character it is the own glyph of.
            ShapedGlyph& first = shaped.glyphs[*std::min_element(members.begin(), members.end())];
            first.actualText = clusterText;
            first.spanGlyphs = members.size();
            std::u32string unused = clusterText;
            for (const unsigned i : members) {
                for (std::size_t j = 0; j < unused.size(); ++j) {
                    hb_codepoint_t nominal = 0;
                    if (hb_font_get_nominal_glyph(font, unused[j], &nominal) &&
                        nominal == shaped.glyphs[i].glyph) {
                        shaped.glyphs[i].text = unused.substr(j, 1);
                        unused.erase(j, 1);
                        break;
                    }
                }
            }
            // The characters no glyph is the own glyph of (a conjunct, a decomposed vowel) go to
            // the first glyph in reading order that has none, so that a reader that ignores the
            // span still finds every character.
            for (const unsigned i : members) {
                if (unused.empty()) {
                    break;
                }
                if (shaped.glyphs[i].text.empty()) {
                    shaped.glyphs[i].text = unused;
                    unused.clear();
                }
            }
            continue;
        }
        for (std::size_t j = 0; j < members.size(); ++j) {
            if (ownGlyphs) {
                shaped.glyphs[members[j]].text = clusterText.substr(j, 1);
            } else if (j == 0) {
                shaped.glyphs[members[j]].text = clusterText;
            }
        }
    }
    return shaped;
}

} // namespace

ShapedCaption CaptionFont::shape(std::string_view utf8) const
{
    const std::u32string text = decodeCaption(utf8);
    const std::vector<hb_codepoint_t> codePoints(text.begin(), text.end());

    std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
    // Clusters are indexes into codePoints.
    hb_buffer_add_codepoints(buffer.get(), codePoints.data(), static_cast<int>(codePoints.size()),
                             0, static_cast<int>(codePoints.size()));
    setShapingFlags(buffer.get(), true, true);
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(m->font.get(), buffer.get(), nullptr, 0);
    return collectGlyphs(m->font.get(), m->location, buffer.get(), text, text.size(), false,
                         std::string(utf8));
}

ShapedCaption CaptionFont::shapeRun(std::u32string_view text, const TextRun& run) const
{
    const std::vector<hb_codepoint_t> codePoints(text.begin(), text.end());
    std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
    // The whole line goes in as context, only the run's characters are shaped; clusters are
    // indexes into the line.
    hb_buffer_add_codepoints(buffer.get(), codePoints.data(), static_cast<int>(codePoints.size()),
                             static_cast<unsigned>(run.start),
                             static_cast<int>(run.end - run.start));
    setShapingFlags(buffer.get(), run.start == 0, run.end == text.size());
    hb_buffer_set_direction(buffer.get(), run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer.get(), static_cast<hb_script_t>(run.script));
    // No language: the script's default OpenType language system, the same on every machine
    // whatever its locale (a caption names no language).
    hb_shape(m->font.get(), buffer.get(), nullptr, 0);
    return collectGlyphs(m->font.get(), m->location, buffer.get(), text, run.end, true,
                         toUtf8(text));
}

double ShapedCaption::width(double fontSize) const
{
    long long total = 0;
    for (const ShapedGlyph& glyph : glyphs) {
        total += glyph.advance;
    }
    return static_cast<double>(total) * fontSize / (unitsPerEm == 0 ? 1000 : unitsPerEm);
}

} // namespace engine
