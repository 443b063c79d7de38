// SPDX-License-Identifier: Apache-2.0
// Page numbers drawn into the page (--flatten) and main links with a standard GoTo action
// (--link-action goto), end to end: tessarn-batch writes the file, and readers we did not write
// read it back: poppler and MuPDF draw it, pdftotext and pdffonts read it, qpdf and pypdf read the
// actions.

#include "BatchProcess.h"
#include "PdfFixtures.h"
#include "Readers.h"
#include "RuleFixtures.h"

#include <qpdf/QPDF.hh>

#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(fixtures::Document)

namespace {

using cli_test::runBatch;
using cli_test::runTool;

std::string str(const QString& s)
{
    return s.toStdString();
}

QString pageText(const QString& path, int pageIndex)
{
    const QString page = QString::number(pageIndex + 1);
    return runTool("pdftotext", {"-enc", "UTF-8", "-f", page, "-l", page, path, "-"})
        .out.remove(QChar('\f'))
        .trimmed();
}

// Each rotation, then a turned page whose visible box is offset.
fixtures::Document turnedAndCropped()
{
    fixtures::Document doc;
    for (int rotate : {0, 90, 180, 270}) {
        doc.pages.push_back(fixtures::page(612, 792, rotate));
        doc.pages.back().text = "Body text " + std::to_string(rotate);
    }
    fixtures::Page cropped = fixtures::page(612, 792, 90);
    cropped.cropBox = fixtures::Box{50, 60, 550, 700};
    doc.pages.push_back(cropped);
    return doc;
}

} // namespace

class tst_CliFlatten : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void drawnWhereTheFieldWouldBe_data();
    void drawnWhereTheFieldWouldBe();
    void incrementalAndAgain();
    void permissions_data();
    void permissions();
    void pdfaFontsEmbedded();
    void signedRefused();
    void buttonsCannotBeFlattened();
    void goToLinks();

private:
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    QTemporaryDir m_dir;
};

void tst_CliFlatten::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void tst_CliFlatten::drawnWhereTheFieldWouldBe_data()
{
    QTest::addColumn<fixtures::Document>("doc");
    QTest::addColumn<QStringList>("placement");

    fixtures::Document letter;
    letter.pages.assign(3, fixtures::page(612, 792));
    QTest::newRow("letter, bottom left") << letter << QStringList{};
    QTest::newRow("turned and cropped pages, top right")
        << turnedAndCropped() << QStringList{"--x-from", "right", "--y-from", "top"};
    QTest::newRow("turned and cropped pages, centred")
        << turnedAndCropped() << QStringList{"--x-from", "center", "--y-from", "center"};
}

void tst_CliFlatten::drawnWhereTheFieldWouldBe()
{
    QFETCH(fixtures::Document, doc);
    QFETCH(QStringList, placement);
    const QString input = path("input.pdf");
    fixtures::write(str(input), doc);
    const QStringList run = QStringList{input, "--operation", "page-numbers"} + placement;
    QCOMPARE(runBatch(run + QStringList{"-o", path("fields.pdf")}).exitCode, 0);
    const auto result = runBatch(run + QStringList{"-o", path("stamped.pdf"), "--flatten"});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    const QString stamped = path("stamped.pdf");

    // No field, no annotation: the text is the page's own now.
    QVERIFY(fixtures::listFields(str(stamped)).empty());
    for (int count : fixtures::annotationCounts(str(stamped))) {
        QCOMPARE(count, 0);
    }
    QCOMPARE(fixtures::qpdfCheck(str(stamped)), std::string());

    const std::vector<fixtures::Field> fields = fixtures::listFields(str(path("fields.pdf")));
    QCOMPARE(fields.size(), doc.pages.size());
    const int pages = static_cast<int>(doc.pages.size());
    for (int i = 0; i < pages; ++i) {
        const QString number = QString("Page %1 of %2").arg(i + 1).arg(pages);
        // Found by text extraction, after the page's own text.
        QVERIFY2(pageText(stamped, i).endsWith(number), qPrintable(pageText(stamped, i)));
        // Drawn where the field would have been, and nowhere else, by both renderers.
        for (const fixtures::Renderer renderer :
             {fixtures::Renderer::Poppler, fixtures::Renderer::MuPdf}) {
            const fixtures::InkDifference ink = fixtures::compareInk(
                fixtures::renderPage(str(input), i, renderer),
                fixtures::renderPage(str(stamped), i, renderer),
                {fields[static_cast<std::size_t>(i)].rect});
            QVERIFY2(ink.inside > 20,
                     qPrintable(QString("page %1: %2 pixels inside").arg(i + 1).arg(ink.inside)));
            QCOMPARE(ink.outside, 0);
        }
    }
}

