// SPDX-License-Identifier: Apache-2.0
#include "engine/text/Appearance.h"
#include "engine/text/CaptionFont.h"
#include "engine/text/EmbeddedFont.h"
#include "engine/text/FontFinder.h"

#include "automation/Error.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QTest>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

// One operator of a content stream with the operands before it.
struct Operation {
    std::string op;
    mutable std::vector<QPDFObjectHandle> operands; // qpdf's accessors are not const

    // at() makes an operator with too few operands throw, where [] would read past the vector.
    double number(std::size_t i) const { return operands.at(i).getNumericValue(); }
};

// Gathers a content stream into operations. In PDF syntax the operands come before their operator,
// so objects wait in pending until an operator claims them: "1 1 73 12 re" leaves four numbers
// there, and "re" then turns them into one Operation.
class Collector : public QPDFObjectHandle::ParserCallbacks {
public:
    void handleObject(QPDFObjectHandle object) override
    {
        if (object.isOperator()) {
            operations.push_back({object.getOperatorValue(), std::move(pending)});
            // A moved-from vector is valid but its contents are unspecified, so it is emptied
            // explicitly before the next operator's operands arrive.
            pending.clear();
        } else {
            pending.push_back(object);
        }
    }
    // complete starts out false, so a parse that stops before the end of the stream does not count
    // as complete either.
    void handleEOF() override { complete = pending.empty(); }

    std::vector<Operation> operations;
    std::vector<QPDFObjectHandle> pending;
    bool complete = false; // the stream ended without operands left over
};

// Reads a content stream back with qpdf's parser, an independent check that it is well formed;
// nullopt when qpdf warns or operands are left without an operator.
std::optional<std::vector<Operation>> parse(const std::string& content)
{
    QPDF pdf;
    // This only keeps the warnings off the console. qpdf still records them, and anyWarnings()
    // below relies on that.
    pdf.setSuppressWarnings(true);
    // A stream object needs a document to belong to, so an empty one is set up just to hold the
    // content.
    pdf.emptyPDF();
    Collector collector;
    QPDFObjectHandle::parseContentStream(QPDFObjectHandle::newStream(&pdf, content), &collector);
    if (pdf.anyWarnings()) {
        qWarning("qpdf warned while parsing the content stream");
        return std::nullopt;
    }
    if (!collector.complete) {
        qWarning("operands left without an operator");
        return std::nullopt;
    }
    // The operands outlive pdf: those of a content stream are direct objects, which do not need
    // the document they were parsed with.
    return collector.operations;
}

// The operators in order, joined by spaces: the shape of the stream.
QString operatorList(const std::vector<Operation>& operations)
{
    QStringList names;
    for (const Operation& operation : operations) {
        names << QString::fromStdString(operation.op);
    }
    return names.join(' ');
}

// Returns the first operation named op, or null when there is none. The pointer leads into the
// vector, so callers keep the parsed result in a named variable for as long as they use it.
const Operation* find(const std::vector<Operation>& operations, const std::string& op)
{
    for (const Operation& operation : operations) {
        if (operation.op == op) {
            return &operation;
        }
    }
    return nullptr;
}

// Builds a text field request at a fixed 10 pt, with the colours left at their defaults. Quadding
// is 0 for left, 1 for centre and 2 for right, as in a PDF's /Q.
engine::AppearanceRequest textField(std::string text, double width, double height, int quadding)
{
    engine::AppearanceRequest request;
    request.width = width;
    request.height = height;
    request.text = std::move(text);
    request.fontSize = 10;
    request.quadding = quadding;
    return request;
}

// Builds a push button request at 12 pt. Its black is given as RGB, so the caption's colour is
// written with "rg", where a text field's default gives "g".
engine::AppearanceRequest button(std::string caption, double width, double height)
{
    engine::AppearanceRequest request;
    request.width = width;
    request.height = height;
    request.text = std::move(caption);
    request.fontSize = 12;
    request.button = true;
    request.textColour = {engine::Colour::Space::Rgb, {0, 0, 0, 0}};
    return request;
}

