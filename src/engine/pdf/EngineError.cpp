// SPDX-License-Identifier: Apache-2.0
#include "engine/pdf/EngineError.h"

#include <utility>

namespace engine {

namespace {

// Expands the placeholders of the action in one pass: "page {pageNumber}" with page 2 gives "page
// 3". Inserted values go to text and are not scanned again, so a field name containing braces
// comes out unchanged.
std::string fill(const EngineError::Parts& parts)
{
    const std::string& action = parts.action;
    std::string text;
    std::size_t at = 0;
    while (true) {
        const std::size_t open = action.find('{', at);
        const std::size_t close =
            open == std::string::npos ? std::string::npos : action.find('}', open);
        // No placeholder is left, or a "{" is never closed: the rest is copied literally, which
        // also ends the loop.
        if (close == std::string::npos) {
            return text + action.substr(at);
        }
        text += action.substr(at, open - at);
        const std::string name = action.substr(open + 1, close - open - 1);
        if (name == "file") {
            text += parts.file;
        } else if (name == "field") {
            text += "\"" + parts.field + "\"";
        } else if (name == "page") {
            text += std::to_string(parts.page.value_or(0));
        } else if (name == "pageNumber") {
            // Parts hold the page 0-based; a missing page counts as 0 and so reads as 1 here.
            text += std::to_string(parts.page.value_or(0) + 1);
        } else {
            // An unknown placeholder stays in the message, braces included.
            text += action.substr(open, close + 1 - open);
        }
        at = close + 1;
    }
}

} // namespace

EngineError::EngineError(const std::string& reason) : EngineError(Parts{{}, {}, {}, {}, reason}) {}

// The base class is initialised before m_parts, so compose reads parts before they are moved from.
EngineError::EngineError(Parts parts) : automation::Error(compose(parts)), m_parts(std::move(parts))
{
}

EngineError::EngineError(Parts context, std::string reason)
    : EngineError([&] {
          context.reason = std::move(reason);
          return std::move(context);
      }())
{
}

// Page and reason are not compared, so errors differing only in those count as the same context.
bool EngineError::isIn(const Parts& context) const
{
    return m_parts.action == context.action && m_parts.field == context.field &&
           m_parts.file == context.file;
}

std::string EngineError::compose(const Parts& parts)
{
    // Without an action the reason stands alone, and file, field and page do not show in the
    // message.
    if (parts.action.empty()) {
        return parts.reason;
    }
    const std::string text = fill(parts);
    return parts.reason.empty() ? text : text + ": " + parts.reason;
}

} // namespace engine
