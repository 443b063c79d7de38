// SPDX-License-Identifier: Apache-2.0
// What any engine behind the automation interfaces must do, as their contract comments say it,
// checked through those interfaces only and read back with qpdf (independently of the engine).
// EngineConformance takes a maker of the engine's ObjectFactory; main runs it over the qpdf
// engine. Another engine runs the same cases by giving its own maker.

#include "engine/qpdf/QpdfObjectFactory.h"

#include "automation/Error.h"
#include "automation/Forms.h"
#include "automation/ObjectFactory.h"
#include "automation/Viewer.h"

#include "PdfFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

// Runs Qt Test cases against an engine reached through an ObjectFactory. The init slot gives each
// case, and each data row of a case, a new temporary directory and a new factory. A typical case
// writes a small PDF there with the fixtures helpers, opens it as a document or a view, acts on
// it, and either compares what the interfaces return or saves and lists the fields of the saved
// file. Calls expected to fail go through thrown, which turns the outcome into text to compare.
// Fields are asked for only once a view is open, because GetFields without one is itself an error
// case. The metatype declaration lets a fixture page be a column of test data.
Q_DECLARE_METATYPE(fixtures::Page)

namespace {

using Maker = std::function<std::unique_ptr<automation::ObjectFactory>()>;

// "automation::Error" when f throws one, "no error" when it throws nothing, and what else it
// threw otherwise: nothing but automation::Error may cross the interfaces.
QString thrown(const std::function<void()>& f)
{
    // The handler for automation::Error comes first: were that type derived from std::exception,
    // the next handler would take it and report the right error as a wrong one.
    try {
        f();
    } catch (const automation::Error&) {
        return "automation::Error";
    } catch (const std::exception& e) {
        return QString("another exception: ") + e.what();
    } catch (...) {
        // Catches thrown values of other types, such as an int, so that they fail the comparison
        // with a readable text instead of ending the test program.
        return "something that is no exception";
    }
    return "no error";
}

fixtures::Document pagesOf(std::vector<fixtures::Page> pages)
{
    fixtures::Document doc;
    doc.pages = std::move(pages);
    return doc;
}

// The one field of a listing, described; or why there is not exactly one.
QString onlyField(const std::vector<fixtures::Field>& fields)
{
    // An empty listing must be caught here, since front() on an empty vector is undefined. With
    // two fields the result is "2 fields", which then shows up in the failed comparison.
    if (fields.size() != 1) {
        return QString("%1 fields").arg(fields.size());
    }
    return QString::fromStdString(fixtures::describe(fields.front()));
}

} // namespace

// Qt Test runs the private slots as tests, except init and those ending in _data. A slot X_data
// fills the table for X, and X then runs once for each row, so the two names must stay matched.
// Q_OBJECT in a .cpp file is also why the generated .moc file is included at the end.
class EngineConformance : public QObject {
    Q_OBJECT

public:
    explicit EngineConformance(Maker maker) : m_maker(std::move(maker)) {}

private slots:
    void init();

    void openAndCount();
    void openErrors_data();
    void openErrors();
    void pageSize_data();
    void pageSize();
    void goToPage();
    void openView();
    void addFieldReturnsTheField();
    void setThenReadBack_data();
    void setThenReadBack();
    void sameNameReplaces();
    void oneDocumentPerFile();
    void badCallsThrow_data();
    void badCallsThrow();
    void closedObjectsThrow_data();
    void closedObjectsThrow();
    void failedSaveLeavesTarget();
    void noWindow();

private:
    std::string path(const QString& name) const { return m_dir->filePath(name).toStdString(); }
    // Writes the document under the test's directory and returns the full path, so the call can
    // stand directly as the argument of an open.
    std::string make(const QString& name, const fixtures::Document& doc) const
    {
        fixtures::write(path(name), doc);
        return path(name);
    }
    // Writes pages of 612 by 792 to the fixed name letter.pdf, so a second call in one test
    // overwrites the first file. The page indexes that follow are zero-based: letter(2) has pages
    // 0 and 1.
    std::string letter(int pages = 3) const
    {
        return make("letter.pdf", pagesOf(std::vector<fixtures::Page>(
                                      static_cast<std::size_t>(pages), fixtures::page(612, 792))));
    }

