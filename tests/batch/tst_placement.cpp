// SPDX-License-Identifier: Apache-2.0
#include "batch/Decoration.h"
#include "batch/Placement.h"

#include "automation/Viewer.h"
#include "units/Numbers.h"
#include "units/ScaleNumeric.h"

#include <QTest>

#include <memory>
#include <stdexcept>

using batch::BatchOperation;
using batch::Placement;

namespace {

// Checks where a field lands on its page, how a text widens it, which inputs are refused and how
// the unit converter is kept. Extent stands in for a page by answering with a fixed width and
// height, and inputs() packs a row's amounts, units and directions into the RunInputs that
// Placement::place() reads. counting() supplies the converter factory and records how often it is
// called. The tests then read the public members that place() leaves behind, chiefly FieldRect,
// whose elements are left, top, right and bottom in that order but not sorted by size.
class Extent : public automation::PageExtent {
public:
    Extent(double width, double height) : m_width(width), m_height(height) {}
    double x() const override { return m_width; }
    double y() const override { return m_height; }

private:
    double m_width;
    double m_height;
};

// Amounts in points unless a test says otherwise; directions by their item data.
batch::RunInputs inputs(const char* xAmount, int xUnit, int xCode, const char* yAmount, int yUnit,
                        int yCode)
{
    batch::RunInputs in;
    in.xAmountText = xAmount;
    // The first element is one less than the unit code, so the two always differ and reading the
    // wrong one would pick another unit.
    in.xUnits = {xUnit - 1, xUnit};
    // The first element stays 0 whatever the code, so the rows for right and center pass only if
    // the second element decides the direction.
    in.xDirection = {0, xCode};
    in.yAmountText = yAmount;
    in.yUnits = {yUnit - 1, yUnit};
    in.yDirection = {0, yCode};
    return in;
}

// The returned factory keeps a reference to the caller's counter, so the counter must outlive the
// Placement that holds the factory; the tests declare it first for that reason. The resolution is
// copied and serves both axes, which makes pixel results independent of the screen.
Placement::ConverterFactory counting(int& made, int dpi = 96)
{
    return [&made, dpi] {
        ++made;
        return std::make_unique<units::ScaleNumeric>(
            std::make_shared<units::FixedResolution>(dpi, dpi));
    };
}

// The codes do not follow the order on the page: right is 1 and center is 2. The Y tables use
// kCenter as well, since 2 means the middle on both axes.
constexpr int kLeft = 0, kRight = 1, kCenter = 2; // X item data
constexpr int kBottom = 0, kTop = 1;              // Y item data
// Unit codes, as the data columns of the tables take them.
constexpr int kPoints = units::ScaleNumeric::Points, kInches = units::ScaleNumeric::Inches,
              kCentimeters = units::ScaleNumeric::Centimeters,
              kPixels = units::ScaleNumeric::Pixels, kCharacters = units::ScaleNumeric::Characters;

} // namespace

// Table columns are stored by metatype, which lets addColumn and QFETCH carry the operation itself
// instead of a number.
Q_DECLARE_METATYPE(BatchOperation)

class tst_Placement : public QObject {
    Q_OBJECT

private slots:
    void rectangle_data();
    void rectangle();
    void widenedForText_data();
    void widenedForText();
    void conversionUsesOneConverter();
    void failures_data();
    void failures();
    void alignmentAndNames();
};

