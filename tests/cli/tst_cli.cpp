// SPDX-License-Identifier: Apache-2.0
#include "BatchProcess.h"
#include "PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using cli_test::contents;
using cli_test::Result;
using cli_test::runBatch;

// Reads a PDF back as one line of text per field, so a test can compare names, pages, rectangles,
// flags and contents with a plain string list.
QStringList fieldLines(const QString& path)
{
    QStringList lines;
    for (const auto& field : fixtures::listFields(path.toStdString())) {
        lines << QString::fromStdString(fixtures::describe(field));
    }
    return lines;
}

// Three pages: two letter-size, one A4.
fixtures::Document threePages()
{
    fixtures::Document doc;
    // Sizes are in points. The last page differs, so a position measured from the centre shows
    // whether that page's own size was used.
    doc.pages = {fixtures::page(612, 792), fixtures::page(612, 792), fixtures::page(595, 842)};
    return doc;
}

} // namespace

// Runs the built program as a separate process and judges it by what a user sees: exit code,
// stdout, stderr and the files left in the folder. init() gives each run its own folder with a
// three-page report.pdf. The _data functions supply options and expected results, and the PDFs
// written are read back through the fixtures.
class tst_Cli : public QObject {
    Q_OBJECT

private slots:
    void init();
    void help();
    void helpInATerminal();
    void operations_data();
    void operations();
    void inPlace();
    void exitStatus_data();
    void exitStatus();
    void failureKeepsExistingFiles();
    void repairedInput();
    void verbosity_data();
    void verbosity();

private:
    // Places a name inside the current test's folder; valid only once init() has made it.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Replaced by each init(); destroying the old object removes its folder with everything the
    // previous test left there.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_input;
};

// Qt Test calls this before each test function and again before each data row, so no row sees the
// output of another.
void tst_Cli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_input = path("report.pdf");
    fixtures::write(m_input.toStdString(), threePages());
}

void tst_Cli::help()
{
    const Result result = runBatch({"--help"});
    QCOMPARE(result.exitCode, 0);
    for (const char* option :
         {"INPUT", "--output", "--operation", "--from", "--to", "--pages", "--x", "--x-units",
          "--x-from", "--y", "--y-units", "--y-from", "--toc-page", "--link-text", "--dpi",
          "page-numbers", "main-link", "print-link", "Exit status"}) {
        QVERIFY2(result.out.contains(option), option);
    }
    // Each value by the name the manual page gives it, the default after the description.
    for (const char* shown :
         {"\n  -o, --output OUTPUT ", "\n  --output-dir DIR ", "\n  -j, --jobs N ",
          "\n  --operation OPERATION ", "\n  --x-units UNIT ", "\n  --y-from EDGE ",
          "\n  -q, --quiet ", "\n  -v, --verbose ", "(default: inches)"}) {
        // The line break and the closing space in each text matter: the entry must start its line,
        // and the value name must end where expected.
        QVERIFY2(result.out.contains(shown), shown);
    }
    // Not a terminal: 80 columns. Nothing of the parser's bookkeeping: -o is not required with
    // --output-dir, and type names and validator descriptions mean nothing to a user.
    for (const QString& line : result.out.split('\n')) {
        // Counts characters, as the output was decoded from UTF-8.
        QVERIFY2(line.size() <= 80, qPrintable(line));
    }
    // The colon part finds words joined without a space, as in "a:b"; ordinary text such as
    // "default: inches" has a space and does not match. The \b marks keep TEXT, UINT and INT from
    // matching inside longer words.
    static const QRegularExpression internal(
        R"(REQUIRED|\bTEXT\b|\bUINT\b|\bINT\b|INTEGER|NUMBER|(?<![{\w])\w+:\w|:\{|\[1 - 4096\])");
    QVERIFY2(!internal.match(result.out).hasMatch(),
             qPrintable(internal.match(result.out).captured()));
}