// A numpunct that writes numbers the German way, for a global C++ locale.
class CommaNumpunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character with value 3 asks for groups of three digits, repeated to the left: a stream
    // with this facet writes 1234.5 as 1.234,5.
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name without the ending then runs once for each row, reading the columns with
// QFETCH by the names given to addColumn.
class tst_Appearance : public QObject {
    Q_OBJECT

private slots:
    void helveticaWidth_data();
    void helveticaWidth();
    void toWinAnsi_data();
    void toWinAnsi();
    void toWinAnsiRefusals_data();
    void toWinAnsiRefusals();
    void textPlacement_data();
    void textPlacement();
    void autoSize_data();
    void autoSize();
    void streamLayout_data();
    void streamLayout();
    void escaping_data();
    void escaping();
    void rotation_data();
    void rotation();
    void shapedCaption_data();
    void shapedCaption();
    void numbersInPdfSyntax();
    void pdfNumber_data();
    void pdfNumber();
};

// Widths are in thousandths of the font size, so 2612 for "[Print]" means 31.344 pt at 12 pt.
void tst_Appearance::helveticaWidth_data()
{
    QTest::addColumn<QByteArray>("winAnsi");
    QTest::addColumn<double>("width");

    // Sums of the advance widths in Adobe's Helvetica AFM.
    QTest::newRow("page number") << QByteArray("Page 3 of 12") << 5671.0;
    // [ 278, P 667, r 333, i 222, n 556, t 278 and ] 278 make 2612.
    QTest::newRow("print caption") << QByteArray("[Print]") << 2612.0;
    QTest::newRow("main caption") << QByteArray("Main") << 2167.0;
    // The sum follows the order of the characters: i, l, the bar, @ and W. An error in one entry
    // of the width table therefore changes the total.
    QTest::newRow("narrow and wide") << QByteArray("il|@W") << 222.0 + 222 + 260 + 1015 + 944;
    QTest::newRow("empty") << QByteArray() << 0.0;
    QTest::newRow("Latin-1 letters") << QByteArray("\xE9\xC6\xDF\xFF") << 556.0 + 1000 + 611 + 500;
    // The euro sign is 556 wide; the ellipsis, the em dash, the trademark sign and the OE ligature
    // are 1000 each.
    QTest::newRow("WinAnsi specials") << QByteArray("\x80\x85\x97\x99\x8C") << 556.0 + 1000 * 4;
    QTest::newRow("no-break space") << QByteArray("\xA0") << 278.0;
    // Codes that show nothing add nothing to the width; they neither throw nor count as a default
    // glyph.
    QTest::newRow("codes without glyph") << QByteArray("\x01\x7F\x81\x9D") << 0.0;
}

void tst_Appearance::helveticaWidth()
{
    QFETCH(QByteArray, winAnsi);
    QFETCH(double, width);
    QCOMPARE(engine::helveticaWidth(winAnsi.toStdString()), width);
}

// Each row gives UTF-8 input and the single-byte WinAnsi text expected from it.
void tst_Appearance::toWinAnsi_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("winAnsi");

    QTest::newRow("ASCII") << QByteArray("Page 3 of 12 [Print] ~")
                           << QByteArray("Page 3 of 12 [Print] ~");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // From U+00A0 to U+00FF the WinAnsi byte equals the code point, so U+00E9 becomes 0xE9.
    QTest::newRow("Latin-1 range")
        << QByteArray("\u00A0\u00A9\u00C4\u00E9\u00FF") << QByteArray("\xA0\xA9\xC4\xE9\xFF");
    // Here byte and code point differ, so every pair needs a table entry. The codes 0x81, 0x8D,
    // 0x8F, 0x90 and 0x9D are left out because WinAnsi gives them no character.
    QTest::newRow("the specials of 0x80 to 0x9F")
        << QByteArray("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ")
        << QByteArray("\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93\x94\x95"
                      "\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F");
    // Each control character is replaced on its own: the pair \r\n gives two spaces, not one.
    QTest::newRow("tab and line breaks become spaces")
        << QByteArray("a\tb\nc\r\nd") << QByteArray("a b c  d");
}

void tst_Appearance::toWinAnsi()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, winAnsi);
    QCOMPARE(QByteArray::fromStdString(engine::toWinAnsi(utf8.toStdString())), winAnsi);
}

