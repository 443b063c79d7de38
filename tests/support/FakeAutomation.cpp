// SPDX-License-Identifier: Apache-2.0
#include "FakeAutomation.h"

#include "automation/Error.h"

#include <charconv>

namespace fakes {

namespace {

template <typename T> std::string shortest(T value)
{
    char buffer[64];
    // With no format or precision given, to_chars writes the fewest digits that read back to the
    // same value of type T, regardless of locale. The longest double takes well under 64
    // characters, so the error code can be ignored. The result has no terminating null, hence the
    // string built from the pointer pair.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    return std::string(buffer, end);
}

// Base of the fakes that record calls. They inherit it privately, so the logging stays out of the
// interface callers see.
class Logged {
protected:
    explicit Logged(std::shared_ptr<FakeState> state) : m_state(std::move(state)) {}

    // Logs the call, then throws if it is the injected failure.
    void call(const std::string& entry, const std::string& name, int page = -1) const
    {
        // Logging comes before the failure check, so a call that throws still leaves its entry.
        // The entry carries the arguments, while the name alone is what maybeFail compares. A page
        // of -1 means the call belongs to no page.
        m_state->log.push_back(entry);
        m_state->maybeFail(name, page);
    }

    std::shared_ptr<FakeState> m_state;
};

class FakeExtent : public automation::PageExtent {
public:
    explicit FakeExtent(std::pair<double, double> size) : m_size(size) {}
    double x() const override { return m_size.first; }
    double y() const override { return m_size.second; }

private:
    std::pair<double, double> m_size;
};

class FakePage : public automation::Page, Logged {
public:
    FakePage(std::shared_ptr<FakeState> state, int index) : Logged(std::move(state)), m_index(index)
    {
    }
    std::shared_ptr<automation::PageExtent> GetPageSize() override
    {
        call("GetPageSize", "GetPageSize", m_index);
        // The size is looked up when asked for and copied into the extent, so a later setPages
        // does not alter an extent already returned.
        return std::make_shared<FakeExtent>(m_state->pageSizes.at(m_index));
    }

private:
    int m_index;
};

// One navigator per view: every GetPageView of a view returns a navigator on the same position.
struct Position {
    int page = 0;
};

// Holds the position jointly with its view, so moving one navigator moves the others obtained from
// the same view.
class FakeNavigator : public automation::PageNavigator, Logged {
public:
    FakeNavigator(std::shared_ptr<FakeState> state, std::shared_ptr<Position> position)
        : Logged(std::move(state)), m_position(std::move(position))
    {
    }
    void GoToPage(short pageIndex) override
    {
        call("GoToPage " + std::to_string(pageIndex), "GoToPage", pageIndex);
        // The negative test must come first, since the cast would turn -1 into a huge unsigned
        // number. With two pages, 0 and 1 pass and 2 throws. The bound is the number of page
        // sizes, not pageCount(), which numPages can override.
        if (pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= m_state->pageSizes.size()) {
            throw automation::Error("page index " + std::to_string(pageIndex) + " is out of range");
        }
        // Reached only when nothing has thrown, so a failed move leaves the position where it was.
        m_position->page = pageIndex;
    }
    std::shared_ptr<automation::Page> GetPage() override
    {
        call("GetPage", "GetPage", m_position->page);
        // The page receives the index by value and stays on it when the navigator moves on.
        return std::make_shared<FakePage>(m_state, m_position->page);
    }

private:
    std::shared_ptr<Position> m_position;
};

class FakeDocument : public automation::Document, Logged {
public:
    explicit FakeDocument(std::shared_ptr<FakeState> state) : Logged(std::move(state)) {}
    void Open(const std::string& path) override
    {
        call("Open " + path, "Open");
        // An injected failure for "Open" takes precedence, because call() has already thrown by
        // then. Save follows the same order.
        if (!m_state->openError.empty()) {
            throw automation::Error(m_state->openError);
        }
    }
    long GetNumPages() override
    {
        call("GetNumPages", "GetNumPages");
        return m_state->pageCount();
    }
    std::string GetPageLabel(long pageIndex) override
    {
        call("GetPageLabel " + std::to_string(pageIndex), "GetPageLabel");
        auto found = m_state->pageLabels.find(pageIndex);
        // A page with no label of its own gets its one-based number, so index 4 yields "5".
        return found != m_state->pageLabels.end() ? found->second : std::to_string(pageIndex + 1);
    }
    void Save(int flags, const std::string& path) override
    {
        call("Save " + std::to_string(flags) + " " + path, "Save");
        if (!m_state->saveError.empty()) {
            throw automation::Error(m_state->saveError);
        }
    }
    void Close() override { call("Close", "Close"); }
    std::vector<std::string> warnings() const override { return m_state->warnings; }
    std::vector<std::string> documentWarnings(bool javaScript, const std::string& fieldType,
                                              const std::optional<std::string>& caption) override
    {
        // The caption is logged in quotes, so an empty caption ("") can be told from none at all.
        // For example, a true flag, type "button" and caption OK give: documentWarnings javaScript
        // button "OK".
        call(std::string("documentWarnings") + (javaScript ? " javaScript " : " ") + fieldType +
                 (caption ? " \"" + *caption + "\"" : ""),
             "documentWarnings");
        // Works on a copy, so the caption's warnings are appended after the general ones for this
        // call without piling up in the shared state.
        std::vector<std::string> warnings = m_state->documentWarnings;
        if (caption) {
            auto found = m_state->captionWarnings.find(*caption);
            if (found != m_state->captionWarnings.end()) {
                warnings.insert(warnings.end(), found->second.begin(), found->second.end());
            }
        }
        return warnings;
    }
};

class FakeView : public automation::DocumentView, Logged {
public:
    // Each view starts with a Position of its own, on page 0; two views therefore move
    // independently even though they share the state.
    explicit FakeView(std::shared_ptr<FakeState> state)
        : Logged(std::move(state)), m_position(std::make_shared<Position>())
    {
    }
    int OpenView(const std::string& path, const std::string& title) override
    {
        call("OpenView " + path + " " + title, "OpenView");
        // A failed opening is reported by returning 0, not by an exception. The flag is set anew
        // on each call, so a later success also clears what lastError returns.
        m_failed = m_state->openViewFails;
        return m_failed ? 0 : 1;
    }
    std::shared_ptr<automation::Document> GetDocument() override
    {
        call("GetDocument", "GetDocument");
        return std::make_shared<FakeDocument>(m_state);
    }
    std::shared_ptr<automation::PageNavigator> GetPageView() override
    {
        // The current page is passed for failure matching only; the log entry does not mention it.
        call("GetPageView", "GetPageView", m_position->page);
        return std::make_shared<FakeNavigator>(m_state, m_position);
    }
    void CloseView(int mode) override { call("CloseView " + std::to_string(mode), "CloseView"); }
    std::string lastError() const override { return m_failed ? m_state->openViewError : ""; }

private:
    std::shared_ptr<Position> m_position;
    bool m_failed = false;
};

class FakeViewer : public automation::Viewer, Logged {
public:
    explicit FakeViewer(std::shared_ptr<FakeState> state) : Logged(std::move(state)) {}
    void ExitViewer() override { call("ExitViewer", "ExitViewer"); }
    void HideViewer() override { call("HideViewer", "HideViewer"); }
    void ShowViewer() override { call("ShowViewer", "ShowViewer"); }
    void ViewerWindowState(int state) override
    {
        call("ViewerWindowState " + std::to_string(state), "ViewerWindowState");
    }
};

// Passes the page it was added on with every call, so an injected failure can be limited to fields
// of one page.
class FakeField : public automation::Field, Logged {
public:
    FakeField(std::shared_ptr<FakeState> state, int page) : Logged(std::move(state)), m_page(page)
    {
    }
    void SetValue(const std::string& value) override
    {
        call("SetValue " + value, "SetValue", m_page);
    }
    void SetFieldFlag1(int value) override
    {
        call("SetFieldFlag1 " + std::to_string(value), "SetFieldFlag1", m_page);
    }
    void SetFieldFlag2(int value) override
    {
        call("SetFieldFlag2 " + std::to_string(value), "SetFieldFlag2", m_page);
    }
    void SetFieldFlag3(int value) override
    {
        call("SetFieldFlag3 " + std::to_string(value), "SetFieldFlag3", m_page);
    }
    void SetFieldColour1(const std::string& space, float c1, float c2, float c3, float c4) override
    {
        call("SetFieldColour1 " + colour(space, c1, c2, c3, c4), "SetFieldColour1", m_page);
    }
    void SetAlignment(const std::string& alignment) override
    {
        call("SetAlignment " + alignment, "SetAlignment", m_page);
    }
    void SetScriptAction(const std::string& trigger, const std::string& script) override
    {
        call("SetScriptAction " + trigger + " " + script, "SetScriptAction", m_page);
    }
    void SetGoToAction(const std::string& trigger, short pageIndex) override
    {
        // The target page goes into the log entry, but failures are matched against the field's
        // own page.
        call("SetGoToAction " + trigger + " " + std::to_string(pageIndex), "SetGoToAction",
             m_page);
    }
    void SetFieldColour2(const std::string& space, float c1, float c2, float c3, float c4) override
    {
        call("SetFieldColour2 " + colour(space, c1, c2, c3, c4), "SetFieldColour2", m_page);
    }
    void SetHighlight(const std::string& mode) override
    {
        call("SetHighlight " + mode, "SetHighlight", m_page);
    }
    void SetTextSize(int size) override
    {
        call("SetTextSize " + std::to_string(size), "SetTextSize", m_page);
    }
    void SetButtonCaption(const std::string& face, const std::string& caption) override
    {
        call("SetButtonCaption " + face + " " + caption, "SetButtonCaption", m_page);
    }

private:
    static std::string colour(const std::string& space, float c1, float c2, float c3, float c4)
    {
        // All four components are logged whatever the colour space. They stay floats, so the float
        // overload of logNumber is chosen.
        return space + " " + logNumber(c1) + " " + logNumber(c2) + " " + logNumber(c3) + " " +
               logNumber(c4);
    }
    int m_page;
};

// Calls that change something are logged. The measuring and refusal queries are not, so they leave
// no trace in the log.
class FakeFields : public automation::Fields, Logged {
public:
    explicit FakeFields(std::shared_ptr<FakeState> state) : Logged(std::move(state)) {}
    std::shared_ptr<automation::Field> AddField(const std::string& name, const std::string& type,
                                                short page, float x1, float y1, float x2,
                                                float y2) override
    {
        call("AddField " + name + " " + type + " " + std::to_string(page) + " " + logNumber(x1) +
                 " " + logNumber(y1) + " " + logNumber(x2) + " " + logNumber(y2),
             "AddField", page);
        return std::make_shared<FakeField>(m_state, page);
    }
    void SetTextFont(const std::string& family) override
    {
        call("SetTextFont " + family, "SetTextFont");
    }
    double FieldWidthFor(const std::string& /*type*/, const std::string& text,
                         int fontSize) override
    {
        // No page is given, so this fails only when the injected failure is not tied to a page.
        m_state->maybeFail("FieldWidthFor");
        return fakeFieldWidth(text, fontSize);
    }
    double FieldHeightFor(const std::string& /*type*/, const std::string& text,
                          int /*fontSize*/) override
    {
        m_state->maybeFail("FieldHeightFor");
        auto found = m_state->fieldHeights.find(text);
        // A text without a configured height measures 0.
        return found == m_state->fieldHeights.end() ? 0 : found->second;
    }
    std::optional<std::string> AddFieldRefusal(const std::string& name) override
    {
        m_state->maybeFail("AddFieldRefusal");
        auto found = m_state->addFieldRefusals.find(name);
        if (found == m_state->addFieldRefusals.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    std::optional<std::string> AddFieldTypeRefusal(const std::string& name,
                                                   const std::string& type) override
    {
        // The key is name and type joined by one space: "Total" and "text" are looked up as "Total
        // text". Unlike AddFieldRefusal, this query takes no injected failure.
        auto found = m_state->addFieldTypeRefusals.find(name + " " + type);
        if (found == m_state->addFieldTypeRefusals.end()) {
            return std::nullopt;
        }
        return found->second;
    }
};

class FakeForms : public automation::Forms, Logged {
public:
    explicit FakeForms(std::shared_ptr<FakeState> state) : Logged(std::move(state)) {}
    std::shared_ptr<automation::Fields> GetFields() override
    {
        call("GetFields", "GetFields");
        return std::make_shared<FakeFields>(m_state);
    }
};

} // namespace

long FakeState::pageCount() const
{
    // An explicit numPages wins over the number of sizes, so the reported count can differ from
    // the pages that have a size.
    return numPages.value_or(static_cast<long>(pageSizes.size()));
}

void FakeState::setPages(int count, double width, double height)
{
    pageSizes.assign(static_cast<std::size_t>(count), {width, height});
}

void FakeState::maybeFail(const std::string& call, int page) const
{
    // An empty failCall turns injection off. A negative failPage matches every call of that name;
    // with failPage 2, only calls passing page 2 throw, and those passing the default -1 do not.
    if (!failCall.empty() && call == failCall && (failPage < 0 || failPage == page)) {
        throw automation::Error(failMessage);
    }
}

std::vector<std::string> FakeState::takeLog()
{
    // Swapping with an empty vector clears the log, so the next take returns only what was logged
    // in between.
    std::vector<std::string> taken;
    taken.swap(log);
    return taken;
}

std::shared_ptr<automation::Viewer> FakeObjectFactory::createViewer()
{
    m_state->log.push_back("Create viewer application");
    // Creation failures are chosen by object name in failCreate, separately from failCall. The
    // attempt is logged either way.
    if (m_state->failCreate.count("viewer application")) {
        throw automation::Error("the viewer cannot be started");
    }
    return std::make_shared<FakeViewer>(m_state);
}

std::shared_ptr<automation::DocumentView> FakeObjectFactory::createDocumentView()
{
    m_state->log.push_back("Create document view");
    if (m_state->failCreate.count("document view")) {
        throw automation::Error("no document view can be made");
    }
    return std::make_shared<FakeView>(m_state);
}

std::shared_ptr<automation::Document> FakeObjectFactory::createDocument()
{
    m_state->log.push_back("Create document");
    if (m_state->failCreate.count("document")) {
        throw automation::Error("no document can be made");
    }
    return std::make_shared<FakeDocument>(m_state);
}

std::shared_ptr<automation::Forms> FakeObjectFactory::createForms()
{
    m_state->log.push_back("Create forms server");
    if (m_state->failCreate.count("forms server")) {
        throw automation::Error("the forms server cannot be started");
    }
    return std::make_shared<FakeForms>(m_state);
}

double fakeFieldWidth(const std::string& text, int fontSize)
{
    std::size_t characters = 0;
    for (const char c : text) {
        // Counts characters, not bytes, by skipping UTF-8 continuation bytes, whose top two bits
        // are 10. "Größe" has 7 bytes but 5 characters, so at size 10 its width is 5 * 0.4 * 10 +
        // 4 = 24. An empty text is 4 wide.
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return static_cast<double>(characters) * 0.4 * fontSize + 4;
}

std::string logNumber(double value)
{
    return shortest(value);
}
// A separate overload keeps float values short: 0.1f is logged as "0.1", whereas widened to double
// it would come out as 0.10000000149011612.
std::string logNumber(float value)
{
    return shortest(value);
}

} // namespace fakes
