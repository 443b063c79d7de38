// SPDX-License-Identifier: Apache-2.0
#include "batch/BatchRun.h"
#include "batch/Operation.h"
#include "batch/Session.h"

#include "FakeAutomation.h"
#include "RecordingRun.h"
#include "units/ScaleNumeric.h"

#include <QRegularExpression>
#include <QSizeF>
#include <QTest>

#include <memory>

using batch::BatchOperation;
using batch::RunInputs;
using batch::RunResult;

namespace {

// The three operations differ in ways the tests below rely on. Page numbers add text fields and
// put no question of their own; main links add buttons after asking for a target page and a
// caption; print links add buttons with a fixed caption. The bar of page numbers and main links
// ends at one less than the number of pages, that of print links at the number of pages.
constexpr auto kPageNumbers = BatchOperation::InsertPageNumbers;
constexpr auto kMainLink = BatchOperation::InsertMainLink;
constexpr auto kPrintLink = BatchOperation::InsertPrintLink;

// The row of operation in the operation list.
int rowOf(BatchOperation operation)
{
    // RunInputs names the operation by its row in the list, so the tests look the row up and keep
    // working when the list is reordered. The parameter hides the function of the same name, hence
    // the qualified call.
    return batch::operation(operation).row();
}

// The window's inputs with every list chosen: 18 points from the left and from the bottom.
RunInputs ready(BatchOperation operation, const char* from, const char* to)
{
    // From and To stay text, as the run parses them itself; that lets a test pass "3x" or "0".
    // fromToSelected keeps its default here, and a test that gives a page list has to set it to
    // false as well as fill in pagesText.
    RunInputs in;
    in.operation = rowOf(operation);
    in.fromText = from;
    in.toText = to;
    in.xAmountText = "18";
    in.xUnits = {1, 2};
    // A choice whose row is -1 stands for nothing selected. For the X direction the tests use {0,
    // 0} for left, {1, 1} for right and {2, 2} for centred; for the Y direction {1, 0} is from the
    // bottom and {0, 1} from the top, so the two numbers of a pair must not be swapped.
    in.xDirection = {0, 0};
    in.yAmountText = "18";
    in.yUnits = {1, 2};
    in.yDirection = {1, 0};
    return in;
}

// A session with /docs/report.pdf open on pages of 612 x 792 points, its log cleared.
struct Opened {
    explicit Opened(int pages = 3)
        : session(factory, [] { return std::make_unique<units::ScaleNumeric>(); })
    {
        factory.state().setPages(pages);
        const auto result = session.open("/docs/report.pdf");
        if (!result.opened) {
            // qFatal ends the whole program. A QVERIFY here would only leave the constructor, and
            // the test would go on with a session that has no document.
            qFatal("the fake document did not open");
        }
        // Drops what opening the document logged, so that the logs compared below begin with the
        // run's own first call.
        factory.state().takeLog();
    }
    // Takes the log rather than reading it: a second call returns only what was logged since the
    // first. A test that checks the log more than once therefore keeps it in a local variable.
    QStringList log() { return toQt(factory.state().takeLog()); }

    // The session is constructed with the factory, and members are built in the order of their
    // declaration, so the factory has to stay first. It is then also destroyed last.
    fakes::FakeObjectFactory factory;
    batch::Session session;
};

// What a run calls once its input checks have passed and before it asks about the document's
// warnings. textFont uses the length of this list to find where the later calls begin, and
// viewCannotOpen spells out the first three entries itself, so a change here has to be carried
// over there.
const QStringList kRunStart = {"HideViewer",
                               "Create document view",
                               "OpenView /docs/report.pdf Forms Automation",
                               "Create forms server",
                               "GetFields",
                               "GetDocument",
                               "GetPageView"};

QStringList pageVisit(int index)
{
    // The index counts from 0, so page 2 is pageVisit(1). A completed run visits each of its pages
    // twice: once to work out where the field goes, before any field is added, and again just
    // before adding that page's field.
    return {"GoToPage " + QString::number(index), "GetPageView", "GetPage", "GetPageSize"};
}

QStringList buttonCalls(const QString& caption, const QString& script)
{
    // The caption is set for N, D and R alike, and the script comes last. The call order tests
    // compare this list entry by entry, so a changed order in the way buttons are decorated shows
    // up there even when the button ends up the same.
    return {"SetFieldFlag1 0",
            "SetFieldFlag2 0",
            "SetFieldFlag3 0",
            "SetTextSize 12",
            "SetFieldColour1 T 0 0 0 0",
            "SetFieldColour2 RGB 0 0 0 0",
            "SetButtonCaption N " + caption,
            "SetButtonCaption D " + caption,
            "SetButtonCaption R " + caption,
            "SetHighlight none",
            "SetScriptAction up " + script};
}

} // namespace

// Lets a test table hold these types in its columns and QFETCH read them back. The macro
// specialises a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(BatchOperation)
Q_DECLARE_METATYPE(RunResult)

class tst_BatchRun : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the slot of the same name plus _data, and runs the first once for
    // every row the second adds. The tests build their own session and recorder in the function
    // body, so rows share no state and can be run alone or in another order.
    void checks_data();
    void checks();
    void checkMessages_data();
    void checkMessages();
    void pageNumbersCallOrder();
    void linkCallOrder_data();
    void linkCallOrder();
    void progress_data();
    void progress();
    void statusWrittenOnlyWhenChanged();
    void percentRounding_data();
    void percentRounding();
    void tocPageAnswers_data();
    void tocPageAnswers();
    void prompts_data();
    void prompts();
    void documentWarnings_data();
    void documentWarnings();
    void pageList_data();
    void pageList();
    void pageListRun_data();
    void pageListRun();
    void stops_data();
    void stops();
    void viewCannotOpen();
    void failures_data();
    void failures();
    void noDocument();
    void widestTextSizesTheRun_data();
    void widestTextSizesTheRun();
    void offPage_data();
    void offPage();
    void userFieldUnderOurName();
    void textFont();
};

void tst_BatchRun::checks_data()
{
    // The field column names the inputs to change, joined by "+", and every text input named gets
    // the same value. For units and directions the value is ignored and the selection is cleared
    // instead. A row that breaks two inputs at once, such as "xAmount+xUnits" with "-2", shows by
    // its status which check comes first.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("status");

    QTest::newRow("all pass") << ""
                              << ""
                              << "Status: Ready";
    // To is 0 here, yet the message is about the order of From and To, not about pages starting at
    // 1; that text is what a From of 0 gets.
    QTest::newRow("To below From") << "to"
                                   << "0"
                                   << "Status: Err: Check Page Number: To is 0, before From (1)";
    // The checks read only the number a text starts with, so "3x" counts as 3 and passes. The
    // failures test gives the same text to a whole run and sees it stop later, when To is read
    // strictly.
    QTest::newRow("To by leading number") << "to"
                                          << "3x"
                                          << "Status: Ready";
    QTest::newRow("To 2x passes") << "to"
                                  << "2x"
                                  << "Status: Ready";
    QTest::newRow("To empty reads 0")
        << "to"
        << ""
        << "Status: Err: Check Page Number: To is empty; give a page from 1 to 3";
    // The range must lie in the document's three pages.
    QTest::newRow("From below 1") << "from"
                                  << "0"
                                  << "Status: Err: Check Page Number: From is 0; pages start at 1";
    QTest::newRow("To beyond the page count")
        << "to"
        << "4"
        << "Status: Err: Check Page Number: To is 4, past the last page: report.pdf has 3 pages";
    QTest::newRow("To beyond by a fraction")
        << "to"
        << "3.5"
        << "Status: Err: Check Page Number: To is 3.5, past the last page: report.pdf has 3 pages";
    QTest::newRow("To beyond 16 bits")
        << "to"
        << "40000"
        << "Status: Err: Check Page Number: To is 40000, past the last page: report.pdf has 3 "
           "pages";
    // With the page list option From and To are not read: the list is.
    QTest::newRow("page list") << "pages"
                               << "3, 1"
                               << "Status: Ready";
    QTest::newRow("page list, From and To ignored") << "pages+from"
                                                    << "2"
                                                    << "Status: Ready";
    QTest::newRow("empty page list")
        << "pages"
        << ""
        << "Status: Err: Check Page Number: Pages is empty; list pages such as 1,3,5-9";
    QTest::newRow("page list beyond the page count")
        << "pages"
        << "1,4"
        << "Status: Err: Check Page Number: 4 in Pages is past the last page: report.pdf has 3 "
           "pages";
    QTest::newRow("page list malformed")
        << "pages"
        << "1;2"
        << "Status: Err: Check Page Number: \"1;2\" in Pages is not a page number";
    QTest::newRow("negative X amount")
        << "xAmount"
        << "-1"
        << "Status: Err: Check X Amount: X amount is -1; it must be 0 or more";
    QTest::newRow("X amount 1cm passes") << "xAmount"
                                         << "1cm"
                                         << "Status: Ready";
    QTest::newRow("no X units") << "xUnits"
                                << ""
                                << "Status: Err: Check X Units: no unit is selected";
    // The amount is checked before the units.
    QTest::newRow("negative X amount, no X units")
        << "xAmount+xUnits"
        << "-2"
        << "Status: Err: Check X Amount: X amount is -2; it must be 0 or more";
    QTest::newRow("no X direction") << "xDirection"
                                    << ""
                                    << "Status: Err: Check X Direction: no edge is selected";
    QTest::newRow("negative Y amount")
        << "yAmount"
        << "-0.5"
        << "Status: Err: Check Y Amount: Y amount is -0.5; it must be 0 or more";
    QTest::newRow("no Y units") << "yUnits"
                                << ""
                                << "Status: Err: Check Y Units: no unit is selected";
    QTest::newRow("no Y direction") << "yDirection"
                                    << ""
                                    << "Status: Err: Check Y Direction: no edge is selected";
    // The 9 goes into From and the Y direction is cleared, so both checks would fail; the page
    // range is reported, as it is checked first.
    QTest::newRow("page range before Y direction")
        << "from+yDirection"
        << "9"
        << "Status: Err: Check Page Number: From is 9, past the last page: report.pdf has 3 pages";
}

