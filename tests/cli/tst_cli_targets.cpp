// SPDX-License-Identifier: Apache-2.0
// tessarn-batch reading from and writing to what a shell hands it besides plain files: stdin
// ("-"), named pipes and devices as input; /dev/stdout ("-") where the shell's redirection
// stands, pipes, symbolic links, files it may not write and a file-size limit as output; an
// input another program changes while the run goes on.
// And what it prints: control characters from file names, link texts and option values escaped.
// The save's faults themselves are the engine's test (tst_savefaults); here the command line
// shows them as a user meets them.

#include "BatchProcess.h"
#include "PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using cli_test::contents;
using cli_test::processState;
using cli_test::runBatch;
using cli_test::Start;
using cli_test::writeFile;

constexpr uid_t kNobody = 65534;

QByteArray local(const QString& path)
{
    return path.toLocal8Bit();
}

// The number of fields in bytes, as a reader sees them.
std::size_t fieldsIn(const QByteArray& bytes, const QString& scratch)
{
    writeFile(scratch, bytes);
    const std::size_t count = fixtures::listFields(scratch.toStdString()).size();
    QFile::remove(scratch);
    return count;
}

// What getfacl and getfattr show of the file at path: its ACL and every extended attribute.
QString attributesShown(const QString& path)
{
    QProcess acl;
    acl.start("getfacl", {"-n", path});
    acl.waitForFinished();
    QProcess attributes;
    attributes.start("getfattr", {"-d", "-m", "-", path});
    attributes.waitForFinished();
    return QString::fromUtf8(acl.readAllStandardOutput() + attributes.readAllStandardOutput());
}

// Reads a FIFO to its end on a thread of its own, as the process at a pipe's other end would.
class FifoReader {
public:
    explicit FifoReader(const QString& path)
        : m_path(path), m_thread([this] {
              QFile fifo(m_path);
              if (fifo.open(QIODevice::ReadOnly)) {
                  m_bytes = fifo.readAll();
              }
          })
    {
    }
    // Waits for the end; a writer that never came is stood in for, so that this cannot hang.
    QByteArray bytes()
    {
        ::close(::open(local(m_path).constData(), O_WRONLY | O_NONBLOCK));
        m_thread.join();
        return m_bytes;
    }

private:
    QString m_path;
    QByteArray m_bytes;
    std::thread m_thread;
};

} // namespace

class tst_CliTargets : public QObject {
    Q_OBJECT

private slots:
    void init();
    void outputs_data();
    void outputs();
    void inputs_data();
    void inputs();
    void failedRunLeavesOtherFiles();
    void inputChangedDuringRun();
    void controlCharacters_data();
    void controlCharacters();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_input;
    QByteArray m_pdf;
};

void tst_CliTargets::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    ::chmod(local(m_dir->path()).constData(), 0777);
    m_input = path("report.pdf");
    fixtures::Document doc;
    doc.pages = {fixtures::page(612, 792), fixtures::page(612, 792), fixtures::page(595, 842)};
    fixtures::write(m_input.toStdString(), doc);
    ::chmod(local(m_input).constData(), 0644);
    m_pdf = contents(m_input);
}

void tst_CliTargets::outputs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // the end of stderr; "" for nothing there

    QTest::newRow("/dev/stdout") << "stdout" << 0 << "added 3 fields to /dev/stdout\n";
    // Into the file the shell opened, where it stands: the file is neither replaced nor cut.
    QTest::newRow("/dev/stdout appended to a file (>>)")
        << "stdout append" << 0 << "added 3 fields to /dev/stdout\n";
    QTest::newRow("- between other writes to a file ({ ...; } > f)")
        << "dash in a group" << 0 << "added 3 fields to /dev/stdout\n";
    QTest::newRow("in place, with an ACL and an extended attribute") << "acl" << 0 << "";
    QTest::newRow("a file-size limit (ulimit -f)")
        << "size limit" << 1
        << ": the file would exceed the size limit (ulimit -f, or the largest file the file "
           "system takes)\n";
    QTest::newRow("a named pipe") << "fifo" << 0 << "";
    QTest::newRow("a symbolic link") << "link" << 0 << "";
    QTest::newRow("the input through a link") << "link input" << 0 << "";
    QTest::newRow("a symbolic link to nothing")
        << "dangling" << 1 << "missing.pdf, which does not exist\n";
    QTest::newRow("a file the user may not write") << "0444" << 1 << ": Permission denied\n";
    QTest::newRow("another user's file") << "other's" << 1 << ": Permission denied\n";
}

