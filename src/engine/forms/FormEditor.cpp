// SPDX-License-Identifier: Apache-2.0
#include "engine/forms/FormEditor.h"

#include "engine/forms/FieldRules.h"
#include "engine/pdf/PdfSyntax.h"
#include "engine/text/CaptionText.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

std::string textColourOperator(const Colour& colour)
{
    const std::string op = colourOperator(colour, Paint::Fill);
    return op.empty() ? "0 g" : op;
}

} // namespace

FormEditor::FormEditor(HeldDocument& document)
    : m_document(document), m_qpdf(document.qpdf()),
      m_embedValues(document.rules().pdfa.has_value()), m_tree(document),
      m_fonts(document, m_embedValues), m_shared(document, m_fonts), m_stamper(document),
      m_direct(!m_qpdf.isEncrypted())
{
}

void FormEditor::setTextFont(const std::string& family)
{
    if (!family.empty()) {
        m_fonts.captionFonts().checkFamily(family);
    }
    m_textFont = family;
    // Appearances that draw every text in the family need not list Helvetica.
    m_fonts.setEmbedOnly(m_embedValues || !m_textFont.empty());
}

std::shared_ptr<const Caption> FormEditor::caption(const std::string& utf8)
{
    return m_fonts.captionFonts().caption(utf8, m_textFont);
}

bool FormEditor::drawsUnembedded(const std::string& type,
                                 const std::optional<std::string>& caption) const
{
    if (type == "button") {
        return caption && m_textFont.empty() && isWinAnsiText(*caption);
    }
    return !embedsFonts(type);
}

bool FormEditor::embeddedValueText(const std::string& type, const std::string& text) const
{
    return (type == "text" || type == "stamp") &&
           (m_embedValues || !m_textFont.empty() || !isWinAnsiText(text));
}

double FormEditor::fieldWidthFor(const std::string& type, const std::string& text, double fontSize)
{
    if (embeddedValueText(type, text)) {
        return m_fonts.captionFonts().embeddedWidth(text, fontSize, m_textFont);
    }
    if (type == "text" || type == "stamp") {
        // A value WinAnsi encodes is drawn in Helvetica, as SetValue draws it.
        return helveticaWidth(toWinAnsi(text)) * fontSize / 1000 + kTextPadding;
    }
    return m_fonts.captionFonts().fieldWidth(text, fontSize, m_textFont);
}

double FormEditor::fieldHeightFor(const std::string& type, const std::string& text,
                                  double fontSize)
{
    if (embeddedValueText(type, text)) {
        return m_fonts.captionFonts().embeddedHeight(text, fontSize, m_textFont);
    }
    if (type == "text" || type == "stamp") {
        return engine::fieldHeightFor(kHelveticaAscent, kHelveticaDescent,
                                      helveticaInk(toWinAnsi(text)), fontSize,
                                      kHelveticaInkMargin);
    }
    return m_fonts.captionFonts().fieldHeight(text, fontSize, m_textFont);
}

std::shared_ptr<const Caption> FormEditor::embeddedValue(const std::string& utf8)
{
    if (utf8.empty() || !embeddedValueText("text", utf8)) {
        return nullptr;
    }
    return m_fonts.captionFonts().embeddedText(utf8, m_textFont);
}

std::optional<std::string> FormEditor::lockRefusal(const std::string& name) const
{
    // Each dotted prefix in turn, the group before its kids, as addField meets them. An empty
    // part makes the name invalid, which addField says itself.
    for (std::size_t dot = name.find('.'); dot != std::string::npos;
         dot = name.find('.', dot + 1)) {
        if (auto refusal = m_document.replaceRefusal(name.substr(0, dot))) {
            return refusal;
        }
    }
    return m_document.replaceRefusal(name);
}

void FormEditor::prepare()
{
    m_tree.prepare();
    m_fonts.prepare(m_tree);
}

