// SPDX-License-Identifier: Apache-2.0
#include "batch/Operation.h"

#include "batch/Decoration.h"

#include <array>
#include <stdexcept>
#include <string>

namespace batch {

namespace {

// One entry per operation, in row order.
constexpr std::array<Operation, 3> kOperations = {{
    {
        .id = BatchOperation::InsertPageNumbers,
        .rowText = "Insert Page Numbers",
        .cliName = "page-numbers",
        .cliHelp = "a text field \"Page N of M\" named Page.<index>",
        .fieldPrefix = "Page.",
        .fieldType = "text",
        .fieldsName = "Page numbers",
        .edgeWidth = 75,
        .centreHalfWidth = 35,
        .edgeHeight = 14,
        .centreHalfHeight = 8,
        .textSize = 10,
        .firstPage = 1,
        .asksLinkQuestions = false,
        .extraProgressStep = false,
        .usesJavaScript = false,
        .caption = "",
        .drawable = true,
        .goesToPage = false,
        .decorate = decoratePageNumber,
        .measureText = pageNumbersExtent,
    },
    {
        .id = BatchOperation::InsertMainLink,
        .rowText = "Insert Main Link",
        .cliName = "main-link",
        .cliHelp = "a button named Main.<index> that goes to the TOC page",
        .fieldPrefix = "Main.",
        .fieldType = "button",
        .fieldsName = "Main links",
        .edgeWidth = 40,
        .centreHalfWidth = 20,
        .edgeHeight = 14,
        .centreHalfHeight = 8,
        .textSize = 12,
        // Main links start on page 2: the first page is taken to be the contents page they
        // lead to.
        .firstPage = 2,
        .asksLinkQuestions = true,
        .extraProgressStep = false,
        .usesJavaScript = true,
        .caption = "",
        .drawable = false,
        .goesToPage = true,
        .decorate = decorateMainLink,
        .measureText = mainLinkExtent,
    },
    {
        .id = BatchOperation::InsertPrintLink,
        .rowText = "Insert Print Link",
        .cliName = "print-link",
        .cliHelp = "a button named Print.<index> that prints the page it is on",
        .fieldPrefix = "Print.",
        .fieldType = "button",
        .fieldsName = "Print links",
        .edgeWidth = 40,
        .centreHalfWidth = 20,
        .edgeHeight = 14,
        .centreHalfHeight = 8,
        .textSize = 12,
        .firstPage = 1,
        .asksLinkQuestions = false,
        // Every page makes a progress step, the last one included.
        .extraProgressStep = true,
        .usesJavaScript = true,
        .caption = kPrintCaption,
        // Printing has no standard action: the button stays JavaScript.
        .drawable = false,
        .goesToPage = false,
        .decorate = decoratePrintLink,
        .measureText = printLinkExtent,
    },
}};

// The row of an operation is its place in the table.
constexpr bool rowsInOrder()
{
    for (std::size_t row = 0; row < kOperations.size(); ++row) {
        if (kOperations[row].row() != static_cast<int>(row)) {
            return false;
        }
    }
    return true;
}
// Lookup by row indexes the table directly, so a misplaced entry would hand out another
// operation's settings; this stops the build instead. With the first two entries swapped, index 0
// would hold row 1 and the check would fail. An enumerator that has no entry is not caught here,
// only by operation() at run time.
static_assert(rowsInOrder(), "kOperations must list the operations in row order");

} // namespace

// Flattening counts only for a drawable operation: with options.flatten set, page numbers give
// "stamp" while the two link operations keep "button".
std::string_view Operation::fieldTypeUnder(const RunOptions& options) const
{
    return drawable && options.flatten ? std::string_view("stamp") : fieldType;
}

// A GoTo action replaces the script only where the button leads to a page. Under LinkAction::GoTo
// the main link turns from true to false, the print link stays true, and page numbers are false
// under either setting.
bool Operation::usesJavaScriptUnder(const RunOptions& options) const
{
    return usesJavaScript && !(goesToPage && options.linkAction == LinkAction::GoTo);
}

// The span views the constant table itself, so it and references taken from it stay valid for the
// whole run of the program.
std::span<const Operation> operations()
{
    return kOperations;
}

// Relies on the enumerator's value being its table index, which the static_assert above
// guarantees. A value cast from outside the enumeration, such as 7, finds no row and throws.
const Operation& operation(BatchOperation id)
{
    if (const Operation* found = operationAtRow(static_cast<int>(id))) {
        return *found;
    }
    throw std::invalid_argument("the operation " + std::to_string(static_cast<int>(id)) +
                                " is not known");
}

const Operation* operationAtRow(int row)
{
    // The sign is tested before the cast to std::size_t below, where -1 would become a huge index.
    // With three entries, rows 0 to 2 pass.
    if (row < 0 || row >= static_cast<int>(kOperations.size())) {
        return nullptr;
    }
    return &kOperations[static_cast<std::size_t>(row)];
}

// Differs from operation() in its exception: std::out_of_range here, std::invalid_argument there,
// so a handler for one does not catch the other.
const Operation& operationForRow(int row)
{
    if (const Operation* found = operationAtRow(row)) {
        return *found;
    }
    throw std::out_of_range("the operation list has no row " + std::to_string(row));
}

const Operation& operationNamed(std::string_view name)
{
    for (const Operation& candidate : kOperations) {
        // Compared byte for byte, so "Main-Link" does not match "main-link".
        if (candidate.cliName == name) {
            return candidate;
        }
    }
    throw std::invalid_argument("there is no operation \"" + std::string(name) + "\"");
}

} // namespace batch
