// SPDX-License-Identifier: Apache-2.0
// tessarn-batch fed what real users feed it: damaged and unusual documents, option values that
// are empty, negative, huge, not numbers or written for another locale, and link texts with
// PDF string syntax, non-Latin letters or great length. Nothing crashes; a failure names the
// file and says what is wrong, leaves the input as it was and no output behind.

#include "BatchProcess.h"
#include "PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(fixtures::Flaw)

namespace {

using fixtures::Flaw;

using cli_test::contents;
using cli_test::Result;
using cli_test::runBatch;

// The first line stderr says after "tessarn-batch: ", FILE standing for the input as given; ""
// when nothing is said.
QString firstLine(const QString& err, const QString& input)
{
    const QString line = err.section('\n', 0, 0);
    const QString program = "tessarn-batch: ";
    if (!line.startsWith(program)) {
        return err.isEmpty() ? QString() : "NOT A MESSAGE: " + err;
    }
    QString message = line.mid(program.size());
    if (message.startsWith(input + ": ")) {
        message = "FILE: " + message.mid(input.size() + 2);
    }
    return message;
}

// Whether line is expected: the same text, or for an expected text ending in "..." one that
// begins with it (qpdf's own words follow).
bool sameLine(const QString& line, const QString& expected)
{
    return expected.endsWith("...") ? line.startsWith(expected.chopped(3)) : line == expected;
}

} // namespace

class tst_CliBadInput : public QObject {
    Q_OBJECT

private slots:
    void init();
    void badDocuments_data();
    void badDocuments();
    void badValues_data();
    void badValues();
    void linkTexts_data();
    void linkTexts();

private:
    // Runs tessarn-batch on the test's report.pdf with arguments, checks what every run must
    // hold (no crash, the input unchanged, no output or temporary file left by a failure, a
    // sound output from a success) and returns the result.
    Result runChecked(const QStringList& arguments);

    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_input;
    QString m_output;
};

void tst_CliBadInput::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_input = path("report.pdf");
    m_output = path("out.pdf");
}

Result tst_CliBadInput::runChecked(const QStringList& arguments)
{
    const QByteArray before = contents(m_input);
    const Result result = runBatch(QStringList{m_input, "-o", m_output} + arguments);
    [&] {
        QVERIFY2(result.exitCode == 0 || result.exitCode == 1 || result.exitCode == 2,
                 qPrintable(result.err));
        QCOMPARE(contents(m_input), before);
        if (result.exitCode != 0) {
            QCOMPARE(result.out, QString());
            QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{"report.pdf"});
            return;
        }
        QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(m_output.toStdString())), QString());
        // No field is written with a coordinate a reader cannot take.
        for (const auto& field : fixtures::listFields(m_output.toStdString())) {
            for (double v : field.rect) {
                QVERIFY2(std::isfinite(v), field.name.c_str());
            }
            QVERIFY2(field.rect[2] > field.rect[0] && field.rect[3] > field.rect[1],
                     field.name.c_str());
        }
    }();
    return result;
}