EngineError::Parts addingField(const std::string& name, const std::string& file, long page)
{
    return {"cannot add the field {field} to {file}", file, name, page};
}

void FormEditor::refuse(const std::string& name, long page, const std::string& reason) const
{
    throw EngineError(addingField(name, m_document.fileName(), page), reason);
}

std::shared_ptr<FieldState> FormEditor::addField(const std::string& name, const std::string& type,
                                                 long page, double x1, double y1, double x2,
                                                 double y2)
{
    if (type == "stamp") {
        return addStamp(name, page, x1, y1, x2, y2);
    }
    const std::vector<std::string> parts = checkArguments(name, type, page, {x1, y1, x2, y2});
    prepare();
    const FieldTree::Node* existing = checkNameIsFree(name, parts, page);
    // The user's own field of another kind under this name is never replaced; ours are.
    if (auto refusal =
            foreignFieldRefusal(m_document.fileName(), name, type,
                                existing && !added(name) ? existing->dict : QPDFObjectHandle())) {
        throw EngineError(*refusal);
    }
    // A field that a signature locks is neither replaced nor given new kids.
    if (auto refusal = lockRefusal(name)) {
        throw EngineError(*refusal);
    }
    auto state = newFieldState(name, type, static_cast<int>(page));
    if (auto refusal = placeField(*state, x1, y1, x2, y2)) {
        refuse(name, page, *refusal);
    }
    // The widget is an empty dictionary in qpdf until its text is written (write()), or for
    // good while the update writes it as text.
    state->direct = m_direct;
    QPDFObjectHandle placeholder = QPDFObjectHandle::newDictionary();
    if (existing) {
        auto ours = m_ours.find(name);
        const FieldState* oldOurs = nullptr;
        if (ours != m_ours.end()) {
            ours->second->replaced = true;
            oldOurs = ours->second.get();
        }
        state->widget = m_tree.replaceField(*existing, placeholder, *state, oldOurs);
    } else {
        state->widget = m_tree.insertField(parts, placeholder, *state);
    }
    if (state->direct) {
        m_texts.addWidget(state->widget.getObjGen(), state);
    }
    m_tree.indexField(name, state->widget);
    m_ours[name] = state;
    update(*state);
    return state;
}

std::shared_ptr<FieldState> FormEditor::addStamp(const std::string& name, long page, double x1,
                                                 double y1, double x2, double y2)
{
    // Drawn into the page: no field, so no name to check, no tree, no form.
    m_document.requireFormChanges(ChangeKind::PageContent);
    m_document.checkPageIndex(page);
    for (double v : {x1, y1, x2, y2}) {
        if (!std::isfinite(v)) {
            refuse(name, page, "its corners must be finite numbers");
        }
    }
    m_fonts.prepareWithoutForm();
    auto state = newFieldState(name, "text", static_cast<int>(page));
    state->stamp = true;
    if (auto refusal = placeField(*state, x1, y1, x2, y2)) {
        refuse(name, page, *refusal);
    }
    m_stamps.emplace(state.get(), state);
    update(*state);
    return state;
}

std::vector<std::string> FormEditor::checkArguments(const std::string& name,
                                                    const std::string& type, long page,
                                                    const std::array<double, 4>& corners)
{
    m_document.requireFormChanges();
    if (type != "text" && type != "button") {
        refuse(name, page,
               "the type must be \"text\", \"button\" or \"stamp\", not \"" + type + "\"");
    }
    auto parts = splitFieldName(name);
    m_document.checkPageIndex(page);
    for (double v : corners) {
        if (!std::isfinite(v)) {
            refuse(name, page, "its corners must be finite numbers");
        }
    }
    return parts;
}

