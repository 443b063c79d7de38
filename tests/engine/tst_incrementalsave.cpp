// SPDX-License-Identifier: Apache-2.0
// Saving as an incremental update: the original bytes kept as a prefix, the new and changed
// objects appended with a cross-reference section (a stream, its objects packed into object
// streams, wherever the document's version and claims allow one; a classic table otherwise), and
// the full save wherever an update would not be sound. Each output is checked against a full save
// of the same changes: the same field listing, the same page drawn by poppler and MuPDF, and qpdf
// --check; each update's section is also read back from its bytes.

#include "engine/qpdf/QpdfObjectFactory.h"

#include "automation/Forms.h"
#include "automation/Viewer.h"

#include "PdfFixtures.h"
#include "RuleFixtures.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <QFile>

#include <QTemporaryDir>
#include <QTest>
#include <cctype>
#include <filesystem>

Q_DECLARE_METATYPE(fixtures::Document)
Q_DECLARE_METATYPE(fixtures::rules::Cipher)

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

// The number in "<number> <generation> obj" starting exactly at offset, or -1 when no object
// starts there.
int objectAt(const QByteArray& bytes, qint64 offset, int* generation = nullptr)
{
    if (offset < 0 || offset >= bytes.size() ||
        !std::isdigit(static_cast<unsigned char>(bytes[offset]))) {
        return -1;
    }
    const QList<QByteArray> words = bytes.mid(offset, 40).simplified().split(' ');
    bool numberOk = false;
    bool generationOk = false;
    const int number = words.value(0).toInt(&numberOk);
    const int gen = words.value(1).toInt(&generationOk);
    if (!numberOk || !generationOk || !words.value(2).startsWith("obj")) {
        return -1;
    }
    if (generation) {
        *generation = gen;
    }
    return number;
}

struct XrefEntry {
    int type = 0;
    qint64 field2 = 0; // type 1: the offset; type 2: the object stream's number
    int field3 = 0;    // type 1: the generation; type 2: the index in the object stream
};

struct SectionCheck {
    QString fault;         // what is wrong, "" when every entry holds
    int sections = 0;      // the sections found after the prefix
    int compressed = 0;    // type-2 entries in them
    int objectStreams = 0; // object streams of the updates themselves
    int plain = 0;         // objects other than streams that the updates write at an offset
    int free = 0;          // free entries in them
    int subsections = 0;   // the most subsections (pairs of a stream's /Index) of one of them
};

// The entries of the section at offset, read from its bytes: a table parsed as text, a
// cross-reference stream decoded with qpdf (its filters) and read by its /W and /Index. prev is
// set to its /Prev, or -1; subsections to the number of its subsections.
std::map<int, XrefEntry> sectionEntries(QPDF& pdf, const QByteArray& bytes, qint64 offset,
                                        qint64& prev, int& subsections)
{
    std::map<int, XrefEntry> entries;
    prev = -1;
    subsections = 0;
    if (bytes.mid(offset, 4) == "xref") {
        const qsizetype end = bytes.indexOf("trailer", offset);
        const QList<QByteArray> lines = bytes.mid(offset, end - offset).split('\n');
        int number = 0;
        for (const QByteArray& raw : lines.mid(1)) {
            const QList<QByteArray> words = raw.simplified().split(' ');
            if (words.size() == 2) {
                number = words[0].toInt();
                ++subsections;
            } else if (words.size() == 3) {
                entries[number++] = {words[2] == "n" ? 1 : 0, words[0].toLongLong(),
                                     words[1].toInt()};
            }
        }
        const QByteArray trailer = bytes.mid(end, bytes.indexOf(">>", end) - end);
        const qsizetype key = trailer.indexOf("/Prev");
        prev = key < 0 ? -1 : trailer.mid(key + 5).simplified().split(' ').value(0).toLongLong();
        return entries;
    }
    QPDFObjectHandle xref = pdf.getObjectByID(objectAt(bytes, offset), 0);
    QPDFObjectHandle dict = xref.getDict();
    std::vector<int> widths;
    for (auto& w : dict.getKey("/W").aitems()) {
        widths.push_back(static_cast<int>(w.getIntValue()));
    }
    std::vector<long long> index = {0, dict.getKey("/Size").getIntValue()};
    if (dict.getKey("/Index").isArray()) {
        index.clear();
        for (auto& i : dict.getKey("/Index").aitems()) {
            index.push_back(i.getIntValue());
        }
    }
    const std::shared_ptr<Buffer> data = xref.getStreamData();
    const unsigned char* at = data->getBuffer();
    subsections = static_cast<int>(index.size() / 2);
    for (std::size_t pair = 0; pair + 1 < index.size(); pair += 2) {
        for (long long k = 0; k < index[pair + 1]; ++k) {
            qint64 fields[3] = {1, 0, 0}; // a zero-width type means 1
            for (int f = 0; f < 3; ++f) {
                if (widths[static_cast<std::size_t>(f)] > 0) {
                    fields[f] = 0;
                }
                for (int b = 0; b < widths[static_cast<std::size_t>(f)]; ++b) {
                    fields[f] = fields[f] * 256 + *at++;
                }
            }
            entries[static_cast<int>(index[pair] + k)] = {static_cast<int>(fields[0]), fields[1],
                                                          static_cast<int>(fields[2])};
        }
    }
    prev = dict.getKey("/Prev").isInteger() ? dict.getKey("/Prev").getIntValue() : -1;
    return entries;
}

