// SPDX-License-Identifier: Apache-2.0
// Numbering as users ask for it, end to end: every numbering and text option through
// tessarn-batch, the values read back by qpdf and pdf.js, the colour seen by poppler and MuPDF,
// the font chosen embedded and read back by pdffonts and pypdf, page labels of every style,
// numbers across a batch, and formats and fonts that cannot be used.

#include "BatchProcess.h"
#include "PdfFixtures.h"
#include "Readers.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

using cli_test::runBatch;
using cli_test::runTool;

std::string str(const QString& s)
{
    return s.toStdString();
}

// Each field's value, in tree order, as qpdf reads it: "Page.0=Page 1 of 3".
QStringList qpdfValues(const QString& path)
{
    QStringList values;
    for (const fixtures::Field& field : fixtures::listFields(str(path))) {
        values << QString::fromStdString(field.name + "=" + field.value);
    }
    return values;
}

// The same as pdf.js reads it, in name order.
QStringList pdfjsValues(const QString& path)
{
    const QJsonObject values = cli_test::readerValues(
        "node", {TESSARN_PDFJS_READER, TESSARN_NODE_MODULES, path});
    QStringList out;
    for (auto it = values.begin(); it != values.end(); ++it) {
        out << it.key() + "=" + it.value().toString();
    }
    return out;
}

// A page rendered in colour at 72 dpi: poppler's pdftoppm or MuPDF's mutool draw.
QImage colourRender(const QString& path, const QString& folder, bool poppler)
{
    const QString out = folder + (poppler ? "/poppler" : "/mupdf");
    if (poppler) {
        runTool("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-singlefile", "-png", path, out});
    } else {
        runTool("mutool", {"draw", "-q", "-r", "72", "-c", "rgb", "-o", out + ".png", path, "1"});
    }
    return QImage(out + ".png");
}

// The darkest pixel's colour inside the displayed rectangle of a 72 dpi render of a page
// pageHeight points high: the ink of the text drawn there.
QColor inkIn(const QImage& image, const fixtures::Box& rect, double pageHeight)
{
    QColor darkest(Qt::white);
    for (int y = static_cast<int>(pageHeight - rect[3]); y < pageHeight - rect[1]; ++y) {
        for (int x = static_cast<int>(rect[0]); x < rect[2]; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() < darkest.lightness()) {
                darkest = c;
            }
        }
    }
    return darkest;
}

// The fonts pdffonts lists in output that it does not list in input, each as its name without
// the subset tag and whether it is embedded ("DejaVuSansMono yes"), sorted.
QStringList addedFonts(const QString& input, const QString& output)
{
    const auto listed = [](const QString& path) {
        QStringList fonts;
        const QStringList lines = runTool("pdffonts", {path}).out.split('\n', Qt::SkipEmptyParts);
        for (const QString& line : lines.mid(2)) {
            // name, type (one or two words), encoding, emb, sub, uni, object, generation
            const QStringList columns = line.simplified().split(' ');
            const QString name = columns.first();
            fonts << name.mid(name.indexOf('+') + 1) + " " + columns.at(columns.size() - 5);
        }
        return fonts;
    };
    QStringList added = listed(output);
    for (const QString& font : listed(input)) {
        added.removeOne(font);
    }
    added.sort();
    return added;
}

// input with /PageLabels giving its eight pages every style: i, ii (roman), 1, 2 (decimal),
// App-A (prefix and letters), IV (upper roman from 4), a (lower letters), Cover (a prefix alone).
void addPageLabels(const std::string& input, const std::string& output)
{
    QPDF qpdf;
    qpdf.processFile(input.c_str());
    qpdf.getRoot().replaceKey(
        "/PageLabels", QPDFObjectHandle::parse("<< /Nums [ 0 << /S /r >> 2 << /S /D >> "
                                               "4 << /S /A /P (App-) >> 5 << /S /R /St 4 >> "
                                               "6 << /S /a >> 7 << /P (Cover) >> ] >>"));
    QPDFWriter writer(qpdf, output.c_str());
    writer.write();
}

} // namespace

