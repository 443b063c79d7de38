#pragma once

// The fields we add to one held document: adding one (checked, placed, put in the tree), keeping
// each field's state, and writing every changed field's entries and appearances once, at the
// flush, however many times it changed. Where fields go is FieldTree's; the fonts they draw
// with FontResources'; what many fields share SharedAppearances'; the objects' text
// FieldWriter's, the one writer of a field.
//
// Until materialize(), a field's widget and a text field's appearance are no qpdf objects at all
// but text an incremental save writes from the field's state (FieldWriter.h); an encrypted
// document's fields are qpdf objects from the start, parsed from the same text.

#include "engine/document/HeldDocument.h"
#include "engine/forms/FieldState.h"
#include "engine/forms/FieldTree.h"
#include "engine/forms/FieldWriter.h"
#include "engine/forms/FontResources.h"
#include "engine/forms/SharedAppearances.h"
#include "engine/pdf/EngineError.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

// The context of a failure to add the field name to the document in file, on the 0-based page:
// "cannot add the field "Page.3" to report.pdf".
EngineError::Parts addingField(const std::string& name, const std::string& file, long page);

class FormEditor {
public:
    explicit FormEditor(HeldDocument& document);

    // Adds a field (see automation::Fields::AddField). Throws EngineError for a bad name, type,
    // page or coordinate, and when the document forbids changing its form.
    std::shared_ptr<FieldState> addField(const std::string& name, const std::string& type,
                                         long page, double x1, double y1, double x2, double y2);

    // Schedules the state's /Ff, /DA, /Q, /MK and /AP to be written into its widget. Called
    // after every change; the writing happens in flush().
    void update(FieldState& state);
    // Writes the entries and appearances of every field changed since the last flush. Called
    // before the document is saved or shown, so that every field has a correct /AP there.
    void flush();
    // Flushes, then makes every field that is written as text a qpdf dictionary, and its own
    // appearance a stream, under the same numbers, parsed from the text FieldWriter writes;
    // fields added later are qpdf objects from the start. Called before whatever needs qpdf to
    // hold the fields: a whole save, a display copy, an encrypted document's update.
    void materialize();
    // The objects an incremental save writes as text; empty once materialized.
    const FieldTexts& texts() const { return m_texts; }

    // Whether all the text of the fields of type ("text" or "button") we add is drawn in fonts
    // embedded in the document. On a document that claims PDF/A (whose conformance forbids fonts
    // that are not embedded) a text field's value is drawn in an embedded font, so that page
    // numbers keep the claim true; a button's caption that WinAnsi can encode is drawn in
    // Helvetica, which is not embedded, on every document (buttons bring JavaScript, which the
    // claim forbids anyway).
    bool embedsFonts(const std::string& type) const { return type == "text" && m_embedValues; }

    // A text field's value as the appearance draws it in an embedded font: the shaped text on a
    // document that claims PDF/A, null elsewhere (Helvetica draws it) and for an empty value.
    // Throws as CaptionFonts::embeddedText does.
    std::shared_ptr<const Caption> embeddedValue(const std::string& utf8);

    // A button caption as this document's fields draw it (see CaptionFonts::caption).
    std::shared_ptr<const Caption> caption(const std::string& utf8);
    // The width a field of type ("text" or "button") needs for text at fontSize: measured in the
    // font its value or caption is drawn in (CaptionFonts::fieldWidth, or embeddedWidth for a
    // value that embeddedValue draws).
    double fieldWidthFor(const std::string& type, const std::string& text, double fontSize);

    // Why a field named name cannot be added whatever its type and page: the document had a
    // field of that name, or a group it would go under, when it was opened, and a signature
    // locks it (HeldDocument::replaceRefusal). nullopt when nothing keeps the name from being
    // added, and for a name that is not valid (addField refuses it). Changes nothing.
    std::optional<std::string> lockRefusal(const std::string& name) const;

private:
    void prepare();
    [[noreturn]] void refuse(const std::string& name, long page, const std::string& reason) const;

    // The steps of addField, in order. Each check throws before anything of the field is made.
    // Returns the name's parts.
    std::vector<std::string> checkArguments(const std::string& name, const std::string& type,
                                            long page, const std::array<double, 4>& corners);
    // The field of that name that the new one replaces, or null; throws when the name belongs
    // to a group or passes through a field.
    const FieldTree::Node* checkNameIsFree(const std::string& name,
                                           const std::vector<std::string>& parts, long page);
    std::shared_ptr<FieldState> newFieldState(const std::string& name, const std::string& type,
                                              int pageIndex);
    // Decides the state's /DA, /MK and appearances, and writes its widget unless the widget is
    // written as text.
    void write(const std::shared_ptr<FieldState>& state);
    // A text field's own appearance, drawing content: reserved or rewritten in place.
    void writeOwnAppearance(const std::shared_ptr<FieldState>& field, AppearanceStream content);

    HeldDocument& m_document;
    QPDF& m_qpdf;
    bool m_embedValues = false; // the document claims PDF/A: text values in an embedded font
    FieldTree m_tree;
    FontResources m_fonts;
    SharedAppearances m_shared;
    // The fields added here, by full name.
    std::unordered_map<std::string, std::shared_ptr<FieldState>> m_ours;
    std::vector<std::shared_ptr<FieldState>> m_pending; // to be written by flush()
    // New fields are written as text until materialize(); an encrypted document's updates need
    // qpdf's objects, so its fields are qpdf objects from the start.
    bool m_direct = true;
    FieldTexts m_texts;
};

} // namespace engine
