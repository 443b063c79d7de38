// SPDX-License-Identifier: Apache-2.0
// Saving over every kind of target, through the batch core over the real engine as the window
// drives it: a run adds its fields, then the close offers to save. Each target is tried with
// every way the engine writes: an incremental update (a plain input), an encrypted one (an
// encrypted input) and the whole document (a repaired input).
//
// A target that cannot or must not be written is refused: the user is told why, everything on
// disk stays byte for byte as it was (no temporary file left, links still links), and the
// document is still open with its fields, so that the next target chosen gets all of them. A
// target that can be written gets the document: a link's file, a pipe or a device, a long name,
// another user's file with its owner kept.
//
// The file the document was read from is replaced only while it is as it was read: a change by
// another program, between the read and the save or during the save, is refused and kept.
// Descriptors (/dev/fd/N) are written into where they stand; extended attributes and ACLs go to
// the new file; a file-size limit and every signal that ends the process leave nothing behind.
//
// Rows that need root (a full tmpfs, another user's files) say so and are skipped without it;
// the second user is nobody.

#include "batch/Session.h"
#include "files/AtomicSave.h"
#include "engine/qpdf/QpdfObjectFactory.h"
#include "units/ScaleNumeric.h"

#include "PdfFixtures.h"
#include "Unprivileged.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {

// How the engine writes the document for this input.
enum class Input {
    Plain,     // an incremental update
    Encrypted, // an incremental update, encrypted with the document's key
    Repaired,  // the whole document, its damage repaired
};

constexpr uid_t kNobody = 65534;

// Why a save over the document's own file is refused when another program changed it.
const QString kChanged = "it was changed by another program since it was read; nothing was written";
const QString kGone = "it was moved or removed by another program since it was read; nothing was "
                      "written";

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

QByteArray local(const QString& path)
{
    return path.toLocal8Bit();
}

// Makes at path a character device of the given numbers: a copy of /dev/null (1, 3) or /dev/full
// (1, 7) of the test's own, so that a save that wrongly replaced it replaces only the copy.
// "" on success, else why it cannot.
QString makeDevice(const QString& path, unsigned minor)
{
    if (::mknod(local(path).constData(), S_IFCHR | 0666, makedev(1, minor)) != 0) {
        return QString("no device can be made here (%1)").arg(std::strerror(errno));
    }
    return "";
}

// Three pages, written as input asks.
void writeInput(const QString& path, Input input, const QString& scratch)
{
    fixtures::Document doc;
    doc.pages = {fixtures::page(612, 792), fixtures::page(612, 792), fixtures::page(595, 842)};
    if (input == Input::Encrypted) {
        doc.encryption = fixtures::Encryption::OwnerAllowsAll;
    }
    if (input != Input::Repaired) {
        fixtures::write(path.toStdString(), doc);
        return;
    }
    fixtures::write(scratch.toStdString(), doc);
    fixtures::writeDamaged(scratch.toStdString(), path.toStdString());
    QFile::remove(scratch);
}

// Every extended attribute of the file at path (its ACL among them), by name.
std::map<QByteArray, QByteArray> attributes(const QString& path)
{
    std::map<QByteArray, QByteArray> found;
    char names[4096];
    const ssize_t length = ::llistxattr(local(path).constData(), names, sizeof names);
    for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t size = ::lgetxattr(local(path).constData(), names + at, value, sizeof value);
        found[names + at] = QByteArray(value, int(std::max<ssize_t>(size, 0)));
    }
    return found;
}

