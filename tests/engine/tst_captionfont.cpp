// SPDX-License-Identifier: Apache-2.0
// Captions in any script: the choice of path, the font found for a caption, its shaping, the
// embedded subset font's data, and a real PDF built from that data, read back with poppler
// (pdftotext, pdffonts), rendered with poppler and MuPDF and checked with qpdf --check.

#include "engine/text/CaptionFont.h"
#include "engine/text/CaptionText.h"
#include "engine/text/EmbeddedFont.h"
#include "engine/text/FontFinder.h"
#include "engine/qpdf/QpdfObjectFactory.h"

#include "automation/Error.h"
#include "automation/Forms.h"
#include "automation/Viewer.h"

#include "PdfFixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

// QString converts to and from std::string as UTF-8, the encoding of the captions the engine takes
// here, so non-Latin test strings survive the trip both ways.
std::string str(const QString& s)
{
    return s.toStdString();
}

QString qstr(const std::string& s)
{
    return QString::fromStdString(s);
}

// Takes UTF-32, one element a character. A character beyond the BMP becomes two QChars, so the
// QString can be longer than s.
QString qstr(const std::u32string& s)
{
    return QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size()));
}

// The message of the automation::Error that f throws, "NO ERROR" when it throws none.
QString errorOf(const std::function<void()>& f)
{
    // The specific handler stands first, as the general one would also take an automation::Error
    // that derives from std::exception. A foreign exception comes back with a prefix, so that it
    // cannot pass for the expected message even when the wording is the same.
    try {
        f();
    } catch (const automation::Error& e) {
        return qstr(e.what());
    } catch (const std::exception& e) {
        return "NOT AN automation::Error: " + qstr(e.what());
    }
    return "NO ERROR";
}

// The glyphs' texts in drawing order, joined by "|".
QString glyphTexts(const engine::ShapedCaption& caption)
{
    // A glyph without text still takes its place between two bars, so the result also shows how
    // many glyphs were drawn: "a||b" would be three glyphs.
    QStringList texts;
    for (const engine::ShapedGlyph& glyph : caption.glyphs) {
        texts << qstr(glyph.text);
    }
    return texts.join('|');
}

// The /W array as CID to width.
std::map<int, double> parseWidths(const std::string& widths)
{
    std::map<int, double> result;
    QPDFObjectHandle array = QPDFObjectHandle::parse(widths);
    // Reads the form in which a first CID is followed by a list of widths for the CIDs from there
    // on: [36 [600 610] 40 [500]] gives 36 to 600, 37 to 610 and 40 to 500. The other form PDF
    // allows, first CID, last CID and one width, is not understood here.
    for (int i = 0; i + 1 < array.getArrayNItems(); i += 2) {
        const int first = array.getArrayItem(i).getIntValueAsInt();
        QPDFObjectHandle list = array.getArrayItem(i + 1);
        for (int k = 0; k < list.getArrayNItems(); ++k) {
            result[first + k] = list.getArrayItem(k).getNumericValue();
        }
    }
    return result;
}

// Where a PDF viewer draws each glyph of a text-showing fragment: the glyph id, the x of its
// origin and the text rise, in text space units from the start of the text.
struct Placed {
    // The two-byte code from the string. It can be compared with a shaped glyph's id because the
    // fonts in these tests map code to CID to glyph by identity.
    unsigned glyph;
    double x;
    double rise;
};

// A minimal model of a viewer's text state. qpdf feeds it the parsed fragment one object at a
// time; it tracks the pen and the rise through Tj, TJ and Ts, and records the state at which each
// glyph is drawn. The pen moves by the /W widths alone, as in a real viewer, so an error in either
// the widths or the operators shows up in placed.
class TextInterpreter : public QPDFObjectHandle::ParserCallbacks {
public:
    TextInterpreter(const std::map<int, double>& widths, double size)
        : m_widths(widths), m_size(size)
    {
    }
    void handleObject(QPDFObjectHandle object) override
    {
        // In a content stream the operands come before their operator, so they are collected until
        // the operator arrives and are dropped once it has been carried out.
        if (!object.isOperator()) {
            m_operands.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "Tj") {
            show(m_operands.at(0));
        } else if (op == "TJ") {
            for (QPDFObjectHandle item : m_operands.at(0).getArrayAsVector()) {
                if (item.isNumber()) {
                    // A number in a TJ array is in thousandths of the text size and is subtracted:
                    // at size 12, -250 moves the pen 3 units to the right, and 250 moves it 3 to
                    // the left.
                    m_x -= item.getNumericValue() / 1000 * m_size;
                } else {
                    show(item);
                }
            }
        } else if (op == "Ts") {
            // The rise holds for all later text until the next Ts, which is why the caller can
            // check afterwards that the fragment has set it back.
            m_rise = m_operands.at(0).getNumericValue();
        } else {
            // A fragment may use just the three operators above. The failure is only recorded
            // here, since qFail does not stop the parse.
            QTest::qFail(("unexpected operator " + op).c_str(), __FILE__, __LINE__);
        }
        m_operands.clear();
    }
    // qpdf declares this callback pure virtual; there is nothing to finish at the end of the
    // stream.
    void handleEOF() override {}

    std::vector<Placed> placed;
    double rise() const { return m_rise; }

private:
    void show(QPDFObjectHandle string)
    {
        const std::string bytes = string.getStringValue();
        // Each code is two bytes, high byte first: 0x01 0x2C is 1 * 256 + 44 = 300. Without the
        // casts a byte from 0x80 up could count as negative where char is signed.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const unsigned cid = static_cast<unsigned char>(bytes[i]) * 256u +
                                 static_cast<unsigned char>(bytes[i + 1]);
            placed.push_back({cid, m_x, m_rise});
            // The glyph is recorded before the pen moves on, so x is its origin and not its end. A
            // width of 600 at size 12 advances 7.2. The at() call throws for a glyph that /W
            // leaves out, where a viewer would quietly use a default width.
            m_x += m_widths.at(static_cast<int>(cid)) / 1000 * m_size;
        }
    }

    // Held by reference: the map has to outlive the interpreter, so a caller must not pass a
    // temporary.
    const std::map<int, double>& m_widths;
    double m_size;
    double m_x = 0;
    double m_rise = 0;
    std::vector<QPDFObjectHandle> m_operands;
};

