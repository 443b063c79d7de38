// SPDX-License-Identifier: Apache-2.0
// The fields an incremental save writes as text from their state are the objects qpdf's
// dictionaries give. Each run is saved three ways: written as text (what a save does), with its
// fields made qpdf dictionaries before the first was added (the dictionaries throughout), and
// with them made dictionaries after the run, just before the save. Every object of the outputs
// must be the same, read back by qpdf, and so must their bytes.

#include "engine/forms/FormEditor.h"
#include "engine/qpdf/EditedDocument.h"
#include "engine/qpdf/QpdfForms.h"

#include "PdfFixtures.h"
#include "RuleFixtures.h"

#include <qpdf/QPDF.hh>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

Q_DECLARE_METATYPE(fixtures::Document)

namespace {

using fixtures::Document;

QByteArray readAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

Document letter(int count)
{
    Document doc;
    for (int i = 0; i < count; ++i) {
        doc.pages.push_back(fixtures::page(612, 792));
    }
    return doc;
}

// Each rotation, then a page whose points are twice as large and whose visible box is offset.
Document turned()
{
    Document doc;
    for (int rotate : {0, 90, 180, 270}) {
        doc.pages.push_back(fixtures::page(612, 792, rotate));
    }
    fixtures::Page large = fixtures::page(612, 792, 90);
    large.userUnit = 2;
    large.cropBox = fixtures::Box{50, 60, 550, 700};
    doc.pages.push_back(large);
    return doc;
}

using Run = std::function<void(engine::QpdfFields&, int pages)>;

void pageNumbers(engine::QpdfFields& fields, int pages)
{
    static const char* const alignments[3] = {"left", "center", "right"};
    for (short i = 0; i < pages; ++i) {
        auto field = fields.AddField("Page." + std::to_string(i), "text", i, 93, 32, 18, 18);
        field->SetAlignment(alignments[i % 3]);
        field->SetTextSize(10 + i);
        field->SetValue("Page " + std::to_string(i + 1) + " of " + std::to_string(pages));
        if (i % 2) {
            field->SetFieldColour1("RGB", 1, 0, 0.5f, 0);
        }
    }
}

void buttons(engine::QpdfFields& fields, int pages)
{
    for (short i = 0; i < pages; ++i) {
        auto button =
            fields.AddField("Print." + std::to_string(i), "button", i, 554, 760, 594, 774);
        button->SetFieldFlag1(0);
        button->SetFieldFlag2(0);
        button->SetFieldFlag3(0);
        button->SetTextSize(12);
        button->SetFieldColour1("T", 0, 0, 0, 0);
        button->SetFieldColour2("RGB", 0, 0, 0, 0);
        for (const char* face : {"N", "D", "R"}) {
            button->SetButtonCaption(face, "[Print]");
        }
        button->SetHighlight("none");
        button->SetScriptAction("up", "this.print(false,this.pageNum,this.pageNum, false);");
    }
    // Captions of each face apart, one in an embedded font, and every additional action, with
    // scripts that need escapes and UTF-16.
    auto main = fields.AddField("Main.0", "button", 0, 10, 10, 120, 40);
    main->SetButtonCaption("N", "Ωμέγα");
    main->SetButtonCaption("R", "(roll) \\ over");
    main->SetScriptAction("up", "this.pageNum=2;");
    main->SetScriptAction("down", "app.alert(\"(down)\\\\\");");
    main->SetScriptAction("enter", "app.alert('Größe');");
    main->SetScriptAction("exit", "app.alert('日本');");
    main->SetScriptAction("focus", "");
    main->SetScriptAction("blur", "x\r\ny\t");
    main->SetScriptAction("up", "this.pageNum=3;"); // replaces the first
    main->SetHighlight("push");
}

void replaced(engine::QpdfFields& fields, int pages)
{
    fields.AddField("Page.0", "text", 0, 93, 32, 18, 18)->SetValue("first");
    // On another page, then on the same page: the number stays, the page's /Annots changes.
    fields.AddField("Page.0", "text", 1, 93, 32, 18, 18)->SetValue("second");
    auto button = fields.AddField("Print.0", "button", 0, 554, 760, 594, 774);
    button->SetButtonCaption("N", "one");
    button->SetScriptAction("up", "one();");
    fields.AddField("Print.0", "button", 0, 500, 760, 594, 774)->SetButtonCaption("N", "two");
    fields.AddField("Page.0", "text", 1, 10, 32, 18, 50)->SetValue("third");
    // A document's own fields: "Existing" a merged field and widget, "Page.1" a new one.
    fields.AddField("Existing", "text", 0, 300, 300, 400, 320)->SetValue("new");
    fields.AddField("Page.1", "text", pages - 1, 93, 32, 18, 18);
}

void flagsAndColours(engine::QpdfFields& fields, int pages)
{
    auto text = fields.AddField("Form.Text", "text", 0, 100, 100, 300, 130);
    text->SetFieldFlag1(1);
    text->SetFieldFlag2(1);
    text->SetFieldFlag3(1);
    text->SetFieldFlag2(0);
    text->SetFieldColour1("CMYK", 0.1f, 0.2f, 0.3f, 0.4f);
    text->SetFieldColour2("G", 0.5f, 0, 0, 0);
    text->SetHighlight("invert");
    text->SetHighlight("outline");
    text->SetValue("a\t(b) \\c €");
    auto button = fields.AddField("Form.Button", "button", pages - 1, 100, 200, 200, 230);
    button->SetFieldFlag1(1);
    button->SetFieldColour1("G", 0.25f, 0, 0, 0);
    button->SetFieldColour2("CMYK", 0, 0, 0, 1);
    button->SetButtonCaption("D", "Down");
    // A field left empty, with nothing set.
    fields.AddField("Form.Empty", "text", 0, 10, 10, 50, 30);
}

void names(engine::QpdfFields& fields, int)
{
    fields.AddField("Größe.Seite", "text", 0, 10, 10, 80, 30)->SetValue("Größe");
    fields.AddField("日本.語", "text", 0, 10, 40, 80, 60)->SetValue("");
    fields.AddField("a.b.c.d(e)\\f", "button", 1, 10, 70, 80, 90);
    fields.AddField("a.b.g", "text", 1, 10, 100, 80, 120)->SetValue("þÿ looks like a mark");
}

// Accents that PDFDocEncoding puts among the control codes (0x18 to 0x1F), in names, values,
// captions and scripts (values only those WinAnsi has): few such bytes make a literal string with
// octal escapes, many a hex one.
void controlBytes(engine::QpdfFields& fields, int)
{
    fields.AddField("Acc˘ent", "text", 0, 10, 10, 80, 30)->SetValue("Page ˆ of ˜");
    fields.AddField("˘ˇˆ˙˝˛˚˜", "text", 0, 10, 40, 80, 60)->SetValue("ˆ˜ˆ˜ˆ˜");
    auto button = fields.AddField("Main.˜", "button", 1, 10, 70, 80, 90);
    button->SetButtonCaption("N", "Caf˙ ˚");
    button->SetScriptAction("up", "app.alert('˝');");
}

// Values and captions in any script: values WinAnsi cannot encode (a UTF-16 /V, embedded fonts),
// a value and a caption that no single font has (a font per run), and clusters that need an
// /ActualText span.
void scripts(engine::QpdfFields& fields, int)
{
    fields.AddField("Page.0", "text", 0, 10, 10, 120, 30)->SetValue("Стр. 1 из 2");
    fields.AddField("Page.1", "text", 1, 10, 10, 120, 30)->SetValue("第1页 صفحة");
    auto button = fields.AddField("Main.0", "button", 0, 10, 40, 200, 70);
    button->SetButtonCaption("N", "目录 المحتويات");
    button->SetButtonCaption("D", "क्षत्रिय");
    button->SetButtonCaption("R", "שלום ABC 2024");
}

// Every object of the file, resolved and written as qpdf writes it (a stream with its data),
// by number; not the cross-reference streams, whose offsets the byte comparison checks.
std::map<QPDFObjGen, std::string> objects(const std::string& path)
{
    QPDF qpdf;
    qpdf.processFile(path.c_str());
    std::map<QPDFObjGen, std::string> texts;
    for (QPDFObjectHandle object : qpdf.getAllObjects()) {
        std::string text;
        if (object.isStream() && object.getDict().getKey("/Type").isNameAndEquals("/XRef")) {
            continue;
        }
        if (object.isStream()) {
            auto data = object.getRawStreamData();
            text = object.getDict().unparseResolved() + " stream " +
                   std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        } else {
            text = object.unparseResolved();
        }
        texts[object.getObjGen()] = text;
    }
    return texts;
}

// The first object that differs between a and b, "" when every one is the same.
QString differingObject(const std::string& a, const std::string& b)
{
    const auto ours = objects(a);
    const auto theirs = objects(b);
    for (const auto& [og, text] : ours) {
        auto found = theirs.find(og);
        if (found == theirs.end() || found->second != text) {
            return QString::fromStdString(og.unparse(' ') + ": " + text + "\n  against " +
                                          (found == theirs.end() ? "nothing" : found->second));
        }
    }
    if (theirs.size() != ours.size()) {
        return QString("%1 objects against %2").arg(ours.size()).arg(theirs.size());
    }
    return "";
}

} // namespace

