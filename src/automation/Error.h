// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdexcept>
#include <string>

namespace automation {

// The one error type that crosses the automation interfaces. Its message is written for the
// user: it names the file or the object and says what went wrong ("report.pdf is damaged beyond
// repair: ..."). Implementations may derive their own types from it; callers catch this one.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace automation
