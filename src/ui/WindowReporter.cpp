// SPDX-License-Identifier: Apache-2.0
#include "ui/WindowReporter.h"

#include <QLabel>
#include <QProgressBar>
#include <QRect>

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
                               std::function<void()> statusChanged,
                               std::chrono::nanoseconds paintInterval)
    : m_status(status), m_bar(bar), m_statusChanged(std::move(statusChanged)),
      m_paintInterval(paintInterval)
{
}

void WindowReporter::showStatus(const std::string& text)
{
    m_status.setText(QString::fromStdString(text));
    if (m_statusChanged) {
        m_statusChanged();
    }
    // A status shown mid-run stands next to the bar as it is, not as it was last painted.
    if (m_pending) {
        paintBar();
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

QRect WindowReporter::columns(int from, int to) const
{
    // The margin takes in the style's frame inset, the rounded end and its shadow.
    const double ratio = m_bar.devicePixelRatioF();
    const int left = static_cast<int>(std::floor(from / ratio));
    const int right = static_cast<int>(std::ceil(to / ratio));
    return QRect(QPoint(left - kEndMargin, 0), QPoint(right + kEndMargin, m_bar.height()));
}

void WindowReporter::paintBar()
{
    if (m_paintedFill < 0) {
        m_bar.repaint();
    } else {
        // Only the columns around the ends the filled part had since the last paint: painting
        // the whole bar each time cost as much as a third of a long run.
        m_bar.repaint(columns(m_lowestFill, m_highestFill));
    }
    m_paintedAt = std::chrono::steady_clock::now();
    m_paintedFill = m_fill;
    m_paintedStarted = m_started;
    m_pending = false;
    m_lowestFill = m_fill;
    m_highestFill = m_fill;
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
    // QProgressBar repaints the whole bar by itself once its value has moved a few pixels from
    // the value it last painted, which between two paints of the reporter is most of the time:
    // that repaint is held back, and the bar is painted as decided below. The attribute alone,
    // unlike setUpdatesEnabled(), marks nothing for an update when it is cleared.
    const bool updatesDisabled = m_bar.testAttribute(Qt::WA_UpdatesDisabled);
    m_bar.setAttribute(Qt::WA_UpdatesDisabled);
    m_bar.setValue(barValue);
    m_bar.setAttribute(Qt::WA_UpdatesDisabled, updatesDisabled);
    // What the bar may show differently is tracked here rather than left to QProgressBar, whose
    // record of what it last painted counts any paint, even one clipped to the row that the
    // status line overlaps (a long run then left the bar's box empty): a move of the filled part
    // by a pixel, or of the value off or back to the minimum (the style starts the filled part
    // before it reaches a pixel).
    const int fill = filledPixels();
    const bool started = m_bar.value() > m_bar.minimum();
    const bool moved = fill != m_fill || started != m_started;
    if (moved) {
        m_fill = fill;
        m_started = started;
        m_lowestFill = std::min(m_lowestFill, fill);
        m_highestFill = std::max(m_highestFill, fill);
        m_pending = true;
    }
    if (!m_pending) {
        return;
    }
    // The first paint, a full bar and the bar's start always show at once; any other move once
    // the interval since the last paint has passed.
    const bool mustShow =
        m_paintedFill < 0 || started != m_paintedStarted || m_bar.value() == m_bar.maximum();
    if (mustShow || std::chrono::steady_clock::now() - m_paintedAt >= m_paintInterval) {
        paintBar();
    } else if (moved) {
        // Painted when the event loop next runs, if nothing paints it at once before.
        m_bar.update(columns(m_lowestFill, m_highestFill));
    }
}

} // namespace ui
