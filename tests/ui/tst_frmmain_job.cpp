// SPDX-License-Identifier: Apache-2.0
// The window doing the whole job: open, run, show and close with the offer to save, driven as a
// user drives it, with the answers to its prompts queued in advance. The real engine does the
// work (without a display) and the saved file is read back independently; the recording fakes
// stand in where the engine cannot be made to fail.

#include "FakeAutomation.h"
#include "PdfFixtures.h"
#include "ScriptedPrompts.h"
#include "WindowDriver.h"
#include "automation/Display.h"
#include "batch/BatchRun.h"
#include "batch/Operation.h"
#include "engine/qpdf/QpdfObjectFactory.h"
#include "ui/frmMain.h"
#include "viewer/PdfViewerWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using batch::BatchOperation;

const QString kAcrobatFiles = QStringLiteral("Acrobat Files (*.pdf)");

// Records what the status line and the progress bar showed each time they were painted, one
// entry per change, starting from what they show when recording begins. A run does not give way
// to the event loop, so whatever is recorded while it runs was painted at once by the window.
class PaintLog : public QObject {
public:
    PaintLog(QLabel* status, QProgressBar* bar)
        : statuses{status->text()}, bar{barText(bar)}, m_status(status), m_bar(bar)
    {
        status->installEventFilter(this);
        bar->installEventFilter(this);
    }

    QStringList statuses;
    QStringList bar; // "value/maximum"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (watched == m_status) {
                appendChange(statuses, m_status->text());
            } else if (watched == m_bar) {
                appendChange(bar, barText(m_bar));
            }
        }
        return false;
    }

private:
    static QString barText(const QProgressBar* bar)
    {
        return QStringLiteral("%1/%2").arg(bar->value()).arg(bar->maximum());
    }
    static void appendChange(QStringList& list, const QString& text)
    {
        if (list.isEmpty() || list.last() != text) {
            list.append(text);
        }
    }

    QLabel* m_status;
    QProgressBar* m_bar;
};

// The viewer window as the engine's display, with a look at the main window each time the engine
// hands it a document: by then the engine has made the copy it displays.
class WatchedDisplay final : public automation::Display {
public:
    explicit WatchedDisplay(std::function<void()> watch) : m_watch(std::move(watch)) {}

    void showDocument(const std::string& title, const std::string& pdfBytes, int pageIndex) override
    {
        m_watch();
        viewer.showDocument(title, pdfBytes, pageIndex);
    }
    void hideWindow() override { viewer.hideWindow(); }
    void goToPage(int pageIndex) override { viewer.goToPage(pageIndex); }
    void raiseWindow() override { viewer.raiseWindow(); }
    void closeWindow() override { viewer.closeWindow(); }
    bool isShown() const override { return viewer.isShown(); }

    viewer::PdfViewerWindow viewer;

private:
    std::function<void()> m_watch;
};

QStringList texts(const QList<ScriptedPrompts::Shown>& shown, ScriptedPrompts::Kind kind)
{
    QStringList result;
    for (const auto& prompt : shown) {
        if (prompt.kind == kind) {
            result.append(prompt.text);
        }
    }
    return result;
}

QStringList describeFields(const QString& path)
{
    QStringList lines;
    for (const auto& field : fixtures::listFields(path.toStdString())) {
        lines.append(QString::fromStdString(fixtures::describe(field)));
    }
    return lines;
}

QStringList fieldNames(const QString& path)
{
    QStringList names;
    for (const auto& field : fixtures::listFields(path.toStdString())) {
        names.append(QString::fromStdString(field.name));
    }
    return names;
}

QString number(double value)
{
    return QString::number(value, 'g', 10);
}

// The listing line of a field, its rectangle as left, bottom, right, top.
QString textField(int index, double l, double b, double r, double t, int count)
{
    return QStringLiteral("Page.%1 text page %1 [%2 %3 %4 %5] ff 0 q 0 v 'Page %6 of %7'")
        .arg(index)
        .arg(number(l), number(b), number(r), number(t))
        .arg(index + 1)
        .arg(count);
}
QString button(const QString& name, int index, double l, double b, double r, double t,
               const QString& caption, const QString& script)
{
    return QStringLiteral("%1.%2 button page %2 [%3 %4 %5 %6] ff 65536 captions '%7' '%7' '%7' "
                          "script '%8'")
        .arg(name)
        .arg(index)
        .arg(number(l), number(b), number(r), number(t), caption, script);
}

} // namespace

Q_DECLARE_METATYPE(BatchOperation)

class tst_frmMainJob : public QObject {
    Q_OBJECT

private slots:
    void init();

    void wholeJob();
    void progressFollowsTheRun_data();
    void progressFollowsTheRun();
    void barAfterTheRun_data();
    void barAfterTheRun();
    void showPreparesTheView_data();
    void showPreparesTheView();
    void fileNameKeptAsChosen();
    void conversation();

