// SPDX-License-Identifier: Apache-2.0
#include "units/Numbers.h"

#include <QTest>
#include <cmath>
#include <limits>

// Checks how text becomes a double and how a double becomes a 16 or 32 bit integer. Qt Test calls
// each _data slot first and then runs the slot of the same name once for each row. leadingNumber()
// is the lenient reader, which takes the number a text starts with and gives 0 when there is none,
// while toNumber() wants the whole text to be a number and throws otherwise. The integer
// conversions round halves to even and throws are expected where the rounded result does not fit.
class tst_Numbers : public QObject {
    Q_OBJECT

private slots:
    void leadingNumber_data();
    void leadingNumber();
    void toNumber_data();
    void toNumber();
    void rounding_data();
    void rounding();
};

void tst_Numbers::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("integer") << "12" << 12.0;
    QTest::newRow("fraction without zero") << ".25" << 0.25;
    QTest::newRow("negative") << "-2" << -2.0;
    QTest::newRow("plus sign") << "+3" << 3.0;
    QTest::newRow("trailing letters") << "2abc" << 2.0;
    QTest::newRow("number and unit") << "5.7x" << 5.7;
    // The exponent belongs to the number, so -1 times 1000 is read before the x ends it; in the
    // next row the e has no digits after it and the number ends at 3.
    QTest::newRow("exponent") << "-1e3x" << -1000.0;
    QTest::newRow("bare e is not an exponent") << "3e" << 3.0;
    QTest::newRow("leading blanks") << "  7" << 7.0;
    // Reading stops at the comma, which leaves the 0 in front of it, not 0.25.
    QTest::newRow("comma is no separator") << "0,25" << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("dot alone") << "." << 0.0;
}

void tst_Numbers::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    // QCOMPARE allows doubles a tiny relative difference, but where 0 is expected the result has
    // to be exactly zero.
    QCOMPARE(units::leadingNumber(text.toStdString()), expected);
}

void tst_Numbers::toNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("expected");

    QTest::newRow("fraction") << ".25" << true << 0.25;
    QTest::newRow("blanks around") << " 18 " << true << 18.0;
    QTest::newRow("negative exponent") << "-1.5e2" << true << -150.0;
    QTest::newRow("largest double range") << "1e308" << true << 1e308;
    // The largest double is about 1.8e308, so this must throw and not yield infinity. In rows that
    // are not valid the expected column is never compared.
    QTest::newRow("beyond double range") << "1e309" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("unit suffix") << "1cm" << false << 0.0;
    QTest::newRow("locale comma") << "0,25" << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
}

void tst_Numbers::toNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, expected);
    if (valid) {
        QCOMPARE(units::toNumber(text.toStdString()), expected);
    } else {
        QVERIFY_THROWS_EXCEPTION(units::ConversionError, units::toNumber(text.toStdString()));
    }
}

void tst_Numbers::rounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("fits16");
    QTest::addColumn<int>("expected");

    QTest::newRow("half to even down") << 0.5 << true << 0;
    QTest::newRow("half to even up") << 1.5 << true << 2;
    QTest::newRow("2.5") << 2.5 << true << 2;
    QTest::newRow("negative half") << -0.5 << true << 0;
    QTest::newRow("5.7") << 5.7 << true << 6;
    QTest::newRow("largest") << 32767.4 << true << 32767;
    // The range applies to the rounded value: 32767.4 becomes 32767 and fits, while 32767.5 is a
    // tie that goes to the even 32768, one too many.
    QTest::newRow("rounds past largest") << 32767.5 << false << 0;
    QTest::newRow("smallest") << -32768.0 << true << -32768;
    QTest::newRow("below smallest") << -32769.0 << false << 0;
    // NaN is neither below nor above a bound, so a check that only looks for values too small or
    // too large would let it through.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << false << 0;
}

void tst_Numbers::rounding()
{
    QFETCH(double, value);
    QFETCH(bool, fits16);
    QFETCH(int, expected);
    if (fits16) {
        QCOMPARE(units::toInt16(value), expected);
    } else {
        QVERIFY_THROWS_EXCEPTION(units::OverflowError, units::toInt16(value));
    }
    // These two checks use no row data and repeat with every row. The half rounds to 2147483648,
    // one past the largest 32 bit integer, while the value below is exactly the smallest.
    QVERIFY_THROWS_EXCEPTION(units::OverflowError, units::toInt32(2147483647.5));
    QCOMPARE(units::toInt32(-2147483648.0), std::numeric_limits<std::int32_t>::min());
}

QTEST_GUILESS_MAIN(tst_Numbers)
#include "tst_numbers.moc"
