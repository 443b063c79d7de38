// SPDX-License-Identifier: Apache-2.0
// Page numbers on a document that claims PDF/A, end to end through tessarn-batch: drawn in an
// embedded font so that the claim stays true, with no warning. Readers we did not write read the
// output back: qpdf (the field's /DA and the font it names in /DR, qpdf --check), poppler
// (pdffonts, pdftotext and its word boxes, pdftoppm), MuPDF (mutool draw), pdf.js and pypdf (the
// values). A document that claims nothing keeps Helvetica, as before.

#include "BatchProcess.h"
#include "PdfFixtures.h"
#include "Readers.h"
#include "RuleFixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

namespace {

using cli_test::readerValues;
using cli_test::Result;
using cli_test::runBatch;
using cli_test::runTool;

std::string str(const QString& s)
{
    return s.toStdString();
}

// What /AcroForm /DR holds under the font name the field's /DA gives: "embedded Type0 <base>"
// when it is a Type0 font whose descendant carries a TrueType program, otherwise "<subtype>
// <base>" ("Type1 Helvetica"); "missing" when /DR has no such font.
QString daFontOf(const std::string& path, const std::string& fieldName)
{
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processFile(path.c_str());
    auto form = qpdf.getRoot().getKey("/AcroForm");
    std::optional<std::string> da;
    std::function<void(QPDFObjectHandle, const std::string&)> walk =
        [&](QPDFObjectHandle node, const std::string& parent) {
            auto t = node.getKey("/T");
            const std::string name = !t.isString()    ? parent
                                     : parent.empty() ? t.getUTF8Value()
                                                      : parent + "." + t.getUTF8Value();
            if (name == fieldName && node.getKey("/DA").isString()) {
                da = node.getKey("/DA").getUTF8Value();
            }
            if (node.getKey("/Kids").isArray()) {
                for (auto& kid : node.getKey("/Kids").aitems()) {
                    walk(kid, name);
                }
            }
        };
    for (auto& top : form.getKey("/Fields").aitems()) {
        walk(top, "");
    }
    if (!da) {
        return "no /DA";
    }
    const std::string fontName = da->substr(0, da->find(' '));
    auto font = form.getKey("/DR").getKey("/Font").getKey(fontName);
    if (!font.isDictionary()) {
        return "missing";
    }
    const QString base = QString::fromStdString(font.getKey("/BaseFont").getName()).mid(1);
    if (font.getKey("/Subtype").isNameAndEquals("/Type0")) {
        auto descriptor = font.getKey("/DescendantFonts").getArrayItem(0).getKey("/FontDescriptor");
        if (descriptor.getKey("/FontFile2").isStream()) {
            return "embedded Type0 " + base +
                   (descriptor.getKey("/CIDSet").isStream() ? " with /CIDSet" : "");
        }
    }
    return QString::fromStdString(font.getKey("/Subtype").getName()).mid(1) + " " + base;
}

// pdffonts' listing: per font its name and whether it is embedded ("DejaVuSans yes").
QStringList fontsOf(const QString& path)
{
    const Result result = runTool("pdffonts", {path});
    QStringList fonts;
    const QStringList lines = result.out.split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines.mid(2)) {
        const QStringList columns = line.simplified().split(' ');
        // name, type (one or two words), encoding, emb, sub, uni, object, generation
        const QString name = columns.first();
        fonts << name.mid(name.indexOf('+') + 1) + " " + columns.at(columns.size() - 5);
    }
    return fonts;
}

// The words poppler finds on a page, each with its horizontal extent in points.
struct Word {
    QString text;
    double xMin, xMax;
};

std::vector<Word> words(const QString& path, int pageIndex)
{
    const QString page = QString::number(pageIndex + 1);
    const Result result =
        runTool("pdftotext", {"-bbox", "-enc", "UTF-8", "-f", page, "-l", page, path, "-"});
    std::vector<Word> found;
    static const QRegularExpression word(
        "<word xMin=\"([\\d.]+)\" yMin=\"[\\d.]+\" xMax=\"([\\d.]+)\" yMax=\"[\\d.]+\">([^<]*)"
        "</word>");
    for (auto it = word.globalMatch(result.out); it.hasNext();) {
        const auto match = it.next();
        found.push_back(
            {match.captured(3), match.captured(1).toDouble(), match.captured(2).toDouble()});
    }
    return found;
}

} // namespace

class tst_CliPdfA : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pageNumbers_data();
    void pageNumbers();

private:
    QTemporaryDir m_dir;
};

void tst_CliPdfA::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(QStringLiteral(TESSARN_NODE_MODULES "/pdfjs-dist/legacy/build/pdf.js")),
             "pdf.js is missing: make deps installs it into build/tools");
}

void tst_CliPdfA::pageNumbers_data()
{
    QTest::addColumn<int>("part"); // the PDF/A part claimed; 0 for no claim
    QTest::addColumn<QString>("conformance");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QString>("placement"); // --x and --y, "amount,units,from"
    QTest::addColumn<QString>("font");      // --font; "" for none

    QTest::newRow("PDF/A-2B") << 2 << "B" << 3 << 0 << "0.25,inches,left 0.25,inches,bottom"
                              << "";
    QTest::newRow("PDF/A-1A, centred, pages turned a quarter")
        << 1 << "A" << 3 << 90 << "0.5,inches,center 0.5,inches,top"
        << "";
    // "Page 1000 of 1000" is wider in DejaVu Sans than in Helvetica: the field must be measured
    // in the font that draws it, or the text is clipped.
    QTest::newRow("PDF/A-3U, 1000 pages, right")
        << 3 << "U" << 1000 << 0 << "0.25,inches,right 0.25,inches,bottom"
        << "";
    QTest::newRow("PDF/A-1B in the family chosen")
        << 1 << "B" << 3 << 0 << "0.25,inches,right 0.25,inches,bottom"
        << "DejaVu Serif";
    QTest::newRow("no claim: Helvetica as before")
        << 0 << "" << 3 << 0 << "0.25,inches,left 0.25,inches,bottom"
        << "";
}