void tst_Placement::rectangle_data()
{
    QTest::addColumn<BatchOperation>("operation");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("xAmount");
    QTest::addColumn<int>("xUnit");
    QTest::addColumn<int>("xCode");
    QTest::addColumn<QString>("yAmount");
    QTest::addColumn<int>("yUnit");
    QTest::addColumn<int>("yCode");
    // left, top, right, bottom as handed to AddField, unsorted.
    QTest::addColumn<QList<double>>("rect");

    const auto numbers = BatchOperation::InsertPageNumbers;
    const auto mainLink = BatchOperation::InsertMainLink;
    const auto print = BatchOperation::InsertPrintLink;

    // The worked values on a 612 x 792 page with both amounts at 18 points.
    QTest::newRow("numbers left bottom")
        << numbers << 612.0 << 792.0 << "18" << kPoints << kLeft << "18" << kPoints << kBottom
        << QList<double>{93, 32, 18, 18};
    // A centred field has its own size, 70 by 16 instead of 75 by 14. The middle of the page is
    // 306 across and 396 up, so the sides are 306 + 35 = 341 and 306 - 35 = 271, and 396 + 8 = 404
    // and 396 - 8 = 388.
    QTest::newRow("numbers center center")
        << numbers << 612.0 << 792.0 << "18" << kPoints << kCenter << "18" << kPoints << kCenter
        << QList<double>{341, 404, 271, 388};
    // From the right and the top the amount is taken off the page side: 612 - 18 = 594 and 792 -
    // 18 = 774 are the edges next to the margin, and 594 - 75 = 519 and 774 - 14 = 760 the far
    // ones. From the left and the bottom the far edge also comes first, as in 18 + 75 = 93.
    QTest::newRow("numbers right top: top below bottom")
        << numbers << 612.0 << 792.0 << "18" << kPoints << kRight << "18" << kPoints << kTop
        << QList<double>{519, 760, 594, 774};
    QTest::newRow("main link left") << mainLink << 612.0 << 792.0 << "18" << kPoints << kLeft
                                    << "18" << kPoints << kBottom << QList<double>{58, 32, 18, 18};
    // Links are 40 points wide, also when centred, which gives 306 + 20 = 326 and 306 - 20 = 286.
    QTest::newRow("print link center")
        << print << 612.0 << 792.0 << "18" << kPoints << kCenter << "18" << kPoints << kCenter
        << QList<double>{326, 404, 286, 388};
    QTest::newRow("print link right top")
        << print << 612.0 << 792.0 << "18" << kPoints << kRight << "18" << kPoints << kTop
        << QList<double>{554, 760, 594, 774};
    // The default quarter inch is 18 points too.
    QTest::newRow("default .25 inches")
        << numbers << 612.0 << 792.0 << ".25" << kInches << kLeft << ".25" << kInches << kBottom
        << QList<double>{93, 32, 18, 18};
    // At 96 pixels per inch, 24 pixels are 24 / 96 * 72 = 18 points and 100 pixels are 75, so the
    // top is 75 + 14 = 89.
    QTest::newRow("pixels at 96 per inch")
        << numbers << 612.0 << 792.0 << "24" << kPixels << kLeft << "100" << kPixels << kBottom
        << QList<double>{93, 89, 18, 75};
    // A character counts 120 twips (6 points) across and 240 twips (12 points) down.
    QTest::newRow("characters across and down")
        << numbers << 612.0 << 792.0 << "3" << kCharacters << kLeft << "2" << kCharacters << kBottom
        << QList<double>{93, 38, 18, 24};
    // Odd sides centre on half points.
    QTest::newRow("odd width centred")
        << numbers << 595.0 << 841.0 << "18" << kPoints << kCenter << "18" << kPoints << kCenter
        << QList<double>{332.5, 428.5, 262.5, 412.5};
    // The amount plays no part when centred, whatever its unit.
    QTest::newRow("centred ignores the amount")
        << mainLink << 612.0 << 792.0 << "5" << kCentimeters << kCenter << "3" << kInches << kCenter
        << QList<double>{326, 404, 286, 388};
    QTest::newRow("zero amount from the left")
        << numbers << 612.0 << 792.0 << "0" << kPoints << kLeft << "0" << kPoints << kBottom
        << QList<double>{75, 14, 0, 0};
    // A fractional page side goes to the nearest whole point, halves to even.
    QTest::newRow("page side rounded half to even")
        << numbers << 612.5 << 791.5 << "0" << kPoints << kRight << "0" << kPoints << kTop
        << QList<double>{537, 778, 612, 792};
}

