// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "units/ResolutionSource.h"

namespace ui {

// The resolution of the screen the window runs on: the primary screen's logical dots per inch,
// rounded to whole pixels, or 96 x 96 where there is no screen (no application object yet, or a
// platform without screens). The window knows no other device, so every handle reads as the
// screen.
class ScreenResolution final : public units::ResolutionSource {
public:
    ScreenResolution() = default;

    units::Resolution resolution(units::DeviceHandle device) const override;
};

} // namespace ui