    // Kept for the life of the object because init calls it again before each test run; one
    // factory would carry open documents from one case into the next.
    Maker m_maker;
    std::unique_ptr<automation::ObjectFactory> m_factory;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and before each data row. A failed QVERIFY here
// keeps the test itself from running, so the tests use m_dir and m_factory without checking them.
void EngineConformance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_factory = m_maker();
    QVERIFY(m_factory);
}

void EngineConformance::openAndCount()
{
    auto document = m_factory->createDocument();
    document->Open(letter(3));
    QCOMPARE(document->GetNumPages(), 3L);
    QVERIFY(document->warnings().empty()); // an intact file needs no repair
}

void EngineConformance::openErrors_data()
{
    // The marker is needed because an empty array already has a meaning of its own: a file that
    // exists and holds no bytes.
    QTest::addColumn<QByteArray>("bytes"); // the file's contents; "(none)" for no file at all

    QTest::newRow("missing") << QByteArray("(none)");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a PDF") << QByteArray("Dear reader,\nthis is a letter.\n");
    QTest::newRow("damaged beyond repair") << QByteArray("%PDF-1.7\nnothing follows\n");
}

void EngineConformance::openErrors()
{
    QFETCH(QByteArray, bytes);
    const std::string file = path("report.pdf");
    // The inner scope closes the file, which flushes its buffer, before the engine opens it. For
    // "(none)" nothing is created and the path stays missing.
    if (bytes != "(none)") {
        QFile out(QString::fromStdString(file));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), qint64(bytes.size()));
    }
    // Creation and opening both happen inside the lambda, so an exception from either one reaches
    // thrown.
    QCOMPARE(thrown([&] { m_factory->createDocument()->Open(file); }),
             QString("automation::Error"));
    // A view says so through its result and gives the reason.
    auto view = m_factory->createDocumentView();
    // Unlike Open, OpenView must not throw for a bad file: 0 means failure, and lastError then
    // holds the text.
    QCOMPARE(view->OpenView(file, "Forms Automation"), 0);
    QVERIFY(!view->lastError().empty());
}

void EngineConformance::pageSize_data()
{
    QTest::addColumn<fixtures::Page>("page");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");

    QTest::newRow("letter") << fixtures::page(612, 792) << 612.0 << 792.0;
    // A turn of 270 degrees swaps the sides, so a page of 612 by 792 is expected as 792 wide and
    // 612 high.
    QTest::newRow("quarter turn") << fixtures::page(612, 792, 270) << 792.0 << 612.0;
    fixtures::Page cropped = fixtures::page(612, 792);
    // The corners (50, 100) and (550, 700) give 550 - 50 = 500 wide and 700 - 100 = 600 high: the
    // size follows the crop box, not the full page.
    cropped.cropBox = fixtures::Box{50, 100, 550, 700};
    QTest::newRow("visible box") << cropped << 500.0 << 600.0;
    fixtures::Page large = fixtures::page(300, 400);
    // The unit scales both sides: 300 * 2 = 600 and 400 * 2 = 800.
    large.userUnit = 2;
    QTest::newRow("user unit") << large << 600.0 << 800.0;
}

void EngineConformance::pageSize()
{
    QFETCH(fixtures::Page, page);
    QFETCH(double, width);
    QFETCH(double, height);

    auto view = m_factory->createDocumentView();
    QVERIFY(view->OpenView(make("sizes.pdf", pagesOf({page})), "Forms Automation") != 0);
    auto size = view->GetPageView()->GetPage()->GetPageSize();
    QCOMPARE(size->x(), width);
    QCOMPARE(size->y(), height);
}

void EngineConformance::goToPage()
{
    auto view = m_factory->createDocumentView();
    QVERIFY(view->OpenView(
                make("two.pdf", pagesOf({fixtures::page(100, 200), fixtures::page(300, 400)})),
                "Forms Automation") != 0);
    auto navigator = view->GetPageView();
    QCOMPARE(navigator->GetPage()->GetPageSize()->x(), 100.0); // the first page when none
    // Index 1 is the second page, the one of 300 by 400. The four side lengths all differ, so a
    // wrong page or swapped axes cannot pass by chance.
    navigator->GoToPage(1);
    QCOMPARE(navigator->GetPage()->GetPageSize()->x(), 300.0);
    // A new navigator of the same view shows the page gone to.
    QCOMPARE(view->GetPageView()->GetPage()->GetPageSize()->y(), 400.0);
}

