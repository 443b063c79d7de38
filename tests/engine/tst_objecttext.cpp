// The text of an object as an update writes it: qpdf's own text wherever everything it refers to
// exists, references kept as references, and nothing it refers to resolved.

#include "engine/ObjectText.h"

#include "PdfFixtures.h"

#include <qpdf/QPDF.hh>

#include <QTest>

class tst_ObjectText : public QObject {
    Q_OBJECT

private slots:
    void asQpdfWritesIt_data();
    void asQpdfWritesIt();
};

void tst_ObjectText::asQpdfWritesIt_data()
{
    // Object 3 of a file whose object 4 is a string, 5 does not parse (resolving it makes qpdf
    // warn) and 6 is a stream; there is no object 9.
    QTest::addColumn<QByteArray>("object");
    // "" when the text must be qpdf's unparseResolved() of the same object.
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("names, numbers, strings")
        << QByteArray("<< /A 1 /B -2.5 /C (a\\(b\\)\\n) /D <00ff> /E true /F /N#20x /G#23 1 >>")
        << QByteArray();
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

QTEST_GUILESS_MAIN(tst_ObjectText)
#include "tst_objecttext.moc"
