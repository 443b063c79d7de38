// SPDX-License-Identifier: Apache-2.0
#include "units/ScaleNumeric.h"

#include <QTest>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

using units::ScaleNumeric;

namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// A resolution source whose answers the test changes, that counts its calls and can be told to
// fail for one device.
class ScriptedResolution : public units::ResolutionSource {
public:
    units::Resolution resolution(units::DeviceHandle device) const override
    {
        // Counted before the failure check, so a call that throws is counted too.
        ++calls;
        if (device == failingDevice) {
            throw std::runtime_error("device is gone");
        }
        auto found = answers.find(device);
        return found != answers.end() ? found->second : units::Resolution{96, 96};
    }

    std::map<units::DeviceHandle, units::Resolution> answers;
    // No test asks for handle -1, so nothing fails until a test sets this.
    units::DeviceHandle failingDevice = -1;
    // Mutable because resolution() is const and still has to count.
    mutable int calls = 0;
};

ScaleNumeric converterAt(std::int32_t x, std::int32_t y)
{
    return ScaleNumeric(std::make_shared<units::FixedResolution>(x, y));
}

// The resolutions a converter holds, read back through "Pixels per inch".
std::pair<double, double> heldResolution(const ScaleNumeric& converter)
{
    // One inch in pixels is the resolution itself, returned as an unrounded double. The conversion
    // multiplies by the resolution, so it can also read back 0 without failing.
    return {converter.DeviceTranslateX(1, ScaleNumeric::Inches, ScaleNumeric::Pixels),
            converter.DeviceTranslateY(1, ScaleNumeric::Inches, ScaleNumeric::Pixels)};
}

// Which translate operation a row runs: along X, along Y, at the average without an axis, or at
// the average with characters counted across or down.
enum Axis { AxisX, AxisY, AxisAverage, AverageAcross, AverageDown };

// The call a row of failures_data() makes: Get and Set stand for the AsPixels accessors, Translate
// passes no axis and TranslateAcross passes Axis::X. The enum is unscoped so that unary plus can
// turn a value into the int its column holds.
enum Operation { GetX, GetY, SetX, SetY, TranslateX, TranslateY, Translate, TranslateAcross };

} // namespace

// Checks a converter that holds a number, its unit, a device handle and that device's resolutions.
// The DeviceTranslate calls work on an amount passed in and leave the held number alone, whereas
// the AsPixels accessors read or replace the held number. The tables pin down where the two
// differ, above all in rounding, and which conversions give 0 and which throw.
class tst_ScaleNumeric : public QObject {
    Q_OBJECT

private slots:
    void initialState();
    void resolutionsRead();
    void deviceTranslate_data();
    void deviceTranslate();
    void averageResolution_data();
    void averageResolution();
    void asPixels_data();
    void asPixels();
    void setAsPixels_data();
    void setAsPixels();
    void failures_data();
    void failures();
};

void tst_ScaleNumeric::initialState()
{
    ScaleNumeric converter; // no source: 96 x 96
    QCOMPARE(converter.Value(), 0.0);
    QCOMPARE(converter.Units(), ScaleNumeric::Twips);
    QCOMPARE(converter.Device(), 0);
    QCOMPARE(heldResolution(converter), std::make_pair(96.0, 96.0));

    // Setting Units converts nothing: the number stays and is read in the new unit.
    converter.setValue(2);
    converter.setUnits(ScaleNumeric::Inches);
    QCOMPARE(converter.Value(), 2.0);
    // 2 inches at 96 pixels per inch are 192. Had setUnits() converted the 2 twips held before,
    // the result would round to 0.
    QCOMPARE(converter.AsPixelsX(), 192);
}