void tst_BatchRun::checks()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, status);

    // Starts from inputs that pass every check, so the row's change is the only reason for a
    // failure. An empty field column splits into no names and leaves the inputs as they are.
    RunInputs in = ready(kPageNumbers, "1", "3");
    const std::string text = value.toStdString();
    for (const QString& name : field.split('+', Qt::SkipEmptyParts)) {
        if (name == "pages") {
            in.fromToSelected = false;
            in.pagesText = text;
        } else if (name == "from") {
            in.fromText = text;
        } else if (name == "to") {
            in.toText = text;
        } else if (name == "xAmount") {
            in.xAmountText = text;
        } else if (name == "yAmount") {
            in.yAmountText = text;
        } else if (name == "xUnits") {
            in.xUnits.row = -1;
        } else if (name == "xDirection") {
            in.xDirection.row = -1;
        } else if (name == "yUnits") {
            in.yUnits.row = -1;
        } else if (name == "yDirection") {
            in.yDirection.row = -1;
        }
    }

    RecordingRun checks;
    // The check reports twice: by its return value, and on the status line through the progress
    // model. The line is first reset to "Status: " and then gets the result, so exactly two texts
    // are expected whether the inputs pass or fail.
    QCOMPARE(batch::ValidateInputs(in, 3, "report.pdf", checks.progress),
             status == "Status: Ready");
    QCOMPARE(checks.statuses, (QStringList{"Status: ", status}));

    // A failed check stops the run before anything is touched: no viewer call at all.
    if (status != "Status: Ready") {
        // The same inputs go through a whole run on a fresh document, which must end with the same
        // status text. The outcome's message is that text without the leading "Status: ". The
        // empty log shows that not even the viewer was hidden.
        Opened opened;
        RecordingRun recorder;
        const auto outcome = recorder.run(opened.session, in);
        QCOMPARE(outcome.result, RunResult::ChecksFailed);
        QCOMPARE("Status: " + QString::fromStdString(outcome.message), status);
        QCOMPARE(opened.log(), QStringList());
        QCOMPARE(recorder.statuses, (QStringList{"Status: ", status}));
    }
}

void tst_BatchRun::checkMessages_data()
{
    QTest::addColumn<BatchOperation>("operation");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("list"); // the page list in place of From and To; "" for none
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<bool>("commandLine"); // the inputs named as the options
    QTest::addColumn<QString>("message");

    const QString check = "Err: Check Page Number: ";
    QTest::newRow("main link on a 1-page document, command line")
        << kMainLink << "2"
        << "1"
        << "" << 1 << true
        << check + "report.pdf has 1 page; Main links start at page 2 (give --from 1 to "
                   "include it)";
    QTest::newRow("main link on a 1-page document, window")
        << kMainLink << "2"
        << "1"
        << "" << 1 << false
        << check + "report.pdf has 1 page; Main links start at page 2 (set From to 1 to "
                   "include it)";
    // Both From past the last page and To before From hold here. The message names From's position
    // in the document, so that is looked at before the order of the two.
    QTest::newRow("From past the last page")
        << kPageNumbers << "5"
        << "3"
        << "" << 3 << true << check + "--from is 5, past the last page: report.pdf has 3 pages";
    QTest::newRow("To past the last page")
        << kPrintLink << "1"
        << "4"
        << "" << 3 << true << check + "--to is 4, past the last page: report.pdf has 3 pages";
    QTest::newRow("From 0") << kPageNumbers << "0"
                            << "3"
                            << "" << 3 << true << check + "--from is 0; pages start at 1";
    QTest::newRow("no pages") << kPageNumbers << "1"
                              << "0"
                              << "" << 0 << true << check + "report.pdf has no pages";
    // With no pages at all the plain message wins over the one about main links starting at page
    // 2, and the next row shows the same for a page list.
    QTest::newRow("no pages, main link") << kMainLink << "2"
                                         << "0"
                                         << "" << 0 << true << check + "report.pdf has no pages";
    QTest::newRow("no pages, page list") << kPageNumbers << "1"
                                         << "1"
                                         << "1" << 0 << false << check + "report.pdf has no pages";
    QTest::newRow("listed page past the last")
        << kPageNumbers << "1"
        << "1"
        << "1,99" << 3 << true
        << check + "99 in --pages is past the last page: report.pdf has 3 pages";
    // A listed number is reported by its value, so "0009" comes out as 9. Text that cannot be read
    // as a page or a range is quoted as it was typed, as "2-x" is in the last row.
    QTest::newRow("listed range past the last")
        << kPageNumbers << "1"
        << "1"
        << "1,2-0009" << 3 << true
        << check + "9 in --pages is past the last page: report.pdf has 3 pages";
    QTest::newRow("listed page 0")
        << kPageNumbers << "1"
        << "1"
        << "0,1" << 3 << false << check + "0 in Pages is not a page: pages start at 1";
    QTest::newRow("empty item") << kPageNumbers << "1"
                                << "1"
                                << "1,,3" << 3 << true << check + "item 2 of --pages is empty";
    QTest::newRow("range with a letter")
        << kPageNumbers << "1"
        << "1"
        << "1, 2-x" << 3 << true
        << check + "\"2-x\" in --pages is not a page number or a range of pages";
}

// Each failed check says, after the check's own text, what is wrong and what the document has,
// naming the inputs as the window or the command line does.
void tst_BatchRun::checkMessages()
{
    QFETCH(BatchOperation, operation);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, list);
    QFETCH(int, pageCount);
    QFETCH(bool, commandLine);
    QFETCH(QString, message);

    RunInputs in = ready(operation, from.toUtf8().constData(), to.toUtf8().constData());
    // An empty list column means that From and To are in force. An empty page list can therefore
    // not be expressed in this table; the checks test has a row for it.
    if (!list.isEmpty()) {
        in.fromToSelected = false;
        in.pagesText = list.toStdString();
    }
    if (commandLine) {
        // Replaces the window's labels in the messages. The last entry is not a name but the start
        // of a piece of advice, completed by the page: "give --from " becomes "give --from 1 to
        // include it", where the window's inputs give "set From to 1 to include it". The space at
        // its end is needed.
        in.names = {"--from", "--to", "--pages", "--x", "--y", "give --from "};
    }
    // Calls the check directly, without a session or a status line, so any page count can be
    // tried, 0 included. A result without a value becomes an empty string in the comparison.
    const auto failed = batch::firstFailingCheck(in, pageCount, "report.pdf");
    QCOMPARE(failed ? QString::fromStdString(*failed) : QString(), message);
}

