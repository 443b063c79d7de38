// SPDX-License-Identifier: Apache-2.0
#include "batch/Session.h"

#include "FakeAutomation.h"
#include "RecordingRun.h"

#include <QTest>

#include <deque>
#include <optional>

namespace {

// The close's decisions answered from a script; every question asked is recorded.
class ScriptedClose : public batch::ClosePrompts {
public:
    // Title and text are joined into one entry, so a test compares a question as a single string.
    // Each question gets the same answer from yes.
    bool askYesNo(const std::string& title, const std::string& text) override
    {
        asked << QString::fromStdString(title + " | " + text);
        return yes;
    }
    std::optional<std::string> saveFileName() override
    {
        // Recorded before the script is consulted, so a dialog that ends up cancelled still counts
        // as asked.
        asked << "save dialog";
        // A script that has run out answers like a cancelled dialog, which ends a close that keeps
        // asking after failed saves.
        if (targets.empty()) {
            return std::nullopt;
        }
        auto target = targets.front();
        targets.pop_front();
        return target;
    }
    // Messages go into the same list as the questions, so their order relative to the dialogs can
    // be checked too.
    void message(const std::string& text) override { asked << QString::fromStdString(text); }

    bool yes = false;
    std::deque<std::optional<std::string>> targets; // nullopt: the dialog is cancelled
    QStringList asked;
};

} // namespace

// Drives batch::Session through a fake object factory whose state logs the automation calls. A
// test sets up the fake, acts on the session, then compares the log, the record and, for closes,
// the questions asked. Taking the log between steps keeps the calls of one step out of the next
// comparison.
class tst_Session : public QObject {
    Q_OBJECT

private slots:
    void fileName_data();
    void fileName();
    void open();
    void openFailures_data();
    void openFailures();
    void show();
    void close_data();
    void close();
    void closeAfterRunClosesItsView();
    void nothingToClose();
};

void tst_Session::fileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("backslashes") << "C:\\docs\\report.pdf"
                                 << "report.pdf";
    QTest::newRow("slashes") << "/home/me/report.pdf"
                             << "report.pdf";
    // Both kinds of separator count in the same path, and the last one of either kind decides:
    // "C:\docs/sub\x.pdf" gives "x.pdf".
    QTest::newRow("mixed, last wins") << "C:\\docs/sub\\x.pdf"
                                      << "x.pdf";
    QTest::newRow("no separator") << "report.pdf"
                                  << "report.pdf";
    // Nothing follows the last separator, so the result is empty and does not fall back to "docs".
    QTest::newRow("trailing separator") << "/docs/"
                                        << "";
}

void tst_Session::fileName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdString(batch::fileNamePart(path.toStdString())), name);
}

void tst_Session::open()
{
    fakes::FakeObjectFactory factory;
    factory.state().setPages(12);
    factory.state().warnings = {"the cross-reference table was rebuilt"};
    batch::Session session(factory, nullptr);
    QVERIFY(!session.documentOpen());

    const auto result = session.open("/docs/report.pdf");
    QVERIFY(result.opened);
    QVERIFY(result.error.empty());
    // Warnings travel beside a successful result: the document is open and error stays empty.
    QCOMPARE(toQt(result.warnings), QStringList{"the cross-reference table was rebuilt"});
    QVERIFY(session.documentOpen());
    // The whole sequence is compared, so an extra, absent or reordered call fails. The page count
    // is read before the viewer is shown.
    QCOMPARE(toQt(factory.state().takeLog()),
             (QStringList{"Create viewer application", "Create document", "Open /docs/report.pdf",
                          "GetNumPages", "ShowViewer"}));
    const auto& record = session.record();
    QCOMPARE(record.FullPath, std::string("/docs/report.pdf"));
    QCOMPARE(record.FileName, std::string("report.pdf"));
    QCOMPARE(record.DocState, std::string());
    QCOMPARE(record.PageCount, std::int16_t(12));

    // A second open after a close starts from an emptied record with new objects.
    session.closeWithoutAsking();
    QCOMPARE(session.record().DocState, std::string("Closed"));
    // Zero pages is no failure to open. It also differs from the 12 of the first document, so a
    // count left over from that one would show.
    factory.state().setPages(0);
    // Drops the calls of the close, so that the front of the log below is the first call of the
    // second open.
    factory.state().takeLog();
    QVERIFY(session.open("/docs/empty.pdf").opened);
    QCOMPARE(session.record().PageCount, std::int16_t(0));
    QCOMPARE(session.record().DocState, std::string());
    QCOMPARE(factory.state().log.front(), std::string("Create viewer application"));
}

