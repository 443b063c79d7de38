// SPDX-License-Identifier: Apache-2.0
// Page-label numbers in each style, as viewers show them.

#include "engine/document/PageLabels.h"

#include <QTest>

// Checks engine::labelNumber, which writes the number part of a page label, against a table. Each
// row of numbers_data() gives a style letter, a number and the expected text, and numbers()
// compares one row per run, so a new case needs just a new row.
class tst_PageLabels : public QObject {
    Q_OBJECT

private slots:
    void numbers_data();
    void numbers();
};

void tst_PageLabels::numbers_data()
{
    QTest::addColumn<char>("style");
    QTest::addColumn<qlonglong>("number");
    QTest::addColumn<QString>("text");

    QTest::newRow("decimal") << 'D' << 42LL << "42";
    QTest::newRow("decimal zero") << 'D' << 0LL << "0";
    QTest::newRow("roman") << 'R' << 1994LL << "MCMXCIV";
    QTest::newRow("roman, lower") << 'r' << 14LL << "xiv";
    QTest::newRow("roman past 3999") << 'R' << 4001LL << "MMMMI";
    QTest::newRow("roman has no zero") << 'R' << 0LL << "";
    QTest::newRow("letters") << 'A' << 26LL << "Z";
    QTest::newRow("letters repeat, not base 26") << 'A' << 27LL << "AA";
    // 55 is 2 * 26 + 3, so two rounds of the alphabet are complete and its third letter is written
    // three times.
    QTest::newRow("letters, third round") << 'a' << 55LL << "ccc";
    QTest::newRow("letters too long to read show the number") << 'A' << 2000LL << "2000";
    QTest::newRow("no style") << '\0' << 5LL << "";
}

void tst_PageLabels::numbers()
{
    QFETCH(char, style);
    QFETCH(qlonglong, number);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(engine::labelNumber(style, number)), text);
}

QTEST_GUILESS_MAIN(tst_PageLabels)
#include "tst_pagelabels.moc"
