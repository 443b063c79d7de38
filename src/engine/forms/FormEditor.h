// SPDX-License-Identifier: Apache-2.0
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
#include "engine/forms/Stamper.h"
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

    // Adds a field (see automation::Fields::AddField), or for type "stamp" a text to be drawn
    // into the page (Stamper.h), which needs no name and touches no form. Throws EngineError for
    // a bad name, type, page or coordinate, and when the document forbids the change.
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

    // The family every value and caption set, and every text measured, from now on is drawn in
    // (see automation::Fields::SetTextFont); "" for the default: Helvetica for text WinAnsi
    // encodes, else the fonts found for it. Throws EngineError, changing nothing, for a family
    // that is not installed or that no embedded font can carry (FontFinder::family).
    void setTextFont(const std::string& family);

    // Whether all the text of the fields of type ("text" or "button") we add is drawn in fonts
    // embedded in the document. On a document that claims PDF/A (whose conformance forbids fonts
    // that are not embedded) a text field's value is drawn in an embedded font, so that page
    // numbers keep the claim true; a button's caption that WinAnsi can encode is drawn in
    // Helvetica, which is not embedded, on every document (buttons bring JavaScript, which the
    // claim forbids anyway), unless a family was chosen (setTextFont), which draws every text.
    bool embedsFonts(const std::string& type) const
    {
        return ((type == "text" || type == "stamp") && m_embedValues) || !m_textFont.empty();
    }
    // Whether fields of type bring text in a font that is not embedded: a text field unless
    // embedsFonts, a button once its caption is known and one that Helvetica draws (WinAnsi
    // encodes it, and no family was chosen); a button whose caption is not known yet (nullopt)
    // does not count.
    bool drawsUnembedded(const std::string& type, const std::optional<std::string>& caption) const;

    // A text field's value as the appearance draws it in embedded fonts: the shaped text for a
    // value WinAnsi cannot encode, for any value on a document that claims PDF/A, and for any
    // value once a family is chosen (in that family); null otherwise (Helvetica draws it) and for
    // an empty value. Throws as CaptionFonts::embeddedText does.
    std::shared_ptr<const Caption> embeddedValue(const std::string& utf8);

    // A button caption as this document's fields draw it (see CaptionFonts::caption), in the
    // family chosen.
    std::shared_ptr<const Caption> caption(const std::string& utf8);
    // The width and the height a field of type ("text" or "button") needs for text at fontSize:
    // measured in the fonts its value or caption is drawn in (CaptionFonts::fieldWidth and
    // fieldHeight, or embeddedWidth and embeddedHeight for a value that embeddedValue draws).
    double fieldWidthFor(const std::string& type, const std::string& text, double fontSize);
    double fieldHeightFor(const std::string& type, const std::string& text, double fontSize);

    // Why a field named name cannot be added whatever its type and page: the document had a
    // field of that name, or a group it would go under, when it was opened, and a signature
    // locks it (HeldDocument::replaceRefusal). nullopt when nothing keeps the name from being
    // added, and for a name that is not valid (addField refuses it). Changes nothing.
    std::optional<std::string> lockRefusal(const std::string& name) const;
    // Whether addField added a field of this full name: ours to replace, whatever its entries
    // say before the next flush.
    bool added(const std::string& name) const { return m_ours.count(name) != 0; }

private:
    // Whether a field of type draws text in embedded fonts as a value (embeddedValue).
    bool embeddedValueText(const std::string& type, const std::string& text) const;
    void prepare();
    [[noreturn]] void refuse(const std::string& name, long page, const std::string& reason) const;

    std::shared_ptr<FieldState> addStamp(const std::string& name, long page, double x1, double y1,
                                         double x2, double y2);
    // Draws a stamp's text into its page.
    void writeStamp(FieldState& state);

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
    std::string m_textFont;     // the family chosen for every text; "" for none
    FieldTree m_tree;
    FontResources m_fonts;
    SharedAppearances m_shared;
    Stamper m_stamper;
    // The fields added here, by full name.
    std::unordered_map<std::string, std::shared_ptr<FieldState>> m_ours;
    std::map<const FieldState*, std::shared_ptr<FieldState>> m_stamps; // texts drawn into pages
    std::vector<std::shared_ptr<FieldState>> m_pending; // to be written by flush()
    // New fields are written as text until materialize(); an encrypted document's updates need
    // qpdf's objects, so its fields are qpdf objects from the start.
    bool m_direct = true;
    FieldTexts m_texts;
};

} // namespace engine
