// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "automation/ObjectFactory.h"
#include "batch/AutomationObjects.h"
#include "batch/BatchRun.h"
#include "batch/DocumentRecord.h"
#include "batch/Placement.h"
#include "batch/Progress.h"
#include "batch/RunInputs.h"
#include "batch/RunQuestions.h"

#include <optional>
#include <string>
#include <vector>

namespace batch {

// Texts of the close.
inline constexpr const char* kSaveQuestion = "Do you wish to save?";
inline constexpr const char* kSaveTitle = "Save PDF?";
inline constexpr const char* kOpenedStatus = "Status: PDF Opened";

// The decisions of a close, taken by the user: the window answers them with its dialogs.
class ClosePrompts {
public:
    ClosePrompts() = default;
    virtual ~ClosePrompts() = default;
    ClosePrompts(const ClosePrompts&) = delete;
    ClosePrompts& operator=(const ClosePrompts&) = delete;

    // A Yes/No question with a question icon; true for Yes.
    virtual bool askYesNo(const std::string& title, const std::string& text) = 0;
    // The save dialog; nullopt when cancelled or failed.
    virtual std::optional<std::string> saveFileName() = 0;
    // A message box with a single OK button.
    virtual void message(const std::string& text) = 0;
};

struct OpenResult {
    bool opened = false;
    std::string error;                 // why the open failed, for the user; empty on success
    std::vector<std::string> warnings; // what was repaired in the file (an open still succeeds)
};

struct SaveResult {
    bool saved = false;
    std::string error; // why the save failed; empty on success
};

// Everything the window holds of its document between events: the record, the automation
// objects, the placement with its converter and the last table-of-contents answer. The window
// and the command line each own one and drive it from their events; it never touches a widget.
class Session {
public:
    // factory makes the automation objects (it must outlive the session); makeConverter makes
    // the unit converter on the first conversion.
    Session(automation::ObjectFactory& factory, Placement::ConverterFactory makeConverter);

    DocumentRecord& record() { return m_record; }
    const DocumentRecord& record() const { return m_record; }
    AutomationObjects& objects() { return m_objects; }
    Placement& placement() { return m_placement; }
    // The last answer to the table-of-contents prompt, as it goes into the script; "" until a
    // main-link run asked.
    const std::string& TocPage() const { return m_tocPage; }

    // Whether a document is open: opened successfully and not closed since.
    bool documentOpen() const;

    // Opens the file at path once the user chose it: empties the record, sets FullPath and
    // FileName, makes ViewerApp and PdfDoc, opens path, reads the page count into PageCount,
    // sets DocState to "" and shows the viewer. The caller then fills From, To and the page
    // list, writes kOpenedStatus and turns its button to "Close PDF".
    // On failure (objects cannot be made, the file cannot be opened, more than 32,767 pages) the
    // record keeps the new FullPath and FileName, the objects made are released and no document
    // is open; error says why (the caller shows errorStatus(error)).
    OpenResult open(const std::string& path);

    // Shows the document in a new view titled "Forms Automation" and raises the viewer. Does
    // nothing when no document is open or FullPath is blank. Returns why it failed, or nullopt.
    std::optional<std::string> show();

    // Writes the document to path (DocState holds path while saving). A failure leaves DocState
    // "" so that the document still counts as open, and says why.
    SaveResult save(const std::string& path);

    // Closes without asking: DocState "Closed", "Close" on PdfDoc, CloseView(-1) on ViewerDoc,
    // ExitViewer on ViewerApp, then releases PdfDoc, ViewerDoc and ViewerApp in that order, and
    // the last run's page, field and forms objects after them. Each step that fails is skipped.
    // Does nothing when no document is open.
    void closeWithoutAsking();

    // What a save dialog cancelled after Yes does to a close.
    enum class CancelledSave {
        Closes,    // the document is closed unsaved
        KeepsOpen, // the close stops: the document stays open and unsaved
    };

    // The whole close: nothing when no document is open or it was closed already; otherwise asks
    // kSaveQuestion; on Yes offers the save dialog until a save succeeds or the dialog is
    // cancelled, showing why after each failed save; then closeWithoutAsking(), unless the dialog
    // was cancelled and cancelled is KeepsOpen. Returns whether the document was saved; after a
    // close that stopped, documentOpen() is still true.
    bool CloseDocument(ClosePrompts& prompts, CancelledSave cancelled = CancelledSave::Closes);

    // The run of "Perform Automation" over inputs, showing how it goes on progress and asking
    // through questions. With no document open only the status line changes (kNoDocumentStatus).
    // Otherwise: the checks, the viewer hidden, DocState cleared, the view opened on FullPath,
    // the forms server started, the document's warnings asked about (proceedDespite: No ends
    // the run as Declined with kDeclinedStatus; a document that refuses the fields fails the run
    // here), the link questions where the operation asks them, the run's text measured and its
    // field placed on every page, the progress bar reset, the page loop with one field per page
    // and the progress step, and the view back on the first page. A name that holds the user's
    // field of another type, a text no field can show and a field that would leave its page fail
    // the checks (ChecksFailed, the status line only) before the first field. A
    // failure part way keeps the fields already added, writes errorStatus(what failed, on which
    // page) and shows the same text in a message box. A view that cannot be opened shows
    // kViewFailedMessage and changes nothing.
    RunOutcome run(const RunInputs& inputs, Progress& progress, RunQuestions& questions);

private:
    class Run; // the steps of run

    automation::ObjectFactory& m_factory;
    DocumentRecord m_record;
    AutomationObjects m_objects;
    Placement m_placement;
    std::string m_tocPage;
    // The font family the last run set on the open document's fields ("" for the default): the
    // document keeps it, so a run asks for another only when its own differs.
    std::string m_textFont;
};

} // namespace batch
