#include "batch/Session.h"

#include "automation/Error.h"
#include "automation/Forms.h"
#include "automation/Viewer.h"
#include "batch/Decoration.h"
#include "units/Numbers.h"

#include <cstdint>
#include <exception>
#include <limits>

namespace batch {

namespace {

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// An object an automation call returned, or an error when it returned none.
template <typename T> std::shared_ptr<T> required(std::shared_ptr<T> object, const char* what)
{
    if (!object) {
        throw automation::Error(std::string("the viewer returned no ") + what);
    }
    return object;
}

// Transitional: a RunReporter as the view and the questions of a run.
class ReporterAdapter final : public ProgressView, public RunQuestions {
public:
    explicit ReporterAdapter(RunReporter& reporter) : m_reporter(reporter) {}

    void showStatus(const std::string& text) override { m_reporter.setStatus(text); }
    void showProgress(float minimum, float maximum, float value) override
    {
        m_reporter.setProgressRange(minimum, maximum);
        m_reporter.setProgressValue(value);
    }
    std::string tocPage() override { return m_reporter.inputBox(kTocPrompt, kPromptTitle, "0"); }
    std::string linkText() override
    {
        return m_reporter.inputBox(kLinkTextPrompt, kPromptTitle, kDefaultLinkText);
    }
    void message(const std::string& text) override { m_reporter.message(text); }

private:
    RunReporter& m_reporter;
};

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
                                    std::to_string(pages) + ")");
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
    if (trimmed(path).empty() || !documentOpen()) {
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

void Session::closeDocument()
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
}

bool Session::CloseDocument(ClosePrompts& prompts)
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
    }
    closeDocument();
    return saved;
}

RunOutcome Session::run(const RunInputs& inputs, Progress& progress, RunQuestions& questions)
{
    RunOutcome outcome;
    if (!documentOpen()) {
        progress.setStatus(kNoDocumentStatus);
        outcome.result = RunResult::NoDocument;
        return outcome;
    }
    if (!ValidateInputs(inputs, progress)) {
        outcome.result = RunResult::ChecksFailed;
        outcome.message = *firstFailingCheck(inputs);
        return outcome;
    }

    std::string where; // "Page 3: " while a page is worked on
    try {
        m_objects.ViewerApp->HideViewer();
        m_record.DocState = "";

        const Operation* operation = operationAtRow(inputs.operation);
        if (operation == nullptr || (operation->needsFromTo && !inputs.fromToSelected)) {
            outcome.result = RunResult::Stopped;
            return outcome;
        }

        m_objects.ViewerDoc = required(m_factory.createDocumentView(), "view");
        if (m_objects.ViewerDoc->OpenView(m_record.FullPath, kViewTitle) == 0) {
            // The document stays as it was, with every field added so far, and can still be
            // saved: the run ends here and the program carries on.
            outcome.message = m_objects.ViewerDoc->lastError();
            m_objects.ViewerDoc.reset();
            questions.message(kViewFailedMessage);
            outcome.result = RunResult::ViewFailed;
            return outcome;
        }
        m_objects.FormsApp = required(m_factory.createForms(), "forms server");
        m_objects.FieldCollection = required(m_objects.FormsApp->GetFields(), "field collection");
        m_objects.PdfDoc = required(m_objects.ViewerDoc->GetDocument(), "document");
        m_objects.PageView = required(m_objects.ViewerDoc->GetPageView(), "page view");

        const std::int16_t from = pageNumber(inputs.fromText, "From");
        const std::int16_t to = pageNumber(inputs.toText, "To");
        std::int16_t maximum = sum16(to - from, "To - From");
        if (operation->extraProgressStep) {
            maximum = sum16(maximum + 1, "To - From + 1");
        }
        progress.reset(maximum);

        std::string tocPage;
        std::string linkText;
        if (operation->asksLinkQuestions) {
            const long pages = m_objects.PdfDoc->GetNumPages();
            for (;;) {
                const std::string answer = questions.tocPage();
                if (auto page = tocPageAnswer(answer, pages)) {
                    m_tocPage = *page;
                    tocPage = *page;
                    break;
                }
                questions.message(tocPageRefusal(pages));
            }
            linkText = questions.linkText();
            if (linkText.empty()) {
                linkText = kDefaultLinkText;
            }
        }

        const std::int16_t first = sum16(from - 1, "From - 1");
        const std::int16_t last = sum16(to - 1, "To - 1");
        for (int index = first; index <= last; ++index) {
            const auto i = static_cast<short>(index);
            where = "Page " + std::to_string(index + 1) + ": ";
            m_objects.PageView->GoToPage(i);
            m_objects.PageView = required(m_objects.ViewerDoc->GetPageView(), "page view");
            m_objects.PdfPage = required(m_objects.PageView->GetPage(), "page");
            m_objects.PageSize = required(m_objects.PdfPage->GetPageSize(), "page size");

            m_placement.place(*operation, *m_objects.PageSize, inputs);

            addField(m_objects, *operation, i, m_placement.fieldRectSingle());
            required(m_objects.FormField, "field");
            ++outcome.fieldsAdded;
            operation->decorate(m_objects, FieldContext{i, m_placement.FactorX, operation->textSize,
                                                        tocPage, linkText});

            progress.step();
        }
        where = "Going back to the first page: ";
        m_objects.PageView->GoToPage(0);
        progress.setStatus("Status: 100% Completed");
        outcome.result = RunResult::Completed;
        return outcome;
    } catch (const std::exception& error) {
        outcome.result = RunResult::Failed;
        outcome.message = "Err: " + where + error.what();
        progress.setStatus("Status: " + outcome.message);
        questions.message(outcome.message);
        return outcome;
    }
}

RunOutcome Session::run(const RunInputs& inputs, RunReporter& reporter)
{
    ReporterAdapter adapter(reporter);
    Progress progress(adapter, "", reporter.progressMinimum(), reporter.progressMaximum(),
                      reporter.progressValue());
    return run(inputs, progress, adapter);
}

} // namespace batch