void tst_ScaleNumeric::resolutionsRead()
{
    // Shared with the converter, so the test can change the answers while the converter is using
    // them.
    auto source = std::make_shared<ScriptedResolution>();
    source->answers[0] = {120, 72};
    source->answers[7] = {300, 600};

    ScaleNumeric converter(source);
    // The constructor asks once, for handle 0, as the 120 x 72 read back on the next line shows.
    QCOMPARE(source->calls, 1);
    QCOMPARE(heldResolution(converter), std::make_pair(120.0, 72.0));

    converter.setDevice(7);
    QCOMPARE(converter.Device(), 7);
    QCOMPARE(heldResolution(converter), std::make_pair(300.0, 600.0));

    // A change at the source is seen only once Device is set again, even to the same handle.
    source->answers[7] = {150, 150};
    // The source already answers 150 x 150; the old pair shows that translating uses stored
    // resolutions and does not ask the source.
    QCOMPARE(heldResolution(converter), std::make_pair(300.0, 600.0));
    converter.setDevice(7);
    QCOMPARE(heldResolution(converter), std::make_pair(150.0, 150.0));

    // Zero is stored as returned.
    source->answers[0] = {0, 0};
    converter.setDevice(0);
    QCOMPARE(converter.Device(), 0);
    QCOMPARE(heldResolution(converter), std::make_pair(0.0, 0.0));

    // A source that fails leaves the handle and the resolutions as they were.
    converter.setDevice(7);
    source->failingDevice = 13;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, converter.setDevice(13));
    // For this to hold, setDevice() has to get the new resolutions before it stores the handle.
    QCOMPARE(converter.Device(), 7);
    QCOMPARE(heldResolution(converter), std::make_pair(150.0, 150.0));
}