    void openFailures_data();
    void openFailures();
    void openBeyondPageLimit();
    void viewCannotBeOpened();
    void runFailures_data();
    void runFailures();
    void close_data();
    void close();
    void nothingOpen_data();
    void nothingOpen();
    void tocPage_data();
    void tocPage();
    void saveDialog_data();
    void saveDialog();
    void openGiven_data();
    void openGiven();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // A PDF of count letter pages, page 3 (index 2) being A4 when there are that many.
    QString makePdf(const QString& name, int count);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_frmMainJob::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString tst_frmMainJob::makePdf(const QString& name, int count)
{
    fixtures::Document doc;
    for (int i = 0; i < count; ++i) {
        doc.pages.push_back(i == 2 ? fixtures::page(595, 842) : fixtures::page(612, 792));
    }
    const QString file = path(name);
    fixtures::write(file.toStdString(), doc);
    return file;
}

void tst_frmMainJob::wholeJob()
{
    const QString input = makePdf("report.pdf", 12);
    const QByteArray original = [&] {
        QFile file(input);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    engine::QpdfObjectFactory factory;
    WindowDriver job(&factory);

    job.open(input);
    QCOMPARE(job.prompts.shown().at(0).filter, kAcrobatFiles);
    QCOMPARE(job.find<QLineEdit>("txtPages0")->text(), QStringLiteral("1"));
    QCOMPARE(job.find<QLineEdit>("txtPages1")->text(), QStringLiteral("12"));
    QCOMPARE(job.find<QLineEdit>("txtPages2")->text(),
             QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12"));
    QCOMPARE(job.status(), QStringLiteral("Status: PDF Opened"));
    QCOMPARE(job.openCaption(), QStringLiteral("Close PDF"));

    // Page numbers on every page, a quarter inch from the left and bottom edges.
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    job.run(BatchOperation::InsertPageNumbers, "1", "12");
    QCOMPARE(job.status(), QStringLiteral("Status: 100% Completed"));
    QCOMPARE(job.bar()->maximum(), 11);
    QCOMPARE(job.bar()->value(), 11);

    // Main links from page 2 on, 18 points from the right and a quarter inch from the top.
    job.placement("18", "points", "right", ".25", "inches", "top");
    job.prompts.setNextInput("4");
    job.prompts.setNextInput("Contents");
    job.pick(BatchOperation::InsertMainLink);
    QCOMPARE(job.find<QLineEdit>("txtPages0")->text(), QStringLiteral("2"));
    job.click("cmdAutomate");
    QCOMPARE(job.status(), QStringLiteral("Status: 100% Completed"));
    QCOMPARE(job.bar()->maximum(), 10);
    QCOMPARE(job.bar()->value(), 10);

    // Print links centred on the first three pages.
    job.placement(".25", "inches", "center", ".25", "inches", "center");
    job.run(BatchOperation::InsertPrintLink, "1", "3");
    QCOMPARE(job.status(), QStringLiteral("Status: 100% Completed"));
    QCOMPARE(job.bar()->maximum(), 3);
    QCOMPARE(job.bar()->value(), 3);

    const QString output = path("saved.pdf");
    job.closeAndSave(output);
    QCOMPARE(job.openCaption(), QStringLiteral("Open PDF"));
    const auto& shown = job.prompts.shown();
    QCOMPARE(shown.size(), 5); // open, two input boxes, question, save
    QCOMPARE(shown.at(3).kind, ScriptedPrompts::Kind::YesNo);
    QCOMPARE(shown.at(3).title, QStringLiteral("Save PDF?"));
    QCOMPARE(shown.at(3).text, QStringLiteral("Do you wish to save?"));
    QCOMPARE(shown.at(4).kind, ScriptedPrompts::Kind::SaveFileName);
    QCOMPARE(shown.at(4).filter, kAcrobatFiles);

    QStringList expected;
    const auto width = [](int i) { return i == 2 ? 595.0 : 612.0; };
    const auto height = [](int i) { return i == 2 ? 842.0 : 792.0; };
    for (int i = 0; i < 12; ++i) {
        expected.append(textField(i, 18, 18, 93, 32, 12));
    }
    // "Contents" at 12 points needs 52.02 points with the padding: every link of the run is 53
    // wide, grown to the left from the right edge.
    for (int i = 1; i < 12; ++i) {
        expected.append(button("Main", i, width(i) - 71, height(i) - 32, width(i) - 18,
                               height(i) - 18, "Contents", "this.pageNum=4;"));
    }
    for (int i = 0; i < 3; ++i) {
        expected.append(button("Print", i, width(i) / 2 - 20, height(i) / 2 - 8, width(i) / 2 + 20,
                               height(i) / 2 + 8, "[Print]",
                               "this.print(false,this.pageNum,this.pageNum, false);"));
    }
    QCOMPARE(describeFields(output), expected);
    QCOMPARE(fixtures::qpdfCheck(output.toStdString()), std::string());

    // The file opened is never written unless it is chosen as the target.
    QFile file(input);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), original);
}

void tst_frmMainJob::progressFollowsTheRun_data()
{
    QTest::addColumn<BatchOperation>("operation");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("bar");

    QTest::newRow("page numbers 1 to 5")
        << BatchOperation::InsertPageNumbers << "5"
        << QStringList{"Status: PDF Opened",    "Status: ",
                       "Status: Ready",         "Status: 25% Completed",
                       "Status: 50% Completed", "Status: 75% Completed",
                       "Status: 100% Completed"}
        << QStringList{"0/100", "0/4", "1/4", "2/4", "3/4", "4/4"};
    QTest::newRow("print links 1 to 3")
        << BatchOperation::InsertPrintLink << "3"
        << QStringList{"Status: PDF Opened",    "Status: ",
                       "Status: Ready",         "Status: 33% Completed",
                       "Status: 67% Completed", "Status: 100% Completed"}
        << QStringList{"0/100", "0/3", "1/3", "2/3", "3/3"};
    // A range of one page has a maximum of 0: an empty bar, not Qt's busy indicator, until the
    // page is done.
    QTest::newRow("one page") << BatchOperation::InsertPageNumbers << "1"
                              << QStringList{"Status: PDF Opened", "Status: ", "Status: Ready",
                                             "Status: 100% Completed"}
                              << QStringList{"0/100", "0/1", "1/1"};
}

void tst_frmMainJob::progressFollowsTheRun()
{
    QFETCH(BatchOperation, operation);
    QFETCH(QString, to);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, bar);