void tst_BatchRun::pageNumbersCallOrder()
{
    // Pages 2 to 3 of a 3-page document, centred horizontally so the alignment is "center".
    Opened opened;
    RunInputs in = ready(kPageNumbers, "2", "3");
    // Centring ignores the X amount of 18: the field is 70 points wide around the middle of the
    // page at 306, so it runs from 271 to 341. It is 14 points high and starts 18 above the
    // bottom, so it runs from 18 to 32.
    in.xDirection = {2, 2};
    RecordingRun recorder;
    const auto outcome = recorder.run(opened.session, in);
    QCOMPARE(outcome.result, RunResult::Completed);
    QCOMPARE(outcome.fieldsAdded, 2);

    // The document's warnings, then the page count once before the pages, for the width of the
    // widest text; every page is placed once before the first field.
    QStringList expected = kRunStart;
    expected << "documentWarnings text"
             << "GetNumPages" << pageVisit(1) << pageVisit(2);
    // i is the page index from 0, which also ends the field name, while the text shown counts from
    // 1: page 2 gets the field Page.1 with "Page 2 of 3". The log lists a text field's corners as
    // right, top, left, bottom. arg replaces both places of %1, and the page count is read anew
    // for every value.
    for (int i : {1, 2}) {
        expected << pageVisit(i) << QString("AddField Page.%1 text %1 341 32 271 18").arg(i)
                 << "SetAlignment center"
                 << "SetTextSize 10"
                 << "GetNumPages" << QString("SetValue Page %1 of 3").arg(i + 1);
    }
    expected << "GoToPage 0";
    QCOMPARE(opened.log(), expected);
    QCOMPARE(recorder.statuses.last(), QString("Status: 100% Completed"));
    QVERIFY(recorder.asked.isEmpty());
    QCOMPARE(opened.session.record().DocState, std::string());
}

void tst_BatchRun::linkCallOrder_data()
{
    QTest::addColumn<BatchOperation>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("script");
    // The calls between the run's start and the first page visit. For the main link the page count
    // is read between the two warning calls, as the answer about the target page is judged against
    // it; the print link asks nothing and needs neither that nor a second warning call.
    QTest::addColumn<QStringList>("prompts");

    // The warnings are asked with the caption where the operation fixes it, else again once it
    // is answered.
    QTest::newRow("main link") << kMainLink << "Main"
                               << "TOC"
                               << "this.pageNum=1;"
                               << QStringList{"documentWarnings javaScript button", "GetNumPages",
                                              "documentWarnings button \"TOC\""};
    QTest::newRow("print link") << kPrintLink << "Print"
                                << "[Print]"
                                << "this.print(false,this.pageNum,this.pageNum, false);"
                                << QStringList{"documentWarnings javaScript button \"[Print]\""};
}

void tst_BatchRun::linkCallOrder()
{
    QFETCH(BatchOperation, operation);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, script);
    QFETCH(QStringList, prompts);

    Opened opened;
    RunInputs in = ready(operation, "2", "3");
    in.xDirection = {1, 1}; // from the right: a button is 40 points wide from any edge
    in.yDirection = {0, 1}; // from the top: top below bottom
    RecordingRun recorder;
    if (operation == kMainLink) {
        // Only the main link takes answers. They are not queued for the print link, since
        // RecordingRun fails a test that ends with answers left over.
        recorder.answers = {"1", "TOC"};
    }
    const auto outcome = recorder.run(opened.session, in);
    QCOMPARE(outcome.result, RunResult::Completed);

    QStringList expected = kRunStart;
    expected << prompts << pageVisit(1) << pageVisit(2);
    // With 18 points from the right and from the top of a 612 by 792 page, the button's right edge
    // is at 594 and its top at 774. It is 40 wide and 14 high, which gives 554 and 760 for the
    // other two. Unlike the text field above, a button is logged as left, bottom, right, top.
    for (int i : {1, 2}) {
        expected << pageVisit(i)
                 << QString("AddField %1.%2 button %2 554 760 594 774").arg(name).arg(i)
                 << buttonCalls(caption, script);
    }
    expected << "GoToPage 0";
    QCOMPARE(opened.log(), expected);
}

void tst_BatchRun::progress_data()
{
    QTest::addColumn<BatchOperation>("operation");
    QTest::addColumn<int>("pages");
    // The bar's upper end is the number of pages less one for page numbers and the number of pages
    // for print links. One page of page numbers thus has a range from 0 to 0, and the run must
    // still finish at 100 rather than divide by it.
    QTest::addColumn<float>("maximum");
    QTest::addColumn<QStringList>("percentages");

    QTest::newRow("numbers 1 page") << kPageNumbers << 1 << 0.0f << QStringList{"100"};
    QTest::newRow("numbers 2 pages") << kPageNumbers << 2 << 1.0f << QStringList{"100"};
    QTest::newRow("numbers 3 pages") << kPageNumbers << 3 << 2.0f << QStringList{"50", "100"};
    QTest::newRow("numbers 4 pages") << kPageNumbers << 4 << 3.0f << QStringList{"33", "67", "100"};
    QTest::newRow("numbers 5 pages")
        << kPageNumbers << 5 << 4.0f << QStringList{"25", "50", "75", "100"};
    QTest::newRow("print 1 page") << kPrintLink << 1 << 1.0f << QStringList{"100"};
    QTest::newRow("print 2 pages") << kPrintLink << 2 << 2.0f << QStringList{"50", "100"};
    QTest::newRow("print 3 pages") << kPrintLink << 3 << 3.0f << QStringList{"33", "67", "100"};
    // The first step of a long run rounds to 0: "Status: " directly followed by "%".
    QTest::newRow("print 250 pages") << kPrintLink << 250 << 250.0f << QStringList();
}

void tst_BatchRun::progress()
{
    QFETCH(BatchOperation, operation);
    QFETCH(int, pages);
    QFETCH(float, maximum);
    QFETCH(QStringList, percentages);

    Opened opened(pages);
    RecordingRun recorder(0, 100, 7); // the bar as an earlier run left it
    const auto outcome =
        recorder.run(opened.session, ready(operation, "1", std::to_string(pages).c_str()));
    QCOMPARE(outcome.result, RunResult::Completed);
    QCOMPARE(outcome.fieldsAdded, pages);
    QCOMPARE(recorder.progress.minimum(), 0.0f);
    QCOMPARE(recorder.progress.maximum(), maximum);
    QCOMPARE(recorder.progress.value(), maximum); // the bar ends full and keeps its value

    // The range is set first, the value still as it was; then the value goes back to 0 and
    // moves one step at a time.
    QStringList bars{RecordingRun::bar(0, maximum, 7)};
    // For three pages of page numbers the list is "0-2 7", "0-2 0", "0-2 1", "0-2 2". With a
    // maximum of 0 the loop runs once and only the reset to 0 follows the new range.
    for (int value = 0; value <= static_cast<int>(maximum); ++value) {
        bars << RecordingRun::bar(0, maximum, static_cast<float>(value));
    }
    QCOMPARE(recorder.bars, bars);
    // A hundred percentages would be unwieldy in the table, so the row for 250 pages leaves the
    // column empty and only the start is compared here. One page of 250 is 0.4 percent, which
    // rounds to 0 and is written without a number.
    if (pages == 250) {
        QCOMPARE(recorder.statuses.mid(0, 3),
                 (QStringList{"Status: ", "Status: Ready", "Status: % Completed"}));
    } else {
        QCOMPARE(recorder.percentages(), percentages);
    }
    QCOMPARE(recorder.statuses.last(), QString("Status: 100% Completed"));
}

