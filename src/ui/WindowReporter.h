// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "batch/Progress.h"

#include <chrono>
#include <functional>

class QLabel;
class QProgressBar;
class QRect;

namespace ui {

// The run's status line and progress bar over the window's widgets. The run does not give way
// to the event loop, so changes are painted with repaint(), which draws the widget without
// processing any input.
//
// The status line is painted at every change. The bar is painted at once at most once a paint
// interval (a screen's frame by default): a long run moves it hundreds of times, faster than a
// screen shows. A move within the interval is left to an ordinary update(), painted when the
// event loop next runs, and is painted at once when the value reaches the maximum, leaves or
// comes back to the minimum, or the status line changes, so that the bar is never stale at the
// end of a run nor next to a new status.
//
// QProgressBar counts in whole numbers while the run works in single precision: the bar shows
// the numbers rounded. An empty range (maximum not above minimum) is shown as an empty bar rather
// than Qt's busy indicator.
class WindowReporter final : public batch::ProgressView {
public:
    static constexpr std::chrono::nanoseconds kFrameInterval =
        std::chrono::nanoseconds(std::chrono::seconds(1)) / 60;

    // status and bar must outlive the reporter. statusChanged, when given, is called after the
    // status line takes a new text and before it is painted, so that the window can make room
    // for a text that needs more than one line. paintInterval is the least time between two
    // paints of the bar that are not due to a value that must show at once; 0 paints every move.
    WindowReporter(QLabel& status, QProgressBar& bar, std::function<void()> statusChanged = {},
                   std::chrono::nanoseconds paintInterval = kFrameInterval);

    void showStatus(const std::string& text) override;
    void showProgress(float minimum, float maximum, float value) override;

private:
    // How far the bar's filled part reaches, in device pixels, at the bar's value now.
    int filledPixels() const;
    // The bar's columns, in its own pixels, that a filled part ending anywhere from the device
    // pixel from to the device pixel to may have drawn differently.
    QRect columns(int from, int to) const;
    // Paints what the bar may show differently from its state now.
    void paintBar();

    QLabel& m_status;
    QProgressBar& m_bar;
    std::function<void()> m_statusChanged;
    std::chrono::nanoseconds m_paintInterval;
    std::chrono::steady_clock::time_point m_paintedAt; // when the bar was last painted
    int m_paintedFill = -1;        // filledPixels() when the bar was last painted
    bool m_paintedStarted = false; // whether its value was above its minimum then
    int m_fill = -1;               // filledPixels() at the last change
    bool m_started = false;        // whether the value was above its minimum then
    // Whether the bar moved since it was last painted, and the lowest and highest fill it had
    // since: the screen may show any of those states in part, as an update() painted it.
    bool m_pending = false;
    int m_lowestFill = 0;
    int m_highestFill = 0;
};

} // namespace ui