    engine::QpdfObjectFactory factory;
    WindowDriver job(&factory);
    job.open(makePdf("report.pdf", 5));
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    job.pick(operation);
    job.type("txtPages0", "1");
    job.type("txtPages1", to);
    // Everything painted so far is out of the way; from here on only the run paints.
    QTest::qWait(1);
    PaintLog painted(job.find<QLabel>("lblStatus"), job.bar());
    job.click("cmdAutomate");

    QCOMPARE(painted.statuses, statuses);
    QCOMPARE(painted.bar, bar);
    QCOMPARE(job.bar()->minimum(), 0);
    QVERIFY(job.bar()->maximum() > job.bar()->minimum());
}

void tst_frmMainJob::barAfterTheRun_data()
{
    QTest::addColumn<bool>("runBefore"); // a run of five pages has filled the bar first
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("full"); // the bar full at the end, or empty

    QTest::newRow("one page from the list") << false << "list 4" << true;
    QTest::newRow("one page from From = To") << false << "from 3 to 3" << true;
    QTest::newRow("another document opened") << true << "open" << false;
    QTest::newRow("a run failing its checks") << true << "to past the last page" << false;
    QTest::newRow("a run without an operation") << true << "no operation" << false;
}

void tst_frmMainJob::barAfterTheRun()
{
    QFETCH(bool, runBefore);
    QFETCH(QString, then);
    QFETCH(bool, full);

    engine::QpdfObjectFactory factory;
    WindowDriver job(&factory);
    job.open(makePdf("report.pdf", 5));
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    QProgressBar* bar = job.bar();
    const auto isFull = [bar] {
        return bar->maximum() > bar->minimum() && bar->value() == bar->maximum();
    };
    if (runBefore) {
        job.run(BatchOperation::InsertPageNumbers, "1", "5");
        QVERIFY(isFull());
    } else {
        QCOMPARE(bar->value(), bar->minimum());
    }

    if (then == "list 4") {
        job.runPages(BatchOperation::InsertPageNumbers, "4");
    } else if (then == "from 3 to 3") {
        job.run(BatchOperation::InsertPageNumbers, "3", "3");
    } else if (then == "open") {
        job.prompts.setNextYesNo(false); // "Do you wish to save?" about report.pdf
        job.window.openDocument(makePdf("other.pdf", 2));
        QCOMPARE(job.status(), QStringLiteral("Status: PDF Opened"));
    } else if (then == "to past the last page") {
        job.run(BatchOperation::InsertPageNumbers, "1", "9");
        QCOMPARE(job.status(), QStringLiteral("Status: Err: Check Page Number: To is 9, past the "
                                              "last page: report.pdf has 5 pages"));
    } else {
        job.find<QComboBox>("cmbBatchProcess")->setCurrentIndex(-1);
        job.click("cmdAutomate");
        QCOMPARE(job.status(), QStringLiteral("Status: Err: Select an operation"));
    }
    if (full) {
        QCOMPARE(job.status(), QStringLiteral("Status: 100% Completed"));
        QVERIFY2(isFull(),
                 qPrintable(QStringLiteral("%1/%2").arg(bar->value()).arg(bar->maximum())));
    } else {
        QCOMPARE(bar->value(), bar->minimum());
    }
}

void tst_frmMainJob::showPreparesTheView_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("run"); // a run before Show
    QTest::addColumn<QString>("statusAfter");

    QTest::newRow("after opening") << 3 << false << "Status: PDF Opened";
    QTest::newRow("after a run") << 3 << true << "Status: 100% Completed";
    QTest::newRow("a document without pages")
        << 0 << false << "Status: Err: cannot show empty.pdf: it has no pages";
}