void tst_BatchRun::statusWrittenOnlyWhenChanged()
{
    // 250 print links: the percentage changes every two or three pages, and the status line is
    // written only then; the bar is written on every page, as its value changes every page.
    Opened opened(250);
    // The recorder's bar starts with the range and the value that the run is about to set. Setting
    // them changes nothing, so the first bar to be shown is the one for value 1.
    RecordingRun recorder(0, 250, 0); // the bar already shows this range and value
    recorder.run(opened.session, ready(kPrintLink, "1", "250"));
    QStringList bars;
    for (int value = 1; value <= 250; ++value) {
        bars << RecordingRun::bar(0, 250, static_cast<float>(value));
    }
    QCOMPARE(recorder.bars, bars); // neither the range nor the value 0 is shown again
    // Compares neighbours only: a text may come back later, but writing the same one twice in a
    // row would mean that the line was written without a change.
    for (qsizetype i = 1; i < recorder.statuses.size(); ++i) {
        QVERIFY2(recorder.statuses[i] != recorder.statuses[i - 1],
                 qPrintable(recorder.statuses[i]));
    }
    // Each page adds 0.4 percent: page 1 rounds to 0, page 2 (0.8) to 1, page 3 (1.2) to 1 again
    // and is not written, page 4 (1.6) to 2. As a step is smaller than 1, no whole percentage from
    // 1 to 100 is skipped, and each is written once.
    QCOMPARE(recorder.statuses.size(), 2 + 1 + 100); // checks, "%" (0), then 1 to 100
}

void tst_BatchRun::percentRounding_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("maximum");
    QTest::addColumn<QString>("percent");

    // Halves go away from zero; a percentage that comes to 0 is written as nothing.
    QTest::newRow("12.5") << 1.0f << 8.0f << "13";
    QTest::newRow("37.5") << 3.0f << 8.0f << "38";
    // These two rows sit on either side of the limit: 1 of 200 is exactly 0.5 and rounds up to 1,
    // while 1 of 201 is just under 0.5, comes to 0 and gives an empty text.
    QTest::newRow("0.5") << 1.0f << 200.0f << "1";
    QTest::newRow("below 0.5") << 1.0f << 201.0f << "";
    QTest::newRow("whole") << 4.0f << 4.0f << "100";
}

void tst_BatchRun::percentRounding()
{
    QFETCH(float, value);
    QFETCH(float, maximum);
    QFETCH(QString, percent);
    QCOMPARE(QString::fromStdString(batch::progressPercentText(value, maximum)), percent);
}

void tst_BatchRun::tocPageAnswers_data()
{
    // The answer counts pages from 0, so 12 pages allow 0 to 11. No answer, or only blanks, means
    // the first page and is accepted even for a document without pages, where the number 0 itself
    // is refused.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("toc"); // "-" when refused

    QTest::newRow("empty") << "" << 12 << "0";
    QTest::newRow("blanks") << "  " << 12 << "0";
    QTest::newRow("first page") << "0" << 12 << "0";
    QTest::newRow("last page") << "11" << 12 << "11";
    QTest::newRow("surrounding blanks") << " 4 " << 12 << "4";
    QTest::newRow("whole in decimals") << "3.0" << 12 << "3";
    QTest::newRow("beyond the last page") << "12" << 12 << "-";
    QTest::newRow("negative") << "-2" << 12 << "-";
    QTest::newRow("fraction") << "2.5" << 12 << "-";
    QTest::newRow("letters") << "abc" << 12 << "-";
    // The accepted answer ends up inside the button's script, as in "this.pageNum=2;". Anything
    // beyond a number has to be refused, or its text would become part of that script.
    QTest::newRow("script") << "0;app.alert(1)" << 12 << "-";
    QTest::newRow("no pages, a number") << "0" << 0 << "-";
    QTest::newRow("no pages, empty") << "" << 0 << "0";
}

void tst_BatchRun::tocPageAnswers()
{
    QFETCH(QString, answer);
    QFETCH(int, pages);
    QFETCH(QString, toc);

    const auto result = batch::tocPageAnswer(answer.toStdString(), pages);
    // The accepted answer comes back in plain form, not as typed: " 4 " gives "4" and "3.0" gives
    // "3". A refusal gives no value, shown here as "-".
    QCOMPARE(result ? QString::fromStdString(*result) : QString("-"), toc);
}

void tst_BatchRun::prompts_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("refusals");

    QTest::newRow("both cancelled") << QStringList{"", ""} << "this.pageNum=0;"
                                    << "Main" << 0;
    QTest::newRow("answered") << QStringList{"2", "TOC"} << "this.pageNum=2;"
                              << "TOC" << 0;
    // The document has three pages, so only 0 to 2 are taken: "-2", "abc" and "7" are each refused
    // with a message and asked again, "1" is taken, and "Home" then answers the question about the
    // link text.
    QTest::newRow("refused until valid")
        << QStringList{"-2", "abc", "7", "1", "Home"} << "this.pageNum=1;"
        << "Home" << 3;
    // Cancelling after a refusal ends the asking, as an empty answer stands for the first page.
    // The second empty answer leaves the caption at its default, "Main".
    QTest::newRow("refused, then cancelled") << QStringList{"x;", "", ""} << "this.pageNum=0;"
                                             << "Main" << 1;
}

void tst_BatchRun::prompts()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, script);
    QFETCH(QString, caption);
    QFETCH(int, refusals);

    Opened opened(3);
    RecordingRun recorder;
    // The queue must hold exactly as many answers as the run asks for. RecordingRun fails the test
    // both when a question finds the queue empty and when something is left in it at the end.
    for (const QString& answer : answers) {
        recorder.answers.push_back(answer.toStdString());
    }
    const auto outcome = recorder.run(opened.session, ready(kMainLink, "2", "3"));
    QCOMPARE(outcome.result, RunResult::Completed);
    // Gets the page out of the expected script: mid(13) drops "this.pageNum=" and chopped(1) drops
    // the semicolon, so "this.pageNum=2;" leaves "2", which the session must have kept.
    QCOMPARE(QString::fromStdString(opened.session.TocPage()), script.mid(13).chopped(1));

    // The table-of-contents page until an answer is taken, then the link text.
    QStringList expectedQuestions;
    // One question more than there were refusals, since the last one is the one whose answer is
    // taken.
    for (int i = 0; i <= refusals; ++i) {
        expectedQuestions << "tocPage";
    }
    expectedQuestions << "linkText";
    QCOMPARE(recorder.asked, expectedQuestions);
    QCOMPARE(recorder.messages.size(), refusals);
    for (const QString& refusal : recorder.messages) {
        QCOMPARE(refusal, QString("The TOC page must be a whole number from 0 to 2 (0 is the "
                                  "first page)."));
    }

    const QStringList log = opened.log();
    // Pages 2 and 3 each get a button, so the script and each of the three captions must be logged
    // twice.
    QCOMPARE(log.count("SetScriptAction up " + script), 2);
    for (const char* face : {"N", "D", "R"}) {
        QCOMPARE(log.count(QString("SetButtonCaption %1 %2").arg(face, caption)), 2);
    }
}

void tst_BatchRun::documentWarnings_data()
{
    QTest::addColumn<BatchOperation>("operation");
    QTest::addColumn<QStringList>("warnings"); // what the document warns about
    // Holds one letter for each warning that is put to the user, so its length also says how many
    // are shown. With two warnings, "n" means that the second is not shown at all.
    QTest::addColumn<QString>("goOn");         // the answers, y or n, in turn
    QTest::addColumn<bool>("refused");         // the document refuses the fields
    QTest::addColumn<QString>("locked");       // the field name a lock refuses; "" for none
    QTest::addColumn<RunResult>("result");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("captionWarning"); // what the caption "TOC" adds; "" for nothing

    const QStringList one = {"a.pdf claims PDF/A-2B ..."};
    const QStringList two = {"a.pdf claims PDF/A-2B ...", "a.pdf holds an XFA form ..."};
    const QStringList warned = {"proceedDespite"};
    QTest::newRow("none") << kPageNumbers << QStringList() << "" << false << ""
                          << RunResult::Completed << QStringList() << QString();
    QTest::newRow("one, Yes") << kPageNumbers << one << "y" << false << "" << RunResult::Completed
                              << warned << QString();
    QTest::newRow("one, No") << kPageNumbers << one << "n" << false << "" << RunResult::Declined
                             << warned << QString();
    QTest::newRow("two, Yes and Yes")
        << kPrintLink << two << "yy" << false << "" << RunResult::Completed << warned + warned << QString();
    QTest::newRow("two, Yes then No")
        << kPrintLink << two << "yn" << false << "" << RunResult::Declined << warned + warned << QString();
    QTest::newRow("two, No asks no more")
        << kPrintLink << two << "n" << false << "" << RunResult::Declined << warned << QString();
    // The warnings come before the link questions, which a No spares the user.
    QTest::newRow("main link, Yes")
        << kMainLink << one << "y" << false << "" << RunResult::Completed
        << QStringList{"proceedDespite", "tocPage", "linkText"} << QString();
    QTest::newRow("main link, No")
        << kMainLink << one << "n" << false << "" << RunResult::Declined << warned << QString();
    QTest::newRow("refused: nothing asked")
        << kMainLink << one << "" << true << "" << RunResult::Failed << QStringList() << QString();
    // Every name of the run is asked about before the first field: a lock on the last page's
    // field refuses the run with nothing added and nothing asked; a lock on a page outside the
    // run does not matter.
    QTest::newRow("lock on the last page's field")
        << kPageNumbers << one << "" << false << "Page.2" << RunResult::Failed << QStringList() << QString();
    // A caption answered after the warnings is asked about too, once it is known; a warning asked
    // already is not asked again.
    QTest::newRow("main link, the caption's font after the questions")
        << kMainLink << one << "yy" << false << "" << RunResult::Completed
        << QStringList{"proceedDespite", "tocPage", "linkText", "proceedDespite"}
        << "a.pdf claims PDF/A-2B conformance, which forbids fonts that are not embedded ...";
    // This No comes only after both link questions have been answered, and still leaves the
    // document without a new field.
    QTest::newRow("main link, No to the caption's font")
        << kMainLink << one << "yn" << false << "" << RunResult::Declined
        << QStringList{"proceedDespite", "tocPage", "linkText", "proceedDespite"}
        << "a.pdf claims PDF/A-2B conformance, which forbids fonts that are not embedded ...";
    // The caption's warning has the same text as the one already agreed to, so a single "y" is
    // enough and proceedDespite is asked only once.
    QTest::newRow("main link, a warning asked already")
        << kMainLink << one << "y" << false << "" << RunResult::Completed
        << QStringList{"proceedDespite", "tocPage", "linkText"} << one.first();
    QTest::newRow("lock on a page outside the run")
        << kPageNumbers << one << "y" << false << "Page.0" << RunResult::Completed << warned << QString();
}

