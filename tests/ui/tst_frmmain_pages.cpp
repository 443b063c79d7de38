// SPDX-License-Identifier: Apache-2.0
// The window's page selection as a run uses it: the typed page list run by each operation over
// the real engine and read back from the saved file, the checks that keep every run inside the
// document before anything changes, and a click without an operation saying what to do.

#include "FakeAutomation.h"
#include "PdfFixtures.h"
#include "ScriptedPrompts.h"
#include "WindowDriver.h"
#include "batch/Operation.h"
#include "engine/qpdf/QpdfObjectFactory.h"

#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using batch::BatchOperation;

// Names come back in the order listFields gives them, and pageList compares whole lists, so a
// change of order fails there just as a missing field does.
QStringList fieldNames(const QString& path)
{
    QStringList names;
    for (const auto& field : fixtures::listFields(path.toStdString())) {
        names.append(QString::fromStdString(field.name));
    }
    return names;
}

} // namespace

// QTest::addColumn and QFETCH carry the operation through QVariant, which needs the enum
// registered as a metatype. The macro has to stand at global scope, before the first use.
Q_DECLARE_METATYPE(BatchOperation)

class tst_frmMainPages : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before each data row as well as each test function, so every row starts
    // with an empty folder and the rows can share the names report.pdf and saved.pdf.
    void init();
    void pageList_data();
    void pageList();
    void pageChecks_data();
    void pageChecks();
    void noOperation();

private:
    // Held by pointer so that init can swap in a new folder; the old one is deleted from disk when
    // its object is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_frmMainPages::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_frmMainPages::pageList_data()
{
    QTest::addColumn<BatchOperation>("operation");
    QTest::addColumn<QString>("pages");
    QTest::addColumn<QStringList>("fields");
    // In these rows the maximum equals the number of unbroken stretches of pages, not of pages:
    // 1-2 and 5 make 2, 3-4 makes 1.
    QTest::addColumn<int>("barMaximum"); // the bar ends full

    // Out of order, with a space and with page 2 listed twice: the pages come out as 1, 2, 5 with
    // one field each. Field names count from 0, so page 5 gives Page.4.
    QTest::newRow("page numbers") << BatchOperation::InsertPageNumbers << "5, 1-2, 2"
                                  << QStringList{"Page.0", "Page.1", "Page.4"} << 2;
    // A range written backwards counts as 3-4.
    QTest::newRow("main links") << BatchOperation::InsertMainLink << "4-3"
                                << QStringList{"Main.2", "Main.3"} << 1;
    QTest::newRow("print links") << BatchOperation::InsertPrintLink << "6,1"
                                 << QStringList{"Print.0", "Print.5"} << 2;
}

void tst_frmMainPages::pageList()
{
    QFETCH(BatchOperation, operation);
    QFETCH(QString, pages);
    QFETCH(QStringList, fields);
    QFETCH(int, barMaximum);

    fixtures::Document doc;
    // Six pages, because the print links row lists page 6.
    for (int i = 0; i < 6; ++i) {
        doc.pages.push_back(fixtures::page(612, 792));
    }
    const QString input = m_dir->filePath("report.pdf");
    fixtures::write(input.toStdString(), doc);

    engine::QpdfObjectFactory factory;
    WindowDriver window(&factory);
    window.open(input);
    window.placement(".25", "inches", "left", ".25", "inches", "bottom");
    // A main link run asks for two inputs, so both answers are queued, in order, before it starts.
    if (operation == BatchOperation::InsertMainLink) {
        window.prompts.setNextInput("0");
        window.prompts.setNextInput("Contents");
    }
    // The status is compared straight after this call, without waiting, so the run has to be over
    // when runPages returns.
    window.runPages(operation, pages);
    QCOMPARE(window.status(), QStringLiteral("Status: 100% Completed"));
    QCOMPARE(window.bar()->maximum(), barMaximum);
    QCOMPARE(window.bar()->value(), barMaximum);

    const QString output = m_dir->filePath("saved.pdf");
    window.closeAndSave(output);
    QCOMPARE(fieldNames(output), fields);
}

void tst_frmMainPages::pageChecks_data()
{
    QTest::addColumn<BatchOperation>("operation");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("option"); // 0 From/To, 1 the page list
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status"); // after "Status: Err: Check Page Number: "

    const auto print = BatchOperation::InsertPrintLink;
    QTest::newRow("From below 1") << print << 3 << 0 << "txtPages0"
                                  << "0"
                                  << "From is 0; pages start at 1";
    QTest::newRow("To beyond the last page")
        << print << 3 << 0 << "txtPages1"
        << "4"
        << "To is 4, past the last page: report.pdf has 3 pages";
    QTest::newRow("empty page list") << print << 3 << 1 << "txtPages2"
                                     << ""
                                     << "Pages is empty; list pages such as 1,3,5-9";
    // Page 1 is valid, yet the whole list is refused and the message names only the 4.
    QTest::newRow("page list beyond the last page")
        << print << 3 << 1 << "txtPages2"
        << "1,4"
        << "4 in Pages is past the last page: report.pdf has 3 pages";
    QTest::newRow("page list malformed")
        << print << 3 << 1 << "txtPages2"
        << "1-x"
        << "\"1-x\" in Pages is not a page number or a range of pages";
    // Choosing main links sets From to 2, past the end of a one-page document.
    QTest::newRow("main links on one page")
        << BatchOperation::InsertMainLink << 1 << 0 << "txtPages1"
        << "1"
        << "report.pdf has 1 page; Main links start at page 2 (set From to 1 to include it)";
}

void tst_frmMainPages::pageChecks()
{
    QFETCH(BatchOperation, operation);
    QFETCH(int, pageCount);
    QFETCH(int, option);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, status);

    fakes::FakeObjectFactory factory;
    // The row's page count is in place before the document opens; the refusals quote it along with
    // the file name from the path below.
    factory.state().setPages(pageCount);
    WindowDriver window(&factory);
    window.open("/docs/report.pdf");
    window.placement(".25", "inches", "left", ".25", "inches", "bottom");
    // Picking comes before typing because the choice of operation can itself set From, which would
    // overwrite a value typed earlier.
    window.pick(operation);
    if (option == 1) {
        window.chooseOption(1);
    }
    window.type(field, text);
    // Empties the log of the calls made while opening and setting up, so that the check below sees
    // only what the click caused.
    factory.state().takeLog();

    window.click("cmdAutomate");
    QCOMPARE(window.status(), "Status: Err: Check Page Number: " + status);
    // Refused before anything changed: the viewer is not even hidden.
    QCOMPARE(factory.state().takeLog(), std::vector<std::string>{});
    // A run that starts sets its own maximum, 1 or 2 in pageList, so 0 of 100 shows that the bar
    // was left alone.
    QCOMPARE(window.bar()->maximum(), 100);
    QCOMPARE(window.bar()->value(), 0);
}

// Everything but the operation is filled in, so the missing choice is the only thing left to
// refuse.
void tst_frmMainPages::noOperation()
{
    fakes::FakeObjectFactory factory;
    WindowDriver window(&factory);
    window.open("/docs/report.pdf");
    window.placement(".25", "inches", "left", ".25", "inches", "bottom");
    factory.state().takeLog();

    window.click("cmdAutomate");
    QCOMPARE(window.status(), QStringLiteral("Status: Err: Select an operation"));
    QCOMPARE(factory.state().takeLog(), std::vector<std::string>{});
}

QTEST_MAIN(tst_frmMainPages)
#include "tst_frmmain_pages.moc"