void tst_frmMainJob::showPreparesTheView()
{
    QFETCH(int, pages);
    QFETCH(bool, run);
    QFETCH(QString, statusAfter);

    // What the main window shows while the engine makes the copy for the viewer.
    QWidget* main = nullptr;
    QStringList whileMade;
    WatchedDisplay display([&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        whileMade << (cursor != nullptr && cursor->shape() == Qt::WaitCursor ? "busy" : "not busy")
                  << main->findChild<QLabel*>("lblStatus")->text();
    });
    engine::QpdfObjectFactory factory(&display);
    WindowDriver job(&factory);
    main = &job.window;
    display.viewer.setAnchor(main);
    job.open(makePdf(pages > 0 ? "report.pdf" : "empty.pdf", pages));
    if (run) {
        job.placement(".25", "inches", "left", ".25", "inches", "bottom");
        job.run(BatchOperation::InsertPageNumbers, "1", "3");
    }
    whileMade.clear();

    job.click("cmdShowHide");
    QCOMPARE(whileMade, (QStringList{"busy", QStringLiteral("Status: Preparing the view\u2026")}));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(job.status(), statusAfter);
    QCOMPARE(display.viewer.isShown(), pages > 0);
}

void tst_frmMainJob::fileNameKeptAsChosen()
{
    // A name may begin and end with spaces here: the window uses the path exactly as chosen.
    QDir(m_dir->path()).mkdir(" in folder ");
    fixtures::Document doc;
    doc.pages = {fixtures::page(612, 792), fixtures::page(612, 792)};
    const QString input = path(" in folder / report .pdf ");
    fixtures::write(input.toStdString(), doc);
    engine::QpdfObjectFactory factory;
    WindowDriver job(&factory);

    job.open(input);
    QCOMPARE(job.status(), QStringLiteral("Status: PDF Opened"));
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    job.run(BatchOperation::InsertPageNumbers, "1", "2");
    QCOMPARE(job.status(), QStringLiteral("Status: 100% Completed"));
    // Chosen with a space after ".pdf", the name does not end in ".pdf" and gets it.
    job.closeAndSave(path(" saved .pdf "));
    const QString output = path(" saved .pdf .pdf");
    QCOMPARE(job.status(), "Status: Saved " + QFileInfo(output).fileName());
    QCOMPARE(fieldNames(output), (QStringList{"Page.0", "Page.1"}));
}

void tst_frmMainJob::conversation()
{
    // The calls the window's buttons make, in order.
    fakes::FakeObjectFactory factory;
    WindowDriver job(&factory);
    const QString file = QStringLiteral("/docs/report.pdf");

    job.open(file);
    QCOMPARE(factory.state().takeLog(),
             (std::vector<std::string>{"Create viewer application", "Create document",
                                       "Open /docs/report.pdf", "GetNumPages", "ShowViewer"}));
    QCOMPARE(job.find<QLineEdit>("txtPages1")->text(), QStringLiteral("3"));

    job.click("cmdShowHide");
    QCOMPARE(factory.state().takeLog(),
             (std::vector<std::string>{"Create document view",
                                       "OpenView /docs/report.pdf Forms Automation", "ShowViewer",
                                       "ViewerWindowState 1"}));

    job.prompts.setNextYesNo(false);
    job.click("cmdOpen");
    QCOMPARE(factory.state().takeLog(),
             (std::vector<std::string>{"Close", "CloseView -1", "ExitViewer"}));
    QCOMPARE(job.openCaption(), QStringLiteral("Open PDF"));
    QCOMPARE(job.status(), QStringLiteral("Status: Closed without saving"));

    // A second open after a close starts again with new objects.
    job.open(file);
    QCOMPARE(factory.state().takeLog().front(), std::string("Create viewer application"));
    QCOMPARE(job.openCaption(), QStringLiteral("Close PDF"));
    job.prompts.setNextYesNo(false);
    job.window.close();
    QCOMPARE(factory.state().takeLog(), (std::vector<std::string>{"Close", "ExitViewer"}));
    QVERIFY(!job.window.isVisible());
}

void tst_frmMainJob::openFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status"); // the status line, or its beginning when it ends in "..."

    QTest::newRow("not a PDF") << "text"
                               << "Status: Err: report.pdf is not a PDF file";
    QTest::newRow("empty") << "empty"
                           << "Status: Err: report.pdf is empty";
    QTest::newRow("beyond repair") << "garbage"
                                   << "Status: Err: report.pdf is damaged beyond repair: ...";
    QTest::newRow("password") << "password"
                              << "Status: Err: report.pdf needs a password to open";
    QTest::newRow("missing") << "missing"
                             << "Status: Err: cannot read report.pdf: No such file or directory";
    QTest::newRow("dialog cancelled") << "cancel"
                                      << "Status:";
    // A file qpdf can repair opens, and the status line says so in one line, qpdf's own texts
    // left out.
    QTest::newRow("repaired")
        << "damaged"
        << "Status: PDF Opened: report.pdf was damaged and has been repaired (3 problems)";
}