struct ProcessResult {
    // Stays -1 for a tool that did not start, did not finish or crashed, so one comparison with 0
    // covers all of these.
    int exitCode = -1;
    QString output;
};

ProcessResult runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Also false when the program could not be started at all, for instance because it is not
    // installed; the error string then tells which it was. The limit is one minute, in
    // milliseconds.
    if (!process.waitForFinished(60000)) {
        return {-1, program + " did not finish: " + process.errorString()};
    }
    ProcessResult result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Standard output alone is kept; what a tool writes to standard error does not mix into the
    // text the tests compare.
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

std::string pdfNumber(double value)
{
    // Gives fixed notation with six decimals, 40 as "40.000000". A stream insertion could switch
    // to an exponent, which PDF's number syntax does not have.
    return std::to_string(value); // classic locale: the tests run under LC_ALL=C.UTF-8
}

// The page layout in points, shared by writeCaptionPage, which places the lines, and
// darkPixelsOfLine, which looks for them again with one pixel row taken as one point. A change to
// one side alone would make the pixel check look at the wrong rows.
constexpr double pageMargin = 20;
constexpr double lineHeight = 40;
constexpr double textSize = 20;

// One page that shows each caption on a line of its own in the Type0 font made of data; the
// lines from the top, baselines lineHeight apart.
void writeCaptionPage(const std::string& path, const engine::EmbeddedFontData& data,
                      const std::vector<engine::ShapedCaption>& captions, double width)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle program = QPDFObjectHandle::newStream(&pdf, data.fontFile);
    // /Length1 is the length of the font program before compression. The stream is made from the
    // plain bytes, so their count is the right value, whatever filter the writer applies later.
    program.getDict().replaceKey(
        "/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(data.fontFile.size())));
    const auto& box = data.fontBBox;
    QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName /" + data.baseFont + " /Flags " +
        std::to_string(data.flags) + " /FontBBox [" + pdfNumber(box[0]) + " " + pdfNumber(box[1]) +
        " " + pdfNumber(box[2]) + " " + pdfNumber(box[3]) + "]" + " /ItalicAngle " +
        pdfNumber(data.italicAngle) + " /Ascent " + pdfNumber(data.ascent) + " /Descent " +
        pdfNumber(data.descent) + " /CapHeight " + pdfNumber(data.capHeight) + " /StemV " +
        pdfNumber(data.stemV) + " >>"));
    // A stream can only be an indirect object, so it cannot stand in the parsed dictionary text
    // and is attached afterwards. The other links from the Type0 font down to the descriptor are
    // made in the same way.
    descriptor.replaceKey("/FontFile2", program);
    // /Identity here and /Identity-H in the Type0 font make each two-byte code in a string the
    // glyph's number in the font file itself. The subset must therefore keep the glyph numbers
    // that the captions were shaped with.
    QPDFObjectHandle cidFont = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + data.baseFont +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
        " /CIDToGIDMap /Identity /W " +
        data.widths + " >>"));
    cidFont.replaceKey("/FontDescriptor", descriptor);
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /" + data.baseFont +
                                " /Encoding /Identity-H >>"));
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cidFont}));
    // This map from codes to text is what lets pdftotext read the captions back, as the codes
    // themselves are only glyph numbers.
    font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, data.toUnicode));

    const double height = 2 * pageMargin + lineHeight * static_cast<double>(captions.size());
    std::string content;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        // PDF counts y upwards from the bottom. Two captions make a page 2 * 20 + 2 * 40 = 120
        // high with baselines at 70 and 30, each 10 above the lower edge of its line, which leaves
        // room for descenders and marks below.
        const double baseline = height - pageMargin - lineHeight * static_cast<double>(i + 1) + 10;
        content += "BT /F1 " + pdfNumber(textSize) + " Tf " + pdfNumber(pageMargin) + " " +
                   pdfNumber(baseline) + " Td\n" +
                   engine::showTextOperators(captions[i], textSize) + "ET\n";
    }
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 " + pdfNumber(width) + " " + pdfNumber(height) + "] >>"));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    resources.replaceKey("/Font", fonts);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    QPDFWriter writer(pdf, path.c_str());
    // Writes a fixed /ID in place of one that changes with every run.
    writer.setStaticID(true);
    writer.write();
}

// Pixels darker than mid-gray in the rows of the given line.
int darkPixelsOfLine(const QImage& image, std::size_t line)
{
    const int top = static_cast<int>(pageMargin + lineHeight * static_cast<double>(line));
    int dark = 0;
    for (int y = top; y < top + static_cast<int>(lineHeight) && y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return dark;
}

// A caption of count ideographs, every second one from U+4E00 on: consecutive glyphs for
// characters that are not, so that each takes a line of its own in the ToUnicode map.
QString ideographs(int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        // One QChar is one character as long as the sum stays in the BMP: for a count of 150 the
        // last one is 0x4E00 + 298 = U+4F2A.
        text += QChar(0x4E00 + 2 * i);
    }
    return text;
}

} // namespace

