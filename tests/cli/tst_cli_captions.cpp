// SPDX-License-Identifier: Apache-2.0
// Captions in every script and fields never narrower than their text, end to end: tessarn-batch
// writes the file, and readers we did not write read it back: poppler (pdftotext, its word
// boxes, pdftoppm), MuPDF (mutool draw), pdf.js (getFieldObjects and the glyphs it shows), pypdf
// (the widgets and their fonts) and qpdf --check.

#include "BatchProcess.h"
#include "PdfFixtures.h"
#include "Readers.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <set>

namespace {

using cli_test::readerJson;
using cli_test::Result;
using cli_test::runBatch;
using cli_test::runTool;

std::string str(const QString& s)
{
    return s.toStdString();
}

// A word poppler found on a page, its box in points from the page's upper-left corner.
struct Word {
    QString text;
    double xMin, yMin, xMax, yMax;
};

std::vector<Word> words(const QString& path, int pageIndex)
{
    const QString page = QString::number(pageIndex + 1);
    const Result result =
        runTool("pdftotext", {"-bbox", "-enc", "UTF-8", "-f", page, "-l", page, path, "-"});
    std::vector<Word> found;
    static const QRegularExpression word(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">"
        "([^<]*)</word>");
    for (auto it = word.globalMatch(result.out); it.hasNext();) {
        const auto match = it.next();
        found.push_back({match.captured(5), match.captured(1).toDouble(),
                         match.captured(2).toDouble(), match.captured(3).toDouble(),
                         match.captured(4).toDouble()});
    }
    return found;
}

// The text poppler extracts from a page, without the marks it puts around right-to-left lines.
QString pageText(const QString& path, int pageIndex)
{
    const QString page = QString::number(pageIndex + 1);
    QString text = runTool("pdftotext", {"-enc", "UTF-8", "-f", page, "-l", page, path, "-"}).out;
    return text.remove(QChar('\f')).remove(QChar(0x202B)).remove(QChar(0x202C)).trimmed();
}

// Fails unless every word poppler finds on the page lies across inside the field's clip, 1 point
// inside its sides. Returns how many words it checked.
int checkWordsInside(const QString& path, int pageIndex, const fixtures::Field& field)
{
    const std::vector<Word> found = words(path, pageIndex);
    for (const Word& w : found) {
        if (w.xMin < field.rect[0] + 1 - 0.01 || w.xMax > field.rect[2] - 1 + 0.01) {
            QTest::qFail(qPrintable(QString("\"%1\" spans %2 to %3, the field %4 to %5")
                                        .arg(w.text)
                                        .arg(w.xMin)
                                        .arg(w.xMax)
                                        .arg(field.rect[0])
                                        .arg(field.rect[2])),
                         __FILE__, __LINE__);
            return 0;
        }
    }
    return static_cast<int>(found.size());
}

fixtures::Document letterPages(int count)
{
    fixtures::Document doc;
    doc.pages.assign(static_cast<std::size_t>(count), fixtures::page(612, 792));
    return doc;
}

const fixtures::Renderer kRenderers[] = {fixtures::Renderer::Poppler, fixtures::Renderer::MuPdf};

// A copy of the file at source whose form XObjects draw without their clip ("re W n" becomes
// "re n"), so that a render of it shows whatever ink the clip would have cut.
void writeUnclipped(const std::string& source, const std::string& target)
{
    QPDF pdf;
    pdf.processFile(source.c_str());
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream() || !object.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
            continue;
        }
        auto data = object.getStreamData();
        std::string content(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        for (std::size_t at = content.find("re W n"); at != std::string::npos;
             at = content.find("re W n", at)) {
            content.replace(at, 6, "re n");
        }
        object.replaceStreamData(content, QPDFObjectHandle::newNull(),
                                 QPDFObjectHandle::newNull());
    }
    QPDFWriter writer(pdf, target.c_str());
    writer.write();
}

} // namespace