void tst_CliTargets::outputs()
{
    QFETCH(QString, kind);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QString input = m_input;
    QString output = path("out.pdf");
    QString file = output; // the regular file that gets the document
    Start start;
    std::unique_ptr<FifoReader> reader;
    if (kind == "stdout") {
        output = "/dev/stdout";
    } else if (kind == "stdout append" || kind == "dash in a group") {
        output = kind == "stdout append" ? "/dev/stdout" : "-";
        file = path("log.txt");
        writeFile(file, "log\n");
        start.appendOutputTo = file;
    } else if (kind == "acl") {
        output = input;
        file = input;
        if (QProcess::execute("setfacl", {"-m", "u:nobody:rw", input}) != 0 ||
            QProcess::execute("setfattr", {"-n", "user.tessarn", "-v", "kept", input}) != 0) {
            QSKIP("setfacl or setfattr failed: no ACLs or extended attributes here");
        }
    } else if (kind == "size limit") {
        writeFile(file, "old");
        start.fileSizeLimit = 512;
    } else if (kind == "fifo") {
        output = path("pipe");
        QVERIFY(::mkfifo(local(output).constData(), 0600) == 0);
        reader = std::make_unique<FifoReader>(output);
    } else if (kind == "link") {
        output = path("link.pdf");
        QVERIFY(QFile::link("out.pdf", output));
        writeFile(file, "old");
    } else if (kind == "link input") {
        input = output = path("link.pdf");
        file = m_input;
        QVERIFY(QFile::link("report.pdf", output));
    } else if (kind == "dangling") {
        output = path("link.pdf");
        QVERIFY(QFile::link("missing.pdf", output));
    } else if (kind == "0444" || kind == "other's") {
        writeFile(file, "old");
        ::chmod(local(file).constData(), 0444);
        if (::geteuid() == 0) {
            // root writes any file, as cp does; nobody must be refused.
            if (kind == "0444") {
                QVERIFY(::chown(local(file).constData(), kNobody, kNobody) == 0);
            } else {
                ::chmod(local(file).constData(), 0644);
            }
            start.asNobody = true;
        } else if (kind == "other's") {
            QSKIP("needs root, to make a file of another user");
        }
    }
    const auto before =
        QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QByteArray fileBefore = contents(file);
    const QString attributesBefore = attributesShown(file);

    cli_test::Run result;
    if (kind == "dash in a group") {
        // As a shell script writes it: a line, the document, a line, all into one file.
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LOG", file);
        shell.setProcessEnvironment(environment);
        shell.start("bash", {"-c", "{ echo a; \"$0\" \"$@\"; echo b; } >> \"$LOG\"", TESSARN_BATCH,
                             input, "-o", output, "--operation", "page-numbers"});
        QVERIFY(shell.waitForFinished(120000));
        result.exitCode = shell.exitCode();
        result.out = QString::fromUtf8(shell.readAllStandardOutput());
        result.err = QString::fromUtf8(shell.readAllStandardError());
    } else {
        result = runBatch({input, "-o", output, "--operation", "page-numbers"}, start);
    }
    const QByteArray piped = reader ? reader->bytes() : QByteArray();
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(message.isEmpty() ? result.err.isEmpty() : result.err.endsWith(message),
             qPrintable(result.err));
    // Nothing new is left beside the output, and a link is still a link.
    QCOMPARE(QDir(m_dir->path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             before);
    if (kind.startsWith("link") || kind == "dangling") {
        QVERIFY(QFileInfo(output).isSymLink());
    }
    if (exitCode != 0) {
        QCOMPARE(result.out, QString());
        QVERIFY2(
            result.err.startsWith("tessarn-batch: " + m_input + ": cannot write " + output + ": "),
            qPrintable(result.err));
        QCOMPARE(contents(file), fileBefore);
        return;
    }
    if (kind == "stdout") {
        // The document on stdout, the summary kept out of it.
        QCOMPARE(fieldsIn(result.outBytes, path("check.pdf")), std::size_t(3));
    } else if (kind == "stdout append" || kind == "dash in a group") {
        // Everything written before and after the document is still there, in order.
        const QByteArray written = contents(file);
        const QByteArray before = kind == "stdout append" ? "log\n" : "log\na\n";
        const QByteArray after = kind == "stdout append" ? "" : "b\n";
        QVERIFY2(written.startsWith(before) && written.endsWith("%%EOF\n" + after),
                 written.left(40).constData());
        QCOMPARE(fieldsIn(written.mid(before.size(), written.size() - before.size() - after.size()),
                          path("check.pdf")),
                 std::size_t(3));
    } else if (kind == "fifo") {
        QCOMPARE(fieldsIn(piped, path("check.pdf")), std::size_t(3));
        QCOMPARE(result.out, "added 3 fields to " + output + "\n");
    } else {
        QCOMPARE(fixtures::listFields(file.toStdString()).size(), std::size_t(3));
        QCOMPARE(result.out, "added 3 fields to " + output + "\n");
        QCOMPARE(attributesShown(file), attributesBefore);
    }
}

void tst_CliTargets::inputs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes"); // what the pipe carries; "pdf" for the test's PDF
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // a part of stderr; "" for none

    QTest::newRow("/dev/stdin") << "stdin" << QByteArray("pdf") << 0 << "";
    QTest::newRow("- for standard input") << "dash" << QByteArray("pdf") << 0 << "";
    QTest::newRow("a named pipe") << "fifo" << QByteArray("pdf") << 0 << "";
    // Read no further than the bytes that show it is no PDF, or than the limit for what has no
    // size.
    QTest::newRow("/dev/zero") << "/dev/zero" << QByteArray() << 1 << "zero is not a PDF file\n";
    QTest::newRow("/dev/urandom") << "/dev/urandom" << QByteArray() << 1
                                  << "urandom is not a PDF file\n";
    QTest::newRow("a pipe that holds more than 1 GiB")
        << "endless fifo" << QByteArray("%PDF-1.7\n") << 1
        << "pipe is not a regular file and holds more than 1 GiB, the most read from a pipe or "
           "device; save it to a file and give that file instead\n";
    QTest::newRow("a path longer than PATH_MAX")
        << "long path" << QByteArray() << 1
        << "cannot read report.pdf: the path is too long: the system takes at most 4096 bytes in "
           "a path and 255 in one name\n";
    QTest::newRow("/dev/stdin empty") << "stdin" << QByteArray() << 1 << "stdin is empty\n";
    QTest::newRow("/dev/stdin not a PDF")
        << "stdin" << QByteArray("notes\n") << 1 << "stdin is not a PDF file\n";
}