// Checks every entry of the sections that path's updates appended after its first prefixSize
// bytes: a type-1 entry points at "<number> <generation> obj"; a type-2 entry names an object
// stream that starts where its own entry points and whose header lists the object at the
// entry's index; a free entry names no object that the file before the updates (the first
// prefixSize bytes) has. Object streams are decoded (and decrypted) with qpdf, their header is
// read here.
SectionCheck checkUpdateSections(const std::string& path, qint64 prefixSize)
{
    SectionCheck check;
    const QByteArray bytes = readAll(path);
    QPDF pdf;
    pdf.processFile(path.c_str());
    QPDF before;
    const QByteArray prefix = bytes.left(prefixSize);
    before.processMemoryFile("before", prefix.constData(), static_cast<size_t>(prefix.size()));
    const std::map<QPDFObjGen, QPDFXRefEntry> had = before.getXRefTable();
    const qsizetype keyword = bytes.lastIndexOf("startxref");
    qint64 offset = bytes.mid(keyword + 9).simplified().split(' ').value(0).toLongLong();
    std::set<int> updateStreams;
    const std::map<QPDFObjGen, QPDFXRefEntry> known = pdf.getXRefTable();
    while (offset >= prefixSize) {
        ++check.sections;
        qint64 prev = -1;
        int subsections = 0;
        const std::map<int, XrefEntry> entries =
            sectionEntries(pdf, bytes, offset, prev, subsections);
        check.subsections = std::max(check.subsections, subsections);
        auto fault = [&](int number, const QString& what) {
            check.fault =
                QString("object %1 in the section at %2: %3").arg(number).arg(offset).arg(what);
        };
        for (const auto& [number, entry] : entries) {
            if (entry.type == 0 && number != 0) {
                ++check.free;
                auto found = had.lower_bound(QPDFObjGen(number, 0));
                if (found != had.end() && found->first.getObj() == number) {
                    fault(number, "it is free, but the file had it");
                }
            } else if (entry.type == 1) {
                int generation = -1;
                if (objectAt(bytes, entry.field2, &generation) != number ||
                    generation != entry.field3) {
                    fault(number, "its offset does not point at it");
                } else if (entry.field2 >= prefixSize &&
                           !pdf.getObjectByID(number, entry.field3).isStream()) {
                    ++check.plain;
                }
            } else if (entry.type == 2) {
                ++check.compressed;
                const int stream = static_cast<int>(entry.field2);
                // The object stream's own entry: in this section, or where qpdf found it.
                qint64 streamOffset = -1;
                if (auto own = entries.find(stream);
                    own != entries.end() && own->second.type == 1) {
                    streamOffset = own->second.field2;
                } else if (auto found = known.find(QPDFObjGen(stream, 0));
                           found != known.end() && found->second.getType() == 1) {
                    streamOffset = found->second.getOffset();
                }
                if (streamOffset < 0 || objectAt(bytes, streamOffset) != stream) {
                    fault(number, "its object stream has no offset");
                    continue;
                }
                if (streamOffset >= prefixSize) {
                    updateStreams.insert(stream);
                }
                QPDFObjectHandle objstm = pdf.getObjectByID(stream, 0);
                const std::shared_ptr<Buffer> data = objstm.getStreamData();
                const QByteArray header =
                    QByteArray(reinterpret_cast<const char*>(data->getBuffer()),
                               static_cast<qsizetype>(data->getSize()))
                        .left(objstm.getDict().getKey("/First").getIntValue());
                const QList<QByteArray> words = header.simplified().split(' ');
                if (!objstm.getDict().getKey("/Type").isNameAndEquals("/ObjStm") ||
                    words.value(2 * entry.field3).toInt() != number) {
                    fault(number, "its object stream does not hold it at its index");
                }
            }
            if (!check.fault.isEmpty()) {
                return check;
            }
        }
        offset = prev;
    }
    check.objectStreams = static_cast<int>(updateStreams.size());
    return check;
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

// The tree every reader opens fast: each group without /FT and with its /Kids as an array
// object of its own, each kid a merged field and widget with its own /FT and a /P naming the page
// whose /Annots holds it. Returns what is wrong, or "".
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
            const QString name = QString::fromStdString(kid.getKey("/T").getUTF8Value());
            if (!kid.getKey("/FT").isName()) {
                return "kid " + name + " lacks /FT";
            }
            auto annots = kid.getKey("/P").getKey("/Annots");
            const bool listed = annots.isArray() && [&] {
                for (auto& annot : annots.aitems()) {
                    if (annot.isIndirect() && annot.getObjGen() == kid.getObjGen()) {
                        return true;
                    }
                }
                return false;
            }();
            if (!kid.getKey("/P").isPageObject() || !listed) {
                return "kid " + name + " has no /P naming its page";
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
    void layout_data();
    void layout();
    void freeEntries_data();
    void freeEntries();
    void unchanged();
    void signedNeverRewritten_data();
    void signedNeverRewritten();
    void wholeSaveKeepsTheKey_data();
    void wholeSaveKeepsTheKey();
    void trailerKeepsMissingObjects_data();
    void trailerKeepsMissingObjects();
    void bytesBeforeTheHeader_data();
    void bytesBeforeTheHeader();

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
    // Encrypted with AES-256, PDF 1.7: the table is followed by a stream section.
    Document encrypted = letter(3);
    encrypted.encryption = Encryption::OwnerAllowsAll;
    QTest::newRow("encrypted") << encrypted << false << "stream";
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

void tst_IncrementalSave::layout_data()
{
    QTest::addColumn<Document>("doc");      // a page number goes on every page
    QTest::addColumn<int>("pdfa");          // the PDF/A part the document claims; 0: none
    QTest::addColumn<bool>("twice");        // the saved file opened and run again on page 2
    QTest::addColumn<int>("objectStreams"); // at least as many in the updates; 0: none
    QTest::addColumn<QString>("version");   // the catalog's /Version after the save, "" none

    // The fixtures' own version is 1.3, which has no cross-reference streams.
    auto atVersion = [](Document doc, const char* version) {
        doc.version = version;
        return doc;
    };
    Document streams = letter(3);
    streams.objectStreams = true;
    Document encryptedStreams = streams;
    encryptedStreams.encryption = Encryption::OwnerAllowsAll;
    // More objects than one object stream takes.
    Document longStreams = letter(120);
    longStreams.objectStreams = true;
    // AES-256 makes the document PDF 1.7, its table followed by a stream section.
    Document encrypted = letter(3);
    encrypted.encryption = Encryption::OwnerAllowsAll;
    Document pdfx = atVersion(letter(3), "1.4");
    pdfx.pdfxVersion = "PDF/X-1a:2001";
    QTest::newRow("PDF 1.3, classic table") << letter(3) << 0 << false << 0 << "";
    QTest::newRow("PDF 1.3, classic table, run twice") << letter(3) << 0 << true << 0 << "";
    QTest::newRow("PDF 1.4, classic table: declared 1.5, a stream section")
        << atVersion(letter(3), "1.4") << 0 << false << 1 << "/1.5";
    QTest::newRow("PDF 1.4, run twice") << atVersion(letter(3), "1.4") << 0 << true << 2 << "/1.5";
    QTest::newRow("PDF 1.5, classic table: a stream section")
        << atVersion(letter(3), "1.5") << 0 << false << 1 << "";
    QTest::newRow("PDF 1.7, classic table, encrypted") << encrypted << 0 << false << 1 << "";
    QTest::newRow("PDF/A-1, PDF 1.4: a table")
        << atVersion(letter(3), "1.4") << 1 << false << 0 << "";
    QTest::newRow("PDF/A-2, PDF 1.4: declared 1.5")
        << atVersion(letter(3), "1.4") << 2 << false << 1 << "/1.5";
    QTest::newRow("PDF/X-1a, PDF 1.4: a table") << pdfx << 0 << false << 0 << "";
    QTest::newRow("xref stream") << streams << 0 << false << 1 << "";
    QTest::newRow("xref stream, run twice") << streams << 0 << true << 2 << "";
    QTest::newRow("xref stream, encrypted") << encryptedStreams << 0 << false << 1 << "";
    QTest::newRow("xref stream, 120 pages") << longStreams << 0 << false << 2 << "";
}

void tst_IncrementalSave::layout()
{
    // Every entry of each update's section is read back from the bytes and must lead to its
    // object: offsets to "n g obj", compressed entries to an object stream of the update that
    // lists the object at its index. With object streams, only streams are left at offsets.
    // Each section is one subsection: the gaps between its objects are filled.
    QFETCH(Document, doc);
    QFETCH(int, pdfa);
    QFETCH(bool, twice);
    QFETCH(int, objectStreams);
    QFETCH(QString, version);

    std::string input = path("input.pdf");
    fixtures::write(input, doc);
    if (pdfa > 0) {
        input = fixtures::rules::claimingPdfA(m_dir->path().toStdString(), input, pdfa, "B");
    }
    const QByteArray original = readAll(input);
    std::vector<short> pages;
    for (short i = 0; i < static_cast<short>(doc.pages.size()); ++i) {
        if (!twice || i != 1) {
            pages.push_back(i);
        }
    }
    std::string saved = path("saved.pdf");
    std::string full = path("full.pdf");
    QVERIFY(runAndSave(input, pages, saved));
    if (twice) {
        QVERIFY(runAndSave(saved, {1}, path("again.pdf")));
        QVERIFY(runAndSave(saved, {1}, full, false));
        QVERIFY(readAll(path("again.pdf")).startsWith(readAll(saved)));
        saved = path("again.pdf");
    } else {
        QVERIFY(runAndSave(input, pages, full, false));
    }
    QVERIFY(readAll(saved).startsWith(original));
    QCOMPARE(fixtures::qpdfCheck(saved), std::string());

    const SectionCheck check = checkUpdateSections(saved, original.size());
    QCOMPARE(check.fault, QString());
    QCOMPARE(check.sections, twice ? 2 : 1);
    QCOMPARE(check.subsections, 1);
    QVERIFY2(objectStreams == 0 ? check.objectStreams == 0 : check.objectStreams >= objectStreams,
             QByteArray::number(check.objectStreams));
    QCOMPARE(check.compressed > 0, objectStreams > 0);
    QCOMPARE(check.plain == 0, objectStreams > 0);
    QCOMPARE(lastXrefKind(readAll(saved)), QString(objectStreams > 0 ? "stream" : "table"));
    QPDF written;
    written.processFile(saved.c_str());
    QPDFObjectHandle declared = written.getRoot().getKey("/Version");
    QCOMPARE(declared.isName() ? QString::fromStdString(declared.getName()) : QString(), version);

    QCOMPARE(listing(saved), listing(full));
    QCOMPARE(fixtures::listFields(saved).size(), doc.pages.size() + 1);
    QCOMPARE(differingRenders(saved, full), QString());
}

void tst_IncrementalSave::freeEntries_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("subsections");
    QTest::newRow("PDF 1.5: a stream lists it free") << QByteArray("%PDF-1.5") << 1;
    QTest::newRow("PDF 1.3: a table leaves it out") << QByteArray("%PDF-1.3") << 2;
}

void tst_IncrementalSave::freeEntries()
{
    // A free object between two changed pages: a stream section lists it free as the original
    // does, and never an object the original has; a table cannot fill the gap with an offset.
    QFETCH(QByteArray, header);
    QFETCH(int, subsections);
    std::string bytes = fixtures::rawPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>", "(freed)",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
         "<< /Length 0 >>\nstream\n\nendstream"});
    bytes.replace(0, 8, header.toStdString());
    const std::size_t table = bytes.rfind("xref\n0 7\n");
    QVERIFY(table != std::string::npos);
    // Object 4's entry, the fifth of the table, made free.
    bytes.replace(table + 9 + 4 * 20, 20, "0000000000 00001 f \n");
    const std::string input = path("input.pdf");
    QVERIFY(writeAll(input, QByteArray::fromStdString(bytes)));
    QVERIFY(runAndSave(input, {0, 1}, path("saved.pdf")));

    QCOMPARE(fixtures::qpdfCheck(path("saved.pdf")), std::string());
    const SectionCheck check = checkUpdateSections(path("saved.pdf"), bytes.size());
    QCOMPARE(check.fault, QString());
    QCOMPARE(check.subsections, subsections);
    QCOMPARE(check.free, subsections == 1 ? 1 : 0);
    QCOMPARE(fixtures::listFields(path("saved.pdf")).size(), std::size_t(3));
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
    QTest::addColumn<bool>("objectStreams"); // signed with a cross-reference stream
    QTest::newRow("signed") << false << false;
    QTest::newRow("signed, encrypted with AES-256") << true << false;
    QTest::newRow("signed, object streams") << false << true;
    QTest::newRow("signed, object streams, encrypted with AES-256") << true << true;
}