void tst_ScaleNumeric::deviceTranslate_data()
{
    // The unit codes in the rows are 1 twips, 2 points, 3 pixels, 4 characters, 5 inches, 6
    // millimeters, 7 centimeters and 8 himetric. Code 0 stands for the unit the converter holds,
    // and codes such as 9 and -1 are no unit. An inch is 1440 twips, 72 points or 2540 himetric,
    // so a quarter inch gives 18 points in the first row.
    QTest::addColumn<int>("resolutionX");
    QTest::addColumn<int>("resolutionY");
    QTest::addColumn<int>("heldUnits");
    QTest::addColumn<int>("axis");
    QTest::addColumn<double>("amount");
    QTest::addColumn<int>("fromUnits");
    QTest::addColumn<int>("toUnits");
    QTest::addColumn<double>("expected");

    QTest::newRow("quarter inch in points")
        << 96 << 96 << 1 << +AxisAverage << 0.25 << 5 << 2 << 18.0;
    QTest::newRow("twips to points") << 96 << 96 << 1 << +AxisAverage << 1440.0 << 1 << 2 << 72.0;
    QTest::newRow("himetric to points")
        << 96 << 96 << 1 << +AxisAverage << 2540.0 << 8 << 2 << 72.0;
    QTest::newRow("millimeters to points")
        << 96 << 96 << 1 << +AxisAverage << 25.4 << 6 << 2 << 72.0;
    QTest::newRow("centimeters to points")
        << 96 << 96 << 1 << +AxisAverage << 2.54 << 7 << 2 << 72.0;
    QTest::newRow("inch to twips") << 96 << 96 << 1 << +AxisAverage << 1.0 << 5 << 1 << 1440.0;
    QTest::newRow("10 mm to points")
        << 96 << 96 << 1 << +AxisAverage << 10.0 << 6 << 2 << 28.3464566929;
    QTest::newRow("points to centimeters")
        << 96 << 96 << 1 << +AxisAverage << 72.0 << 2 << 7 << 2.54;
    // 100 pixels at 96 to the inch, times 72 points, are 75.
    QTest::newRow("pixels to points") << 96 << 96 << 1 << +AxisAverage << 100.0 << 3 << 2 << 75.0;
    // Equal units pass the amount through unrounded.
    QTest::newRow("pixels to pixels") << 96 << 96 << 1 << +AxisAverage << 7.25 << 3 << 3 << 7.25;
    QTest::newRow("negative amount") << 96 << 96 << 1 << +AxisAverage << -0.5 << 5 << 2 << -36.0;

    // A character has different sizes across and down, so without an axis the result is 0, not an
    // error.
    QTest::newRow("from characters, no axis")
        << 96 << 96 << 1 << +AxisAverage << 3.0 << 4 << 2 << 0.0;
    QTest::newRow("to characters, no axis")
        << 96 << 96 << 1 << +AxisAverage << 72.0 << 2 << 4 << 0.0;
    // The 0 has to be decided before any arithmetic: the same amount given an axis overflows and
    // throws, as a row in failures_data() shows.
    QTest::newRow("huge characters, no axis")
        << 96 << 96 << 1 << +AxisAverage << std::numeric_limits<double>::max() << 4 << 2 << 0.0;

    // A character is 120 twips across and 240 twips down, and is not rounded here.
    QTest::newRow("characters across in points")
        << 96 << 96 << 1 << +AverageAcross << 500.0 << 4 << 2 << 3000.0;
    QTest::newRow("characters down in points")
        << 96 << 96 << 1 << +AverageDown << 500.0 << 4 << 2 << 6000.0;
    // 2.5 characters of 120 twips are 300 twips, or 15 points. Rounding to 2 characters first, as
    // AsPixelsX() does, would give 12.
    QTest::newRow("part of a character across")
        << 96 << 96 << 1 << +AverageAcross << 2.5 << 4 << 2 << 15.0;
    QTest::newRow("negative characters down")
        << 96 << 96 << 1 << +AverageDown << -1.0 << 4 << 2 << -12.0;
    QTest::newRow("points to characters across")
        << 96 << 96 << 1 << +AverageAcross << 72.0 << 2 << 4 << 12.0;
    QTest::newRow("points to characters down")
        << 96 << 96 << 1 << +AverageDown << 72.0 << 2 << 4 << 6.0;
    QTest::newRow("characters to characters")
        << 96 << 96 << 1 << +AverageDown << 7.0 << 4 << 4 << 7.0;
    // Code 0 picks up the held unit, characters here: 2 times 120 twips are 240 twips, or 12
    // points.
    QTest::newRow("characters held, from 0")
        << 96 << 96 << 4 << +AverageAcross << 2.0 << 0 << 2 << 12.0;
    // 3 characters across are 360 twips, a quarter inch, so 30 pixels at 120. In the next row 3
    // down are 720 twips, half an inch, so 36 pixels at 72.
    QTest::newRow("characters across at 120 x 72")
        << 120 << 72 << 1 << +AxisX << 3.0 << 4 << 3 << 30.0;
    QTest::newRow("characters down at 120 x 72")
        << 120 << 72 << 1 << +AxisY << 3.0 << 4 << 3 << 36.0;
    // 100 pixels at 96 are 1500 twips; divided by 120 across that is 12.5 characters, and by 240
    // down it is 6.25.
    QTest::newRow("pixels to characters across")
        << 96 << 96 << 1 << +AxisX << 100.0 << 3 << 4 << 12.5;
    QTest::newRow("pixels to characters down")
        << 96 << 96 << 1 << +AxisY << 100.0 << 3 << 4 << 6.25;
    // The axis passed to DeviceTranslate() selects only the size of a character; the resolution
    // stays the average, 108. One character is a twelfth of an inch, so 9 pixels, where the X
    // resolution of 120 would give 10.
    QTest::newRow("characters at the average of 120 and 96")
        << 120 << 96 << 1 << +AverageAcross << 1.0 << 4 << 3 << 9.0;

    // An axis changes nothing for the other units.
    QTest::newRow("twips to points across")
        << 96 << 96 << 1 << +AverageAcross << 1440.0 << 1 << 2 << 72.0;
    QTest::newRow("average of 120 and 96 down")
        << 120 << 96 << 1 << +AverageDown << 100.0 << 3 << 2 << 66.6666666667;
    QTest::newRow("code 9 across") << 96 << 96 << 1 << +AverageAcross << 72.0 << 9 << 2 << 0.0;
    // The bad code arrives through the held unit here, and the result is 0 just as when it is
    // passed directly.
    QTest::newRow("Units 9 down") << 96 << 96 << 9 << +AverageDown << 72.0 << 0 << 2 << 0.0;
    QTest::newRow("from code 9") << 96 << 96 << 1 << +AxisAverage << 72.0 << 9 << 2 << 0.0;
    QTest::newRow("to code 9") << 96 << 96 << 1 << +AxisAverage << 72.0 << 2 << 9 << 0.0;
    QTest::newRow("from code -1") << 96 << 96 << 1 << +AxisX << 72.0 << -1 << 2 << 0.0;
    QTest::newRow("to code -1") << 96 << 96 << 1 << +AxisY << 72.0 << 2 << -1 << 0.0;

    QTest::newRow("from 0 is initial Units")
        << 96 << 96 << 1 << +AxisAverage << 1440.0 << 0 << 2 << 72.0;
    QTest::newRow("from 0 is Units") << 96 << 96 << 5 << +AxisAverage << 1.0 << 0 << 2 << 72.0;
    // 72 points are one inch, or 25.4 of the millimeters held.
    QTest::newRow("to 0 is Units") << 96 << 96 << 6 << +AxisX << 72.0 << 2 << 0 << 25.4;
    // Code 0 is looked up once. When the held unit is itself 0, it counts as no unit and the
    // result is 0.
    QTest::newRow("Units 0 itself") << 96 << 96 << 0 << +AxisAverage << 72.0 << 0 << 2 << 0.0;
    QTest::newRow("Units 9 itself") << 96 << 96 << 9 << +AxisAverage << 72.0 << 2 << 0 << 0.0;

    QTest::newRow("X at 120") << 120 << 96 << 1 << +AxisX << 100.0 << 3 << 2 << 60.0;
    QTest::newRow("Y at 96") << 120 << 96 << 1 << +AxisY << 100.0 << 3 << 2 << 75.0;
    QTest::newRow("average of 120 and 96")
        << 120 << 96 << 1 << +AxisAverage << 100.0 << 3 << 2 << 66.6666666667;
    QTest::newRow("X ignores Y") << 120 << 300 << 1 << +AxisX << 1.0 << 5 << 3 << 120.0;
    QTest::newRow("Y ignores X") << 120 << 300 << 1 << +AxisY << 1.0 << 5 << 3 << 300.0;

    // Converting to pixels multiplies by the resolution, so 0 gives 0. Converting from pixels
    // divides by it and throws; those rows are in failures_data().
    QTest::newRow("to pixels at 0") << 0 << 0 << 1 << +AxisX << 5.0 << 1 << 3 << 0.0;
    QTest::newRow("pixels pass at 0") << 0 << 0 << 1 << +AxisX << 5.0 << 3 << 3 << 5.0;
    QTest::newRow("characters to pixels at 0") << 0 << 0 << 1 << +AxisX << 5.0 << 4 << 3 << 0.0;
    // Having no axis decides the result before the division by 0 can fail. With an axis the same
    // conversion throws.
    QTest::newRow("to characters at 0, no axis")
        << 0 << 0 << 1 << +AxisAverage << 5.0 << 3 << 4 << 0.0;
}