// Qt Test calls initTestCase first and then each test once per row of its _data slot. The expected
// families, files and glyph texts are those of the fonts installed on the test machine: DejaVu
// Sans for most scripts and WenQuanYi Micro Hei for Chinese. Another set of installed fonts can
// change which font the finder chooses and so break rows that have nothing wrong in the engine.
class tst_CaptionFont : public QObject {
    Q_OBJECT

private:
    engine::FontFinder m_finder;
    // A pointer because the face is known only after initTestCase has found it. The tests after
    // that share it for shaping and keep the glyphs they embed in an EmbeddedFont of their own.
    std::unique_ptr<engine::CaptionFont> m_dejaVu;

private slots:
    void initTestCase();
    void captionPath_data();
    void captionPath();
    void refusedCaptions_data();
    void refusedCaptions();
    void longestCaption();
    void fontFound_data();
    void fontFound();
    void familyFound_data();
    void familyFound();
    void familyFirst();
    void shapedGlyphs_data();
    void shapedGlyphs();
    void arabicJoins();
    void showTextPlacesGlyphs_data();
    void showTextPlacesGlyphs();
    void embeddedFontData();
    void embeddedFontRefusals();
    void pdfRoundTrip_data();
    void pdfRoundTrip();
    void fieldWidths_data();
    void fieldWidths();
    void oneFontForTheDocument_data();
    void oneFontForTheDocument();
};

void tst_CaptionFont::initTestCase()
{
    // Proves that the lookup gives the font whose glyphs and metrics the later rows name. If it
    // fails, Qt Test runs none of the test functions, so m_dejaVu is never used while null.
    const engine::FontLocation location = m_finder.find("Содержание");
    QCOMPARE(qstr(location.family), QStringLiteral("DejaVu Sans"));
    m_dejaVu = std::make_unique<engine::CaptionFont>(location);
}

void tst_CaptionFont::captionPath_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("winAnsi");

    QTest::newRow("ascii") << "Main" << true;
    // No character of an empty caption lies outside WinAnsi, so it needs no embedded font.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("latin accents") << "Café – Übersicht, 5 €" << true;
    QTest::newRow("tab kept as a space") << "Main\tpage" << true;
    QTest::newRow("cyrillic") << "Содержание" << false;
    QTest::newRow("greek") << "Περιεχόμενα" << false;
    QTest::newRow("chinese") << "目录" << false;
    QTest::newRow("arabic") << "المحتويات" << false;
    // WinAnsi has the composed é, as the "Café" row shows, but not the separate accent U+0301. The
    // text is judged as it is written and not composed first.
    QTest::newRow("combining mark") << "e\u0301" << false;
    // A single character outside WinAnsi sends the whole caption down the embedded path.
    QTest::newRow("latin with one cyrillic") << "Main Ж" << false;
}

void tst_CaptionFont::captionPath()
{
    QFETCH(QString, caption);
    QFETCH(bool, winAnsi);
    QCOMPARE(engine::isWinAnsiText(str(caption)), winAnsi);
}

void tst_CaptionFont::refusedCaptions_data()
{
    QTest::addColumn<QByteArray>("caption");
    QTest::addColumn<QString>("message");

    // One more than the limit; longestCaption tests the other side, where 256 characters pass.
    QTest::newRow("too long") << QByteArray(257, 'a')
                              << "The caption is 257 characters long; a button shows at most 256 "
                                 "characters";
    // U+0416 takes two bytes in UTF-8, so the caption is 2000 bytes long, and the message must
    // still say 1000.
    QTest::newRow("far too long, counted in characters")
        << QString(1000, QChar(0x0416)).toUtf8()
        << "The caption is 1000 characters long; a button shows at most 256 characters";
    // C0 80 would be a two-byte spelling of U+0000, which UTF-8 forbids. The offset counts bytes
    // from 0: M is 0, a is 1 and the faulty byte is 2.
    QTest::newRow("overlong utf-8")
        << QByteArray("Ma\xC0\x80") << "The caption is not valid UTF-8 (byte 0xC0 at offset 2)";
    // These three bytes would decode to U+D800, half of a surrogate pair, which is not a character
    // and is not allowed in UTF-8.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80")
                               << "The caption is not valid UTF-8 (byte 0xED at offset 0)";
    QTest::newRow("control character")
        << QByteArray("Main\x07")
        << "The caption holds the control character U+0007, which a button cannot show";
    QTest::newRow("private use") << QString(QChar(0xE000)).toUtf8()
                                 << "No installed font can show the character \uE000 (U+E000) of "
                                    "the caption \"\uE000\"; it is a private-use character, which "
                                    "no font package can know";
    // Holds only on a machine where no installed font has Tamil letters; installing the package
    // named in the message would make this row fail.
    QTest::newRow("tamil, not installed")
        << QByteArray("ok \u0B95")
        << "No installed font can show the character \u0B95 (U+0B95) of the caption \"ok "
           "\u0B95\"; the Debian package fonts-noto-core would add a font for it";
    // Each of the two words alone is found in fontFound, in different fonts. The character named
    // is the first in the caption that the closest font lacks.
    QTest::newRow("each character in a font, none has all")
        << QByteArray("目录 المحتويات")
        << "No installed font has every character of the caption \"目录 المحتويات\": the "
           "closest, DejaVu Sans, lacks 目 (U+76EE), and one caption is drawn in one font";
}

// Every refusal comes before any font is opened or shaped: the finder is the first step of the
// embedded path.
void tst_CaptionFont::refusedCaptions()
{
    QFETCH(QByteArray, caption);
    QFETCH(QString, message);
    // The location find returns is of no interest: if it did not throw, errorOf would give "NO
    // ERROR" and the comparison would fail.
    QCOMPARE(errorOf([&] { m_finder.find(caption.toStdString()); }), message);
}

void tst_CaptionFont::longestCaption()
{
    const QByteArray longest = QString(256, QChar(0x0416)).toUtf8(); // 512 bytes
    QCOMPARE(engine::decodeCaption(longest.toStdString()).size(), std::size_t{256});
    // DejaVu Sans draws each of these letters with one glyph, so the count shows that nothing was
    // cut off at the limit.
    QCOMPARE(m_dejaVu->shape(longest.toStdString()).glyphs.size(), std::size_t{256});
}