void tst_IncrementalSave::signedNeverRewritten()
{
    // Where whole saves are asked for, a signed document is refused instead: a rewrite would
    // invalidate its signature. The update it gets otherwise keeps the signature valid.
    QFETCH(bool, encrypted);
    QFETCH(bool, objectStreams);
    const std::string dir = m_dir->path().toStdString();
    const auto signer = fixtures::rules::makeSigner(dir);
    std::string source = fixtures::rules::plain(dir);
    if (objectStreams) {
        QPDF pdf;
        pdf.processFile(source.c_str());
        source = path("streams.pdf");
        QPDFWriter writer(pdf, source.c_str());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
    }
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
    // AES-256 makes the document PDF 1.7, whose table is followed by a stream section.
    QCOMPARE(checkUpdateSections(path("update.pdf"), readAll(source).size()).objectStreams > 0,
             objectStreams || encrypted);
    QCOMPARE(fixtures::rules::signatureVerdicts(signer, path("update.pdf")),
             std::vector<std::string>{"Signature is Valid."});
}

QTEST_GUILESS_MAIN(tst_IncrementalSave)
void tst_IncrementalSave::wholeSaveKeepsTheKey_data()
{
    // The /Length of the encryption dictionary, as the file writes it in place of /Length 128.
    QTest::addColumn<fixtures::rules::Cipher>("cipher");
    QTest::addColumn<QByteArray>("length");
    using fixtures::rules::Cipher;
    // With a crypt filter (V 4) the key is 128 bits whatever /Length says.
    QTest::newRow("RC4 through a crypt filter, /Length 120")
        << Cipher::Rc4_128V4 << QByteArray("/Length 120");
    QTest::newRow("AES-128, no /Length") << Cipher::Aes128 << QByteArray();
    QTest::newRow("RC4 128 bits, /Length 127") << Cipher::Rc4_128 << QByteArray("/Length 127");
    QTest::newRow("RC4 128 bits, no /Length") << Cipher::Rc4_128 << QByteArray();
}