class tst_CliCaptions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void captions_data();
    void captions();
    void pageNumbersNeverClipped_data();
    void pageNumbersNeverClipped();
    void longCaptionSharedOnManyPages();
    void scriptsNeverClipped_data();
    void scriptsNeverClipped();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_input;             // three letter-size pages
    std::vector<QImage> m_blank; // the input's second page, by renderer
};

void tst_CliCaptions::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(QStringLiteral(TESSARN_NODE_MODULES "/pdfjs-dist/legacy/build/pdf.js")),
             "pdf.js is missing: make deps installs it into build/tools");
    m_input = path("input.pdf");
    fixtures::write(str(m_input), letterPages(3));
    for (const fixtures::Renderer renderer : kRenderers) {
        m_blank.push_back(fixtures::renderPage(str(m_input), 1, renderer));
    }
}

void tst_CliCaptions::captions_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<QString>("font");    // the /BaseFont the caption is drawn in, without a tag
    QTest::addColumn<QString>("refusal"); // the start of the message; "" when it is added

    const QString dejaVu = "DejaVuSans";
    QTest::newRow("latin") << "Contents" << false << "Helvetica"
                           << "";
    QTest::newRow("latin with accents") << "Table des matières – Übersicht" << false << "Helvetica"
                                        << "";
    QTest::newRow("cyrillic") << "Содержание" << false << dejaVu << "";
    QTest::newRow("greek") << "Περιεχόμενα" << false << dejaVu << "";
    QTest::newRow("chinese") << "目录" << false << "WenQuanYiMicroHei"
                             << "";
    QTest::newRow("arabic") << "المحتويات" << true << dejaVu << "";
    QTest::newRow("hebrew") << "תוכן העניינים" << true << dejaVu << "";
    // Marks at the ends of words: poppler splits a word after a mark inside it.
    QTest::newRow("combining marks") << "Zoe\u0308 q\u0301" << false << dejaVu << "";
    QTest::newRow("no installed font")
        << "ok \u0B95" << false << ""
        << "Err: No installed font can show the character \u0B95 (U+0B95) of the caption \"ok "
           "\u0B95\"; the Debian package fonts-noto-core would add a font for it";
}