void tst_CliFlatten::incrementalAndAgain()
{
    fixtures::Document doc;
    doc.pages.assign(2, fixtures::page(612, 792));
    doc.existingForm = true; // a form of the user's, left as it was
    const QString input = path("form.pdf");
    fixtures::write(str(input), doc);
    const std::vector<fixtures::Field> before = fixtures::listFields(str(input));
    const QString once = path("once.pdf");
    const QString twice = path("twice.pdf");
    QCOMPARE(runBatch({input, "-o", once, "--operation", "page-numbers", "--flatten"}).exitCode, 0);
    QCOMPARE(runBatch({once, "-o", twice, "--operation", "page-numbers", "--flatten", "--y", "1"})
                 .exitCode,
             0);
    // Each save appends to the bytes it read.
    const QByteArray original = cli_test::contents(input);
    QVERIFY(cli_test::contents(once).startsWith(original));
    QVERIFY(cli_test::contents(twice).startsWith(cli_test::contents(once)));
    // The form is the user's as it was; running again draws again.
    QCOMPARE(fixtures::listFields(str(twice)).size(), before.size());
    QCOMPARE(pageText(twice, 1).count("Page 2 of 2"), 2);
    QCOMPARE(fixtures::qpdfCheck(str(twice)), std::string());
}

void tst_CliFlatten::permissions_data()
{
    QTest::addColumn<bool>("modify");
    QTest::addColumn<bool>("annotate");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    QTest::newRow("modify, not annotate: drawing needs no annotation right")
        << true << false << 0 << "";
    QTest::newRow("annotate, not modify") << false << true << 1
                                          << "does not allow drawing into its pages: its "
                                             "permissions lack \"modify the document\"";
}

void tst_CliFlatten::permissions()
{
    QFETCH(bool, modify);
    QFETCH(bool, annotate);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    namespace rules = fixtures::rules;
    const std::string folder = str(m_dir.path());
    const std::string input = rules::encrypted(folder, rules::plain(folder),
                                               rules::Cipher::Aes256, {modify, annotate, true});
    const QString output = path("permitted.pdf");
    QFile::remove(output);
    const auto run = runBatch({QString::fromStdString(input), "-o", output, "--operation",
                               "page-numbers", "--flatten"});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(said.isEmpty() ? run.err.isEmpty() : run.err.contains(said), qPrintable(run.err));
    QCOMPARE(QFile::exists(output), exitCode == 0);
    if (exitCode == 0) {
        // Still encrypted with the same permissions; the text is there.
        QCOMPARE(rules::permissionsEntry(str(output)), rules::permissionsEntry(input));
        QCOMPARE(pageText(output, 0), QString("Page 1\n\nPage 1 of 3"));
    }
}

void tst_CliFlatten::pdfaFontsEmbedded()
{
    namespace rules = fixtures::rules;
    const std::string folder = str(m_dir.path());
    const std::string input = rules::claimingPdfA(folder, rules::plain(folder), 2, "B");
    const QString output = path("pdfa.pdf");
    const auto run = runBatch(
        {QString::fromStdString(input), "-o", output, "--operation", "page-numbers", "--flatten"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString()); // no warning: the claim stays true
    // Every font the stamps brought is embedded (the fixture's own text is in Helvetica).
    const auto fonts = [](const QString& file) {
        return runTool("pdffonts", {file}).out.split('\n', Qt::SkipEmptyParts).mid(2);
    };
    const QStringList before = fonts(QString::fromStdString(input));
    QStringList added;
    for (const QString& line : fonts(output)) {
        if (!before.contains(line)) {
            added << line;
        }
    }
    QVERIFY(!added.isEmpty());
    for (const QString& line : added) {
        QVERIFY2(line.contains(" yes "), qPrintable(line));
    }
}

void tst_CliFlatten::signedRefused()
{
    // A signature vouches for what the pages show: the stamp is refused, the file left alone,
    // while the same numbers as fields are taken.
    namespace rules = fixtures::rules;
    const std::string folder = str(m_dir.path());
    const rules::Signer signer = rules::makeSigner(folder);
    const QString input =
        QString::fromStdString(rules::signedCopy(signer, folder, rules::plain(folder)));
    const QString output = path("signed-stamped.pdf");
    const auto run =
        runBatch({input, "-o", output, "--operation", "page-numbers", "--flatten"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("is signed: drawing into its pages would change what its "
                              "signatures vouch for"),
             qPrintable(run.err));
    QVERIFY(!QFile::exists(output));
    QCOMPARE(runBatch({input, "-o", output, "--operation", "page-numbers"}).exitCode, 0);
}

void tst_CliFlatten::buttonsCannotBeFlattened()
{
    fixtures::Document doc;
    doc.pages.assign(2, fixtures::page(612, 792));
    fixtures::write(str(path("two.pdf")), doc);
    for (const QString operation : {"main-link", "print-link"}) {
        const auto run = runBatch({path("two.pdf"), "-o", path("no.pdf"), "--operation",
                                   operation, "--flatten"});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith("--flatten: " + operation + " adds buttons"),
                 qPrintable(run.err));
    }
    const auto run = runBatch({path("two.pdf"), "-o", path("no.pdf"), "--operation", "print-link",
                               "--link-action", "goto"});
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.contains("stays JavaScript"));
    QVERIFY(!QFile::exists(path("no.pdf")));
}