// A chain of folders below a folder whose absolute path passes PATH_MAX, made and removed one
// level at a time through descriptors (no path call takes the whole). deepest() is the last.
class DeepFolder {
public:
    explicit DeepFolder(const QString& under)
    {
        const std::string name(200, 'd');
        m_levels.push_back(::open(local(under).constData(), O_DIRECTORY | O_CLOEXEC));
        for (std::size_t length = local(under).size(); length <= PATH_MAX; length += 201) {
            ::mkdirat(m_levels.back(), name.c_str(), 0755);
            m_levels.push_back(::openat(m_levels.back(), name.c_str(), O_DIRECTORY | O_CLOEXEC));
        }
    }
    ~DeepFolder()
    {
        const std::string name(200, 'd');
        for (const QByteArray& file : entries()) {
            ::unlinkat(deepest(), file.constData(), 0);
        }
        for (std::size_t i = m_levels.size(); i-- > 1;) {
            ::close(m_levels[i]);
            ::unlinkat(m_levels[i - 1], name.c_str(), AT_REMOVEDIR);
        }
        ::close(m_levels.front());
    }
    int deepest() const { return m_levels.back(); }
    // The names in the deepest folder, sorted.
    QList<QByteArray> entries() const
    {
        QList<QByteArray> names;
        DIR* dir = ::fdopendir(::dup(deepest()));
        while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.append(entry->d_name);
            }
        }
        if (dir) {
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::vector<int> m_levels;
};

// Everything under folder as it stands: per entry its kind, its owner, group and mode, and a
// link's text or a regular file's bytes. Two equal snapshots mean nothing was changed, added
// or left behind.
std::map<QString, QByteArray> snapshot(const QString& folder)
{
    std::map<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(local(path).constData(), &st);
        QByteArray entry = QByteArray::number(st.st_mode, 8) + " " + QByteArray::number(st.st_uid) +
                           ":" + QByteArray::number(st.st_gid);
        if (S_ISLNK(st.st_mode)) {
            char text[4096] = {};
            const ssize_t length = ::readlink(local(path).constData(), text, sizeof text - 1);
            entry += " -> " + QByteArray(text, int(std::max<ssize_t>(length, 0)));
        } else if (S_ISREG(st.st_mode)) {
            entry += " " + contents(path);
        }
        entries[QDir(folder).relativeFilePath(path)] = entry;
    }
    return entries;
}

QStringList differences(const std::map<QString, QByteArray>& before,
                        const std::map<QString, QByteArray>& after)
{
    QStringList changed;
    for (const auto& [name, entry] : before) {
        auto found = after.find(name);
        if (found == after.end()) {
            changed << "gone: " + name;
        } else if (found->second != entry) {
            changed << "changed: " + name;
        }
    }
    for (const auto& [name, entry] : after) {
        if (!before.count(name)) {
            changed << "new: " + name;
        }
    }
    return changed;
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
        if (m_asked++ == 1 && beforeSecond) {
            beforeSecond();
        }
        std::string next = m_targets.front();
        m_targets.pop_front();
        return next;
    }
    void message(const std::string& text) override { messages += text + "\n"; }

    std::string messages;
    std::function<void()> beforeSecond; // run as the dialog is shown the second time

private:
    std::deque<std::string> m_targets;
    int m_asked = 0;
};

// A document opened through the batch core, with page numbers added to its three pages.
struct Edited {
    engine::QpdfObjectFactory factory;
    batch::Session session{factory, [] { return std::make_unique<units::ScaleNumeric>(); }};
    QString error; // why it could not be opened or run; "" when ready to save
};

std::unique_ptr<Edited> withPageNumbers(const QString& input)
{
    auto edited = std::make_unique<Edited>();
    const batch::OpenResult opened = edited->session.open(input.toStdString());
    if (!opened.opened) {
        edited->error = QString::fromStdString(opened.error);
        return edited;
    }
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
    if (edited->session.run(inputs, progress, quiet).result != batch::RunResult::Completed) {
        edited->error = QString::fromStdString(quiet.status);
    }
    return edited;
}

// "" when the file at path holds the three page numbers, is sound, and was written the way
// input asks (an update keeps the input's bytes as its prefix); otherwise what is wrong.
QString checkSaved(const QByteArray& saved, const QByteArray& input, Input kind,
                   const QString& scratch)
{
    writeFile(scratch, saved);
    const auto fields = fixtures::listFields(scratch.toStdString());
    if (fields.size() != 3 || fields[2].value != "Page 3 of 3") {
        return QString("%1 fields").arg(fields.size());
    }
    const std::string check = fixtures::qpdfCheck(scratch.toStdString());
    QFile::remove(scratch);
    if (!check.empty()) {
        return QString::fromStdString(check);
    }
    if (saved.startsWith(input) != (kind != Input::Repaired)) {
        return kind != Input::Repaired ? "written whole" : "written as an update";
    }
    return "";
}