// Each row makes open() fail and lists the calls made up to that point, so the log shows that
// nothing further was tried after the failure.
void tst_Session::openFailures_data()
{
    QTest::addColumn<QString>("failCreate");
    QTest::addColumn<QString>("openError");
    QTest::addColumn<long>("pages");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("log");

    // The calls of an open that gets as far as opening the file. A failure to create the document
    // stops one call earlier, hence mid(0, 2) in its row.
    const QStringList made = {"Create viewer application", "Create document",
                              "Open /docs/report.pdf"};
    QTest::newRow("no viewer") << "viewer application"
                               << "" << 3L << "the viewer cannot be started"
                               << QStringList{"Create viewer application"};
    QTest::newRow("no document") << "document"
                                 << "" << 3L << "no document can be made" << made.mid(0, 2);
    QTest::newRow("not a PDF") << ""
                               << "report.pdf is not a PDF file" << 3L
                               << "report.pdf is not a PDF file" << made;
    QTest::newRow("password") << ""
                              << "report.pdf is protected by a password" << 3L
                              << "report.pdf is protected by a password" << made;
    // 32768 is one more than a 16-bit signed page count can hold, which is why the column is long.
    // Here the file did open before it was refused, so the log must end with "Close".
    QTest::newRow("too many pages")
        << ""
        << "" << 32768L
        << "report.pdf has more than 32,767 pages (32768), the most a run can number"
        << made + QStringList{"GetNumPages", "Close"};
}

void tst_Session::openFailures()
{
    QFETCH(QString, failCreate);
    QFETCH(QString, openError);
    QFETCH(long, pages);
    QFETCH(QString, error);
    QFETCH(QStringList, log);

    fakes::FakeObjectFactory factory;
    auto& state = factory.state();
    // Rows that fail at a later step leave this column empty, and then no creation is made to
    // fail.
    if (!failCreate.isEmpty()) {
        state.failCreate.insert(failCreate.toStdString());
    }
    state.openError = openError.toStdString();
    state.numPages = pages;
    batch::Session session(factory, nullptr);

    const auto result = session.open("/docs/report.pdf");
    QVERIFY(!result.opened);
    QCOMPARE(QString::fromStdString(result.error), error);
    // Taking the log here also empties it, so the last check of this test sees just what the
    // refused close did.
    QCOMPARE(toQt(state.takeLog()), log);
    // The error text carries no prefix of its own; errorStatus() puts "Status: Err: " in front of
    // it.
    QCOMPARE(QString::fromStdString(batch::errorStatus(result.error)), "Status: Err: " + error);

    // Nothing is left half open: no close asks to save, no run starts.
    QVERIFY(!session.documentOpen());
    QVERIFY(!session.objects().ViewerApp);
    // The path is recorded even though the open failed, while the page count stays 0, also for the
    // document refused for having 32768 pages.
    QCOMPARE(session.record().FullPath, std::string("/docs/report.pdf"));
    QCOMPARE(session.record().PageCount, std::int16_t(0));
    ScriptedClose prompts;
    QVERIFY(!session.CloseDocument(prompts));
    QVERIFY(prompts.asked.isEmpty());
    QVERIFY(state.log.empty());
}