void tst_BatchRun::documentWarnings()
{
    QFETCH(BatchOperation, operation);
    QFETCH(QStringList, warnings);
    QFETCH(QString, goOn);
    QFETCH(bool, refused);
    QFETCH(QString, locked);
    QFETCH(RunResult, result);
    QFETCH(QStringList, asked);
    QFETCH(QString, captionWarning);

    Opened opened(3);
    auto& state = opened.factory.state();
    if (!captionWarning.isEmpty()) {
        // This warning belongs to the caption, so it can only turn up in the second warning call,
        // after the user has answered "TOC". The first call, made before the caption is known,
        // returns the document's own warnings.
        state.captionWarnings["TOC"] = {captionWarning.toStdString()};
    }
    for (const QString& warning : warnings) {
        state.documentWarnings.push_back(warning.toStdString());
    }
    if (refused) {
        // Makes the fake's call of this name fail with the message below, as a document does that
        // accepts no new fields.
        state.failCall = "documentWarnings";
        state.failMessage = "a.pdf is certified by its author";
    }
    const std::string lockRefusal = "a.pdf has the field \"" + locked.toStdString() +
                                    "\" locked by the signature in \"Approval\"";
    if (!locked.isEmpty()) {
        // The refusal is tied to one field name. The run covers pages 2 and 3, so its fields are
        // Page.1 and Page.2: a lock on Page.2 stops it, one on Page.0 concerns page 1 and does
        // not.
        state.addFieldRefusals[locked.toStdString()] = lockRefusal;
    }
    RecordingRun recorder;
    for (QChar answer : goOn) {
        recorder.goOn.push_back(answer == 'y');
    }
    // Answers are queued only where the row expects the link questions. After an early No or a
    // refusal they would be left over, and the recorder would fail the test.
    if (asked.contains("linkText")) {
        recorder.answers = {"0", "TOC"};
    }
    const auto outcome = recorder.run(opened.session, ready(operation, "2", "3"));
    QCOMPARE(outcome.result, result);
    QCOMPARE(recorder.asked, asked);
    QStringList all = warnings;
    if (!captionWarning.isEmpty() && !warnings.contains(captionWarning)) {
        all << captionWarning;
    }
    // The document's warnings come first and the caption's last, each text once. Cutting the list
    // to the number of answers gives the warnings that were really shown.
    QCOMPARE(recorder.warnings, all.mid(0, goOn.size()));

    const QStringList log = opened.log();
    // The call is logged even when it fails or the user says No, so it is expected in every row.
    // The caption is part of it only where it is already known: the print link's is fixed, while
    // the main link's leads to a second call.
    QStringList warningCalls{operation == kPageNumbers ? "documentWarnings text"
                             : operation == kPrintLink ? "documentWarnings javaScript button "
                                                         "\"[Print]\""
                                                       : "documentWarnings javaScript button"};
    if (operation == kMainLink && asked.contains("linkText")) {
        warningCalls << "documentWarnings button \"TOC\"";
    }
    QCOMPARE(log.filter("documentWarnings"), warningCalls);
    // Either both fields are added or none: refusals, locks and a No must all take effect before
    // the first AddField.
    QCOMPARE(log.filter("AddField").size(), result == RunResult::Completed ? 2 : 0);
    QCOMPARE(outcome.fieldsAdded, result == RunResult::Completed ? 2 : 0);
    if (result == RunResult::Declined) {
        // Nothing was changed and the status line says so; no message box.
        QCOMPARE(recorder.statuses.last(), QString(batch::kDeclinedStatus));
        QVERIFY(recorder.messages.isEmpty());
        QVERIFY(opened.session.documentOpen());
    }
    if (refused) {
        const QString message = "Err: a.pdf is certified by its author";
        QCOMPARE(QString::fromStdString(outcome.message), message);
        QCOMPARE(recorder.messages, QStringList{message});
    }
    // A lock ends the run as Failed, with a message box as well as the status line. A field of the
    // user's own under the same name ends it as ChecksFailed, without a box, as
    // userFieldUnderOurName shows.
    if (result == RunResult::Failed && !locked.isEmpty()) {
        const QString message = "Err: " + QString::fromStdString(lockRefusal);
        QCOMPARE(QString::fromStdString(outcome.message), message);
        QCOMPARE(recorder.messages, QStringList{message});
        QCOMPARE(recorder.statuses.last(), "Status: " + message);
    }
}

void tst_BatchRun::pageList_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<QString>("pages"); // "-" when refused

    QTest::newRow("one page") << "2" << 5 << "2";
    QTest::newRow("pages and a range") << "1,3,5-9" << 9 << "1,3,5,6,7,8,9";
    // The result is sorted and holds each page once: "4,1-3,2,4" names pages 2 and 4 twice and
    // gives 1,2,3,4. A range may also be written downwards.
    QTest::newRow("any order, repeats once") << "4,1-3,2,4" << 5 << "1,2,3,4";
    QTest::newRow("blanks around numbers") << " 1 ,\t3 - 4 " << 5 << "1,3,4";
    QTest::newRow("a range downwards") << "5-3" << 5 << "3,4,5";
    // 32767 is the largest page number that the 16-bit result can hold, so this row would catch a
    // counter that overflows at the end of a range.
    QTest::newRow("the whole document") << "1-32767" << 32767 << "1-32767";
    QTest::newRow("leading zeros") << "007" << 9 << "7";
    QTest::newRow("empty") << "" << 5 << "-";
    QTest::newRow("blanks only") << "  " << 5 << "-";
    QTest::newRow("empty item") << "1,,3" << 5 << "-";
    QTest::newRow("trailing comma") << "1,3," << 5 << "-";
    QTest::newRow("open range") << "3-" << 5 << "-";
    QTest::newRow("two dashes") << "1-2-3" << 5 << "-";
    QTest::newRow("page 0") << "0,1" << 5 << "-";
    QTest::newRow("beyond the last page") << "1,6" << 5 << "-";
    QTest::newRow("range beyond the last page") << "4-6" << 5 << "-";
    // Too long for any integer type, so the number has to be refused without overflowing into one
    // that looks like a valid page.
    QTest::newRow("a long row of digits") << "99999999999999999999999" << 5 << "-";
    QTest::newRow("a sign") << "+2" << 5 << "-";
    QTest::newRow("a fraction") << "2.0" << 5 << "-";
    QTest::newRow("other separator") << "1;2" << 5 << "-";
    QTest::newRow("a document without pages") << "1" << 0 << "-";
}