void addInputRows(const char* name, const QString& kind, const QString& reason,
                  std::initializer_list<Input> inputs = {Input::Plain, Input::Encrypted,
                                                         Input::Repaired})
{
    for (Input input : inputs) {
        const char* way = input == Input::Plain       ? "update"
                          : input == Input::Encrypted ? "update, encrypted"
                                                      : "whole, repaired";
        QTest::addRow("%s (%s)", name, way) << kind << input << reason;
    }
}

} // namespace

Q_DECLARE_METATYPE(Input)

class tst_SaveFaults : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveElsewhereAfterFailure_data();
    void saveElsewhereAfterFailure();
    void savedInto_data();
    void savedInto();
    void signalDuringSave_data();
    void signalDuringSave();
    void sourceChangedDuringSave_data();
    void sourceChangedDuringSave();
    void unchangedDocument();

private:
    // Mounts a 64 KiB tmpfs on folder; "" on success, else why it cannot.
    QString mountSmallTmpfs(const QString& folder);
    // Fills what is left of the tmpfs, so that not even the first block of a new file fits.
    void fill(const QString& folder);
    QString path(const QString& name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_mounted;
};

void tst_SaveFaults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The unprivileged child must reach the folders below.
    ::chmod(local(m_dir->path()).constData(), 0755);
    QDir dir(m_dir->path());
    QVERIFY(dir.mkdir("docs") && dir.mkdir("target") && dir.mkdir("elsewhere"));
    ::chmod(local(path("elsewhere")).constData(), 0777);
}

void tst_SaveFaults::cleanup()
{
    if (!m_mounted.isEmpty()) {
        ::umount2(local(m_mounted).constData(), MNT_DETACH);
        m_mounted.clear();
    }
    ::chmod(local(path("target")).constData(), 0755);
    ::chmod(local(path("docs")).constData(), 0755);
    m_dir.reset();
}

QString tst_SaveFaults::mountSmallTmpfs(const QString& folder)
{
    if (::mount("tessarn-test", local(folder).constData(), "tmpfs", 0, "size=64k,mode=0777") != 0) {
        return QString("no tmpfs can be mounted here (%1)").arg(std::strerror(errno));
    }
    m_mounted = folder;
    return "";
}

void tst_SaveFaults::fill(const QString& folder)
{
    QFile filler(folder + "/filler");
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

void tst_SaveFaults::saveElsewhereAfterFailure_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Input>("input");
    // The reason the message after the failed save ends with; "" when the first save succeeds.
    QTest::addColumn<QString>("reason");

    addInputRows("folder not writable", "read-only", "Permission denied");
    addInputRows("target is a folder", "folder", "it is a folder");
    addInputRows("file system full, over a file", "full", "No space left on device");
    addInputRows("file system full, a new file", "full new", "No space left on device");
    addInputRows("file system full, over the input", "full input", "No space left on device");
    addInputRows("over the input, its folder not writable", "input read-only", "Permission denied");
    addInputRows("mode 0444", "mode 0444", "Permission denied");
    addInputRows("another user's file in a world-writable folder", "other's file",
                 "Permission denied");
    addInputRows("another user's file, writable by all", "other's writable file",
                 "it belongs to another user (uid 0), to whom the new file cannot be given: "
                 "Operation not permitted");
    addInputRows("a file with two hard links", "hard link",
                 "it has 2 hard links: a new file would leave the other names on the old "
                 "content, and writing into it in place could not be undone if the save failed "
                 "half way");
    addInputRows("a symbolic link to nothing", "dangling link",
                 "missing.pdf, which does not exist");
    addInputRows("a socket", "socket", "it is a socket");
    addInputRows("a device that is full", "full device", "No space left on device");
    addInputRows("over the input while it is open", "input", "");
    // Another program at work between the read and the save, however long that was.
    addInputRows("the input, another file moved to its name since it was read", "input replaced",
                 kChanged);
    addInputRows("the input, rewritten by another program since it was read", "input rewritten",
                 kChanged);
    addInputRows("the input, removed since it was read", "input removed", kGone);
    addInputRows("a file-size limit (ulimit -f)", "size limit",
                 "the file would exceed the size limit (ulimit -f, or the largest file the file "
                 "system takes)");
    addInputRows("an extended attribute that cannot be copied", "unkeepable attribute",
                 "its extended attribute security.tessarn cannot be copied to the new file: "
                 "Operation not permitted");
    addInputRows("a path longer than PATH_MAX", "path too long",
                 "the path is too long: the system takes at most 4096 bytes in a path and 255 in "
                 "one name");
}

