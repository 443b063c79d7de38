// SPDX-License-Identifier: Apache-2.0
// tessarn-batch over many documents: the result lines and the summary, the exit status as the
// worst of the documents', a failing document among good ones in parallel, the command lines
// and files refused before anything is written, the output folder made when missing, work in
// place, -q and -v, the JSON report read back by a JSON parser we did not write, and what a
// killed worker or a stopped run reports.

#include "BatchProcess.h"
#include "PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace {

using cli_test::contents;
using cli_test::Result;
using cli_test::writeFile;

// Runs tessarn-batch in folder (so that paths and result lines are relative to it) with
// arguments, standardInput written to it and then closed, environment (NAME=value) added to its
// own, as user nobody when asNobody. A crash or a hang leaves the exit code at -1.
Result runIn(const QString& folder, const QStringList& arguments,
             const QByteArray& standardInput = {}, const QStringList& environment = {},
             bool asNobody = false)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    if (!environment.isEmpty()) {
        process.setEnvironment(QProcess::systemEnvironment() + environment);
    }
    if (asNobody) {
        process.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(127);
            }
        });
    }
    process.start(QStringLiteral(TESSARN_BATCH), arguments);
    if (!process.waitForStarted()) {
        return {};
    }
    process.write(standardInput);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, QString::fromUtf8(process.readAllStandardError())};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// A document of count equal blank pages, 612 by 792 points. They carry no form fields, so the
// fields found in an output are the ones the run added.
fixtures::Document pages(int count)
{
    fixtures::Document doc;
    doc.pages.assign(count, fixtures::page(612, 792));
    return doc;
}

// Every file in folder (names sorted) with its bytes.
std::map<QString, QByteArray> snapshot(const QString& folder)
{
    std::map<QString, QByteArray> files;
    // Hidden files are listed too, so a dot-named temporary file left behind makes two snapshots
    // differ.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        files[name] = contents(QDir(folder).filePath(name));
    }
    return files;
}

} // namespace

class tst_CliMany : public QObject {
    Q_OBJECT

private slots:
    void init();
    void results_data();
    void results();
    void refused_data();
    void refused();
    void refusedForFiles_data();
    void refusedForFiles();
    void inPlace_data();
    void inPlace();
    void outputFolderCannotBeMade();
    void verbose();
    void report();
    void workerKilledAfterRename();
    void runStopped_data();
    void runStopped();

private:
    // The child runs inside m_dir and takes relative names, but the test process does not, so its
    // own file access has to go through here.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Checks that each "ok" line's output holds as many fields as the line says and passes
    // qpdf --check.
    void checkOutputs(const QString& out);

    // Replaced by init(); dropping the old object removes the previous folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each data row, not just once for a test function, so no row sees the
// outputs of another.
void tst_CliMany::init()
{
    // in/a.pdf (3 pages), in/b.pdf (1 page), in/bad.pdf (not a PDF), other/a.pdf (2 pages), and
    // an empty out/.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // out/ has to exist beforehand, because the program refuses an --output-dir that is missing.
    for (const char* folder : {"in", "other", "out"}) {
        QVERIFY(QDir(m_dir->path()).mkdir(folder));
    }
    // The page counts differ so that a result line shows which document it speaks of, and b.pdf's
    // single page brings out the singular "1 page  1 field".
    fixtures::write(path("in/a.pdf").toStdString(), pages(3));
    fixtures::write(path("in/b.pdf").toStdString(), pages(1));
    // Shares its base name with in/a.pdf, which makes the two collide when both go to one output
    // folder.
    fixtures::write(path("other/a.pdf").toStdString(), pages(2));
    writeFile(path("in/bad.pdf"), "These are notes, not a PDF.\n");
}

// Lines that do not match are skipped, so callers compare the whole of stdout first. A failing
// check in here returns to the caller, which then carries on with its remaining checks.
void tst_CliMany::checkOutputs(const QString& out)
{
    // The parts of a line are separated by two spaces. "ok  in/a.pdf  3 pages  3 fields  ->
    // out/a.pdf" gives 3 as the first capture and out/a.pdf as the second. \S+ means that a path
    // with a space in it would not match.
    static const QRegularExpression ok(R"(^ok  \S+  \d+ pages?  (\d+) fields?  -> (\S+)$)");
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = ok.match(line);
        if (!match.hasMatch()) {
            continue;
        }
        const std::string output = path(match.captured(2)).toStdString();
        QCOMPARE(fixtures::listFields(output).size(), match.captured(1).toULongLong());
        // An empty string from qpdfCheck stands for no complaint, and comparing with it prints the
        // complaint when there is one.
        QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(output)), QString());
    }
}

