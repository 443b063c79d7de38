// SPDX-License-Identifier: Apache-2.0
#pragma once

// ScaleNumeric: distances in eight measurement units, converted by way of device pixels at a
// device's resolution (by default the screen's).

#include "units/Numbers.h"
#include "units/ResolutionSource.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace units {

// A conversion whose floating-point arithmetic fails: a division by a resolution of 0, an
// invalid operation such as 0 / 0, or a result beyond the double range. A result that does not
// fit a 32-bit integer is an OverflowError (units/Numbers.h) instead.
class ArithmeticError : public std::runtime_error {
public:
    explicit ArithmeticError(const std::string& message) : std::runtime_error(message) {}
};

// Holds one amount, Value, in a unit, Units, and gives or takes it as whole pixels along either
// axis; converts any amount between units along either axis or at the average resolution.
//
// Unit codes are 32-bit integers: the named ones below are the rows of the window's units lists.
// As the source or target of a conversion, 0 stands for the current Units. Any other code
// (negative, above 8) is no error and converts to 0.
//
// A character is 120 twips wide and 240 twips high, so an amount in Characters needs an axis:
// the X operations count it across, the Y operations down, and DeviceTranslate counts it along
// the axis it is given. DeviceTranslate without an axis converts Characters to 0.
//
// Failures throw ArithmeticError or OverflowError, both std::runtime_error, and change no field.
//
// The resolutions are read from the ResolutionSource at construction and whenever Device is set,
// and kept as returned, 0 included: at a resolution of 0 a conversion to pixels gives 0 and one
// from pixels into a unit other than Pixels fails (into Characters without an axis it gives 0).
class ScaleNumeric {
public:
    enum Unit : std::int32_t {
        CurrentUnits = 0,
        Twips = 1,
        Points = 2,
        Pixels = 3,
        Characters = 4,
        Inches = 5,
        Millimeters = 6,
        Centimeters = 7,
        HiMetric = 8,
    };

    // The axis along which DeviceTranslate counts an amount in Characters.
    enum class Axis { X, Y };

    // Reads the screen's resolution from source (96 x 96 when none is given). Value 0, Units
    // Twips, Device 0. The source is shared so that it outlives every converter using it.
    explicit ScaleNumeric(std::shared_ptr<const ResolutionSource> source = nullptr);

    // The held amount, in Units.
    double Value() const { return m_value; }
    void setValue(double vData) { m_value = vData; }

    // The device whose resolution is used, 0 for the screen. Setting it, even to the handle
    // already held, reads both resolutions again from the source; if the source throws, the
    // old handle and resolutions stay.
    DeviceHandle Device() const { return m_device; }
    void setDevice(DeviceHandle vData);

    // The unit code of Value. Not validated, and setting it converts nothing: Value keeps its
    // number and is read in the new unit.
    std::int32_t Units() const { return m_units; }
    void setUnits(std::int32_t vData) { m_units = vData; }

    // Value as whole pixels along the horizontal axis, nearest, halves to even. In Characters,
    // Value is first rounded to whole characters. Throws OverflowError when the pixels, or the
    // characters, do not fit a 32-bit integer, ArithmeticError when the arithmetic fails.
    std::int32_t AsPixelsX() const;
    // Sets Value from a horizontal pixel count: in Characters a whole number of characters
    // (halves to even), in any other unit the exact amount. Throws as AsPixelsX; Value is
    // written only once the conversion has succeeded.
    void setAsPixelsX(std::int32_t vData);

    // The same along the vertical axis.
    std::int32_t AsPixelsY() const;
    void setAsPixelsY(std::int32_t vData);

    // Value converted from FromUnits to ToUnits at the horizontal resolution, by way of
    // unrounded pixels, characters counted across (unrounded too: 2.5 characters are 300
    // twips). Value here is the argument, not the held amount; no field changes.
    double DeviceTranslateX(double Value, std::int32_t FromUnits, std::int32_t ToUnits) const;
    // The same at the vertical resolution, characters counted down.
    double DeviceTranslateY(double Value, std::int32_t FromUnits, std::int32_t ToUnits) const;
    // The same at the average of the two resolutions, rounded to a whole number, halves to
    // even (96 and 97 give 96, 97 and 98 give 98), characters counted along the axis given.
    // Throws OverflowError when the two resolutions add up beyond a 32-bit integer.
    double DeviceTranslate(double Value, std::int32_t FromUnits, std::int32_t ToUnits,
                           Axis along) const;
    // The same with no axis: an amount from or to Characters converts to 0.
    double DeviceTranslate(double Value, std::int32_t FromUnits, std::int32_t ToUnits) const;

private:
    // The amount in the given unit of a number of pixels; code 0 stands for Units. A character
    // counts twipsPerCharacter, and with 0 Characters gives 0.
    double FromPixels(double pixels, std::int32_t resolution, std::int32_t unit,
                      std::int32_t twipsPerCharacter) const;
    // The unrounded number of pixels of an amount in the given unit; code 0 stands for Units.
    // Characters as in FromPixels.
    double ToPixels(double amount, std::int32_t resolution, std::int32_t unit,
                    std::int32_t twipsPerCharacter) const;
    // amount by way of unrounded pixels at one resolution.
    double Translate(double amount, std::int32_t resolution, std::int32_t fromUnits,
                     std::int32_t toUnits, std::int32_t twipsPerCharacter) const;
    static std::int32_t CharsToPixelsX(std::int32_t characters, std::int32_t resolution);
    static std::int32_t PixelsToCharsX(std::int32_t pixels, std::int32_t resolution);
    static std::int32_t CharsToPixelsY(std::int32_t characters, std::int32_t resolution);
    static std::int32_t PixelsToCharsY(std::int32_t pixels, std::int32_t resolution);
    // Reads ResolutionX and ResolutionY of Device from the source.
    void RefreshResolution();

    std::int32_t averageResolution() const;

    std::shared_ptr<const ResolutionSource> m_source;
    double m_value = 0;
    std::int32_t m_units = Twips;
    DeviceHandle m_device = 0;
    std::int32_t m_resolutionY = 0;
    std::int32_t m_resolutionX = 0;
};

} // namespace units
