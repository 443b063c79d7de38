#pragma once

// The interactive form of one held document: where fields go in /AcroForm, how a dotted name
// becomes a parent with kids, how a field of the same name is replaced, and the appearance
// streams of the fields we add. All structure decisions live here so that they can change in
// one place.
//
// The tree, chosen for the time viewers take to open a document with one field per page
// (poppler parses a parent again for each of its kids and searches its page list for each
// widget's /P): a parent field per dotted prefix whose /Kids is an array object of its own, so
// that the parent stays a short dictionary; one merged field and widget dictionary per field,
// with its own /FT and without /P (readers find the page through the page's /Annots, where the
// widget is listed).
//
// Cost: nothing here scans the whole document per field. The name index is built once from
// /AcroForm /Fields on first use; pages are found by index; a parent is added to /Fields once;
// a replaced field is swapped in place (its object number keeps its place in /Kids and /Annots).
// A field's entries and appearance are written once, by flush(), however many times it changed;
// until materialize(), a field's widget and a text field's appearance are no qpdf objects at
// all but text an incremental save writes from the field's state (FieldText.h).
// No QPDFAcroFormDocumentHelper is used, because constructing one scans every field and page.
//
// Every object of the file that is changed is reported to the document (HeldDocument::changed)
// before it changes, so that an incremental save writes it again.

#include "engine/forms/FieldRules.h"
#include "engine/text/Appearance.h"
#include "engine/text/CaptionFonts.h"
#include "engine/pdf/EngineError.h"
#include "engine/forms/FieldText.h"
#include "engine/document/HeldDocument.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace engine {

// Everything a field we added needs to rebuild its widget and appearance after a change.
struct FieldState {
    std::string fullName;
    bool button = false;
    // The kid: field and widget in one dictionary. While direct is set qpdf holds an empty
    // dictionary under its number, and an incremental save writes the widget from this state
    // (FieldText.h); FormEditor::materialize makes it the real dictionary.
    QPDFObjectHandle widget;
    bool direct = false;
    QPDFObjectHandle parent;      // /Parent: the group it is a kid of; null under /Fields
    std::array<double, 4> rect{}; // /Rect, in the page's space
    int pageIndex = 0;
    PageGeometry geometry;
    double width = 0;         // as displayed, in the page's units
    double height = 0;        // as displayed, in the page's units
    bool hasValue = false;    // SetValue gave it a /V
    std::string valueUtf8;    // as the caller gave it, for /V
    std::string valueWinAnsi; // as the appearance draws it
    int quadding = 0;
    double fontSize = 10;
    Colour textColour{Colour::Space::Gray, {0, 0, 0, 0}};
    Colour borderColour;
    int flags = 0; // ReadOnly 1, Required 2, NoExport 4
    // N, D, R, for /MK /CA, /AC, /RC and the appearances; null for a face given no caption.
    // Shared with every field that shows the same text.
    std::array<std::shared_ptr<const Caption>, 3> captions;
    // A text field's value drawn in an embedded font (FormEditor::embeddedValue); null when
    // Helvetica draws valueWinAnsi.
    std::shared_ptr<const Caption> embeddedValue;
    std::optional<std::string> upScript;                  // /A: its JavaScript, UTF-8
    std::map<std::string, std::string> additionalScripts; // /AA: "/D", "/Fo", ... -> JavaScript
    std::string highlight;                                // /H: "/N", "/I", "/P", "/O"; "" none

    // What the last flush decided, from which the widget's entries are written.
    std::string da;                        // /DA
    QPDFObjectHandle sharedCaptions;       // /MK when it holds captions: shared
    std::array<QPDFObjGen, 3> appearances; // /AP /N, /D, /R; object 0 when absent
    // A text field's own /AP /N stream, and while direct its content (qpdf holds nothing there).
    QPDFObjGen ownAppearance;
    AppearanceStream ownContent;
    bool replaced = false; // a later AddField of the same name took its place
    bool pending = false;  // changed since its entries were last written
};

// The context of a failure to add the field name to the document in file, on the 0-based page:
// "cannot add the field "Page.3" to report.pdf".
EngineError::Parts addingField(const std::string& name, const std::string& file, long page);

class FormEditor {
public:
    // Field flags of the forms interface's three flag operations.
    static constexpr int ReadOnly = 1;         // Ff bit 1
    static constexpr int Required = 2;         // Ff bit 2
    static constexpr int NoExport = 4;         // Ff bit 3
    static constexpr int PushButton = 1 << 16; // Ff bit 17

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
    // Flushes, then makes every field that is written as text (FieldText.h) a qpdf dictionary,
    // and its own appearance a stream, under the same numbers; fields added later are qpdf
    // dictionaries from the start. Called before whatever needs qpdf to hold the fields: a whole
    // save, a display copy, an encrypted document's update.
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

    // The resource name of the Helvetica font in /AcroForm /DR.
    const std::string& fontName() const { return m_fontName; }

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
    // Whether addField added a field of this full name: ours to replace, whatever its entries
    // say before the next flush.
    bool added(const std::string& name) const { return m_ours.count(name) != 0; }

private:
    struct Node {
        QPDFObjectHandle dict;
        bool terminal = false;
    };

    void prepare();
    [[noreturn]] void refuse(const std::string& name, long page, const std::string& reason) const;

