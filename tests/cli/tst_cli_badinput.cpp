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
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // a part of stderr; "" for none

    QTest::newRow("0 bytes") << Flaw::Empty << 1 << "report.pdf is empty\n";
    QTest::newRow("text named .pdf") << Flaw::NotPdf << 1 << "report.pdf is not a PDF file\n";
    QTest::newRow("cut off in the middle")
        << Flaw::Truncated << 1 << "report.pdf is damaged beyond repair: ";
    QTest::newRow("wrong xref offsets")
        << Flaw::WrongXrefOffsets << 0 << "report.pdf was damaged and has been repaired: ";
    QTest::newRow("/Pages loop") << Flaw::PagesLoop << 1
                                 << "report.pdf is damaged beyond repair: Loop detected in /Pages";
    QTest::newRow("/Annots a number") << Flaw::AnnotsNotArray << 0 << "";
    QTest::newRow("/Annots with broken references") << Flaw::AnnotsBrokenReferences << 0 << "";
    QTest::newRow("/Fields a string") << Flaw::FieldsNotArray << 0 << "";
    QTest::newRow("/Kids loop") << Flaw::KidsLoop << 0 << "";
    QTest::newRow("a field named Page")
        << Flaw::FieldNamedPage << 1
        << "Err: Page 1: cannot add the field \"Page.0\" to report.pdf: \"Page\" is a field, not "
           "a group of fields\n";
    QTest::newRow("our names already there") << Flaw::ExistingOurNames << 0 << "";
    QTest::newRow("password") << Flaw::NeedsPassword << 1
                              << "report.pdf needs a password to open\n";
    QTest::newRow("forms forbidden")
        << Flaw::FormsForbidden << 1 << "report.pdf does not allow adding form fields";
    QTest::newRow("32,768 pages") << Flaw::TooManyPages << 1
                                  << "report.pdf has more than 32,767 pages (32768)\n";
    QTest::newRow("32,768 pages counted as 3")
        << Flaw::PagesUndercounted << 1 << "report.pdf has more than 32,767 pages (32768)\n";
    QTest::newRow("3 pages counted as 100,000")
        << Flaw::PagesOvercounted << 1 << "report.pdf has more than 32,767 pages (100000)\n";
    QTest::newRow("40,000 points wide")
        << Flaw::HugePage << 1 << "report.pdf: Err: Page 1: the page is wider than 32,767 points\n";
    QTest::newRow("MediaBox of three numbers")
        << Flaw::ShortMediaBox << 1
        << "Err: Page 1: page 1 of report.pdf has a damaged MediaBox: it must hold four numbers\n";
}

void tst_CliBadInput::badDocuments()
{
    QFETCH(Flaw, flaw);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    fixtures::writeFlawed(m_input.toStdString(), flaw);
    const Result result = runChecked({"--operation", "page-numbers"});
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(result.exitCode, exitCode);
    if (message.isEmpty()) {
        QCOMPARE(result.err, QString());
    } else {
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    }
    if (exitCode == 0) {
        QCOMPARE(result.out, "added 3 fields to " + m_output + "\n");
    }
}