void tst_frmMainJob::openFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, status);

    const QString file = path("report.pdf");
    const auto writeBytes = [&](const QByteArray& bytes) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    if (kind == "text") {
        QVERIFY(writeBytes("Dear reader,\nthis is a letter, not a PDF.\n"));
    } else if (kind == "empty") {
        QVERIFY(writeBytes(""));
    } else if (kind == "garbage") {
        QVERIFY(writeBytes("%PDF-1.7\nnothing of a PDF follows\n"));
    } else if (kind == "password") {
        fixtures::Document doc;
        doc.pages = {fixtures::page(612, 792)};
        doc.encryption = fixtures::Encryption::UserPassword;
        fixtures::write(file.toStdString(), doc);
    } else if (kind == "damaged") {
        fixtures::writeDamaged(makePdf("intact.pdf", 4).toStdString(), file.toStdString());
    }
    engine::QpdfObjectFactory factory;
    WindowDriver job(&factory);
    job.type("txtPages1", "7");

    if (kind == "cancel") {
        job.prompts.setNextOpenFileName(std::nullopt);
        job.click("cmdOpen");
    } else {
        job.open(file);
    }
    if (status.endsWith("...")) {
        QVERIFY2(job.status().startsWith(status.chopped(3)), qPrintable(job.status()));
    } else {
        QCOMPARE(job.status(), status);
    }
    if (kind == "damaged") {
        QCOMPARE(job.openCaption(), QStringLiteral("Close PDF"));
        QCOMPARE(job.find<QLineEdit>("txtPages1")->text(), QStringLiteral("4"));
        job.prompts.setNextYesNo(false);
        job.window.close();
        return;
    }
    // Nothing was opened: the page fields are as they were and closing asks nothing.
    QCOMPARE(job.openCaption(), QStringLiteral("Open PDF"));
    QCOMPARE(job.find<QLineEdit>("txtPages1")->text(), QStringLiteral("7"));
    job.window.close();
    QCOMPARE(job.prompts.shown().size(), 1);
}

void tst_frmMainJob::openBeyondPageLimit()
{
    fakes::FakeObjectFactory factory;
    factory.state().numPages = 40000;
    WindowDriver job(&factory);

    job.open("/docs/huge.pdf");
    QCOMPARE(job.status(),
             QStringLiteral("Status: Err: huge.pdf has more than 32,767 pages (40000), the most a "
                            "run can number"));
    QCOMPARE(job.openCaption(), QStringLiteral("Open PDF"));
    job.window.close(); // asks nothing: no document is open
}

void tst_frmMainJob::viewCannotBeOpened()
{
    // The view of a run cannot be opened: the message is shown, the run ends, and the program
    // goes on with the document as it was, fields of earlier runs included.
    fakes::FakeObjectFactory factory;
    WindowDriver job(&factory);
    job.open("/docs/report.pdf");
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    job.run(BatchOperation::InsertPrintLink, "1", "1");
    QCOMPARE(job.status(), QStringLiteral("Status: 100% Completed"));
    factory.state().takeLog();

    factory.state().openViewFails = true;
    job.prompts.expectMessage();
    job.run(BatchOperation::InsertPageNumbers, "1", "3");
    QCOMPARE(texts(job.prompts.shown(), ScriptedPrompts::Kind::Message),
             QStringList{batch::kViewFailedMessage});
    QCOMPARE(job.status(), QStringLiteral("Status: Err: the PDF could not be opened for the run: "
                                          "the view could not be opened"));
    QCOMPARE(job.openCaption(), QStringLiteral("Close PDF"));
    for (const std::string& call : factory.state().takeLog()) {
        QVERIFY2(call.rfind("AddField", 0) != 0, call.c_str());
    }

    factory.state().openViewFails = false;
    job.run(BatchOperation::InsertPageNumbers, "1", "3");
    QCOMPARE(job.status(), QStringLiteral("Status: 100% Completed"));
    factory.state().takeLog();

    job.closeAndSave("/docs/saved.pdf");
    const std::vector<std::string> log = factory.state().takeLog();
    QVERIFY(!log.empty());
    QCOMPARE(log.front(), std::string("Save 33 /docs/saved.pdf"));
}

void tst_frmMainJob::runFailures_data()
{
    QTest::addColumn<QString>("xAmount");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("status"); // its beginning
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("amount with its unit") << "1cm"
                                          << "3"
                                          << "Status: Err: Page 1: " << QStringList{"Print.0"};
    QTest::newRow("To with letters")
        << ".25"
        << "3x"
        << "Status: Err: To is not a page number" << QStringList{"Print.0"};
}

void tst_frmMainJob::runFailures()
{
    QFETCH(QString, xAmount);
    QFETCH(QString, to);
    QFETCH(QString, status);
    QFETCH(QStringList, kept);

    engine::QpdfObjectFactory factory;
    WindowDriver job(&factory);
    job.open(makePdf("report.pdf", 3));
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    job.run(BatchOperation::InsertPrintLink, "1", "1");

    job.type("txtXAmount", xAmount);
    job.prompts.expectMessage();
    job.run(BatchOperation::InsertPageNumbers, "1", to);
    QVERIFY2(job.status().startsWith(status), qPrintable(job.status()));
    // The message box says the same as the status line.
    QCOMPARE(texts(job.prompts.shown(), ScriptedPrompts::Kind::Message),
             QStringList{job.status().mid(QStringLiteral("Status: ").size())});

    // The program carries on: the document is still open and can be saved with what it holds.
    QCOMPARE(job.openCaption(), QStringLiteral("Close PDF"));
    const QString output = path("saved.pdf");
    job.closeAndSave(output);
    QCOMPARE(fieldNames(output), kept);
}