void tst_CliBadInput::badDocuments_data()
{
    QTest::addColumn<Flaw>("flaw");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // the first line of stderr (firstLine); "" for none

    const QString numbers = "page-numbers";
    QTest::newRow("0 bytes") << Flaw::Empty << numbers << 1 << "FILE: report.pdf is empty";
    QTest::newRow("text named .pdf")
        << Flaw::NotPdf << numbers << 1 << "FILE: report.pdf is not a PDF file";
    QTest::newRow("cut off in the middle")
        << Flaw::Truncated << numbers << 1 << "FILE: report.pdf is damaged beyond repair: ...";
    QTest::newRow("wrong xref offsets")
        << Flaw::WrongXrefOffsets << numbers << 0
        << "FILE: report.pdf was damaged and has been repaired (3 problems; --verbose lists them)";
    QTest::newRow("/Pages loop")
        << Flaw::PagesLoop << numbers << 1
        << "FILE: report.pdf is damaged beyond repair: Loop detected in /Pages structure "
           "(getAllPages)";
    QTest::newRow("/Annots a number") << Flaw::AnnotsNotArray << numbers << 0 << "";
    QTest::newRow("/Annots with broken references")
        << Flaw::AnnotsBrokenReferences << numbers << 0 << "";
    QTest::newRow("/Fields a string") << Flaw::FieldsNotArray << numbers << 0 << "";
    QTest::newRow("/Kids loop") << Flaw::KidsLoop << numbers << 0 << "";
    QTest::newRow("a field named Page")
        << Flaw::FieldNamedPage << numbers << 1
        << "FILE: Err: Page 1: cannot add the field \"Page.0\" to report.pdf: \"Page\" is a "
           "field, not a group of fields";
    QTest::newRow("our names already there") << Flaw::ExistingOurNames << numbers << 0 << "";
    QTest::newRow("password") << Flaw::NeedsPassword << numbers << 1
                              << "FILE: report.pdf needs a password to open";
    QTest::newRow("forms forbidden")
        << Flaw::FormsForbidden << numbers << 1
        << "FILE: Err: report.pdf does not allow adding form fields...";
    QTest::newRow("32,768 pages")
        << Flaw::TooManyPages << numbers << 1
        << "FILE: report.pdf has more than 32,767 pages (32768), the most a run can number";
    QTest::newRow("32,768 pages counted as 3")
        << Flaw::PagesUndercounted << numbers << 1
        << "FILE: report.pdf has more than 32,767 pages (32768), the most a run can number";
    QTest::newRow("3 pages counted as 100,000")
        << Flaw::PagesOvercounted << numbers << 1
        << "FILE: report.pdf has more than 32,767 pages (100000), the most a run can number";
    QTest::newRow("40,000 points wide")
        << Flaw::HugePage << numbers << 1
        << "FILE: Err: Page 1: the page is wider than 32,767 points";
    QTest::newRow("MediaBox of three numbers")
        << Flaw::ShortMediaBox << numbers << 1
        << "FILE: Err: Page 1: page 1 of report.pdf has a damaged MediaBox: it must hold four "
           "numbers";
    // Pages that share an /Annots array each get their own; qpdf warns only about the /Size.
    QTest::newRow("pages sharing /Annots") << Flaw::SharedAnnots << numbers << 0 << "";
    QTest::newRow("/Size too large") << Flaw::SizeTooLarge << numbers << 0 << "";
    QTest::newRow("/Size too small") << Flaw::SizeTooSmall << numbers << 0 << "";
    QTest::newRow("/Size 5,000,000") << Flaw::SizeFarTooLarge << numbers << 0 << "";
    // The user's own field of another type under one of our names fails the checks.
    QTest::newRow("a checkbox named Page.0")
        << Flaw::CheckboxNamedPage0 << numbers << 2
        << "FILE: Err: report.pdf already has a checkbox named Page.0; nothing was changed";
    QTest::newRow("radio buttons named Page.0")
        << Flaw::RadioNamedPage0 << numbers << 2
        << "FILE: Err: report.pdf already has a radio button named Page.0; nothing was changed";
    QTest::newRow("a combo box named Page.0")
        << Flaw::ChoiceNamedPage0 << numbers << 2
        << "FILE: Err: report.pdf already has a combo box named Page.0; nothing was changed";
    QTest::newRow("a signature field named Page.0")
        << Flaw::SignatureNamedPage0 << numbers << 2
        << "FILE: Err: report.pdf already has a signature field named Page.0; nothing was "
           "changed";
    QTest::newRow("a checkbox named Page.0, print links")
        << Flaw::CheckboxNamedPage0 << "print-link" << 0 << "";
    QTest::newRow("no pages") << Flaw::NoPages << numbers << 2
                              << "FILE: Err: Check Page Number: report.pdf has no pages";
    QTest::newRow("no pages, main links")
        << Flaw::NoPages << "main-link" << 2
        << "FILE: Err: Check Page Number: report.pdf has no pages";
}

