// SPDX-License-Identifier: Apache-2.0
#include "batch/Session.h"

#include "automation/Error.h"
#include "automation/Forms.h"
#include "automation/Viewer.h"
#include "batch/Decoration.h"
#include "units/Numbers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace batch {

namespace {

// An object an automation call returned, or an error when it returned none.
template <typename T> std::shared_ptr<T> required(std::shared_ptr<T> object, const char* what)
{
    if (!object) {
        throw automation::Error(std::string("the viewer returned no ") + what);
    }
    return object;
}

// A page number text as the run reads it: the whole text, to the nearest 16-bit integer.
std::int16_t pageNumber(const std::string& text, const char* name)
{
    double value = 0;
    try {
        value = units::toNumber(text);
    } catch (const units::ConversionError&) {
        throw units::ConversionError(std::string(name) + " is not a page number: \"" + text + "\"");
    }
    try {
        return units::toInt16(value);
    } catch (const units::OverflowError&) {
        throw units::OverflowError(std::string(name) + " is beyond the largest page number: \"" +
                                   text + "\"");
    }
}

// A check that only the document can answer, failed before anything changed: a field name that
// holds the user's own field, a text no field can show, a field that leaves its page. Its text is
// the whole message ("Err: Check X Amount: ..."); the run ends as ChecksFailed.
class CheckFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// a - b, or a + b with b negative, in 16-bit arithmetic.
std::int16_t sum16(int value, const char* what)
{
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max()) {
        throw units::OverflowError(std::string("the page range is too large (") + what + ")");
    }
    return static_cast<std::int16_t>(value);
}

} // namespace

Session::Session(automation::ObjectFactory& factory, Placement::ConverterFactory makeConverter)
    : m_factory(factory), m_placement(std::move(makeConverter))
{
}

bool Session::documentOpen() const
{
    return m_objects.PdfDoc != nullptr;
}

OpenResult Session::open(const std::string& path)
{
    OpenResult result;
    m_record = DocumentRecord{};
    m_textFont.clear();
    m_record.FullPath = path;
    m_record.FileName = fileNamePart(path);

    bool fileOpened = false;
    try {
        m_objects.ViewerApp = required(m_factory.createViewer(), "application");
        m_objects.PdfDoc = required(m_factory.createDocument(), "document");
        m_objects.PdfDoc->Open(path);
        fileOpened = true;
        const long pages = m_objects.PdfDoc->GetNumPages();
        if (pages > std::numeric_limits<std::int16_t>::max() ||
            pages < std::numeric_limits<std::int16_t>::min()) {
            throw automation::Error(m_record.FileName + " has more than 32,767 pages (" +
                                    std::to_string(pages) + "), the most a run can number");
        }
        m_record.PageCount = static_cast<std::int16_t>(pages);
        result.warnings = m_objects.PdfDoc->warnings();
    } catch (const std::exception& error) {
        // Nothing stays half open: the objects made are released, so that no close offers to
        // save a document that never opened.
        if (fileOpened) {
            try {
                m_objects.PdfDoc->Close();
            } catch (const std::exception&) {
            }
        }
        m_objects.PdfDoc.reset();
        m_objects.ViewerApp.reset();
        result.error = error.what();
        return result;
    }

    result.opened = true;
    m_record.DocState = "";
    try {
        m_objects.ViewerApp->ShowViewer();
    } catch (const std::exception& error) {
        // The document is open all the same; only the viewer could not show it.
        result.error = std::string("the viewer could not show the document: ") + error.what();
    }
    return result;
}

