#pragma once

#include <string>

namespace batch {

// What a run shows and asks while it works: the status line, the progress bar, the two prompts
// of the main link and a message box. The window implements it over its widgets and must make
// every change visible at once (the run does not give way to the event loop); the command line
// implements it over stderr and its options. The run calls a setter only when what is shown
// changes, so a setter may repaint unconditionally.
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