void tst_IncrementalSave::wholeSaveKeepsTheKey()
{
    // qpdf decrypts with the key length it worked out at the open; a whole save that keeps the
    // encryption must encrypt with that key too, or nothing of the document it writes decrypts.
    QFETCH(fixtures::rules::Cipher, cipher);
    QFETCH(QByteArray, length);
    const std::string dir = m_dir->path().toStdString();
    const std::string encrypted =
        fixtures::rules::encrypted(dir, fixtures::rules::plain(dir), cipher);
    QByteArray bytes = readAll(encrypted);
    QCOMPARE(bytes.count("/Length 128 /O"), 1);
    // Padded to the same size, so that the offsets of the cross-reference table still hold.
    bytes.replace("/Length 128 /O", length.leftJustified(11, ' ') + " /O");
    const std::string input = path("input.pdf");
    QVERIFY(writeAll(input, bytes));
    QCOMPARE(fixtures::qpdfCheck(input), std::string());

    QVERIFY(runAndSave(input, {0, 1, 2}, path("update.pdf")));
    QVERIFY(runAndSave(input, {0, 1, 2}, path("whole.pdf"), false));
    QCOMPARE(fixtures::qpdfCheck(path("whole.pdf")), std::string());
    QCOMPARE(listing(path("whole.pdf")), listing(path("update.pdf")));
    QVERIFY(listing(path("whole.pdf")).contains("v 'Page 3 of 3'"));
}

