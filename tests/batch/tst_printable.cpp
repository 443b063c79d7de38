// SPDX-License-Identifier: Apache-2.0
// Texts from outside (file names, link texts, option values) as messages show them on a
// terminal: control characters escaped, everything else kept.

#include "batch/Printable.h"

#include <QTest>

// Feeds raw bytes to batch::printable and compares the result byte for byte. escapes_data() fills
// the table and Qt Test runs escapes() once per row. Both columns are QByteArray, so NUL bytes and
// broken UTF-8 reach the comparison unchanged.
class tst_Printable : public QObject {
    Q_OBJECT

private slots:
    void escapes_data();
    void escapes();
};

void tst_Printable::escapes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("a plain path") << QByteArray("/home/ann/report 2.pdf")
                                  << QByteArray("/home/ann/report 2.pdf");
    QTest::newRow("letters of other scripts")
        << QByteArray("Größe Ωμέγα 目次 😀") << QByteArray("Größe Ωμέγα 目次 😀");
    QTest::newRow("backslashes kept") << QByteArray("a\\b") << QByteArray("a\\b");
    QTest::newRow("ESC sequence") << QByteArray("a\x1b[31mred\x1b]0;title\x07")
                                  << QByteArray("a\\x1b[31mred\\x1b]0;title\\x07");
    QTest::newRow("line breaks and tab")
        << QByteArray("one\ntwo\r\tthree") << QByteArray("one\\ntwo\\r\\tthree");
    // The length 4 counts a, NUL, b and DEL; without it the QByteArray would end at the NUL.
    QTest::newRow("NUL and DEL") << QByteArray("a\0b\x7f", 4) << QByteArray("a\\x00b\\x7f");
    // The literal is split because "\x9b31" would read as one long hex escape. U+00A0 comes just
    // after the C1 range, so it is kept.
    QTest::newRow("C1 controls") << QByteArray("\xc2\x9b"
                                               "31m \xc2\x85 \xc2\xa0")
                                 << QByteArray("\\u009b31m \\u0085 \xc2\xa0");
    // Includes an overlong form, a surrogate and a value above U+10FFFF; each bad byte is escaped
    // by itself.
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("\xff\xfe a\xc3 \xe2\x82 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80")
        << QByteArray("\\xff\\xfe a\\xc3 \\xe2\\x82 \\xc0\\xaf \\xed\\xa0\\x80 "
                      "\\xf4\\x90\\x80\\x80");
}

void tst_Printable::escapes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(batch::printable(text.toStdString())), shown);
}

QTEST_GUILESS_MAIN(tst_Printable)
#include "tst_printable.moc"