void tst_BatchRun::pageList()
{
    QFETCH(QString, list);
    QFETCH(int, pageCount);
    QFETCH(QString, pages);

    const auto result = batch::pageListPages(list.toStdString(), pageCount);
    QString shown = "-";
    if (result) {
        QStringList numbers;
        for (const std::int16_t page : *result) {
            numbers << QString::number(page);
        }
        shown = numbers.join(',');
        // A list of this length is shortened to its ends, so that the table can hold it as
        // "1-32767". Together with the size, that is what the row for the whole document verifies.
        if (result->size() == 32767) {
            shown = numbers.first() + "-" + numbers.last();
        }
    }
    QCOMPARE(shown, pages);
}

void tst_BatchRun::pageListRun_data()
{
    QTest::addColumn<BatchOperation>("operation");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QList<int>>("pages"); // visited, 1-based
    QTest::addColumn<float>("maximum");
    QTest::addColumn<QStringList>("percentages");

    // The list comes down to four pages, 1, 2, 4 and 5, so the bar ends at 3 and its steps are 33,
    // 67 and 100 percent. The bar counts the pages in the list, not the span from the first to the
    // last.
    QTest::newRow("page numbers") << kPageNumbers << "5,1-2,2,4" << QList<int>{1, 2, 4, 5} << 3.0f
                                  << QStringList{"33", "67", "100"};
    QTest::newRow("main link") << kMainLink << "6-4" << QList<int>{4, 5, 6} << 2.0f
                               << QStringList{"50", "100"};
    QTest::newRow("print link") << kPrintLink << " 2 " << QList<int>{2} << 1.0f
                                << QStringList{"100"};
}

void tst_BatchRun::pageListRun()
{
    QFETCH(BatchOperation, operation);
    QFETCH(QString, list);
    QFETCH(QList<int>, pages);
    QFETCH(float, maximum);
    QFETCH(QStringList, percentages);

    // From and To say 1 to 1: with the page list option they are not read.
    Opened opened(6);
    RunInputs in = ready(operation, "1", "1");
    in.fromToSelected = false;
    in.pagesText = list.toStdString();
    RecordingRun recorder;
    if (operation == kMainLink) {
        recorder.answers = {"0", "Main"};
    }
    const auto outcome = recorder.run(opened.session, in);
    QCOMPARE(outcome.result, RunResult::Completed);
    QCOMPARE(outcome.fieldsAdded, pages.size());

    // The field's name is the operation's prefix followed by the page index from 0. It is taken
    // from the operation table, so one loop serves all three operations.
    const QString prefix = QString::fromUtf8(batch::operation(operation).fieldPrefix);
    QStringList visited;
    QStringList added;
    for (const int page : pages) {
        visited << "GoToPage " + QString::number(page - 1);
        added << prefix + QString::number(page - 1);
    }
    visited += visited; // placed first, then given their fields
    visited << "GoToPage 0";
    const QStringList log = opened.log();
    QCOMPARE(log.filter("GoToPage"), visited);
    QStringList addedNames;
    for (const QString& call : log.filter("AddField")) {
        // A logged call reads "AddField Page.1 text 1 ...", so the word after the first blank is
        // the field's name.
        addedNames << call.section(' ', 1, 1);
    }
    QCOMPARE(addedNames, added);
    QCOMPARE(recorder.progress.maximum(), maximum);
    QCOMPARE(recorder.percentages(), percentages);
    QCOMPARE(recorder.statuses.last(), QString("Status: 100% Completed"));
}

void tst_BatchRun::stops_data()
{
    QTest::addColumn<int>("row"); // of the operation list

    // -1 is a list with nothing selected, and the row after it is the first one past the end.
    // Together they cover both sides of the range in which the row may be used as an index.
    QTest::newRow("no operation") << -1;
    QTest::newRow("row past the last operation") << static_cast<int>(batch::operations().size());
}

void tst_BatchRun::stops()
{
    QFETCH(int, row);

    // The checks pass, then the run stops before anything changes and says what to do.
    Opened opened;
    RunInputs in = ready(kPageNumbers, "1", "2");
    in.operation = row;
    RecordingRun recorder;
    const auto outcome = recorder.run(opened.session, in);
    QCOMPARE(outcome.result, RunResult::Stopped);
    QCOMPARE(QString::fromStdString(outcome.message), QString("Err: Select an operation"));
    QCOMPARE(opened.log(), QStringList());
    // "Ready" in the middle shows that the input checks do not cover the operation; it is looked
    // at separately afterwards. The message goes to the status line only, without a box.
    QCOMPARE(recorder.statuses,
             (QStringList{"Status: ", "Status: Ready", "Status: Err: Select an operation"}));
    QVERIFY(recorder.messages.isEmpty());
}

void tst_BatchRun::viewCannotOpen()
{
    Opened opened;
    opened.factory.state().openViewFails = true;
    opened.factory.state().openViewError = "report.pdf is unreadable";
    // Kept from before the run, so that the test can tell the same open document from one that was
    // closed and opened again.
    auto documentBefore = opened.session.objects().PdfDoc;

    RecordingRun recorder;
    const auto outcome = recorder.run(opened.session, ready(kPageNumbers, "1", "3"));
    QCOMPARE(outcome.result, RunResult::ViewFailed);
    // The outcome carries the view's own reason, while the message box has a fixed text. A caller
    // that wants to say why has to use the outcome.
    QCOMPARE(QString::fromStdString(outcome.message), QString("report.pdf is unreadable"));
    QCOMPARE(recorder.messages, QStringList{"Failed to open PDF Document. Aborting..."});
    // The log ends at the failed OpenView: no forms server is created and no page is visited once
    // the view is missing.
    QCOMPARE(opened.log(), (QStringList{"HideViewer", "Create document view",
                                        "OpenView /docs/report.pdf Forms Automation"}));
    // The document is kept as it was, and can still be saved and closed.
    QVERIFY(opened.session.documentOpen());
    QCOMPARE(opened.session.objects().PdfDoc, documentBefore);
    // The session must let go of the view that did not open but keep the document, which the save
    // below then proves usable.
    QVERIFY(!opened.session.objects().ViewerDoc);
    QVERIFY(opened.session.save("/docs/out.pdf").saved);
}

void tst_BatchRun::failures_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("yAmount");
    QTest::addColumn<QString>("failCall");
    QTest::addColumn<int>("failPage");
    QTest::addColumn<double>("secondPageWidth");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("fields");

    // The checks read only the leading number: these texts pass them and stop the run.
    QTest::newRow("To 3x") << "1"
                           << "3x"
                           << "18"
                           << "" << -1 << 612.0 << "Err: To is not a page number: \"3x\"" << 0;
    QTest::newRow("Y amount 1cm") << "1"
                                  << "3"
                                  << "1cm"
                                  << "" << -1 << 612.0
                                  << "Err: Page 1: Y amount is not a number: \"1cm\"" << 0;
    // Every page is placed before the first field: a page that cannot be stops the run there.
    QTest::newRow("page too wide")
        << "1"
        << "3"
        << "18"
        << "" << -1 << 40000.0 << "Err: Page 2: the page is wider than 32,767 points" << 0;
    QTest::newRow("forms server") << "1"
                                  << "3"
                                  << "18"
                                  << "GetFields" << -1 << 612.0 << "Err: the call failed" << 0;
    // The field of page 2 is added before its text size is set, so it counts although the run
    // failed on it: the fields of pages 1 and 2 make two.
    QTest::newRow("decoration on page 2")
        << "1"
        << "3"
        << "18"
        << "SetTextSize" << 1 << 612.0 << "Err: Page 2: the call failed" << 2;
    // The failure hits the first visit to page 1, made to place its field, so no field has been
    // added yet.
    QTest::newRow("going to page 1")
        << "1"
        << "3"
        << "18"
        << "GoToPage" << 0 << 612.0 << "Err: Page 1: the call failed" << 0;
    // The run covers pages 2 and 3, so index 0 is visited only at the very end. Both fields are in
    // place by then, yet the run counts as failed.
    QTest::newRow("going back to page 1")
        << "2"
        << "3"
        << "18"
        << "GoToPage" << 0 << 612.0 << "Err: Going back to the first page: the call failed" << 2;
}