void tst_CliMany::results_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("list");          // written to list.txt when not empty
    QTest::addColumn<QByteArray>("standardInput"); // what the run reads on stdin; @FILE: its bytes
    QTest::addColumn<QStringList>("lines");        // stdout
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("written"); // the files in out/ afterwards

    const QString okA = "ok  in/a.pdf  3 pages  3 fields  -> out/a.pdf";
    const QString okB = "ok  in/b.pdf  1 page  1 field  -> out/b.pdf";
    const QString failedBad = "failed  in/bad.pdf  bad.pdf is not a PDF file";
    const QStringList numbers{"--operation", "page-numbers", "--output-dir", "out"};

    QTest::newRow("arguments, one at a time")
        << QStringList{"in/a.pdf", "in/bad.pdf", "in/b.pdf", "--jobs", "1"} + numbers
        << QByteArray() << QByteArray()
        << QStringList{okA, failedBad, okB, "3 documents: 2 ok, 1 failed"} << 1
        << QStringList{"a.pdf", "b.pdf"};
    // Lines come in the order of the inputs whichever document ends first.
    QTest::newRow("in parallel, a failure among good documents")
        << QStringList{"in/b.pdf", "in/bad.pdf", "in/a.pdf", "--jobs", "3"} + numbers
        << QByteArray() << QByteArray()
        << QStringList{okB, failedBad, okA, "3 documents: 2 ok, 1 failed"} << 1
        << QStringList{"a.pdf", "b.pdf"};
    QTest::newRow("a list, one path a line, blank lines skipped")
        << QStringList{"--inputs-from", "list.txt"} + numbers
        << QByteArray("in/a.pdf\n\nin/b.pdf\n") << QByteArray()
        << QStringList{okA, okB, "2 documents: 2 ok, 0 failed"} << 0
        << QStringList{"a.pdf", "b.pdf"};
    QTest::newRow("NUL-separated on standard input")
        << QStringList{"--inputs-from", "-", "-0"} + numbers << QByteArray()
        << QByteArray("in/bad.pdf\0in/a.pdf\0", 20)
        << QStringList{failedBad, okA, "2 documents: 1 ok, 1 failed"} << 1 << QStringList{"a.pdf"};
    QTest::newRow("arguments before the list")
        << QStringList{"in/b.pdf", "--inputs-from", "list.txt"} + numbers << QByteArray("in/a.pdf")
        << QByteArray() << QStringList{okB, okA, "2 documents: 2 ok, 0 failed"} << 0
        << QStringList{"a.pdf", "b.pdf"};
    // Read by the worker that runs it, as the single form reads it.
    QTest::newRow("standard input among the inputs")
        << QStringList{"/dev/stdin", "in/b.pdf"} + numbers << QByteArray()
        << QByteArray("@in/a.pdf")
        << QStringList{"ok  /dev/stdin  3 pages  3 fields  -> out/stdin", okB,
                       "2 documents: 2 ok, 0 failed"}
        << 0 << QStringList{"b.pdf", "stdin"};
    QTest::newRow("an empty list")
        << QStringList{"--inputs-from", "-"} + numbers << QByteArray() << QByteArray()
        << QStringList{"0 documents: 0 ok, 0 failed"} << 0 << QStringList();
    QTest::newRow("one input with -o and a report")
        << QStringList{"in/a.pdf",   "-o",          "out/x.pdf",   "--report",
                       "out/r.json", "--operation", "page-numbers"}
        << QByteArray() << QByteArray()
        << QStringList{"ok  in/a.pdf  3 pages  3 fields  -> out/x.pdf",
                       "1 document: 1 ok, 0 failed"}
        << 0 << QStringList{"r.json", "x.pdf"};
    // b.pdf has no page 2: refused by the checks (2), which is worse than bad.pdf's failure (1).
    QTest::newRow("the worst status wins")
        << QStringList{"in/a.pdf",   "in/b.pdf", "in/bad.pdf",   "--operation", "main-link",
                       "--toc-page", "2",        "--output-dir", "out"}
        << QByteArray() << QByteArray()
        << QStringList{"ok  in/a.pdf  3 pages  2 fields  -> out/a.pdf",
                       "failed  in/b.pdf  Err: Check TOC Page: The TOC page must be a whole "
                       "number from 0 to 0 (0 is the first page).",
                       failedBad, "3 documents: 1 ok, 2 failed"}
        << 2 << QStringList{"a.pdf"};
    QTest::newRow("quiet: only the documents that failed")
        << QStringList{"in/a.pdf", "in/bad.pdf", "in/b.pdf", "-q"} + numbers << QByteArray()
        << QByteArray() << QStringList{failedBad} << 1 << QStringList{"a.pdf", "b.pdf"};
    // The folder and its parents are made once the command line has passed its checks; the
    // report may go into it.
    QTest::newRow("an output folder made with its parents")
        << QStringList{"in/a.pdf",    "--output-dir",        "out/new/deep/",
                       "--report",    "out/new/deep/r.json", "--operation",
                       "page-numbers"}
        << QByteArray() << QByteArray()
        << QStringList{"ok  in/a.pdf  3 pages  3 fields  -> out/new/deep/a.pdf",
                       "1 document: 1 ok, 0 failed"}
        << 0 << QStringList();
}