void tst_frmMainJob::close_data()
{
    QTest::addColumn<bool>("byWindow");       // closed with the window rather than "Close PDF"
    QTest::addColumn<bool>("yes");            // the answer to "Do you wish to save?"
    QTest::addColumn<QStringList>("targets"); // the save dialog's answers: "bad", "good", "cancel"
    QTest::addColumn<bool>("saved");

    QTest::newRow("no") << false << false << QStringList{} << false;
    QTest::newRow("yes, dialog cancelled") << false << true << QStringList{"cancel"} << false;
    QTest::newRow("failed save, then saved") << false << true << QStringList{"bad", "good"} << true;
    QTest::newRow("failed save, then cancelled")
        << false << true << QStringList{"bad", "cancel"} << false;
    QTest::newRow("window: failed saves, then saved")
        << true << true << QStringList{"bad", "bad", "good"} << true;
    QTest::newRow("window: no") << true << false << QStringList{} << false;
    // Yes, then no file chosen: the user wants the work, so the window stays with it.
    QTest::newRow("window: yes, dialog cancelled")
        << true << true << QStringList{"cancel"} << false;
    QTest::newRow("window: failed save, then cancelled")
        << true << true << QStringList{"bad", "cancel"} << false;
}

void tst_frmMainJob::close()
{
    QFETCH(bool, byWindow);
    QFETCH(bool, yes);
    QFETCH(QStringList, targets);
    QFETCH(bool, saved);

    // A folder that cannot exist: its parent is a file (permissions do not stop root).
    const QString blocker = makePdf("blocker.pdf", 1);
    const QString bad = blocker + "/saved.pdf";
    const QString good = path("saved.pdf");

    engine::QpdfObjectFactory factory;
    WindowDriver job(&factory);
    job.open(makePdf("report.pdf", 3));
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    job.run(BatchOperation::InsertPageNumbers, "1", "3");

    job.prompts.setNextYesNo(yes);
    for (const QString& target : targets) {
        if (target == "cancel") {
            job.prompts.setNextSaveFileName(std::nullopt);
        } else {
            job.prompts.setNextSaveFileName(target == "bad" ? bad : good);
        }
        if (target == "bad") {
            job.prompts.expectMessage();
        }
    }
    const bool keptOpen = byWindow && yes && targets.last() == "cancel";
    if (byWindow) {
        job.window.close();
        QCOMPARE(job.window.isVisible(), keptOpen);
    } else {
        job.click("cmdOpen");
        QCOMPARE(job.openCaption(), QStringLiteral("Open PDF"));
    }

    // After each failed save the reason, then the save dialog again.
    const QStringList messages = texts(job.prompts.shown(), ScriptedPrompts::Kind::Message);
    QCOMPARE(messages.size(), targets.count("bad"));
    for (const QString& message : messages) {
        QVERIFY2(message.startsWith("The PDF was not saved: ") && message.contains("saved.pdf"),
                 qPrintable(message));
    }
    QCOMPARE(texts(job.prompts.shown(), ScriptedPrompts::Kind::SaveFileName).size(),
             targets.size());
    QCOMPARE(QFile::exists(good), saved);
    if (saved) {
        QCOMPARE(fieldNames(good), (QStringList{"Page.0", "Page.1", "Page.2"}));
    }
    if (keptOpen) {
        // Still open with its fields: the next close offers them again, and saves all three.
        QCOMPARE(job.openCaption(), QStringLiteral("Close PDF"));
        job.closeAndSave(good);
        QCOMPARE(fieldNames(good), (QStringList{"Page.0", "Page.1", "Page.2"}));
    }

    // The document is closed: closing the window now asks nothing.
    const auto shownBefore = job.prompts.shown().size();
    job.window.close();
    QCOMPARE(job.prompts.shown().size(), shownBefore);
}

void tst_frmMainJob::nothingOpen_data()
{
    QTest::addColumn<QString>("before");

    QTest::newRow("nothing opened yet") << "";
    QTest::newRow("closed") << "closed";
    QTest::newRow("open failed") << "failed";
}

void tst_frmMainJob::nothingOpen()
{
    QFETCH(QString, before);

    fakes::FakeObjectFactory factory;
    WindowDriver job(&factory);
    if (before == "closed") {
        job.open("/docs/report.pdf");
        job.prompts.setNextYesNo(false);
        job.click("cmdOpen");
    } else if (before == "failed") {
        factory.state().openError = "report.pdf is not a PDF file";
        job.open("/docs/report.pdf");
    }
    const auto shownBefore = job.prompts.shown().size();
    factory.state().takeLog();

    // Perform Automation says that nothing is open and does nothing else; neither does Show.
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    job.run(BatchOperation::InsertPageNumbers, "1", "3");
    QCOMPARE(job.status(), QString::fromUtf8(batch::kNoDocumentStatus));
    job.click("cmdShowHide");
    QCOMPARE(job.status(), QString::fromUtf8(batch::kNoDocumentStatus));

    // Closing the window asks nothing.
    job.window.close();
    QCOMPARE(job.prompts.shown().size(), shownBefore);
    QCOMPARE(factory.state().takeLog(), std::vector<std::string>{});
}