void tst_IncrementalSave::trailerKeepsMissingObjects_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("/Info") << QByteArray("/Info");
    // The document reads as not encrypted; were the number taken, it would read as encrypted.
    QTest::newRow("/Encrypt") << QByteArray("/Encrypt");
}

void tst_IncrementalSave::trailerKeepsMissingObjects()
{
    // A trailer entry naming an object past /Size that the file lacks reads as null; the
    // update's new objects take other numbers, so that it still does.
    QFETCH(QByteArray, key);
    const std::string source = path("source.pdf");
    fixtures::write(source, letter(3));
    int size = 0;
    {
        QPDF pdf;
        pdf.processFile(source.c_str());
        size = pdf.getTrailer().getKey("/Size").getIntValueAsInt();
    }
    QByteArray bytes = readAll(source);
    QCOMPARE(bytes.count("/Root 1 0 R"), 1);
    // The number the update would give its first new object.
    bytes.replace("/Root 1 0 R", "/Root 1 0 R " + key + " " + QByteArray::number(size) + " 0 R");
    const std::string input = path("input.pdf");
    QVERIFY(writeAll(input, bytes));

    QVERIFY(runAndSave(input, {0, 1, 2}, path("update.pdf")));
    QVERIFY(readAll(path("update.pdf")).startsWith(bytes));
    QCOMPARE(fixtures::qpdfCheck(path("update.pdf")), std::string());
    QPDF saved;
    saved.processFile(path("update.pdf").c_str());
    QVERIFY(!saved.isEncrypted());
    QVERIFY(saved.getTrailer().getKey(key.toStdString()).isNull());
    QCOMPARE(static_cast<int>(fixtures::listFields(path("update.pdf")).size()), 4);
}