std::optional<std::string> Session::show()
{
    // The path is used exactly as chosen: a file name may begin or end with spaces. A path of
    // blanks only counts as none.
    const std::string& path = m_record.FullPath;
    if (units::trimmed(path, units::kSpaces).empty() || !documentOpen()) {
        return std::nullopt;
    }
    try {
        m_objects.ViewerDoc = required(m_factory.createDocumentView(), "view");
        if (m_objects.ViewerDoc->OpenView(path, kViewTitle) == 0) {
            return m_objects.ViewerDoc->lastError();
        }
        m_objects.ViewerApp->ShowViewer();
        m_objects.ViewerApp->ViewerWindowState(1);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

SaveResult Session::save(const std::string& path)
{
    SaveResult result;
    if (!documentOpen()) {
        result.error = "no PDF document is open";
        return result;
    }
    m_record.DocState = path;
    try {
        m_objects.PdfDoc->Save(33, m_record.DocState);
        result.saved = true;
    } catch (const std::exception& error) {
        m_record.DocState = "";
        result.error = error.what();
    }
    return result;
}

void Session::closeWithoutAsking()
{
    if (!documentOpen()) {
        return;
    }
    m_record.DocState = "Closed";
    try {
        m_objects.PdfDoc->Close();
    } catch (const std::exception&) {
    }
    if (m_objects.ViewerDoc) {
        try {
            m_objects.ViewerDoc->CloseView(-1);
        } catch (const std::exception&) {
        }
    }
    if (m_objects.ViewerApp) {
        try {
            m_objects.ViewerApp->ExitViewer();
        } catch (const std::exception&) {
        }
    }
    m_objects.PdfDoc.reset();
    m_objects.ViewerDoc.reset();
    m_objects.ViewerApp.reset();
    m_textFont.clear();
    // The last run's pages, fields and forms server hold the document too: released with it, so
    // that a closed document's memory goes back at once instead of at the next run.
    m_objects.FormField.reset();
    m_objects.FieldCollection.reset();
    m_objects.FormsApp.reset();
    m_objects.PageSize.reset();
    m_objects.PdfPage.reset();
    m_objects.PageView.reset();
}

bool Session::CloseDocument(ClosePrompts& prompts, CancelledSave cancelled)
{
    if (!documentOpen() || m_record.DocState == "Closed") {
        return false;
    }
    bool saved = false;
    if (prompts.askYesNo(kSaveTitle, kSaveQuestion)) {
        // Close only once the document is saved or the user gave up saving it.
        while (auto target = prompts.saveFileName()) {
            const SaveResult result = save(*target);
            if (result.saved) {
                saved = true;
                break;
            }
            prompts.message("The PDF was not saved: " + result.error);
        }
        if (!saved && cancelled == CancelledSave::KeepsOpen) {
            return false;
        }
    }
    closeWithoutAsking();
    return saved;
}

// One run of "Perform Automation", step by step. Each step works on the session's objects and
// placement; a step that fails throws, and perform() turns that into the failure's status line
// and message, naming the page the run was on.
class Session::Run {
public:
    Run(Session& session, const RunInputs& inputs, Progress& progress, RunQuestions& questions)
        : m_session(session), m_objects(session.m_objects), m_inputs(inputs), m_progress(progress),
          m_questions(questions)
    {
    }

    RunOutcome perform()
    {
        if (!m_session.documentOpen()) {
            m_progress.setStatus(kNoDocumentStatus);
            return ended(RunResult::NoDocument);
        }
        const long pageCount = m_session.m_record.PageCount;
        const std::string& fileName = m_session.m_record.FileName;
        if (!ValidateInputs(m_inputs, pageCount, fileName, m_progress)) {
            return ended(RunResult::ChecksFailed,
                         *firstFailingCheck(m_inputs, pageCount, fileName));
        }
        const Operation* operation = operationAtRow(m_inputs.operation);
        if (operation == nullptr) {
            // Stopped before anything changes, with the status line saying what is missing.
            m_progress.setStatus(kSelectOperationStatus);
            return ended(RunResult::Stopped, kSelectOperationStatus + std::strlen("Status: "));
        }
        try {
            hideViewer();
            if (std::optional<std::string> why = openView()) {
                // The document stays as it was, with every field added so far, and can still be
                // saved: the run ends here and the program carries on.
                m_questions.message(kViewFailedMessage);
                return ended(RunResult::ViewFailed, *why);
            }
            startForms();
            chooseTextFont();
            const RunPages pages = pageRange(*operation);
            if (!proceedDespiteWarnings(*operation, pages)) {
                m_progress.setStatus(kDeclinedStatus);
                return ended(RunResult::Declined);
            }
            const LinkAnswers answers =
                operation->asksLinkQuestions ? askLinkQuestions() : LinkAnswers{};
            if (operation->asksLinkQuestions && !proceedDespiteCaption(*operation, answers)) {
                m_progress.setStatus(kDeclinedStatus);
                return ended(RunResult::Declined);
            }
            const TextExtent text = runTextExtent(*operation, pages, answers);
            checkPlacement(*operation, pages, text);
            m_progress.reset(pages.barMaximum);
            addFields(*operation, pages, answers, text);
            backToFirstPage();
            m_progress.setStatus("Status: 100% Completed");
            return ended(RunResult::Completed);
        } catch (const CheckFailure& failed) {
            m_progress.setStatus("Status: " + std::string(failed.what()));
            return ended(RunResult::ChecksFailed, failed.what());
        } catch (const std::exception& error) {
            const std::string message = "Err: " + m_where + error.what();
            m_progress.setStatus("Status: " + message);
            m_questions.message(message);
            return ended(RunResult::Failed, message);
        }
    }

private:
    // The 1-based pages of the run in ascending order, and the bar's maximum over them: one
    // step fewer than there are pages, or as many for an operation with the extra step.
    struct RunPages {
        std::vector<std::int16_t> numbers;
        std::int16_t barMaximum;
    };
    // The answers of the link questions, as the decoration takes them.
    struct LinkAnswers {
        std::string tocPage;
        std::string linkText;
    };

    RunOutcome ended(RunResult result, std::string message = {}) const
    {
        return RunOutcome{result, std::move(message), m_fieldsAdded};
    }

    // The run works on a view of its own, so the viewer's window goes; the document counts as
    // open again whatever a failed save left in DocState.
    void hideViewer()
    {
        m_objects.ViewerApp->HideViewer();
        m_session.m_record.DocState = "";
    }

    // Opens the view titled kViewTitle on FullPath. Returns why it could not be opened, with the
    // view released, or nullopt.
    std::optional<std::string> openView()
    {
        m_objects.ViewerDoc = required(m_session.m_factory.createDocumentView(), "view");
        if (m_objects.ViewerDoc->OpenView(m_session.m_record.FullPath, kViewTitle) != 0) {
            return std::nullopt;
        }
        std::string why = m_objects.ViewerDoc->lastError();
        m_objects.ViewerDoc.reset();
        return why;
    }

    // The forms server and its fields, and the view's own document and page view: from here on
    // the close saves and closes the view's document.
    void startForms()
    {
        m_objects.FormsApp = required(m_session.m_factory.createForms(), "forms server");
        m_objects.FieldCollection = required(m_objects.FormsApp->GetFields(), "field collection");
        m_objects.PdfDoc = required(m_objects.ViewerDoc->GetDocument(), "document");
        m_objects.PageView = required(m_objects.ViewerDoc->GetPageView(), "page view");
    }

    // Sets the font family the options choose on the document's fields, when it is not the one
    // the document has already: the default ("") goes back only after a run that chose another.
    // A family that is not installed fails the checks.
    void chooseTextFont()
    {
        const std::string& family = m_inputs.options.textFont;
        if (family == m_session.m_textFont) {
            return;
        }
        try {
            m_objects.FieldCollection->SetTextFont(family);
        } catch (const automation::Error& error) {
            throw CheckFailure("Err: " + std::string(error.what()));
        }
        m_session.m_textFont = family;
    }

    // Asks the document what the user should know before its fields are added and whether each
    // field name of the run can be added, then asks whether to go on past each warning. A
    // refusal throws before any question and before the first field: a signature's lock on the
    // last page's field refuses the whole run, not the pages after the ones already given fields.
    // A name that holds the user's own field of another type fails the checks.
    bool proceedDespiteWarnings(const Operation& operation, const RunPages& pages)
    {
        const RunOptions& options = m_inputs.options;
        const std::string fieldType(operation.fieldTypeUnder(options));
        const std::vector<std::string> warnings = m_objects.PdfDoc->documentWarnings(
            operation.usesJavaScriptUnder(options), fieldType,
            operation.caption.empty() ? std::nullopt
                                      : std::optional<std::string>(operation.caption));
        const std::string& type = fieldType;
        // A text drawn into the page is no field: no name of the document's stands in its way.
        for (const std::int16_t page : fieldType == "stamp" ? std::vector<std::int16_t>{}
                                                            : pages.numbers) {
            const std::string name = fieldName(operation, static_cast<short>(page - 1));
            if (std::optional<std::string> refusal =
                    m_objects.FieldCollection->AddFieldRefusal(name)) {
                throw automation::Error(*refusal);
            }
            if (std::optional<std::string> refusal =
                    m_objects.FieldCollection->AddFieldTypeRefusal(name, type)) {
                throw CheckFailure("Err: " + *refusal);
            }
        }
        for (const std::string& warning : warnings) {
            m_warned.push_back(warning);
            if (!m_questions.proceedDespite(warning)) {
                return false;
            }
        }
        return true;
    }

    // Once the caption is answered, asks about what it brings that the warnings before the
    // questions could not know (a caption drawn in a font that is not embedded), each warning
    // not asked already.
    bool proceedDespiteCaption(const Operation& operation, const LinkAnswers& answers)
    {
        for (const std::string& warning : m_objects.PdfDoc->documentWarnings(
                 false, std::string(operation.fieldType), answers.linkText)) {
            if (std::find(m_warned.begin(), m_warned.end(), warning) != m_warned.end()) {
                continue;
            }
            m_warned.push_back(warning);
            if (!m_questions.proceedDespite(warning)) {
                return false;
            }
        }
        return true;
    }

    // From to To, each text converted as a whole (the checks read only the leading number), or
    // the page list, which the checks have already read in full.
    RunPages pageRange(const Operation& operation) const
    {
        RunPages pages;
        if (m_inputs.fromToSelected) {
            const std::int16_t from = pageNumber(m_inputs.fromText, "From");
            const std::int16_t to = pageNumber(m_inputs.toText, "To");
            for (int page = from; page <= to; ++page) {
                pages.numbers.push_back(static_cast<std::int16_t>(page));
            }
            pages.barMaximum = sum16(to - from, "To - From");
        } else {
            pages.numbers = pageListPages(m_inputs.pagesText, m_session.m_record.PageCount)
                                .value_or(std::vector<std::int16_t>{});
            pages.barMaximum =
                sum16(static_cast<int>(pages.numbers.size()) - 1, "the listed pages - 1");
        }
        if (operation.extraProgressStep) {
            pages.barMaximum = sum16(pages.barMaximum + 1, "the bar's maximum + 1");
        }
        return pages;
    }

    // Asks the table-of-contents page until an answer is taken (each refusal says why), then the
    // link text, "Main" when left empty. The page is kept in the session for the next run.
    LinkAnswers askLinkQuestions()
    {
        const long pages = m_objects.PdfDoc->GetNumPages();
        std::optional<std::string> page = tocPageAnswer(m_questions.tocPage(), pages);
        while (!page) {
            m_questions.message(tocPageRefusal(pages));
            page = tocPageAnswer(m_questions.tocPage(), pages);
        }
        m_session.m_tocPage = *page;
        std::string linkText = m_questions.linkText();
        if (linkText.empty()) {
            linkText = kDefaultLinkText;
        }
        return {*page, linkText};
    }

    // The room the widest and the tallest text of the run need, worked out before any field is
    // added, so that every field of the run is as wide and as high; a text that no field can show
    // fails the checks with nothing added.
    TextExtent runTextExtent(const Operation& operation, const RunPages& pages,
                             const LinkAnswers& answers)
    {
        if (pages.numbers.empty()) {
            return {};
        }
        try {
            return operation.measureText(
                m_objects, RunContext{pages.numbers, textSize(operation), answers.linkText,
                                      &m_inputs.options.numbering});
        } catch (const automation::Error& error) {
            throw CheckFailure("Err: " + std::string(error.what()));
        }
    }

    // Goes to every page of the run and places its field there before the first is added: a
    // field that would reach past its page, placed where the amounts put it or grown for its
    // text, fails the checks, naming the first such page and its size. Whether the field fits
    // depends on the page's size alone, so a page of the size placed last is not placed again:
    // most documents have one size throughout.
    void checkPlacement(const Operation& operation, const RunPages& pages, const TextExtent& text)
    {
        std::optional<std::pair<double, double>> placedSize;
        for (const std::int16_t page : pages.numbers) {
            m_where = "Page " + std::to_string(page) + ": ";
            goToPage(static_cast<short>(page - 1));
            const automation::PageExtent& size = *m_objects.PageSize;
            const std::pair<double, double> extent{size.x(), size.y()};
            if (placedSize != extent) {
                try {
                    m_session.m_placement.place(operation, size, m_inputs, text);
                } catch (const OffPage& off) {
                    throw CheckFailure("Err: " + off.checkMessage(page));
                }
                placedSize = extent;
            }
        }
        m_where.clear();
    }

    // The size of the run's text: the one chosen, or the operation's.
    int textSize(const Operation& operation) const
    {
        return m_inputs.options.textSize.value_or(operation.textSize);
    }

    // One field on every page of the run, each followed by the progress step.
    void addFields(const Operation& operation, const RunPages& pages, const LinkAnswers& answers,
                   TextExtent text)
    {
        m_firstPage = pages.numbers.empty() ? 1 : pages.numbers.front();
        for (const std::int16_t page : pages.numbers) {
            const auto pageIndex = static_cast<short>(page - 1);
            m_where = "Page " + std::to_string(page) + ": ";
            goToPage(pageIndex);
            addField(operation, pageIndex, answers, text);
            m_progress.step();
        }
    }

    // Shows the page and takes its view, the page and its size anew.
    void goToPage(short pageIndex)
    {
        m_objects.PageView->GoToPage(pageIndex);
        m_objects.PageView = required(m_objects.ViewerDoc->GetPageView(), "page view");
        m_objects.PdfPage = required(m_objects.PageView->GetPage(), "page");
        m_objects.PageSize = required(m_objects.PdfPage->GetPageSize(), "page size");
    }

    // Places the operation's field on the page shown, adds it and decorates it.
    void addField(const Operation& operation, short pageIndex, const LinkAnswers& answers,
                  TextExtent text)
    {
        Placement& placement = m_session.m_placement;
        placement.place(operation, *m_objects.PageSize, m_inputs, text);
        batch::addField(m_objects, operation, operation.fieldTypeUnder(m_inputs.options),
                        pageIndex, placement.fieldRectSingle());
        required(m_objects.FormField, "field");
        ++m_fieldsAdded;
        operation.decorate(m_objects,
                           FieldContext{pageIndex, placement.FactorX, textSize(operation),
                                        answers.tocPage, answers.linkText,
                                        m_inputs.options.linkAction,
                                        &m_inputs.options.numbering, m_firstPage,
                                        m_inputs.options.textColour});
    }

    void backToFirstPage()
    {
        m_where = "Going back to the first page: ";
        m_objects.PageView->GoToPage(0);
    }

    Session& m_session;
    AutomationObjects& m_objects;
    const RunInputs& m_inputs;
    Progress& m_progress;
    RunQuestions& m_questions;
    std::string m_where; // "Page 3: " while a page is worked on
    std::vector<std::string> m_warned; // the warnings asked about
    int m_fieldsAdded = 0;
    short m_firstPage = 1; // the run's first page, from which the page numbers count
};

RunOutcome Session::run(const RunInputs& inputs, Progress& progress, RunQuestions& questions)
{
    return Run(*this, inputs, progress, questions).perform();
}

} // namespace batch