void tst_Placement::rectangle()
{
    QFETCH(BatchOperation, operation);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QString, xAmount);
    QFETCH(int, xUnit);
    QFETCH(int, xCode);
    QFETCH(QString, yAmount);
    QFETCH(int, yUnit);
    QFETCH(int, yCode);
    QFETCH(QList<double>, rect);

    int made = 0;
    Placement placement(counting(made));
    const Extent page(width, height);
    placement.place(batch::operation(operation), page,
                    inputs(xAmount.toUtf8().constData(), xUnit, xCode, yAmount.toUtf8().constData(),
                           yUnit, yCode));

    const auto& r = placement.FieldRect;
    QCOMPARE((QList<double>{r[0], r[1], r[2], r[3]}), rect);
    const auto single = placement.fieldRectSingle();
    for (int i = 0; i < 4; ++i) {
        // The expected values are whole or half points, which a float holds exactly, so equality
        // is a fair test of the narrowed copy.
        QCOMPARE(single[i], static_cast<float>(rect[i]));
    }
    // Indexed by direction code, so the middle entry belongs to right or top and the last to
    // center. A new code in the rectangle table needs an entry here, or the lookup runs past the
    // array.
    const float factors[] = {0.0f, 1.0f, 0.5f};
    QCOMPARE(placement.FactorX, factors[xCode]);
    QCOMPARE(placement.FactorY, factors[yCode]);
}

void tst_Placement::widenedForText_data()
{
    QTest::addColumn<BatchOperation>("operation");
    QTest::addColumn<QString>("xAmount"); // points
    QTest::addColumn<int>("xCode");
    QTest::addColumn<double>("textWidth");
    QTest::addColumn<QList<double>>("leftRight"); // as handed to AddField; empty when refused
    QTest::addColumn<QString>("error");

    const auto numbers = BatchOperation::InsertPageNumbers;
    const auto link = BatchOperation::InsertMainLink;
    const QString fits;

    // The operation's widths are the least: a text that needs no more changes nothing.
    QTest::newRow("no text") << numbers << "18" << kLeft << 0.0 << QList<double>{93, 18} << fits;
    QTest::newRow("text exactly as wide")
        << numbers << "18" << kLeft << 75.0 << QList<double>{93, 18} << fits;
    QTest::newRow("not a number counts as none")
        << numbers << "18" << kLeft << qQNaN() << QList<double>{93, 18} << fits;
    // Wider: whole points, grown away from the edge the amount is measured from.
    QTest::newRow("from the left grows to the right")
        << numbers << "18" << kLeft << 77.39 << QList<double>{96, 18} << fits;
    // Here the right edge stays at 612 - 18 = 594 and the left one moves out to 594 - 78 = 516.
    QTest::newRow("from the right grows to the left")
        << numbers << "18" << kRight << 77.39 << QList<double>{516, 594} << fits;
    // The 78 points are split evenly around the middle: 306 + 39 = 345 and 306 - 39 = 267.
    QTest::newRow("centred grows on both sides")
        << numbers << "18" << kCenter << 77.39 << QList<double>{345, 267} << fits;
    // Centred, the operation's width is 70: a text of 72 widens it though 75 would hold it.
    QTest::newRow("centred, narrower than the edge width")
        << numbers << "18" << kCenter << 72.0 << QList<double>{342, 270} << fits;
    QTest::newRow("link from the left")
        << link << "18" << kLeft << 52.02 << QList<double>{71, 18} << fits;
    // 39.5 is under the link's own 40 points, so the rectangle is the one a link without text
    // gets.
    QTest::newRow("link from the right, text fits")
        << link << "18" << kRight << 39.5 << QList<double>{554, 594} << fits;
    // The page's own edges are allowed: a field from exactly 0 to 612 still counts as on the page.
    QTest::newRow("widened to the whole page")
        << numbers << "0" << kRight << 612.0 << QList<double>{0, 612} << fits;
    // A field must lie on its page, as the amount puts it or as its text widens it.
    QTest::newRow("off the page, not widened")
        << numbers << "600" << kLeft << 20.0 << QList<double>{}
        << "the field would reach past the page, which is 612 by 792 points (it would run from "
           "600 to 675 points across the page)";
    // 599.5 becomes 600, and 18 + 600 = 618 passes the right edge at 612. The message names the
    // text's width only when the text did the widening; the row before, at the operation's own 75
    // points, leaves it out.
    QTest::newRow("widened beyond the right edge")
        << numbers << "18" << kLeft << 599.5 << QList<double>{}
        << "the field, 600 points wide for its text, would reach past the page, which is 612 by "
           "792 points (it would run from 18 to 618 points across the page)";
    QTest::newRow("widened beyond the left edge")
        << link << "18" << kRight << 600.0 << QList<double>{}
        << "the field, 600 points wide for its text, would reach past the page, which is 612 by "
           "792 points (it would run from -6 to 594 points across the page)";
    // 306.5 on each side of 306 leaves the page at both ends by half a point, so the message has
    // to print fractions.
    QTest::newRow("centred, wider than the page")
        << numbers << "18" << kCenter << 613.0 << QList<double>{}
        << "the field, 613 points wide for its text, would reach past the page, which is 612 by "
           "792 points (it would run from -0.5 to 612.5 points across the page)";
}