void EngineConformance::openView()
{
    const std::string file = letter(2);
    auto view = m_factory->createDocumentView();
    QVERIFY(view->OpenView(file, "Forms Automation") != 0);
    QVERIFY(view->lastError().empty());
    QCOMPARE(view->GetDocument()->GetNumPages(), 2L);
}

void EngineConformance::addFieldReturnsTheField()
{
    // Corners in either order on each axis span the same field, in displayed points.
    const std::string file = letter(2);
    {
        auto view = m_factory->createDocumentView();
        QVERIFY(view->OpenView(file, "Forms Automation") != 0);
        auto fields = m_factory->createForms()->GetFields();
        // The x values come as 75 then 0 and the y values as 40 then 20; the listing must show
        // them sorted, as [0 20 75 40]. Page index 1 is the second page.
        auto field = fields->AddField("Page.1", "text", 1, 75, 40, 0, 20);
        QVERIFY(field);
        field->SetValue("Page 2 of 2");
        view->GetDocument()->Save(33, path("saved.pdf"));
    }
    QCOMPARE(onlyField(fixtures::listFields(path("saved.pdf"))),
             QString("Page.1 text page 1 [0 20 75 40] ff 0 q 0 v 'Page 2 of 2'"));
}

void EngineConformance::setThenReadBack_data()
{
    QTest::addColumn<QString>("operation");
    // Each text begins with the name of the property it shows, and setThenReadBack puts the same
    // prefix before what it reads. The two spellings have to be changed together.
    QTest::addColumn<QString>("expected"); // what the reopened file's listing shows

    // The letters ö and ß exist in Latin-1 while the dash and the euro sign do not, so a
    // conversion that handles only ASCII or Latin-1 text fails this row.
    QTest::newRow("SetValue") << "value"
                              << "value Größe – 3 €";
    QTest::newRow("SetAlignment") << "center"
                                  << "quadding 1";
    QTest::newRow("SetFieldColour1") << "border"
                                     << "border 1 0 0.5";
    QTest::newRow("SetScriptAction") << "script"
                                     << "script this.pageNum=4;";
    QTest::newRow("SetHighlight") << "highlight"
                                  << "highlight P";
    QTest::newRow("SetButtonCaption") << "captions"
                                      << "captions a|b|c";
}

void EngineConformance::setThenReadBack()
{
    QFETCH(QString, operation);
    QFETCH(QString, expected);

    const std::string file = letter(1);
    {
        auto view = m_factory->createDocumentView();
        QVERIFY(view->OpenView(file, "Forms Automation") != 0);
        auto fields = m_factory->createForms()->GetFields();
        // The value and alignment rows act on a text field, the other four on a button.
        const bool text = operation == "value" || operation == "center";
        auto field = fields->AddField("F", text ? "text" : "button", 0, 100, 100, 200, 120);
        // The lambdas hold references to the local field, so they have to run inside this block. A
        // new row needs its key here and in the map of shown values below, or at() throws
        // std::out_of_range.
        const std::map<QString, std::function<void()>> operations = {
            {"value", [&] { field->SetValue("Größe – 3 €"); }},
            {"center", [&] { field->SetAlignment("center"); }},
            {"border", [&] { field->SetFieldColour1("RGB", 1, 0, 0.5f, 0); }},
            {"script", [&] { field->SetScriptAction("up", "this.pageNum=4;"); }},
            {"highlight", [&] { field->SetHighlight("push"); }},
            {"captions",
             [&] {
                 // The faces N, D and R are expected back in that order as captions[0] to
                 // captions[2], which gives a|b|c.
                 field->SetButtonCaption("N", "a");
                 field->SetButtonCaption("D", "b");
                 field->SetButtonCaption("R", "c");
             }},
        };
        operations.at(operation)();
        view->GetDocument()->Save(33, file); // over the source, as a run's close does
    }
    const auto listed = fixtures::listFields(file);
    // QCOMPARE returns from the test on a mismatch, so front() below is not reached with an empty
    // list.
    QCOMPARE(listed.size(), std::size_t(1));
    const fixtures::Field& f = listed.front();
    const std::map<QString, std::string> shown = {
        {"value", "value " + f.value},
        {"center", "quadding " + std::to_string(f.quadding)},
        {"border", "border " + f.border},
        {"script", "script " + f.script},
        {"highlight", "highlight " + f.highlight},
        {"captions", "captions " + f.captions[0] + "|" + f.captions[1] + "|" + f.captions[2]},
    };
    QCOMPARE(QString::fromStdString(shown.at(operation)), expected);
}