void tst_CliPdfA::pageNumbers()
{
    QFETCH(int, part);
    QFETCH(QString, conformance);
    QFETCH(int, pages);
    QFETCH(int, rotate);
    QFETCH(QString, placement);
    QFETCH(QString, font);

    // Pages without text of their own: all the text of the output is the run's.
    const QString tag = QString(QTest::currentDataTag()).replace('/', '-').replace(' ', '-');
    fixtures::Document doc;
    doc.pages.assign(static_cast<std::size_t>(pages),
                     fixtures::page(612, 792, rotate ? std::optional<int>(rotate) : std::nullopt));
    const std::string blank = str(m_dir.filePath(tag + ".blank.pdf"));
    fixtures::write(blank, doc);
    const std::string input =
        part ? fixtures::rules::claimingPdfA(str(m_dir.path()), blank, part, str(conformance))
             : blank;
    const QString in = QString::fromStdString(input);
    const QString output = m_dir.filePath(tag + ".out.pdf");
    const QStringList where = placement.split(' ');
    const QStringList x = where.at(0).split(',');
    const QStringList y = where.at(1).split(',');
    const Result result =
        runBatch(QStringList{in, "-o", output, "--operation", "page-numbers", "--x", x.at(0),
                             "--x-units", x.at(1), "--x-from", x.at(2), "--y", y.at(0), "--y-units",
                             y.at(1), "--y-from", y.at(2)} +
                 (font.isEmpty() ? QStringList() : QStringList{"--font", font}));
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    const std::string out = str(output);
    QCOMPARE(fixtures::qpdfCheck(out), std::string());

    // The values stay the text, for every reader.
    const int last = pages - 1;
    const QString lastText = QString("Page %1 of %1").arg(pages);
    QJsonObject expected;
    for (int i = 0; i < pages; ++i) {
        expected.insert("Page." + QString::number(i),
                        QString("Page %1 of %2").arg(i + 1).arg(pages));
    }
    QCOMPARE(readerValues("node", {QStringLiteral(TESSARN_PDFJS_READER),
                                   QStringLiteral(TESSARN_NODE_MODULES), output}),
             expected);
    QCOMPARE(readerValues("/usr/bin/python3", {QStringLiteral(TESSARN_PYPDF_READER), output}),
             expected);

    // The field names the font it is drawn in, and that is the only font the run adds.
    const bool embedded = part != 0;
    // PDF/A-1 asks each subset for the set of CIDs it holds; the later parts do not.
    const QString baseFont = font.isEmpty() ? QString("DejaVuSans") : QString(font).remove(' ');
    const QRegularExpression dejaVu("^embedded Type0 [A-Z]{6}\\+" + baseFont +
                                    (part == 1 ? " with /CIDSet$" : "$"));
    for (int i : {0, last}) {
        const QString font = daFontOf(out, "Page." + std::to_string(i));
        QVERIFY2(embedded ? dejaVu.match(font).hasMatch() : font == "Type1 Helvetica",
                 qPrintable(font));
    }
    // The fixture's pages list Helvetica among their resources; every font beyond the input's
    // is one the run brought.
    QStringList added = fontsOf(output);
    for (const QString& font : fontsOf(in)) {
        QVERIFY2(added.removeOne(font), qPrintable(font));
    }
    QCOMPARE(added, QStringList{embedded ? baseFont + " yes" : "Helvetica no"});

    // poppler reads the text back, every word of it inside the field's clip.
    fixtures::Field field;
    for (const auto& f : fixtures::listFields(out)) {
        if (f.name == "Page." + std::to_string(last)) {
            field = f;
        }
    }
    const QString page = QString::number(last + 1);
    QCOMPARE(runTool("pdftotext", {"-f", page, "-l", page, output, "-"}).out.trimmed(), lastText);
    const std::vector<Word> found = words(output, last);
    QCOMPARE(int(found.size()), 4);
    if (rotate == 0) {
        for (const Word& w : found) {
            QVERIFY2(w.xMin >= field.rect[0] + 1 - 0.01 && w.xMax <= field.rect[2] - 1 + 0.01,
                     qPrintable(QString("\"%1\" spans %2 to %3, the field %4 to %5")
                                    .arg(w.text)
                                    .arg(w.xMin)
                                    .arg(w.xMax)
                                    .arg(field.rect[0])
                                    .arg(field.rect[2])));
        }
    }

    // Both renderers draw ink inside the field and nowhere else.
    for (const auto renderer : {fixtures::Renderer::Poppler, fixtures::Renderer::MuPdf}) {
        const fixtures::InkDifference ink =
            fixtures::compareInk(fixtures::renderPage(input, last, renderer),
                                 fixtures::renderPage(out, last, renderer), {field.rect});
        QVERIFY2(ink.inside > 20, qPrintable(QString::number(ink.inside)));
        QCOMPARE(ink.outside, 0);
    }
}

QTEST_GUILESS_MAIN(tst_CliPdfA)
#include "tst_cli_pdfa.moc"