void tst_CliBadInput::badDocuments()
{
    QFETCH(Flaw, flaw);
    QFETCH(QString, operation);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    fixtures::writeFlawed(m_input.toStdString(), flaw);
    const Result result = runChecked({"--operation", operation});
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(sameLine(firstLine(result.err, m_input), message), qPrintable(result.err));
    if (exitCode == 0) {
        const int fields = operation == "main-link" ? 2 : 3;
        QCOMPARE(result.out, "added " + QString::number(fields) + " fields to " + m_output + "\n");
    }
    if (flaw == Flaw::SharedAnnots) {
        // Pages 2 and 3 keep their note and get one field each, not both.
        QCOMPARE(fixtures::annotationCounts(m_output.toStdString()), (std::vector<int>{1, 2, 2}));
    }
}

void tst_CliBadInput::badValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // the first line of stderr (firstLine); "" for none

    // Every number an option takes must be a number as a whole (blanks around allowed); a page
    // number and the dpi a whole one. The parser refuses anything else before the input is
    // opened (2), naming the option and quoting the value. A value that is a number but fails
    // the run's checks (a negative amount, a page range that reads backwards or leaves the
    // document, a field off the page) fails them (2); only an amount too large to convert fails
    // the run itself (1).
    const struct {
        const char* option;
        const char* value;
        int exitCode;
        const char* message;
    } values[] = {
        {"--x", "", 2, "--x: \"\" is not a number"},
        {"--x", "-1", 2, "FILE: Err: Check X Amount: --x is -1; it must be 0 or more"},
        {"--x", "1e308", 1,
         "FILE: Err: Page 1: X amount \"1e308\" cannot be converted to points: Arithmetic error: "
         "result beyond the range of a double"},
        {"--x", "1e309", 2, "--x: \"1e309\" is too large a number"},
        {"--x", "-1e309", 2, "--x: \"-1e309\" is too large a number"},
        {"--x", "abc", 2, "--x: \"abc\" is not a number"},
        {"--x", "0,25", 2, "--x: \"0,25\" is not a number"},
        {"--x", "1cm", 2, "--x: \"1cm\" is not a number"},
        {"--x", "0x10", 2, "--x: \"0x10\" is not a number"},
        {"--x", "nan", 2, "--x: \"nan\" is not a number"},
        {"--x", "NaN", 2, "--x: \"NaN\" is not a number"},
        {"--x", "inf", 2, "--x: \"inf\" is not a number"},
        {"--x", "8", 2,
         "FILE: Err: Check X Amount: the field would reach past page 1, which is 612 by 792 "
         "points (it would run from 576 to 651 points across the page)"},
        {"--y", "", 2, "--y: \"\" is not a number"},
        {"--y", "-0.5", 2, "FILE: Err: Check Y Amount: --y is -0.5; it must be 0 or more"},
        {"--y", "1e308", 1,
         "FILE: Err: Page 1: Y amount \"1e308\" cannot be converted to points: Arithmetic error: "
         "result beyond the range of a double"},
        {"--y", "1e309", 2, "--y: \"1e309\" is too large a number"},
        {"--y", "0,25", 2, "--y: \"0,25\" is not a number"},
        {"--y", ".25in", 2, "--y: \".25in\" is not a number"},
        {"--y", "1e6", 2,
         "FILE: Err: Check Y Amount: the field would reach past page 1, which is 612 by 792 "
         "points (it would run from 72000000 to 72000014 points up the page)"},
        {"--from", "", 2, "--from: \"\" is not a number"},
        {"--from", "-1", 2, "FILE: Err: Check Page Number: --from is -1; pages start at 1"},
        {"--from", "0", 2, "FILE: Err: Check Page Number: --from is 0; pages start at 1"},
        {"--from", "1e308", 2, "--from: \"1e308\" is beyond the largest page number, 32,767"},
        {"--from", "abc", 2, "--from: \"abc\" is not a number"},
        {"--from", "0x10", 2, "--from: \"0x10\" is not a number"},
        {"--from", "1,5", 2, "--from: \"1,5\" is not a number"},
        {"--from", "1.5", 2, "--from: \"1.5\" is not a whole number"},
        {"--from", "1st", 2, "--from: \"1st\" is not a number"},
        {"--from", "4", 2,
         "FILE: Err: Check Page Number: --from is 4, past the last page: report.pdf has 3 "
         "pages"},
        {"--to", "", 2, "--to: \"\" is not a number"},
        {"--to", "-3", 2, "FILE: Err: Check Page Number: --to is -3, before --from (1)"},
        {"--to", "99", 2,
         "FILE: Err: Check Page Number: --to is 99, past the last page: report.pdf has 3 pages"},
        {"--to", "40000", 2, "--to: \"40000\" is beyond the largest page number, 32,767"},
        {"--to", "1e309", 2, "--to: \"1e309\" is too large a number"},
        {"--to", "2,5", 2, "--to: \"2,5\" is not a number"},
        {"--to", "3pages", 2, "--to: \"3pages\" is not a number"},
        {"--pages", "1,99", 2,
         "FILE: Err: Check Page Number: 99 in --pages is past the last page: report.pdf has 3 "
         "pages"},
        {"--pages", "0", 2,
         "FILE: Err: Check Page Number: 0 in --pages is not a page: pages "
         "start at 1"},
        {"--pages", "1,,3", 2, "FILE: Err: Check Page Number: item 2 of --pages is empty"},
        {"--pages", "", 2,
         "FILE: Err: Check Page Number: --pages is empty; list pages such as 1,3,5-9"},
        {"--dpi", "", 2, "--dpi: \"\" is not a number"},
        {"--dpi", "-1", 2, "--dpi: \"-1\" is below 1"},
        {"--dpi", "0", 2, "--dpi: \"0\" is below 1"},
        {"--dpi", "1e308", 2, "--dpi: \"1e308\" is beyond 100000"},
        {"--dpi", "1e309", 2, "--dpi: \"1e309\" is too large a number"},
        {"--dpi", "abc", 2, "--dpi: \"abc\" is not a number"},
        {"--dpi", "96,5", 2, "--dpi: \"96,5\" is not a number"},
        {"--dpi", "96.5", 2, "--dpi: \"96.5\" is not a whole number"},
        {"--dpi", "96dpi", 2, "--dpi: \"96dpi\" is not a number"},
        // The same reading lets these through, whichever option takes them.
        {"--from", " 2 ", 0, ""},
        {"--to", "3e0", 0, ""},
        {"--dpi", "3 ", 0, ""},
        {"--dpi", "1e2", 0, ""},
    };
    for (const auto& row : values) {
        QTest::addRow("%s '%s'", row.option, row.value)
            << QStringList{"--operation", "page-numbers", row.option, row.value} << row.exitCode
            << QString(row.message);
    }
    // A field must lie on its page: far off it fails the checks before the engine is asked.
    QTest::newRow("--x 3e38 points")
        << QStringList{"--operation", "page-numbers", "--x", "3e38", "--x-units", "points"} << 2
        << "FILE: Err: Check X Amount: the field would reach past page 1, which is 612 by 792 "
           "points (it would run from 3e+38 to 3e+38 points across the page)";
    QTest::newRow("--x 700 points")
        << QStringList{"--operation", "page-numbers", "--x", "700", "--x-units", "points"} << 2
        << "FILE: Err: Check X Amount: the field would reach past page 1, which is 612 by 792 "
           "points (it would run from 700 to 775 points across the page)";
    QTest::newRow("--x with blanks around")
        << QStringList{"--operation", "page-numbers", "--x", " 18 ", "--x-units", "points"} << 0
        << "";

    // The lists' options take only their names; an empty link text gives the default caption.
    QTest::newRow("--x-units empty")
        << QStringList{"--operation", "page-numbers", "--x-units", ""} << 2
        << "--x-units:  not in {Twips,Points,Pixels,Characters,Inches,Millimeters,Centimeters,"
           "HiMetric}";
    QTest::newRow("--y-from empty") << QStringList{"--operation", "page-numbers", "--y-from", ""}
                                    << 2 << "--y-from:  not in {top,bottom,center}";
    QTest::newRow("--link-text empty")
        << QStringList{"--operation", "main-link", "--link-text", ""} << 0 << "";

    const QString toc =
        "FILE: Err: Check TOC Page: The TOC page must be a whole number from 0 to 2 "
        "(0 is the first page).";
    for (const char* value : {"-1", "1e308", "1e309", "abc", "0,5", "1st", "nan"}) {
        QTest::addRow("--toc-page '%s'", value)
            << QStringList{"--operation", "main-link", "--toc-page", value} << 2 << toc;
    }
    QTest::newRow("--toc-page empty is 0")
        << QStringList{"--operation", "main-link", "--toc-page", ""} << 0 << "";

    // Usage: every message names the option, an unknown one included.
    QTest::newRow("unknown option")
        << QStringList{"--operation", "page-numbers", "--bogus"} << 2 << "--bogus: unknown option";
    QTest::newRow("unknown option with a value")
        << QStringList{"--operation", "page-numbers", "--bogus=3"} << 2
        << "--bogus: unknown option";
    QTest::newRow("no operation") << QStringList{} << 2 << "--operation: is required";
    QTest::newRow("unknown operation") << QStringList{"--operation", "numbers"} << 2
                                       << "--operation: numbers not in {page-numbers,main-link,"
                                          "print-link}";
    QTest::newRow("--pages with --from")
        << QStringList{"--operation", "page-numbers", "--pages", "1", "--from", "1"} << 2
        << "--from: cannot be given with --pages";
}