void tst_SaveFaults::saveElsewhereAfterFailure()
{
    QFETCH(QString, kind);
    QFETCH(Input, input);
    QFETCH(QString, reason);

    QString inputPath = path("docs/report.pdf");
    QString target = path("target/out.pdf");
    const QByteArray old = "the old target";
    bool unprivileged = false;
    const bool root = ::geteuid() == 0;
    if (kind.startsWith("full")) {
        const QString why = mountSmallTmpfs(path("target"));
        if (!why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
        if (kind == "full input") {
            inputPath = target = path("target/report.pdf");
        }
    }
    writeInput(inputPath, input, path("scratch.pdf"));

    if (kind == "read-only") {
        writeFile(target, old);
        ::chmod(local(path("target")).constData(), 0555);
        unprivileged = true;
    } else if (kind == "folder") {
        target = path("target");
    } else if (kind == "full") {
        writeFile(target, old);
        fill(path("target"));
    } else if (kind == "full new" || kind == "full input") {
        fill(path("target"));
    } else if (kind == "input read-only") {
        target = inputPath;
        ::chmod(local(path("docs")).constData(), 0555);
        unprivileged = true;
    } else if (kind == "mode 0444") {
        writeFile(target, old);
        ::chmod(local(target).constData(), 0444);
        if (root) {
            QVERIFY(::chown(local(target).constData(), kNobody, kNobody) == 0);
            ::chmod(local(path("target")).constData(), 0777);
        }
        unprivileged = true;
    } else if (kind == "other's file" || kind == "other's writable file") {
        if (!root) {
            QSKIP("needs root, to make a file of another user");
        }
        writeFile(target, old);
        ::chmod(local(target).constData(), kind == "other's file" ? 0644 : 0666);
        ::chmod(local(path("target")).constData(), 0777);
        unprivileged = true;
    } else if (kind == "hard link") {
        writeFile(target, old);
        QVERIFY(::link(local(target).constData(), local(path("docs/other name.pdf")).constData()) ==
                0);
    } else if (kind == "dangling link") {
        QVERIFY(QFile::link("../docs/missing.pdf", target));
    } else if (kind == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, local(target).constData(), sizeof address.sun_path - 1);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        ::close(fd);
    } else if (kind == "full device") {
        target = path("target/full");
        const QString why = makeDevice(target, 7);
        if (!why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
    } else if (kind == "input" || kind.startsWith("input re")) {
        target = inputPath;
    } else if (kind == "size limit") {
        writeFile(target, old);
    } else if (kind == "unkeepable attribute") {
        if (!root) {
            QSKIP("needs root, to give a file an attribute of the security namespace");
        }
        writeFile(target, old);
        QVERIFY(::chown(local(target).constData(), kNobody, kNobody) == 0);
        ::chmod(local(path("target")).constData(), 0777);
        if (::setxattr(local(target).constData(), "security.tessarn", "1", 1, 0) != 0) {
            QSKIP(
                qPrintable(QString("no security attributes here (%1)").arg(std::strerror(errno))));
        }
        unprivileged = true;
    } else if (kind == "path too long") {
        target = path("target/") + QString("x/").repeated(PATH_MAX / 2) + "out.pdf";
    }
    const QString elsewhere = path("elsewhere/saved.pdf");
    const QByteArray inputBefore = contents(inputPath);

    auto edited = withPageNumbers(inputPath);
    QCOMPARE(edited->error, QString());
    if (kind == "input replaced") {
        writeFile(path("docs/other.pdf"), "another program's document");
        QVERIFY(::rename(local(path("docs/other.pdf")).constData(), local(inputPath).constData()) ==
                0);
    } else if (kind == "input rewritten") {
        writeFile(inputPath, "rewritten by another program");
    } else if (kind == "input removed") {
        QVERIFY(QFile::remove(inputPath));
    }
    const auto before = snapshot(m_dir->path());

    // The close as the window runs it: the failed target first, then one elsewhere.
    std::function<void()> beforeSecond;
    auto close = [&] {
        Answers answers({target.toStdString(), elsewhere.toStdString()});
        answers.beforeSecond = beforeSecond;
        const bool saved = edited->session.CloseDocument(answers);
        return std::string(saved ? "saved\n" : "not saved\n") + answers.messages;
    };
    std::string shown;
    if (kind == "size limit") {
        // As a program that handles no SIGXFSZ itself, under a limit that the first save passes;
        // lifted for the second.
        shown = fixtures::runInChild([&] {
            ::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            const rlim_t hard = limit.rlim_max;
            limit.rlim_cur = 512;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            beforeSecond = [hard] {
                const rlimit lifted{hard, hard};
                ::setrlimit(RLIMIT_FSIZE, &lifted);
            };
            return close();
        });
    } else {
        shown = unprivileged ? fixtures::runUnprivileged(close) : close();
    }
    const QString text = QString::fromStdString(shown);

    if (reason.isEmpty()) {
        QCOMPARE(text, QString("saved\n"));
        QCOMPARE(checkSaved(contents(target), inputBefore, input, path("check.pdf")), QString());
        QVERIFY(!QFile::exists(elsewhere));
        QCOMPARE(QDir(path("docs")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"report.pdf"});
        return;
    }
    QVERIFY2(text.startsWith("saved\nThe PDF was not saved: cannot write " + target + ": ") &&
                 text.endsWith(reason + "\n") && text.count('\n') == 2,
             qPrintable(text));
    // Everything is as it was: the target, the input, the links; no temporary file anywhere.
    auto after = snapshot(m_dir->path());
    after.erase("elsewhere/saved.pdf");
    QCOMPARE(differences(before, after), QStringList());
    // The second target has every field the run added.
    QCOMPARE(checkSaved(contents(elsewhere), inputBefore, input, path("check.pdf")), QString());
}

void tst_SaveFaults::savedInto_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Input>("input");
    QTest::addColumn<QString>("reason"); // unused: every row saves

    addInputRows("a symbolic link beside its file", "link", "");
    addInputRows("a relative link into another folder", "link elsewhere", "");
    addInputRows("a chain of two links, the last absolute", "link chain", "");
    addInputRows("the input, opened and saved through a link", "link input", "");
    addInputRows("the input, a name of 248 bytes", "name 248", "");
    addInputRows("the input, a name of 255 bytes", "name 255", "");
    addInputRows("a new file, a name of 255 bytes", "new name 255", "");
    addInputRows("a FIFO", "fifo", "");
    addInputRows("a character device", "null device", "");
    addInputRows("the input, another user's, as root", "other's input", "");
    addInputRows("the input, set-user-ID, another user's, as root", "other's set-ID input", "");
    addInputRows("the input, its group one the owner is not in", "foreign group", "");
    addInputRows("the input, with an ACL and an extended attribute", "acl", "");
    addInputRows("a descriptor opened to append (/dev/fd/N)", "descriptor append", "");
    addInputRows("a descriptor at its offset (/proc/self/fd/N)", "descriptor offset", "");
}