void tst_CliFlatten::goToLinks()
{
    fixtures::Document doc;
    doc.pages.assign(4, fixtures::page(612, 792));
    const QString input = path("book.pdf");
    fixtures::write(str(input), doc);
    const QString output = path("links.pdf");
    const auto run = runBatch({input, "-o", output, "--operation", "main-link", "--toc-page", "1",
                               "--from", "1", "--link-action", "goto"});
    QCOMPARE(run.exitCode, 0);

    // qpdf: every button's /A goes to the second page's object, fitted.
    QPDF qpdf;
    qpdf.processFile(str(output).c_str());
    const QPDFObjGen toc = qpdf.getAllPages().at(1).getObjGen();
    int buttons = 0;
    for (QPDFObjectHandle page : qpdf.getAllPages()) {
        for (QPDFObjectHandle widget : page.getKey("/Annots").aitems()) {
            QPDFObjectHandle action = widget.getKey("/A");
            QVERIFY(action.getKey("/S").isNameAndEquals("/GoTo"));
            QCOMPARE(action.getKey("/D").getArrayItem(0).getObjGen(), toc);
            QVERIFY(action.getKey("/D").getArrayItem(1).isNameAndEquals("/Fit"));
            QVERIFY(!widget.hasKey("/AA"));
            ++buttons;
        }
    }
    QCOMPARE(buttons, 4);
    // pypdf: the same page.
    const QJsonObject values = cli_test::readerValues(
        "/usr/bin/python3", {QStringLiteral(TESSARN_PYPDF_READER), output});
    QCOMPARE(values.size(), 4);
    for (const QJsonValue& value : values) {
        QCOMPARE(value.toString(), QString("goto page 1 /Fit"));
    }
    // No JavaScript anywhere in what the update added.
    const QByteArray added = cli_test::contents(output).mid(cli_test::contents(input).size());
    QVERIFY(!added.contains("/JS") && !added.contains("/JavaScript"));
    QCOMPARE(fixtures::qpdfCheck(str(output)), std::string());

    // A PDF/A document gets no warning about JavaScript for them.
    namespace rules = fixtures::rules;
    const std::string folder = str(m_dir.path());
    const std::string pdfa = rules::claimingPdfA(folder, str(input), 2, "B");
    const auto claimed = runBatch({QString::fromStdString(pdfa), "-o", path("pdfa-links.pdf"),
                                   "--operation", "main-link", "--link-action", "goto",
                                   "--link-text", "Inhalt"});
    QCOMPARE(claimed.exitCode, 0);
    QVERIFY2(!claimed.err.contains("JavaScript"), qPrintable(claimed.err));
    // Its caption in Helvetica is a font that is not embedded; in a family chosen it is embedded,
    // and nothing is left to warn about.
    QVERIFY2(claimed.err.contains("fonts that are not embedded"), qPrintable(claimed.err));
    const auto embedded = runBatch({QString::fromStdString(pdfa), "-o", path("pdfa-links.pdf"),
                                    "--operation", "main-link", "--link-action", "goto",
                                    "--link-text", "Inhalt", "--font", "DejaVu Sans"});
    QCOMPARE(embedded.exitCode, 0);
    QCOMPARE(embedded.err, QString());
}

QTEST_GUILESS_MAIN(tst_CliFlatten)
#include "tst_cli_flatten.moc"
