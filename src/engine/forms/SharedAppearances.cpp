// SPDX-License-Identifier: Apache-2.0
#include "engine/forms/SharedAppearances.h"

#include "engine/forms/FieldWriter.h"
#include "engine/pdf/PdfSyntax.h"

namespace engine {

SharedAppearances::SharedAppearances(HeldDocument& document, FontResources& fonts)
    : m_document(document), m_fonts(fonts)
{
}

QPDFObjGen SharedAppearances::buttonFace(const AppearanceRequest& request, const Caption* caption)
{
    // The caption stands for the text or glyphs drawn: one Caption per distinct text.
    const auto& text = request.textColour;
    const auto& border = request.borderColour;
    FaceInputs inputs{caption,           request.width,   request.height,  request.rotation,
                      request.fontSize,  text.space,      text.components, border.space,
                      border.components, request.fontName};
    auto found = m_faces.find(inputs);
    if (found != m_faces.end()) {
        return found->second;
    }
    // Faces built from different inputs may still draw the same: one stream for each content.
    const AppearanceStream content = buildAppearance(request);
    std::string key = content.content;
    for (double v : content.bbox) {
        key += " " + pdfNumber(v);
    }
    for (double v : content.matrix) {
        key += " " + pdfNumber(v);
    }
    auto stream = m_streams.find(key);
    if (stream == m_streams.end()) {
        stream = m_streams.emplace(key, newStream(content).getObjGen()).first;
    }
    m_faces.emplace(std::move(inputs), stream->second);
    return stream->second;
}

QPDFObjectHandle SharedAppearances::captions(const FieldState& state)
{
    // Found by the text it is written as, so that a field that finds it builds no dictionary.
    const std::string key = mkText(state);
    auto found = m_captionSets.find(key);
    if (found == m_captionSets.end()) {
        auto made = m_document.objects().newObject(captionsDictionary(m_document.qpdf(), state));
        found = m_captionSets.emplace(key, made).first;
    }
    return found->second;
}

QPDFObjectHandle SharedAppearances::newStream(const AppearanceStream& content)
{
    const QPDFObjGen resources = m_fonts.appearanceResources().getObjGen();
    return m_document.objects().newStream(
        appearanceDictionary(m_document.qpdf(), content, resources), content.content);
}

} // namespace engine