// The whole message is compared, so these rows fix its wording, the way the character is named and
// the byte offsets. Text that is valid UTF-8 but cannot be encoded gets one kind of message,
// malformed UTF-8 the other.
void tst_Appearance::toWinAnsiRefusals_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("message");

    const QString cannotShow = ", which the field's font (Helvetica, WinAnsi) cannot show";
    QTest::newRow("Greek letter") << QByteArray("Ωmega")
                                  << "The text \"Ωmega\" holds the character Ω (U+03A9)" +
                                         cannotShow;
    QTest::newRow("emoji") << QByteArray("Go 😀")
                           << "The text \"Go 😀\" holds the character 😀 (U+1F600)" + cannotShow;
    // U+0080..U+009F are controls in Unicode; their bytes mean other characters in WinAnsi.
    QTest::newRow("C1 control") << QByteArray("a\u0085")
                                << "The text \"a\u0085\" holds the control character U+0085" +
                                       cannotShow;
    QTest::newRow("C0 control") << QByteArray("a\x01")
                                << "The text \"a\x01\" holds the control "
                                   "character U+0001" +
                                       cannotShow;
    // Of the 50 letters only the first 40 are quoted, followed by an ellipsis, yet the character
    // named is the one past the cut.
    QTest::newRow("long text quoted by its start")
        << QByteArray(QByteArray(50, 'x') + "Ω")
        << "The text \"" + QString(40, 'x') + "…\" holds the character Ω (U+03A9)" + cannotShow;

    QTest::newRow("stray byte") << QByteArray("ab\xFF")
                                << "The text is not valid UTF-8 (byte 0xFF at offset 2)";
    QTest::newRow("lone continuation byte")
        << QByteArray("\x80") << "The text is not valid UTF-8 (byte 0x80 at offset 0)";
    // When the text ends inside a sequence, the lead byte is reported: 0xC3 at offset 3, the last
    // byte there is.
    QTest::newRow("cut sequence") << QByteArray("caf\xC3")
                                  << "The text is not valid UTF-8 (byte 0xC3 at offset 3)";
    // 0xE2 0x82 still wants a third byte. Here the byte that breaks the sequence is reported, "("
    // at offset 2, not the lead byte at offset 0.
    QTest::newRow("sequence broken by ASCII")
        << QByteArray("\xE2\x82(") << "The text is not valid UTF-8 (byte 0x28 at offset 2)";
    // Decoded loosely, 0xC0 0xAF would give U+002F, a slash in two bytes instead of one. UTF-8
    // allows only the shortest form, so 0xC0 is refused at once.
    QTest::newRow("overlong slash")
        << QByteArray("\xC0\xAF") << "The text is not valid UTF-8 (byte 0xC0 at offset 0)";
    // These bytes would decode to U+D800, half of a UTF-16 pair and not a character of its own.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80")
                               << "The text is not valid UTF-8 (byte 0xED at offset 0)";
    // These bytes would decode to U+110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << "The text is not valid UTF-8 (byte 0xF4 at offset 0)";
    // The omega comes first but is not what gets reported: malformed input takes precedence over a
    // character the font lacks. The omega takes two bytes, which puts 0xFF at offset 2.
    QTest::newRow("invalid bytes win over an unencodable character")
        << QByteArray("Ω\xFF") << "The text is not valid UTF-8 (byte 0xFF at offset 2)";
}

