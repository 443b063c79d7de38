// SPDX-License-Identifier: Apache-2.0
#include "cli/InputList.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace cli {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::runtime_error unreadable(const std::string& source, int error)
{
    const std::string name = source == "-" ? std::string("from standard input") : source;
    return std::runtime_error("cannot read the input list " + name + ": " + std::strerror(error));
}

} // namespace

std::vector<std::string> splitInputList(std::string_view text, char separator)
{
    std::vector<std::string> paths;
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        // With no separator left, end is npos and the entry is the rest of the text: "a,,b" cut at
        // ',' gives "a" and "b".
        const std::string_view entry = text.substr(0, end);
        if (!entry.empty()) {
            paths.emplace_back(entry);
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return paths;
}

std::vector<std::string> readInputList(const std::string& source, char separator)
{
    std::unique_ptr<std::FILE, FileCloser> owned;
    std::FILE* file = stdin;
    if (source != "-") {
        owned.reset(std::fopen(source.c_str(), "rb"));
        if (!owned) {
            throw unreadable(source, errno);
        }
        file = owned.get();
    }
    // The whole list is read before the first document starts: the output names are checked
    // against each other, and the progress bar needs the count.
    std::string text;
    char buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, read);
    }
    if (std::ferror(file)) {
        throw unreadable(source, errno != 0 ? errno : EIO);
    }
    // NUL ends no path of a list read by lines: such a list was written for -0, and split at
    // newlines its paths would hold NUL bytes, which no path can.
    if (separator != '\0' && text.find('\0') != std::string::npos) {
        throw std::runtime_error(
            "the input list " + (source == "-" ? std::string("on standard input") : source) +
            " holds NUL bytes, as find -print0 writes them: add -0 to read it NUL-separated");
    }
    return splitInputList(text, separator);
}

} // namespace cli
