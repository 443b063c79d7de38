// Saving that fails, through the batch core over the real engine as the window drives it: a run
// adds its fields, then the close offers to save and the chosen target cannot be written. The
// target stays as it was (or absent), the user is told why, and the document is still open with
// its fields, so that the next target chosen gets all of them.

#include "batch/Session.h"
#include "engine/QpdfObjectFactory.h"
#include "units/ScaleNumeric.h"

#include "PdfFixtures.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

// Shows nothing and answers no question: the run here only adds page numbers.
class Quiet : public batch::ProgressView, public batch::RunQuestions {
public:
    void showStatus(const std::string& text) override { status = text; }
    void showProgress(float, float, float) override {}
    std::string tocPage() override { return ""; }
    std::string linkText() override { return ""; }
    bool proceedDespite(const std::string&) override { return true; }
    void message(const std::string& text) override { status = "message: " + text; }

    std::string status;
};

// Answers Yes to the save question and the save dialog with the targets in turn; keeps every
// message shown.
class Answers : public batch::ClosePrompts {
public:
    explicit Answers(std::deque<std::string> targets) : m_targets(std::move(targets)) {}
    bool askYesNo(const std::string&, const std::string&) override { return true; }
    std::optional<std::string> saveFileName() override
    {
        if (m_targets.empty()) {
            return std::nullopt;
        }
        std::string next = m_targets.front();
        m_targets.pop_front();
        return next;
    }
    void message(const std::string& text) override { messages += text + "\n"; }

    std::string messages;

private:
    std::deque<std::string> m_targets;
};

} // namespace

class tst_SaveFaults : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveElsewhereAfterFailure_data();
    void saveElsewhereAfterFailure();
    void unchangedDocument();

private:
    // Mounts a 64 KiB tmpfs on folder; "" on success, else why it cannot.
    QString mountSmallTmpfs(const QString& folder);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_mounted;
};

void tst_SaveFaults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The unprivileged child must reach the folders below.
    ::chmod(m_dir->path().toLocal8Bit().constData(), 0755);
}

void tst_SaveFaults::cleanup()
{
    if (!m_mounted.isEmpty()) {
        ::umount2(m_mounted.toLocal8Bit().constData(), MNT_DETACH);
        m_mounted.clear();
    }
    m_dir.reset();
}

QString tst_SaveFaults::mountSmallTmpfs(const QString& folder)
{
    if (::mount("tessarn-test", folder.toLocal8Bit().constData(), "tmpfs", 0,
                "size=64k,mode=0777") != 0) {
        return QString("no tmpfs can be mounted here (%1)").arg(std::strerror(errno));
    }
    m_mounted = folder;
    return "";
}

void tst_SaveFaults::saveElsewhereAfterFailure_data()
{
    QTest::addColumn<QString>("kind");
    // The reason the message after the failed save ends with; "" when the first save succeeds.
    QTest::addColumn<QString>("reason");

    QTest::newRow("folder not writable") << "read-only"
                                         << "Permission denied";
    QTest::newRow("target is a folder") << "folder"
                                        << "it is a folder";
    QTest::newRow("file system full") << "full"
                                      << "No space left on device";
    QTest::newRow("over the input, its folder not writable") << "input read-only"
                                                             << "Permission denied";
    QTest::newRow("over the input while it is open") << "input"
                                                     << "";
}

