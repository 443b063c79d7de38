// SPDX-License-Identifier: Apache-2.0
#include "batch/Placement.h"

#include "automation/Viewer.h"
#include "units/Numbers.h"
#include "units/ScaleNumeric.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace batch {

namespace {

// Which axis is being placed, for the messages.
struct Axis {
    const char* amountName;          // "X amount"
    const char* sideName;            // "wider"
    units::ScaleNumeric::Axis along; // how a character counts
};

double amountOf(const std::string& text, const Axis& axis)
{
    try {
        return units::toNumber(text);
    } catch (const units::ConversionError&) {
        throw units::ConversionError(std::string(axis.amountName) + " is not a number: \"" + text +
                                     "\"");
    }
}

float sideOf(double side, const Axis& axis)
{
    try {
        return static_cast<float>(units::toInt16(side));
    } catch (const units::OverflowError&) {
        throw units::OverflowError(std::string("the page is ") + axis.sideName +
                                   " than 32,767 points");
    }
}

// The two coordinates of one axis: the first is left or top, the second right or bottom. The
// case is chosen by exact comparison of the factor with 0, then 0.5, then 1, so a field placed
// from the left or centred has left > right, and one placed from the top has top < bottom.
// edge is the field's size placed from an edge, halfCentre half its size centred.
std::pair<double, double> span(float side, float factor, double offset, double edge,
                               double halfCentre)
{
    const double origin = static_cast<double>(side) * static_cast<double>(factor);
    if (factor == 0.0f) {
        return {origin + (offset + edge), origin + offset};
    }
    if (factor == 0.5f) {
        return {origin + halfCentre, origin - halfCentre};
    }
    return {origin - (offset + edge), origin - offset}; // factorOf gives only 0, 0.5 and 1
}

// A number of points as the messages give it: to two decimals at most, or in three digits
// when huge; in any locale.
std::string pointsText(double points)
{
    char text[64];
    const bool huge = !(std::fabs(points) < 1e15);
    const auto written =
        huge ? std::to_chars(text, text + sizeof text, points, std::chars_format::general, 3)
             : std::to_chars(text, text + sizeof text, points, std::chars_format::fixed, 2);
    std::string shown(text, written.ptr);
    if (!huge) {
        shown.erase(shown.find_last_not_of('0') + 1);
        if (shown.back() == '.') {
            shown.pop_back();
        }
    }
    return shown == "-0" ? "0" : shown;
}

} // namespace

OffPage::OffPage(bool across, double low, double high, double pageWidth, double pageHeight,
                 double widenedWidth)
    : std::range_error(
          describe("the page", across, low, high, pageWidth, pageHeight, widenedWidth)),
      m_across(across), m_low(low), m_high(high), m_pageWidth(pageWidth), m_pageHeight(pageHeight),
      m_widenedWidth(widenedWidth)
{
}

std::string OffPage::checkMessage(int pageNumber) const
{
    return std::string(m_across ? "Check X Amount: " : "Check Y Amount: ") +
           describe("page " + std::to_string(pageNumber), m_across, m_low, m_high, m_pageWidth,
                    m_pageHeight, m_widenedWidth);
}

std::string OffPage::describe(const std::string& page, bool across, double low, double high,
                              double pageWidth, double pageHeight, double widenedWidth)
{
    const std::string field =
        widenedWidth > 0 ? "the field, " + pointsText(widenedWidth) +
                               (across ? " points wide" : " points high") + " for its text,"
                         : "the field";
    return field + " would reach past " + page + ", which is " + pointsText(pageWidth) + " by " +
           pointsText(pageHeight) + " points (it would run from " + pointsText(low) + " to " +
           pointsText(high) + " points " + (across ? "across" : "up") + " the page)";
}

Placement::Placement(ConverterFactory makeConverter) : m_makeConverter(std::move(makeConverter)) {}

Placement::~Placement() = default;

double Placement::ConvertToPoints(double amount, std::int32_t fromUnits, std::int32_t toUnits,
                                  units::ScaleNumeric::Axis along)
{
    if (!m_converter) {
        m_converter = m_makeConverter ? m_makeConverter() : std::make_unique<units::ScaleNumeric>();
    }
    return m_converter->DeviceTranslate(amount, fromUnits, toUnits, along);
}

void Placement::releaseConverter()
{
    m_converter.reset();
}

float Placement::factorOf(std::int32_t directionCode)
{
    switch (directionCode) {
    case 0:
        return 0.0f;
    case 1:
        return 1.0f;
    case 2:
        return 0.5f;
    default:
        throw std::invalid_argument("the direction code " + std::to_string(directionCode) +
                                    " is not known");
    }
}

