#include "ui/WindowReporter.h"

#include "ui/Prompts.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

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

WindowReporter::WindowReporter(QWidget& window, QLabel& status, QProgressBar& bar, Prompts& prompts)
    : m_window(window), m_status(status), m_bar(bar), m_prompts(prompts),
      m_minimum(static_cast<float>(bar.minimum())), m_maximum(static_cast<float>(bar.maximum())),
      m_value(static_cast<float>(bar.value()))
{
}

void WindowReporter::setStatus(const std::string& text)
{
    const QString shownText = QString::fromStdString(text);
    m_status.setText(shownText);
    // The label is one line wide; a long reason is cut there but stays readable in full.
    m_status.setToolTip(shownText);
    m_status.repaint();
}

void WindowReporter::setProgressRange(float minimum, float maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    showProgress();
}

void WindowReporter::setProgressValue(float value)
{
    m_value = value;
    showProgress();
}

std::string WindowReporter::inputBox(const std::string& prompt, const std::string& title,
                                     const std::string& initial)
{
    return m_prompts
        .inputBox(&m_window, QString::fromStdString(prompt), QString::fromStdString(title),
                  QString::fromStdString(initial))
        .toStdString();
}

void WindowReporter::message(const std::string& text)
{
    m_prompts.message(&m_window, QString::fromStdString(text));
}

void WindowReporter::showProgress()
{
    const int minimum = shown(m_minimum);
    int maximum = shown(m_maximum);
    int value = shown(m_value);
    if (maximum <= minimum) {
        // QProgressBar shows a busy indicator for minimum == maximum; a range of one step at its
        // start shows an empty bar, which is what a run of one page has done before its field.
        maximum = minimum + 1;
        value = minimum;
    }
    value = std::clamp(value, minimum, maximum);
    if (minimum != m_bar.minimum() || maximum != m_bar.maximum()) {
        m_bar.setRange(minimum, maximum);
        m_bar.setValue(value);
        m_bar.repaint();
        return;
    }
    // QProgressBar::setValue repaints at once, but only when the filled part of the bar moves
    // by a pixel or more: on a long run most steps change nothing that can be seen.
    m_bar.setValue(value);
}