void tst_Appearance::toWinAnsiRefusals()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QString, message);
    try {
        engine::toWinAnsi(utf8.toStdString());
        // Reached only when the call returns. An exception of another type is not caught here and
        // fails the test as well.
        QFAIL("no error thrown");
    } catch (const automation::Error& error) {
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

// The expected x is where the baseline starts, measured from the field's left edge. Left and right
// quadding keep 2 pt from the edge; centring divides what the text leaves over.
void tst_Appearance::textPlacement_data()
{
    QTest::addColumn<bool>("isButton");
    QTest::addColumn<int>("quadding");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("x");

    // "Page 3 of 12" at 10 pt is 56.71 pt wide; "[Print]" at 12 pt is 31.344 pt.
    QTest::newRow("left") << false << 0 << QByteArray("Page 3 of 12") << 75.0 << 14.0 << 2.0;
    // (75 - 56.71) / 2 = 9.145.
    QTest::newRow("centre") << false << 1 << QByteArray("Page 3 of 12") << 75.0 << 14.0 << 9.145;
    // 75 - 2 - 56.71 = 16.29.
    QTest::newRow("right") << false << 2 << QByteArray("Page 3 of 12") << 75.0 << 14.0 << 16.29;
    QTest::newRow("taller field") << false << 2 << QByteArray("Page 3 of 12") << 70.0 << 16.0
                                  << 11.29;
    // (40 - 31.344) / 2 = 4.328.
    QTest::newRow("button centred") << true << 1 << QByteArray("[Print]") << 40.0 << 14.0 << 4.328;
    // Right alignment would start at 40 - 2 - 31.344 = 6.656; the caption stays centred at 4.328.
    QTest::newRow("button ignores quadding")
        << true << 2 << QByteArray("[Print]") << 40.0 << 16.0 << 4.328;
}

void tst_Appearance::textPlacement()
{
    QFETCH(bool, isButton);
    QFETCH(int, quadding);
    QFETCH(QByteArray, text);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, x);

    engine::AppearanceRequest request = isButton ? button(text.toStdString(), width, height)
                                                 : textField(text.toStdString(), width, height, 0);
    // Set after construction for both kinds, because button() takes no quadding and the last row
    // needs a button that has one.
    request.quadding = quadding;
    const auto parsed = parse(engine::buildAppearance(request).content);
    QVERIFY(parsed);
    const auto& operations = *parsed;
    const Operation* tf = find(operations, "Tf");
    const Operation* td = find(operations, "Td");
    QVERIFY(tf && td);
    QCOMPARE(tf->operands.at(0).getName(), std::string("/Helv"));
    const double size = tf->number(1);
    QCOMPARE(size, request.fontSize);
    QCOMPARE(td->number(0), x);

    // Vertically: the glyphs' extent from descent to ascent sits in the middle of the field and
    // inside the clip, which is 1 pt inside the edge.
    const double bottom = td->number(1) + size * engine::kHelveticaDescent / 1000;
    const double top = td->number(1) + size * engine::kHelveticaAscent / 1000;
    // The space below the descent must equal the space above the ascent. The descent is negative,
    // so bottom lies under the baseline. The tolerance allows for coordinates being written with
    // at most four decimals.
    QVERIFY(std::abs(bottom - (height - top)) < 1e-3);
    QVERIFY(bottom > 1 && top < height - 1);
}

// Each row makes a different limit decide the size: the height, the width or the upper bound of 12
// pt.
void tst_Appearance::autoSize_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");

    QTest::newRow("limited by height") << QByteArray("Main") << 200.0 << 10.0;
    // The text is 7339 thousandths wide and 40 - 4 = 36 pt are free, so the size comes to about
    // 4.9 pt, well below what the height allows.
    QTest::newRow("limited by width") << QByteArray("Page 123 of 456") << 40.0 << 16.0;
    QTest::newRow("limited to 12") << QByteArray("x") << 200.0 << 100.0;
}

void tst_Appearance::autoSize()
{
    QFETCH(QByteArray, text);
    QFETCH(double, width);
    QFETCH(double, height);

    engine::AppearanceRequest request = textField(text.toStdString(), width, height, 0);
    // A size of 0 asks for auto size, as in a PDF's default appearance string.
    request.fontSize = 0;
    const Operation* tf = nullptr;
    const auto parsed = parse(engine::buildAppearance(request).content);
    QVERIFY(parsed);
    const auto& operations = *parsed;
    QVERIFY((tf = find(operations, "Tf")));
    const double size = tf->number(1);
    const double across = engine::helveticaWidth(request.text) * size / 1000;
    const double up = size * (engine::kHelveticaAscent - engine::kHelveticaDescent) / 1000;
    QVERIFY(size > 0 && size <= 12);
    // The 4 is 2 pt of padding on each of two opposite sides. The small allowance covers the
    // rounding of the size written in the stream.
    QVERIFY(across <= width - 4 + 1e-3 && up <= height - 4 + 1e-3);
    // As large as fits: one of the three limits is reached.
    QVERIFY(size > 12 - 1e-3 || across > width - 4 - 1e-3 || up > height - 4 - 1e-3);
}

