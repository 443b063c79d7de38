// SPDX-License-Identifier: Apache-2.0
// Page-number formats, the numbers a run gives its pages, and colours as users name them.

#include "batch/Colour.h"
#include "batch/Numbering.h"

#include <QTest>

// Holds the number formats, the page numbering and the colour lookup to worked results. Qt Test
// calls a slot ending in _data first, then runs the slot of the same name without that ending once
// per row, where QFETCH finds each column by name. The tables hold Qt types while the batch code
// takes std::string, so the tests convert on the way in and compare messages and texts as QString.
// numbers() has no table and changes one object step by step, so its checks depend on their order.
Q_DECLARE_METATYPE(std::string)

class tst_Numbering : public QObject {
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void badFormats_data();
    void badFormats();
    void numbers();
    void colours_data();
    void colours();
};

void tst_Numbering::texts_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<qlonglong>("number");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");

    QTest::newRow("the design's") << "Page {n} of {N}" << 3LL << "" << "Page 3 of 12";
    QTest::newRow("padded") << "ACME-{n:06}" << 123LL << "" << "ACME-000123";
    // The width is a least, not a limit: 1234 has four digits, so a width of 2 neither pads nor
    // cuts it.
    QTest::newRow("padded, wider than asked") << "{n:02}" << 1234LL << "" << "1234";
    QTest::newRow("twelve digits") << "{n:012}" << 7LL << "" << "000000000007";
    // Read from the left, {{ gives {, {n} gives 4 and }} gives }; after the space, }} and {{ give
    // the last two braces.
    QTest::newRow("braces") << "{{{n}}} }}{{" << 4LL << "" << "{4} }{";
    QTest::newRow("label and total") << "{label} / {N}" << 9LL << "iv" << "iv / 12";
    QTest::newRow("no placeholder") << "Draft" << 1LL << "" << "Draft";
    QTest::newRow("empty") << "" << 1LL << "" << "";
    QTest::newRow("Cyrillic") << "Стр. {n} из {N}" << 3LL << "" << "Стр. 3 из 12";
    QTest::newRow("Chinese") << "第{n}页" << 3LL << "" << "第3页";
    QTest::newRow("zero") << "{n}" << 0LL << "" << "0";
}

void tst_Numbering::texts()
{
    QFETCH(QString, format);
    QFETCH(qlonglong, number);
    QFETCH(QString, label);
    QFETCH(QString, text);
    const batch::NumberFormat parsed(format.toStdString());
    QCOMPARE(QString::fromStdString(parsed.text(number, 12, label.toStdString())), text);
    QCOMPARE(parsed.usesLabel(), format.contains("{label}"));
}

void tst_Numbering::badFormats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("position");

    // Positions count from 1: "Page " takes five characters, so the brace is character 6.
    QTest::newRow("unclosed")
        << "Page {n" << "the format has a { that is not closed (write {{ for a brace) at character 6"
        << 6;
    QTest::newRow("unclosed before another")
        << "{n {N}" << "the format has a { that is not closed (write {{ for a brace) at character 1"
        << 1;
    QTest::newRow("unopened") << "n}"
                              << "the format has a } that no { opened (write }} for a brace) at "
                                 "character 2"
                              << 2;
    QTest::newRow("unknown")
        << "Seite {page}"
        << "the format has the unknown placeholder {page} (known: {n}, {n:0W}, {N}, {label}) at "
           "character 7"
        << 7;
    // Eight Cyrillic letters and a space come before the brace, so it is character 10; counted in
    // UTF-8 bytes it would be 18.
    QTest::newRow("position counts characters, not bytes")
        << "Страница {x}"
        << "the format has the unknown placeholder {x} (known: {n}, {n:0W}, {N}, {label}) at "
           "character 10"
        << 10;
    QTest::newRow("width over 12") << "{n:013}"
                                   << "the format asks for a width that is not a whole number "
                                      "from 1 to 12 in {n:013} at character 1"
                                   << 1;
    QTest::newRow("width 0") << "{n:00}"
                             << "the format asks for a width that is not a whole number from 1 "
                                "to 12 in {n:00} at character 1"
                             << 1;
    QTest::newRow("width not a number") << "{n:0x}"
                                        << "the format asks for a width that is not a whole "
                                           "number from 1 to 12 in {n:0x} at character 1"
                                        << 1;
    // The cell holds the character U+00FF as a marker, which badFormats() swaps for the lone byte
    // 0xFF. Converted like the other rows, it would become two bytes of valid UTF-8.
    QTest::newRow("not UTF-8") << QString::fromLatin1("\xff") << "the format is not valid UTF-8 text"
                               << 1;
}