void tst_ScaleNumeric::deviceTranslate()
{
    QFETCH(int, resolutionX);
    QFETCH(int, resolutionY);
    QFETCH(int, heldUnits);
    QFETCH(int, axis);
    QFETCH(double, amount);
    QFETCH(int, fromUnits);
    QFETCH(int, toUnits);
    QFETCH(double, expected);

    ScaleNumeric converter = converterAt(resolutionX, resolutionY);
    converter.setUnits(heldUnits);
    converter.setValue(12345); // the held amount takes no part
    double result = 0;
    switch (axis) {
    case AxisX:
        result = converter.DeviceTranslateX(amount, fromUnits, toUnits);
        break;
    case AxisY:
        result = converter.DeviceTranslateY(amount, fromUnits, toUnits);
        break;
    case AxisAverage:
        result = converter.DeviceTranslate(amount, fromUnits, toUnits);
        break;
    case AverageAcross:
        result = converter.DeviceTranslate(amount, fromUnits, toUnits, ScaleNumeric::Axis::X);
        break;
    case AverageDown:
        result = converter.DeviceTranslate(amount, fromUnits, toUnits, ScaleNumeric::Axis::Y);
        break;
    }
    // The comparison tolerates a relative difference of about 1 in 10^12, which is why expected
    // values such as 28.3464566929 need their ten decimals.
    QCOMPARE(result, expected);
    QCOMPARE(converter.Value(), 12345.0);
    QCOMPARE(converter.Units(), heldUnits);
}