// The expected strings fix the order of the operators. Background and border are painted first, in
// a q/Q pair of their own so that their colours do not reach the text, and "re W n" then clips
// without painting before the text block.
void tst_Appearance::streamLayout_data()
{
    using Space = engine::Colour::Space;
    QTest::addColumn<bool>("isButton");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("background");
    QTest::addColumn<int>("border");
    QTest::addColumn<QString>("operators");

    QTest::newRow("plain text field") << false << QByteArray("Page 1 of 2") << int(Space::None)
                                      << int(Space::None) << "BMC q re W n BT Tf g Td Tj ET Q EMC";
    // Without text there is no clip and no text block, but the empty marked-content pair stays.
    QTest::newRow("empty text field")
        << false << QByteArray() << int(Space::None) << int(Space::None) << "BMC EMC";
    // Lowercase colour operators set the fill and uppercase ones the stroke, so the gray
    // background uses "g" and the RGB border "RG".
    QTest::newRow("background and border")
        << false << QByteArray("x") << int(Space::Gray) << int(Space::Rgb)
        << "q g re f RG w re S Q BMC q re W n BT Tf g Td Tj ET Q EMC";
    QTest::newRow("CMYK border only")
        << false << QByteArray("x") << int(Space::None) << int(Space::Cmyk)
        << "q K w re S Q BMC q re W n BT Tf g Td Tj ET Q EMC";
    // A button's caption has no BMC/EMC pair around it, and with neither background nor border
    // nothing comes before the clip.
    QTest::newRow("transparent button") << true << QByteArray("[Print]") << int(Space::None)
                                        << int(Space::None) << "q re W n BT Tf rg Td Tj ET Q";
}

void tst_Appearance::streamLayout()
{
    QFETCH(bool, isButton);
    QFETCH(QByteArray, text);
    QFETCH(int, background);
    QFETCH(int, border);
    QFETCH(QString, operators);

    const double width = 75;
    const double height = 14;
    engine::AppearanceRequest request = isButton ? button(text.toStdString(), width, height)
                                                 : textField(text.toStdString(), width, height, 0);
    // The table carries the colour space as an int, cast back here. Gray uses only the first
    // component, 1, so the background is white.
    request.backgroundColour = {engine::Colour::Space(background), {1, 0.5, 0.25, 0}};
    // The third component is 1 in both spaces under test: blue in RGB, yellow in CMYK. One check
    // of operand 2 below therefore serves "RG" and "K".
    request.borderColour = {engine::Colour::Space(border), {0, 0, 1, 0}};
    const engine::AppearanceStream stream = engine::buildAppearance(request);
    QCOMPARE(stream.bbox, (std::array<double, 4>{0, 0, width, height}));

    const auto parsed = parse(stream.content);

    QVERIFY(parsed);

    const auto& operations = *parsed;
    QCOMPARE(operatorList(operations), operators);
    // "g" can occur twice, for the background before BT and for the text after it. The flag tells
    // them apart and needs no reset at ET, since no colour is set after the text block.
    bool inTextBlock = false;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const Operation& operation = operations[i];
        if (operation.op == "BMC") {
            QCOMPARE(operation.operands.at(0).getName(), std::string("/Tx"));
        } else if (operation.op == "BT") {
            inTextBlock = true;
        } else if (operation.op == "re") {
            // Background over the whole box, the 1 pt border on the line half a point inside
            // the edge, the clip 1 pt inside.
            const std::string use = operations.at(i + 1).op;
            // For the 75 by 14 box the border runs along 0.5 0.5 74 13, so its 1 pt line covers
            // exactly the outermost point, and the clip is 1 1 73 12, just inside that line.
            const std::vector<double> expected =
                use == "f"   ? std::vector<double>{0, 0, width, height}
                : use == "S" ? std::vector<double>{0.5, 0.5, width - 1, height - 1}
                             : std::vector<double>{1, 1, width - 2, height - 2};
            for (std::size_t k = 0; k < 4; ++k) {
                QCOMPARE(operation.number(k), expected[k]);
            }
        } else if (operation.op == "w") {
            QCOMPARE(operation.number(0), 1.0);
        } else if (operation.op == "g") {
            QCOMPARE(operation.number(0), inTextBlock ? 0.0 : 1.0); // black text, white background
        } else if (operation.op == "RG" || operation.op == "K") {
            QCOMPARE(operation.number(2), 1.0);
        }
    }
}