void tst_Numbering::badFormats()
{
    QFETCH(QString, format);
    QFETCH(QString, message);
    QFETCH(int, position);
    // The last row is a byte that is no UTF-8, which QString cannot carry.
    const std::string bytes =
        format == QString::fromLatin1("\xff") ? std::string("\xff") : format.toStdString();
    try {
        batch::NumberFormat parsed(bytes);
        QFAIL("the format was read");
    } catch (const batch::FormatError& e) {
        QCOMPARE(QString::fromStdString(e.what()), message);
        QCOMPARE(static_cast<int>(e.position()), position);
    }
}

void tst_Numbering::numbers()
{
    batch::Numbering numbering;
    QVERIFY(numbering.isDefault());
    // By default each page shows its own number, whatever the run's first page.
    QCOMPARE(numbering.numberOf(4, 3), 5LL);
    // From a start, pages count on by their distance from the run's first page: a page list
    // keeps each page's place.
    numbering.start = 10;
    QVERIFY(!numbering.isDefault());
    // The page argument counts from 0 and the first page from 1: index 2 is page 3, where the run
    // starts, so it shows 10, and index 4 lies two pages on and shows 12.
    QCOMPARE(numbering.numberOf(2, 3), 10LL);
    QCOMPARE(numbering.numberOf(4, 3), 12LL);
    // A start of 0 is a real start, not a missing one: index 1 is page 2, the run's first, and
    // shows 0 where the default would show 2.
    numbering.start = 0;
    QCOMPARE(numbering.numberOf(1, 2), 0LL);
}

void tst_Numbering::colours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");

    QTest::newRow("hex") << "#336699" << true << 0x33 << 0x66 << 0x99;
    QTest::newRow("hex, upper case") << "#FFA07A" << true << 0xff << 0xa0 << 0x7a;
    QTest::newRow("name") << "navy" << true << 0 << 0 << 0x80;
    QTest::newRow("name, any case") << "DarkRed" << true << 0x8b << 0 << 0;
    QTest::newRow("CSS gray, not X11's") << "gray" << true << 0x80 << 0x80 << 0x80;
    // For unknown colours the zeros only fill the row; colours() compares components only when a
    // value came back.
    QTest::newRow("short hex") << "#369" << false << 0 << 0 << 0;
    QTest::newRow("not hex") << "#33669g" << false << 0 << 0 << 0;
    QTest::newRow("unknown name") << "blurple" << false << 0 << 0 << 0;
    QTest::newRow("transparent is no text colour") << "transparent" << false << 0 << 0 << 0;
    QTest::newRow("empty") << "" << false << 0 << 0 << 0;
}

void tst_Numbering::colours()
{
    QFETCH(QString, text);
    QFETCH(bool, known);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    const auto colour = batch::colourNamed(text.toStdString());
    QCOMPARE(colour.has_value(), known);
    if (colour) {
        // Components are fractions of 1, so 0x33, which is 51, comes back as about 0.2. Rounding
        // instead of truncating keeps a tiny floating-point error from turning 51 into 50.
        QCOMPARE(qRound((*colour)[0] * 255), red);
        QCOMPARE(qRound((*colour)[1] * 255), green);
        QCOMPARE(qRound((*colour)[2] * 255), blue);
    }
}

QTEST_GUILESS_MAIN(tst_Numbering)
#include "tst_numbering.moc"
