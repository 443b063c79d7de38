// SPDX-License-Identifier: Apache-2.0
#include "ui/ScreenResolution.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace ui {

namespace {

constexpr std::int32_t kNoScreenPixelsPerInch = 96;

// A logical resolution as whole pixels per inch. Qt reports fractions under fractional scaling;
// a value out of all reason (none, or absurdly many), which no real screen has, falls back to
// the default so that the converter always gets a positive resolution.
std::int32_t wholePixels(qreal dotsPerInch)
{
    const qreal rounded = std::round(dotsPerInch);
    return rounded >= 1 && rounded <= 100000 ? static_cast<std::int32_t>(rounded)
                                             : kNoScreenPixelsPerInch;
}

} // namespace

units::Resolution ScreenResolution::resolution(units::DeviceHandle /*device*/) const
{
    // Without a QGuiApplication the list of screens is empty and this is nullptr.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {kNoScreenPixelsPerInch, kNoScreenPixelsPerInch};
    }
    return {wholePixels(screen->logicalDotsPerInchX()), wholePixels(screen->logicalDotsPerInchY())};
}

} // namespace ui