void tst_CaptionFont::fontFound_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("faceIndex");

    const QString dejaVu = "DejaVuSans.ttf";
    QTest::newRow("cyrillic") << "Содержание"
                              << "DejaVu Sans" << dejaVu << 0;
    QTest::newRow("greek") << "Περιεχόμενα"
                           << "DejaVu Sans" << dejaVu << 0;
    QTest::newRow("arabic") << "المحتويات"
                            << "DejaVu Sans" << dejaVu << 0;
    QTest::newRow("hebrew") << "תוכן"
                            << "DejaVu Sans" << dejaVu << 0;
    // The character lies above U+FFFF, so coverage has to be looked up by whole characters and not
    // by UTF-16 units.
    QTest::newRow("emoji beyond the BMP") << "😀"
                                          << "DejaVu Sans" << dejaVu << 0;
    // U+200D only steers the shaping and is not drawn, so a font without a glyph for it must not
    // be passed over.
    QTest::newRow("joiner needs no glyph") << "Ж\u200DЖ"
                                           << "DejaVu Sans" << dejaVu << 0;
    // A .ttc file holds several faces, so the file name alone does not identify the font;
    // familyFound has a row that asks for face 1 of the same file.
    QTest::newRow("chinese: the first face of a collection") << "目录"
                                                             << "WenQuanYi Micro Hei"
                                                             << "wqy-microhei.ttc" << 0;
    QTest::newRow("cyrillic with chinese: one font for both") << "Глава 目录"
                                                              << "WenQuanYi Micro Hei"
                                                              << "wqy-microhei.ttc" << 0;
}

void tst_CaptionFont::fontFound()
{
    QFETCH(QString, caption);
    QFETCH(QString, family);
    QFETCH(QString, fileName);
    QFETCH(int, faceIndex);

    const engine::FontLocation location = m_finder.find(str(caption));
    QCOMPARE(qstr(location.family), family);
    QCOMPARE(QFileInfo(qstr(location.file)).fileName(), fileName);
    QCOMPARE(static_cast<int>(location.faceIndex), faceIndex);
    // An absolute path still opens the same file when the working directory changes.
    QVERIFY(QFileInfo(qstr(location.file)).isAbsolute());
}

void tst_CaptionFont::familyFound_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName"); // "" when refused
    QTest::addColumn<int>("faceIndex");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("the regular face, not the bold or the condensed") << "DejaVu Sans"
                                                                     << "DejaVuSans.ttf" << 0 << "";
    QTest::newRow("any case") << "dejavu sans MONO"
                              << "DejaVuSansMono.ttf" << 0 << "";
    QTest::newRow("a family's second name") << "DejaVu Sans Condensed"
                                            << "DejaVuSansCondensed.ttf" << 0 << "";
    QTest::newRow("the second face of a collection") << "WenQuanYi Micro Hei Mono"
                                                     << "wqy-microhei.ttc" << 1 << "";
    QTest::newRow("a name in another language") << "文泉驛微米黑"
                                                << "wqy-microhei.ttc" << 0 << "";
    // Fontconfig answers a request for an unknown family with the nearest font it has. The finder
    // must therefore compare the family it got with the one asked for, or this name would quietly
    // yield some other font.
    QTest::newRow("what fontconfig substitutes is not the family")
        << "Helvetica"
        << "" << 0
        << "The font family \"Helvetica\" is not installed; fc-list : family lists the "
           "installed families";
    QTest::newRow("a part of a name") << "DejaVu"
                                      << "" << 0
                                      << "The font family \"DejaVu\" is not installed; fc-list "
                                         ": family lists the installed families";
}

void tst_CaptionFont::familyFound()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    QFETCH(int, faceIndex);
    QFETCH(QString, refusal);

    // An empty refusal marks a row that must succeed. In refused rows the file name and face index
    // are only placeholders and are never compared.
    if (!refusal.isEmpty()) {
        QCOMPARE(errorOf([&] { m_finder.family(str(name)); }), refusal);
        return;
    }
    const engine::FontLocation location = m_finder.family(str(name));
    QCOMPARE(QFileInfo(qstr(location.file)).fileName(), fileName);
    QCOMPARE(static_cast<int>(location.faceIndex), faceIndex);
    QVERIFY(m_finder.covers(location, U"Page 1"));
}

// A family's face draws every character it has; only the others fall back, each to the font
// fontconfig ranks for what the family lacks, where without the family one font that has them
// all draws the whole run.
void tst_CaptionFont::familyFirst()
{
    const engine::FontLocation mono = m_finder.family("DejaVu Sans Mono");
    // Eight characters: 第 is 0, the digit 1, 页 2, the space 3 and "Page" 4 to 7. The pieces below
    // give a start and an end that is one past the last character.
    const std::u32string text = U"第1页 Page";
    QVERIFY(!m_finder.covers(mono, text));
    // Lists each piece as "start-end family" in the order cover returns them, so one comparison
    // checks the bounds, the fonts and that there are no gaps. A null pointer asks for the run
    // without a preferred family.
    const auto pieces = [&](const engine::FontLocation* preferred) {
        QStringList listed;
        for (const auto& piece : m_finder.cover(text, 0, text.size(), "caption", preferred)) {
            listed
                << QString("%1-%2 %3").arg(piece.start).arg(piece.end).arg(qstr(piece.font.family));
        }
        return listed;
    };
    // The digit between the two ideographs goes back to the preferred face, although the fallback
    // font has it too and could have drawn the first three characters as one piece.
    QCOMPARE(pieces(&mono), (QStringList{"0-1 WenQuanYi Micro Hei", "1-2 DejaVu Sans Mono",
                                         "2-3 WenQuanYi Micro Hei", "3-8 DejaVu Sans Mono"}));
    QCOMPARE(pieces(nullptr), QStringList{"0-8 WenQuanYi Micro Hei"});
    // A character no installed font has is refused as without the family.
    QCOMPARE(errorOf([&] { m_finder.cover(U"ok \u0B95", 0, 4, "ok \u0B95", &mono); }),
             QString("No installed font can show the character \u0B95 (U+0B95) of the caption "
                     "\"ok \u0B95\"; the Debian package fonts-noto-core would add a font for it"));
}

