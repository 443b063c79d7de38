// SPDX-License-Identifier: Apache-2.0
// The window fed bad values and failing saves over the real engine: every text box with empty,
// negative, huge, non-numeric, locale-formatted and trailing-garbage values, link texts with PDF
// string syntax, non-Latin letters and great length, and targets that cannot be written. The
// checks or the run say what is wrong, nothing crashes, no field gets a coordinate a reader
// cannot take, and after a failed save the document is still open with its fields.

#include "PdfFixtures.h"
#include "ScriptedPrompts.h"
#include "WindowDriver.h"
#include "batch/Operation.h"
#include "engine/qpdf/QpdfObjectFactory.h"
#include "ui/frmMain.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/mount.h>

namespace {

using batch::BatchOperation;

// Opens path and places the fields 18 points from the left and bottom edges.
void openAt18Points(WindowDriver& window, const QString& path)
{
    window.open(path);
    window.placement("18", "points", "left", "18", "points", "bottom");
}

QStringList messages(const ScriptedPrompts& prompts)
{
    QStringList result;
    for (const auto& prompt : prompts.shown()) {
        if (prompt.kind == ScriptedPrompts::Kind::Message) {
            result.append(prompt.text);
        }
    }
    return result;
}

// The fields of a saved file, each checked for a rectangle a reader can take.
QStringList savedFields(const QString& path)
{
    QStringList names;
    for (const auto& field : fixtures::listFields(path.toStdString())) {
        bool sound = field.rect[2] > field.rect[0] && field.rect[3] > field.rect[1];
        for (double v : field.rect) {
            sound = sound && std::isfinite(v);
        }
        names.append(QString::fromStdString(field.name) + (sound ? "" : " (bad rectangle)"));
    }
    return names;
}

} // namespace

class tst_frmMainBadValues : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void textBoxes_data();
    void textBoxes();
    void linkTexts_data();
    void linkTexts();
    void saveFaults_data();
    void saveFaults();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString makePdf();
    // The window closed with "Close PDF", Yes and the given targets in turn; returns the
    // messages shown.
    QStringList closeAndSave(WindowDriver& window, const QStringList& targets);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_mounted;
};

void tst_frmMainBadValues::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_frmMainBadValues::cleanup()
{
    if (!m_mounted.isEmpty()) {
        ::umount2(m_mounted.toLocal8Bit().constData(), MNT_DETACH);
        m_mounted.clear();
    }
    m_dir.reset();
}

QString tst_frmMainBadValues::makePdf()
{
    fixtures::Document doc;
    doc.pages = {fixtures::page(612, 792), fixtures::page(612, 792), fixtures::page(595, 842)};
    const QString file = path("report.pdf");
    fixtures::write(file.toStdString(), doc);
    return file;
}

QStringList tst_frmMainBadValues::closeAndSave(WindowDriver& window, const QStringList& targets)
{
    const auto before = messages(window.prompts).size();
    window.prompts.setNextYesNo(true);
    for (qsizetype i = 0; i < targets.size(); ++i) {
        window.prompts.setNextSaveFileName(targets[i]);
        if (i + 1 < targets.size()) {
            window.prompts.expectMessage();
        }
    }
    window.click("cmdOpen");
    return messages(window.prompts).mid(before);
}

