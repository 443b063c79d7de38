// SPDX-License-Identifier: Apache-2.0
#include "batch/BatchRun.h"

#include "batch/Operation.h"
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
    // Blanks go first, so " 7 " reads as 7, while a blank inside the number, as in "1 2", is
    // refused by the digit test below.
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
    // With 3 pages, "12345" stops growing at 12 and is refused here; "0" and "000" fail the lower
    // bound.
    if (page < 1 || page > pageCount) {
        return std::nullopt;
    }
    return page;
}

// Empty text counts as not being digits, so the missing end of a range such as "5-" is reported as
// malformed, not as a page out of bounds.
bool allDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string pagesOf(const std::string& fileName, long pageCount)
{
    if (pageCount < 1) {
        return fileName + " has no pages";
    }
    return fileName + " has " + std::to_string(pageCount) + (pageCount == 1 ? " page" : " pages");
}

// Why the page of a list's item is refused: a number outside the document, or no number.
std::string listPageRefusal(std::string_view text, long pageCount, const std::string& listName,
                            const std::string& fileName)
{
    // Called only for text that listPage has refused, so it sorts out the reason and tests no
    // valid page: no digits first, then zero, and what remains can only be too large.
    const std::string_view page = units::trimmed(text, units::kBlanks);
    if (!allDigits(page)) {
        return "\"" + std::string(page) + "\" in " + listName + " is not a page number";
    }
    // Must stay ahead of the last return: once a digit other than 0 is known to exist, the search
    // for it there always finds a position.
    if (page.find_first_not_of('0') == std::string_view::npos) {
        return "0 in " + listName + " is not a page: pages start at 1";
    }
    // Leading zeros are dropped from the quoted number, so "0099" is reported as 99.
    return std::string(page.substr(page.find_first_not_of('0'))) + " in " + listName +
           " is past the last page: " + pagesOf(fileName, pageCount);
}