void tst_CaptionFont::shapedGlyphs_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("texts"); // each glyph's text in drawing order, joined by "|"

    QTest::newRow("cyrillic, one glyph a character") << "Содержание"
                                                     << "С|о|д|е|р|ж|а|н|и|е";
    QTest::newRow("hebrew drawn right to left") << "שלום"
                                                << "ם|ו|ל|ש";
    // Drawing order is from left to right on the page, so a right-to-left word lists its last
    // letter first.
    QTest::newRow("arabic drawn right to left") << "المحتويات"
                                                << "ت|ا|ي|و|ت|ح|م|ل|ا";
    // Two letters become one glyph, which carries the text of both in reading order. The glyphs
    // run from right to left while the text inside each does not.
    QTest::newRow("arabic lam-alef ligature") << "سلام"
                                              << "م|لا|س";
    QTest::newRow("latin ligature") << "fit"
                                    << "fi|t";
    QTest::newRow("base and mark, no composed glyph") << "q\u0301"
                                                      << "q|\u0301";
    // The font draws one composed glyph here, but its text stays the two characters of the
    // caption, so that reading the PDF back gives what was put in.
    QTest::newRow("base and mark composed by the font") << "e\u0301"
                                                        << "e\u0301";
    // The joiner has no glyph of its own. Its text goes to the glyph before it, since it would
    // otherwise be lost from the text read back.
    QTest::newRow("joiner removed, its text kept") << "Ж\u200DЖ"
                                                   << "Ж\u200D|Ж";
    QTest::newRow("emoji beyond the BMP") << "😀!"
                                          << "😀|!";
    QTest::newRow("tab drawn as a space") << "Ж\tЖ"
                                          << "Ж| |Ж";
}

void tst_CaptionFont::shapedGlyphs()
{
    QFETCH(QString, caption);
    QFETCH(QString, texts);

    const engine::ShapedCaption shaped = m_dejaVu->shape(str(caption));
    QCOMPARE(glyphTexts(shaped), texts);
    QCOMPARE(shaped.unitsPerEm, 2048u);
    long long advances = 0;
    for (const engine::ShapedGlyph& glyph : shaped.glyphs) {
        // Glyph 0 is the font's .notdef, the box shown for a missing character.
        QVERIFY(glyph.glyph != 0);
        advances += glyph.advance;
    }
    // The width is the sum of the shaped advances scaled from font units to the text size: 4096
    // units at size 10 are 4096 * 10 / 2048 = 20.
    QCOMPARE(shaped.width(10), static_cast<double>(advances) * 10 / 2048);
}

// Arabic letters take their joined forms: other glyphs than the same letters alone.
void tst_CaptionFont::arabicJoins()
{
    const engine::ShapedCaption word = m_dejaVu->shape("بيت"); // beh initial, yeh medial, teh final
    QCOMPARE(word.glyphs.size(), std::size_t{3});
    for (const engine::ShapedGlyph& glyph : word.glyphs) {
        // A letter shaped alone has no neighbours to join and takes its isolated form. If shaping
        // ignored context, the glyph in the word would be the same one.
        const engine::ShapedCaption alone = m_dejaVu->shape(engine::toUtf8(glyph.text));
        QCOMPARE(alone.glyphs.size(), std::size_t{1});
        QVERIFY2(alone.glyphs[0].glyph != glyph.glyph, engine::toUtf8(glyph.text).c_str());
    }
}

void tst_CaptionFont::showTextPlacesGlyphs_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("operators"); // the operators used, in order of first use

    // Plain Tj is enough when every glyph sits where the /W widths alone would put it; any kerning
    // or offset calls for TJ, and a vertical offset for Ts as well.
    QTest::newRow("cyrillic at the glyphs' own advances") << "Содержание"
                                                          << "Tj";
    QTest::newRow("kerning") << "AVAV To"
                             << "TJ";
    QTest::newRow("mark moved sideways") << "q\u0301"
                                         << "TJ";
    // The x is shown before the rise changes for the dot below it, hence TJ comes first.
    QTest::newRow("mark moved down") << "x\u0323y"
                                     << "TJ Ts";
    QTest::newRow("arabic") << "المحتويات"
                            << "Tj";
}

// A viewer following the operators with the /W widths puts every glyph where HarfBuzz placed it.
void tst_CaptionFont::showTextPlacesGlyphs()
{
    QFETCH(QString, caption);
    QFETCH(QString, operators);

    const engine::ShapedCaption shaped = m_dejaVu->shape(str(caption));
    engine::EmbeddedFont font(*m_dejaVu);
    font.add(shaped);
    // The widths are taken from the built font data and not from the shaped caption, so the test
    // covers the very numbers a viewer would use. The map is a named variable because the
    // interpreter keeps a reference to it.
    const std::map<int, double> widths = parseWidths(font.build().widths);
    const double size = 12;
    const std::string fragment = engine::showTextOperators(shaped, size);

    QStringList used;
    for (const QString& token : qstr(fragment).split(QRegularExpression("\\s+"))) {
        if ((token == "Tj" || token == "TJ" || token == "Ts") && !used.contains(token)) {
            used << token;
        }
    }
    QCOMPARE(used.join(' '), operators);

    QPDF pdf;
    pdf.emptyPDF();
    TextInterpreter interpreter(widths, size);
    QPDFObjectHandle::parseContentStream(QPDFObjectHandle::newStream(&pdf, fragment), &interpreter);
    QCOMPARE(interpreter.placed.size(), shaped.glyphs.size());
    // A rise left over from a lowered or raised mark would shift whatever is shown next in the
    // same text object.
    QCOMPARE(interpreter.rise(), 0.0);
    // Turns font units into text space: at size 12 an advance of 1024 units is 1024 * 12 / 2048 =
    // 6.
    const double unit = size / shaped.unitsPerEm;
    double pen = 0;
    for (std::size_t i = 0; i < shaped.glyphs.size(); ++i) {
        const engine::ShapedGlyph& glyph = shaped.glyphs[i];
        const Placed& placed = interpreter.placed[i];
        QCOMPARE(placed.glyph, glyph.glyph);
        // The expected origin is the sum of the advances before this glyph plus its own offset.
        // The offset shifts only the glyph itself, so it is not added to pen. The small tolerance
        // allows for positions passing through decimal numbers in the fragment.
        QVERIFY2(qAbs(placed.x - (pen + glyph.xOffset) * unit) < 0.01,
                 qPrintable(QString("glyph %1 at %2, shaped at %3")
                                .arg(i)
                                .arg(placed.x)
                                .arg((pen + glyph.xOffset) * unit)));
        QVERIFY(qAbs(placed.rise - glyph.yOffset * unit) < 0.01);
        pen += glyph.advance;
    }
}

