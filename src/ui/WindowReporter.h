#pragma once

#include "batch/Progress.h"

#include <functional>

class QLabel;
class QProgressBar;

namespace ui {

// The run's status line and progress bar over the window's widgets. The run does not give way
// to the event loop, so every change is painted at once with repaint(), which draws the widget
// without processing any input.
//
// QProgressBar counts in whole numbers while the run works in single precision: the bar shows
// the numbers rounded. An empty range (maximum not above minimum) is shown as an empty bar rather
// than Qt's busy indicator.
class WindowReporter final : public batch::ProgressView {
public:
    // status and bar must outlive the reporter. statusChanged, when given, is called after the
    // status line takes a new text and before it is painted, so that the window can make room
    // for a text that needs more than one line.
    WindowReporter(QLabel& status, QProgressBar& bar, std::function<void()> statusChanged = {});

    void showStatus(const std::string& text) override;
    void showProgress(float minimum, float maximum, float value) override;

private:
    // How far the bar's filled part reaches, in device pixels, at the bar's value now.
    int filledPixels() const;

    QLabel& m_status;
    QProgressBar& m_bar;
    std::function<void()> m_statusChanged;
    int m_paintedFill = -1;        // filledPixels() when the bar was last painted
    bool m_paintedStarted = false; // whether its value was above its minimum then
};

} // namespace ui