// Main links on pages 2 and 3, 18 points from the right and top edges.
void tst_CliCaptions::captions()
{
    QFETCH(QString, caption);
    QFETCH(bool, rightToLeft);
    QFETCH(QString, font);
    QFETCH(QString, refusal);

    const QString output = path("captions.pdf");
    QFile::remove(output);
    const Result result =
        runBatch({m_input, "-o", output, "--operation", "main-link", "--link-text", caption, "--x",
                  "18", "--x-units", "points", "--x-from", "right", "--y", "18", "--y-units",
                  "points", "--y-from", "top"});
    if (!refusal.isEmpty()) {
        QCOMPARE(result.exitCode, 2); // a caption no button can show fails the checks
        QVERIFY2(result.err.contains(refusal), qPrintable(result.err));
        QVERIFY(!QFile::exists(output));
        return;
    }
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(str(output))), QString());

    // The fields, as qpdf reads them: every face captioned, the field grown to the left.
    const auto fields = fixtures::listFields(str(output));
    QCOMPARE(fields.size(), std::size_t{2});
    for (const fixtures::Field& field : fields) {
        for (const std::string& face : field.captions) {
            QCOMPARE(QString::fromStdString(face), caption);
        }
        QCOMPARE(field.rect[2], 594.0);
        QVERIFY(field.rect[2] - field.rect[0] >= 40);
        QCOMPARE(field.rect[2] - field.rect[0], fields[0].rect[2] - fields[0].rect[0]);
    }
    const fixtures::Field& first = fields[0];

    // poppler gives the caption back, every word inside the field.
    QCOMPARE(pageText(output, 1), caption);
    QVERIFY(checkWordsInside(output, 1, first) > 0);

    // pdf.js finds both buttons where qpdf does and decodes the glyphs it draws.
    const QJsonObject pdfjs = readerJson("node", {QStringLiteral(TESSARN_PDFJS_READER),
                                                  QStringLiteral(TESSARN_NODE_MODULES), output})
                                  .object();
    const QJsonArray pdfjsFields = pdfjs["fields"].toArray();
    QCOMPARE(pdfjsFields.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject field = pdfjsFields[i].toObject();
        QCOMPARE(field["name"].toString(), QString("Main.%1").arg(i + 1));
        QCOMPARE(field["type"].toString(), QStringLiteral("button"));
        QCOMPARE(field["page"].toInt(), i + 1);
        QCOMPARE(field["rect"].toArray()[0].toDouble(), first.rect[0]);
        QCOMPARE(field["rect"].toArray()[2].toDouble(), first.rect[2]);
    }
    QStringList glyphs;
    for (const QJsonValue glyph : pdfjs["glyphs"].toArray()[1].toArray()) {
        glyphs << glyph.toString();
    }
    if (rightToLeft) {
        std::reverse(glyphs.begin(), glyphs.end()); // drawn right to left, read from the right
    }
    QCOMPARE(glyphs.join(QString()), caption);

    // pypdf reads the caption and the font /DA names, embedded with its ToUnicode map.
    const QJsonArray widgets =
        readerJson("/usr/bin/python3", {QStringLiteral(TESSARN_PYPDF_READER), output})
            .object()["widgets"]
            .toArray();
    QCOMPARE(widgets.size(), 2);
    for (const QJsonValue value : widgets) {
        const QJsonObject widget = value.toObject();
        QCOMPARE(widget["type"].toString(), QStringLiteral("/Btn"));
        QCOMPARE(widget["caption"].toString(), caption);
        const QString baseFont = widget["baseFont"].toString();
        if (font == "Helvetica") {
            QCOMPARE(baseFont, QStringLiteral("/Helvetica"));
            QCOMPARE(widget["fontSubtype"].toString(), QStringLiteral("/Type1"));
        } else {
            QVERIFY2(QRegularExpression("^/[A-Z]{6}\\+" + font + "$").match(baseFont).hasMatch(),
                     qPrintable(baseFont));
            QCOMPARE(widget["fontSubtype"].toString(), QStringLiteral("/Type0"));
            QVERIFY(widget["toUnicode"].toBool());
        }
    }

    // Both renderers draw the caption inside the field and nothing outside it.
    for (std::size_t r = 0; r < std::size(kRenderers); ++r) {
        const QImage after = fixtures::renderPage(str(output), 1, kRenderers[r]);
        const fixtures::InkDifference ink = fixtures::compareInk(m_blank[r], after, {first.rect});
        QVERIFY2(ink.inside > 20 && ink.outside == 0,
                 qPrintable(QString("renderer %1: %2 pixels inside, %3 outside")
                                .arg(r)
                                .arg(ink.inside)
                                .arg(ink.outside)));
    }
}

void tst_CliCaptions::pageNumbersNeverClipped_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<double>("anchor"); // where the edge the field is measured from stays

    QTest::newRow("from the left") << "left" << 18.0;
    QTest::newRow("from the right") << "right" << 594.0;
    QTest::newRow("centred") << "center" << 306.0;
}

// On 120 pages "Page 110 of 120" is wider than the standard 75 points: every field of the run
// takes the width of the widest text, its anchored edge where the amount puts it, and poppler
// finds every word of every page inside the field.
void tst_CliCaptions::pageNumbersNeverClipped()
{
    QFETCH(QString, from);
    QFETCH(double, anchor);

    const QString input = path("long.pdf");
    if (!QFile::exists(input)) {
        fixtures::write(str(input), letterPages(120));
    }
    const QString output = path("numbered-" + from + ".pdf");
    const Result result = runBatch({input, "-o", output, "--operation", "page-numbers", "--x", "18",
                                    "--x-units", "points", "--x-from", from});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));

    const auto fields = fixtures::listFields(str(output));
    QCOMPARE(fields.size(), std::size_t{120});
    const double width = fields[0].rect[2] - fields[0].rect[0];
    QVERIFY2(width > 75, qPrintable(QString::number(width)));
    for (const fixtures::Field& field : fields) {
        QCOMPARE(field.rect[2] - field.rect[0], width);
        const double edge = from == "left"    ? field.rect[0]
                            : from == "right" ? field.rect[2]
                                              : (field.rect[0] + field.rect[2]) / 2;
        QCOMPARE(edge, anchor);
    }
    int checked = 0;
    for (const int page : {0, 9, 99, 109, 119}) {
        checked += checkWordsInside(output, page, fields[static_cast<std::size_t>(page)]);
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    QCOMPARE(checked, 5 * 4); // "Page", the number, "of", "120" on each page
}