void tst_Placement::widenedForText()
{
    QFETCH(BatchOperation, operation);
    QFETCH(QString, xAmount);
    QFETCH(int, xCode);
    QFETCH(double, textWidth);
    QFETCH(QList<double>, leftRight);
    QFETCH(QString, error);

    int made = 0;
    Placement placement(counting(made));
    const Extent page(612, 792);
    const auto in = inputs(xAmount.toUtf8().constData(), kPoints, xCode, "18", kPoints, kBottom);
    try {
        placement.place(batch::operation(operation), page, in, {textWidth, 0});
        // Reached only when place() returned, so a row that expects an error fails here instead of
        // going on to compare its empty list.
        QVERIFY2(error.isEmpty(), "the placement did not fail");
    } catch (const std::range_error& e) {
        QCOMPARE(QString::fromStdString(e.what()), error);
        QCOMPARE(placement.FieldRect[0], 0.0); // nothing of the rectangle written
        return;
    }
    QCOMPARE((QList<double>{placement.FieldRect[0], placement.FieldRect[2]}), leftRight);
    QCOMPARE(placement.FieldRect[1], 32.0); // the height never changes
    QCOMPARE(placement.FieldRect[3], 18.0);
}

void tst_Placement::conversionUsesOneConverter()
{
    int made = 0;
    Placement placement(counting(made, 120));
    // Constructing a Placement must not call the factory; the converter is made by the first
    // conversion that needs it.
    QVERIFY(!placement.hasConverter());
    QCOMPARE(made, 0);
    QCOMPARE(placement.ConvertToPoints(0.25, kInches, kPoints), 18.0);
    // 120 pixels at 120 per inch are one inch, or 72 points. At the usual 96 they would come to
    // 90, so this shows that the factory's resolution is the one in use.
    QCOMPARE(placement.ConvertToPoints(120, kPixels, kPoints), 72.0); // the factory's 120 per inch
    const Extent page(612, 792);
    placement.place(batch::operation(BatchOperation::InsertPageNumbers), page,
                    inputs("1", kInches, kLeft, "1", kInches, kBottom));
    QCOMPARE(placement.OffsetX, 72.0);
    QCOMPARE(placement.OffsetY, 72.0);
    // Two direct conversions and a whole placement have shared a single converter by now.
    QCOMPARE(made, 1);

    placement.releaseConverter();
    QVERIFY(!placement.hasConverter());
    // Unit code 1 counts twenty to the point, so 1440 gives 72. Converting after the release is
    // allowed and calls the factory a second time.
    QCOMPARE(placement.ConvertToPoints(1440, 1, kPoints), 72.0);
    QCOMPARE(made, 2);
}