class tst_CliNumbering : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void options_data();
    void options();
    void defaultsAreTheDesignsBytes();
    void font_data();
    void font();
    void colour_data();
    void colour();
    void pageLabels();
    void acrossDocuments();
    void badOptions_data();
    void badOptions();

private:
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    QTemporaryDir m_dir;
    QString m_letter; // three letter-size pages
};

void tst_CliNumbering::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(QStringLiteral(TESSARN_NODE_MODULES "/pdfjs-dist/legacy/build/pdf.js")),
             "pdf.js is missing: make deps installs it into build/tools");
    fixtures::Document letter;
    letter.pages.assign(3, fixtures::page(612, 792));
    m_letter = path("letter.pdf");
    fixtures::write(str(m_letter), letter);
}

void tst_CliNumbering::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("the design's") << QStringList{}
                                  << QStringList{"Page.0=Page 1 of 3", "Page.1=Page 2 of 3",
                                                 "Page.2=Page 3 of 3"};
    QTest::newRow("Bates")
        << QStringList{"--format", "ACME-{n:06}", "--start", "123"}
        << QStringList{"Page.0=ACME-000123", "Page.1=ACME-000124", "Page.2=ACME-000125"};
    QTest::newRow("skipping the cover")
        << QStringList{"--from", "2", "--start", "1", "--total", "2"}
        << QStringList{"Page.1=Page 1 of 2", "Page.2=Page 2 of 2"};
    QTest::newRow("a list keeps each page's place")
        << QStringList{"--pages", "1,3", "--start", "10", "--format", "{n}"}
        << QStringList{"Page.0=10", "Page.2=12"};
    QTest::newRow("braces and the total") << QStringList{"--format", "{{{n}}} / {N}"}
                                          << QStringList{"Page.0={1} / 3", "Page.1={2} / 3",
                                                         "Page.2={3} / 3"};
    QTest::newRow("from zero") << QStringList{"--format", "{n}", "--start", "0"}
                               << QStringList{"Page.0=0", "Page.1=1", "Page.2=2"};
    QTest::newRow("Cyrillic") << QStringList{"--format", "Стр. {n} из {N}"}
                              << QStringList{"Page.0=Стр. 1 из 3", "Page.1=Стр. 2 из 3",
                                             "Page.2=Стр. 3 из 3"};
    QTest::newRow("Chinese") << QStringList{"--format", "第{n}页，共{N}页"}
                             << QStringList{"Page.0=第1页，共3页", "Page.1=第2页，共3页",
                                            "Page.2=第3页，共3页"};
    QTest::newRow("size and colour")
        << QStringList{"--text-size", "14", "--text-colour", "#336699"}
        << QStringList{"Page.0=Page 1 of 3", "Page.1=Page 2 of 3", "Page.2=Page 3 of 3"};
}

void tst_CliNumbering::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, values);
    const QString output = path("options.pdf");
    const auto run =
        runBatch(QStringList{m_letter, "-o", output, "--operation", "page-numbers"} + arguments);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(qpdfValues(output), values);
    QCOMPARE(pdfjsValues(output), values);
    QCOMPARE(fixtures::qpdfCheck(str(output)), std::string());
    // Every field is as wide as the widest text needs, and holds it: both renderers draw the
    // first page's text inside its field and nothing outside.
    const std::vector<fixtures::Field> fields = fixtures::listFields(str(output));
    for (const fixtures::Field& field : fields) {
        QVERIFY(field.rect[2] - field.rect[0] >= 75 - 0.01);
    }
    for (const fixtures::Renderer renderer :
         {fixtures::Renderer::Poppler, fixtures::Renderer::MuPdf}) {
        const int page = fields.front().page;
        const fixtures::InkDifference ink =
            fixtures::compareInk(fixtures::renderPage(str(m_letter), page, renderer),
                                 fixtures::renderPage(str(output), page, renderer),
                                 {fields.front().rect});
        QVERIFY(ink.inside > 20);
        QCOMPARE(ink.outside, 0);
    }
}

