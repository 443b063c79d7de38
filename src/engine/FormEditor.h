#pragma once

// The interactive form of one held document: where fields go in /AcroForm, how a dotted name
// becomes a parent with kids, how a field of the same name is replaced, and the appearance
// streams of the fields we add. All structure decisions live here so that they can change in
// one place.
//
// Cost: nothing here scans the whole document per field. The name index is built once from
// /AcroForm /Fields on first use; pages are found by index; a parent is added to /Fields once;
// a replaced field is swapped in place (its object number keeps its place in /Kids and /Annots).
// No QPDFAcroFormDocumentHelper is used, because constructing one scans every field and page.

#include "engine/Appearance.h"
#include "engine/HeldDocument.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace engine {

// Everything a field we added needs to rebuild its widget and appearance after a change.
struct FieldState {
    std::string fullName;
    bool button = false;
    QPDFObjectHandle widget; // the kid: field and widget in one dictionary
    int pageIndex = 0;
    PageGeometry geometry;
    double width = 0;         // as displayed, in the page's units
    double height = 0;        // as displayed, in the page's units
    std::string valueUtf8;    // as the caller gave it, for /V
    std::string valueWinAnsi; // as the appearance draws it
    int quadding = 0;
    double fontSize = 10;
    Colour textColour{Colour::Space::Gray, {0, 0, 0, 0}};
    Colour borderColour;
    int flags = 0;                              // ReadOnly 1, Required 2, NoExport 4
    std::array<std::string, 3> captionsUtf8;    // N, D, R, for /MK /CA, /AC, /RC
    std::array<std::string, 3> captionsWinAnsi; // N, D, R, as the appearances draw them
    std::array<bool, 3> hasCaption{};           // which faces were given a caption
    QPDFObjectHandle ownAppearance;             // a text field's own /AP /N stream
    bool replaced = false;                      // a later AddField of the same name took its place
};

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

    // Writes the state's /Ff, /DA, /Q, /MK and /AP into its widget. Called after every change.
    void update(FieldState& state);

    // The resource name of the Helvetica font in /AcroForm /DR.
    const std::string& fontName() const { return m_fontName; }

private:
    struct Node {
        QPDFObjectHandle dict;
        bool terminal = false;
    };

    void prepare();
    void indexFields(QPDFObjectHandle kids, const std::string& prefix, std::set<QPDFObjGen>& seen,
                     int depth);
    QPDFObjectHandle parentFor(const std::vector<std::string>& parts, const std::string& type);
    void removeWidgetFromPage(QPDFObjectHandle widget, int pageHint);
    int pageOfWidget(QPDFObjectHandle widget);
    QPDFObjectHandle appearanceStream(const AppearanceStream& stream, bool shared);
    void writeAppearanceInto(QPDFObjectHandle stream, const AppearanceStream& content);

    HeldDocument& m_document;
    QPDF& m_qpdf;
    bool m_prepared = false;
    QPDFObjectHandle m_acroForm;
    QPDFObjectHandle m_font;
    std::string m_fontName = "Helv";
    std::map<std::string, Node> m_nodes;                       // full name -> field
    std::map<std::string, std::shared_ptr<FieldState>> m_ours; // fields added here
    std::map<std::string, QPDFObjectHandle> m_sharedAppearances;
    bool m_annotationPagesBuilt = false;
    std::map<QPDFObjGen, int> m_annotationPages; // for old widgets without /P, built once
};

} // namespace engine