void tst_IncrementalSave::bytesBeforeTheHeader_data()
{
    QTest::addColumn<bool>("objectStreams");
    QTest::newRow("classic table") << false;
    QTest::newRow("xref stream") << true;
}

void tst_IncrementalSave::bytesBeforeTheHeader()
{
    // Readers find "%PDF-" within the first 1024 bytes and count every offset from it; so must
    // the update, or every reader has to rebuild the cross-reference table.
    QFETCH(bool, objectStreams);
    Document doc = letter(3);
    doc.objectStreams = objectStreams;
    const std::string source = path("source.pdf");
    fixtures::write(source, doc);
    const QByteArray bytes = QByteArray(130, '\0') + readAll(source);
    const std::string input = path("input.pdf");
    QVERIFY(writeAll(input, bytes));
    QCOMPARE(fixtures::qpdfCheck(input), std::string());

    QVERIFY(runAndSave(input, {0, 1, 2}, path("update.pdf")));
    QVERIFY(runAndSave(input, {0, 1, 2}, path("whole.pdf"), false));
    QVERIFY(readAll(path("update.pdf")).startsWith(bytes));
    QCOMPARE(fixtures::qpdfCheck(path("update.pdf")), std::string());
    QCOMPARE(listing(path("update.pdf")), listing(path("whole.pdf")));
    QCOMPARE(differingRenders(path("update.pdf"), path("whole.pdf")), QString());
}

#include "tst_incrementalsave.moc"
