#include "ui/WindowReporter.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {

// How far, in pixels, a style's drawing of the end of the filled part may reach either side of
// where the value puts it.
constexpr int kEndMargin = 8;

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

WindowReporter::WindowReporter(QLabel& status, QProgressBar& bar,
                               std::function<void()> statusChanged)
    : m_status(status), m_bar(bar), m_statusChanged(std::move(statusChanged))
{
}

void WindowReporter::showStatus(const std::string& text)
{
    m_status.setText(QString::fromStdString(text));
    if (m_statusChanged) {
        m_statusChanged();
    }
    m_status.repaint();
}

int WindowReporter::filledPixels() const
{
    const double span = static_cast<double>(m_bar.maximum()) - m_bar.minimum();
    if (span <= 0) {
        return 0;
    }
    const double part = (static_cast<double>(m_bar.value()) - m_bar.minimum()) / span;
    return static_cast<int>(part * m_bar.width() * m_bar.devicePixelRatioF());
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
    }
    m_bar.setValue(barValue);
    // QProgressBar repaints by itself only when the value moved far enough from the value it
    // last painted, and any paint counts, even one clipped to the row that the status line
    // overlaps: a long run then leaves the bar's box empty. The bar is painted here whenever
    // its filled part has moved by a pixel since it was last painted, and when its value leaves
    // or comes back to the minimum: the style starts the filled part before it reaches a pixel.
    const int fill = filledPixels();
    const bool started = m_bar.value() > m_bar.minimum();
    if (fill == m_paintedFill && started == m_paintedStarted) {
        return;
    }
    if (m_paintedFill < 0) {
        m_bar.repaint();
    } else {
        // Only the columns around the old and the new end of the filled part change: a long
        // run moves the bar hundreds of times, and painting the whole bar each time cost as
        // much as a third of the run. The margin takes in the style's frame inset, the rounded
        // end and its shadow.
        const double ratio = m_bar.devicePixelRatioF();
        const int from = static_cast<int>(std::floor(std::min(fill, m_paintedFill) / ratio));
        const int to = static_cast<int>(std::ceil(std::max(fill, m_paintedFill) / ratio));
        m_bar.repaint(QRect(QPoint(from - kEndMargin, 0), QPoint(to + kEndMargin, m_bar.height())));
    }
    m_paintedFill = fill;
    m_paintedStarted = started;
}

} // namespace ui