void tst_BatchRun::failures()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, yAmount);
    QFETCH(QString, failCall);
    QFETCH(int, failPage);
    QFETCH(double, secondPageWidth);
    QFETCH(QString, message);
    QFETCH(int, fields);

    Opened opened(3);
    auto& state = opened.factory.state();
    state.failCall = failCall.toStdString();
    state.failPage = failPage;
    // Index 1 is page 2 and first is its width. Rows that use 612.0 leave the page at its usual
    // size.
    state.pageSizes[1].first = secondPageWidth;
    RunInputs in = ready(kPageNumbers, from.toUtf8().constData(), to.toUtf8().constData());
    in.yAmountText = yAmount.toStdString();

    RecordingRun recorder;
    const auto outcome = recorder.run(opened.session, in);
    QCOMPARE(outcome.result, RunResult::Failed);
    QCOMPARE(QString::fromStdString(outcome.message), message);
    QCOMPARE(outcome.fieldsAdded, fields);
    QCOMPARE(recorder.statuses.last(), "Status: " + message);
    QCOMPARE(recorder.messages, QStringList{message});

    // Nothing is undone and no later page is worked on; the document stays open.
    const QStringList log = opened.log();
    QCOMPARE(log.filter("AddField").size(), fields);
    // The viewer is hidden once at the start and is not shown again after a failure, so a caller
    // must not expect the run to bring it back.
    QCOMPARE(log.filter("HideViewer").size(), 1);
    QVERIFY(!log.contains("ShowViewer"));
    QVERIFY(opened.session.documentOpen());
}

