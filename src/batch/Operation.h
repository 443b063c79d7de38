// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "batch/AutomationObjects.h"
#include "batch/Colour.h"
#include "batch/Numbering.h"
#include "batch/RunInputs.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace batch {

// The operations, by their row in the operation list (the rows carry no item data: the row index
// is the operation).
enum class BatchOperation { InsertPageNumbers = 0, InsertMainLink = 1, InsertPrintLink = 2 };

// What the decoration of one page's field is given besides the field itself.
struct FieldContext {
    short pageIndex = 0; // 0-based
    float factorX = 0;   // the X factor of the placement: 0, 0.5 or 1
    int textSize = 0;    // the operation's
    // The answers of a run that asks the link questions (the table-of-contents page as it goes
    // into the script, and the caption); empty otherwise.
    std::string_view tocPage;
    std::string_view linkText;
    // How a main link's button goes to the contents page: a script or a GoTo action.
    LinkAction linkAction = LinkAction::JavaScript;
    // How the run numbers its pages (null: "Page <page> of <page count>"), and the run's first
    // page (1-based), from which the numbers count.
    const Numbering* numbering = nullptr;
    short firstPage = 1;
    std::optional<RgbColour> textColour; // nullopt: black
};

// What the size of a run's fields is worked out from, before its first page.
struct RunContext {
    std::span<const std::int16_t> pageNumbers; // the run's pages, 1-based, ascending
    int textSize = 0;                          // the operation's
    std::string_view linkText; // the answer of the link questions; empty when none were asked
    const Numbering* numbering = nullptr; // as FieldContext's
};

// The room the texts of a run need, in points: the width of the widest (Fields::FieldWidthFor)
// and the height of the tallest ink (Fields::FieldHeightFor); 0 for an empty range.
struct TextExtent {
    double width = 0;
    double height = 0;
};

// Everything that sets one operation apart from the others. The window's list rows, the command
// line's choices, the placement, the field and the run all read it from here.
struct Operation {
    // Dresses objects.FormField, just added, as this operation's field. A failing call throws
    // automation::Error and leaves the field with what was set before it.
    using Decorate = void (*)(AutomationObjects& objects, const FieldContext& field);
    // The room the texts of a run need (Fields::FieldWidthFor and FieldHeightFor on
    // objects.FieldCollection), asked once before the first page so that every field of the run
    // gets the same size. Throws automation::Error for a text no field can show.
    using MeasureText = TextExtent (*)(AutomationObjects& objects, const RunContext& run);

    BatchOperation id;
    std::string_view rowText;     // the row of cmbBatchProcess
    std::string_view cliName;     // the value of --operation
    std::string_view cliHelp;     // what --help says the field is
    std::string_view fieldPrefix; // the field's name is this followed by the page index
    std::string_view fieldType;   // the type AddField is given
    std::string_view fieldsName;  // what messages call the fields of a run: "Main links"
    // The field's size in points: its width placed from the left or right edge and half its width
    // centred, its height placed from the top or bottom edge and half its height centred.
    double edgeWidth;
    double centreHalfWidth;
    double edgeHeight;
    double centreHalfHeight;
    int textSize;
    short firstPage;        // the From that choosing the operation sets (1-based)
    bool asksLinkQuestions; // asks the table-of-contents page and the link text before the pages
    bool extraProgressStep; // the bar's maximum is To - From + 1 rather than To - From
    // Whether the fields bring JavaScript actions into a document, which the document's
    // warnings are asked about before the run (with the field type, which says what text they
    // draw: a value or a caption).
    bool usesJavaScript;
    // The caption every button of the run shows when the operation fixes it, for the warnings;
    // empty when the fields show values or the caption is asked.
    std::string_view caption;
    // Whether its text can be drawn into the page instead of a field (RunOptions::flatten): a
    // text field's look can, a button's behaviour cannot.
    bool drawable;
    // Whether its button's action can be a standard GoTo action to a page instead of JavaScript
    // (RunOptions::linkAction).
    bool goesToPage;
    Decorate decorate;
    MeasureText measureText;

    // The operation's row in the operation list.
    constexpr int row() const { return static_cast<int>(id); }
    // The type AddField is given under options: "stamp" for a text drawn into the page.
    std::string_view fieldTypeUnder(const RunOptions& options) const;
    // Whether its fields bring JavaScript under options (a go-to button brings none).
    bool usesJavaScriptUnder(const RunOptions& options) const;
};

// Every operation, in the order of the rows of the operation list.
std::span<const Operation> operations();

// The operation id stands for. Throws std::invalid_argument for a value that names none.
const Operation& operation(BatchOperation id);

// The operation of a row of the operation list; nullptr for -1 (no row selected) or any other
// row that holds none.
const Operation* operationAtRow(int row);

// As operationAtRow, but a row that holds no operation throws std::out_of_range.
const Operation& operationForRow(int row);

// The operation whose cliName is name (exactly). Throws std::invalid_argument for any other name.
const Operation& operationNamed(std::string_view name);

} // namespace batch
