// SPDX-License-Identifier: Apache-2.0
#pragma once

// The input paths of a many-documents run read from a list: one path a line, or separated by NUL
// bytes as `find -print0` writes them (a path may then hold any byte but NUL, newlines too).

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The paths in text, split at separator ('\n' or '\0'). Empty entries (blank lines, the
// separator after the last path) are skipped; nothing else is trimmed, so a path may begin or
// end with spaces.
std::vector<std::string> splitInputList(std::string_view text, char separator);

// The paths listed in the file at source, or on standard input when source is "-", split as
// splitInputList does. Throws std::runtime_error "cannot read the input list <source>: <reason>"
// when the list cannot be read, and one that suggests -0 when a list read by lines holds NUL
// bytes.
std::vector<std::string> readInputList(const std::string& source, char separator);

} // namespace cli