void tst_CaptionFont::embeddedFontData()
{
    const engine::ShapedCaption first = m_dejaVu->shape("Содержание");
    const engine::ShapedCaption second = m_dejaVu->shape("Περιεχόμενα");
    engine::EmbeddedFont font(*m_dejaVu);
    font.add(first);
    font.add(second);
    const engine::EmbeddedFontData data = font.build();

    // PDF marks a subset font by six capital letters and a plus sign before the font's name.
    QVERIFY2(QRegularExpression("^[A-Z]{6}\\+DejaVuSans$").match(qstr(data.baseFont)).hasMatch(),
             data.baseFont.c_str());
    // Reproducible: the same glyphs, added in another order by another builder, give the same
    // font; another glyph set gets another tag.
    engine::EmbeddedFont again(*m_dejaVu);
    again.add(second);
    again.add(first);
    const engine::EmbeddedFontData same = again.build();
    QCOMPARE(same.baseFont, data.baseFont);
    QVERIFY(same.fontFile == data.fontFile);
    engine::EmbeddedFont other(*m_dejaVu);
    other.add(first);
    // Two different subsets of one face must not share a tag, as a program that merges PDF files
    // could take them for the same font.
    QVERIFY(other.build().baseFont.substr(0, 6) != data.baseFont.substr(0, 6));

    // Subset: far smaller than the face (757 KB).
    const qint64 original = QFileInfo(qstr(m_dejaVu->location().file)).size();
    QVERIFY2(static_cast<qint64>(data.fontFile.size()) < original / 10,
             std::to_string(data.fontFile.size()).c_str());

    // DejaVu Sans's own metrics in thousandths of an em (2048 units per em).
    QCOMPARE(data.flags, 4);
    QCOMPARE(data.italicAngle, 0.0);
    // Whole thousandths: 928 would be 1900.5 font units, which no font can hold, so the value is a
    // rounded one. The same is true of the two metrics below.
    QCOMPARE(data.ascent, 928.0);
    QCOMPARE(data.descent, -236.0);
    QCOMPARE(data.capHeight, 728.0);
    QVERIFY(data.stemV > 50 && data.stemV < 150);

    // /W: each used glyph at its own advance; the box holds every used glyph's outline.
    const std::map<int, double> widths = parseWidths(data.widths);
    // A set, because letters repeat: the Cyrillic word has ten glyphs but only nine different
    // ones.
    std::set<unsigned> used;
    for (const engine::ShapedCaption* caption : {&first, &second}) {
        for (const engine::ShapedGlyph& glyph : caption->glyphs) {
            used.insert(glyph.glyph);
            QVERIFY(widths.count(static_cast<int>(glyph.glyph)));
            // /W holds the default advance and not the kerned one in advance, as it applies to
            // every use of the glyph; kerning goes into the text operators. As an example, 1229
            // units give 1229 * 1000 / 2048 = 600.1.
            QVERIFY(qAbs(widths.at(static_cast<int>(glyph.glyph)) -
                         glyph.defaultAdvance * 1000.0 / 2048) < 0.001);
        }
    }
    // Together with the loop above this shows that /W lists exactly the glyphs used, with nothing
    // extra.
    QCOMPARE(widths.size(), used.size());
    // The box is left, bottom, right, top. Its bottom is below zero because letters such as р
    // reach under the baseline.
    QVERIFY(data.fontBBox[0] < data.fontBBox[2] && data.fontBBox[1] < 0 &&
            data.fontBBox[3] > data.capHeight);
}

void tst_CaptionFont::embeddedFontRefusals()
{
    engine::EmbeddedFont font(*m_dejaVu);
    QCOMPARE(errorOf([&] { font.build(); }),
             QStringLiteral("The embedded font of DejaVu Sans has no glyphs to hold"));
    const engine::CaptionFont chinese(m_finder.find("目录"));
    // Glyph numbers have meaning only within one face. Taken into another face's subset, the same
    // numbers would draw unrelated characters, so add refuses the caption.
    QCOMPARE(errorOf([&] { font.add(chinese.shape("目录")); }),
             QStringLiteral("A caption shaped in WenQuanYi Micro Hei cannot be shown in the "
                            "embedded font DejaVu Sans"));
    // shape works with the face it has and does not look for another; the choice of a font that
    // covers the caption is the finder's part and has to come first.
    QCOMPARE(errorOf([&] { m_dejaVu->shape("目录"); }),
             QStringLiteral("The font DejaVu Sans has no glyph for 目 (U+76EE) in the caption "
                            "\"目录\""));
}