void tst_CliNumbering::defaultsAreTheDesignsBytes()
{
    // The defaults given explicitly write the very bytes of a run without them.
    QCOMPARE(runBatch({m_letter, "-o", path("plain.pdf"), "--operation", "page-numbers"}).exitCode,
             0);
    QCOMPARE(runBatch({m_letter, "-o", path("explicit.pdf"), "--operation", "page-numbers",
                       "--format", "Page {n} of {N}", "--font", ""})
                 .exitCode,
             0);
    QVERIFY(cli_test::contents(path("plain.pdf")) == cli_test::contents(path("explicit.pdf")));
    // And the design's text, size and colour: Helvetica at 10 points, black.
    const auto fields = fixtures::listFields(str(path("plain.pdf")));
    QCOMPARE(QString::fromStdString(fields.at(0).da), QString("/Helv 10 Tf 0 g"));
}

void tst_CliNumbering::font_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("text");      // the first page's value or caption
    QTest::addColumn<QString>("daFont");    // the /BaseFont /DA names, without its subset tag
    QTest::addColumn<QStringList>("fonts"); // the fonts the run adds, as pdffonts lists them
    QTest::addColumn<double>("width");      // the fields' width in points; 0: not checked

    // Widths are whole points, the text's width and 4 points of padding rounded up. DejaVu Sans
    // Mono advances every character 1233/2048 of the size.
    const double mono = 1233.0 / 2048 * 10;
    QTest::newRow("page numbers") << "page-numbers" << QStringList{"--font", "DejaVu Sans Mono"}
                                  << "Page 1 of 3"
                                  << "DejaVuSansMono" << QStringList{"DejaVuSansMono yes"} << 75.0;
    QTest::newRow("any case, the field widened for the family")
        << "page-numbers"
        << QStringList{"--font", "dejavu SANS mono", "--format", "Seite {n} von {N}"}
        << "Seite 1 von 3"
        << "DejaVuSansMono" << QStringList{"DejaVuSansMono yes"} << std::ceil(13 * mono + 4);
    QTest::newRow("characters the family lacks from another font")
        << "page-numbers"
        << QStringList{"--font", "DejaVu Sans Mono", "--format", "第{n}页 Page {n}"}
        << "第1页 Page 1"
        << "DejaVuSansMono" << QStringList{"DejaVuSansMono yes", "WenQuanYiMicroHei yes"} << 0.0;
    // DejaVu Serif's "[Print]" is 39.6 points wide at 12 points, Helvetica's 31.3.
    QTest::newRow("buttons") << "print-link" << QStringList{"--font", "DejaVu Serif"} << "[Print]"
                             << "DejaVuSerif" << QStringList{"DejaVuSerif yes"} << 44.0;
    QTest::newRow("drawn into the page")
        << "page-numbers" << QStringList{"--font", "DejaVu Serif", "--flatten"} << "Page 1 of 3"
        << "" << QStringList{"DejaVuSerif yes"} << 0.0;
}

