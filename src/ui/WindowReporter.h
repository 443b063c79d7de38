#pragma once

#include "batch/RunReporter.h"

class QLabel;
class QProgressBar;
class QWidget;
class Prompts;

// The run's reporter over the window's widgets: the status line, the progress bar and the
// window's prompts. The run does not give way to the event loop, so every change is painted at
// once with repaint(), which draws the widget without processing any input.
//
// QProgressBar counts in whole numbers while the run works in single precision: the reporter
// keeps the numbers it was given, answers the run with them, and shows them rounded. An empty
// range (maximum not above minimum) is shown as an empty bar rather than Qt's busy indicator.
class WindowReporter final : public batch::RunReporter {
public:
    // window parents the prompts; status, bar and prompts must outlive the reporter. The
    // reporter starts from what the bar shows now.
    WindowReporter(QWidget& window, QLabel& status, QProgressBar& bar, Prompts& prompts);

    void setStatus(const std::string& text) override;
    void setProgressRange(float minimum, float maximum) override;
    void setProgressValue(float value) override;
    float progressMinimum() const override { return m_minimum; }
    float progressMaximum() const override { return m_maximum; }
    float progressValue() const override { return m_value; }
    std::string inputBox(const std::string& prompt, const std::string& title,
                         const std::string& initial) override;
    void message(const std::string& text) override;

private:
    void showProgress();

    QWidget& m_window;
    QLabel& m_status;
    QProgressBar& m_bar;
    Prompts& m_prompts;
    float m_minimum;
    float m_maximum;
    float m_value;
};