const FieldTree::Node* FormEditor::checkNameIsFree(const std::string& name,
                                                   const std::vector<std::string>& parts,
                                                   long page)
{
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string group = joinFieldName(parts, i);
        const FieldTree::Node* found = m_tree.find(group);
        if (found && found->terminal) {
            refuse(name, page, "\"" + group + "\" is a field, not a group of fields");
        }
    }
    const FieldTree::Node* existing = m_tree.find(name);
    if (!existing) {
        return nullptr;
    }
    if (!existing->terminal) {
        refuse(name, page, "a group of fields already has that name");
    }
    if (!existing->dict.isIndirect()) {
        throw EngineError({"cannot replace the field {field}", m_document.fileName(), name, page,
                           "the document holds it in a way that cannot be changed"});
    }
    return existing;
}

std::shared_ptr<FieldState> FormEditor::newFieldState(const std::string& name,
                                                      const std::string& type, int pageIndex)
{
    auto state = std::make_shared<FieldState>();
    state->fullName = name;
    state->button = type == "button";
    state->pageIndex = pageIndex;
    state->page = m_document.page(pageIndex).getObjGen();
    state->geometry = m_document.geometry(pageIndex);
    state->quadding = state->button ? 1 : 0;
    state->fontSize = state->button ? 12 : 10;
    return state;
}

void FormEditor::update(FieldState& state)
{
    if (state.pending) {
        return;
    }
    if (state.stamp) {
        if (auto stamp = m_stamps.find(&state); stamp != m_stamps.end()) {
            state.pending = true;
            m_pending.push_back(stamp->second);
        }
        return;
    }
    auto found = m_ours.find(state.fullName);
    if (found != m_ours.end() && found->second.get() == &state) {
        state.pending = true;
        m_pending.push_back(found->second);
    }
}

void FormEditor::flush()
{
    // Cleared only once all are written, so that a failure leaves the rest for the next try.
    for (auto& state : m_pending) {
        // A replaced field's widget object now holds the field that replaced it.
        if (!state->replaced) {
            write(state);
        }
        state->pending = false;
    }
    m_pending.clear();
    // Once every caption written is in its font, each font changed is written once.
    m_fonts.captionFonts().finish();
}

void FormEditor::materialize()
{
    flush();
    if (!m_direct) {
        return;
    }
    // The same numbers keep holding the fields, so that every /Annots and /Kids entry still
    // reaches them. A replaced field's widget number holds the field that replaced it; its own
    // appearance stays an object of its own, as it is when written as text. The appearances come
    // first: a widget's /AP refers to them. Each field's text stays whole until every object is
    // made, so that a failure half way leaves the fields as they were written before.
    for (const auto& [og, entry] : m_texts.entries()) {
        if (entry.appearance) {
            const FieldState& state = *entry.state;
            m_document.objects().holdStream(
                og, appearanceDictionary(m_qpdf, state.ownContent, m_texts.resources()),
                state.ownContent.content);
        }
    }
    for (const auto& [og, entry] : m_texts.entries()) {
        if (!entry.appearance) {
            m_qpdf.replaceObject(og, fieldObject(m_qpdf, *entry.state));
            entry.state->widget = m_qpdf.getObject(og);
        }
    }
    for (const auto& [og, entry] : m_texts.entries()) {
        entry.state->direct = false;
        if (entry.appearance) {
            entry.state->ownContent = AppearanceStream();
        }
    }
    m_texts.clear();
    m_direct = false;
}