void tst_Appearance::escaping_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("parentheses") << QByteArray("a(b)c");
    QTest::newRow("unbalanced closing") << QByteArray(")");
    QTest::newRow("unbalanced opening") << QByteArray("(((");
    QTest::newRow("backslashes") << QByteArray("\\n\\\\");
    QTest::newRow("high bytes") << QByteArray("\xE9\x80\x97\xFF");
    QTest::newRow("control bytes") << QByteArray("a\x01\n\rb\x7F", 7);
    // The length is given because QByteArray would otherwise stop at the first NUL and hold only
    // "a".
    QTest::newRow("NUL byte") << QByteArray("a\0b", 3);
    // Left unescaped, the first parenthesis would close the string, and the rest would be read as
    // operators.
    QTest::newRow("operators in the text") << QByteArray(") Tj ET Q (");
    QTest::newRow("10000 closing parentheses") << QByteArray(10000, ')');
}

void tst_Appearance::escaping()
{
    QFETCH(QByteArray, text);

    engine::AppearanceRequest request = button(text.toStdString(), 40, 14);
    const engine::AppearanceStream stream = engine::buildAppearance(request);
    for (const char c : stream.content) {
        // char may be signed, in which case 0xE9 would be negative; the cast gives the byte's
        // value from 0 to 255.
        const auto code = static_cast<unsigned char>(c);
        QVERIFY2((code >= 32 && code < 127) || c == '\n', "raw byte outside printable ASCII");
    }
    const auto parsed = parse(stream.content);
    QVERIFY(parsed);
    const auto& operations = *parsed;
    // The usual operators and no others: nothing in the text was taken for syntax.
    QCOMPARE(operatorList(operations), QString("q re W n BT Tf rg Td Tj ET Q"));
    const Operation* tj = find(operations, "Tj");
    // getStringValue() gives the string with its escapes resolved, so the bytes must come back
    // exactly as they went in.
    QCOMPARE(QByteArray::fromStdString(tj->operands.at(0).getStringValue()), text);
}

// A rotation is reduced to the range from 0 to 359: -90 + 360 = 270 and 450 - 360 = 90. One that
// is not a multiple of 90 counts as none.
void tst_Appearance::rotation_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<int>("turned"); // the rotation as a viewer applies it

    QTest::newRow("0") << 0 << 0;
    QTest::newRow("90") << 90 << 90;
    QTest::newRow("180") << 180 << 180;
    QTest::newRow("270") << 270 << 270;
    QTest::newRow("-90 is 270") << -90 << 270;
    QTest::newRow("450 is 90") << 450 << 90;
    QTest::newRow("45 counts as 0") << 45 << 0;
}

void tst_Appearance::rotation()
{
    QFETCH(int, rotation);
    QFETCH(int, turned);

    const double width = 75; // as displayed
    const double height = 14;
    engine::AppearanceRequest request = textField("Page 3 of 12", width, height, 0);
    request.rotation = rotation;
    const engine::AppearanceStream stream = engine::buildAppearance(request);
    QCOMPARE(stream.bbox, (std::array<double, 4>{0, 0, width, height}));
    const auto& m = stream.matrix;
    // Applies a PDF matrix [a b c d e f]: x' = a x + c y + e and y' = b x + d y + f.
    const auto apply = [&m](double x, double y) {
        return std::array<double, 2>{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
    };

    // The bbox's corners land on an axis-aligned box at the origin, of the /Rect's size in the
    // page's own space (turned by a quarter for 90 and 270), so the viewer maps it onto /Rect
    // without scaling.
    const bool quarter = turned == 90 || turned == 270;
    const double pageWidth = quarter ? height : width;
    const double pageHeight = quarter ? width : height;
    std::vector<std::array<double, 2>> corners{apply(0, 0), apply(width, 0), apply(0, height),
                                               apply(width, height)};
    // Turning the box changes which corner lands where, so both sides are compared in one order,
    // by x and then by y. At 90 degrees, for example, (75, 0) lands on (14, 75).
    std::sort(corners.begin(), corners.end());
    QCOMPARE(corners, (std::vector<std::array<double, 2>>{
                          {0, 0}, {0, pageHeight}, {pageWidth, 0}, {pageWidth, pageHeight}}));

    // Displaying the page turns page space clockwise by the rotation; after that the text's
    // baseline must run left to right and its up must point up.
    const double radians = turned * std::numbers::pi / 180;
    // Turns a direction clockwise. At 90 degrees (0, 1) becomes (1, 0), so text running up the
    // page reads left to right. The rounding is needed because the cosine of pi / 2 does not come
    // out as exactly 0.
    const auto display = [radians](std::array<double, 2> v) {
        const double x = v[0] * std::cos(radians) + v[1] * std::sin(radians);
        const double y = -v[0] * std::sin(radians) + v[1] * std::cos(radians);
        return std::array<double, 2>{std::round(x), std::round(y)};
    };
    // The matrix's first pair is where the x direction goes and its second pair where the y
    // direction goes. The offsets m[4] and m[5] play no part in directions.
    QCOMPARE(display({m[0], m[1]}), (std::array<double, 2>{1, 0}));
    QCOMPARE(display({m[2], m[3]}), (std::array<double, 2>{0, 1}));

    // The content itself does not depend on the rotation.
    QCOMPARE(stream.content,
             engine::buildAppearance(textField("Page 3 of 12", width, height, 0)).content);
}

void tst_Appearance::shapedCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<double>("fontSize"); // 0: auto size
    QTest::addColumn<double>("width");

    QTest::newRow("cyrillic at 12") << "Содержание" << 12.0 << 120.0;
    QTest::newRow("arabic at 12") << "المحتويات" << 12.0 << 80.0;
    // At a width of 40 the caption may take 36 pt, 2 pt being kept free on each side.
    QTest::newRow("auto size limited by the width") << "Содержание" << 0.0 << 40.0;
}