void tst_CliTargets::inputs()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    if (bytes == "pdf") {
        bytes = m_pdf;
    }

    const QString output = path("out.pdf");
    Start start;
    QString input = "/dev/stdin";
    std::thread writer;
    if (kind == "stdin" || kind == "dash") {
        start.standardInput = bytes;
        input = kind == "stdin" ? "/dev/stdin" : "-";
    } else if (kind.startsWith("/dev/")) {
        input = kind;
    } else if (kind == "long path") {
        input = path(QString("x/").repeated(PATH_MAX / 2) + "report.pdf");
    } else {
        input = path("pipe");
        QVERIFY(::mkfifo(local(input).constData(), 0600) == 0);
        writer = std::thread([&, endless = kind == "endless fifo"] {
            // A reader that stops reading makes the write fail (EPIPE); the signal that comes
            // with it stays pending on this thread, which ends.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int fd = ::open(local(input).constData(), O_WRONLY);
            if (fd < 0) {
                return;
            }
            ssize_t written = ::write(fd, bytes.constData(), std::size_t(bytes.size()));
            const std::string zeros(1 << 20, '\0');
            while (endless && written > 0) {
                written = ::write(fd, zeros.data(), zeros.size());
            }
            ::close(fd);
        });
    }
    const auto result = runBatch({input, "-o", output, "--operation", "page-numbers"}, start);
    if (writer.joinable()) {
        ::close(::open(local(input).constData(), O_RDONLY | O_NONBLOCK));
        writer.join();
    }
    QCOMPARE(result.exitCode, exitCode);
    if (message.isEmpty()) {
        QCOMPARE(result.err, QString());
    } else {
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    }
    if (exitCode == 0) {
        QCOMPARE(result.out, "added 3 fields to " + output + "\n");
        QCOMPARE(fixtures::listFields(output.toStdString()).size(), std::size_t(3));
    } else {
        QVERIFY(!QFile::exists(output));
    }
}

