// SPDX-License-Identifier: Apache-2.0
#include "engine/forms/FieldWriter.h"

#include "engine/pdf/ObjectText.h"
#include "engine/pdf/PdfSyntax.h"

namespace engine {

namespace {

// Object 12 of generation 0 gives "12 0 R", with no space on either side: the caller adds the
// separators.
void appendReference(std::string& out, QPDFObjGen og)
{
    out += std::to_string(og.getObj());
    out += ' ';
    out += std::to_string(og.getGen());
    out += " R";
}

// Takes UTF-8 and encodes it as a PDF text string first. Strings that are not text strings, such
// as /DA, go straight to appendPdfString instead.
void appendTextString(std::string& out, const std::string& utf8)
{
    appendPdfString(out, pdfTextString(utf8));
}

// Each number brings its own trailing space, so 1, 0, 0 gives "[ 1 0 0 ]" and a count of zero
// gives "[ ]".
void appendNumbers(std::string& out, const double* values, std::size_t count)
{
    out += "[ ";
    for (std::size_t i = 0; i < count; ++i) {
        appendPdfNumber(out, values[i]);
        out += ' ';
    }
    out += ']';
}

// A value that qpdf held as it is (a group's /Parent): a reference when it is an object.
void appendHeld(std::string& out, QPDFObjectHandle value)
{
    if (value.isIndirect()) {
        appendReference(out, value.getObjGen());
    } else {
        appendUnresolved(out, value);
    }
}

} // namespace

std::string mkText(const FieldState& state)
{
    // The keys in qpdf's order (by their bytes): /AC /BC /CA /R /RC.
    std::string out;
    // The face index is the one appearances use: 0 normal, 1 down, 2 rollover. The calls below
    // therefore run 1, 0, 2 to keep the keys in byte order. A face without a caption writes no
    // key.
    auto caption = [&](const char* key, std::size_t face) {
        if (state.captions[face]) {
            out += key;
            appendTextString(out, state.captions[face]->utf8);
            out += ' ';
        }
    };
    caption("/AC ", 1);
    if (state.borderColour.space != Colour::Space::None) {
        // A reader tells the colour space of /BC from how many numbers it has, so only the
        // components in use may be written: 1 for gray, 3 for RGB, 4 for what remains.
        const std::size_t count = state.borderColour.space == Colour::Space::Gray  ? 1
                                  : state.borderColour.space == Colour::Space::Rgb ? 3
                                                                                   : 4;
        out += "/BC ";
        appendNumbers(out, state.borderColour.components.data(), count);
        out += ' ';
    }
    caption("/CA ", 0);
    if (state.geometry.rotation != 0) {
        out += "/R " + std::to_string(state.geometry.rotation) + ' ';
    }
    caption("/RC ", 2);
    return out.empty() ? out : "<< " + out + ">>";
}

std::string javaScriptActionText(const std::string& utf8)
{
    std::string out = "<< /JS ";
    appendTextString(out, utf8);
    out += " /S /JavaScript /Type /Action >>";
    return out;
}

void appendFieldText(std::string& out, const FieldState& state)
{
    // The keys in qpdf's order (by their bytes), each followed by a space.
    out += "<< ";
    // A widget has a single /A, so a page to go to wins over a script when both are set.
    if (state.upGoTo) {
        out += "/A << /D [ ";
        appendReference(out, *state.upGoTo);
        out += " /Fit ] /S /GoTo >> ";
    } else if (state.upScript) {
        out += "/A " + javaScriptActionText(*state.upScript) + ' ';
    }
    if (!state.additionalScripts.empty()) {
        out += "/AA << ";
        for (const auto& [key, script] : state.additionalScripts) {
            appendPdfName(out, key);
            out += ' ' + javaScriptActionText(script) + ' ';
        }
        out += ">> ";
    }
    out += "/AP << ";
    static const char* const faceKeys[3] = {"/N ", "/D ", "/R "};
    // Faces 1, 0, 2 give /D, /N, /R, the byte order. Object number 0 marks a face without an
    // appearance: FormEditor::write clears all three, then fills down and rollover only for faces
    // that have a caption.
    for (const std::size_t face : {std::size_t(1), std::size_t(0), std::size_t(2)}) {
        if (state.appearances[face].getObj() != 0) {
            out += faceKeys[face];
            appendReference(out, state.appearances[face]);
            out += ' ';
        }
    }
    out += ">> /DA ";
    appendPdfString(out, state.da);
    out += " /F 4 /FT ";
    out += state.button ? "/Btn" : "/Tx";
    // The push button bit is added here, so state.flags need not carry it.
    out += " /Ff " + std::to_string(state.flags | (state.button ? fieldFlags::PushButton : 0));
    out += ' ';
    if (!state.highlight.empty()) {
        out += "/H ";
        appendPdfName(out, state.highlight);
        out += ' ';
    }
    // FormEditor::write sets sharedCaptions when at least one face has a caption. A field with
    // only a border colour or a rotation gets its /MK inline, and one with neither gets none.
    if (state.sharedCaptions.isInitialized()) {
        out += "/MK ";
        appendReference(out, QPDFObjectHandle(state.sharedCaptions).getObjGen());
        out += ' ';
    } else if (std::string mk = mkText(state); !mk.empty()) {
        out += "/MK " + mk + ' ';
    }
    if (state.page.getObj() != 0) {
        out += "/P ";
        appendReference(out, state.page);
        out += ' ';
    }
    // An uninitialized or a null handle both mean that the field has no parent, and /Parent is
    // left out.
    if (QPDFObjectHandle parent = state.parent; parent.isInitialized() && !parent.isNull()) {
        out += "/Parent ";
        appendHeld(out, parent);
        out += ' ';
    }
    out += "/Q " + std::to_string(state.quadding) + " /Rect ";
    appendNumbers(out, state.rect.data(), state.rect.size());
    out += " /Subtype /Widget /T ";
    // /T holds the last part alone, since the groups above supply the rest: "a.b.c" writes "c",
    // and a name without a dot is written whole.
    const std::size_t dot = state.fullName.rfind('.');
    appendTextString(out,
                     dot == std::string::npos ? state.fullName : state.fullName.substr(dot + 1));
    out += " /Type /Annot ";
    // hasValue, not the text, decides: a value set to "" still writes an empty /V.
    if (state.hasValue) {
        out += "/V ";
        appendTextString(out, state.valueUtf8);
        out += ' ';
    }
    out += ">>";
}

void appendAppearanceText(std::string& out, const AppearanceStream& content, QPDFObjGen resources,
                          bool withLength)
{
    out += "<< /BBox ";
    appendNumbers(out, content.bbox.data(), content.bbox.size());
    // The length is the byte count of the content as it stands, so the data must be written
    // unchanged after this dictionary.
    if (withLength) {
        out += " /Length " + std::to_string(content.content.size());
    }
    out += " /Matrix ";
    appendNumbers(out, content.matrix.data(), content.matrix.size());
    out += " /Resources ";
    appendReference(out, resources);
    out += " /Subtype /Form /Type /XObject >>";
}

QPDFObjectHandle fieldObject(QPDF& qpdf, const FieldState& state)
{
    std::string text;
    appendFieldText(text, state);
    // The text holds references such as "12 0 R", which parse can only resolve when given the
    // document. The last argument names the source in parse errors.
    return QPDFObjectHandle::parse(&qpdf, text, "the field " + state.fullName);
}

QPDFObjectHandle appearanceDictionary(QPDF& qpdf, const AppearanceStream& content,
                                      QPDFObjGen resources)
{
    std::string text;
    appendAppearanceText(text, content, resources, false);
    return QPDFObjectHandle::parse(&qpdf, text, "an appearance");
}

QPDFObjectHandle captionsDictionary(QPDF& qpdf, const FieldState& state)
{
    // The state needs a caption, a border colour or a rotation: without any of them mkText returns
    // "", which is no dictionary to parse.
    return QPDFObjectHandle::parse(&qpdf, mkText(state), "the captions of " + state.fullName);
}

void FieldTexts::addWidget(QPDFObjGen og, std::shared_ptr<FieldState> state)
{
    add(og, Entry{std::move(state), false});
}

void FieldTexts::addAppearance(QPDFObjGen og, std::shared_ptr<FieldState> state)
{
    add(og, Entry{std::move(state), true});
}

void FieldTexts::add(QPDFObjGen og, Entry entry)
{
    // Adding a number again overwrites its entry, as when a replacing field takes over the old
    // widget's number; a pointer already in the index then sees the new state.
    const Entry* held = &(m_entries[og] = std::move(entry));
    // A map's entries stay where they are, so the index can point at them. Numbers below the
    // first indexed (fields replaced in place) are found in the map alone.
    if (og.getGen() != 0) {
        return;
    }
    // The first generation 0 entry fixes the base until clear(). With base 100, adding 103 grows
    // the index to four slots, those of 101 and 102 null until filled.
    if (m_dense.empty()) {
        m_denseFirst = og.getObj();
    }
    if (og.getObj() < m_denseFirst) {
        return;
    }
    const auto slot = static_cast<std::size_t>(og.getObj() - m_denseFirst);
    if (slot >= m_dense.size()) {
        m_dense.resize(slot + 1, nullptr);
    }
    m_dense[slot] = held;
}

bool FieldTexts::body(const QPDFObjGen& og, ObjectBody& body) const
{
    const Entry* found = nullptr;
    // A null slot in this range is a final answer and needs no map lookup, because add() indexes
    // every generation 0 entry from m_denseFirst up.
    if (og.getGen() == 0 && !m_dense.empty() && og.getObj() >= m_denseFirst &&
        static_cast<std::size_t>(og.getObj() - m_denseFirst) < m_dense.size()) {
        found = m_dense[static_cast<std::size_t>(og.getObj() - m_denseFirst)];
    } else if (!m_entries.empty() && !(og < m_entries.begin()->first)) {
        // Below the lowest entry (the pages of the document, mostly) nothing is looked up.
        if (auto entry = m_entries.find(og); entry != m_entries.end()) {
            found = &entry->second;
        }
    }
    if (!found) {
        return false;
    }
    // The text is built anew from the state on each call, so pending changes must be flushed
    // first, or /DA and the appearance references are still the earlier ones.
    const FieldState& state = *found->state;
    // The append functions only add to the text, so whatever a reused body held has to go first.
    body.text.clear();
    body.data.clear();
    body.stream = found->appearance;
    if (body.stream) {
        // /Length is included by default and counts the same content that is copied into data
        // below.
        appendAppearanceText(body.text, state.ownContent, m_resources);
        body.data = state.ownContent.content;
    } else {
        appendFieldText(body.text, state);
    }
    return true;
}

} // namespace engine