void EngineConformance::sameNameReplaces()
{
    // A repeated run adds the same names and expects a field back each time.
    const std::string file = letter(2);
    {
        auto view = m_factory->createDocumentView();
        QVERIFY(view->OpenView(file, "Forms Automation") != 0);
        auto fields = m_factory->createForms()->GetFields();
        // This field differs from the next in page, rectangle and value, so the single listing
        // line tells whether the later one fully took its place.
        fields->AddField("Page.0", "text", 0, 10, 10, 80, 24)->SetValue("first");
        auto again = fields->AddField("Page.0", "text", 1, 20, 20, 90, 34);
        QVERIFY(again);
        again->SetValue("second");
        view->GetDocument()->Save(33, path("saved.pdf"));
    }
    QCOMPARE(onlyField(fixtures::listFields(path("saved.pdf"))),
             QString("Page.0 text page 1 [20 20 90 34] ff 0 q 0 v 'second'"));
}

void EngineConformance::oneDocumentPerFile()
{
    // A document opened by Open and a view on the same file reach one document: what is added
    // through the view is what the first document saves.
    const std::string file = letter(1);
    auto document = m_factory->createDocument();
    document->Open(file);
    auto view = m_factory->createDocumentView();
    QVERIFY(view->OpenView(file, "Forms Automation") != 0);
    m_factory->createForms()->GetFields()->AddField("Page.0", "text", 0, 10, 10, 80, 24);
    // Saves through the first document, not through the view that was used for adding. Two
    // separate copies of the file would give a listing without the field.
    document->Save(33, path("saved.pdf"));
    QCOMPARE(fixtures::listFields(path("saved.pdf")).size(), std::size_t(1));
}

void EngineConformance::badCallsThrow_data()
{
    QTest::addColumn<QString>("call");

    for (const char* call :
         {"type", "page", "name", "alignment", "highlight", "colour space", "caption face",
          "trigger", "go to page", "font family", "fields without a view"}) {
        // The text serves both as the row's name and as its data; it must equal a key of the map
        // in badCallsThrow.
        QTest::newRow(call) << call;
    }
}

void EngineConformance::badCallsThrow()
{
    QFETCH(QString, call);

    auto view = m_factory->createDocumentView();
    QVERIFY(view->OpenView(letter(2), "Forms Automation") != 0);
    auto fields = m_factory->createForms()->GetFields();
    // Both kinds of field exist so that each bad argument goes to a field whose setter works with
    // a good one, as setThenReadBack shows. That leaves the argument as the reason to fail.
    auto text = fields->AddField("T", "text", 0, 10, 10, 80, 24);
    auto button = fields->AddField("B", "button", 0, 10, 40, 50, 54);
    // For the two page rows the index is 2, the first one past the end of a two-page file.
    const std::map<QString, std::function<void()>> calls = {
        {"type", [&] { fields->AddField("X", "checkbox", 0, 0, 0, 10, 10); }},
        {"page", [&] { fields->AddField("X", "text", 2, 0, 0, 10, 10); }},
        {"name", [&] { fields->AddField("", "text", 0, 0, 0, 10, 10); }},
        {"alignment", [&] { text->SetAlignment("middle"); }},
        {"highlight", [&] { button->SetHighlight("glow"); }},
        {"colour space", [&] { button->SetFieldColour1("HSV", 0, 0, 0, 0); }},
        {"caption face", [&] { button->SetButtonCaption("X", "a"); }},
        {"trigger", [&] { button->SetScriptAction("hover", "x"); }},
        {"go to page", [&] { view->GetPageView()->GoToPage(2); }},
        {"font family", [&] { fields->SetTextFont("No Such Family"); }},
        {"fields without a view", [&] { m_factory->createForms()->GetFields(); }},
    };
    // Only this row closes the view. The others need it open, since otherwise they could get the
    // expected error for the wrong reason.
    if (call == "fields without a view") {
        view->CloseView(-1);
    }
    // at() is evaluated before thrown is entered, so a row without a matching key is reported as
    // an unexpected exception of the test, not as the engine's outcome.
    QCOMPARE(thrown(calls.at(call)), QString("automation::Error"));
}

