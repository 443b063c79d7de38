// SPDX-License-Identifier: Apache-2.0
#include "units/ScaleNumeric.h"

#include <cmath>
#include <limits>
#include <utility>

namespace units {

namespace {

// Converts distances between units by turning an amount into device pixels with ToPixels and those
// pixels into the target unit with FromPixels; Translate chains the two. The AsPixels readers and
// setters do one half of that trip for the held value, with a separate whole-character route when
// its unit is Characters. The conversions share the resolutions that RefreshResolution stored
// last, so the constructor and setDevice call it before any conversion can rely on them. The
// helpers checked, divide and product32 turn failed arithmetic into exceptions before a result
// reaches a field.
constexpr double kTwipsPerInch = 1440;
constexpr double kPointsPerInch = 72;
constexpr double kMillimetersPerInch = 25.4;
constexpr double kHiMetricPerInch = 2540;
// At 96 pixels per inch a character comes to 8 pixels across (120 / 1440 * 96) and 16 down (240 /
// 1440 * 96).
constexpr std::int32_t kTwipsPerCharacterX = 120;
constexpr std::int32_t kTwipsPerCharacterY = 240;

// The floating-point result of a conversion, tested as the processor's exception flags would
// be: NaN comes from an invalid operation, an infinity from an overflow (or from a division by
// zero, which divide() reports first with its own message).
double checked(double result)
{
    // An amount that was NaN or infinite from the start ends here too, except in Pixels, which
    // ToPixels and FromPixels return without this test.
    if (std::isnan(result)) {
        throw ArithmeticError("Arithmetic error: invalid operation");
    }
    if (std::isinf(result)) {
        throw ArithmeticError("Arithmetic error: result beyond the range of a double");
    }
    return result;
}

// numerator / denominator, where a zero denominator fails instead of giving an infinity or NaN.
double divide(double numerator, double denominator)
{
    if (denominator == 0) {
        // NaN over 0 counts as invalid, like 0 / 0; any other numerator, infinity included, is
        // reported as a division by zero.
        if (numerator == 0 || std::isnan(numerator)) {
            throw ArithmeticError("Arithmetic error: invalid operation (0 / 0)");
        }
        throw ArithmeticError("Arithmetic error: division by zero");
    }
    return numerator / denominator;
}

// count * factor as a 32-bit integer.
std::int32_t product32(std::int32_t count, std::int32_t factor)
{
    // Widened before multiplying, because a 32-bit signed overflow would be undefined and could
    // not be tested afterwards.
    std::int64_t product = std::int64_t{count} * factor;
    if (product < std::numeric_limits<std::int32_t>::min() ||
        product > std::numeric_limits<std::int32_t>::max()) {
        throw OverflowError("Overflow: " + std::to_string(count) + " times " +
                            std::to_string(factor) + " does not fit a 32-bit integer");
    }
    return static_cast<std::int32_t>(product);
}

} // namespace

// Without a source a FixedResolution takes its place, so m_source is never null and
// RefreshResolution can call it untested. If the source throws, no converter is constructed.
ScaleNumeric::ScaleNumeric(std::shared_ptr<const ResolutionSource> source)
    : m_source(source ? std::move(source) : std::make_shared<const FixedResolution>())
{
    RefreshResolution();
    m_units = Twips;
}

void ScaleNumeric::setDevice(DeviceHandle vData)
{
    // The new handle has to be in m_device before the refresh, which reads it from there; the
    // catch block puts the old one back.
    DeviceHandle previous = std::exchange(m_device, vData);
    try {
        RefreshResolution();
    } catch (...) {
        m_device = previous;
        throw;
    }
}

std::int32_t ScaleNumeric::AsPixelsX() const
{
    // Rounding comes before scaling: 2.5 characters count as 2 and give 16 pixels at 96 per inch,
    // while DeviceTranslateX would give 20.
    if (m_units == Characters) {
        return CharsToPixelsX(toInt32(m_value), m_resolutionX);
    }
    return toInt32(ToPixels(m_value, m_resolutionX, CurrentUnits, kTwipsPerCharacterX));
}

void ScaleNumeric::setAsPixelsX(std::int32_t vData)
{
    // In Characters the count may not read back: 12 pixels at 96 per inch are 1.5 characters,
    // stored as 2, which AsPixelsX gives as 16. With an unknown unit code, 0 is stored.
    double value = m_units == Characters
                       ? PixelsToCharsX(vData, m_resolutionX)
                       : FromPixels(vData, m_resolutionX, CurrentUnits, kTwipsPerCharacterX);
    m_value = value;
}

std::int32_t ScaleNumeric::AsPixelsY() const
{
    if (m_units == Characters) {
        return CharsToPixelsY(toInt32(m_value), m_resolutionY);
    }
    return toInt32(ToPixels(m_value, m_resolutionY, CurrentUnits, kTwipsPerCharacterY));
}

void ScaleNumeric::setAsPixelsY(std::int32_t vData)
{
    // Down the page, 24 pixels at 96 per inch are 1.5 characters, stored as 2 and read back as 32
    // pixels.
    double value = m_units == Characters
                       ? PixelsToCharsY(vData, m_resolutionY)
                       : FromPixels(vData, m_resolutionY, CurrentUnits, kTwipsPerCharacterY);
    m_value = value;
}

double ScaleNumeric::DeviceTranslateX(double Value, std::int32_t FromUnits,
                                      std::int32_t ToUnits) const
{
    return Translate(Value, m_resolutionX, FromUnits, ToUnits, kTwipsPerCharacterX);
}

double ScaleNumeric::DeviceTranslateY(double Value, std::int32_t FromUnits,
                                      std::int32_t ToUnits) const
{
    return Translate(Value, m_resolutionY, FromUnits, ToUnits, kTwipsPerCharacterY);
}

double ScaleNumeric::DeviceTranslate(double Value, std::int32_t FromUnits, std::int32_t ToUnits,
                                     Axis along) const
{
    // The average is worked out first, so its overflow is thrown even for units that need no
    // resolution, such as Pixels to Pixels.
    return Translate(Value, averageResolution(), FromUnits, ToUnits,
                     along == Axis::X ? kTwipsPerCharacterX : kTwipsPerCharacterY);
}

double ScaleNumeric::DeviceTranslate(double Value, std::int32_t FromUnits,
                                     std::int32_t ToUnits) const
{
    return Translate(Value, averageResolution(), FromUnits, ToUnits, 0);
}

// One inch at 96 per inch becomes 96 pixels, then 25.4 millimeters. The resolution cancels out
// between physical units but still must not be 0: ToPixels would give 0 and divide() would reject
// 0 / 0.
double ScaleNumeric::Translate(double amount, std::int32_t resolution, std::int32_t fromUnits,
                               std::int32_t toUnits, std::int32_t twipsPerCharacter) const
{
    // The pixels stay unrounded so that a conversion between two physical units loses nothing.
    double pixels = ToPixels(amount, resolution, fromUnits, twipsPerCharacter);
    return FromPixels(pixels, resolution, toUnits, twipsPerCharacter);
}

double ScaleNumeric::FromPixels(double pixels, std::int32_t resolution, std::int32_t unit,
                                std::int32_t twipsPerCharacter) const
{
    // Replaced once only: if m_units itself holds 0 or an unknown code, the switch falls to its
    // default and gives 0.
    if (unit == CurrentUnits) {
        unit = m_units;
    }
    double r = resolution;
    switch (unit) {
    case Twips:
        return checked(divide(pixels, r) * kTwipsPerInch);
    case Points:
        return checked(divide(pixels, r) * kPointsPerInch);
    case Pixels:
        return pixels;
    case Characters:
        // Returns before both divisions, so neither a character size of 0 nor a resolution of 0
        // matters here.
        if (twipsPerCharacter == 0) {
            return 0;
        }
        return checked((divide(pixels, r) * kTwipsPerInch) / twipsPerCharacter);
    case Inches:
        return checked(divide(pixels, r));
    case Millimeters:
        return checked(divide(pixels, r) * kMillimetersPerInch);
    case Centimeters:
        return checked(divide(pixels, r) * (kMillimetersPerInch / 10));
    case HiMetric:
        return checked(divide(pixels, r) * kHiMetricPerInch);
    default:
        return 0;
    }
}

double ScaleNumeric::ToPixels(double amount, std::int32_t resolution, std::int32_t unit,
                              std::int32_t twipsPerCharacter) const
{
    if (unit == CurrentUnits) {
        unit = m_units;
    }
    double r = resolution;
    switch (unit) {
    case Twips:
        return checked((amount / kTwipsPerInch) * r);
    case Points:
        return checked((amount / kPointsPerInch) * r);
    case Pixels:
        return amount;
    case Characters:
        if (twipsPerCharacter == 0) {
            return 0;
        }
        return checked(((amount * twipsPerCharacter) / kTwipsPerInch) * r);
    case Inches:
        return checked(r * amount);
    case Millimeters:
        return checked((amount / kMillimetersPerInch) * r);
    case Centimeters:
        return checked((amount / (kMillimetersPerInch / 10)) * r);
    case HiMetric:
        return checked((amount / kHiMetricPerInch) * r);
    default:
        return 0;
    }
}

// The twips must fit 32 bits even where the pixels would: 17895698 characters are 2147483760 twips
// and fail, though at 96 per inch they make only 143165584 pixels.
std::int32_t ScaleNumeric::CharsToPixelsX(std::int32_t characters, std::int32_t resolution)
{
    double twips = product32(characters, kTwipsPerCharacterX);
    return toInt32(checked((twips / kTwipsPerInch) * resolution));
}

std::int32_t ScaleNumeric::PixelsToCharsX(std::int32_t pixels, std::int32_t resolution)
{
    // divide() takes doubles, so the fraction survives until the final rounding: 12 / 96 is 0.125,
    // not 0.
    return toInt32(checked((divide(pixels, resolution) * kTwipsPerInch) / kTwipsPerCharacterX));
}

std::int32_t ScaleNumeric::CharsToPixelsY(std::int32_t characters, std::int32_t resolution)
{
    double twips = product32(characters, kTwipsPerCharacterY);
    return toInt32(checked((twips / kTwipsPerInch) * resolution));
}

std::int32_t ScaleNumeric::PixelsToCharsY(std::int32_t pixels, std::int32_t resolution)
{
    return toInt32(checked((divide(pixels, resolution) * kTwipsPerInch) / kTwipsPerCharacterY));
}

// Needs m_source and m_device already set. The values are stored unchecked; a resolution of 0
// shows up later, in divide().
void ScaleNumeric::RefreshResolution()
{
    // One call for both axes, stored together, so that a throwing source leaves both as they were.
    Resolution resolution = m_source->resolution(m_device);
    m_resolutionX = resolution.x;
    m_resolutionY = resolution.y;
}

std::int32_t ScaleNumeric::averageResolution() const
{
    std::int64_t total = std::int64_t{m_resolutionY} + m_resolutionX;
    // The sum is tested, not the average: two resolutions of 2000000000 fail although their
    // average would fit.
    if (total < std::numeric_limits<std::int32_t>::min() ||
        total > std::numeric_limits<std::int32_t>::max()) {
        throw OverflowError("Overflow: the resolutions " + std::to_string(m_resolutionY) + " and " +
                            std::to_string(m_resolutionX) + " add up beyond a 32-bit integer");
    }
    // Halved as a double to keep the .5 for toInt32: 97 and 98 give 97.5 and so 98, where integer
    // division would give 97.
    return toInt32(checked(static_cast<double>(total) / 2));
}

} // namespace units