void tst_frmMainJob::tocPage_data()
{
    QTest::addColumn<QStringList>("answers"); // to the first prompt, in turn
    QTest::addColumn<QString>("script");

    QTest::newRow("refused until empty")
        << QStringList{"abc", "-2", "12", "99", "1;app.alert(1)", ""} << "this.pageNum=0;";
    QTest::newRow("last page") << QStringList{"11"} << "this.pageNum=11;";
    QTest::newRow("fraction refused, then a whole number")
        << QStringList{"2.5", " 3 "} << "this.pageNum=3;";
}

void tst_frmMainJob::tocPage()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, script);

    engine::QpdfObjectFactory factory;
    WindowDriver job(&factory);
    job.open(makePdf("report.pdf", 12));
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    for (const QString& answer : answers) {
        job.prompts.setNextInput(answer);
    }
    for (qsizetype i = 1; i < answers.size(); ++i) {
        job.prompts.expectMessage();
    }
    job.prompts.setNextInput(""); // the link text: cancelled gives "Main"
    job.run(BatchOperation::InsertMainLink, "2", "3");
    QCOMPARE(job.status(), QStringLiteral("Status: 100% Completed"));

    // Every refusal says what is accepted, and the same prompt comes again.
    const QStringList refusals = texts(job.prompts.shown(), ScriptedPrompts::Kind::Message);
    QCOMPARE(refusals.size(), answers.size() - 1);
    for (const QString& refusal : refusals) {
        QCOMPARE(refusal, QString::fromStdString(batch::tocPageRefusal(12)));
    }
    QList<ScriptedPrompts::Shown> inputs;
    for (const auto& prompt : job.prompts.shown()) {
        if (prompt.kind == ScriptedPrompts::Kind::Input) {
            inputs.append(prompt);
        }
    }
    QCOMPARE(inputs.size(), answers.size() + 1);
    for (qsizetype i = 0; i < answers.size(); ++i) {
        QCOMPARE(inputs.at(i).text, QString::fromUtf8(batch::kTocPrompt));
        QCOMPARE(inputs.at(i).title, QStringLiteral("TOC Page?"));
        QCOMPARE(inputs.at(i).initial, QStringLiteral("0"));
    }
    QCOMPARE(inputs.last().text, QString::fromUtf8(batch::kLinkTextPrompt));
    QCOMPARE(inputs.last().initial, QStringLiteral("Main"));

    const QString output = path("saved.pdf");
    job.closeAndSave(output);
    QCOMPARE(describeFields(output),
             (QStringList{button("Main", 1, 18, 18, 58, 32, "Main", script),
                          button("Main", 2, 18, 18, 58, 32, "Main", script)}));
}

void tst_frmMainJob::saveDialog_data()
{
    QTest::addColumn<QString>("typed"); // the file name chosen in the save dialog
    QTest::addColumn<QString>("saved");

    QTest::newRow("without an extension") << "copy"
                                          << "copy.pdf";
    QTest::newRow("with .pdf") << "copy.pdf"
                               << "copy.pdf";
    QTest::newRow("with another extension") << "copy.v2"
                                            << "copy.v2.pdf";
    QTest::newRow("with .PDF") << "COPY.PDF"
                               << "COPY.PDF";
    QTest::newRow("with .Pdf") << "copy.Pdf"
                               << "copy.Pdf";
    QTest::newRow("over the document itself") << "report.pdf"
                                              << "report.pdf";
}

void tst_frmMainJob::saveDialog()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);

    const QString input = makePdf("report.pdf", 2);
    engine::QpdfObjectFactory factory;
    WindowDriver job(&factory);
    job.open(input);
    job.placement(".25", "inches", "left", ".25", "inches", "bottom");
    job.run(BatchOperation::InsertPageNumbers, "1", "2");

    job.closeAndSave(path(typed));
    // The dialog started at the document, in its folder with its name.
    const auto& shown = job.prompts.shown();
    QCOMPARE(shown.last().kind, ScriptedPrompts::Kind::SaveFileName);
    QCOMPARE(shown.last().initial, input);
    QCOMPARE(job.status(), "Status: Saved " + saved);
    QCOMPARE(fieldNames(path(saved)), (QStringList{"Page.0", "Page.1"}));
}