void tst_CliMany::results()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, standardInput);
    QFETCH(QStringList, lines);
    QFETCH(int, exitCode);
    QFETCH(QStringList, written);

    if (!list.isEmpty()) {
        writeFile(path("list.txt"), list);
    }
    if (standardInput.startsWith('@')) {
        standardInput = contents(path(QString::fromUtf8(standardInput.mid(1))));
    }
    const auto inputs = snapshot(path("in"));
    const Result result = runIn(m_dir->path(), arguments, standardInput);
    QCOMPARE(result.out, lines.join('\n') + '\n');
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden), written);
    checkOutputs(result.out);
    QVERIFY(snapshot(path("in")) == inputs);
    // Each failure's reason is on stderr too, with the document it concerns.
    static const QRegularExpression failed(R"(^failed  (\S+)  (.+)$)");
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = failed.match(line);
        if (match.hasMatch()) {
            QVERIFY2(result.err.contains("tessarn-batch: " + match.captured(1) + ": " +
                                         match.captured(2) + "\n"),
                     qPrintable(result.err));
        }
    }
}

void tst_CliMany::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message"); // a part of stderr

    QTest::newRow("-o with several inputs")
        << QStringList{"in/a.pdf", "in/b.pdf", "-o", "out/x.pdf"}
        << "-o/--output names the output of a single INPUT";
    QTest::newRow("-o with a list") << QStringList{"--inputs-from", "-", "-o", "out/x.pdf"}
                                    << "-o/--output names the output of a single INPUT";
    QTest::newRow("-o with an output folder")
        << QStringList{"in/a.pdf", "-o", "out/x.pdf", "--output-dir", "out"}
        << "-o/--output names the output of a single INPUT";
    QTest::newRow("several inputs, no output folder")
        << QStringList{"in/a.pdf", "in/b.pdf"} << "without -o, the documents need --output-dir DIR";
    QTest::newRow("the inputs' own folder")
        << QStringList{"in/b.pdf", "in/a.pdf", "--output-dir", "in"}
        << "in/b.pdf would be written over itself; add --in-place";
    QTest::newRow("the inputs' folder spelled otherwise")
        << QStringList{"in/a.pdf", "--output-dir", "./out/../in/"}
        << "in/a.pdf would be written over itself";
    QTest::newRow("two inputs of one name")
        << QStringList{"in/a.pdf", "in/b.pdf", "other/a.pdf", "--output-dir", "out"}
        << "in/a.pdf and other/a.pdf would both be written to out/a.pdf";
    QTest::newRow("one input twice, in place")
        << QStringList{"in/a.pdf", "./in/a.pdf", "--in-place"} << "would both be written to";
    QTest::newRow("a folder as an input")
        << QStringList{"in/a.pdf", "in/", "--output-dir", "out"} << "in/ names a folder";
    QTest::newRow("output folder that is a file")
        << QStringList{"in/a.pdf", "--output-dir", "in/b.pdf"}
        << "--output-dir in/b.pdf is not a folder";
    QTest::newRow("a folder to make, refused for another reason")
        << QStringList{"in/a.pdf", "in/b.pdf", "other/a.pdf", "--output-dir", "out/new"}
        << "would both be written to out/new/a.pdf";
    QTest::newRow("-0 without a list")
        << QStringList{"in/a.pdf", "--output-dir", "out", "-0"} << "--null: needs --inputs-from";
    QTest::newRow("missing list") << QStringList{"--inputs-from", "nolist.txt", "--output-dir",
                                                 "out"}
                                  << "cannot read the input list nolist.txt";
    QTest::newRow("report into a missing folder")
        << QStringList{"in/a.pdf", "--output-dir", "out", "--report", "nowhere/r.json"}
        << "--report: the folder of nowhere/r.json does not exist";
    QTest::newRow("report over an output")
        << QStringList{"in/a.pdf", "--output-dir", "out", "--report", "out/a.pdf"}
        << "--report out/a.pdf would be written over out/a.pdf, a document of the run";
    QTest::newRow("report over an input changed in place")
        << QStringList{"in/a.pdf", "--in-place", "--report", "./in/a.pdf"}
        << "--report ./in/a.pdf would be written over in/a.pdf";
    QTest::newRow("report over the input of -o")
        << QStringList{"in/a.pdf", "-o", "out/x.pdf", "--report", "in/a.pdf"}
        << "would be written over in/a.pdf";
    QTest::newRow("no jobs") << QStringList{"in/a.pdf", "--output-dir", "out", "--jobs", "0"}
                             << "--jobs";
    QTest::newRow("-o a device, with a report")
        << QStringList{"in/a.pdf", "-o", "/dev/null", "--report", "out/r.json"}
        << "-o /dev/null is a pipe, a device or a descriptor";
    QTest::newRow("-o -, with a report")
        << QStringList{"in/a.pdf", "-o", "-", "--report", "out/r.json"}
        << "-o /dev/stdout is a pipe, a device or a descriptor";
    QTest::newRow("report with no name")
        << QStringList{"in/a.pdf", "--output-dir", "out", "--report", ""}
        << "--report needs the name of a file";
    QTest::newRow("report over a folder")
        << QStringList{"in/a.pdf", "--output-dir", "out", "--report", "other"}
        << "--report other is a folder; name a file";
    QTest::newRow("standard input as an input and as the list")
        << QStringList{"--inputs-from", "-", "/dev/stdin", "--output-dir", "out"}
        << "/dev/stdin names standard input, which holds the list of inputs";
    QTest::newRow("standard input twice")
        << QStringList{"-", "/dev/fd/0", "--output-dir", "out"}
        << "/dev/stdin and /dev/fd/0 both name standard input, which can be read only once";
    QTest::newRow("standard input in place")
        << QStringList{"in/a.pdf", "-", "--in-place"}
        << "/dev/stdin is standard input, which has no file to change in place";
    QTest::newRow("no inputs at all") << QStringList{"--output-dir", "out"} << "INPUT: is required";
}