void tst_ScaleNumeric::averageResolution_data()
{
    QTest::addColumn<int>("resolutionX");
    QTest::addColumn<int>("resolutionY");
    QTest::addColumn<bool>("overflows");
    QTest::addColumn<double>("expected");

    // The average is a whole number with halves going to even: 96.5 becomes 96, 97.5 becomes 98
    // and 95.5 becomes 96.
    QTest::newRow("96 and 97, half to even") << 96 << 97 << false << 96.0;
    QTest::newRow("97 and 98, half to even") << 97 << 98 << false << 98.0;
    QTest::newRow("95 and 96") << 95 << 96 << false << 96.0;
    // The sum is 2147483647, the largest that fits; its half, 1073741823.5, goes to the even
    // 1073741824.
    QTest::newRow("largest sum, halved to even") << kInt32Max - 1 << 1 << false << 1073741824.0;
    // The sum itself has to fit in 32 bits. 2147483648 does not, although half of it would.
    QTest::newRow("sum above 32 bits") << kInt32Max << 1 << true << 0.0;
    QTest::newRow("sum below 32 bits") << kInt32Min << -1 << true << 0.0;
}

void tst_ScaleNumeric::averageResolution()
{
    QFETCH(int, resolutionX);
    QFETCH(int, resolutionY);
    QFETCH(bool, overflows);
    QFETCH(double, expected);

    ScaleNumeric converter = converterAt(resolutionX, resolutionY);
    if (overflows) {
        QVERIFY_THROWS_EXCEPTION(
            units::OverflowError,
            converter.DeviceTranslate(1, ScaleNumeric::Inches, ScaleNumeric::Pixels));
    } else {
        // An inch in pixels without an axis yields the average directly.
        QCOMPARE(converter.DeviceTranslate(1, ScaleNumeric::Inches, ScaleNumeric::Pixels),
                 expected);
    }
}

void tst_ScaleNumeric::asPixels_data()
{
    QTest::addColumn<int>("resolutionX");
    QTest::addColumn<int>("resolutionY");
    QTest::addColumn<int>("heldUnits");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expectedX");
    QTest::addColumn<int>("expectedY");

    // 0.375 points times 96 / 72 are 0.5 pixels, which go to 0. The next two rows give 1.5 and
    // 2.5, and both end at 2.
    QTest::newRow("0.5 pixels to even") << 96 << 96 << 2 << 0.375 << 0 << 0;
    QTest::newRow("1.5 pixels to even") << 96 << 96 << 2 << 1.125 << 2 << 2;
    QTest::newRow("2.5 pixels to even") << 96 << 96 << 2 << 1.875 << 2 << 2;
    QTest::newRow("-0.5 pixels to even") << 96 << 96 << 2 << -0.375 << 0 << 0;
    // No conversion is needed from pixels, yet the result is still rounded, 6.5 to the even 6.
    QTest::newRow("pixels held") << 96 << 96 << 3 << 6.5 << 6 << 6;
    QTest::newRow("an inch along each axis") << 120 << 72 << 1 << 1440.0 << 120 << 72;

    // 2.5 characters become 2 before their size is applied: 240 twips across are 16 pixels and 480
    // down are 32. Without that first rounding they would be 20 and 40.
    QTest::newRow("characters rounded first") << 96 << 96 << 4 << 2.5 << 16 << 32;
    QTest::newRow("characters at 120 x 72") << 120 << 72 << 4 << 3.0 << 30 << 36;
    QTest::newRow("characters at 0") << 0 << 0 << 4 << 3.0 << 0 << 0;

    QTest::newRow("Units 0") << 96 << 96 << 0 << 100.0 << 0 << 0;
    QTest::newRow("Units 9") << 96 << 96 << 9 << 100.0 << 0 << 0;
    QTest::newRow("Units -1") << 96 << 96 << -1 << 100.0 << 0 << 0;
}

void tst_ScaleNumeric::asPixels()
{
    QFETCH(int, resolutionX);
    QFETCH(int, resolutionY);
    QFETCH(int, heldUnits);
    QFETCH(double, value);
    QFETCH(int, expectedX);
    QFETCH(int, expectedY);

    ScaleNumeric converter = converterAt(resolutionX, resolutionY);
    converter.setUnits(heldUnits);
    converter.setValue(value);
    QCOMPARE(converter.AsPixelsX(), expectedX);
    QCOMPARE(converter.AsPixelsY(), expectedY);
    // Rounding the characters while reading must not be written back to the held number.
    QCOMPARE(converter.Value(), value);
}