void tst_SaveFaults::saveElsewhereAfterFailure()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QDir dir(m_dir->path());
    QVERIFY(dir.mkdir("docs") && dir.mkdir("target") && dir.mkdir("elsewhere"));
    ::chmod(dir.filePath("elsewhere").toLocal8Bit().constData(), 0777);
    const QString input = dir.filePath("docs/report.pdf");
    fixtures::Document doc;
    doc.pages = {fixtures::page(612, 792), fixtures::page(612, 792), fixtures::page(595, 842)};
    fixtures::write(input.toStdString(), doc);
    const QByteArray inputBefore = contents(input);

    QString target = dir.filePath("target/out.pdf");
    const QByteArray old = "the old target";
    bool privileged = false;
    if (kind == "read-only") {
        writeFile(target, old);
        ::chmod(dir.filePath("target").toLocal8Bit().constData(), 0555);
        privileged = true;
    } else if (kind == "folder") {
        target = dir.filePath("target");
    } else if (kind == "full") {
        const QString reason = mountSmallTmpfs(dir.filePath("target"));
        if (!reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        writeFile(target, old);
        // Fill what is left, so that not even the first block of the new file fits.
        QFile filler(dir.filePath("target/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
    } else if (kind == "input read-only") {
        target = input;
        ::chmod(dir.filePath("docs").toLocal8Bit().constData(), 0555);
        privileged = true;
    } else if (kind == "input") {
        target = input;
    }
    const QString elsewhere = dir.filePath("elsewhere/saved.pdf");
    const QStringList targetFolderBefore =
        QFileInfo(target).dir().entryList(QDir::Files | QDir::Hidden);

    engine::QpdfObjectFactory factory;
    batch::Session session(factory, [] { return std::make_unique<units::ScaleNumeric>(); });
    QVERIFY(session.open(input.toStdString()).opened);
    batch::RunInputs inputs;
    inputs.operation = 0;
    inputs.fromText = "1";
    inputs.toText = "3";
    inputs.xAmountText = "18";
    inputs.xUnits = *batch::unitChoice("points");
    inputs.xDirection = *batch::xDirectionChoice("left");
    inputs.yAmountText = "18";
    inputs.yUnits = *batch::unitChoice("points");
    inputs.yDirection = *batch::yDirectionChoice("bottom");
    Quiet quiet;
    batch::Progress progress(quiet, "", 0, 100, 0);
    QCOMPARE(session.run(inputs, progress, quiet).result, batch::RunResult::Completed);

    // The close as the window runs it: the failed target first, then one elsewhere.
    auto close = [&] {
        Answers answers({target.toStdString(), elsewhere.toStdString()});
        const bool saved = session.CloseDocument(answers);
        return std::string(saved ? "saved\n" : "not saved\n") + answers.messages;
    };
    const std::string shown = privileged ? fixtures::runUnprivileged(close) : close();
    ::chmod(dir.filePath("target").toLocal8Bit().constData(), 0755);
    ::chmod(dir.filePath("docs").toLocal8Bit().constData(), 0755);

    if (reason.isEmpty()) {
        QCOMPARE(QString::fromStdString(shown), QString("saved\n"));
        QCOMPARE(fixtures::listFields(target.toStdString()).size(), std::size_t(3));
        QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(target.toStdString())), QString());
        QVERIFY(!QFile::exists(elsewhere));
        QCOMPARE(dir.entryList({"*"}, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(QDir(dir.filePath("docs")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"report.pdf"});
        return;
    }
    const QString text = QString::fromStdString(shown);
    QVERIFY2(text.startsWith("saved\nThe PDF was not saved: cannot write " + target + ": ") &&
                 text.endsWith(reason + "\n") && text.count('\n') == 2,
             qPrintable(text));
    // The target is as it was, nothing is left beside it, and the input is untouched.
    if (kind == "read-only" || kind == "full") {
        QCOMPARE(contents(target), old);
    }
    QCOMPARE(QFileInfo(target).dir().entryList(QDir::Files | QDir::Hidden), targetFolderBefore);
    QCOMPARE(contents(input), inputBefore);
    // The second target has every field the run added.
    const auto fields = fixtures::listFields(elsewhere.toStdString());
    QCOMPARE(fields.size(), std::size_t(3));
    QCOMPARE(fields[2].value, std::string("Page 3 of 3"));
    QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(elsewhere.toStdString())), QString());
}

void tst_SaveFaults::unchangedDocument()
{
    // A document saved with nothing changed (a run that failed before its first field) is
    // written whole and sound, whichever way the engine writes it.
    const QString input = m_dir->filePath("report.pdf");
    const QString output = m_dir->filePath("out.pdf");
    fixtures::Document doc;
    doc.pages = {fixtures::page(612, 792), fixtures::page(595, 842)};
    fixtures::write(input.toStdString(), doc);
    engine::QpdfObjectFactory factory;
    batch::Session session(factory, [] { return std::make_unique<units::ScaleNumeric>(); });
    QVERIFY(session.open(input.toStdString()).opened);
    QVERIFY(session.save(output.toStdString()).saved);
    session.closeWithoutAsking();
    QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(output.toStdString())), QString());
    QCOMPARE(fixtures::annotationCounts(output.toStdString()), (std::vector<int>{0, 0}));
}

QTEST_GUILESS_MAIN(tst_SaveFaults)
#include "tst_savefaults.moc"