void FormEditor::write(const std::shared_ptr<FieldState>& field)
{
    FieldState& state = *field;
    if (state.stamp) {
        writeStamp(state);
        return;
    }
    // /DA names the font of the normal caption, so that a viewer that draws the caption itself
    // picks a font that has its glyphs.
    const Caption* drawn = state.button ? state.captions[0].get() : state.embeddedValue.get();
    const std::string& daFont = drawn ? m_fonts.fontFor(*drawn) : m_fonts.helveticaName();
    state.da = "/" + daFont + " " + pdfNumber(state.fontSize) + " Tf " +
               textColourOperator(state.textColour);
    const bool captioned = std::any_of(state.captions.begin(), state.captions.end(),
                                       [](const auto& caption) { return caption != nullptr; });
    state.sharedCaptions = captioned ? m_shared.captions(state) : QPDFObjectHandle();

    AppearanceRequest request;
    request.width = state.width;
    request.height = state.height;
    request.rotation = state.geometry.rotation;
    request.fontSize = state.fontSize;
    request.quadding = state.button ? 1 : state.quadding; // a caption is always centred
    request.button = state.button;
    request.fontName = m_fonts.helveticaName();
    request.textColour = state.textColour;
    request.borderColour = state.borderColour;

    state.appearances = {};
    if (!state.button) {
        if (const Caption* value = state.embeddedValue.get()) {
            request.fontName = m_fonts.fontFor(*value);
            request.shaped = m_fonts.drawn(*value);
        } else if (!state.valueWinAnsi.empty()) {
            request.text = state.valueWinAnsi;
            m_fonts.useHelvetica();
        }
        // A text field's appearance is its own: it is rewritten in place on every change.
        writeOwnAppearance(field, buildAppearance(request));
        state.appearances[0] = state.ownAppearance;
    } else {
        for (std::size_t face = 0; face < 3; ++face) {
            const Caption* caption = state.captions[face].get();
            if (face != 0 && caption == nullptr) {
                continue;
            }
            request.fontName = m_fonts.helveticaName();
            request.text.clear();
            request.shaped.reset();
            if (caption && caption->embedded()) {
                request.fontName = m_fonts.fontFor(*caption);
                request.shaped = m_fonts.drawn(*caption);
            } else if (caption) {
                request.text = caption->winAnsi;
                m_fonts.useHelvetica();
            }
            state.appearances[face] = m_shared.buttonFace(request, caption);
        }
    }
    if (!state.direct) {
        const QPDFObjGen og = state.widget.getObjGen();
        m_qpdf.replaceObject(og, fieldObject(m_qpdf, state));
        state.widget = m_qpdf.getObject(og);
    }
}

void FormEditor::writeStamp(FieldState& state)
{
    // The appearance a text field of the same value, size and colour would have.
    AppearanceRequest request;
    request.width = state.width;
    request.height = state.height;
    request.rotation = state.geometry.rotation;
    request.fontSize = state.fontSize;
    request.quadding = state.quadding;
    request.fontName = m_fonts.helveticaName();
    request.textColour = state.textColour;
    request.borderColour = state.borderColour;
    if (const Caption* value = state.embeddedValue.get()) {
        request.fontName = m_fonts.fontFor(*value);
        request.shaped = m_fonts.drawn(*value);
    } else if (!state.valueWinAnsi.empty()) {
        request.text = state.valueWinAnsi;
        m_fonts.useHelvetica();
    }
    m_stamper.draw(state, buildAppearance(request), m_fonts.appearanceResources().getObjGen());
}

void FormEditor::writeOwnAppearance(const std::shared_ptr<FieldState>& field,
                                    AppearanceStream content)
{
    FieldState& state = *field;
    if (state.direct) {
        // Numbered as a stream made here would be: after the resources it names.
        m_texts.setResources(m_fonts.appearanceResources().getObjGen());
        if (state.ownAppearance.getObj() == 0) {
            state.ownAppearance = m_document.objects().reserve();
            m_texts.addAppearance(state.ownAppearance, field);
        }
        state.ownContent = std::move(content);
    } else if (state.ownAppearance.getObj() == 0) {
        state.ownAppearance = m_shared.newStream(content).getObjGen();
    } else {
        const QPDFObjGen resources = m_fonts.appearanceResources().getObjGen();
        m_document.objects().rewriteStream(m_qpdf.getObject(state.ownAppearance),
                                           appearanceDictionary(m_qpdf, content, resources),
                                           content.content);
    }
}

} // namespace engine
