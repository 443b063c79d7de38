// SPDX-License-Identifier: Apache-2.0
#pragma once

// The forms automation interface over qpdf. The fields are real AcroForm fields of the document
// held by the viewer application; their structure and appearances come from FormEditor.
//
// The three flag operations set field flags (/Ff) of the kid, nonzero setting and 0 clearing:
//   SetFieldFlag1  ReadOnly  (bit 1)
//   SetFieldFlag2  Required  (bit 2)
//   SetFieldFlag3  NoExport  (bit 3)
// A push button always has the Pushbutton flag (bit 17) as well.

#include "automation/Forms.h"
#include "engine/pdf/EngineError.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace engine {

class EditedDocument;
class ViewerApplication;
struct FieldState;

class QpdfForms : public automation::Forms {
public:
    explicit QpdfForms(std::shared_ptr<ViewerApplication> application);

    // automation::Forms
    // Throws when no view is open.
    std::shared_ptr<automation::Fields> GetFields() override;

private:
    std::shared_ptr<ViewerApplication> m_application;
};

class QpdfFields : public automation::Fields {
public:
    explicit QpdfFields(std::shared_ptr<EditedDocument> document);

    // automation::Fields
    std::shared_ptr<automation::Field> AddField(const std::string& name, const std::string& type,
                                                short page, float x1, float y1, float x2,
                                                float y2) override;
    // The family is kept by the document's FormEditor (FormEditor::setTextFont).
    void SetTextFont(const std::string& family) override;
    double FieldWidthFor(const std::string& type, const std::string& text, int fontSize) override;
    double FieldHeightFor(const std::string& type, const std::string& text, int fontSize) override;
    std::optional<std::string> AddFieldRefusal(const std::string& name) override;
    std::optional<std::string> AddFieldTypeRefusal(const std::string& name,
                                                   const std::string& type) override;

private:
    std::shared_ptr<EditedDocument> m_document;
    // The document's fields by name, read on the first AddFieldTypeRefusal.
    std::optional<std::map<std::string, QPDFObjectHandle>> m_existing;
};

// Every operation changes the field's state; its widget's entries and appearance are written
// from that state once, before the document is saved or shown. A field that a later AddField of
// the same name replaced throws on every operation. Values and captions are UTF-8. A value that
// WinAnsi encodes is drawn in Helvetica, as is written to /V; any other value, and every value on
// a document that claims PDF/A (so that the claim stays true), is laid out and drawn in embedded
// fonts as a caption is (FormEditor::embeddedValue), /V holding it as a UTF-16 text string and
// /DA naming the font in /AcroForm /DR that draws most of it; a value with a character that no
// installed font has is refused. A caption of at most
// kMaxCaptionLength characters is drawn in Helvetica when WinAnsi encodes it, otherwise in an
// embedded font of an installed face that covers it (CaptionFonts); a caption no installed font
// covers is refused. Once a family is chosen (QpdfFields::SetTextFont), every value and caption
// set is drawn in it, embedded, WinAnsi or not.
class QpdfFormField : public automation::Field {
public:
    QpdfFormField(std::shared_ptr<EditedDocument> document, std::shared_ptr<FieldState> state);

    // automation::Field
    void SetValue(const std::string& value) override; // text fields only
    void SetFieldFlag1(int value) override;           // ReadOnly
    void SetFieldFlag2(int value) override;           // Required
    void SetFieldFlag3(int value) override;           // NoExport
    // /MK /BC; "T" removes the border colour. Components lie between 0 and 1.
    void SetFieldColour1(const std::string& space, float c1, float c2, float c3, float c4) override;
    void SetAlignment(const std::string& alignment) override; // /Q 0, 1, 2
    // "up": the widget's activation action /A (how mouse-up is stored); "down", "enter",
    // "exit", "focus", "blur": the additional actions /AA /D, /E, /X, /Fo, /Bl.
    void SetScriptAction(const std::string& trigger, const std::string& script) override;
    void SetGoToAction(const std::string& trigger, short pageIndex) override;
    // The colour operator in /DA; "T" is refused (text needs a colour).
    void SetFieldColour2(const std::string& space, float c1, float c2, float c3, float c4) override;
    void SetHighlight(const std::string& mode) override; // /H /N, /I, /P, /O
    void SetTextSize(int size) override;                 // the size in /DA, at least 1
    // Push buttons only: /MK /CA, /AC, /RC and the appearances /AP /N, /D, /R.
    void SetButtonCaption(const std::string& face, const std::string& caption) override;

private:
    FieldState& field(const char* operation);
    // The parts of a failure of this field, with action saying what failed.
    EngineError::Parts about(const std::string& action) const;
    void setFlag(const char* operation, int flag, int value);
    void commit(const char* operation);

    std::shared_ptr<EditedDocument> m_document;
    std::shared_ptr<FieldState> m_state;
};

} // namespace engine
