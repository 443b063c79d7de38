#include "batch/BatchRun.h"

#include "units/Numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace batch {

namespace {

// A page number of a list, digits only, blanks around it allowed; nullopt for anything else or
// for a page outside 1 to pageCount.
std::optional<long> listPage(std::string_view text, long pageCount)
{
    text = units::trimmed(text, units::kBlanks);
    if (text.empty()) {
        return std::nullopt;
    }
    long page = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Once past the last page it stays past it: no overflow on a long row of digits.
        if (page <= pageCount) {
            page = page * 10 + (c - '0');
        }
    }
    if (page < 1 || page > pageCount) {
        return std::nullopt;
    }
    return page;
}

} // namespace

std::optional<std::vector<std::int16_t>> pageListPages(std::string_view list, long pageCount)
{
    if (pageCount < 1) {
        return std::nullopt;
    }
    pageCount = std::min<long>(pageCount, std::numeric_limits<std::int16_t>::max());
    std::vector<bool> listed(static_cast<std::size_t>(pageCount) + 1, false);
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        const std::string_view item = list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const std::size_t dash = item.find('-');
        const std::optional<long> first = listPage(item.substr(0, dash), pageCount);
        const std::optional<long> last =
            dash == std::string_view::npos ? first : listPage(item.substr(dash + 1), pageCount);
        if (!first || !last) {
            return std::nullopt;
        }
        for (long page = std::min(*first, *last); page <= std::max(*first, *last); ++page) {
            listed[static_cast<std::size_t>(page)] = true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    std::vector<std::int16_t> pages;
    for (long page = 1; page <= pageCount; ++page) {
        if (listed[static_cast<std::size_t>(page)]) {
            pages.push_back(static_cast<std::int16_t>(page));
        }
    }
    return pages;
}

std::string errorStatus(const std::string& what)
{
    return "Status: Err: " + what;
}

std::string warningQuestion(const std::string& warning)
{
    return warning + "\n\nAdd the fields anyway?";
}

std::optional<std::string> firstFailingCheck(const RunInputs& inputs, long pageCount)
{
    using units::leadingNumber;
    if (inputs.fromToSelected) {
        const double from = leadingNumber(inputs.fromText);
        const double to = leadingNumber(inputs.toText);
        // To before From first; then a range that leaves the document, which would otherwise
        // add fields up to the last page and fail there.
        if (to < from || from < 1 || to > static_cast<double>(pageCount)) {
            return "Err: Check Page Number";
        }
    } else if (!pageListPages(inputs.pagesText, pageCount)) {
        return "Err: Check Page Number";
    }
    if (leadingNumber(inputs.xAmountText) < 0) {
        return "Err: Check X Amount";
    }
    if (inputs.xUnits.row < 0) {
        return "Err: Check X Units";
    }
    if (inputs.xDirection.row < 0) {
        return "Err: Check X Direction";
    }
    if (leadingNumber(inputs.yAmountText) < 0) {
        return "Err: Check Y Amount";
    }
    if (inputs.yUnits.row < 0) {
        return "Err: Check Y Units";
    }
    if (inputs.yDirection.row < 0) {
        return "Err: Check Y Direction";
    }
    return std::nullopt;
}

bool ValidateInputs(const RunInputs& inputs, long pageCount, Progress& progress)
{
    progress.setStatus("Status: ");
    if (auto failed = firstFailingCheck(inputs, pageCount)) {
        progress.setStatus("Status: " + *failed);
        return false;
    }
    progress.setStatus("Status: Ready");
    return true;
}

std::optional<std::string> tocPageAnswer(const std::string& answer, long pageCount)
{
    const auto first = answer.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "0";
    }
    double page = 0;
    try {
        page = units::toNumber(answer);
    } catch (const units::ConversionError&) {
        return std::nullopt;
    }
    if (!(page >= 0) || page > static_cast<double>(pageCount) - 1 || page != std::floor(page)) {
        return std::nullopt;
    }
    return std::to_string(static_cast<long>(page));
}

std::string tocPageRefusal(long pageCount)
{
    if (pageCount < 1) {
        return "The document has no pages: leave the TOC page empty to use 0.";
    }
    return "The TOC page must be a whole number from 0 to " + std::to_string(pageCount - 1) +
           " (0 is the first page).";
}

} // namespace batch