void tst_CaptionFont::pdfRoundTrip_data()
{
    QTest::addColumn<QStringList>("captions");

    QTest::newRow("cyrillic, a run of consecutive glyphs")
        << QStringList{"Содержание", "абвгдежзий"};
    QTest::newRow("greek") << QStringList{"Περιεχόμενα"};
    // A CMap block may hold at most 100 entries. The 150 ideographs cannot be merged into ranges
    // and so need at least two blocks.
    QTest::newRow("chinese, more glyphs than one CMap block")
        << QStringList{"目录", ideographs(150)};
    // The map stores text as UTF-16, so U+1F600 has to be written as the pair D83D DE00.
    QTest::newRow("emoji, surrogate pairs in the CMap") << QStringList{"😀 Ok"};
    QTest::newRow("arabic") << QStringList{"المحتويات"};
    QTest::newRow("hebrew") << QStringList{"תוכן"};
    // Marks at the ends of words: pdftotext splits a word after a zero-width mark inside it
    // ("x\u0323y" comes back as "x\u0323 y"; MuPDF keeps it whole), a heuristic of poppler's
    // text layout, not a fault of the font.
    QTest::newRow("combining marks") << QStringList{"q\u0301 x\u0323"};
}

// The data makes a real font: one embedded subset Type0 font for all captions of the page,
// poppler gives the captions back, both renderers draw them, qpdf --check finds nothing.
void tst_CaptionFont::pdfRoundTrip()
{
    QFETCH(QStringList, captions);

    // The captions are joined for the lookup, so that the one font found covers all of them;
    // looked up singly, they could lead to different fonts.
    const engine::CaptionFont font(m_finder.find(str(captions.join(' '))));
    engine::EmbeddedFont embedded(font);
    std::vector<engine::ShapedCaption> shaped;
    double width = 0;
    for (const QString& caption : captions) {
        shaped.push_back(font.shape(str(caption)));
        embedded.add(shaped.back());
        // The page is made as wide as the longest caption plus both margins, so that no glyph
        // falls outside it and is missed by the extraction or the rendering.
        width = std::max(width, shaped.back().width(textSize));
    }
    const engine::EmbeddedFontData data = embedded.build();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("captions.pdf");
    writeCaptionPage(str(path), data, shaped, width + 2 * pageMargin);

    // An empty string stands for a check without findings; otherwise the comparison prints what
    // was reported.
    QCOMPARE(qstr(fixtures::qpdfCheck(str(path))), QString());

    const ProcessResult fonts = runTool("pdffonts", {path});
    QCOMPARE(fonts.exitCode, 0);
    // The first two lines of pdffonts are the column titles and a rule. A single line after them
    // shows that all captions share one font.
    const QStringList fontLines = fonts.output.split('\n', Qt::SkipEmptyParts).mid(2);
    QCOMPARE(fontLines.size(), 1);
    // The seven words are the name, the type in two words, the encoding, and yes for embedded,
    // subset and has a Unicode map. The object number that follows is left out of the comparison.
    QCOMPARE(fontLines[0].simplified().section(QChar(0x20), 0, 6),
             qstr(data.baseFont) + " CID TrueType Identity-H yes yes yes");

    ProcessResult text = runTool("pdftotext", {"-enc", "UTF-8", path, "-"});
    QCOMPARE(text.exitCode, 0);
    // Poppler gives right-to-left lines in reading order, between the embedding marks U+202B
    // and U+202C.
    text.output.remove(QChar('\f')).remove(QChar(0x202B)).remove(QChar(0x202C));
    // Compares all lines at once, so a missing, extra or swapped caption fails as well as a
    // misread one.
    QCOMPARE(text.output.trimmed().split('\n'), captions);

    for (const fixtures::Renderer renderer :
         {fixtures::Renderer::Poppler, fixtures::Renderer::MuPdf}) {
        const QImage image = fixtures::renderPage(str(path), 0, renderer);
        for (std::size_t line = 0; line < shaped.size(); ++line) {
            // Text extraction relies on the ToUnicode map and would succeed even if the glyph
            // outlines were empty. Counting dark pixels line by line shows that something was
            // really drawn for each caption.
            QVERIFY2(darkPixelsOfLine(image, line) > 20,
                     qPrintable(
                         QString("line %1, renderer %2")
                             .arg(line)
                             .arg(renderer == fixtures::Renderer::Poppler ? "poppler" : "mupdf")));
        }
    }
}

namespace {

// A document opened as a run opens it, its fields taken from the forms server.
struct OpenDocument {
    explicit OpenDocument(const std::string& path)
    {
        document = factory.createDocument();
        document->Open(path);
        view = factory.createDocumentView();
        if (view->OpenView(path, "Forms Automation") != 1) {
            QTest::qFail(view->lastError().c_str(), __FILE__, __LINE__);
            return;
        }
        fields = factory.createForms()->GetFields();
        // The view's document takes the place of the one opened above, so the tests save the
        // document that the view works on.
        document = view->GetDocument();
    }

    // A link button captioned on its three faces, 18 points from the left and bottom.
    void addButton(short page, const std::string& caption)
    {
        // The page number makes each field name different: "Main.0" and "Main.1".
        auto field =
            fields->AddField("Main." + std::to_string(page), "button", page, 18, 18, 218, 32);
        // This size turns up again as "12 Tf" in the /DA string that oneFontForTheDocument
        // expects.
        field->SetTextSize(12);
        for (const char* face : {"N", "D", "R"}) {
            field->SetButtonCaption(face, caption);
        }
    }

    // Declared first and so destroyed last, after the document, view and fields that were created
    // from it.
    engine::QpdfObjectFactory factory;
    std::shared_ptr<automation::Document> document;
    std::shared_ptr<automation::DocumentView> view;
    std::shared_ptr<automation::Fields> fields;
};

} // namespace