    // The steps of addField, in order. Each check throws before anything of the field is made.
    // Returns the name's parts.
    std::vector<std::string> checkArguments(const std::string& name, const std::string& type,
                                            long page, const std::array<double, 4>& corners);
    // The field of that name that the new one replaces, or null; throws when the name belongs
    // to a group or passes through a field.
    const Node* checkNameIsFree(const std::string& name, const std::vector<std::string>& parts,
                                long page);
    std::shared_ptr<FieldState> newFieldState(const std::string& name, const std::string& type,
                                              int pageIndex);
    // Sets the state's displayed width and height and its /Rect in the page's space.
    void placeField(FieldState& state, double x1, double y1, double x2, double y2) const;
    // The merged field and widget dictionary, direct, without its appearance entries.
    QPDFObjectHandle newWidget(const FieldState& state);
    // Puts widget in the place of the field old and returns the object that now holds it. A
    // direct state takes old's /Parent instead of widget.
    QPDFObjectHandle replaceField(QPDFObjectHandle old, QPDFObjectHandle widget, FieldState& state);
    // Adds widget as a new object under its parent (made when missing) and on its page. A direct
    // state records the parent instead of widget.
    QPDFObjectHandle insertField(const std::vector<std::string>& parts, QPDFObjectHandle widget,
                                 FieldState& state);
    void indexFields(QPDFObjectHandle kids, const std::string& prefix, std::set<QPDFObjGen>& seen,
                     int depth);
    QPDFObjectHandle parentFor(const std::vector<std::string>& parts);
    void removeWidgetFromPage(QPDFObjectHandle widget, int pageHint);
    int pageOfWidget(QPDFObjectHandle widget);
    QPDFObjectHandle editableArray(QPDFObjectHandle owner, QPDFObjectHandle dict,
                                   const std::string& key);
    QPDFObjectHandle editableDictionary(QPDFObjectHandle owner, QPDFObjectHandle dict,
                                        const std::string& key);
    QPDFObjectHandle kidsOf(QPDFObjectHandle parent);
    // Decides the state's /DA, /MK and appearances, and writes them into its widget unless the
    // widget is written as text.
    void write(const std::shared_ptr<FieldState>& state);
    // Sets every entry of the state's widget that write() decides or an operation sets.
    void writeEntries(QPDFObjectHandle widget, const FieldState& state);
    QPDFObjectHandle constant(const std::string& pdfText);
    QPDFObjectHandle constantString(const std::string& text);
    QPDFObjectHandle constantNumbers(const double* values, std::size_t count);
    QPDFObjectHandle appearanceStream(const AppearanceStream& stream, bool shared);
    QPDFObjectHandle appearanceDict(const AppearanceStream& content);
    QPDFObjectHandle appearanceResources();
    // The resource name of the font a caption is drawn in, registering its face in /DR and in
    // the appearances' resources on its first use.
    const std::string& fontFor(const Caption& caption);
    // Puts Helvetica into the appearances' resources: there from the start, except on a document
    // that claims PDF/A, whose appearances name it only when they draw text in it.
    void useHelvetica();
    // A button face's shared appearance (appearanceStream), found by what it is built from
    // before it is built: the buttons of a run share their size, caption and colours, and
    // building each face only to find it among the shared ones was a third of writing a button.
    // request must be a button's, its text or glyphs those of caption.
    QPDFObjGen buttonAppearance(const AppearanceRequest& request, const Caption* caption);
    // One /MK dictionary object per distinct content among the buttons: a caption is written
    // once, not once a field.
    QPDFObjectHandle sharedDictionary(const FieldState& state);

    HeldDocument& m_document;
    QPDF& m_qpdf;
    bool m_prepared = false;
    QPDFObjectHandle m_acroForm;
    QPDFObjectHandle m_acroFormOwner; // the indirect object holding m_acroForm's entries
    QPDFObjectHandle m_font;
    QPDFObjectHandle m_drFonts;      // /AcroForm /DR /Font
    QPDFObjectHandle m_drFontsOwner; // the indirect object holding it
    CaptionFonts m_captionFonts;
    bool m_embedValues = false; // the document claims PDF/A: text values in an embedded font
    QPDFObjectHandle m_appearanceResources; // shared by our appearance streams
    std::string m_fontName = "Helv";
    std::map<std::string, Node> m_nodes;                       // full name -> field
    std::map<std::string, std::shared_ptr<FieldState>> m_ours; // fields added here
    std::map<std::string, QPDFObjectHandle> m_sharedAppearances;
    using FaceInputs =
        std::tuple<const Caption*, double, double, int, double, Colour::Space,
                   std::array<double, 4>, Colour::Space, std::array<double, 4>, std::string>;
    std::map<FaceInputs, QPDFObjGen> m_buttonFaces; // see buttonAppearance
    bool m_helveticaListed = false;                 // in the appearances' resources (useHelvetica)
    std::map<std::string, QPDFObjectHandle> m_sharedDictionaries; // by their PDF text
    std::vector<std::shared_ptr<FieldState>> m_pending;           // to be written by flush()
    std::map<std::string, QPDFObjectHandle> m_constants;          // by their PDF text
    std::map<std::string, QPDFObjectHandle> m_constantStrings;    // by their bytes
    // New fields are written as text (FieldText.h) until materialize(); an encrypted document's
    // updates need qpdf's objects, so its fields are qpdf dictionaries from the start.
    bool m_direct = true;
    FieldTexts m_texts;
    bool m_annotationPagesBuilt = false;
    std::map<QPDFObjGen, int> m_annotationPages; // for old widgets without /P, built once
    AnnotsSharing m_annotsSharing;               // /Annots arrays that pages share
};

} // namespace engine