// The pages of list (see pageListPages); when it refuses the list and why is given, why says
// so (see pageListRefusal).
std::optional<std::vector<std::int16_t>> readPageList(std::string_view list, long pageCount,
                                                      const std::string& listName,
                                                      const std::string& fileName, std::string* why)
{
    // Gives nullopt so that each failing test can leave with "return refuse(...)"; the first
    // refusal therefore ends the reading, and its text is discarded when why is null.
    const auto refuse = [why](std::string reason) -> std::optional<std::vector<std::int16_t>> {
        if (why != nullptr) {
            *why = std::move(reason);
        }
        return std::nullopt;
    };
    // Tested before any item, since in a document without pages each number would otherwise be
    // blamed for being past the end.
    if (pageCount < 1) {
        return refuse(pagesOf(fileName, pageCount));
    }
    // Without this test an empty list would be reported as an empty item 1.
    if (units::trimmed(list, units::kBlanks).empty()) {
        return refuse(listName + " is empty; list pages such as 1,3,5-9");
    }
    // The result holds 16-bit page numbers; capping the count at 32767 keeps the cast at the end
    // within range and bounds the sums in listPage.
    pageCount = std::min<long>(pageCount, std::numeric_limits<std::int16_t>::max());
    // One flag per page, indexed by the page number itself, with slot 0 unused. Marking flags
    // sorts the list and removes repeats: "3,1,2-3" sets 1, 2 and 3.
    std::vector<bool> listed(static_cast<std::size_t>(pageCount) + 1, false);
    std::size_t start = 0;
    for (int itemNumber = 1;; ++itemNumber) {
        const std::size_t comma = list.find(',', start);
        const std::string_view item = list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // A trailing comma ends up here too: "1," leaves start at the end of the list, where
        // substr still gives an empty item, number 2.
        if (units::trimmed(item, units::kBlanks).empty()) {
            return refuse("item " + std::to_string(itemNumber) + " of " + listName + " is empty");
        }
        // Only the first dash splits the item, so "1-2-3" has "2-3" as its second end, which
        // listPage refuses. An item without a dash becomes a range from the page to itself.
        const std::size_t dash = item.find('-');
        const std::string_view firstText = item.substr(0, dash);
        const std::string_view lastText =
            dash == std::string_view::npos ? firstText : item.substr(dash + 1);
        const std::optional<long> first = listPage(firstText, pageCount);
        const std::optional<long> last = listPage(lastText, pageCount);
        if (!first || !last) {
            // A range with an end that is no number is quoted whole, as its ends alone could be
            // empty text. Other failures concern a single page and go to listPageRefusal.
            if (dash != std::string_view::npos &&
                (!allDigits(units::trimmed(firstText, units::kBlanks)) ||
                 !allDigits(units::trimmed(lastText, units::kBlanks)))) {
                return refuse("\"" + std::string(units::trimmed(item, units::kBlanks)) + "\" in " +
                              listName +
                              " is not a page number or a range of pages");
            }
            // Names the first end that failed: in a document of 3 pages, "2-99" blames 99 and
            // "98-99" blames 98.
            return refuse(
                listPageRefusal(first ? lastText : firstText, pageCount, listName, fileName));
        }
        for (long page = std::min(*first, *last); page <= std::max(*first, *last); ++page) {
            listed[static_cast<std::size_t>(page)] = true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    // Cannot end up empty: each item that got past the tests has marked at least one page.
    std::vector<std::int16_t> pages;
    for (long page = 1; page <= pageCount; ++page) {
        if (listed[static_cast<std::size_t>(page)]) {
            pages.push_back(static_cast<std::int16_t>(page));
        }
    }
    return pages;
}

// "From is 0", "X amount is empty": an input as the messages quote it.
std::string inputIs(const std::string& name, const std::string& text)
{
    const std::string_view value = units::trimmed(text, units::kBlanks);
    return name + " is " + (value.empty() ? std::string("empty") : std::string(value));
}

// What is wrong with a From/To range that the checks refuse, read as they read it.
std::string rangeRefusal(const RunInputs& inputs, long pageCount, const std::string& fileName,
                         double from, double to)
{
    const InputNames& names = inputs.names;
    // The tests run in a fixed order, each relying on the ones before having found nothing, so the
    // last return needs no test of its own.
    if (pageCount < 1) {
        return pagesOf(fileName, pageCount);
    }
    // Empty inputs are reported before their numbers are looked at, From ahead of To. The pairs
    // hold pointers, so neither text is copied.
    for (const auto& [name, text] :
         {std::pair{&names.from, &inputs.fromText}, std::pair{&names.to, &inputs.toText}}) {
        if (units::trimmed(*text, units::kBlanks).empty()) {
            return *name + " is empty; give a page from 1 to " + std::to_string(pageCount);
        }
    }
    // From is compared with the page count before To, so that 9 to 9 in a document of 3 pages
    // blames From, the first input to correct.
    if (from > static_cast<double>(pageCount)) {
        // The operation's own first page, left as it is, on a document too short for it.
        const Operation* operation = operationAtRow(inputs.operation);
        // Applies when From equals the operation's first page and that page is not 1: with a first
        // page of 2 and a document of 1 page, the message suggests starting at 1 instead.
        if (operation != nullptr && operation->firstPage > 1 &&
            from == static_cast<double>(operation->firstPage)) {
            return pagesOf(fileName, pageCount) + "; " + std::string(operation->fieldsName) +
                   " start at page " + std::to_string(operation->firstPage) + " (" +
                   names.giveFrom + "1 to include it)";
        }
        return inputIs(names.from, inputs.fromText) +
               ", past the last page: " + pagesOf(fileName, pageCount);
    }
    if (from < 1) {
        return inputIs(names.from, inputs.fromText) + "; pages start at 1";
    }
    if (to > static_cast<double>(pageCount)) {
        return inputIs(names.to, inputs.toText) +
               ", past the last page: " + pagesOf(fileName, pageCount);
    }
    // From now lies within the document and To is not past its end, so To below From is the one
    // reason left: From 5 and To 3 in 10 pages give "3, before" and "(5)".
    return inputIs(names.to, inputs.toText) + ", before " + names.from + " (" +
           std::string(units::trimmed(inputs.fromText, units::kBlanks)) + ")";
}

} // namespace

std::optional<std::vector<std::int16_t>> pageListPages(std::string_view list, long pageCount)
{
    // The names may be empty because they appear only in the messages, which a null why discards.
    return readPageList(list, pageCount, {}, {}, nullptr);
}

std::string pageListRefusal(std::string_view list, long pageCount, const std::string& listName,
                            const std::string& fileName)
{
    std::string why;
    // Runs the same reading as pageListPages, so the two cannot disagree about a list. Every
    // refusal has a text, so an empty why means the list was taken; firstFailingCheck relies on
    // that.
    readPageList(list, pageCount, listName, fileName, &why);
    return why;
}

std::string errorStatus(const std::string& what)
{
    return "Status: Err: " + what;
}

std::string warningQuestion(const std::string& warning)
{
    return warning + "\n\nAdd the fields anyway?";
}

std::optional<std::string> firstFailingCheck(const RunInputs& inputs, long pageCount,
                                             const std::string& fileName)
{
    using units::leadingNumber;
    const InputNames& names = inputs.names;
    if (inputs.fromToSelected) {
        const double from = leadingNumber(inputs.fromText);
        const double to = leadingNumber(inputs.toText);
        // To before From first; then a range that leaves the document, which would otherwise
        // add fields up to the last page and fail there.
        if (to < from || from < 1 || to > static_cast<double>(pageCount)) {
            return "Err: Check Page Number: " + rangeRefusal(inputs, pageCount, fileName, from, to);
        }
    } else if (std::string why =
                   pageListRefusal(inputs.pagesText, pageCount, names.pages, fileName);
               !why.empty()) {
        return "Err: Check Page Number: " + why;
    }
    // Zero passes; only an amount below it stops the run here.
    if (leadingNumber(inputs.xAmountText) < 0) {
        return "Err: Check X Amount: " + inputIs(names.xAmount, inputs.xAmountText) +
               "; it must be 0 or more";
    }
    // A negative row stands for no selection. A row of 0 or more is accepted without being
    // compared with the number of units.
    if (inputs.xUnits.row < 0) {
        return "Err: Check X Units: no unit is selected";
    }
    if (inputs.xDirection.row < 0) {
        return "Err: Check X Direction: no edge is selected";
    }
    if (leadingNumber(inputs.yAmountText) < 0) {
        return "Err: Check Y Amount: " + inputIs(names.yAmount, inputs.yAmountText) +
               "; it must be 0 or more";
    }
    if (inputs.yUnits.row < 0) {
        return "Err: Check Y Units: no unit is selected";
    }
    if (inputs.yDirection.row < 0) {
        return "Err: Check Y Direction: no edge is selected";
    }
    return std::nullopt;
}

bool ValidateInputs(const RunInputs& inputs, long pageCount, const std::string& fileName,
                    Progress& progress)
{
    progress.setStatus("Status: ");
    // The message already starts with "Err: ", so the line reads "Status: Err: Check ...".
    if (auto failed = firstFailingCheck(inputs, pageCount, fileName)) {
        progress.setStatus("Status: " + *failed);
        return false;
    }
    progress.setStatus("Status: Ready");
    return true;
}

std::optional<std::string> tocPageAnswer(const std::string& answer, long pageCount)
{
    // Blank answers are settled before the conversion, so they give the first page instead of a
    // refusal.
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
    // Written as !(page >= 0) so that a NaN is refused too. The upper bound comes before the cast
    // below and keeps it in range; with 3 pages, 2 passes while 3 and 1.5 are refused.
    if (!(page >= 0) || page > static_cast<double>(pageCount) - 1 || page != std::floor(page)) {
        return std::nullopt;
    }
    // Returns the number written afresh, not the user's text, so " 3.0 " becomes "3" and is fit to
    // be put into a script.
    return std::to_string(static_cast<long>(page));
}

std::string tocPageRefusal(long pageCount)
{
    // Without this case the message would offer the range 0 to -1.
    if (pageCount < 1) {
        return "The document has no pages, so it has no TOC page.";
    }
    return "The TOC page must be a whole number from 0 to " + std::to_string(pageCount - 1) +
           " (0 is the first page).";
}

std::string repairedMessage(const std::string& fileName, std::size_t problems,
                            const std::string& howToList)
{
    // With an empty howToList both the separator and the hint vanish, leaving for example "(1
    // problem)".
    return fileName + " was damaged and has been repaired (" + std::to_string(problems) +
           (problems == 1 ? " problem" : " problems") + (howToList.empty() ? "" : "; ") +
           howToList + ")";
}

} // namespace batch