void tst_CliMany::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    const auto inputs = snapshot(path("in"));
    const Result result =
        runIn(m_dir->path(), arguments + QStringList{"--operation", "page-numbers"}, "in/a.pdf\n");
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QCOMPARE(result.out, QString());
    // Refused before anything was read or written, or a folder made.
    QCOMPARE(QDir(path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QVERIFY(snapshot(path("in")) == inputs);
}

void tst_CliMany::refusedForFiles_data()
{
    QTest::addColumn<QString>("setup"); // what is on disk before the run
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message"); // a part of stderr

    QTest::newRow("an output that is a link to another input")
        << "link" << QStringList{"in/a.pdf", "in/b.pdf", "--output-dir", "out"}
        << "in/b.pdf would be written over in/a.pdf, another input of the run, which out/b.pdf "
           "names";
    QTest::newRow("a NUL-separated list without -0")
        << "nul list" << QStringList{"--inputs-from", "list.txt", "--output-dir", "out"}
        << "the input list list.txt holds NUL bytes, as find -print0 writes them: add -0 to read "
           "it NUL-separated";
    QTest::newRow("report over the list of inputs")
        << "list"
        << QStringList{"--inputs-from", "./list.txt", "--output-dir", "out", "--report", "list.txt"}
        << "--report list.txt would be written over the list of inputs ./list.txt";
    QTest::newRow("report in a folder that cannot be written")
        << "locked" << QStringList{"in/a.pdf", "--output-dir", "out", "--report", "locked/r.json"}
        << "--report: cannot write locked/r.json: Permission denied";
}

void tst_CliMany::refusedForFiles()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QStringList made; // what the setup put in out/
    bool asNobody = false;
    if (setup == "link") {
        QVERIFY(QFile::link("../in/a.pdf", path("out/b.pdf")));
        made << "b.pdf";
    } else if (setup == "nul list") {
        writeFile(path("list.txt"), QByteArray("in/a.pdf\0in/b.pdf\0", 18));
    } else if (setup == "list") {
        writeFile(path("list.txt"), "in/a.pdf\n");
    } else if (setup == "locked") {
        // root writes into any folder: the run is nobody's, in a folder it may only read.
        if (::geteuid() != 0) {
            QSKIP("needs root, to run as another user");
        }
        QVERIFY(QDir(m_dir->path()).mkdir("locked"));
        for (const QString& folder : {m_dir->path(), path("in"), path("out"), path("locked")}) {
            ::chmod(folder.toLocal8Bit().constData(), folder == path("locked") ? 0555 : 0777);
        }
        asNobody = true;
    }
    const QByteArray listBefore = contents(path("list.txt"));
    const auto inputs = snapshot(path("in"));
    const Result result = runIn(
        m_dir->path(), arguments + QStringList{"--operation", "page-numbers"}, {}, {}, asNobody);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QCOMPARE(result.out, QString());
    // Refused before anything was read or written: the inputs, the list, out/ as they were.
    QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden), made);
    QVERIFY(snapshot(path("in")) == inputs);
    QCOMPARE(contents(path("list.txt")), listBefore);
    if (setup == "locked") {
        QCOMPARE(QDir(path("locked")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

void tst_CliMany::inPlace_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("each input over itself") << QStringList{"in/a.pdf", "in/b.pdf", "--in-place"};
    // The same command without --in-place is refused, as a row of refused_data() shows.
    QTest::newRow("the inputs' folder as the output folder")
        << QStringList{"in/a.pdf", "in/b.pdf", "--output-dir", "in", "--in-place"};
}

void tst_CliMany::inPlace()
{
    QFETCH(QStringList, arguments);

    const Result result =
        runIn(m_dir->path(), arguments + QStringList{"--operation", "print-link", "-j", "2"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString("ok  in/a.pdf  3 pages  3 fields  -> in/a.pdf\n"
                                 "ok  in/b.pdf  1 page  1 field  -> in/b.pdf\n"
                                 "2 documents: 2 ok, 0 failed\n"));
    // The result lines name the inputs as outputs, so this reopens the files in in/. They had no
    // fields before the run, and finding the reported number shows that they were replaced.
    checkOutputs(result.out);
    // Each save replaced its input; no temporary file is left beside them.
    QCOMPARE(QDir(path("in")).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"a.pdf", "b.pdf", "bad.pdf"}));
}

void tst_CliMany::outputFolderCannotBeMade()
{
    const Result result = runIn(
        m_dir->path(), {"in/a.pdf", "--output-dir", "in/b.pdf/sub", "--operation", "page-numbers"});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err, "tessarn-batch: cannot make the folder in/b.pdf/sub: Not a directory\n");
    QCOMPARE(result.out, QString());
}

