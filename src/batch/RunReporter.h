#pragma once

#include <string>

namespace batch {

// Transitional: the status line, the progress bar, the main link's prompts and the message box
// in one interface, as callers wrote before the run took a Progress and RunQuestions apart.
// Session::run still takes one for the callers that have not moved yet; new code uses Progress
// and RunQuestions, and this goes once the last caller has moved.
class RunReporter {
public:
    RunReporter() = default;
    virtual ~RunReporter() = default;
    RunReporter(const RunReporter&) = delete;
    RunReporter& operator=(const RunReporter&) = delete;

    // The status line; every text begins with "Status: ".
    virtual void setStatus(const std::string& text) = 0;

    // The progress bar, whose range and value are single-precision numbers. The run reads them
    // back after setting them, as a bar may adjust what it is given.
    virtual void setProgressRange(float minimum, float maximum) = 0;
    virtual void setProgressValue(float value) = 0;
    virtual float progressMinimum() const = 0;
    virtual float progressMaximum() const = 0;
    virtual float progressValue() const = 0;

    // A modal input box. Returns the text typed, or "" when cancelled.
    virtual std::string inputBox(const std::string& prompt, const std::string& title,
                                 const std::string& initial) = 0;
    // A modal message box with a single OK button.
    virtual void message(const std::string& text) = 0;
};

} // namespace batch