// Every text of the run in the family chosen, even where WinAnsi holds it: embedded as a subset
// and named by /DA, read back exactly, drawn inside the field by both renderers, and no
// Helvetica added.
void tst_CliNumbering::font()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, arguments);
    QFETCH(QString, text);
    QFETCH(QString, daFont);
    QFETCH(QStringList, fonts);
    QFETCH(double, width);
    const QString output = path("font.pdf");
    const auto run =
        runBatch(QStringList{m_letter, "-o", output, "--operation", operation} + arguments);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(fixtures::qpdfCheck(str(output)), std::string());
    QCOMPARE(addedFonts(m_letter, output), fonts);
    QCOMPARE(runTool("pdftotext", {"-f", "1", "-l", "1", output, "-"}).out.trimmed(), text);
    const std::vector<fixtures::Field> fields = fixtures::listFields(str(output));
    if (daFont.isEmpty()) {
        QVERIFY(fields.empty());
        return;
    }

    const fixtures::Field& first = fields.front();
    QCOMPARE(QString::fromStdString(first.type == "button" ? first.captions[0] : first.value),
             text);
    if (width > 0) {
        for (const fixtures::Field& field : fields) {
            QVERIFY2(std::abs(field.rect[2] - field.rect[0] - width) < 0.01,
                     qPrintable(QString::number(field.rect[2] - field.rect[0])));
        }
    }
    const QJsonArray widgets =
        cli_test::readerJson("/usr/bin/python3", {QStringLiteral(TESSARN_PYPDF_READER), output})
            .object()["widgets"]
            .toArray();
    QCOMPARE(widgets.size(), static_cast<qsizetype>(fields.size()));
    for (const QJsonValue value : widgets) {
        const QJsonObject widget = value.toObject();
        const QString baseFont = widget["baseFont"].toString();
        QVERIFY2(QRegularExpression("^/[A-Z]{6}\\+" + daFont + "$").match(baseFont).hasMatch(),
                 qPrintable(baseFont));
        QCOMPARE(widget["fontSubtype"].toString(), QStringLiteral("/Type0"));
    }
    for (const fixtures::Renderer renderer :
         {fixtures::Renderer::Poppler, fixtures::Renderer::MuPdf}) {
        const fixtures::InkDifference ink = fixtures::compareInk(
            fixtures::renderPage(str(m_letter), first.page, renderer),
            fixtures::renderPage(str(output), first.page, renderer), {first.rect});
        QVERIFY(ink.inside > 20);
        QCOMPARE(ink.outside, 0);
    }
}

void tst_CliNumbering::colour_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("da");
    QTest::addColumn<QColor>("ink");

    QTest::newRow("page numbers, navy")
        << "page-numbers" << "navy" << "/Helv 12 Tf 0 0 0.502 rg" << QColor(0, 0, 128);
    QTest::newRow("page numbers, #c00000")
        << "page-numbers" << "#c00000" << "/Helv 12 Tf 0.7529 0 0 rg" << QColor(192, 0, 0);
    QTest::newRow("print buttons, green")
        << "print-link" << "green" << "/Helv 12 Tf 0 0.502 0 rg" << QColor(0, 128, 0);
}

void tst_CliNumbering::colour()
{
    QFETCH(QString, operation);
    QFETCH(QString, colour);
    QFETCH(QString, da);
    QFETCH(QColor, ink);
    const QString output = path("colour.pdf");
    QCOMPARE(runBatch({m_letter, "-o", output, "--operation", operation, "--text-colour", colour,
                       "--text-size", "12"})
                 .exitCode,
             0);
    const fixtures::Field field = fixtures::listFields(str(output)).at(0);
    QCOMPARE(QString::fromStdString(field.da), da);
    for (const bool poppler : {true, false}) {
        const QImage image = colourRender(output, m_dir.path(), poppler);
        QVERIFY(!image.isNull());
        const QColor seen = inkIn(image, field.rect, 792);
        // Anti-aliasing lightens the edges; the darkest pixel is the text's own colour.
        QVERIFY2(std::abs(seen.red() - ink.red()) <= 24 && std::abs(seen.green() - ink.green()) <= 24 &&
                     std::abs(seen.blue() - ink.blue()) <= 24,
                 qPrintable(QString("%1 drew %2").arg(poppler ? "poppler" : "MuPDF", seen.name())));
    }
}

void tst_CliNumbering::pageLabels()
{
    fixtures::Document eight;
    eight.pages.assign(8, fixtures::page(612, 792));
    fixtures::write(str(path("eight.pdf")), eight);
    addPageLabels(str(path("eight.pdf")), str(path("labelled.pdf")));
    const QString output = path("labels.pdf");
    const auto run = runBatch({path("labelled.pdf"), "-o", output, "--operation", "page-numbers",
                               "--format", "{label} ({n})"});
    QCOMPARE(run.err, QString());
    const QStringList expected{"Page.0=i (1)",     "Page.1=ii (2)", "Page.2=1 (3)",
                               "Page.3=2 (4)",     "Page.4=App-A (5)", "Page.5=IV (6)",
                               "Page.6=a (7)",     "Page.7=Cover (8)"};
    QCOMPARE(qpdfValues(output), expected);
    // A document without labels gives the page number.
    QCOMPARE(runBatch({m_letter, "-o", output, "--operation", "page-numbers", "--format",
                       "{label}"})
                 .exitCode,
             0);
    QCOMPARE(qpdfValues(output), (QStringList{"Page.0=1", "Page.1=2", "Page.2=3"}));
}

