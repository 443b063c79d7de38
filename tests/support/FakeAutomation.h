// SPDX-License-Identifier: Apache-2.0
#pragma once

// Recording fakes of the automation interfaces. Every object made by one FakeObjectFactory
// appends each call it receives to one shared log, in the order received, so that a test can
// compare the whole conversation with what it expects:
//
//   "Create viewer application"  "Create document view"  "Create document"  "Create forms server"
//   "ExitViewer"  "HideViewer"  "ShowViewer"  "ViewerWindowState 1"
//   "OpenView <path> <title>"  "GetDocument"  "GetPageView"  "CloseView -1"
//   "GoToPage 3"  "GetPage"  "GetPageSize"
//   "Open <path>"  "GetNumPages"  "GetPageLabel 3"  "Save 33 <path>"  "Close"
//   "documentWarnings javaScript button"
//   "documentWarnings button \"Main\"" (with the caption it was given)
//   "GetFields"  "SetTextFont DejaVu Sans Mono"  "AddField Page.0 text 0 93 32 18 18"
//   "SetValue Page 1 of 3"  "SetFieldFlag1 0"  "SetFieldColour1 T 0 0 0 0"  "SetAlignment left"
//   "SetScriptAction up <script>"  "SetHighlight none"  "SetTextSize 10"  "SetButtonCaption N Main"
//
// Numbers are written in their shortest exact form ("332.5", "-14"). Page sizes are not logged
// when read, nor are FieldWidthFor's and FieldHeightFor's answers asked (they answer
// fakeFieldWidth and fieldHeights), nor the names AddFieldRefusal and AddFieldTypeRefusal are
// asked about (they answer addFieldRefusals and addFieldTypeRefusals). Failures are injected
// through the state's fields ("FieldWidthFor", "FieldHeightFor" and "AddFieldRefusal" among
// the calls).

#include "automation/Forms.h"
#include "automation/ObjectFactory.h"
#include "automation/Viewer.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

struct FakeState {
    std::vector<std::string> log;

    // The size of each page, width and height in points; the document has as many pages.
    std::vector<std::pair<double, double>> pageSizes{3, {612.0, 792.0}};
    // What GetNumPages answers, when it should differ from pageSizes.size().
    std::optional<long> numPages;
    // What GetPageLabel answers, by 0-based page; a page not listed gives its number.
    std::map<long, std::string> pageLabels;

    // Injected failures.
    std::set<std::string> failCreate; // "viewer application", "document view", ...: creation throws
    bool openViewFails = false;       // OpenView returns 0, lastError() gives openViewError
    std::string openViewError = "the view could not be opened";
    std::string openError;                     // Document::Open throws this when not empty
    std::string saveError;                     // Document::Save throws this when not empty
    std::vector<std::string> warnings;         // what Document::warnings() reports
    std::vector<std::string> documentWarnings; // what Document::documentWarnings() reports
    // What documentWarnings() reports besides, when it is given a caption, by the caption.
    std::map<std::string, std::vector<std::string>> captionWarnings;
    // What Fields::AddFieldRefusal() answers for a field name; nullopt for a name not listed.
    std::map<std::string, std::string> addFieldRefusals;
    // What Fields::AddFieldTypeRefusal() answers for "<name> <type>"; nullopt for one not listed.
    std::map<std::string, std::string> addFieldTypeRefusals;
    // What Fields::FieldHeightFor() answers for a text; 0 (no height needed) for a text not
    // listed.
    std::map<std::string, double> fieldHeights;
    std::string failCall; // this call throws automation::Error ("SetTextSize") ...
    int failPage = -1;    // ... on this 0-based page only (-1: wherever it is made)
    std::string failMessage = "the call failed";

    long pageCount() const;
    void setPages(int count, double width = 612, double height = 792);
    // Throws when call (on page, -1 for none) is the injected failure.
    void maybeFail(const std::string& call, int page = -1) const;
    // The log since the last takeLog(), then cleared.
    std::vector<std::string> takeLog();
};

class FakeObjectFactory : public automation::ObjectFactory {
public:
    FakeObjectFactory() : m_state(std::make_shared<FakeState>()) {}

    FakeState& state() { return *m_state; }
    const std::shared_ptr<FakeState>& sharedState() const { return m_state; }

    std::shared_ptr<automation::Viewer> createViewer() override;
    std::shared_ptr<automation::DocumentView> createDocumentView() override;
    std::shared_ptr<automation::Document> createDocument() override;
    std::shared_ptr<automation::Forms> createForms() override;

private:
    std::shared_ptr<FakeState> m_state;
};

// What the fake FieldWidthFor answers: every character (code point) 0.4 of the font size wide,
// plus 2 points of padding on each side. "[Print]" at 12 points needs 37.6, "Contents" 42.4.
double fakeFieldWidth(const std::string& text, int fontSize);

// A number as the log writes it: shortest exact form, no trailing ".0".
std::string logNumber(double value);
std::string logNumber(float value);

} // namespace fakes
