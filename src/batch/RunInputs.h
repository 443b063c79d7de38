// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "batch/Colour.h"
#include "batch/Numbering.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace batch {

// The selected row of a drop-down list and that row's item data. row is -1 when no row is
// selected; itemData is then not looked at.
struct ListChoice {
    int row = -1;
    std::int32_t itemData = 0;
};

// How the main link's button goes to the contents page: by JavaScript (this.pageNum=N;, which
// Acrobat and Firefox's viewer run) or by a standard GoTo action, which every viewer follows.
enum class LinkAction { JavaScript, GoTo };

// What the user chose beyond the design's run (the Options dialog, the command line's options):
// how pages are numbered, the size, colour and font of every operation's text, whether page
// numbers are drawn into the page instead of being fields, and how the main link goes to its
// page. The defaults give the design's run.
struct RunOptions {
    Numbering numbering;
    std::optional<int> textSize;         // points; nullopt: the operation's own size
    std::optional<RgbColour> textColour; // nullopt: black
    // A font family as fontconfig names it (automation::Fields::SetTextFont); "": Helvetica where
    // WinAnsi holds the text, else the installed fonts that have it.
    std::string textFont;
    bool flatten = false;                // drawn into the page: no field, not editable
    LinkAction linkAction = LinkAction::JavaScript;
};

// The text sizes an option may ask for, in points.
inline constexpr int kLeastTextSize = 1;
inline constexpr int kMostTextSize = 144;

// What the messages of the checks call the inputs: the window's labels by default, the command
// line's options where it fills the inputs ("--from is 0; pages start at 1").
struct InputNames {
    std::string from = "From";
    std::string to = "To";
    std::string pages = "Pages";
    std::string xAmount = "X amount";
    std::string yAmount = "Y amount";
    // How the user gives From a value, the value following: "set From to 1", "give --from 1".
    std::string giveFrom = "set From to ";
};

// A snapshot of everything a run reads from the window, taken when the run starts (the run does
// not give way to the event loop, so nothing can change underneath it).
struct RunInputs {
    int operation = -1;         // selected row of cmbBatchProcess; -1 when none
    bool fromToSelected = true; // optPage(0): the run goes From to To; otherwise over pagesText
    std::string fromText = "1"; // txtPages(0)
    std::string toText = "1";   // txtPages(1)
    std::string pagesText;      // txtPages(2), the page list ("1,3,5-9")
    std::string xAmountText = ".25";
    ListChoice xUnits;     // cmbXUnits: item data is the unit code 1 to 8
    ListChoice xDirection; // cmbXDirection: item data 0 left, 1 right, 2 center
    std::string yAmountText = ".25";
    ListChoice yUnits;     // cmbYUnits
    ListChoice yDirection; // cmbYDirection: item data 1 top, 0 bottom, 2 center
    RunOptions options;
    InputNames names;      // for the messages of the checks
};

// The rows of the two unit lists, in list order; a row's item data is its index + 1.
inline constexpr std::array<std::string_view, 8> kUnitNames = {
    "Twips", "Points", "Pixels", "Characters", "Inches", "Millimeters", "Centimeters", "HiMetric"};

// The rows of the direction lists, in list order, with their item data (the direction code).
struct DirectionRow {
    std::string_view text;
    std::int32_t code;
};
inline constexpr std::array<DirectionRow, 3> kXDirections = {
    {{"Left", 0}, {"Right", 1}, {"Center", 2}}};
inline constexpr std::array<DirectionRow, 3> kYDirections = {
    {{"Top", 1}, {"Bottom", 0}, {"Center", 2}}};

// The unit list's row for name, compared without regard to ASCII case ("inches" gives row 4,
// item data 5); nullopt for a name that is not one of kUnitNames.
std::optional<ListChoice> unitChoice(std::string_view name);
// The direction list's row for name, without regard to case, from kXDirections or kYDirections.
std::optional<ListChoice> xDirectionChoice(std::string_view name);
std::optional<ListChoice> yDirectionChoice(std::string_view name);

} // namespace batch