// show() returns an error text or nullopt. nullopt covers both a view that opened and a session
// with nothing to show, so the log is needed to tell the two apart.
void tst_Session::show()
{
    fakes::FakeObjectFactory factory;
    batch::Session session(factory, nullptr);
    QCOMPARE(session.show(), std::nullopt); // before any open: nothing happens
    QVERIFY(factory.state().log.empty());

    // The path has two leading spaces and one trailing space. With one separator on each side, the
    // log entry below therefore has three spaces before the path and two after it.
    QVERIFY(session.open("  /docs/report.pdf ").opened);
    factory.state().takeLog();
    QCOMPARE(session.show(), std::nullopt);
    // The path goes to the view exactly as chosen: names may begin or end with spaces.
    QCOMPARE(toQt(factory.state().takeLog()),
             (QStringList{"Create document view", "OpenView   /docs/report.pdf  Forms Automation",
                          "ShowViewer", "ViewerWindowState 1"}));

    // With the document still open, a view that fails to open comes back as an error text.
    factory.state().openViewFails = true;
    QCOMPARE(session.show(), std::optional<std::string>("the view could not be opened"));

    session.closeWithoutAsking();
    factory.state().takeLog();
    QCOMPARE(session.show(), std::nullopt); // after a close: nothing happens
    QVERIFY(factory.state().log.empty());
}

// The saved column is what CloseDocument() returns: true just when a file was written. Answering
// no, cancelling the dialog and giving up after an error all give false, yet the document is
// closed in each of these cases.
void tst_Session::close_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("targets");    // "" for a cancelled dialog
    QTest::addColumn<QStringList>("saveErrors"); // one per save attempt, "" for success
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("saves");

    // Title and text joined with " | ", the way ScriptedClose records a question.
    const QString question = "Save PDF? | Do you wish to save?";
    const QString full = "The PDF was not saved: /out/a.pdf: disk full";
    QTest::newRow("no") << false << QStringList() << QStringList() << false << QStringList{question}
                        << QStringList();
    QTest::newRow("yes, dialog cancelled") << true << QStringList{""} << QStringList() << false
                                           << QStringList{question, "save dialog"} << QStringList();
    QTest::newRow("yes, saved") << true << QStringList{"/out/a.pdf"} << QStringList{""} << true
                                << QStringList{question, "save dialog"}
                                << QStringList{"Save 33 /out/a.pdf"};
    // The first target fails with "disk full", the message is shown and the dialog opens again;
    // the second target succeeds. The yes/no question is not repeated.
    QTest::newRow("save fails, then succeeds")
        << true << QStringList{"/out/a.pdf", "/out/b.pdf"}
        << QStringList{"/out/a.pdf: disk full", ""} << true
        << QStringList{question, "save dialog", full, "save dialog"}
        << QStringList{"Save 33 /out/a.pdf", "Save 33 /out/b.pdf"};
    // The second dialog is cancelled, so there are two dialogs but one save call, and the result
    // is false.
    QTest::newRow("save fails, then the user gives up")
        << true << QStringList{"/out/a.pdf", ""} << QStringList{"/out/a.pdf: disk full"} << false
        << QStringList{question, "save dialog", full, "save dialog"}
        << QStringList{"Save 33 /out/a.pdf"};
}

