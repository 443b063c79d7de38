// Saving as an incremental update: the original bytes kept as a prefix, the new and changed
// objects appended with a cross-reference section of the original's kind, and the full save
// wherever an update would not be sound. Each output is checked against a full save of the same
// changes: the same field listing, the same page drawn by poppler and MuPDF, and qpdf --check.

#include "engine/QpdfObjectFactory.h"

#include "automation/Forms.h"
#include "automation/Viewer.h"

#include "PdfFixtures.h"
#include "RuleFixtures.h"

#include <qpdf/QPDF.hh>

#include <QFile>

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

Q_DECLARE_METATYPE(fixtures::Document)

namespace {

using fixtures::Document;
using fixtures::Encryption;

QByteArray readAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

[[nodiscard]] bool writeAll(const std::string& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

Document letter(int count)
{
    Document doc;
    for (int i = 0; i < count; ++i) {
        fixtures::Page page = fixtures::page(612, 792);
        page.text = "Page " + std::to_string(i + 1);
        doc.pages.push_back(page);
    }
    return doc;
}

// What the last "startxref" of a file points to: "table", "stream", or why neither.
QString lastXrefKind(const QByteArray& bytes)
{
    const qsizetype keyword = bytes.lastIndexOf("startxref");
    if (keyword < 0) {
        return "no startxref";
    }
    bool ok = false;
    const qint64 offset =
        bytes.mid(keyword + 9).trimmed().split('\n').first().trimmed().toLongLong(&ok);
    if (!ok || offset < 0 || offset >= bytes.size()) {
        return "bad offset";
    }
    const QByteArray head = bytes.mid(offset, 200);
    if (head.startsWith("xref")) {
        return "table";
    }
    return head.contains("/XRef") ? "stream" : "neither: " + QString::fromLatin1(head.left(40));
}

// Opens path as the window does and adds page numbers on the given pages and a print button
// on the first, the way the batch decorates them; then saves to target. False when the view does
// not open.
[[nodiscard]] bool runAndSave(const std::string& path, const std::vector<short>& pages,
                              const std::string& target, bool allowIncremental = true)
{
    engine::QpdfObjectFactory factory;
    factory.setIncrementalSaves(allowIncremental);
    auto document = factory.createDocument();
    document->Open(path);
    auto view = factory.createDocumentView();
    if (view->OpenView(path, "Forms Automation") != 1) {
        qWarning("OpenView failed: %s", view->lastError().c_str());
        return false;
    }
    auto fields = factory.createForms()->GetFields();
    const long count = document->GetNumPages();
    for (short i : pages) {
        auto field = fields->AddField("Page." + std::to_string(i), "text", i, 93, 32, 18, 18);
        field->SetAlignment("left");
        field->SetTextSize(10);
        field->SetValue("Page " + std::to_string(i + 1) + " of " + std::to_string(count));
    }
    auto button = fields->AddField("Print.0", "button", 0, 554, 760, 594, 774);
    button->SetTextSize(12);
    button->SetFieldColour1("T", 0, 0, 0, 0);
    button->SetFieldColour2("RGB", 0, 0, 0, 0);
    for (const char* face : {"N", "D", "R"}) {
        button->SetButtonCaption(face, "[Print]");
    }
    button->SetHighlight("none");
    button->SetScriptAction("up", "this.print(false,this.pageNum,this.pageNum, false);");
    view->GetDocument()->Save(33, target);
    return true;
}

QString listing(const std::string& path)
{
    QStringList lines;
    for (const auto& f : fixtures::listFields(path)) {
        lines << QString::fromStdString(fixtures::describe(f));
    }
    return lines.join('\n');
}

// The tree viewers open fast: each group without /FT and with its /Kids as an array object of
// its own, each kid a merged field and widget with its own /FT and without /P. Returns what is
// wrong, or "".
QString treeFault(const std::string& path)
{
    QPDF pdf;
    pdf.processFile(path.c_str());
    for (auto& top : pdf.getRoot().getKey("/AcroForm").getKey("/Fields").aitems()) {
        if (!top.hasKey("/Kids")) {
            continue;
        }
        auto kids = top.getKey("/Kids");
        // A group with /FT /Btn makes poppler pair every button kid with every other one.
        if (top.hasKey("/FT")) {
            return "the group " + QString::fromStdString(top.getKey("/T").getUTF8Value()) +
                   " has a type";
        }
        if (!kids.isIndirect()) {
            return "the kids of " + QString::fromStdString(top.getKey("/T").getUTF8Value()) +
                   " are inline";
        }
        for (auto& kid : kids.aitems()) {
            if (kid.hasKey("/P") || !kid.getKey("/FT").isName()) {
                return "kid " + QString::fromStdString(kid.getKey("/T").getUTF8Value()) +
                       " has /P or lacks /FT";
            }
        }
    }
    return "";
}

// The renderers that draw the first pages of a and b differently, "" when both agree.
QString differingRenders(const std::string& a, const std::string& b)
{
    QStringList differing;
    for (auto renderer : {fixtures::Renderer::Poppler, fixtures::Renderer::MuPdf}) {
        const char* name = renderer == fixtures::Renderer::Poppler ? "pdftoppm" : "mutool";
        if (fixtures::renderPage(a, 0, renderer) != fixtures::renderPage(b, 0, renderer)) {
            differing << name;
        }
    }
    return differing.join(' ');
}

} // namespace

class tst_IncrementalSave : public QObject {
    Q_OBJECT

private slots:
    void init();
    void saveKinds_data();
    void saveKinds();
    void savedAgain();
    void unchanged();
    void signedNeverRewritten_data();
    void signedNeverRewritten();

private:
    std::string path(const QString& name) const { return m_dir->filePath(name).toStdString(); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_IncrementalSave::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_IncrementalSave::saveKinds_data()
{
    QTest::addColumn<Document>("doc");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QString>("expected"); // the last section's kind, or "full save"

    QTest::newRow("classic table") << letter(3) << false << "table";
    Document streams = letter(3);
    streams.objectStreams = true;
    QTest::newRow("object streams, xref stream") << streams << false << "stream";
    // "Page" exists with an inline /Kids holding "Page.0": the kids move into an array object.
    Document form = letter(3);
    form.existingForm = true;
    QTest::newRow("existing form") << form << false << "table";
    Document encrypted = letter(3);
    encrypted.encryption = Encryption::OwnerAllowsAll;
    QTest::newRow("encrypted") << encrypted << false << "table";
    // The cross-reference stream of an encrypted document's update stays in the clear.
    Document encryptedStreams = encrypted;
    encryptedStreams.objectStreams = true;
    QTest::newRow("encrypted, object streams") << encryptedStreams << false << "stream";
    QTest::newRow("repaired") << letter(3) << true << "full save";
}

void tst_IncrementalSave::saveKinds()
{
    QFETCH(Document, doc);
    QFETCH(bool, damaged);
    QFETCH(QString, expected);

    std::string input = path("input.pdf");
    fixtures::write(input, doc);
    if (damaged) {
        fixtures::writeDamaged(input, path("damaged.pdf"));
        input = path("damaged.pdf");
    }
    const QByteArray original = readAll(input);
    const std::vector<short> pages = {0, 1, 2};
    QVERIFY(runAndSave(input, pages, path("saved.pdf")));
    QVERIFY(runAndSave(input, pages, path("full.pdf"), false));
    const QByteArray saved = readAll(path("saved.pdf"));

    QCOMPARE(fixtures::qpdfCheck(path("saved.pdf")), std::string());
    const bool incremental = saved.startsWith(original);
    QCOMPARE(incremental ? lastXrefKind(saved) : QString("full save"), expected);
    QVERIFY(!readAll(path("full.pdf")).startsWith(original));
    QCOMPARE(listing(path("saved.pdf")), listing(path("full.pdf")));
    QCOMPARE(static_cast<int>(fixtures::listFields(path("saved.pdf")).size()),
             doc.existingForm ? 5 : 4);
    QCOMPARE(fixtures::annotationCounts(path("saved.pdf")),
             (std::vector<int>{doc.existingForm ? 3 : 2, 1, 1}));
    if (doc.encryption == Encryption::None) {
        QCOMPARE(treeFault(path("saved.pdf")), QString());
    }
    QCOMPARE(differingRenders(path("saved.pdf"), path("full.pdf")), QString());
}

void tst_IncrementalSave::savedAgain()
{
    // Twice from one open document over its own source: each save is the original bytes and
    // one update holding everything changed since the open.
    const std::string file = path("report.pdf");
    fixtures::write(file, letter(3));
    const QByteArray original = readAll(file);
    {
        engine::QpdfObjectFactory factory;
        auto document = factory.createDocument();
        document->Open(file);
        auto view = factory.createDocumentView();
        QCOMPARE(view->OpenView(file, "Forms Automation"), 1);
        auto fields = factory.createForms()->GetFields();
        fields->AddField("Page.0", "text", 0, 93, 32, 18, 18)->SetValue("Page 1 of 3");
        document->Save(33, file);
        auto third = fields->AddField("Page.2", "text", 2, 93, 32, 18, 18);
        third->SetValue("Page 3 of 3");
        document->Save(33, file);
        // Changed after the last save: the next save must write it again.
        third->SetValue("third");
        document->Save(33, path("again.pdf"));
        // A full save in between (it makes qpdf hold every new object), then an update again.
        factory.setIncrementalSaves(false);
        document->Save(33, path("between.pdf"));
        factory.setIncrementalSaves(true);
        third->SetValue("fourth");
        fields->AddField("Page.1", "text", 1, 93, 32, 18, 18)->SetValue("Page 2 of 3");
        document->Save(33, path("after-full.pdf"));
    }
    QCOMPARE(fixtures::qpdfCheck(path("between.pdf")), std::string());
    QVERIFY(listing(path("between.pdf")).endsWith("v 'third'"));
    QVERIFY(readAll(path("after-full.pdf")).startsWith(original));
    QCOMPARE(fixtures::qpdfCheck(path("after-full.pdf")), std::string());
    QCOMPARE(listing(path("after-full.pdf")),
             QString("Page.0 text page 0 [18 18 93 32] ff 0 q 0 v 'Page 1 of 3'\n"
                     "Page.2 text page 2 [18 18 93 32] ff 0 q 0 v 'fourth'\n"
                     "Page.1 text page 1 [18 18 93 32] ff 0 q 0 v 'Page 2 of 3'"));
    QCOMPARE(differingRenders(path("after-full.pdf"), path("between.pdf")), QString());
    const QByteArray once = readAll(file);
    QVERIFY(once.startsWith(original));
    QCOMPARE(once.count("%%EOF"), original.count("%%EOF") + 1);
    QCOMPARE(fixtures::qpdfCheck(file), std::string());
    QCOMPARE(listing(file), QString("Page.0 text page 0 [18 18 93 32] ff 0 q 0 v 'Page 1 of 3'\n"
                                    "Page.2 text page 2 [18 18 93 32] ff 0 q 0 v 'Page 3 of 3'"));
    QVERIFY(readAll(path("again.pdf")).startsWith(original));
    QVERIFY(listing(path("again.pdf")).endsWith("v 'third'"));

    // Reopened and run again: the second update goes on top of the first.
    QVERIFY(runAndSave(file, {1}, path("twice.pdf")));
    QVERIFY(runAndSave(file, {1}, path("twice-full.pdf"), false));
    QVERIFY(readAll(path("twice.pdf")).startsWith(once));
    QCOMPARE(fixtures::qpdfCheck(path("twice.pdf")), std::string());
    QCOMPARE(listing(path("twice.pdf")), listing(path("twice-full.pdf")));
    QCOMPARE(static_cast<int>(fixtures::listFields(path("twice.pdf")).size()), 4);
    QCOMPARE(differingRenders(path("twice.pdf"), path("twice-full.pdf")), QString());

    // A file changed on disk behind the open document does not change what is appended to:
    // the update goes onto the bytes that were read.
    engine::QpdfObjectFactory factory;
    auto document = factory.createDocument();
    document->Open(path("twice.pdf"));
    const QByteArray before = readAll(path("twice.pdf"));
    QVERIFY(writeAll(path("twice.pdf"), "overwritten"));
    auto view = factory.createDocumentView();
    QCOMPARE(view->OpenView(path("twice.pdf"), "Forms Automation"), 1);
    factory.createForms()->GetFields()->AddField("Page.2", "text", 2, 10, 10, 80, 24);
    document->Save(33, path("after.pdf"));
    QVERIFY(readAll(path("after.pdf")).startsWith(before));
    QCOMPARE(fixtures::qpdfCheck(path("after.pdf")), std::string());
}

void tst_IncrementalSave::unchanged()
{
    // Saved with nothing changed: the original bytes alone, not an empty update.
    const std::string file = path("report.pdf");
    fixtures::write(file, letter(2));
    engine::QpdfObjectFactory factory;
    auto document = factory.createDocument();
    document->Open(file);
    document->Save(33, path("same.pdf"));
    QCOMPARE(readAll(path("same.pdf")), readAll(file));
}

void tst_IncrementalSave::signedNeverRewritten_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("signed") << false;
    QTest::newRow("signed, encrypted with AES-256") << true;
}

void tst_IncrementalSave::signedNeverRewritten()
{
    // Where whole saves are asked for, a signed document is refused instead: a rewrite would
    // invalidate its signature. The update it gets otherwise keeps the signature valid.
    QFETCH(bool, encrypted);
    const std::string dir = m_dir->path().toStdString();
    const auto signer = fixtures::rules::makeSigner(dir);
    std::string source = fixtures::rules::plain(dir);
    if (encrypted) {
        source = fixtures::rules::encrypted(dir, source, fixtures::rules::Cipher::Aes256);
    }
    source = fixtures::rules::signedCopy(signer, dir, source);
    const std::string name = std::filesystem::path(source).filename().string();

    QString refusal;
    try {
        (void)runAndSave(source, {0, 1, 2}, path("whole.pdf"), false);
    } catch (const std::exception& error) {
        refusal = error.what();
    }
    QCOMPARE(refusal, QString::fromStdString(
                          "cannot write " + path("whole.pdf") + ": " + name +
                          " is signed, and it could only be saved by rewriting it whole, "
                          "which would invalidate its signatures, so it was left unchanged."));
    QVERIFY(!QFile::exists(QString::fromStdString(path("whole.pdf"))));

    QVERIFY(runAndSave(source, {0, 1, 2}, path("update.pdf")));
    QVERIFY(readAll(path("update.pdf")).startsWith(readAll(source)));
    QCOMPARE(fixtures::rules::signatureVerdicts(signer, path("update.pdf")),
             std::vector<std::string>{"Signature is Valid."});
}

QTEST_GUILESS_MAIN(tst_IncrementalSave)
#include "tst_incrementalsave.moc"