void tst_BatchRun::noDocument()
{
    fakes::FakeObjectFactory factory;
    // No function for making numbers is given, as the run has to end before it needs one.
    batch::Session session(factory, nullptr);
    RecordingRun recorder;
    QCOMPARE(recorder.run(session, ready(kPageNumbers, "1", "1")).result, RunResult::NoDocument);
    // A missing document is noticed before the input checks: the status line gets this one text,
    // without the reset to "Status: " that the checks begin with.
    QCOMPARE(recorder.statuses, QStringList{"Status: Err: No PDF document is open"});
    QVERIFY(factory.state().log.empty());

    // After a close it is the same.
    factory.state().setPages(2);
    QVERIFY(session.open("/docs/a.pdf").opened);
    session.closeWithoutAsking();
    // Clears the calls made by opening and closing, so the empty log below speaks for the second
    // run alone.
    factory.state().takeLog();
    RecordingRun again;
    QCOMPARE(again.run(session, ready(kPageNumbers, "1", "1")).result, RunResult::NoDocument);
    QVERIFY(factory.state().log.empty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The functions defined below
// still belong to the test: they are declared in the class above, and that declaration is all that
// moc reads.
QTEST_GUILESS_MAIN(tst_BatchRun)
#include "tst_batchrun.moc"

void tst_BatchRun::widestTextSizesTheRun_data()
{
    QTest::addColumn<QString>("linkText");
    QTest::addColumn<QString>("widthFails"); // FieldWidthFor throws this; "" when it answers
    QTest::addColumn<QSizeF>("lastPage");    // the size of page 3; the others are 612 x 792
    QTest::addColumn<RunResult>("result");
    QTest::addColumn<QString>("message");   // the failure; "" when the run completes
    QTest::addColumn<QStringList>("calls"); // the log after the link questions

    const QSizeF letter(612, 792);

    const QString print = "this.pageNum=0;";
    // The fake measures 0.4 of the size a character plus 4: "Contents" needs 42.4 at 12 points.
    // Every page is placed once before the first field, then the fields, all 43 wide, grow to
    // the left from the right edge.
    QStringList widened = pageVisit(1) + pageVisit(2);
    // The 42.4 points that the text needs are rounded up to 43. The right edge stays at 594, so
    // the left one moves from 554 to 551.
    for (int i : {1, 2}) {
        widened << pageVisit(i) << QString("AddField Main.%1 button %1 551 760 594 774").arg(i)
                << buttonCalls("Contents", print);
    }
    widened << "GoToPage 0";
    QTest::newRow("widened, every page placed first")
        << "Contents"
        << "" << letter << RunResult::Completed << "" << widened;

    // "TOC" needs only 18.4 points (three characters of 4.8 plus 4), so the button keeps its
    // minimum of 40 points and runs from 554 to 594.
    QStringList narrow = pageVisit(1) + pageVisit(2);
    for (int i : {1, 2}) {
        narrow << pageVisit(i) << QString("AddField Main.%1 button %1 554 760 594 774").arg(i)
               << buttonCalls("TOC", print);
    }
    narrow << "GoToPage 0";
    QTest::newRow("narrow text, every page placed first")
        << "TOC"
        << "" << letter << RunResult::Completed << "" << narrow;

    // Refused or too wide: the checks fail before the first field.
    const QString refusal = "No installed font can show the character ก (U+0E01)";
    // The text is refused when it is measured, before any page is visited, so the log holds
    // nothing after the link questions.
    QTest::newRow("text no font covers") << "ok ก" << refusal << letter << RunResult::ChecksFailed
                                         << "Err: " + refusal << QStringList();
    // 130 characters of 4.8 points plus 4 make 628. Counted back from the right edge at 594 the
    // field would start at -34, so page 2, the first of the run, already fails and page 3 is not
    // visited.
    QTest::newRow("too wide for the second page")
        << QString(130, 'M') << "" << letter << RunResult::ChecksFailed
        << "Err: Check X Amount: the field, 628 points wide for its text, would reach past page "
           "2, which is 612 by 792 points (it would run from -34 to 594 points across the page)"
        << pageVisit(1);
    // A field of 580 points fits on page 2; page 3 differs from it in one side only and is
    // still placed before the first field.
    QTest::newRow("too wide for a narrower last page")
        << QString(120, 'M') << "" << QSizeF(590, 792) << RunResult::ChecksFailed
        << "Err: Check X Amount: the field, 580 points wide for its text, would reach past page "
           "3, which is 590 by 792 points (it would run from -8 to 572 points across the page)"
        << pageVisit(1) + pageVisit(2);
    // At 580 points the field fits across both pages, from 14 to 594. It is the height of page 3
    // that cannot be handled, which counts as a failed run with a message box, not as a failed
    // check.
    QTest::newRow("last page too high")
        << QString(120, 'M') << "" << QSizeF(612, 40000) << RunResult::Failed
        << "Err: Page 3: the page is higher than 32,767 points" << pageVisit(1) + pageVisit(2);
}

// The run measures its widest text before the first page: every field gets that width, and a
// text that no field can show, or a field that its width pushes off a page, fails the checks
// with nothing added.
void tst_BatchRun::widestTextSizesTheRun()
{
    QFETCH(QString, linkText);
    QFETCH(QString, widthFails);
    QFETCH(QSizeF, lastPage);
    QFETCH(RunResult, result);
    QFETCH(QString, message);
    QFETCH(QStringList, calls);

    Opened opened;
    opened.factory.state().pageSizes[2] = {lastPage.width(), lastPage.height()};
    // The measuring call is made to fail only in the row that gives a reason; an empty name leaves
    // the other rows undisturbed.
    opened.factory.state().failCall = widthFails.isEmpty() ? "" : "FieldWidthFor";
    opened.factory.state().failMessage = widthFails.toStdString();
    RunInputs in = ready(kMainLink, "2", "3");
    in.xDirection = {1, 1}; // from the right
    in.yDirection = {0, 1}; // from the top
    RecordingRun recorder;
    recorder.answers = {"0", linkText.toStdString()};
    const auto outcome = recorder.run(opened.session, in);

    QCOMPARE(outcome.result, result);
    QCOMPARE(QString::fromStdString(outcome.message), message);
    QCOMPARE(outcome.fieldsAdded, message.isEmpty() ? 2 : 0);
    // A failed check shows on the status line only; a failed run in a message box too.
    QCOMPARE(recorder.messages, result == RunResult::Failed ? QStringList{message} : QStringList());
    if (!message.isEmpty()) {
        QCOMPARE(recorder.statuses.last(), "Status: " + message);
    }
    // All rows share these calls, even those that fail: the measuring comes after the warning call
    // with the caption, so a failure can only shorten what follows.
    const QStringList start =
        kRunStart + QStringList{"documentWarnings javaScript button", "GetNumPages",
                                "documentWarnings button \"" + linkText + "\""};
    QCOMPARE(opened.log(), start + calls);
}

void tst_BatchRun::offPage_data()
{
    QTest::addColumn<QString>("xAmount"); // in points, from the left unless centred
    QTest::addColumn<bool>("centred");
    QTest::addColumn<QString>("yAmount"); // in points, from the bottom
    QTest::addColumn<QSizeF>("secondPage");
    QTest::addColumn<QString>("message"); // "" when every field lies on its page

    const QSizeF letter(612, 792);
    QTest::newRow("on the page") << "18" << false << "18" << letter << "";
    // The field is 75 points wide and 14 high here, so 537 ends exactly at 612 and 778 exactly at
    // 792. Touching an edge is allowed; the row with 538 goes one point past it and is refused.
    QTest::newRow("touching the edges") << "537" << false << "778" << letter << "";
    QTest::newRow("past the right edge")
        << "700" << false << "18" << letter
        << "Err: Check X Amount: the field would reach past page 1, which is 612 by 792 points "
           "(it would run from 700 to 775 points across the page)";
    QTest::newRow("partly past the right edge")
        << "538" << false << "18" << letter
        << "Err: Check X Amount: the field would reach past page 1, which is 612 by 792 points "
           "(it would run from 538 to 613 points across the page)";
    // The amount may be written with an exponent, and the message still gives the positions in
    // full digits.
    QTest::newRow("far above the page")
        << "18" << false << "1e6" << letter
        << "Err: Check Y Amount: the field would reach past page 1, which is 612 by 792 points "
           "(it would run from 1000000 to 1000014 points up the page)";
    // The field runs from 18 to 93, which fits on page 1 but not on a page 60 points wide. From 18
    // to 32 it still fits the height, so the message is about X.
    QTest::newRow("a small second page")
        << "18" << false << "18" << QSizeF(60, 60)
        << "Err: Check X Amount: the field would reach past page 2, which is 60 by 60 points "
           "(it would run from 18 to 93 points across the page)";
    // A centred field is 70 points wide, so around the middle of a 68 point page, at 34, it runs
    // from -1 to 69 and leaves the page on both sides. The amount of 0 has no part in it, though
    // the message still names the X check.
    QTest::newRow("centred on a narrower second page")
        << "0" << true << "18" << QSizeF(68, 792)
        << "Err: Check X Amount: the field would reach past page 2, which is 68 by 792 points "
           "(it would run from -1 to 69 points across the page)";
}

// A field that leaves its page, in part or whole, fails the checks before the first field is
// added, naming the first page where it does and that page's size; the bar is not touched.
void tst_BatchRun::offPage()
{
    QFETCH(QString, xAmount);
    QFETCH(bool, centred);
    QFETCH(QString, yAmount);
    QFETCH(QSizeF, secondPage);
    QFETCH(QString, message);

    Opened opened;
    opened.factory.state().pageSizes[1] = {secondPage.width(), secondPage.height()};
    RunInputs in = ready(kPageNumbers, "1", "3");
    in.xAmountText = xAmount.toStdString();
    in.yAmountText = yAmount.toStdString();
    if (centred) {
        in.xDirection = {2, 2};
    }
    RecordingRun recorder;
    const auto outcome = recorder.run(opened.session, in);
    if (message.isEmpty()) {
        QCOMPARE(outcome.result, RunResult::Completed);
        QCOMPARE(outcome.fieldsAdded, 3);
        return;
    }
    QCOMPARE(outcome.result, RunResult::ChecksFailed);
    QCOMPARE(QString::fromStdString(outcome.message), message);
    QCOMPARE(outcome.fieldsAdded, 0);
    QCOMPARE(recorder.statuses.last(), "Status: " + message);
    QVERIFY(recorder.messages.isEmpty());
    // The places are checked before the bar gets its range, so after a refusal it still shows what
    // it did before the run.
    QVERIFY(recorder.bars.isEmpty());
    QCOMPARE(opened.log().filter("AddField"), QStringList());
}

// A field name of the run that holds the user's own field of another type fails the checks
// before anything is asked or added, whichever page it is on.
void tst_BatchRun::userFieldUnderOurName()
{
    Opened opened;
    const std::string refusal =
        "report.pdf already has a checkbox named Page.2; nothing was changed";
    // The fake's key is the field name and the type asked for, with a blank between. Page.2 is the
    // field of page 3, the last of the run, so the names of all pages must have been checked
    // before page 1 is worked on.
    opened.factory.state().addFieldTypeRefusals["Page.2 text"] = refusal;
    opened.factory.state().documentWarnings = {"report.pdf claims PDF/A-2B ..."};
    RecordingRun recorder;
    const auto outcome = recorder.run(opened.session, ready(kPageNumbers, "1", "3"));
    QCOMPARE(outcome.result, RunResult::ChecksFailed);
    const QString message = "Err: " + QString::fromStdString(refusal);
    QCOMPARE(QString::fromStdString(outcome.message), message);
    QCOMPARE(recorder.statuses.last(), "Status: " + message);
    // The document also has a warning, but the user is not asked about it: a run that cannot go
    // ahead should not first ask whether to proceed.
    QVERIFY(recorder.asked.isEmpty());
    QVERIFY(recorder.messages.isEmpty());
    // No GoToPage either, so the names are checked before the pages are visited to place their
    // fields.
    QCOMPARE(opened.log().filter(QRegularExpression("AddField|GoToPage")), QStringList());
}

// The family is set on the document's fields before the warnings and the measuring, once: the
// document keeps it, so a run asks again only for another family, and the default goes back only
// after a run that chose one. A family the fields refuse fails the checks, nothing added.
void tst_BatchRun::textFont()
{
    Opened opened;
    // The calls after the run's start, up to the warnings.
    RunResult result = RunResult::Stopped;
    // Runs page numbers on page 1 with the given family and returns only the calls between the
    // run's start and the warnings, which is where a font change shows. It takes the log, so each
    // call sees its own run, and it leaves the run's result in the variable above.
    const auto runWith = [&](const std::string& family) {
        RunInputs in = ready(kPageNumbers, "1", "1");
        in.options.textFont = family;
        RecordingRun recorder;
        result = recorder.run(opened.session, in).result;
        const QStringList log = opened.log();
        return log.mid(kRunStart.size(), log.indexOf("documentWarnings text") - kRunStart.size());
    };

    QCOMPARE(runWith("DejaVu Sans Mono"), QStringList{"SetTextFont DejaVu Sans Mono"});
    QCOMPARE(result, RunResult::Completed);
    QCOMPARE(runWith("DejaVu Sans Mono"), QStringList());
    // An empty family means the default. It has to be set explicitly here because the document
    // still has the family of the run before; once that is done, the next run makes no call.
    QCOMPARE(runWith(""), QStringList{"SetTextFont "});
    QCOMPARE(runWith(""), QStringList());

    // Refused: the checks fail before the warnings, and the document keeps what it had.
    fakes::FakeState& state = opened.factory.state();
    state.failCall = "SetTextFont";
    state.failMessage = "The font family \"Bogus\" is not installed";
    RunInputs in = ready(kPageNumbers, "1", "1");
    in.options.textFont = "Bogus";
    {
        RecordingRun recorder;
        const auto outcome = recorder.run(opened.session, in);
        QCOMPARE(outcome.result, RunResult::ChecksFailed);
        const QString message = "Err: The font family \"Bogus\" is not installed";
        QCOMPARE(QString::fromStdString(outcome.message), message);
        QCOMPARE(recorder.statuses.last(), "Status: " + message);
        QVERIFY(recorder.messages.isEmpty());
    }
    const QStringList log = opened.log();
    QCOMPARE(log.last(), QString("SetTextFont Bogus"));
    QCOMPARE(log.filter(QRegularExpression("AddField|documentWarnings")), QStringList());
    // Lets the call succeed again. The default was in force before the refusal, so a run with no
    // family must make no call; had "Bogus" been remembered, "SetTextFont " would be logged here.
    state.failCall.clear();
    QCOMPARE(runWith(""), QStringList());

    // A document opened anew has the default.
    runWith("DejaVu Sans Mono");
    // The family set just before belongs to the document that is closed here. If the session
    // carried it over, the run after reopening would log a call to go back to the default.
    opened.session.closeWithoutAsking();
    QVERIFY(opened.session.open("/docs/report.pdf").opened);
    opened.log();
    QCOMPARE(runWith(""), QStringList());
}