void tst_SaveFaults::savedInto()
{
    QFETCH(QString, kind);
    QFETCH(Input, input);

    const bool root = ::geteuid() == 0;
    QString inputPath = path("docs/report.pdf");
    QString opened = inputPath; // the path the document is opened by
    QString target;             // the path saved to
    QString file;               // the regular file that gets the document; "" for none
    bool unprivileged = false;
    mode_t mode = 0;
    uid_t owner = ::geteuid();
    gid_t group = ::getegid();
    if (kind.startsWith("name") || kind == "new name 255") {
        const int length = kind.section(' ', -1).toInt();
        // Multibyte letters, so that a shortened name must not cut one in half.
        const QString name = QString(length / 2 - 2, QChar(0x00e9)) + ".pdf";
        QCOMPARE(name.toUtf8().size() + (length % 2), length);
        if (kind.startsWith("name")) {
            inputPath = opened = target = file = path("docs/" + name + QString(length % 2, 'x'));
        } else {
            target = file = path("target/" + name + QString(length % 2, 'x'));
        }
    } else if (kind == "link") {
        target = path("target/link.pdf");
        file = path("target/real.pdf");
        writeFile(file, "old");
        QVERIFY(QFile::link("real.pdf", target));
    } else if (kind == "link elsewhere") {
        target = path("target/link.pdf");
        file = path("elsewhere/real.pdf");
        writeFile(file, "old");
        QVERIFY(QFile::link("../elsewhere/real.pdf", target));
    } else if (kind == "link chain") {
        target = path("target/first.pdf");
        file = path("elsewhere/real.pdf");
        writeFile(file, "old");
        QVERIFY(QFile::link("../elsewhere/second.pdf", target));
        QVERIFY(QFile::link(file, path("elsewhere/second.pdf")));
    } else if (kind == "link input") {
        file = inputPath;
        opened = target = path("target/link.pdf");
        QVERIFY(QFile::link("../docs/report.pdf", target));
    } else if (kind == "fifo") {
        target = path("target/pipe");
        QVERIFY(::mkfifo(local(target).constData(), 0600) == 0);
    } else if (kind == "null device") {
        target = path("target/null");
        const QString why = makeDevice(target, 3);
        if (!why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
    } else if (kind == "other's input" || kind == "other's set-ID input") {
        if (!root) {
            QSKIP("needs root, to make a file of another user");
        }
        target = file = inputPath;
        mode = kind == "other's input" ? 0640 : 06755;
        owner = group = kNobody;
    } else if (kind == "foreign group") {
        if (!root) {
            QSKIP("needs root, to give a file a group its owner is not in");
        }
        target = file = inputPath;
        ::chmod(local(path("docs")).constData(), 0777);
        owner = group = kNobody;
        unprivileged = true;
    } else if (kind == "acl") {
        target = file = inputPath;
    }
    // A file another program writes to as well, handed over as a descriptor.
    int descriptor = -1;
    if (kind.startsWith("descriptor")) {
        file = path("target/log.txt");
        writeFile(file, "log\n");
        const bool append = kind == "descriptor append";
        descriptor = ::open(local(file).constData(), append ? O_WRONLY | O_APPEND : O_WRONLY);
        QVERIFY(descriptor >= 0);
        if (!append) {
            QCOMPARE(::lseek(descriptor, 0, SEEK_END), off_t(4));
        }
        target = (append ? "/dev/fd/" : "/proc/self/fd/") + QString::number(descriptor);
    }
    struct stat before {};
    ::stat(local(file.isEmpty() ? target : file).constData(), &before);
    writeInput(inputPath, input, path("scratch.pdf"));
    std::map<QByteArray, QByteArray> attributesBefore;
    if (kind == "acl") {
        // As a user would: another user may read and write it, and it carries a note.
        ::chmod(local(inputPath).constData(), 0640);
        if (QProcess::execute("setfacl", {"-m", "u:nobody:rw", inputPath}) != 0 ||
            QProcess::execute("setfattr", {"-n", "user.tessarn", "-v", "kept", inputPath}) != 0) {
            QSKIP("setfacl or setfattr failed: no ACLs or extended attributes here");
        }
        attributesBefore = attributes(inputPath);
        QCOMPARE(attributesBefore.count("system.posix_acl_access"), std::size_t(1));
        QVERIFY(::stat(local(inputPath).constData(), &before) == 0);
        mode = before.st_mode & 07777;
    }
    if (mode != 0) {
        QVERIFY(::chown(local(inputPath).constData(), owner, group) == 0);
        QVERIFY(::chmod(local(inputPath).constData(), mode) == 0);
    } else if (kind == "foreign group") {
        QVERIFY(::chown(local(inputPath).constData(), kNobody, 0) == 0);
        QVERIFY(::chmod(local(inputPath).constData(), 02664) == 0);
        mode = 0664; // the set-group-ID bit may not go to the group the file now has
    }
    const QByteArray inputBefore = contents(inputPath);

    auto edited = withPageNumbers(opened);
    QCOMPARE(edited->error, QString());
    QByteArray piped;
    std::thread reader;
    if (kind == "fifo") {
        reader = std::thread([&] {
            QFile fifo(target);
            if (fifo.open(QIODevice::ReadOnly)) {
                piped = fifo.readAll();
            }
        });
    }
    auto save = [&] {
        const batch::SaveResult saved = edited->session.save(target.toStdString());
        return saved.saved ? std::string() : saved.error;
    };
    const std::string error = unprivileged ? fixtures::runUnprivileged(save) : save();
    if (reader.joinable()) {
        // A save that failed before it opened the FIFO leaves the reader waiting for a writer.
        ::close(::open(local(target).constData(), O_WRONLY | O_NONBLOCK));
        reader.join();
    }
    QCOMPARE(QString::fromStdString(error), QString());

    struct stat st {};
    if (descriptor >= 0) {
        // Written where the descriptor stood, into the same file: nothing replaced it.
        ::close(descriptor);
        QVERIFY(::stat(local(file).constData(), &st) == 0);
        QCOMPARE(st.st_ino, before.st_ino);
        const QByteArray written = contents(file);
        QVERIFY(written.startsWith("log\n"));
        QCOMPARE(checkSaved(written.mid(4), inputBefore, input, path("check.pdf")), QString());
        QCOMPARE(QDir(path("target")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"log.txt"});
        return;
    }
    if (kind == "fifo" || kind == "null device") {
        // The node is still what it was, and a FIFO's reader got the document.
        QVERIFY(::lstat(local(target).constData(), &st) == 0);
        QVERIFY(kind == "fifo" ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode));
        if (kind == "fifo") {
            QCOMPARE(checkSaved(piped, inputBefore, input, path("check.pdf")), QString());
        }
        QCOMPARE(
            QDir(path("target"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{kind == "fifo" ? "pipe" : "null"});
        return;
    }
    QCOMPARE(checkSaved(contents(file), inputBefore, input, path("check.pdf")), QString());
    // A link stays a link to the same place.
    if (target != file) {
        QVERIFY(QFileInfo(target).isSymLink());
        QCOMPARE(QFileInfo(target).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    }
    QVERIFY(::stat(local(file).constData(), &st) == 0);
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_gid, kind == "foreign group" ? gid_t(kNobody) : group);
    if (mode != 0) {
        QCOMPARE(st.st_mode & 07777, mode);
    }
    if (kind == "acl") {
        QCOMPARE(attributes(file), attributesBefore);
    }
    // Nothing is left beside the file or the link.
    for (const QString& folder : {path("docs"), path("target"), path("elsewhere")}) {
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            QVERIFY2(!name.startsWith("."), qPrintable(name));
        }
    }
}

void tst_SaveFaults::signalDuringSave_data()
{
    QTest::addColumn<int>("signal");
    // The signal's action before the save: "default", "ignored" (as nohup ignores SIGHUP) or
    // "handled" by the program itself; neither of the last two ends the process.
    QTest::addColumn<QString>("before");
    // Saved by a relative path that passes PATH_MAX once made absolute.
    QTest::addColumn<bool>("longPath");
    QTest::addColumn<bool>("leftover"); // the temporary file stays

    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                       SIGPROF, SIGPIPE, SIGXCPU}) {
        QTest::addRow("SIG%s", ::sigabbrev_np(signal)) << signal << "default" << false << false;
    }
    QTest::newRow("SIGRTMIN") << int(SIGRTMIN) << "default" << false << false;
    QTest::newRow("SIGHUP under nohup") << int(SIGHUP) << "ignored" << false << false;
    QTest::newRow("SIGUSR1 handled by the program") << int(SIGUSR1) << "handled" << false << false;
    QTest::newRow("SIGTERM, a path longer than PATH_MAX")
        << int(SIGTERM) << "default" << true << false;
    QTest::newRow("SIGKILL") << int(SIGKILL) << "default" << false << true;
}