void tst_CliMany::verbose()
{
    // Each document's time on stderr, good or bad, beside the failure's reason; stdout as
    // without -v.
    const Result result = runIn(m_dir->path(), {"in/a.pdf", "in/bad.pdf", "-v", "--output-dir",
                                                "out", "--operation", "page-numbers"});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out.split('\n').size(), 4);
    QStringList timed;
    static const QRegularExpression line(R"(^tessarn-batch: (\S+): \d+\.\d{3} s$)");
    for (const QString& said : result.err.split('\n', Qt::SkipEmptyParts)) {
        if (said == "tessarn-batch: in/bad.pdf: bad.pdf is not a PDF file") {
            continue;
        }
        const QRegularExpressionMatch match = line.match(said);
        QVERIFY2(match.hasMatch(), qPrintable(said));
        timed << match.captured(1);
    }
    timed.sort();
    QCOMPARE(timed, (QStringList{"in/a.pdf", "in/bad.pdf"}));
}

void tst_CliMany::report()
{
    // Names a JSON writer must escape, one that is not UTF-8, and a failing document, listed
    // NUL-separated as find -print0 writes them.
    struct Named {
        QByteArray name;
        QString inJson; // the name as the report must give it
        int pages;
    };
    const std::vector<Named> named = {
        {"quote\"d.pdf", "quote\"d.pdf", 1},
        {"back\\slash.pdf", "back\\slash.pdf", 2},
        {"new\nline\ttab.pdf", "new\nline\ttab.pdf", 1},
        {"\x01"
         "control.pdf",
         "\x01"
         "control.pdf",
         1},
        {"caf\xc3\xa9.pdf", QString::fromUtf8("caf\xc3\xa9.pdf"), 3},
        {"raw\xff.pdf", QString::fromUtf8("raw\xef\xbf\xbd.pdf"), 1},
    };
    // QTemporaryDir cannot name a file that is not UTF-8 to remove it: the test does.
    struct RemoveRaw {
        QByteArray folder;
        ~RemoveRaw()
        {
            ::unlink((folder + "/in/raw\xff.pdf").constData());
            ::unlink((folder + "/out/raw\xff.pdf").constData());
        }
    } removeRaw{QFile::encodeName(m_dir->path())};

    QByteArray list;
    for (const Named& document : named) {
        fixtures::write(path("in/").toStdString() + document.name.toStdString(),
                        pages(document.pages));
        list += "in/" + document.name + '\0';
    }
    list += QByteArray("in/bad.pdf", 10) + '\0';
    writeFile(path("list"), list);

    const Result result =
        runIn(m_dir->path(), {"--inputs-from", "list", "-0", "--output-dir", "out", "--report",
                              "report.json", "--operation", "page-numbers", "--jobs", "4"});
    QCOMPARE(result.exitCode, 1);
    // One line a document, control characters escaped, then the summary.
    QStringList lines = result.out.split('\n');
    QCOMPARE(lines.size(), int(named.size()) + 3);
    QCOMPARE(lines[2], "ok  in/new\\nline\\ttab.pdf  1 page  1 field  -> out/new\\nline\\ttab.pdf");
    QCOMPARE(lines[3], "ok  in/\\x01control.pdf  1 page  1 field  -> out/\\x01control.pdf");

    const QByteArray bytes = contents(path("report.json"));
    QVERIFY2(!bytes.contains('\xff'), "a byte outside UTF-8 went into the report as it was");
    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(bytes, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));

    // What it is comes first: its layout's version, the program's and the options of the run.
    QVERIFY2(bytes.startsWith("{\n  \"format\": 1,\n  \"version\": "), bytes.left(40).constData());
    const Result version = runIn(m_dir->path(), {"--version"});
    QCOMPARE("tessarn-batch " + report["version"].toString() + "\n", version.out);
    const QJsonObject options = report["options"].toObject();
    QCOMPARE(options.keys().size(), 25);
    QCOMPARE(options["operation"].toString(), "page-numbers");
    QVERIFY(options["from"].isNull());
    QCOMPARE(options["xUnits"].toString(), "inches");
    QCOMPARE(options["dpi"].toInt(), 96);
    QCOMPARE(options["outputDir"].toString(), "out");
    QCOMPARE(options["inPlace"].toBool(true), false);
    QCOMPARE(options["jobs"].toInt(), 4);
    QCOMPARE(options["format"].toString(), "Page {n} of {N}");
    QVERIFY(options["start"].isNull() && options["textColour"].isNull() &&
            options["font"].isNull());
    QCOMPARE(options["acrossDocuments"].toBool(true), false);
    QCOMPARE(options["flatten"].toBool(true), false);
    QCOMPARE(options["linkAction"].toString(), "javascript");
    QCOMPARE(report["documentCount"].toInt(), int(named.size()) + 1);
    QCOMPARE(report["ok"].toInt(), int(named.size()));
    QCOMPARE(report["failed"].toInt(), 1);
    QCOMPARE(report["exitStatus"].toInt(), 1);

    const QJsonArray documents = report["documents"].toArray();
    QCOMPARE(documents.size(), int(named.size()) + 1);
    for (std::size_t i = 0; i < named.size(); ++i) {
        const QJsonObject document = documents[int(i)].toObject();
        QCOMPARE(document["input"].toString(), "in/" + named[i].inJson);
        QCOMPARE(document["output"].toString(), "out/" + named[i].inJson);
        QCOMPARE(document["status"].toString(), "ok");
        QCOMPARE(document["exitStatus"].toInt(-1), 0);
        QCOMPARE(document["pages"].toInt(), named[i].pages);
        QCOMPARE(document["fields"].toInt(), named[i].pages);
        QVERIFY(document["seconds"].isDouble() && document["seconds"].toDouble() >= 0);
        QCOMPARE(document["message"].toString("missing"), QString());
    }
    const QJsonObject bad = documents.last().toObject();
    QCOMPARE(bad["input"].toString(), "in/bad.pdf");
    QCOMPARE(bad["status"].toString(), "failed");
    QCOMPARE(bad["exitStatus"].toInt(), 1);
    QVERIFY(bad["pages"].isNull());
    QCOMPARE(bad["fields"].toInt(-1), 0);
    QCOMPARE(bad["message"].toString(), "bad.pdf is not a PDF file");
    // Written by rename: no temporary file is left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"list", "report.json"}));
}

