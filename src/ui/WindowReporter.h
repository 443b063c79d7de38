#pragma once

#include "batch/Progress.h"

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
    // status and bar must outlive the reporter.
    WindowReporter(QLabel& status, QProgressBar& bar);

    void showStatus(const std::string& text) override;
    void showProgress(float minimum, float maximum, float value) override;

private:
    QLabel& m_status;
    QProgressBar& m_bar;
};

} // namespace ui