void tst_SaveFaults::signalDuringSave()
{
    QFETCH(int, signal);
    QFETCH(QString, before);
    QFETCH(bool, longPath);
    QFETCH(bool, leftover);

    std::unique_ptr<DeepFolder> deep;
    QString target = path("target/out.pdf");
    if (longPath) {
        deep = std::make_unique<DeepFolder>(path("target"));
        const int fd = ::openat(deep->deepest(), "out.pdf", O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0 && ::write(fd, "the old target", 14) == 14);
        ::close(fd);
        target = "out.pdf";
    } else {
        writeFile(target, "the old target");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // As a program that handles none of them itself (the test runner would print a trace).
        static volatile std::sig_atomic_t handled = 0;
        ::signal(signal, before == "ignored"   ? SIG_IGN
                         : before == "handled" ? [](int) { handled = 1; }
                                               : SIG_DFL);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (deep && ::fchdir(deep->deepest()) != 0) {
            ::_exit(3);
        }
        files::AtomicSave save(target.toStdString());
        const std::string block(1 << 20, 'x');
        save.write(block.data(), block.size());
        ::kill(::getpid(), signal);
        save.write(block.data(), block.size());
        save.commit();
        ::_exit(before == "handled" && handled == 0 ? 4 : 0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QList<QByteArray> left;
    if (deep) {
        left = deep->entries();
    } else {
        for (const QString& name : QDir(path("target")).entryList(QDir::Files | QDir::Hidden)) {
            left.append(name.toLocal8Bit());
        }
    }
    if (before != "default") {
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QCOMPARE(left, QList<QByteArray>{"out.pdf"});
        QCOMPARE(contents(target).size(), 2 << 20);
        return;
    }
    // The process ends by the signal, as it would without a save going on.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signal);
    if (!deep) {
        QCOMPARE(contents(target), QByteArray("the old target"));
    }
    left.removeOne("out.pdf");
    if (!leftover) {
        QCOMPARE(left, QList<QByteArray>());
        return;
    }
    // What SIGKILL leaves says where it comes from.
    QCOMPARE(left.size(), 1);
    QVERIFY2(QRegularExpression("^\\.out\\.pdf\\.tessarn-[A-Za-z0-9]{6}$")
                 .match(QString::fromLocal8Bit(left[0]))
                 .hasMatch(),
             left[0].constData());
}

void tst_SaveFaults::sourceChangedDuringSave_data()
{
    QTest::addColumn<QString>("change"); // what another program does just before the rename
    QTest::addColumn<QString>("reason");

    QTest::newRow("rewritten in place") << "rewrite" << kChanged;
    QTest::newRow("another file moved to its name") << "replace" << kChanged;
    QTest::newRow("removed") << "remove" << kGone;
}

void tst_SaveFaults::sourceChangedDuringSave()
{
    // The last check comes just before the rename: the save stops itself there (the test hook)
    // while another program changes the file.
    QFETCH(QString, change);
    QFETCH(QString, reason);

    const QString input = path("docs/report.pdf");
    writeInput(input, Input::Plain, path("scratch.pdf"));
    auto edited = withPageNumbers(input);
    QCOMPARE(edited->error, QString());
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::setenv("TESSARN_FAULT", "stop-before-rename:report.pdf", 1);
        const batch::SaveResult saved = edited->session.save(input.toStdString());
        const std::string said = saved.saved ? "saved" : saved.error;
        [[maybe_unused]] const ssize_t written = ::write(fds[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, WUNTRACED), child);
    QVERIFY(WIFSTOPPED(status));
    const QByteArray theirs = "another program's document";
    if (change == "rewrite") {
        writeFile(input, theirs);
    } else if (change == "replace") {
        writeFile(path("docs/other.pdf"), theirs);
        QVERIFY(::rename(local(path("docs/other.pdf")).constData(), local(input).constData()) == 0);
    } else {
        QVERIFY(QFile::remove(input));
    }
    ::kill(child, SIGCONT);
    QByteArray said;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        said.append(buffer, int(got));
    }
    ::close(fds[0]);
    QCOMPARE(::waitpid(child, &status, 0), child);
    QCOMPARE(QString::fromUtf8(said), "cannot write " + input + ": " + reason);
    // Their work is what is there, and nothing of the save is left anywhere.
    QCOMPARE(QDir(path("docs")).entryList(QDir::Files | QDir::Hidden),
             change == "remove" ? QStringList() : QStringList{"report.pdf"});
    if (change != "remove") {
        QCOMPARE(contents(input), theirs);
    }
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