void tst_CliMany::workerKilledAfterRename()
{
    // The worker dies right after its output is in place (the test hook): the output is the
    // whole document, and is reported as written.
    const Result result = runIn(m_dir->path(),
                                {"in/a.pdf", "in/b.pdf", "--output-dir", "out", "--report",
                                 "report.json", "--operation", "page-numbers", "--jobs", "1"},
                                {}, {"TESSARN_FAULT=kill-after-rename:a.pdf"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString("ok  in/a.pdf  3 pages  3 fields  -> out/a.pdf\n"
                                 "ok  in/b.pdf  1 page  1 field  -> out/b.pdf\n"
                                 "2 documents: 2 ok, 0 failed\n"));
    const QString killed = "the output was written in full, then the worker was stopped by "
                           "signal 9 (Killed)";
    QVERIFY2(result.err.contains(killed), qPrintable(result.err));
    checkOutputs(result.out);
    const QJsonArray documents =
        QJsonDocument::fromJson(contents(path("report.json"))).object()["documents"].toArray();
    QCOMPARE(documents.size(), 2);
    QCOMPARE(documents[0].toObject()["status"].toString(), "ok");
    QCOMPARE(documents[0].toObject()["fields"].toInt(), 3);
    QCOMPARE(documents[0].toObject()["message"].toString(), killed);
    QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"a.pdf", "b.pdf"}));
}

