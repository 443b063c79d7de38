#pragma once

#include "batch/RunReporter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// The run's reporter on the command line: the progress bar drawn on stderr when it is a
// terminal, the two main-link prompts answered from the options, and the messages kept for the
// caller to print. The status line is kept, not printed: the caller reports the outcome.
class CliReporter : public batch::RunReporter {
public:
    // tocPage and linkText answer the two prompts; showProgress draws the bar on stream.
    CliReporter(std::string tocPage, std::string linkText, bool showProgress, std::FILE* stream);
    ~CliReporter() override;

    void setStatus(const std::string& text) override { m_status = text; }
    void setProgressRange(float minimum, float maximum) override;
    void setProgressValue(float value) override;
    float progressMinimum() const override { return m_minimum; }
    float progressMaximum() const override { return m_maximum; }
    float progressValue() const override { return m_value; }
    // Answers the table-of-contents prompt with tocPage once; asked again (the answer was
    // refused) it answers "" so that the run cannot loop. Answers the link prompt with linkText.
    std::string inputBox(const std::string& prompt, const std::string& title,
                         const std::string& initial) override;
    void message(const std::string& text) override { m_messages.push_back(text); }

    const std::string& status() const { return m_status; }
    const std::vector<std::string>& messages() const { return m_messages; }
    // Ends the bar's line, if one was drawn.
    void finishProgress();

private:
    void draw();

    std::string m_tocPage;
    std::string m_linkText;
    bool m_showProgress;
    std::FILE* m_stream;
    bool m_drawn = false;
    int m_tocAsked = 0;
    float m_minimum = 0;
    float m_maximum = 100;
    float m_value = 0;
    std::string m_status;
    std::vector<std::string> m_messages;
};

} // namespace cli
