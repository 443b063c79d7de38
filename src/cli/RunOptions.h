// SPDX-License-Identifier: Apache-2.0
#pragma once

// The command line's options beyond the design's run: how page numbers read (--format, --start,
// --total, --across-documents) and the size, colour and font of every operation's text
// (--text-size, --text-colour, --font). Each value is checked by the parser, before anything is
// opened, except the font, which only the installed fonts can answer: the run's checks refuse a
// family that is not installed.

#include "batch/Operation.h"
#include "batch/RunInputs.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace cli {

struct RunOptionValues {
    std::string format{batch::kDefaultNumberFormat};
    std::optional<long long> start;
    std::optional<long long> total;
    bool acrossDocuments = false;
    std::optional<int> textSize;
    std::optional<batch::RgbColour> textColour;
    std::optional<std::string> textColourText; // as it was given, for the report
    std::string font;                          // a font family; "" for the default
    bool flatten = false;
    std::string linkAction = "javascript";
};

// Declares the options on app, filling values.
void addRunOptions(CLI::App& app, RunOptionValues& values);

// Why the values do not go with the operation (--flatten with a button, --link-action goto with
// anything but main-link), as the usage message says it; nullopt when they do.
std::optional<std::string> optionRefusal(const batch::Operation& operation,
                                         const RunOptionValues& values);

// The run's options from the values (the parser checked them all).
batch::RunOptions runOptions(const RunOptionValues& values);

// The page numbers a run of the page-numbers operation gives a document of pageCount pages, from
// its first to its last numbered page: nullopt when the range holds no page of the document.
// from and to are the range's pages (1-based, to clipped to the document), pages the page list
// when one was given.
struct NumberSpan {
    long long first = 0;
    long long last = 0;
};
std::optional<NumberSpan> numberSpan(const batch::Numbering& numbering, long pageCount,
                                     long from, long to,
                                     const std::optional<std::string>& pages);

} // namespace cli