void EngineConformance::closedObjectsThrow_data()
{
    QTest::addColumn<QString>("call");

    for (const char* call : {"document after Close", "view after CloseView",
                             "navigator after CloseView", "fields after the last close"}) {
        QTest::newRow(call) << call;
    }
}

void EngineConformance::closedObjectsThrow()
{
    QFETCH(QString, call);

    const std::string file = letter(2);
    auto document = m_factory->createDocument();
    document->Open(file);
    auto view = m_factory->createDocumentView();
    QVERIFY(view->OpenView(file, "Forms Automation") != 0);
    // The navigator and the fields are fetched while the view is open; the rows then check that
    // objects already in hand stop working after the close.
    auto navigator = view->GetPageView();
    auto fields = m_factory->createForms()->GetFields();
    // The document and the view share one file, so both are closed before the calls. The row about
    // the last close depends on neither of them still holding it.
    document->Close();
    view->CloseView(-1);
    const std::map<QString, std::function<void()>> calls = {
        {"document after Close", [&] { document->GetNumPages(); }},
        {"view after CloseView", [&] { view->GetDocument(); }},
        {"navigator after CloseView", [&] { navigator->GetPage(); }},
        {"fields after the last close", [&] { fields->AddField("X", "text", 0, 0, 0, 10, 10); }},
    };
    QCOMPARE(thrown(calls.at(call)), QString("automation::Error"));
}

void EngineConformance::failedSaveLeavesTarget()
{
    // The target is replaced atomically: a save that fails leaves it as it was.
    const std::string file = letter(1);
    auto document = m_factory->createDocument();
    document->Open(file);
    auto view = m_factory->createDocumentView();
    QVERIFY(view->OpenView(file, "Forms Automation") != 0);
    // Leaves an unsaved change in memory. If a failing save wrote to the source after all, the
    // listing at the end would show one field instead of none.
    m_factory->createForms()->GetFields()->AddField("Page.0", "text", 0, 10, 10, 80, 24);
    // The first target lies in a directory that does not exist, the second is a directory itself,
    // so the two saves fail for different reasons.
    QCOMPARE(thrown([&] { document->Save(33, path("nowhere/out.pdf")); }),
             QString("automation::Error"));
    QCOMPARE(thrown([&] { document->Save(33, m_dir->path().toStdString()); }),
             QString("automation::Error"));
    // Hidden entries are included so that a leftover temporary file with a leading dot is seen
    // too, and directories so that a newly made "nowhere" is.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"letter.pdf"});
    QCOMPARE(fixtures::listFields(file).size(), std::size_t(0));
}

void EngineConformance::noWindow()
{
    // Without a window the viewer's window operations do nothing, and ExitViewer closes the
    // views while a document still held stays usable.
    const std::string file = letter(2);
    auto document = m_factory->createDocument();
    document->Open(file);
    auto view = m_factory->createDocumentView();
    QVERIFY(view->OpenView(file, "Forms Automation") != 0);
    auto viewer = m_factory->createViewer();
    // The four calls share one lambda, so the first that throws skips the rest, and the comparison
    // shows what kind of exception it was.
    QCOMPARE(thrown([&] {
                 viewer->ShowViewer();
                 viewer->ViewerWindowState(1);
                 viewer->HideViewer();
                 viewer->ExitViewer();
             }),
             QString("no error"));
    // The view was never closed by the test itself, so this error shows that ExitViewer closed it,
    // while the page count below shows the document survived.
    QCOMPARE(thrown([&] { view->GetPageView(); }), QString("automation::Error"));
    QCOMPARE(document->GetNumPages(), 2L);
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The maker is only stored here; init calls it for each run. To test another engine, construct
    // a second object with its maker and run that as well.
    EngineConformance qpdfEngine([] { return std::make_unique<engine::QpdfObjectFactory>(); });
    // qExec returns 0 when the tests pass and a nonzero value otherwise, which becomes the exit
    // code that a test runner reads.
    return QTest::qExec(&qpdfEngine, argc, argv);
}

#include "tst_conformance.moc"