void tst_Cli::helpInATerminal()
{
    // script(1) gives the program a terminal, which stty makes 60 columns wide.
    QProcess process;
    // With -e, script passes on the exit code of the command, which the check below depends on;
    // /dev/null takes the recording. The quotes keep a program path with spaces in one piece.
    process.start("script",
                  {"-qec", QString("stty cols 60; '%1' --help").arg(TESSARN_BATCH), "/dev/null"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // The terminal turns each line break into "\r\n". Splitting at "\n" alone would leave a "\r"
    // on each line and add one to its width.
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split("\r\n");
    // Empty or cut-off output would pass the width check, so a minimum length is required first.
    QVERIFY(lines.size() > 40);
    qsizetype widest = 0;
    for (const QString& line : lines) {
        QVERIFY2(line.size() <= 60, qPrintable(line));
        widest = std::max(widest, line.size());
    }
    // The upper limit alone would also accept text wrapped far too narrowly. A line of more than
    // 50 characters shows that the width of 60 was used.
    QVERIFY2(widest > 50, "the help was not wrapped to the terminal's width");
}

// Arguments are what follows the input and -o. The expected lines are complete, so a field on a
// page outside the range fails the row as well.
void tst_Cli::operations_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("fields");

    // Field names and the page index count from 0, the visible text from 1. The lower left corner
    // lies 18 points, a quarter of an inch, from both edges; the box is 75 wide and 14 high.
    QTest::newRow("page numbers by default")
        << QStringList{"--operation", "page-numbers"}
        << QStringList{"Page.0 text page 0 [18 18 93 32] ff 0 q 0 v 'Page 1 of 3'",
                       "Page.1 text page 1 [18 18 93 32] ff 0 q 0 v 'Page 2 of 3'",
                       "Page.2 text page 2 [18 18 93 32] ff 0 q 0 v 'Page 3 of 3'"};
    // The centre of a 595 by 842 page is 297.5, 421. A box of 70 by 16 around it runs from 262.5
    // to 332.5 and from 413 to 429. --from 3 without --to runs to the last page, and "Center" and
    // "center" are both accepted.
    QTest::newRow("page numbers centred on the A4 page")
        << QStringList{"--operation", "page-numbers", "--from",   "3",
                       "--x-from",    "Center",       "--y-from", "center"}
        << QStringList{"Page.2 text page 2 [262.5 413 332.5 429] ff 0 q 1 v 'Page 3 of 3'"};
    // No --from is given, yet index 0 gets no button: this operation starts at page 2. --toc-page
    // counts from 0, unlike --from, and goes into the script as it is.
    QTest::newRow("main link from page 2 by default")
        << QStringList{"--operation", "main-link", "--toc-page", "0"}
        << QStringList{"Main.1 button page 1 [18 18 58 32] ff 65536 captions 'Main' 'Main' "
                       "'Main' script 'this.pageNum=0;'",
                       "Main.2 button page 2 [18 18 58 32] ff 65536 captions 'Main' 'Main' "
                       "'Main' script 'this.pageNum=0;'"};
    // The two ways of counting side by side: --from 1 makes Main.0 on the first page, while
    // --toc-page 2 leads to the third.
    QTest::newRow("main link with its answers")
        << QStringList{"--operation", "main-link",  "--from", "1",           "--to",
                       "1",           "--toc-page", "2",      "--link-text", "TOC"}
        << QStringList{"Main.0 button page 0 [18 18 58 32] ff 65536 captions 'TOC' 'TOC' 'TOC' "
                       "script 'this.pageNum=2;'"};
    // 2.54 centimetres are one inch, 72 points: the right edge is 612 - 72 = 540 and the left edge
    // 500. 192 pixels at 192 dpi are also 72 points: the top is 792 - 72 = 720 and the bottom 706.
    // The distance is thus measured to the side of the button nearest the chosen edge.
    QTest::newRow("print link from the top right, in other units")
        << QStringList{"--operation", "print-link", "--from", "2",         "--to",
                       "2",           "--x",        "2.54",   "--x-units", "CENTIMETERS",
                       "--x-from",    "right",      "--y",    "192",       "--y-units",
                       "pixels",      "--y-from",   "top",    "--dpi",     "192"}
        << QStringList{"Print.1 button page 1 [500 706 540 720] ff 65536 captions '[Print]' "
                       "'[Print]' '[Print]' script 'this.print(false,this.pageNum,this.pageNum, "
                       "false);'"};
}

void tst_Cli::operations()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, fields);

    const QString output = path("out.pdf");
    const QByteArray before = contents(m_input);
    const Result result = runBatch(QStringList{m_input, "-o", output} + arguments);
    // Compared before the exit code, so that a failing run shows the program's own message in the
    // test report.
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    // One field gives "1 field", other counts give "fields"; the number comes from the expected
    // list.
    QCOMPARE(result.out, QString("added %1 field%2 to %3\n")
                             .arg(fields.size())
                             .arg(fields.size() == 1 ? "" : "s")
                             .arg(output));
    QCOMPARE(fieldLines(output), fields);
    QCOMPARE(contents(m_input), before); // the input is never touched
    // An empty text means that qpdf's check had nothing to report about the written file.
    QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(output.toStdString())), QString());
}

