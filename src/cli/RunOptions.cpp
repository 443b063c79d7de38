// SPDX-License-Identifier: Apache-2.0
#include "cli/RunOptions.h"

#include "batch/BatchRun.h"
#include "units/Numbers.h"

#include <algorithm>
#include <cmath>

namespace cli {

namespace {

// A whole number from lowest to highest, as a text the user typed; the error says why not.
std::optional<long long> wholeIn(const std::string& text, long long lowest, long long highest,
                                 std::string& error)
{
    double value = 0;
    try {
        value = units::toNumber(text);
    } catch (const units::ConversionError& e) {
        error = e.what();
        return std::nullopt;
    }
    if (value != std::floor(value)) {
        error = "\"" + text + "\" is not a whole number";
        return std::nullopt;
    }
    if (value < static_cast<double>(lowest) || value > static_cast<double>(highest)) {
        error = "\"" + text + "\" is not from " + std::to_string(lowest) + " to " +
                std::to_string(highest);
        return std::nullopt;
    }
    return static_cast<long long>(value);
}

// The largest number a page may show: twelve digits, the widest a format pads to.
constexpr long long kMostNumber = 999999999999LL;

} // namespace

void addRunOptions(CLI::App& app, RunOptionValues& values)
{
    app.add_option_function<std::string>(
           "--format",
           [&values](const std::string& text) { values.format = text; },
           "page-numbers: the text of each field. {n} is the page's number, {n:0W} the number "
           "zero-padded to W digits (1 to 12), {N} the total, {label} the page's label; {{ and "
           "}} give braces (default \"Page {n} of {N}\")")
        ->type_name("FORMAT")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                try {
                    batch::NumberFormat format(text);
                } catch (const batch::FormatError& e) {
                    return e.what();
                }
                return "";
            },
            "TEXT"));
    // Each value is checked by a validator, which the parser names in its message
    // ("--start: ..."), then taken by the option's function.
    auto whole = [](long long lowest, long long highest) {
        return CLI::Validator(
            [lowest, highest](std::string& text) {
                std::string error;
                wholeIn(text, lowest, highest, error);
                return error;
            },
            "INTEGER");
    };
    auto take = [](long long lowest, long long highest, std::optional<long long>& into) {
        return [lowest, highest, &into](const std::string& text) {
            std::string error;
            into = wholeIn(text, lowest, highest, error);
        };
    };
    app.add_option_function<std::string>(
           "--start", take(0, kMostNumber, values.start),
           "page-numbers: the number of the range's first page; the others count on from it "
           "(default: each page its own page number)")
        ->type_name("K")
        ->check(whole(0, kMostNumber));
    app.add_option_function<std::string>("--total", take(0, kMostNumber, values.total),
                                          "page-numbers: what {N} shows (default: the page count)")
        ->type_name("K")
        ->check(whole(0, kMostNumber));
    app.add_flag("--across-documents", values.acrossDocuments,
                 "page-numbers with several inputs: the numbers go on from one document to the "
                 "next, in the order of the inputs, and {N} is the pages of them all");
    app.add_option_function<std::string>(
           "--text-size",
           [&values](const std::string& text) {
               std::string error;
               if (const auto size =
                       wholeIn(text, batch::kLeastTextSize, batch::kMostTextSize, error)) {
                   values.textSize = static_cast<int>(*size);
               }
           },
           "The size of the fields' text in points, " + std::to_string(batch::kLeastTextSize) +
               " to " + std::to_string(batch::kMostTextSize) +
               " (default 10 for page numbers, 12 for buttons)")
        ->type_name("PT")
        ->check(whole(batch::kLeastTextSize, batch::kMostTextSize));
    app.add_option_function<std::string>(
           "--text-colour",
           [&values](const std::string& text) {
               values.textColour = batch::colourNamed(text);
               values.textColourText = text;
           },
           "The colour of the fields' text: #RRGGBB or a CSS colour name such as navy (default "
           "black)")
        ->type_name("COLOUR")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return batch::colourNamed(text)
                           ? ""
                           : "\"" + text + "\" is neither #RRGGBB nor a CSS colour name";
            },
            "COLOUR"));
    app.add_option("--font", values.font,
                   "The font family of the fields' text, as fc-list : family names it (in any "
                   "case), embedded as a subset; characters it lacks come from other installed "
                   "fonts (default Helvetica where WinAnsi holds the text, else the installed "
                   "fonts that have it)")
        ->type_name("FAMILY");
    app.add_flag("--flatten", values.flatten,
                 "page-numbers: draw the text into the page instead of adding a form field, so "
                 "that no form filler can edit or remove it; running again draws another, as "
                 "there is no field to replace");
    app.add_option("--link-action", values.linkAction,
                   "main-link: how the buttons go to the TOC page: javascript (this.pageNum=N;, "
                   "which Acrobat and Firefox run) or goto (a standard link every viewer "
                   "follows). print-link stays JavaScript: printing has no standard action")
        ->type_name("ACTION")
        ->capture_default_str()
        ->transform(CLI::IsMember({"javascript", "goto"}, CLI::ignore_case));
}

std::optional<std::string> optionRefusal(const batch::Operation& operation,
                                         const RunOptionValues& values)
{
    if (values.flatten && !operation.drawable) {
        return "--flatten: " + std::string(operation.cliName) +
               " adds buttons, which must stay form fields to be clicked; only page-numbers can "
               "be drawn into the page";
    }
    if (values.linkAction == "goto" && !operation.goesToPage) {
        return "--link-action: goto is for main-link's buttons; " +
               std::string(operation.cliName) +
               (operation.usesJavaScript ? " has no standard action and stays JavaScript"
                                         : " adds no buttons");
    }
    return std::nullopt;
}

batch::RunOptions runOptions(const RunOptionValues& values)
{
    batch::RunOptions options;
    options.numbering.format = batch::NumberFormat(values.format);
    options.numbering.start = values.start;
    options.numbering.total = values.total;
    options.textSize = values.textSize;
    options.textColour = values.textColour;
    options.textFont = values.font;
    options.flatten = values.flatten;
    options.linkAction =
        values.linkAction == "goto" ? batch::LinkAction::GoTo : batch::LinkAction::JavaScript;
    return options;
}

std::optional<NumberSpan> numberSpan(const batch::Numbering& numbering, long pageCount,
                                     long from, long to,
                                     const std::optional<std::string>& pages)
{
    long first = from;
    long last = std::min(to, pageCount);
    if (pages) {
        const auto listed = batch::pageListPages(*pages, pageCount);
        if (!listed || listed->empty()) {
            return std::nullopt;
        }
        first = listed->front();
        last = listed->back();
    }
    if (first < 1 || last < first) {
        return std::nullopt;
    }
    const auto firstPage = static_cast<short>(first);
    return NumberSpan{numbering.numberOf(static_cast<short>(first - 1), firstPage),
                      numbering.numberOf(static_cast<short>(last - 1), firstPage)};
}

} // namespace cli