void tst_CaptionFont::fieldWidths_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("helvetica"); // the AFM width in points; 0: measure it shaped

    // Helvetica from its AFM: "Page 110 of 120" is 73.39 points at 10, "Contents" 48.024 at 12.
    QTest::newRow("page number") << "Page 110 of 120" << 10 << 73.39;
    QTest::newRow("latin caption") << "Contents" << 12 << 48.024;
    // An empty text counts as WinAnsi, so 0.0 is its real width here and not the mark for
    // measuring; the field still needs 4 points for its two sides.
    QTest::newRow("empty") << "" << 12 << 0.0;
    QTest::newRow("cyrillic, shaped") << "Содержание" << 12 << 0.0;
    QTest::newRow("arabic, shaped") << "المحتويات" << 12 << 0.0;
}

// The width a field needs is the text's width in the font that draws it, plus 2 points a side.
void tst_CaptionFont::fieldWidths()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(double, helvetica);

    QTemporaryDir dir;
    const std::string input = str(dir.filePath("in.pdf"));
    fixtures::Document doc;
    doc.pages = {fixtures::page(612, 792)};
    fixtures::write(input, doc);
    OpenDocument open(input);
    const double width = open.fields->FieldWidthFor("button", str(text), size);
    const bool winAnsi = engine::isWinAnsiText(str(text));
    // Text within WinAnsi is measured against the AFM width and other text against a fresh shaping
    // in the font the finder gives. "Contents" at 12 must come to 48.024 + 4 = 52.024.
    const double expected =
        winAnsi ? helvetica
                : engine::CaptionFont(m_finder.find(str(text))).shape(str(text)).width(size);
    QVERIFY2(qAbs(width - (expected + 4)) < 1e-9, qPrintable(QString::number(width)));
    // Measuring adds nothing: the document has no form yet.
    const std::string output = str(dir.filePath("out.pdf"));
    open.document->Save(33, output);
    // Shows that asking for a width creates no field as a side effect.
    QCOMPARE(fixtures::listFields(output).size(), std::size_t{0});
}

void tst_CaptionFont::oneFontForTheDocument_data()
{
    QTest::addColumn<int>("encryption"); // fixtures::Encryption

    // Saved incrementally, the font's streams stay with the engine until they are written;
    // encrypted, every save rewrites the document and qpdf holds them from the first save on.
    QTest::newRow("incremental saves") << int(fixtures::Encryption::None);
    QTest::newRow("full saves") << int(fixtures::Encryption::OwnerAllowsAll);
}

// Two runs in the same face, saved after each: one font object serves both, rewritten with the
// second run's glyphs, still compressed, and both captions read back.
void tst_CaptionFont::oneFontForTheDocument()
{
    QFETCH(int, encryption);

    QTemporaryDir dir;
    const std::string input = str(dir.filePath("in.pdf"));
    fixtures::Document doc;
    doc.pages = {fixtures::page(612, 792), fixtures::page(612, 792)};
    doc.encryption = fixtures::Encryption(encryption);
    fixtures::write(input, doc);

    OpenDocument open(input);
    open.addButton(0, "Содержание");
    // The save between the two runs is the point of the test: the font has already been written
    // with the first caption's glyphs when the second caption brings new ones.
    open.document->Save(33, str(dir.filePath("first.pdf")));
    open.addButton(1, "Περιεχόμενα");
    const std::string output = str(dir.filePath("second.pdf"));
    open.document->Save(33, output);

    QCOMPARE(qstr(fixtures::qpdfCheck(output)), QString());
    QPDF pdf;
    pdf.processFile(output.c_str());
    QPDFObjectHandle fonts = pdf.getRoot().getKey("/AcroForm").getKey("/DR").getKey("/Font");
    // The whole set of names is compared, so a second copy of the face under another name would
    // fail. The resource name carries no subset tag and can stay the same while the glyph set
    // grows.
    QCOMPARE(fonts.getKeys(), (std::set<std::string>{"/DejaVuSans", "/Helv"}));
    QPDFObjectHandle type0 = fonts.getKey("/DejaVuSans");
    QCOMPARE(type0.getKey("/Subtype").getName(), std::string("/Type0"));
    QPDFObjectHandle program = type0.getKey("/DescendantFonts")
                                   .getArrayItem(0)
                                   .getKey("/FontDescriptor")
                                   .getKey("/FontFile2");
    QVERIFY(program.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
    // getStreamData returns the decoded bytes, so this checks that /Length1 was brought up to date
    // with the grown font program and is not the compressed length.
    QCOMPARE(static_cast<long long>(program.getStreamData()->getSize()),
             program.getDict().getKey("/Length1").getIntValue());
    for (int page = 0; page < 2; ++page) {
        QPDFObjectHandle widget = QPDFPageDocumentHelper(pdf)
                                      .getAllPages()[page]
                                      .getObjectHandle()
                                      .getKey("/Annots")
                                      .getArrayItem(0);
        QCOMPARE(widget.getKey("/DA").getStringValue(), std::string("/DejaVuSans 12 Tf 0 g"));
        QPDFObjectHandle resources =
            widget.getKey("/AP").getKey("/N").getDict().getKey("/Resources").getKey("/Font");
        // Compares object and generation numbers and not contents: both buttons must refer to the
        // one shared font object, as an equal copy would be left behind when the font is
        // rewritten.
        QVERIFY(resources.getKey("/DejaVuSans").getObjGen() == type0.getObjGen());
    }

    ProcessResult text = runTool("pdftotext", {"-enc", "UTF-8", qstr(output), "-"});
    // Each caption comes back once although it was set on three faces, because only the normal
    // appearance is part of the page as displayed.
    QCOMPARE(text.output.remove(QChar('\f')).split('\n', Qt::SkipEmptyParts),
             (QStringList{"Содержание", "Περιεχόμενα"}));
}

// Runs without a GUI application, which is enough for QImage and needs no display. The class is
// declared in a .cpp file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(tst_CaptionFont)
#include "tst_captionfont.moc"
