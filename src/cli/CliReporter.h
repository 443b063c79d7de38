// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "batch/Progress.h"

#include <cstdio>

namespace cli {

// The run's progress on the command line: the bar drawn on a stream (stderr, when it is a
// terminal). The status line is not printed: the caller reports the outcome.
class CliReporter : public batch::ProgressView {
public:
    // showProgress draws the bar on stream; without it nothing is drawn.
    CliReporter(bool showProgress, std::FILE* stream);
    ~CliReporter() override;

    void showStatus(const std::string&) override {}
    void showProgress(float minimum, float maximum, float value) override;

    // Ends the bar's line, if one was drawn.
    void finishProgress();
    // Erases the bar, if one was drawn, so that other output can take its line; the next
    // showProgress draws it again.
    void clearProgress();

private:
    bool m_showProgress;
    std::FILE* m_stream;
    bool m_drawn = false;
};

} // namespace cli