void tst_frmMainJob::openGiven_data()
{
    QTest::addColumn<QString>("how");      // "command line", or "drop" on the target
    QTest::addColumn<QString>("target");   // the control dropped on; "" for the window itself
    QTest::addColumn<QString>("file");     // as given; a relative one is in the test's folder
    QTest::addColumn<bool>("alreadyOpen"); // another document is open, and is closed first
    QTest::addColumn<QString>("refusal");  // what the message about a drop not opened says

    QTest::newRow("command line") << "command line"
                                  << ""
                                  << "report.pdf" << false << "";
    QTest::newRow("command line, another open") << "command line"
                                                << ""
                                                << "report.pdf" << true << "";
    QTest::newRow("command line, not there") << "command line"
                                             << ""
                                             << "none.pdf" << false << "";
    QTest::newRow("dropped on the window") << "drop"
                                           << ""
                                           << "report.pdf" << false << "";
    QTest::newRow("dropped on a text box") << "drop"
                                           << "txtPages0"
                                           << "report.pdf" << false << "";
    QTest::newRow("dropped on a list") << "drop"
                                       << "cmbXUnits"
                                       << "REPORT.PDF" << false << "";
    QTest::newRow("dropped, another open") << "drop"
                                           << ""
                                           << "report.pdf" << true << "";
    const QString notPdf = "notes.txt was not opened: it is not a PDF file. Drop a file whose "
                           "name ends in .pdf, or choose one with Open PDF.";
    QTest::newRow("not a PDF dropped") << "drop"
                                       << ""
                                       << "notes.txt" << false << notPdf;
    QTest::newRow("not a PDF dropped on the X amount") << "drop"
                                                       << "txtXAmount"
                                                       << "notes.txt" << true << notPdf;
    QTest::newRow("not a PDF dropped on the Y amount") << "drop"
                                                       << "txtYAmount"
                                                       << "notes.txt" << false << notPdf;
    QTest::newRow("a web address dropped on a list")
        << "drop"
        << "cmbYUnits"
        << "https://example.com/report.pdf" << false
        << "https://example.com/report.pdf was not opened: it is not a file on this computer. "
           "Save it as a file first, then drop that file or choose it with Open PDF.";
}

void tst_frmMainJob::openGiven()
{
    QFETCH(QString, how);
    QFETCH(QString, target);
    QFETCH(QString, file);
    QFETCH(bool, alreadyOpen);
    QFETCH(QString, refusal);

    const bool web = file.startsWith("https:");
    if (file.endsWith(".txt")) {
        QFile notes(path(file));
        QVERIFY(notes.open(QIODevice::WriteOnly));
    } else if (file != "none.pdf" && !web) {
        makePdf(file, 4);
    }
    engine::QpdfObjectFactory factory;
    WindowDriver job(&factory);
    if (alreadyOpen) {
        job.open(makePdf("other.pdf", 2));
        if (refusal.isEmpty()) {
            job.prompts.setNextYesNo(false); // "Do you wish to save?" about other.pdf
        }
    }
    if (!refusal.isEmpty()) {
        job.prompts.expectMessage();
    }
    const auto shownBefore = job.prompts.shown().size();
    const QString statusBefore = job.status();

    if (how == "command line") {
        // As main.cpp passes the argument: relative to the folder the program started in.
        const QString folder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        job.window.openDocument(file);
        QVERIFY(QDir::setCurrent(folder));
    } else {
        QWidget* on =
            target.isEmpty() ? static_cast<QWidget*>(&job.window) : job.find<QWidget>(target);
        if (auto* list = qobject_cast<QComboBox*>(on)) {
            on = list->lineEdit();
        }
        auto* field = qobject_cast<QLineEdit*>(on);
        const QString textBefore = field != nullptr ? field->text() : QString();
        QMimeData data;
        data.setUrls({web ? QUrl(file) : QUrl::fromLocalFile(path(file))});
        const QPoint at = on->rect().center();
        // Files are the window's wherever they are dropped, a file it cannot open too (it says
        // why), and never become a control's text.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(on, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(on, &drop);
        QVERIFY(drop.isAccepted());
        if (field != nullptr) {
            QCOMPARE(field->text(), textBefore);
        }
        // Answered once the drop is over.
        QTRY_COMPARE(job.prompts.pending(), 0);
        if (refusal.isEmpty()) {
            QTRY_COMPARE(job.status(), QStringLiteral("Status: PDF Opened"));
            QTRY_COMPARE(job.to()->text(), QStringLiteral("4"));
        }
    }

    // No open dialog: the path is used as given. Only the question about the document that was
    // open came, or the message about a file that is not opened.
    const auto shown = job.prompts.shown().mid(shownBefore);
    if (!refusal.isEmpty()) {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, ScriptedPrompts::Kind::Message);
        QCOMPARE(shown.first().text, refusal);
        // Nothing else changed: the document open stays open.
        QCOMPARE(job.status(), statusBefore);
        QCOMPARE(job.openCaption(), alreadyOpen ? QStringLiteral("Close PDF") : "Open PDF");
        return;
    }
    QCOMPARE(shown.size(), alreadyOpen ? 1 : 0);
    if (file == "none.pdf") {
        QVERIFY2(job.status().startsWith("Status: Err: cannot read none.pdf"),
                 qPrintable(job.status()));
        QCOMPARE(job.openCaption(), QStringLiteral("Open PDF"));
        return;
    }
    QCOMPARE(job.status(), QStringLiteral("Status: PDF Opened"));
    QCOMPARE(job.openCaption(), QStringLiteral("Close PDF"));
    QCOMPARE(job.to()->text(), QStringLiteral("4"));
    QCOMPARE(job.pageList()->text(), QStringLiteral("1,2,3,4"));

    // It is the document from now on: the save dialog suggests it by its full path.
    job.prompts.setNextYesNo(true);
    job.prompts.setNextSaveFileName(std::nullopt);
    job.click("cmdOpen");
    QCOMPARE(job.prompts.shown().last().initial, path(file));
}

QTEST_MAIN(tst_frmMainJob)
#include "tst_frmmain_job.moc"