void tst_Cli::inPlace()
{
    // Input and output are the same path, so the program must finish reading the file before its
    // content is replaced.
    const Result result = runBatch({m_input, "-o", m_input, "--operation", "print-link"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, "added 3 fields to " + m_input + "\n");
    QCOMPARE(fieldLines(m_input).size(), 3);
    // No temporary file is left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"report.pdf"});

    // A second run over the same pages replaces the fields of the same names.
    QCOMPARE(runBatch({m_input, "-o", m_input, "--operation", "print-link"}).exitCode, 0);
    // Still 3 and not 6.
    QCOMPARE(fieldLines(m_input).size(), 3);
}

// Status 2 is for bad usage and for answers that fail a check, 1 for a document that cannot be
// opened, changed or saved. The message column is just a part of stderr, so a row can name an
// option without fixing the whole wording.
void tst_Cli::exitStatus_data()
{
    QTest::addColumn<QString>("input"); // a name in the test folder
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // a part of stderr

    const QString numbers = "page-numbers";
    // Bad usage and failed checks.
    QTest::newRow("no arguments") << "" << QStringList() << 2
                                  << "tessarn-batch: INPUT: is required";
    QTest::newRow("no output") << "report.pdf" << QStringList{"--operation", numbers} << 2
                               << "tessarn-batch: --output: is required";
    QTest::newRow("unknown option")
        << "report.pdf" << QStringList{"-o", "out.pdf", "--operation", numbers, "--quietly"} << 2
        << "tessarn-batch: --quietly: unknown option\n";
    QTest::newRow("only an unknown option")
        << "" << QStringList{"--bogus"} << 2 << "tessarn-batch: --bogus: unknown option\n";
    QTest::newRow("unknown operation")
        << "report.pdf" << QStringList{"-o", "out.pdf", "--operation", "numbers"} << 2
        << "--operation";
    QTest::newRow("unknown unit") << "report.pdf"
                                  << QStringList{"-o",    "out.pdf",   "--operation",
                                                 numbers, "--x-units", "cm"}
                                  << 2 << "--x-units";
    QTest::newRow("bad direction")
        << "report.pdf" << QStringList{"-o", "out.pdf", "--operation", numbers, "--x-from", "top"}
        << 2 << "--x-from";
    QTest::newRow("zero dpi") << "report.pdf"
                              << QStringList{"-o", "out.pdf", "--operation", numbers, "--dpi", "0"}
                              << 2 << "--dpi";
    QTest::newRow("To before From")
        << "report.pdf"
        << QStringList{"-o", "out.pdf", "--operation", numbers, "--from", "3", "--to", "1"} << 2
        << "report.pdf: Err: Check Page Number: --to is 1, before --from (3)\n";
    // "-1" must be taken as the value of --y and not as an option of its own, or the amount check
    // would not be reached.
    QTest::newRow("negative Y amount")
        << "report.pdf" << QStringList{"-o", "out.pdf", "--operation", numbers, "--y", "-1"} << 2
        << "report.pdf: Err: Check Y Amount: --y is -1; it must be 0 or more\n";
    // Counted from 0, a three-page document has pages 0 to 2, so 3 is the first value out of
    // range.
    QTest::newRow("TOC page beyond the document")
        << "report.pdf"
        << QStringList{"-o", "out.pdf", "--operation", "main-link", "--toc-page", "3"} << 2
        << "Err: Check TOC Page";
    // The value becomes part of the script in the button, as in "this.pageNum=0;". Text after the
    // number would run as script, so it has to be refused.
    QTest::newRow("TOC page as script")
        << "report.pdf"
        << QStringList{"-o", "out.pdf", "--operation", "main-link", "--toc-page", "0;x()"} << 2
        << "Err: Check TOC Page";
    QTest::newRow("To with letters")
        << "report.pdf" << QStringList{"-o", "out.pdf", "--operation", numbers, "--to", "5x"} << 2
        << "--to: \"5x\" is not a number";
    QTest::newRow("amount with a unit")
        << "report.pdf" << QStringList{"-o", "out.pdf", "--operation", numbers, "--x", "1cm"} << 2
        << "--x: \"1cm\" is not a number";
    // Pages count from 1 here, so 3 is the last valid value and 4 the first refused. The message
    // gives the page count.
    QTest::newRow("past the last page")
        << "report.pdf" << QStringList{"-o", "out.pdf", "--operation", numbers, "--to", "4"} << 2
        << "report.pdf: Err: Check Page Number: --to is 4, past the last page: report.pdf has 3 "
           "pages\n";
    // The document cannot be opened, changed or saved.
    QTest::newRow("missing input")
        << "missing.pdf" << QStringList{"-o", "out.pdf", "--operation", numbers} << 1
        << "missing.pdf";
    QTest::newRow("not a PDF") << "notes.txt"
                               << QStringList{"-o", "out.pdf", "--operation", numbers} << 1
                               << "notes.txt";
    QTest::newRow("password") << "locked.pdf"
                              << QStringList{"-o", "out.pdf", "--operation", numbers} << 1
                              << "password";
    // 1e308 is a valid double, so it passes as a number. Times 72 points per inch it exceeds the
    // largest double, about 1.8e308, so the failure comes while page 1 is worked on and the status
    // is 1, not 2.
    QTest::newRow("amount too large to convert")
        << "report.pdf" << QStringList{"-o", "out.pdf", "--operation", numbers, "--x", "1e308"} << 1
        << "Err: Page 1: X amount \"1e308\" cannot be converted to points";
    QTest::newRow("output folder missing")
        << "report.pdf" << QStringList{"-o", "no/such/folder/out.pdf", "--operation", numbers} << 1
        << "out.pdf";
}

void tst_Cli::exitStatus()
{
    QFETCH(QString, input);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // Both extra files are written for each row, used or not, so the folder listing at the end is
    // the same for all rows.
    QFile notes(path("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("These are notes, not a PDF.\n");
    notes.close();
    fixtures::Document locked = threePages();
    locked.encryption = fixtures::Encryption::UserPassword;
    fixtures::write(path("locked.pdf").toStdString(), locked);

    QStringList all;
    // An empty input leaves the argument out altogether, as the rows about absent arguments need.
    if (!input.isEmpty()) {
        all << path(input);
    }
    for (const QString& argument : arguments) {
        // File arguments are moved into the test folder, including the one below "no/such/folder";
        // options and other values pass unchanged.
        all << (argument.endsWith(".pdf") ? path(argument) : argument);
    }
    const QByteArray before = contents(m_input);
    const Result result = runBatch(all);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    // A failed run reports on stderr alone, so a script reading stdout gets nothing it could take
    // for a result.
    QCOMPARE(result.out, QString());
    QVERIFY(!QFile::exists(path("out.pdf")));
    QCOMPARE(contents(m_input), before);
    // The exact listing catches temporary files left under other names, which a check for out.pdf
    // alone would miss.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
             (QStringList{"locked.pdf", "notes.txt", "report.pdf"}));
}

void tst_Cli::failureKeepsExistingFiles()
{
    // An output that existed stays as it was when the run fails, and so does an input given as
    // its own output.
    const QString output = path("out.pdf");
    // A successful run first, so that the failing run has an existing output to lose.
    QCOMPARE(runBatch({m_input, "-o", output, "--operation", "print-link"}).exitCode, 0);
    const QByteArray earlier = contents(output);
    const QByteArray input = contents(m_input);

    // This amount passes the option checks and fails only once the document is open and being
    // worked on, the later and riskier moment for existing files.
    const QStringList failing{"--operation", "page-numbers", "--x", "1e308"};
    QCOMPARE(runBatch(QStringList{m_input, "-o", output} + failing).exitCode, 1);
    QCOMPARE(contents(output), earlier);
    QCOMPARE(runBatch(QStringList{m_input, "-o", m_input} + failing).exitCode, 1);
    QCOMPARE(contents(m_input), input);
}

void tst_Cli::repairedInput()
{
    const QString damaged = path("damaged.pdf");
    // Makes a damaged copy of the intact report; the report itself stays usable.
    fixtures::writeDamaged(m_input.toStdString(), damaged.toStdString());
    const QString output = path("out.pdf");
    const Result result = runBatch({damaged, "-o", output, "--operation", "page-numbers"});
    // A repair is no failure: the status is 0 and the fields are added, with the note on stderr so
    // that stdout keeps its usual form.
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, "tessarn-batch: " + damaged +
                             ": damaged.pdf was damaged and has been repaired (3 problems; "
                             "--verbose lists them)\n");
    QCOMPARE(result.out, "added 3 fields to " + output + "\n");
    QCOMPARE(fieldLines(output).size(), 3);
}

// The folder is new for each row and its path is unknown here, so OUT holds the place of the
// output path and the stderr patterns begin paths with ".*".
void tst_Cli::verbosity_data()
{
    QTest::addColumn<QString>("input"); // in the test folder; damaged.pdf is repaired when read
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // a pattern for the whole of stderr

    // The figures vary from run to run, so only their form is fixed: seconds with three decimals.
    const QString times = R"(opened in \d+\.\d{3} s, fields added in \d+\.\d{3} s, )"
                          R"(saved in \d+\.\d{3} s\n)";
    QTest::newRow("quiet, success") << "report.pdf" << QStringList{"-q"} << 0 << ""
                                    << "";
    QTest::newRow("quiet, what was repaired left unsaid")
        << "damaged.pdf" << QStringList{"--quiet"} << 0 << ""
        << "";
    // --quiet silences the success line and the repair note, but the reason for a failure must
    // still come through.
    QTest::newRow("quiet, an error still said") << "missing.pdf" << QStringList{"-q"} << 1 << ""
                                                << "tessarn-batch: .*missing\\.pdf.*\n";
    QTest::newRow("verbose, the document's times")
        << "report.pdf" << QStringList{"-v"} << 0 << "added 3 fields to OUT\n"
        << "tessarn-batch: .*/report\\.pdf: " + times;
    // The order is fixed: the summary, one or more lines for single repairs, then the times. The
    // summary no longer points to --verbose, as the list follows directly.
    QTest::newRow("verbose, after what was repaired")
        << "damaged.pdf" << QStringList{"--verbose"} << 0 << "added 3 fields to OUT\n"
        << "tessarn-batch: .*damaged\\.pdf: damaged\\.pdf was damaged and has been repaired "
           "\\(\\d+ problems?\\)\n(tessarn-batch: .*damaged\\.pdf: repaired: .*\n)+"
           "tessarn-batch: .*/damaged\\.pdf: " +
               times;
    // A dot does not match a line break, so the end of this pattern allows exactly one more line
    // after the message.
    QTest::newRow("not both") << "report.pdf" << QStringList{"-q", "-v"} << 2 << ""
                              << "tessarn-batch: --quiet: cannot be given with --verbose\n.*\n";
}

void tst_Cli::verbosity()
{
    QFETCH(QString, input);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    fixtures::writeDamaged(m_input.toStdString(), path("damaged.pdf").toStdString());
    const QString output = path("out.pdf");
    const Result result =
        runBatch(QStringList{path(input), "-o", output, "--operation", "page-numbers"} + arguments);
    QCOMPARE(result.exitCode, exitCode);
    // replace() changes the string it is called on, so it works on a copy.
    QCOMPARE(result.out, QString(out).replace("OUT", output));
    // Anchored at both ends, so any further line on stderr fails the row; an empty pattern demands
    // empty stderr.
    const QRegularExpression whole(QRegularExpression::anchoredPattern(err));
    QVERIFY2(whole.match(result.err).hasMatch(), qPrintable(result.err));
    // Holds in both directions: success leaves an output file, and a failed run leaves none.
    QCOMPARE(QFile::exists(output), exitCode == 0);
}

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
