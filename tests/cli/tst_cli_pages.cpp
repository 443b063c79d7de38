// SPDX-License-Identifier: Apache-2.0
// The command line's page list: --pages takes the window's page-list syntax, goes over the pages
// in ascending order, is refused when it leaves the document, and cannot be combined with --from
// or --to.

#include "BatchProcess.h"
#include "PdfFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using cli_test::Result;
using cli_test::runBatch;

// Runs the batch program on a small generated PDF and judges it by exit code, error text and the
// form fields found in the output file. Each row of pages_data() is one command line with its
// expected outcome, and pages() runs once per row. QTest calls init() before every row, so the
// paths in the members point into a new directory each time.
class tst_CliPages : public QObject {
    Q_OBJECT

private slots:
    void init();
    void pages_data();
    void pages();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_input;
    QString m_output;
};

void tst_CliPages::init()
{
    // Replacing the pointer deletes the previous row's directory and its files. Without this, an
    // output left by a successful row would fail the check that a refused run writes none.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_input = m_dir->filePath("report.pdf");
    m_output = m_dir->filePath("out.pdf");
    fixtures::Document doc;
    // Five pages set the bounds the rows rely on: page 5 is the last valid number and 6 is the
    // first one refused.
    for (int i = 0; i < 5; ++i) {
        doc.pages.push_back(fixtures::page(612, 792));
    }
    fixtures::write(m_input.toStdString(), doc);
}

void tst_CliPages::pages_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("fields"); // on success
    QTest::addColumn<QString>("message");    // a part of stderr on failure

    // Field names count from zero while --pages counts from one, so pages 1, 2 and 5 give Page.0,
    // Page.1 and Page.4. Page 2 is listed twice but yields one field.
    QTest::newRow("page numbers") << QStringList{"--operation", "page-numbers", "--pages",
                                                 "5,1-2,2"}
                                  << 0 << QStringList{"Page.0", "Page.1", "Page.4"} << "";
    // Spaces around the numbers are accepted, and a range written backwards covers the same pages:
    // 4 - 3 gives Main.2 and Main.3.
    QTest::newRow("main links") << QStringList{"--operation", "main-link", "--pages", " 4 - 3 "}
                                << 0 << QStringList{"Main.2", "Main.3"} << "";
    QTest::newRow("print links") << QStringList{"--operation", "print-link", "--pages", "1"} << 0
                                 << QStringList{"Print.0"} << "";
    QTest::newRow("beyond the last page")
        << QStringList{"--operation", "page-numbers", "--pages", "1,6"} << 2 << QStringList{}
        << "Err: Check Page Number: 6 in --pages is past the last page: report.pdf has 5 pages\n";
    QTest::newRow("empty") << QStringList{"--operation", "page-numbers", "--pages", ""} << 2
                           << QStringList{}
                           << "Err: Check Page Number: --pages is empty; list pages such as "
                              "1,3,5-9\n";
    QTest::newRow("malformed")
        << QStringList{"--operation", "page-numbers", "--pages", "1;2"} << 2 << QStringList{}
        << "Err: Check Page Number: \"1;2\" in --pages is not a page number\n";
    QTest::newRow("with --from") << QStringList{"--operation", "page-numbers", "--pages",
                                                "1",           "--from",       "1"}
                                 << 2 << QStringList{} << "--from: cannot be given with --pages";
    // Here --pages comes last, the reverse of the row above, so the refusal is checked in both
    // argument orders.
    QTest::newRow("with --to") << QStringList{"--operation", "page-numbers", "--to",
                                              "2",           "--pages",      "1"}
                               << 2 << QStringList{} << "--to: cannot be given with --pages";
}

void tst_CliPages::pages()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, fields);
    QFETCH(QString, message);

    const Result result = runBatch(QStringList{m_input, "-o", m_output} + arguments);
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode != 0) {
        // A substring match lets a row give only the part of stderr it cares about; the full text
        // is printed on failure.
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QVERIFY(!QFile::exists(m_output));
        return;
    }
    QStringList names;
    for (const auto& field : fixtures::listFields(m_output.toStdString())) {
        names << QString::fromStdString(field.name);
    }
    // The comparison is exact and ordered, so an extra, missing or repeated field fails the row.
    QCOMPARE(names, fields);
}

QTEST_GUILESS_MAIN(tst_CliPages)
#include "tst_cli_pages.moc"
