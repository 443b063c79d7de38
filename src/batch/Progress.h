// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace batch {

// Where a front end shows what a run is doing: the status line and the progress bar. The window
// implements it over its widgets and must make every change visible at once (the run does not
// give way to the event loop); the command line draws the bar on a terminal. Progress calls it
// only when what is shown changes, so an implementation may repaint unconditionally.
class ProgressView {
public:
    ProgressView() = default;
    virtual ~ProgressView() = default;
    ProgressView(const ProgressView&) = delete;
    ProgressView& operator=(const ProgressView&) = delete;

    // The status line now reads text; every text the system writes there begins with "Status: ".
    virtual void showStatus(const std::string& text) = 0;
    // The bar now stands at value in the range minimum to maximum, in single precision as the run
    // keeps them; a bar that counts in whole numbers rounds them itself.
    virtual void showProgress(float minimum, float maximum, float value) = 0;
};

// The status line and the progress bar as the run sees them: a text and three single-precision
// numbers, kept by the front end from one run to the next (the bar keeps its last value after a
// run). Every change is passed on to the view, and only a change.
class Progress {
public:
    // Starts from what view shows now; view must outlive the model.
    Progress(ProgressView& view, std::string status, float minimum, float maximum, float value);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    const std::string& status() const { return m_status; }
    float minimum() const { return m_minimum; }
    float maximum() const { return m_maximum; }
    float value() const { return m_value; }

    // The status line; the view hears of it when text differs from the text shown.
    void setStatus(const std::string& text);
    // The bar's range, then its value; the view hears of each that changes.
    void setRange(float minimum, float maximum);
    void setValue(float value);

    // The bar at the start of a run's pages: the range 0 to maximum, then the value 0.
    void reset(float maximum);
    // The step after each page: while the bar is below its maximum it moves one further and the
    // status line reads "Status: " + progressPercentText + "%" + " Completed"; at its maximum
    // nothing changes.
    void step();

private:
    ProgressView& m_view;
    std::string m_status;
    float m_minimum;
    float m_maximum;
    float m_value;
};

// The percentage of the progress step: value / maximum * 100 in single precision, to the
// nearest whole number with halves away from zero, written without leading zeros; "" when it
// comes to 0 (a maximum above 200 gives "" on the first step).
std::string progressPercentText(float value, float maximum);

} // namespace batch