void Placement::place(const Operation& operation, const automation::PageExtent& pageSize,
                      const RunInputs& inputs, TextExtent text)
{
    static constexpr Axis x{"X amount", "wider", units::ScaleNumeric::Axis::X};
    static constexpr Axis y{"Y amount", "higher", units::ScaleNumeric::Axis::Y};

    // The converter's own message says what failed, not which amount: name it in front.
    auto toPoints = [this](const std::string& text, std::int32_t unit, const Axis& axis) {
        const double amount = amountOf(text, axis);
        try {
            return ConvertToPoints(amount, unit, kPoints, axis.along);
        } catch (const units::ArithmeticError& error) {
            throw units::ArithmeticError(std::string(axis.amountName) + " \"" + text +
                                         "\" cannot be converted to points: " + error.what());
        }
    };

    OffsetX = toPoints(inputs.xAmountText, inputs.xUnits.itemData, x);
    FactorX = factorOf(inputs.xDirection.itemData);
    const float width = sideOf(pageSize.x(), x);
    double edgeWidth = operation.edgeWidth;
    double centreHalfWidth = operation.centreHalfWidth;
    const bool wider = widened(operation, FactorX, text.width);
    if (wider) {
        edgeWidth = fieldWidth(operation, FactorX, text.width);
        centreHalfWidth = edgeWidth / 2;
    }
    const auto [left, right] = span(width, FactorX, OffsetX, edgeWidth, centreHalfWidth);
    // A field that leaves the page, in part or whole, shows cut or not at all: whether the amount
    // puts it there or its growth for its text does. On the page, its corners fit the single
    // precision that AddField takes.
    const double pageHeight = pageSize.y();
    if (!(std::min(left, right) >= 0 && std::max(left, right) <= width)) {
        throw OffPage(true, std::min(left, right), std::max(left, right), width, pageHeight,
                      wider ? edgeWidth : 0);
    }
    FieldRect[0] = left;
    FieldRect[2] = right;

    OffsetY = toPoints(inputs.yAmountText, inputs.yUnits.itemData, y);
    FactorY = factorOf(inputs.yDirection.itemData);
    const float height = sideOf(pageHeight, y);
    double edgeHeight = operation.edgeHeight;
    double centreHalfHeight = operation.centreHalfHeight;
    const bool higher = heightened(operation, FactorY, text.height);
    if (higher) {
        edgeHeight = fieldHeight(operation, FactorY, text.height);
        centreHalfHeight = edgeHeight / 2;
    }
    const auto [top, bottom] = span(height, FactorY, OffsetY, edgeHeight, centreHalfHeight);
    if (!(std::min(top, bottom) >= 0 && std::max(top, bottom) <= height)) {
        throw OffPage(false, std::min(top, bottom), std::max(top, bottom), width, height,
                      higher ? edgeHeight : 0);
    }
    FieldRect[1] = top;
    FieldRect[3] = bottom;
}

double Placement::fieldWidth(const Operation& operation, float factorX, double textWidth)
{
    const double own = factorX == 0.5f ? 2 * operation.centreHalfWidth : operation.edgeWidth;
    // Whole points: a tidy rectangle, and room for the rounding of the corners to single
    // precision.
    const double needed = std::isfinite(textWidth) ? std::ceil(textWidth) : 0;
    return std::max(own, needed);
}

bool Placement::widened(const Operation& operation, float factorX, double textWidth)
{
    const double own = factorX == 0.5f ? 2 * operation.centreHalfWidth : operation.edgeWidth;
    return fieldWidth(operation, factorX, textWidth) > own;
}

double Placement::fieldHeight(const Operation& operation, float factorY, double textHeight)
{
    const double own = factorY == 0.5f ? 2 * operation.centreHalfHeight : operation.edgeHeight;
    const double needed = std::isfinite(textHeight) ? std::ceil(textHeight) : 0;
    return std::max(own, needed);
}

bool Placement::heightened(const Operation& operation, float factorY, double textHeight)
{
    const double own = factorY == 0.5f ? 2 * operation.centreHalfHeight : operation.edgeHeight;
    return fieldHeight(operation, factorY, textHeight) > own;
}

std::array<float, 4> Placement::fieldRectSingle() const
{
    return {static_cast<float>(FieldRect[0]), static_cast<float>(FieldRect[1]),
            static_cast<float>(FieldRect[2]), static_cast<float>(FieldRect[3])};
}

} // namespace batch