// A caption in an embedded font: its glyphs as showTextOperators gives them, centred by the
// shaped width, the face's ascent-to-descent extent centred in the field.
void tst_Appearance::shapedCaption()
{
    QFETCH(QString, caption);
    QFETCH(double, fontSize);
    QFETCH(double, width);

    const engine::FontFinder finder;
    const engine::CaptionFont font(finder.find(caption.toStdString()));
    const engine::ShapedCaption shaped = font.shape(caption.toStdString());
    // The plain caption is left empty; the text to show comes from request.shaped alone.
    engine::AppearanceRequest request = button("", width, 16);
    request.fontSize = fontSize;
    // The request points to shaped without owning it, so shaped must live until buildAppearance()
    // has returned. The name beside it is the font resource that Tf is expected to select.
    request.shaped = engine::ShapedText{{{&shaped, "DejaVuSans"}}, font.ascent(), font.descent()};
    const std::string content = engine::buildAppearance(request).content;
    const auto parsed = parse(content);
    QVERIFY(parsed);
    const Operation* tf = find(*parsed, "Tf");
    const Operation* td = find(*parsed, "Td");
    QVERIFY(tf && td);
    QCOMPARE(tf->operands.at(0).getName(), std::string("/DejaVuSans"));
    const double size = tf->number(1);
    if (fontSize > 0) {
        QCOMPARE(size, fontSize);
    } else {
        QVERIFY(qAbs(shaped.width(size) - (width - 4)) < 0.01); // as large as fits across
    }
    // The operators must appear character for character as showTextOperators() gives them for the
    // size read back from Tf.
    QVERIFY(content.find(engine::showTextOperators(shaped, size)) != std::string::npos);
    QVERIFY(qAbs(td->number(0) - (width - shaped.width(size)) / 2) < 1e-3);
    const double bottom = td->number(1) + size * font.descent() / 1000;
    const double top = td->number(1) + size * font.ascent() / 1000;
    QVERIFY(qAbs(bottom - (16 - top)) < 1e-3);
}