void tst_CliBadInput::badValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // a part of stderr; "" for none

    // Every number an option takes must be a number as a whole (blanks around allowed); a page
    // number and the dpi a whole one. The parser refuses anything else before the input is
    // opened (2), naming the option and quoting the value. A value that is a number but fails
    // the run's checks (a negative amount, a page range that reads backwards or leaves the
    // document) fails them (2); only an amount too large to convert fails the run itself (1).
    const struct {
        const char* option;
        const char* value;
        int exitCode;
        const char* message;
    } values[] = {
        {"--x", "", 2, "--x: \"\" is not a number\n"},
        {"--x", "-1", 2, "Err: Check X Amount\n"},
        {"--x", "1e308", 1,
         "Err: Page 1: X amount \"1e308\" cannot be converted to points: Arithmetic error: result "
         "beyond the range of a double\n"},
        {"--x", "1e309", 2, "--x: \"1e309\" is too large a number\n"},
        {"--x", "-1e309", 2, "--x: \"-1e309\" is too large a number\n"},
        {"--x", "abc", 2, "--x: \"abc\" is not a number\n"},
        {"--x", "0,25", 2, "--x: \"0,25\" is not a number\n"},
        {"--x", "1cm", 2, "--x: \"1cm\" is not a number\n"},
        {"--x", "0x10", 2, "--x: \"0x10\" is not a number\n"},
        {"--x", "nan", 2, "--x: \"nan\" is not a number\n"},
        {"--x", "NaN", 2, "--x: \"NaN\" is not a number\n"},
        {"--x", "inf", 2, "--x: \"inf\" is not a number\n"},
        {"--y", "", 2, "--y: \"\" is not a number\n"},
        {"--y", "-0.5", 2, "Err: Check Y Amount\n"},
        {"--y", "1e308", 1, "Err: Page 1: Y amount \"1e308\" cannot be converted to points"},
        {"--y", "1e309", 2, "--y: \"1e309\" is too large a number\n"},
        {"--y", "0,25", 2, "--y: \"0,25\" is not a number\n"},
        {"--y", ".25in", 2, "--y: \".25in\" is not a number\n"},
        {"--from", "", 2, "--from: \"\" is not a number\n"},
        {"--from", "-1", 2, "Err: Check Page Number\n"},
        {"--from", "0", 2, "Err: Check Page Number\n"},
        {"--from", "1e308", 2, "--from: \"1e308\" is beyond the largest page number, 32,767\n"},
        {"--from", "abc", 2, "--from: \"abc\" is not a number\n"},
        {"--from", "0x10", 2, "--from: \"0x10\" is not a number\n"},
        {"--from", "1,5", 2, "--from: \"1,5\" is not a number\n"},
        {"--from", "1.5", 2, "--from: \"1.5\" is not a whole number\n"},
        {"--from", "1st", 2, "--from: \"1st\" is not a number\n"},
        {"--to", "", 2, "--to: \"\" is not a number\n"},
        {"--to", "-3", 2, "Err: Check Page Number\n"},
        {"--to", "99", 2, "Err: Check Page Number\n"},
        {"--to", "40000", 2, "--to: \"40000\" is beyond the largest page number, 32,767\n"},
        {"--to", "1e309", 2, "--to: \"1e309\" is too large a number\n"},
        {"--to", "2,5", 2, "--to: \"2,5\" is not a number\n"},
        {"--to", "3pages", 2, "--to: \"3pages\" is not a number\n"},
        {"--dpi", "", 2, "--dpi: \"\" is not a number\n"},
        {"--dpi", "-1", 2, "--dpi: \"-1\" is below 1\n"},
        {"--dpi", "0", 2, "--dpi: \"0\" is below 1\n"},
        {"--dpi", "1e308", 2, "--dpi: \"1e308\" is beyond 100000\n"},
        {"--dpi", "1e309", 2, "--dpi: \"1e309\" is too large a number\n"},
        {"--dpi", "abc", 2, "--dpi: \"abc\" is not a number\n"},
        {"--dpi", "96,5", 2, "--dpi: \"96,5\" is not a number\n"},
        {"--dpi", "96.5", 2, "--dpi: \"96.5\" is not a whole number\n"},
        {"--dpi", "96dpi", 2, "--dpi: \"96dpi\" is not a number\n"},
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
    // Coordinates the engine could not write soundly are refused; the largest page number and a
    // far but sound position are not.
    QTest::newRow("--x 3e38 points")
        << QStringList{"--operation", "page-numbers", "--x", "3e38", "--x-units", "points"} << 1
        << "Err: Page 1: cannot add the field \"Page.0\" to report.pdf: its corners lie beyond "
           "2,147,483,647 points";
    QTest::newRow("--x 2e9 points")
        << QStringList{"--operation", "page-numbers", "--x", "2e9", "--x-units", "points"} << 0
        << "";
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

    const QString toc = "Err: Check TOC Page: The TOC page must be a whole number from 0 to 2";
    for (const char* value : {"-1", "1e308", "1e309", "abc", "0,5", "1st", "nan"}) {
        QTest::addRow("--toc-page '%s'", value)
            << QStringList{"--operation", "main-link", "--toc-page", value} << 2 << toc;
    }
    QTest::newRow("--toc-page empty is 0")
        << QStringList{"--operation", "main-link", "--toc-page", ""} << 0 << "";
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
    if (message.isEmpty()) {
        QCOMPARE(result.err, QString());
    } else {
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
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
    QTest::newRow("10,000 characters")
        << QString(10000, 'M')
        << "Err: The caption is 10000 characters long; a button shows at most 256 characters";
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
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QVERIFY2(result.err.startsWith(m_input + ": "), qPrintable(result.err));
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