class tst_FieldText : public QObject {
    Q_OBJECT

private slots:
    void init();
    void sameObjects_data();
    void sameObjects();

private:
    std::string path(const QString& name) const { return m_dir->filePath(name).toStdString(); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_FieldText::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_FieldText::sameObjects_data()
{
    QTest::addColumn<Document>("doc");
    QTest::addColumn<bool>("pdfa");
    QTest::addColumn<QString>("run");

    Document existing = letter(3);
    existing.existingForm = true;
    Document streams = letter(2);
    streams.objectStreams = true;

    QTest::newRow("values, each rotation, user unit, crop box")
        << turned() << false << "page numbers";
    QTest::newRow("buttons, each rotation") << turned() << false << "buttons";
    QTest::newRow("values in an embedded font (PDF/A)") << letter(3) << true << "page numbers";
    QTest::newRow("fields replaced by the same name") << existing << false << "replaced";
    QTest::newRow("flags, colours, highlight") << letter(2) << false << "flags and colours";
    QTest::newRow("names and strings beyond ASCII") << letter(2) << false << "names";
    QTest::newRow("accents among the control codes") << letter(2) << false << "control bytes";
    QTest::newRow("object streams, a cross-reference stream") << streams << false << "buttons";
    QTest::newRow("values and captions in any script, a font per run")
        << letter(2) << false << "scripts";
    QTest::newRow("values in any script, embedded fonts with /CIDSet (PDF/A-1)")
        << letter(2) << true << "scripts";
    // A classic table followed by a stream section, the catalog declaring 1.5.
    Document older = turned();
    older.version = "1.4";
    QTest::newRow("PDF 1.4, a stream section after the table") << older << false << "page numbers";
}

void tst_FieldText::sameObjects()
{
    QFETCH(Document, doc);
    QFETCH(bool, pdfa);
    QFETCH(QString, run);

    static const std::map<QString, Run> runs = {{"page numbers", pageNumbers},
                                                {"buttons", buttons},
                                                {"replaced", replaced},
                                                {"flags and colours", flagsAndColours},
                                                {"names", names},
                                                {"control bytes", controlBytes},
                                                {"scripts", scripts}};
    std::string input = path("input.pdf");
    fixtures::write(input, doc);
    if (pdfa) {
        // PDF/A-1 where the run draws in several scripts: its fonts carry a /CIDSet.
        input = fixtures::rules::claimingPdfA(m_dir->path().toStdString(), input,
                                              run == "scripts" ? 1 : 2, "B");
    }
    enum class Materialized { Never, First, BeforeSave };
    auto save = [&](Materialized when, const std::string& target) {
        auto document = std::make_shared<engine::EditedDocument>(input);
        if (when == Materialized::First) {
            document->forms().materialize();
        }
        engine::QpdfFields fields(document);
        runs.at(run)(fields, document->pageCount());
        if (when == Materialized::BeforeSave) {
            document->forms().materialize();
        }
        document->save(target);
        QVERIFY(document->lastSaveWasIncremental());
    };
    save(Materialized::Never, path("text.pdf"));
    save(Materialized::First, path("dictionaries.pdf"));
    save(Materialized::BeforeSave, path("materialized.pdf"));

    QCOMPARE(fixtures::qpdfCheck(path("text.pdf")), std::string());
    QCOMPARE(differingObject(path("text.pdf"), path("dictionaries.pdf")), QString());
    QCOMPARE(differingObject(path("materialized.pdf"), path("dictionaries.pdf")), QString());
    QVERIFY(readAll(path("text.pdf")) == readAll(path("dictionaries.pdf")));
    QVERIFY(readAll(path("materialized.pdf")) == readAll(path("dictionaries.pdf")));
}

QTEST_GUILESS_MAIN(tst_FieldText)
#include "tst_fieldtext.moc"