void tst_Placement::failures_data()
{
    QTest::addColumn<QString>("xAmount");
    QTest::addColumn<QString>("yAmount");
    QTest::addColumn<int>("yCode");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("xPlaced"); // whether the X members were written before the failure

    QTest::newRow("X amount with letters")
        << "1cm"
        << "18" << kBottom << 612.0 << 792.0 << "X amount is not a number: \"1cm\"" << false;
    // An empty amount is an error and is not read as zero.
    QTest::newRow("empty X amount")
        << ""
        << "18" << kBottom << 612.0 << 792.0 << "X amount is not a number: \"\"" << false;
    // X is worked out and written before Y is looked at, so a bad Y amount leaves the X members of
    // this placement in place. A caller that catches the error must not take FieldRect as
    // unchanged.
    QTest::newRow("comma decimal Y")
        << "18"
        << "0,25" << kBottom << 612.0 << 792.0 << "Y amount is not a number: \"0,25\"" << true;
    QTest::newRow("page too wide")
        << "18"
        << "18" << kBottom << 40000.0 << 792.0 << "the page is wider than 32,767 points" << false;
    // The limit covers fractions too: 32767.5 is above it as it stands, and rounded half to even
    // it becomes 32768.
    QTest::newRow("page too high")
        << "18"
        << "18" << kBottom << 612.0 << 32767.5 << "the page is higher than 32,767 points" << true;
    QTest::newRow("unknown direction")
        << "18"
        << "18" << 7 << 612.0 << 792.0 << "the direction code 7 is not known" << true;
    // At this size adding the field's 75 points is lost in double precision, so both ends print as
    // the same number. The amount itself is a valid number; it is the page check that refuses it.
    QTest::newRow("far past the page") << "1e300"
                                       << "18" << kBottom << 612.0 << 792.0
                                       << "the field would reach past the page, which is 612 by "
                                          "792 points (it would run from 1e+300 to 1e+300 points "
                                          "across the page)"
                                       << false;
    // The bottom edge at 780 is still on the page, but 780 + 14 = 794 passes the height of 792. X
    // has already been written by then.
    QTest::newRow("above the page")
        << "18"
        << "780" << kBottom << 612.0 << 792.0
        << "the field would reach past the page, which is 612 by 792 points (it would run from "
           "780 to 794 points up the page)"
        << true;
}

void tst_Placement::failures()
{
    QFETCH(QString, xAmount);
    QFETCH(QString, yAmount);
    QFETCH(int, yCode);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QString, message);
    QFETCH(bool, xPlaced);

    int made = 0;
    Placement placement(counting(made));
    const Extent page(width, height);
    try {
        placement.place(batch::operation(BatchOperation::InsertPageNumbers), page,
                        inputs(xAmount.toUtf8().constData(), kPoints, kLeft,
                               yAmount.toUtf8().constData(), kPoints, yCode));
        QFAIL("the placement did not fail");
    } catch (const std::exception& error) {
        QCOMPARE(QString::fromStdString(error.what()), message);
    }
    // 93 is the left margin of 18 plus the 75 points of the page-number field; 0 is the value the
    // rectangle had before the call.
    QCOMPARE(placement.FieldRect[0], xPlaced ? 93.0 : 0.0);
    // The Y side stays unwritten in every row, whichever axis failed.
    QCOMPARE(placement.FieldRect[1], 0.0);
}

void tst_Placement::alignmentAndNames()
{
    QCOMPARE(QString::fromStdString(batch::alignmentFor(0.0f)), QString("left"));
    QCOMPARE(QString::fromStdString(batch::alignmentFor(0.5f)), QString("center"));
    QCOMPARE(QString::fromStdString(batch::alignmentFor(1.0f)), QString("right"));
    // Only the three factors that a placement produces have a name; a value between them throws
    // and is not taken to the nearest.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, batch::alignmentFor(0.25f));

    const auto nameOf = [](BatchOperation id, short page) {
        return QString::fromStdString(batch::fieldName(batch::operation(id), page));
    };
    // The page index goes into the name as it is, counting from 0, after the operation's prefix
    // and a dot.
    QCOMPARE(nameOf(BatchOperation::InsertPageNumbers, 0), QString("Page.0"));
    QCOMPARE(nameOf(BatchOperation::InsertMainLink, 11), QString("Main.11"));
    QCOMPARE(nameOf(BatchOperation::InsertPrintLink, 32766), QString("Print.32766"));
}

// The guiless main sets up no GUI application, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_Placement)
#include "tst_placement.moc"