void tst_ScaleNumeric::setAsPixels_data()
{
    QTest::addColumn<int>("heldUnits");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<double>("expectedX");
    QTest::addColumn<double>("expectedY");

    // 96 x 96 throughout.
    QTest::newRow("12.5 characters to even") << 4 << 100 << 12.0 << 6.0;
    // 60 pixels are 900 twips: 7.5 characters across go to the even 8, and 3.75 down go to 4.
    QTest::newRow("7.5 characters to even") << 4 << 60 << 8.0 << 4.0;
    QTest::newRow("negative characters") << 4 << -60 << -8.0 << -4.0;
    QTest::newRow("twips") << 1 << 100 << 1500.0 << 1500.0;
    // 1 pixel is 72 / 96 of a point. Only characters are rounded when pixels are set.
    QTest::newRow("points, not rounded") << 2 << 1 << 0.75 << 0.75;
    QTest::newRow("pixels") << 3 << 100 << 100.0 << 100.0;
    // With no valid unit the setter does not leave the 42 that setAsPixels() stored; it replaces
    // it with 0.
    QTest::newRow("Units 0") << 0 << 100 << 0.0 << 0.0;
    QTest::newRow("Units 9") << 9 << 100 << 0.0 << 0.0;
}

void tst_ScaleNumeric::setAsPixels()
{
    QFETCH(int, heldUnits);
    QFETCH(int, pixels);
    QFETCH(double, expectedX);
    QFETCH(double, expectedY);

    ScaleNumeric converter;
    converter.setUnits(heldUnits);
    converter.setValue(42);
    converter.setAsPixelsX(pixels);
    QCOMPARE(converter.Value(), expectedX);
    // Restored so that the Y check cannot pass on the number the X setter left behind.
    converter.setValue(42);
    converter.setAsPixelsY(pixels);
    QCOMPARE(converter.Value(), expectedY);
    QCOMPARE(converter.Units(), heldUnits);
}

void tst_ScaleNumeric::failures_data()
{
    QTest::addColumn<int>("resolution");
    QTest::addColumn<int>("heldUnits");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("operation");
    QTest::addColumn<double>("argument"); // the pixels to set, or the amount to translate
    // The Get and Set rows fill both unit columns with 0, since those calls take no units; the Get
    // rows do the same with the argument.
    QTest::addColumn<int>("fromUnits");
    QTest::addColumn<int>("toUnits");
    QTest::addColumn<bool>("overflow"); // OverflowError, else ArithmeticError

    const double huge = std::numeric_limits<double>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Division by a resolution of 0, and 0 / 0.
    QTest::newRow("twips from pixels at 0")
        << 0 << 1 << 1.0 << +TranslateX << 5.0 << 1 << 2 << false;
    // 0 / 0 is NaN, not infinity, and has to be reported as the same ArithmeticError.
    QTest::newRow("0 / 0") << 0 << 1 << 1.0 << +TranslateY << 0.0 << 3 << 2 << false;
    QTest::newRow("average of 0") << 0 << 1 << 1.0 << +Translate << 5.0 << 3 << 5 << false;
    QTest::newRow("set twips at 0") << 0 << 1 << 1.0 << +SetX << 100.0 << 0 << 0 << false;
    QTest::newRow("set 0 pixels at 0") << 0 << 1 << 1.0 << +SetY << 0.0 << 0 << 0 << false;
    // Reading characters at a resolution of 0 gives 0, but setting them from pixels divides by it
    // and throws.
    QTest::newRow("set characters at 0") << 0 << 4 << 1.0 << +SetX << 100.0 << 0 << 0 << false;
    QTest::newRow("to characters at 0")
        << 0 << 1 << 1.0 << +TranslateAcross << 5.0 << 3 << 4 << false;

    // Results beyond the double range, and amounts that are no number.
    QTest::newRow("huge inches to pixels")
        << 96 << 1 << 1.0 << +TranslateX << huge << 5 << 3 << false;
    // Pixels to twips at 96 multiply by 15, which takes the largest double out of range.
    QTest::newRow("huge pixels to twips")
        << 96 << 1 << 1.0 << +TranslateY << huge << 3 << 1 << false;
    QTest::newRow("NaN amount") << 96 << 1 << 1.0 << +Translate << nan << 1 << 2 << false;
    QTest::newRow("huge characters down")
        << 96 << 1 << 1.0 << +TranslateY << huge << 4 << 2 << false;
    QTest::newRow("NaN characters") << 96 << 1 << 1.0 << +TranslateAcross << nan << 4 << 2 << false;
    // ArithmeticError, not OverflowError: a result that is no number has to be caught ahead of the
    // check for 32 bits.
    QTest::newRow("NaN held") << 96 << 5 << nan << +GetX << 0.0 << 0 << 0 << false;

    // Beyond 32 bits.
    QTest::newRow("pixels beyond 32 bits") << 96 << 5 << 1e10 << +GetX << 0.0 << 0 << 0 << true;
    QTest::newRow("negative pixels beyond") << 96 << 5 << -1e10 << +GetY << 0.0 << 0 << 0 << true;
    QTest::newRow("characters beyond 32 bits") << 96 << 4 << 1e10 << +GetX << 0.0 << 0 << 0 << true;
    // 17895698 times 120 is 2147483760 twips, just past 2147483647, while one character fewer
    // would fit. The pixels would be only 143165584, so it is the product in twips that must fit
    // in 32 bits.
    QTest::newRow("characters times 120")
        << 96 << 4 << 17895698.0 << +GetX << 0.0 << 0 << 0 << true;
    // The same product of 2147483760, reached with half as many characters because each is 240
    // twips down.
    QTest::newRow("characters times 240") << 96 << 4 << 8947849.0 << +GetY << 0.0 << 0 << 0 << true;
}

