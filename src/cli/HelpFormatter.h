// SPDX-License-Identifier: Apache-2.0
#pragma once

// tessarn-batch --help laid out as coreutils and qpdf lay out theirs: wrapped to a width (the
// terminal's, or 80 columns), an option's names as "-o, --output FILE", and nothing of the
// parser's own bookkeeping: no "REQUIRED" (whether -o is needed depends on the other options,
// which the descriptions say), no internal type names ("TEXT", "UINT") and no validator
// descriptions ("DIR", "INT in [1 - 4096]", the "{...}" lists). An option's value is shown by the
// name given with type_name() ("FILE", "UNIT"), its default at the end of its description.

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

class HelpFormatter final : public CLI::Formatter {
public:
    // width: the columns every line of the help fits in (a word longer than a line excepted).
    explicit HelpFormatter(std::size_t width);

    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_group(std::string group, bool isPositional,
                           std::vector<const CLI::Option*> options) const override;
    std::string make_option(const CLI::Option* option, bool isPositional) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;

private:
    std::size_t m_width;
};

// The width help is wrapped to: the columns of the terminal that standard output is, or 80 when
// it is not one (a pipe, a file) or does not say; never fewer than 40, so that the options'
// two columns stay readable.
std::size_t helpWidth();

// text wrapped at spaces into lines of at most width columns, the first after firstIndent spaces
// (which the caller has already written), the others indented by indent; each line ends with a
// newline. A '\n' in text starts a new line; a word longer than a line gets a line of its own.
// Columns are counted as UTF-8 code points.
std::string wrapText(std::string_view text, std::size_t width, std::size_t firstIndent,
                     std::size_t indent);

} // namespace cli