// A caption of the longest length on 1,000 pages: one appearance stream and one /MK dictionary
// serve every button, one embedded font every appearance, and the file stays small.
void tst_CliCaptions::longCaptionSharedOnManyPages()
{
    const QString input = path("thousand.pdf");
    // Wide pages: at 12 points the caption needs 3,313 points, and a field must fit its page.
    fixtures::Document doc;
    doc.pages.assign(1000, fixtures::page(3400, 792));
    fixtures::write(str(input), doc);
    const QString caption = QString(256, QChar(0x0416));
    const QString output = path("thousand-out.pdf");
    const Result result = runBatch({input, "-o", output, "--operation", "main-link", "--link-text",
                                    caption, "--x-from", "center", "--y-from", "center"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));

    // qpdf's first JSON form lists every object by its reference, a stream by its dictionary.
    const QJsonObject objects = readerJson("qpdf", {"--json=1", "--json-key=objects", output})
                                    .object()["objects"]
                                    .toObject();
    std::set<QString> appearances;
    std::set<QString> mk;
    int type0 = 0;
    int widgets = 0;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject dict = it.value().toObject();
        if (dict["/Subtype"].toString() == "/Type0") {
            ++type0;
        }
        if (dict["/Subtype"].toString() == "/Widget") {
            ++widgets;
            const QJsonObject ap = dict["/AP"].toObject();
            for (const char* face : {"/N", "/D", "/R"}) {
                appearances.insert(ap[face].toString());
            }
            mk.insert(dict["/MK"].toString());
        }
    }
    QCOMPARE(widgets, 999);
    QCOMPARE(appearances.size(), std::size_t{1});
    QCOMPARE(mk.size(), std::size_t{1});
    QVERIFY(mk.begin()->endsWith(" R")); // an object of its own, not a copy in each widget
    QCOMPARE(type0, 1);
    // The widgets' own entries and the page objects: well under a kilobyte a page.
    const qint64 size = QFileInfo(output).size();
    QVERIFY2(size < 1000 * 1000, qPrintable(QString::number(size)));
    QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(str(output))), QString());
}

void tst_CliCaptions::scriptsNeverClipped_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("taller");        // its ink needs more than the designed 14 points
    QTest::addColumn<QStringList>("extracted"); // what pdftotext reads on the line
    // Whether pdftotext reads the pieces in that order: poppler orders a line that mixes
    // directions by the direction most of its characters have, not by the paragraph's.
    QTest::addColumn<bool>("ordered");

    const QString link = "main-link";
    QTest::newRow("accented capitals in Helvetica")
        << "ÅÄÖ Übersicht" << link << true << QStringList{"ÅÄÖ Übersicht"} << true;
    QTest::newRow("Cyrillic and Greek capitals with marks")
        << "Ёлка Άρθρο" << link << true << QStringList{"Ёлка Άρθρο"} << true;
    QTest::newRow("Thai tone marks") << "ที่นี่ น้ำใจ" << link << true << QStringList{"ที่นี่ น้ำใจ"} << true;
    QTest::newRow("Devanagari clusters")
        << "क्षत्रिय विकिपीडिया" << link << true << QStringList{"क्षत्रिय विकिपीडिया"} << true;
    QTest::newRow("stacked combining marks")
        << "e\u0301\u0302\u0303" << link << true << QStringList{"e\u0301\u0302\u0303"} << true;
    // Right to left with numbers and Latin: the left-to-right runs keep their order.
    QTest::newRow("Arabic with a number")
        << "العودة إلى 12 صفحة" << link << false << QStringList{"العودة إلى", "12", "صفحة"} << true;
    QTest::newRow("Hebrew with Latin and a number")
        << "שלום ABC 2024" << link << false << QStringList{"ABC 2024"} << true;
    QTest::newRow("Latin then Arabic, joined")
        << "Contents: المحتويات" << link << false << QStringList{"Contents:", "المحتويات"} << false;
    // No installed font has both: a font per run, two fonts in one appearance.
    QTest::newRow("Chinese and Arabic, a font each")
        << "目录 المحتويات" << link << false << QStringList{"目录", "المحتويات"} << false;
}

