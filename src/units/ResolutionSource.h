// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where ScaleNumeric learns how many pixels make an inch. The platform's graphics layer is
// behind this interface so that the converter stays plain C++: the window gives it a source
// over the screen it runs on, the command line and the tests a FixedResolution.

#include <cstdint>

namespace units {

// A device whose resolution a ResolutionSource can tell. 0 is the screen. Any other value is a
// handle that the source itself gave out for a paint device it knows (a printer, an image being
// drawn): the converter only passes it back to the source, and neither tests nor releases it.
using DeviceHandle = std::int32_t;

// Pixels per inch along each axis.
struct Resolution {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class ResolutionSource {
public:
    ResolutionSource() = default;
    virtual ~ResolutionSource() = default;
    ResolutionSource(const ResolutionSource&) = delete;
    ResolutionSource& operator=(const ResolutionSource&) = delete;

    // The pixels per logical inch of device along each axis (device 0: the screen). Whatever it
    // returns is used as it is, 0 or negative values included; for a handle it does not know the
    // source picks the answer (the screen's is a sensible one). It may throw: the converter then
    // passes the exception on and keeps the resolutions it had.
    virtual Resolution resolution(DeviceHandle device) const = 0;
};

// The same resolution for every device: 96 x 96 unless told otherwise. The source for the
// command line, which has no screen, and for tests.
class FixedResolution : public ResolutionSource {
public:
    static constexpr std::int32_t DefaultPixelsPerInch = 96;

    FixedResolution() = default;
    FixedResolution(std::int32_t x, std::int32_t y) : m_resolution{x, y} {}

    Resolution resolution(DeviceHandle device) const override;

private:
    Resolution m_resolution{DefaultPixelsPerInch, DefaultPixelsPerInch};
};

} // namespace units