void tst_frmMainBadValues::textBoxes_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("value");
    // The status line after the run; a failed run shows the same text in a message box, a
    // failed check only on the status line.
    QTest::addColumn<QString>("status");

    const struct {
        const char* box;
        const char* value;
        const char* status;
    } rows[] = {
        {"txtXAmount", "", "Status: Err: Page 1: X amount is not a number: \"\""},
        {"txtXAmount", "-1", "Status: Err: Check X Amount: X amount is -1; it must be 0 or more"},
        {"txtXAmount", "1e308",
         "Status: Err: Check X Amount: the field would reach past page 1, which is 612 by 792 "
         "points (it would run from 1e+308 to 1e+308 points across the page)"},
        {"txtXAmount", "3e38",
         "Status: Err: Check X Amount: the field would reach past page 1, which is 612 by 792 "
         "points (it would run from 3e+38 to 3e+38 points across the page)"},
        {"txtXAmount", "700",
         "Status: Err: Check X Amount: the field would reach past page 1, which is 612 by 792 "
         "points (it would run from 700 to 775 points across the page)"},
        {"txtXAmount", "1e309", "Status: Err: Page 1: X amount is not a number: \"1e309\""},
        {"txtXAmount", "-1e309",
         "Status: Err: Check X Amount: X amount is -1e309; it must be 0 or more"},
        {"txtXAmount", "abc", "Status: Err: Page 1: X amount is not a number: \"abc\""},
        {"txtXAmount", "0,25", "Status: Err: Page 1: X amount is not a number: \"0,25\""},
        {"txtXAmount", "18pt", "Status: Err: Page 1: X amount is not a number: \"18pt\""},
        {"txtYAmount", "", "Status: Err: Page 1: Y amount is not a number: \"\""},
        {"txtYAmount", "-0.5",
         "Status: Err: Check Y Amount: Y amount is -0.5; it must be 0 or more"},
        {"txtYAmount", "1e6",
         "Status: Err: Check Y Amount: the field would reach past page 1, which is 612 by 792 "
         "points (it would run from 1000000 to 1000014 points up the page)"},
        {"txtYAmount", "1e309", "Status: Err: Page 1: Y amount is not a number: \"1e309\""},
        {"txtYAmount", "0,25", "Status: Err: Page 1: Y amount is not a number: \"0,25\""},
        {"txtPages0", "abc", "Status: Err: Check Page Number: From is abc; pages start at 1"},
        {"txtPages0", "1,5", "Status: Err: From is not a page number: \"1,5\""},
        {"txtPages0", "1e308",
         "Status: Err: Check Page Number: From is 1e308, past the last page: report.pdf has 3 "
         "pages"},
        {"txtPages1", "", "Status: Err: Check Page Number: To is empty; give a page from 1 to 3"},
        {"txtPages1", "-3", "Status: Err: Check Page Number: To is -3, before From (1)"},
        {"txtPages1", "1e308",
         "Status: Err: Check Page Number: To is 1e308, past the last page: report.pdf has 3 "
         "pages"},
        {"txtPages1", "1e309",
         "Status: Err: Check Page Number: To is 1e309, past the last page: report.pdf has 3 "
         "pages"},
        {"txtPages1", "2,5", "Status: Err: To is not a page number: \"2,5\""},
        {"txtPages1", "3pages", "Status: Err: To is not a page number: \"3pages\""},
    };
    for (const auto& row : rows) {
        QTest::addRow("%s '%s'", row.box, row.value) << row.box << row.value << row.status;
    }
}

void tst_frmMainBadValues::textBoxes()
{
    QFETCH(QString, box);
    QFETCH(QString, value);
    QFETCH(QString, status);

    engine::QpdfObjectFactory factory;
    WindowDriver window(&factory);
    openAt18Points(window, makePdf());
    window.prepare(BatchOperation::InsertPageNumbers, "1", "3");
    window.type(box, value);
    const bool checkFails = status.contains("Err: Check");
    if (!checkFails) {
        window.prompts.expectMessage();
    }
    window.click("cmdAutomate");
    QCOMPARE(window.status(), status);
    QCOMPARE(messages(window.prompts),
             checkFails ? QStringList() : QStringList{status.mid(QString("Status: ").size())});

    // The document is still open, none of these runs added a field, and it saves soundly.
    QCOMPARE(window.openCaption(), QStringLiteral("Close PDF"));
    const QString output = path("saved.pdf");
    QCOMPARE(closeAndSave(window, {output}), QStringList());
    QCOMPARE(savedFields(output), QStringList());
    QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(output.toStdString())), QString());
}

void tst_frmMainBadValues::linkTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error"); // the beginning of the status after "Status: "; ""

    QTest::newRow("parentheses") << "(TOC) )("
                                 << "";
    QTest::newRow("backslashes") << "back\\slash \\) \\\\"
                                 << "";
    QTest::newRow("Latin letters beyond ASCII") << "Größe – €"
                                                << "";
    QTest::newRow("Cyrillic") << "Содержание"
                              << "";
    QTest::newRow("Chinese") << "目录"
                             << "";
    // Refused by the checks, on the status line only, before the first field.
    QTest::newRow("10,000 characters")
        << QString(10000, 'M')
        << "Err: The caption is 10000 characters long; a button shows at most 256 characters";
    QTest::newRow("no installed font") << "ok \u0B95"
                                       << "Err: No installed font can show the character \u0B95";
    QTest::newRow("zero width space only")
        << QString(QChar(0x200B))
        << "Err: The caption holds only characters that draw nothing (U+200B), so a button "
           "cannot show it";
}