void tst_CliTargets::failedRunLeavesOtherFiles()
{
    // A file that another process puts at the output while a run goes on is that process's:
    // the run, failing, leaves it there.
    const QString input = path("pipe");
    const QString output = path("out.pdf");
    QVERIFY(::mkfifo(local(input).constData(), 0600) == 0);
    QProcess process;
    process.start(QStringLiteral(TESSARN_BATCH),
                  {input, "-o", output, "--operation", "page-numbers"});
    {
        // Opening the pipe waits until the run opens it: the run has begun.
        QFile fifo(input);
        QVERIFY(fifo.open(QIODevice::WriteOnly));
        writeFile(output, "written by another process");
        fifo.write("not a PDF\n");
    }
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(process.readAllStandardError().contains("pipe is not a PDF file"), "");
    QCOMPARE(contents(output), QByteArray("written by another process"));
}

void tst_CliTargets::inputChangedDuringRun()
{
    // Changed in place: the run stops itself just before its rename (the test hook) while
    // another program rewrites the input, then goes on.
    QProcess process;
    process.setEnvironment(QProcess::systemEnvironment() +
                           QStringList{"TESSARN_FAULT=stop-before-rename:report.pdf"});
    process.start(QStringLiteral(TESSARN_BATCH),
                  {m_input, "-o", m_input, "--operation", "page-numbers"});
    QVERIFY(process.waitForStarted());
    QVERIFY(cli_test::waitForState(process.processId(), "T"));
    writeFile(m_input, "rewritten by another program");
    ::kill(pid_t(process.processId()), SIGCONT);
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             "tessarn-batch: " + m_input + ": cannot write " + m_input +
                 ": it was changed by another program since it was read; nothing was written\n");
    QCOMPARE(contents(m_input), QByteArray("rewritten by another program"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
}

void tst_CliTargets::controlCharacters_data()
{
    QTest::addColumn<QString>("name"); // the input's name in the test folder
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("shown"); // a part of stdout and stderr together

    const QString esc = "\x1b[2J\x1b]0;owned\x07";
    const QString escaped = "\\x1b[2J\\x1b]0;owned\\x07";
    QTest::newRow("in the input's name")
        << "report" + esc + ".pdf" << QStringList{"--operation", "page-numbers"} << 0
        << "/out" + escaped + ".pdf\n";
    QTest::newRow("in the name of an input that is no PDF")
        << "notes" + esc + ".pdf" << QStringList{"--operation", "page-numbers"} << 1
        << "notes" + escaped + ".pdf is not a PDF file";
    // A caption is refused for its first control character, which the message names by its code;
    // it fails the checks.
    QTest::newRow("in a link text")
        << "report.pdf" << QStringList{"--operation", "main-link", "--link-text", "TOC" + esc} << 2
        << "The caption holds the control character U+001B";
    QTest::newRow("in an option value")
        << "report.pdf" << QStringList{"--operation", "page-numbers", "--x", esc} << 2
        << "--x: \"" + escaped + "\" is not a number";
}

void tst_CliTargets::controlCharacters()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, shown);

    const QString input = path(name);
    if (name.startsWith("notes")) {
        writeFile(input, "notes\n");
    } else if (input != m_input) {
        QVERIFY(QFile::copy(m_input, input));
    }
    const QString output = path(QString(name).replace("report", "out"));
    const auto result = runBatch(QStringList{input, "-o", output} + options);
    QCOMPARE(result.exitCode, exitCode);
    const QString printed = result.out + result.err;
    QVERIFY2(printed.contains(shown), qPrintable(printed));
    QVERIFY2(!printed.contains('\x1b') && !printed.contains('\x07'), qPrintable(printed));
}

QTEST_GUILESS_MAIN(tst_CliTargets)
#include "tst_cli_targets.moc"
