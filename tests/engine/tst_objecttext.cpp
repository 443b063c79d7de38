// SPDX-License-Identifier: Apache-2.0
// The text of an object as an update writes it: qpdf's own text wherever everything it refers to
// exists, references kept as references, and nothing it refers to resolved. Strings and names
// written without qpdf are the bytes qpdf writes for them.

#include "engine/pdf/ObjectText.h"
#include "engine/pdf/PdfSyntax.h"

#include "PdfFixtures.h"

#include <qpdf/QPDF.hh>

#include <QTest>

class tst_ObjectText : public QObject {
    Q_OBJECT

private slots:
    void asQpdfWritesIt_data();
    void asQpdfWritesIt();
    void textStrings_data();
    void textStrings();
    void names_data();
    void names();
};

void tst_ObjectText::asQpdfWritesIt_data()
{
    // Object 3 of a file whose object 4 is a string, 5 does not parse (resolving it makes qpdf
    // warn) and 6 is a stream; there is no object 9.
    QTest::addColumn<QByteArray>("object");
    // "" when the text must be qpdf's unparseResolved() of the same object.
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("names, numbers, strings")
        << QByteArray("<< /A 1 /B -2.5 /C (a\\(b\\)\\n) /D <00ff> /E true /F /N#20x /H 1 >>")
        << QByteArray();
    // qpdf writes a number sign in a name bare ("/G#"), which reads back as another name: a page
    // whose font resource is /F#231 would lose its font. It stays escaped.
    QTest::newRow("a number sign in a name")
        << QByteArray("<< /G#23 1 /F#231 2 >>") << QByteArray("<< /F#231 2 /G#23 1 >>");
    QTest::newRow("containers in containers")
        << QByteArray("<< /A [1 [2 << /B 4 0 R >>]] /K << /L << >> /M [] >> >>") << QByteArray();
    QTest::newRow("direct nulls") << QByteArray("<< /A null /B [null 1] >>") << QByteArray();
    QTest::newRow("an array") << QByteArray("[4 0 R (x) /N 6 0 R 0.25]") << QByteArray();
    QTest::newRow("a reference to an object that does not parse")
        << QByteArray("<< /Type /Page /Contents 5 0 R /Resources [5 0 R] >>")
        << QByteArray("<< /Contents 5 0 R /Resources [ 5 0 R ] /Type /Page >>");
    // qpdf leaves the entry out; a reader takes either as null.
    QTest::newRow("a reference to a missing object")
        << QByteArray("<< /A 9 0 R /B 1 >>") << QByteArray("<< /A 9 0 R /B 1 >>");
}

void tst_ObjectText::asQpdfWritesIt()
{
    QFETCH(QByteArray, object);
    QFETCH(QByteArray, expected);

    const std::string bytes = fixtures::rawPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 /Kids [] >>",
         object.toStdString(), "(four)", "<< /A (", "<< /Length 2 >>\nstream\nxy\nendstream"});
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processMemoryFile("object.pdf", bytes.data(), bytes.size());
    QPDFObjectHandle handle = qpdf.getObjectByID(3, 0);

    const std::string ours = engine::unparseUnresolved(handle);
    QVERIFY2(!qpdf.anyWarnings(), "an object it refers to was resolved");
    if (expected.isEmpty()) {
        expected = QByteArray::fromStdString(handle.unparseResolved());
    }
    QCOMPARE(QByteArray::fromStdString(ours), expected);

    std::string appended = "1 0 obj\n";
    engine::appendUnresolved(appended, handle);
    QCOMPARE(QByteArray::fromStdString(appended), "1 0 obj\n" + expected);
}

void tst_ObjectText::textStrings_data()
{
    QTest::addColumn<QByteArray>("utf8");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ASCII") << QByteArray("Page 3 of 12");
    QTest::newRow("escapes") << QByteArray("a(b)c\\d\n\r\t\b\f");
    QTest::newRow("unbalanced parenthesis") << QByteArray("this.print(false");
    QTest::newRow("other controls and DEL") << QByteArray("a\x01b\x1f\x7f");
    QTest::newRow("Latin-1 letters") << QByteArray("Größe café");
    // PDFDocEncoding puts these accents at 0x18 to 0x1F, among the control codes.
    QTest::newRow("accents PDFDocEncoding codes below space") << QByteArray("Page ˜ 3 ˘ of ˇ 12");
    // PDFDocEncoding's own codes: euro 0xA0, bullet 0x80, en dash 0x85, ligature 0x93.
    QTest::newRow("PDFDocEncoding above Latin-1") << QByteArray("€ • – ﬁ");
    QTest::newRow("mostly above ASCII") << QByteArray("éèêë a");
    QTest::newRow("mostly above ASCII, then a word") << QByteArray("éèêë, then words");
    QTest::newRow("looks like a byte order mark") << QByteArray("þÿ mark");
    QTest::newRow("Greek, UTF-16") << QByteArray("Ωμέγα");
    QTest::newRow("CJK, UTF-16") << QByteArray("日本語");
    QTest::newRow("beyond the BMP, UTF-16") << QByteArray("a \xf0\x9f\x98\x80 b");
    QTest::newRow("Latin-1 with one character beyond") << QByteArray("Größe 日");
}

void tst_ObjectText::textStrings()
{
    QFETCH(QByteArray, utf8);
    const std::string text = utf8.toStdString();
    QPDFObjectHandle qpdfs = QPDFObjectHandle::newUnicodeString(text);
    QCOMPARE(QByteArray::fromStdString(engine::pdfTextString(text)),
             QByteArray::fromStdString(qpdfs.getStringValue()));
    std::string ours = "<< /V ";
    engine::appendPdfString(ours, engine::pdfTextString(text));
    ours += " >>";
    const std::string theirs = "<< /V " + qpdfs.unparse() + " >>";
    QCOMPARE(QByteArray::fromStdString(ours), QByteArray::fromStdString(theirs));
    // And it reads back as the same string.
    QCOMPARE(QByteArray::fromStdString(QPDFObjectHandle::parse(ours).getKey("/V").getUTF8Value()),
             utf8);
}

void tst_ObjectText::names_data()
{
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("plain") << QByteArray("/Helv");
    QTest::newRow("font name with a dash") << QByteArray("/DejaVuSans-Bold1");
    QTest::newRow("delimiters") << QByteArray("/a(b)c<d>e[f]g{h}i/j%k");
    QTest::newRow("number sign and space") << QByteArray("/a#b c");
    QTest::newRow("controls and bytes above ASCII") << QByteArray("/a\tb\x7f\xc3\xa9");
    QTest::newRow("slash alone") << QByteArray("/");
    QTest::newRow("a number sign that began no escape") << QByteArray("/a\0b", 4);
}

void tst_ObjectText::names()
{
    QFETCH(QByteArray, name);
    std::string ours;
    engine::appendPdfName(ours, name.toStdString());
    // qpdf writes a number sign in a name bare, which would read back as an escape.
    if (!name.contains('#')) {
        QCOMPARE(
            QByteArray::fromStdString(ours),
            QByteArray::fromStdString(QPDFObjectHandle::newName(name.toStdString()).unparse()));
    }
    // A NUL byte stands for a stray number sign, which qpdf reads back only with a warning.
    if (!name.contains('\0')) {
        QCOMPARE(QByteArray::fromStdString(QPDFObjectHandle::parse(ours).getName()), name);
    }
}

QTEST_GUILESS_MAIN(tst_ObjectText)
#include "tst_objecttext.moc"