void tst_frmMainBadValues::linkTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, error);

    engine::QpdfObjectFactory factory;
    WindowDriver window(&factory);
    openAt18Points(window, makePdf());
    window.prepare(BatchOperation::InsertMainLink, "2", "3");
    window.prompts.setNextInput("0");
    window.prompts.setNextInput(text);
    window.click("cmdAutomate");

    const QString output = path("saved.pdf");
    if (!error.isEmpty()) {
        QVERIFY2(window.status().startsWith("Status: " + error), qPrintable(window.status()));
        QCOMPARE(messages(window.prompts), QStringList());
        QCOMPARE(closeAndSave(window, {output}), QStringList());
        // The caption is refused before the first field is added.
        QCOMPARE(savedFields(output), QStringList());
        return;
    }
    QCOMPARE(window.status(), QStringLiteral("Status: 100% Completed"));
    QCOMPARE(closeAndSave(window, {output}), QStringList());
    const auto fields = fixtures::listFields(output.toStdString());
    QCOMPARE(fields.size(), std::size_t(2));
    for (const auto& field : fields) {
        QCOMPARE(QString::fromStdString(field.captions[0]), text);
        QCOMPARE(field.appearances[0], true);
    }
    QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(output.toStdString())), QString());
}

void tst_frmMainBadValues::saveFaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // how the message after the failed save ends

    QTest::newRow("target is a folder") << "folder"
                                        << "it is a folder";
    QTest::newRow("read-only file system") << "read-only"
                                           << "Read-only file system";
    QTest::newRow("file system full") << "full"
                                      << "No space left on device";
}

void tst_frmMainBadValues::saveFaults()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QDir dir(m_dir->path());
    QVERIFY(dir.mkdir("target"));
    const QString folder = dir.filePath("target");
    QString target = folder + "/out.pdf";
    const QByteArray old = "the old target";
    if (kind == "folder") {
        target = folder;
    } else {
        // A small tmpfs: mounted read-only, it refuses even root; filled, it has no room.
        if (::mount("tessarn-test", folder.toLocal8Bit().constData(), "tmpfs", 0,
                    "size=64k,mode=0755") != 0) {
            QSKIP(
                qPrintable(QString("no tmpfs can be mounted here (%1)").arg(std::strerror(errno))));
        }
        m_mounted = folder;
        QFile existing(target);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(old);
        existing.close();
        if (kind == "read-only") {
            QCOMPARE(::mount("tessarn-test", folder.toLocal8Bit().constData(), "tmpfs",
                             MS_REMOUNT | MS_RDONLY, nullptr),
                     0);
        } else {
            QFile filler(folder + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
    }
    // What the folder the save writes into holds (for a folder as target: the folder itself).
    const QDir written(kind == "folder" ? target : QFileInfo(target).path());
    const QStringList before = written.entryList(QDir::Files | QDir::Hidden);

    engine::QpdfObjectFactory factory;
    WindowDriver window(&factory);
    openAt18Points(window, makePdf());
    window.prepare(BatchOperation::InsertPageNumbers, "1", "3");
    window.click("cmdAutomate");
    QCOMPARE(window.status(), QStringLiteral("Status: 100% Completed"));

    const QString elsewhere = path("elsewhere.pdf");
    const QStringList shown = closeAndSave(window, {target, elsewhere});
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].startsWith("The PDF was not saved: cannot write " + target + ": ") &&
                 shown[0].endsWith(reason),
             qPrintable(shown[0]));
    // The target is as it was, and the save elsewhere has every field of the run.
    if (kind != "folder") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
    }
    QCOMPARE(written.entryList(QDir::Files | QDir::Hidden), before);
    QCOMPARE(savedFields(elsewhere), (QStringList{"Page.0", "Page.1", "Page.2"}));
}

QTEST_MAIN(tst_frmMainBadValues)
#include "tst_frmmain_badvalues.moc"