void tst_Appearance::numbersInPdfSyntax()
{
    // Both the C locale (printf, strtod) and the global C++ locale (streams) write decimal
    // commas and thousands separators here; PDF syntax must not follow them.
    const std::locale previousLocale =
        std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
    // Copied into a string because a later setlocale() call may overwrite the buffer its result
    // points to.
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    // The name of the German locale differs between systems. A name that is unknown gives null and
    // leaves the C locale as it was, so the second is tried only then.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "de_DE");
    if (!german) {
        qInfo("no German C locale on this machine: only the C++ locale is switched");
    }

    // The width is over a thousand and has four decimals, so either a grouping separator or a
    // decimal comma would show in the output.
    engine::AppearanceRequest request = textField("Page 3 of 12", 1234.5678, 15.25, 1);
    request.fontSize = 10.5;
    request.textColour = {engine::Colour::Space::Rgb, {0.25, 0.5, 0.125, 0}};
    request.borderColour = {engine::Colour::Space::Gray, {0.75, 0, 0, 0}};
    const std::string content = engine::buildAppearance(request).content;

    // Both locales are restored before the first check, because a failing QVERIFY returns from the
    // function at once and would leave them switched for the tests that follow.
    std::setlocale(LC_ALL, previousC.c_str());
    std::locale::global(previousLocale);

    // The text itself has no comma, so one found here can only come from a number.
    QVERIFY2(content.find(',') == std::string::npos, content.c_str());
    QVERIFY2(content.find("1232.5678 ") != std::string::npos, content.c_str()); // the clip width
    QVERIFY2(content.find("10.5 Tf") != std::string::npos, content.c_str());
    QVERIFY2(content.find("0.25 0.5 0.125 rg") != std::string::npos, content.c_str());

    // At most 4 decimals and never an exponent: centred text 0.000001 pt from the edge starts at 0
    // (a stream writing "1e-06" would not parse as a number).
    request = textField("Page 3 of 12", 56.71 + 2e-6, 14, 1);
    const auto parsed = parse(engine::buildAppearance(request).content);
    QVERIFY(parsed);
    const auto& operations = *parsed;
    QCOMPARE(operatorList(operations), QString("BMC q re W n BT Tf g Td Tj ET Q EMC"));
    const Operation* td = find(operations, "Td");
    // The rounded value is written as plain "0", not as "0.0", which qpdf would read as a real.
    QVERIFY(td->operands.at(0).isInteger());
    QCOMPARE(td->operands.at(0).getIntValue(), 0);
    const Operation* clip = find(operations, "re");
    // The clip is 56.710002 - 2 wide; after rounding to 54.7100 the trailing zeros are dropped.
    QCOMPARE(clip->operands.at(2).unparse(), std::string("54.71"));
}

// The output is compared as text, so the rows fix the exact spelling: no exponent, no trailing
// zeros, no minus sign before a zero.
void tst_Appearance::pdfNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole") << 12.0 << "12";
    QTest::newRow("whole, negative") << -18.0 << "-18";
    QTest::newRow("minus zero") << -0.0 << "0";
    // Rounding comes before the choice of form, so this gives "3" and not "3.0000" or "3.".
    QTest::newRow("rounded up to whole") << 2.99999 << "3";
    // Whole numbers below 10^15 are written as integers, larger ones in fixed point.
    QTest::newRow("largest written as an integer") << 999999999999999.0 << "999999999999999";
    QTest::newRow("smallest written in fixed point") << 1e15 << "1000000000000000";
    QTest::newRow("half") << 0.5 << "0.5";
    QTest::newRow("negative") << -3.25 << "-3.25";
    QTest::newRow("rounded to four decimals") << 1.23456 << "1.2346";
    QTest::newRow("below the last decimal") << 0.00004 << "0";
    // The value rounds to zero from below, where printf would write "-0.0000"; the sign has to go
    // with the digits.
    QTest::newRow("no minus zero") << -0.00004 << "0";
    // This is beyond a 64-bit integer, which ends near 9.2e18, so it cannot be written by way of
    // one.
    QTest::newRow("no exponent") << 1e20 << "100000000000000000000";
    // Every digit of the largest double (from Python's "%.0f"), not a cut-off buffer.
    QTest::newRow("largest double")
        << std::numeric_limits<double>::max()
        << "179769313486231570814527423731704356798070567525844996598917"
           "476803157260780028538760589558632766878171540458953514382464"
           "234321326889464182768467546703537516986049910576551282076245"
           "490090389328944075868508455133942304583236903222948165808559"
           "332123348274797826204144723168738177180919299881250404026184"
           "124858368";
    // Not finite: a caller's bug, written so that the syntax stays valid.
    QTest::newRow("NaN") << std::nan("") << "0";
    QTest::newRow("infinity") << -std::numeric_limits<double>::infinity() << "0";
}

void tst_Appearance::pdfNumber()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(engine::pdfNumber(value)), expected);
}

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// moc's output, which is required here because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_Appearance)
#include "tst_appearance.moc"
