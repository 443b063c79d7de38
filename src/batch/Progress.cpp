// SPDX-License-Identifier: Apache-2.0
#include "batch/Progress.h"

#include <cmath>
#include <utility>

namespace batch {

// Keeps the status text and the bar's numbers and passes them to the view only when a setter finds
// a difference; construction stores the starting state without calling the view.
Progress::Progress(ProgressView& view, std::string status, float minimum, float maximum,
                   float value)
    : m_view(view), m_status(std::move(status)), m_minimum(minimum), m_maximum(maximum),
      m_value(value)
{
}

void Progress::setStatus(const std::string& text)
{
    if (text != m_status) {
        m_status = text;
        m_view.showStatus(m_status);
    }
}

void Progress::setRange(float minimum, float maximum)
{
    if (minimum != m_minimum || maximum != m_maximum) {
        m_minimum = minimum;
        m_maximum = maximum;
        m_view.showProgress(m_minimum, m_maximum, m_value);
    }
}

void Progress::setValue(float value)
{
    if (value != m_value) {
        m_value = value;
        m_view.showProgress(m_minimum, m_maximum, m_value);
    }
}

void Progress::reset(float maximum)
{
    // From a bar at 5 of 10, reset(3) first shows the old 5 in the range 0 to 3, then 0.
    setRange(0, maximum);
    setValue(0);
}

void Progress::step()
{
    if (m_maximum > m_value) {
        setValue(m_value + 1);
        // The value has already moved on here, so the first step of 3 reads "33%".
        setStatus("Status: " + progressPercentText(m_value, m_maximum) + "%" + " Completed");
    }
}

std::string progressPercentText(float value, float maximum)
{
    const float percent = value / maximum * 100.0f;
    const float whole = std::round(percent); // halves away from zero
    // A zero maximum gives infinity or NaN, which must not reach the integer cast.
    if (!std::isfinite(whole) || whole == 0.0f) {
        return "";
    }
    return std::to_string(static_cast<long long>(whole));
}

} // namespace batch