void tst_CliMany::runStopped_data()
{
    QTest::addColumn<int>("signal"); // sent to the run while its worker is on in/b.pdf

    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGKILL") << int(SIGKILL);
}

void tst_CliMany::runStopped()
{
    // One worker: in/a.pdf is done, in/b.pdf stops itself just before its rename (the test
    // hook), in/bad.pdf has not begun when the signal comes.
    QFETCH(int, signal);

    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.setEnvironment(QProcess::systemEnvironment() +
                           QStringList{"TESSARN_FAULT=stop-before-rename:b.pdf"});
    process.start(QStringLiteral(TESSARN_BATCH),
                  {"in/a.pdf", "in/b.pdf", "in/bad.pdf", "--output-dir", "out", "--report",
                   "report.json", "--operation", "page-numbers", "--jobs", "1"});
    QVERIFY(process.waitForStarted());
    std::vector<pid_t> workers;
    for (int i = 0; i < 12000 && workers.empty(); ++i) {
        for (const pid_t child : cli_test::childrenOf(process.processId())) {
            if (cli_test::processState(child) == 'T') {
                workers.push_back(child);
            }
        }
        QThread::msleep(10);
    }
    QCOMPARE(workers.size(), std::size_t(1));
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(120000));
    // Ended by the signal, as it would have ended without a run going on.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    if (signal == SIGKILL) {
        // Nothing could be written; the worker ends with its parent, the document in hand
        // abandoned. It may wait stopped for SIGCONT, as any stopped process does.
        ::kill(workers.front(), SIGCONT);
        QVERIFY(cli_test::waitForState(workers.front(), "Z-"));
        QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.pdf"});
        return;
    }
    // The worker was stopped and reaped before the run ended.
    QCOMPARE(cli_test::processState(workers.front()), '-');
    const QString name = signal == SIGTERM ? "signal 15 (Terminated)" : "signal 2 (Interrupt)";
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
             "ok  in/a.pdf  3 pages  3 fields  -> out/a.pdf\n"
             "stopped  in/b.pdf  the run was stopped by signal 15 (Terminated); the output was "
             "left as it was\n"
             "stopped  in/bad.pdf  not begun: the run was stopped by " +
                 name + "\n3 documents: 1 ok, 0 failed, 2 stopped\n");
    const QJsonObject report = QJsonDocument::fromJson(contents(path("report.json"))).object();
    QCOMPARE(report["ok"].toInt(), 1);
    QCOMPARE(report["stopped"].toInt(), 2);
    const QJsonArray documents = report["documents"].toArray();
    QCOMPARE(documents.size(), 3);
    QCOMPARE(documents[1].toObject()["status"].toString(), "stopped");
    QCOMPARE(documents[2].toObject()["status"].toString(), "stopped");
    // b.pdf's temporary file went with its worker.
    QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.pdf"});
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_CliMany)
#include "tst_cli_many.moc"
