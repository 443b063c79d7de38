// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "batch/Progress.h"
#include "batch/RunInputs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

// Texts the run writes and shows.
inline constexpr const char* kViewTitle = "Forms Automation";
inline constexpr const char* kViewFailedMessage = "Failed to open PDF Document. Aborting...";
inline constexpr const char* kNoDocumentStatus = "Status: Err: No PDF document is open";
inline constexpr const char* kDeclinedStatus = "Status: Stopped: the PDF was not changed";
inline constexpr const char* kSelectOperationStatus = "Status: Err: Select an operation";
inline constexpr const char* kTocPrompt =
    "What page do you want as the TOC Page? e.g. Page 0 = first Page";
inline constexpr const char* kLinkTextPrompt =
    "What text want for the visible link? e.g. Main or TOC";
inline constexpr const char* kPromptTitle = "TOC Page?";

inline constexpr const char* kWarningTitle = "Add the fields?";

// A warning about the document put as the question the window asks before the run (Yes goes
// on): the warning, a blank line, "Add the fields anyway?".
std::string warningQuestion(const std::string& warning);

// "Status: Err: " + what: the status line of a failure.
std::string errorStatus(const std::string& what);

// The pages of a page list as the user types it: page numbers (1-based) and ranges "a-b"
// between commas, blanks allowed around each number, repeats and any order allowed; a range may
// run downwards ("9-5" is 5 to 9). Returns the pages in ascending order, each once; nullopt when
// the list holds no page, anything else than those numbers, dashes, commas and blanks (an empty
// item included: "1,,3"), or a page outside 1 to pageCount.
std::optional<std::vector<std::int16_t>> pageListPages(std::string_view list, long pageCount);

// Why pageListPages refuses list, naming the first item it cannot take and, for a page outside
// the document, how many pages fileName has: "99 in --pages is past the last page: report.pdf
// has 3 pages". listName is what the messages call the list ("Pages", "--pages"). "" when the
// list is taken.
std::string pageListRefusal(std::string_view list, long pageCount, const std::string& listName,
                            const std::string& fileName);

// The input checks, in order: the pages, X amount, X units, X direction, Y amount, Y units,
// Y direction. Sets the status line to "Status: ", then to "Status: " + the first failing
// check's message and returns false, or to "Status: Ready" and returns true. With the From/To
// option the pages check fails when the document has no pages, To is below From, From below 1
// or To beyond pageCount, each read by its leading number; so "5x" passes here and fails later
// in the run, as do amounts such as "1cm". With the page list it fails when pageListPages
// refuses the list. Only the status line of progress is written.
bool ValidateInputs(const RunInputs& inputs, long pageCount, const std::string& fileName,
                    Progress& progress);

// The message of the first failing check, or nullopt when every check passes: the check's own
// text ("Err: Check Page Number"), ": " and what is wrong, naming the input as inputs.names
// does and fileName where the document's pages are the reason ("Err: Check Page Number:
// report.pdf has 1 page; Main links start at page 2 (give --from 1 to include it)").
std::optional<std::string> firstFailingCheck(const RunInputs& inputs, long pageCount,
                                             const std::string& fileName);

// The table-of-contents page of a main-link answer: "0" for an empty (or blank) answer, which
// Cancel gives too; the whole number itself, in decimal, when the answer is one from 0 to
// pageCount - 1 (surrounding blanks allowed, "3.0" counts as 3); nullopt for anything else,
// so that no text other than a page index ever reaches the script.
std::optional<std::string> tocPageAnswer(const std::string& answer, long pageCount);

// The message shown when an answer is refused, before the prompt is asked again.
std::string tocPageRefusal(long pageCount);

// The line that says what qpdf repaired when fileName was opened, without the problems
// themselves: "report.pdf was damaged and has been repaired (3 problems; --verbose lists
// them)", howToList ("--verbose lists them") left out when empty.
std::string repairedMessage(const std::string& fileName, std::size_t problems,
                            const std::string& howToList);

// How a run ended.
enum class RunResult {
    Completed,    // every page of the range has its field; "Status: 100% Completed"
    ChecksFailed, // an input check failed, or one the document, the texts or the pages
                  // refuse before the first field; only the status line changed
    Stopped,      // no operation selected; only the status line changed
    Declined,     // the user did not go on past a warning; kDeclinedStatus, nothing was changed
    ViewFailed,   // the view could not be opened; the message was shown, nothing was changed
    Failed,       // a step failed part way; status line and message say what and on which page
    NoDocument,   // no document is open; only the status line changed
};

struct RunOutcome {
    RunResult result = RunResult::Stopped;
    // ChecksFailed: the check's message ("Err: Check Page Number: ..."). Stopped: what to do
    // ("Err: Select an operation"). ViewFailed: why the view could not be opened (the viewer's
    // reason). Failed: what failed, without "Status: " ("Err: Page 3: ..."). Empty otherwise.
    std::string message;
    int fieldsAdded = 0; // fields added by this run, the failing page's included
};

} // namespace batch