void tst_ScaleNumeric::failures()
{
    QFETCH(int, resolution);
    QFETCH(int, heldUnits);
    QFETCH(double, value);
    QFETCH(int, operation);
    QFETCH(double, argument);
    QFETCH(int, fromUnits);
    QFETCH(int, toUnits);
    QFETCH(bool, overflow);

    ScaleNumeric converter = converterAt(resolution, resolution);
    converter.setUnits(heldUnits);
    converter.setValue(value);

    // One lambda serves both exception checks below; it drops the results, since only the
    // exception type matters.
    auto run = [&] {
        switch (operation) {
        case GetX:
            converter.AsPixelsX();
            break;
        case GetY:
            converter.AsPixelsY();
            break;
        case SetX:
            // The cast loses nothing, as the Set rows pass only 0 and 100.
            converter.setAsPixelsX(static_cast<std::int32_t>(argument));
            break;
        case SetY:
            converter.setAsPixelsY(static_cast<std::int32_t>(argument));
            break;
        case TranslateX:
            converter.DeviceTranslateX(argument, fromUnits, toUnits);
            break;
        case TranslateY:
            converter.DeviceTranslateY(argument, fromUnits, toUnits);
            break;
        case Translate:
            converter.DeviceTranslate(argument, fromUnits, toUnits);
            break;
        case TranslateAcross:
            converter.DeviceTranslate(argument, fromUnits, toUnits, ScaleNumeric::Axis::X);
            break;
        }
    };
    if (overflow) {
        QVERIFY_THROWS_EXCEPTION(units::OverflowError, run());
    } else {
        QVERIFY_THROWS_EXCEPTION(units::ArithmeticError, run());
    }

    // No field changed.
    QVERIFY(converter.Value() == value || (std::isnan(value) && std::isnan(converter.Value())));
    QCOMPARE(converter.Units(), heldUnits);
    QCOMPARE(converter.Device(), 0);
    // The converter must still work after the failure. Pixels held as pixels need no resolution,
    // so 10 comes back even in the rows at 0.
    converter.setUnits(ScaleNumeric::Pixels);
    converter.setValue(10);
    QCOMPARE(converter.AsPixelsX(), 10);
    // Reads the stored resolution back by multiplying, which works at 0 as well.
    QCOMPARE(converter.DeviceTranslateX(1, ScaleNumeric::Inches, ScaleNumeric::Pixels),
             static_cast<double>(resolution));
}

QTEST_GUILESS_MAIN(tst_ScaleNumeric)
#include "tst_scalenumeric.moc"
