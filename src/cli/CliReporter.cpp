#include "cli/CliReporter.h"

#include "batch/BatchRun.h"

#include <algorithm>

namespace cli {

CliReporter::CliReporter(std::string tocPage, std::string linkText, bool showProgress,
                         std::FILE* stream)
    : m_tocPage(std::move(tocPage)), m_linkText(std::move(linkText)), m_showProgress(showProgress),
      m_stream(stream)
{
}

CliReporter::~CliReporter()
{
    finishProgress();
}

void CliReporter::setProgressRange(float minimum, float maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    draw();
}

void CliReporter::setProgressValue(float value)
{
    m_value = value;
    draw();
}

std::string CliReporter::inputBox(const std::string& prompt, const std::string&, const std::string&)
{
    if (prompt == batch::kTocPrompt) {
        return m_tocAsked++ == 0 ? m_tocPage : std::string();
    }
    return m_linkText;
}

void CliReporter::draw()
{
    if (!m_showProgress) {
        return;
    }
    constexpr int width = 40;
    const float span = m_maximum - m_minimum;
    const float done = span > 0 ? std::clamp((m_value - m_minimum) / span, 0.0f, 1.0f) : 0.0f;
    const int filled = static_cast<int>(done * width);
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

} // namespace cli