void tst_Session::close()
{
    QFETCH(bool, yes);
    QFETCH(QStringList, targets);
    QFETCH(QStringList, saveErrors);
    QFETCH(bool, saved);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, saves);

    fakes::FakeObjectFactory factory;
    batch::Session session(factory, nullptr);
    QVERIFY(session.open("/docs/report.pdf").opened);
    // Leaves out the calls made by open(), so the comparison below starts with the first save or
    // close.
    factory.state().takeLog();

    // The fake's save error is switched between attempts through the save dialog's answers.
    class Prompts : public ScriptedClose {
    public:
        std::optional<std::string> saveFileName() override
        {
            // The base class records the question and takes the next target first. A cancelled
            // dialog leads to no save, so it must not use up an entry of errors, or the later
            // entries would shift to the wrong attempt.
            auto target = ScriptedClose::saveFileName();
            if (target && !errors.empty()) {
                // Set before the target is returned, so it is in place when the session tries that
                // save.
                state->saveError = errors.front().toStdString();
                errors.pop_front();
            }
            return target;
        }
        // Not owned. It must be set before the close, because saveFileName() writes through it.
        fakes::FakeState* state = nullptr;
        QStringList errors;
    } prompts;
    prompts.yes = yes;
    prompts.state = &factory.state();
    prompts.errors = saveErrors;
    for (const QString& target : targets) {
        // The table holds plain strings, so an empty one stands for a cancelled dialog and becomes
        // nullopt here.
        prompts.targets.push_back(target.isEmpty() ? std::nullopt
                                                   : std::optional(target.toStdString()));
    }

    QCOMPARE(session.CloseDocument(prompts), saved);
    QCOMPARE(prompts.asked, asked);
    // No view was opened, so there is none to close.
    QCOMPARE(toQt(factory.state().takeLog()), saves + QStringList({"Close", "ExitViewer"}));
    QCOMPARE(session.record().DocState, std::string("Closed"));
    QVERIFY(!session.documentOpen());
    // The session must let go of its objects as well as call their close functions.
    QVERIFY(!session.objects().PdfDoc && !session.objects().ViewerDoc &&
            !session.objects().ViewerApp);
    // The path outlives the close, so the record still tells which document it was.
    QCOMPARE(session.record().FullPath, std::string("/docs/report.pdf"));
}

void tst_Session::closeAfterRunClosesItsView()
{
    fakes::FakeObjectFactory factory;
    factory.state().setPages(1);
    batch::Session session(factory, nullptr);
    QVERIFY(session.open("/docs/report.pdf").opened);
    batch::RunInputs in;
    in.operation = 0;
    in.xUnits = in.yUnits = {1, 2};
    in.xDirection = in.yDirection = {0, 0};
    RecordingRun recorder;
    // The run has to complete first: it leaves page and field objects in the session, whose
    // release is checked below.
    QCOMPARE(recorder.run(session, in).result, batch::RunResult::Completed);
    factory.state().takeLog();

    // Every step is attempted even when one fails, and the release order holds.
    factory.state().failCall = "Close";
    // Weak pointers do not keep the objects alive, so expired() shows that the last owner has let
    // go.
    std::weak_ptr<automation::DocumentView> view = session.objects().ViewerDoc;
    std::weak_ptr<automation::Page> page = session.objects().PdfPage;
    std::weak_ptr<automation::Fields> fields = session.objects().FieldCollection;
    // Without this check, pointers that were empty from the start would pass as released.
    QVERIFY(!page.expired() && !fields.expired());
    session.closeWithoutAsking();
    // "Close" is logged although it fails, and the view and the viewer are still closed after it,
    // in this order.
    QCOMPARE(toQt(factory.state().takeLog()), (QStringList{"Close", "CloseView -1", "ExitViewer"}));
    QVERIFY(view.expired());
    // The run's page and field objects hold the document too: they go with it.
    QVERIFY(page.expired());
    QVERIFY(fields.expired());
    QVERIFY(!session.documentOpen());
}

void tst_Session::nothingToClose()
{
    fakes::FakeObjectFactory factory;
    batch::Session session(factory, nullptr);
    ScriptedClose prompts;
    // Yes is scripted so that a close which wrongly went ahead would go on to the save dialog and
    // leave more entries in asked.
    prompts.yes = true;
    QVERIFY(!session.CloseDocument(prompts)); // never opened: nothing asked
    // Saving with no open document reports failure.
    QVERIFY(!session.save("/out/a.pdf").saved);

    QVERIFY(session.open("/docs/report.pdf").opened);
    QVERIFY(!session.CloseDocument(prompts)); // the save dialog is cancelled
    // The two entries are the yes/no question and the save dialog. The count must be the same
    // after the next close.
    QCOMPARE(prompts.asked.size(), 2);
    factory.state().takeLog();
    // The cancelled dialog did not keep the document open, so this second close finds nothing to
    // do.
    QVERIFY(!session.CloseDocument(prompts)); // closed already: nothing asked, nothing called
    QCOMPARE(prompts.asked.size(), 2);
    QVERIFY(factory.state().log.empty());
}

// Makes a main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_Session)
#include "tst_session.moc"