// Every row on pages 2 and 3, from the top: no ink is cut (a render without the appearances'
// clip gives the same pixels), all ink lies inside the field, the fields of a run share one
// height, grown down from the top edge where the ink needs it, and poppler reads the text back.
void tst_CliCaptions::scriptsNeverClipped()
{
    QFETCH(QString, caption);
    QFETCH(QString, operation);
    QFETCH(bool, taller);
    QFETCH(QStringList, extracted);
    QFETCH(bool, ordered);

    const QString tag = QString(QTest::currentDataTag()).replace(' ', '-');
    const QString output = path("scripts-" + tag + ".pdf");
    const QStringList arguments{m_input,       "-o",   output, "--operation", operation,
                                "--from",      "2",    "--y",  "18",          "--y-units",
                                "points",      "--y-from", "top", "--toc-page", "0",
                                "--link-text", caption};
    const Result result = runBatch(arguments);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(QString::fromStdString(fixtures::qpdfCheck(str(output))), QString());

    const auto fields = fixtures::listFields(str(output));
    QCOMPARE(fields.size(), std::size_t{2});
    const double height = fields[0].rect[3] - fields[0].rect[1];
    QVERIFY2(taller ? height > 14 : height >= 14, qPrintable(QString::number(height)));
    for (const fixtures::Field& field : fields) {
        QCOMPARE(field.rect[3] - field.rect[1], height);
        QCOMPARE(field.rect[3], 792.0 - 18); // the anchored top edge stays
    }

    QString text = pageText(output, 1);
    text.remove(QChar(0x202A)).remove(QChar(0x200E)).remove(QChar(0x200F));
    int at = 0;
    for (const QString& piece : extracted) {
        const int found = text.indexOf(piece, ordered ? at : 0);
        QVERIFY2(found >= 0, qPrintable("\"" + piece + "\" not in \"" + text + "\""));
        at = found + static_cast<int>(piece.size());
    }

    const std::string unclipped = str(path("scripts-" + tag + ".unclipped.pdf"));
    writeUnclipped(str(output), unclipped);
    for (std::size_t r = 0; r < std::size(kRenderers); ++r) {
        // At 72 dpi the renderers hint outlines to whole pixels, which may lift an edge into
        // the clip's row by a fraction of a pixel: a faint difference, never a cut glyph part.
        const QImage drawn = fixtures::renderPage(str(output), 1, kRenderers[r]);
        const QImage whole = fixtures::renderPage(unclipped, 1, kRenderers[r]);
        QCOMPARE(whole.size(), drawn.size());
        int largest = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                largest = std::max(largest, std::abs(qGray(drawn.pixel(x, y)) -
                                                     qGray(whole.pixel(x, y))));
            }
        }
        QVERIFY2(largest <= 16,
                 qPrintable(QString("renderer %1: the clip cuts ink (%2 levels)").arg(r).arg(largest)));
        const fixtures::InkDifference ink = fixtures::compareInk(m_blank[r], drawn, {fields[0].rect});
        QVERIFY2(ink.inside > 20 && ink.outside == 0,
                 qPrintable(QString("renderer %1: %2 pixels inside, %3 outside")
                                .arg(r)
                                .arg(ink.inside)
                                .arg(ink.outside)));
    }
}

QTEST_GUILESS_MAIN(tst_CliCaptions)
#include "tst_cli_captions.moc"
