// SPDX-License-Identifier: Apache-2.0
#include "cli/HelpFormatter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace cli {

namespace {

// The options' names and values take this many columns, the descriptions the rest; a name too
// long for it gets its description on the next line.
constexpr std::size_t kNameColumns = 26;
constexpr std::size_t kNarrowest = 40;
constexpr std::size_t kNotATerminal = 80;

// Columns of text, counting each UTF-8 code point as one.
std::size_t columns(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// "-o, --output", or "INPUT..." for a positional that takes several values.
std::string optionNames(const CLI::Option* option, bool isPositional)
{
    if (isPositional) {
        return option->get_name(true, false) + (option->get_expected_max() > 1 ? "..." : "");
    }
    std::string names;
    for (const std::string& name : option->get_snames()) {
        names += (names.empty() ? "-" : ", -") + name;
    }
    for (const std::string& name : option->get_lnames()) {
        names += (names.empty() ? "--" : ", --") + name;
    }
    return names;
}

// The name of an option's value, as given with type_name() or option_text(), without what the
// parser's validators append to it after a ':'; "" for a flag.
std::string valueName(const CLI::Option* option)
{
    if (option->get_type_size() == 0) {
        return "";
    }
    if (!option->get_option_text().empty()) {
        return option->get_option_text();
    }
    const std::string name = option->get_type_name();
    return name.substr(0, name.find(':'));
}

} // namespace

HelpFormatter::HelpFormatter(std::size_t width) : m_width(std::max(width, kNarrowest))
{
    column_width(std::min(kNameColumns, m_width / 3));
    label("Positionals", "Arguments");
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode mode) const
{
    if (mode == CLI::AppFormatMode::Sub) {
        return make_expanded(app);
    }
    // The usage first, as coreutils and qpdf give it, then what the program does.
    return make_usage(app, name) + "\n" + make_description(app) + make_positionals(app) +
           make_groups(app, mode) + "\n" + make_footer(app);
}

std::string HelpFormatter::make_group(std::string group, bool isPositional,
                                      std::vector<const CLI::Option*> options) const
{
    std::string out = "\n" + group + ":\n";
    for (const CLI::Option* option : options) {
        out += make_option(option, isPositional);
    }
    return out;
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool isPositional) const
{
    std::string left = "  " + optionNames(option, isPositional);
    if (const std::string value = isPositional ? "" : valueName(option); !value.empty()) {
        left += " " + value;
    }
    std::string description = option->get_description();
    if (!option->get_default_str().empty()) {
        description += " (default: " + option->get_default_str() + ")";
    }
    if (description.empty()) {
        return left + "\n";
    }
    const std::size_t used = columns(left);
    if (used + 2 <= column_width_) {
        left.append(column_width_ - used, ' ');
    } else {
        left += "\n" + std::string(column_width_, ' ');
    }
    return left + wrapText(description, m_width, column_width_, column_width_);
}

std::string HelpFormatter::make_description(const CLI::App* app) const
{
    const std::string description = app->get_description();
    return description.empty() ? std::string() : wrapText(description, m_width, 0, 0);
}

std::string HelpFormatter::make_footer(const CLI::App* app) const
{
    const std::string footer = app->get_footer();
    return footer.empty() ? std::string() : wrapText(footer, m_width, 0, 0);
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const
{
    std::string usage = CLI::Formatter::make_usage(app, std::move(name));
    while (!usage.empty() && usage.back() == '\n') {
        usage.pop_back();
    }
    // Continuation lines line up under the program's name, after "Usage: ".
    return wrapText(usage, m_width, 0, get_label("Usage").size() + 2);
}

std::size_t helpWidth()
{
    struct winsize size {};
    if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0) {
        return std::max<std::size_t>(size.ws_col, kNarrowest);
    }
    return kNotATerminal;
}

std::string wrapText(std::string_view text, std::size_t width, std::size_t firstIndent,
                     std::size_t indent)
{
    std::string out;
    std::size_t column = firstIndent;
    bool lineStarted = false;  // a word is on the current line
    bool indentWritten = true; // the current line's indent is out (the first line's is)
    while (true) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        while (!line.empty()) {
            const std::size_t space = line.find(' ');
            const std::string_view word = line.substr(0, space);
            line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
            if (word.empty()) {
                continue;
            }
            const std::size_t length = columns(word);
            if (lineStarted && column + 1 + length > width) {
                out += '\n';
                column = indent;
                lineStarted = false;
                indentWritten = false;
            }
            if (!indentWritten) {
                out.append(indent, ' ');
                indentWritten = true;
            }
            if (lineStarted) {
                out += ' ';
                ++column;
            }
            out += word;
            column += length;
            lineStarted = true;
        }
        out += '\n';
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
        column = indent;
        lineStarted = false;
        indentWritten = false;
    }
    return out;
}

} // namespace cli