void tst_CliBadInput::badValues()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    fixtures::Document doc;
    doc.pages = {fixtures::page(612, 792), fixtures::page(612, 792), fixtures::page(612, 792)};
    fixtures::write(m_input.toStdString(), doc);
    const Result result = runChecked(arguments);
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(firstLine(result.err, m_input), message);
    // A refused command line says where to read more; a document's refusal is one line.
    if (!message.isEmpty()) {
        QCOMPARE(result.err.count('\n'), message.startsWith("FILE: ") ? 1 : 2);
    }
}

void tst_CliBadInput::linkTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // "" when the buttons are added with the text

    QTest::newRow("parentheses") << "(TOC) )("
                                 << "";
    QTest::newRow("backslashes") << "back\\slash \\) \\\\"
                                 << "";
    QTest::newRow("Latin letters beyond ASCII") << "Größe – €"
                                                << "";
    QTest::newRow("Greek") << "Ωμέγα"
                           << "";
    QTest::newRow("CJK") << "目次"
                         << "";
    // A caption no button can show fails the checks, before anything is added.
    QTest::newRow("10,000 characters")
        << QString(10000, 'M')
        << "FILE: Err: The caption is 10000 characters long; a button shows at most 256 "
           "characters";
    QTest::newRow("zero width space only")
        << QString(QChar(0x200B))
        << "FILE: Err: The caption holds only characters that draw nothing (U+200B), so a button "
           "cannot show it";
    QTest::newRow("invisible characters only")
        << QString::fromUtf16(u"\u200B\u2060\u200B")
        << "FILE: Err: The caption holds only characters that draw nothing (U+200B, U+2060), so a "
           "button cannot show it";
    QTest::newRow("a letter between invisible characters")
        << QString::fromUtf16(u"\u200BM\u200B") << "";
}

void tst_CliBadInput::linkTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, message);

    fixtures::Document doc;
    doc.pages = {fixtures::page(612, 792), fixtures::page(612, 792), fixtures::page(612, 792)};
    fixtures::write(m_input.toStdString(), doc);
    const Result result = runChecked({"--operation", "main-link", "--link-text", text});
    if (QTest::currentTestFailed()) {
        return;
    }
    if (!message.isEmpty()) {
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(firstLine(result.err, m_input), message);
        return;
    }
    QCOMPARE(result.exitCode, 0);
    const auto fields = fixtures::listFields(m_output.toStdString());
    QCOMPARE(fields.size(), std::size_t(2));
    for (const auto& field : fields) {
        for (const auto& caption : field.captions) {
            QCOMPARE(QString::fromStdString(caption), text);
        }
    }
}

QTEST_GUILESS_MAIN(tst_CliBadInput)
#include "tst_cli_badinput.moc"
