// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "automation/Error.h"

#include <string>
#include <utility>

namespace files {

// A file that cannot be read or written, told as "<action> <file>: <reason>" ("cannot write
// out.pdf: No space left on device"). Its parts stay readable, so that a caller can tell the
// target and the reason apart. An automation::Error, so that it crosses the interfaces as every
// failure does.
class FileError : public automation::Error {
public:
    FileError(std::string file, std::string reason, const std::string& action = "cannot write")
        : automation::Error(action + (file.empty() ? "" : " " + file) +
                            (reason.empty() ? "" : ": " + reason)),
          m_file(std::move(file)), m_reason(std::move(reason))
    {
    }

    const std::string& file() const { return m_file; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_file;
    std::string m_reason;
};

} // namespace files
