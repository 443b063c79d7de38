#pragma once

// The command line's options beyond the design's run: how page numbers read (--format, --start,
// --total, --across-documents) and the size and colour of every operation's text
// (--text-size, --text-colour). Each value is checked by the parser, before anything is opened.

#include "batch/RunInputs.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace cli {

struct TextOptionValues {
    std::string format{batch::kDefaultNumberFormat};
    std::optional<long long> start;
    std::optional<long long> total;
    bool acrossDocuments = false;
    std::optional<int> textSize;
    std::optional<batch::RgbColour> textColour;
    std::optional<std::string> textColourText; // as it was given, for the report
};

// Declares the options on app, filling values.
void addTextOptions(CLI::App& app, TextOptionValues& values);

// The run's options from the values (the parser checked them all).
batch::TextOptions textOptions(const TextOptionValues& values);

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