void tst_CliNumbering::acrossDocuments()
{
    // Three documents of 3, 1 and 2 pages, numbered as one across as many workers, whichever
    // finishes first.
    QDir().mkpath(path("set"));
    QDir().mkpath(path("stamped"));
    const std::vector<int> sizes{3, 1, 2};
    QStringList inputs;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        fixtures::Document doc;
        doc.pages.assign(static_cast<std::size_t>(sizes[i]), fixtures::page(612, 792));
        inputs << path("set/" + QString(QChar('a' + static_cast<int>(i))) + ".pdf");
        fixtures::write(str(inputs.back()), doc);
    }
    const auto run = runBatch(inputs + QStringList{"--output-dir", path("stamped"), "--operation",
                                                   "page-numbers", "--across-documents", "--jobs",
                                                   "3", "--format", "B{n:03} of {N}", "--report",
                                                   path("stamped/report.json")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(qpdfValues(path("stamped/a.pdf")),
             (QStringList{"Page.0=B001 of 6", "Page.1=B002 of 6", "Page.2=B003 of 6"}));
    QCOMPARE(qpdfValues(path("stamped/b.pdf")), QStringList{"Page.0=B004 of 6"});
    QCOMPARE(qpdfValues(path("stamped/c.pdf")),
             (QStringList{"Page.0=B005 of 6", "Page.1=B006 of 6"}));
    const QJsonArray documents =
        QJsonDocument::fromJson(cli_test::contents(path("stamped/report.json")))
            .object()["documents"]
            .toArray();
    QCOMPARE(documents.size(), 3);
    const int spans[3][2] = {{1, 3}, {4, 4}, {5, 6}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(documents[i].toObject()["firstNumber"].toInt(), spans[i][0]);
        QCOMPARE(documents[i].toObject()["lastNumber"].toInt(), spans[i][1]);
    }
}

void tst_CliNumbering::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("unclosed brace")
        << QStringList{"--format", "Page {n"}
        << "--format: the format has a { that is not closed (write {{ for a brace) at character 6";
    QTest::newRow("unknown placeholder")
        << QStringList{"--format", "{page}"}
        << "--format: the format has the unknown placeholder {page} (known: {n}, {n:0W}, {N}, "
           "{label}) at character 1";
    QTest::newRow("width over 12")
        << QStringList{"--format", "{n:013}"}
        << "--format: the format asks for a width that is not a whole number from 1 to 12 in "
           "{n:013} at character 1";
    QTest::newRow("negative start") << QStringList{"--start", "-1"}
                                    << "--start: \"-1\" is not from 0 to 999999999999";
    QTest::newRow("fractional total") << QStringList{"--total", "2.5"}
                                      << "--total: \"2.5\" is not a whole number";
    QTest::newRow("size 0") << QStringList{"--text-size", "0"}
                            << "--text-size: \"0\" is not from 1 to 144";
    QTest::newRow("unknown colour")
        << QStringList{"--text-colour", "blurple"}
        << "--text-colour: \"blurple\" is neither #RRGGBB nor a CSS colour name";
    // Only an installed family is a family: fontconfig's substitute for Helvetica is not one.
    QTest::newRow("font not installed")
        << QStringList{"--font", "Helvetica"}
        << "letter.pdf: Err: The font family \"Helvetica\" is not installed; fc-list : family "
           "lists the installed families";
}

void tst_CliNumbering::badOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const QString output = path("refused.pdf");
    const auto run =
        runBatch(QStringList{m_letter, "-o", output, "--operation", "page-numbers"} + arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(!QFile::exists(output));
}

QTEST_GUILESS_MAIN(tst_CliNumbering)
#include "tst_cli_numbering.moc"
