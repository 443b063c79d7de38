#include "ui/WindowReporter.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// A bar position as QProgressBar takes it: rounded, and kept well inside int so that a range
// of one more than the maximum still fits.
int shown(float value)
{
    constexpr double limit = 1 << 30;
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int>(std::clamp(std::round(static_cast<double>(value)), -limit, limit));
}

} // namespace

WindowReporter::WindowReporter(QLabel& status, QProgressBar& bar) : m_status(status), m_bar(bar) {}

void WindowReporter::showStatus(const std::string& text)
{
    const QString shownText = QString::fromStdString(text);
    m_status.setText(shownText);
    // The label is one line wide; a long reason is cut there but stays readable in full.
    m_status.setToolTip(shownText);
    m_status.repaint();
}

void WindowReporter::showProgress(float minimum, float maximum, float value)
{
    const int barMinimum = shown(minimum);
    int barMaximum = shown(maximum);
    int barValue = shown(value);
    if (barMaximum <= barMinimum) {
        // QProgressBar shows a busy indicator for minimum == maximum; a range of one step at its
        // start shows an empty bar, which is what a run of one page has done before its field.
        barMaximum = barMinimum + 1;
        barValue = barMinimum;
    }
    barValue = std::clamp(barValue, barMinimum, barMaximum);
    if (barMinimum != m_bar.minimum() || barMaximum != m_bar.maximum()) {
        m_bar.setRange(barMinimum, barMaximum);
        m_bar.setValue(barValue);
        m_bar.repaint();
        return;
    }
    // QProgressBar::setValue repaints at once, but only when the filled part of the bar moves
    // by a pixel or more: on a long run most steps change nothing that can be seen.
    m_bar.setValue(barValue);
}

} // namespace ui
