// SPDX-License-Identifier: Apache-2.0
#include "cli/CliReporter.h"

#include <algorithm>
#include <string>

namespace cli {

// Redraws a progress bar in place on one line of the stream; m_drawn remembers that a bar is still
// there, so ending or erasing it twice writes nothing more.
CliReporter::CliReporter(bool showProgress, std::FILE* stream)
    : m_showProgress(showProgress), m_stream(stream)
{
}

CliReporter::~CliReporter()
{
    // The stream must still be open here if a bar is drawn.
    finishProgress();
}

void CliReporter::showProgress(float minimum, float maximum, float value)
{
    if (!m_showProgress) {
        return;
    }
    constexpr int width = 40;
    const float span = maximum - minimum;
    // An empty or reversed range shows 0% instead of dividing by zero; value 3 in 1 to 5 gives
    // 0.5, so 20 marks and 50%.
    const float done = span > 0 ? std::clamp((value - minimum) / span, 0.0f, 1.0f) : 0.0f;
    const int filled = static_cast<int>(done * width);
    // The fixed width lets each draw cover the one before.
    std::fprintf(m_stream, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str(), static_cast<int>(done * 100));
    std::fflush(m_stream);
    m_drawn = true;
}

void CliReporter::finishProgress()
{
    if (m_drawn) {
        std::fputc('\n', m_stream);
        m_drawn = false;
    }
}

void CliReporter::clearProgress()
{
    if (m_drawn) {
        // The bar is drawn only on a terminal: carriage return, then erase to the end of line.
        std::fputs("\r\033[K", m_stream);
        std::fflush(m_stream);
        m_drawn = false;
    }
}

} // namespace cli
