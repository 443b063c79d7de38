// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "batch/Operation.h"
#include "batch/RunInputs.h"
#include "units/ScaleNumeric.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace automation {
class PageExtent;
}

namespace batch {

// A field placed so that it reaches past its page, which Placement::place refuses.
class OffPage : public std::range_error {
public:
    // across: the field leaves the page's width (else its height), spanning low to high there;
    // the page is pageWidth by pageHeight points; widenedWidth is the width (across) or height
    // the field took for its text, 0 when it keeps the operation's own.
    OffPage(bool across, double low, double high, double pageWidth, double pageHeight,
            double widenedWidth);
    // The check's message on the 1-based page: "Check X Amount: the field would reach past
    // page 1, which is 612 by 792 points (it would run from 700 to 775 points across the page)",
    // "Check Y Amount: ..." when it leaves the page's height.
    std::string checkMessage(int pageNumber) const;

private:
    static std::string describe(const std::string& page, bool across, double low, double high,
                                double pageWidth, double pageHeight, double widenedWidth);

    bool m_across;
    double m_low;
    double m_high;
    double m_pageWidth;
    double m_pageHeight;
    double m_widenedWidth;
};

// Where the field of each page goes. Holds the one unit converter of its owner, made on the
// first conversion, and the placement values of the last page placed (they start at zero and
// keep their last values after a run).
//
// Coordinates are the page's: origin at its lower-left corner, y upwards, in points.
class Placement {
public:
    // Makes the converter on first use; it decides the resolution that "Pixels" stands for.
    using ConverterFactory = std::function<std::unique_ptr<units::ScaleNumeric>()>;

    explicit Placement(ConverterFactory makeConverter);
    ~Placement();
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

    // amount converted from the unit code fromUnits to toUnits with the converter's
    // DeviceTranslate (the run always converts to 2, points); along says whether a character
    // counts across (X) or down (Y). Makes the converter on its first call. Arithmetic failures of
    // the converter propagate.
    double ConvertToPoints(double amount, std::int32_t fromUnits, std::int32_t toUnits,
                           units::ScaleNumeric::Axis along = units::ScaleNumeric::Axis::X);

    // Releases the converter; the next conversion makes a new one (the window does this when it
    // unloads).
    void releaseConverter();
    bool hasConverter() const { return m_converter != nullptr; }

    // Places the field of operation, of the operation's size, on a page of size pageSize, reading
    // the amounts, units and directions of inputs: updates OffsetX, FactorX, the left and right of
    // FieldRect, then OffsetY, FactorY, the top and bottom. Throws units::ConversionError for an
    // amount that is not a number as a whole, units::OverflowError for a page side beyond 32,767
    // points, OffPage, std::invalid_argument for a direction code other than 0, 1, 2, and
    // whatever the converter or pageSize throw. The message names the amount or the side; the
    // caller adds the page. Members already written keep their values.
    //
    // text is the room the run's texts need (Fields::FieldWidthFor, FieldHeightFor), 0 for none.
    // The operation's sizes are the least a field gets; when the text needs more, the field
    // takes fieldWidth(...) or fieldHeight(...) instead and grows away from the edge it is
    // measured from: to the right from the left edge, to the left from the right edge, up from
    // the bottom, down from the top, on both sides when centred, so that the amount still
    // measures the distance to that edge. A field that does not lie wholly within the page, as
    // placed or as grown, throws OffPage: across before FieldRect changes, up and down before its
    // top and bottom do.
    void place(const Operation& operation, const automation::PageExtent& pageSize,
               const RunInputs& inputs, TextExtent text = {});

    // The width of the field of operation placed with factorX (0, 0.5 or 1) for a text that
    // needs textWidth: the operation's width (edgeWidth from an edge, twice centreHalfWidth
    // centred), or textWidth rounded up to a whole point when that is wider.
    static double fieldWidth(const Operation& operation, float factorX, double textWidth);
    // Whether fieldWidth is wider than the operation's own width.
    static bool widened(const Operation& operation, float factorX, double textWidth);
    // The height of the field placed with factorY for a text that needs textHeight, as
    // fieldWidth: edgeHeight from an edge, twice centreHalfHeight centred, or textHeight rounded
    // up to a whole point when that is higher.
    static double fieldHeight(const Operation& operation, float factorY, double textHeight);
    // Whether fieldHeight is higher than the operation's own height.
    static bool heightened(const Operation& operation, float factorY, double textHeight);

    // FieldRect as AddField takes it: left, top, right, bottom in single precision, unsorted
    // (from the left edge left > right; from the top edge top < bottom).
    std::array<float, 4> fieldRectSingle() const;

    double OffsetX = 0;
    double OffsetY = 0;
    float FactorX = 0;
    float FactorY = 0;
    std::array<double, 4> FieldRect{}; // left, top, right, bottom

    // The factor of a direction code: 0 gives 0, 1 gives 1, 2 gives 0.5. Any other code throws
    // std::invalid_argument.
    static float factorOf(std::int32_t directionCode);
    static constexpr std::int32_t kPoints = 2;

private:
    ConverterFactory m_makeConverter;
    std::unique_ptr<units::ScaleNumeric> m_converter;
};

} // namespace batch
