// SPDX-License-Identifier: Apache-2.0
#pragma once

// The many-documents form of tessarn-batch: the same operation over several inputs, each written
// to --output-dir under its own file name (or over itself with --in-place), the inputs given as
// arguments or read from a list (--inputs-from FILE or - for standard input, one path a line or
// NUL-separated with -0). Documents run in parallel (--jobs), each in a worker process with the
// single-document path and its atomic save; one that fails does not stop the others.
//
// Standard output gets one result line per document, in the order of the inputs:
//   ok  in/report.pdf  12 pages  12 fields  -> out/report.pdf
//   failed  in/bad.pdf  <why>
// then the summary "3 documents: 2 ok, 1 failed"; with --quiet only the lines of the documents
// that failed. Paths and reasons go through batch::printable,
// so that a control character cannot reach the terminal and each document stays on one line. What a
// successful run said (a repaired file) goes to stderr, and so does the progress bar over all
// documents when stderr is a terminal (neither with --quiet); with --verbose each document's time
// follows on stderr. An output folder that does not exist is made, with its parents, once the
// command line has passed every check. The exit status is the worst of the documents' (2 over 1
// over 0); bad usage exits 2 before any document is read or written.

#include "cli/JsonReport.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// What the single-document run learned about its document.
struct DocumentFacts {
    int pages = -1; // -1: the document did not open
    int fields = 0; // fields added
    // The page numbers the fields show, from the first page of the run to its last; -1 when the
    // run numbered no page.
    long long firstNumber = -1;
    long long lastNumber = -1;
};

// The single-document path: reads input, writes output with one atomic save, says why on stderr
// when it fails, fills facts and returns the exit status (0, 1 or 2).
using DocumentRun =
    std::function<int(const std::string& input, const std::string& output, DocumentFacts& facts)>;

struct ManyOptions {
    std::vector<std::string> inputs;       // INPUT arguments
    std::optional<std::string> inputsFrom; // a list file, or "-" for standard input
    bool nulSeparated = false;             // the list's paths end with NUL, not a newline
    std::optional<std::string> outputDir;
    bool inPlace = false;
    std::optional<std::string> report; // the JSON report's path
    unsigned jobs = 0;                 // documents at a time; 0 for one per core
    bool quiet = false;                // only the documents that failed are listed
    bool verbose = false;              // each document's time on stderr
    // Called with every input, in order, once the command line is found sound and before any
    // document is read by a worker; null for none.
    std::function<void(const std::vector<std::string>& inputs)> beforeDocuments;
};

// Declares --output-dir, --in-place, --inputs-from, -0, --jobs and --report on app, filling
// options. input (INPUT) and output (-o) are the single-document form's options, declared
// required: a list lifts the need for INPUT, and several INPUTs or any option that says where the
// outputs go lift the need for -o, before the parser checks what is required.
void addManyOptions(CLI::App& app, ManyOptions& options, CLI::Option* input, CLI::Option* output);

// Whether the options ask for the many-documents form: several INPUTs, a list, an output folder,
// in place without -o, or a report. One INPUT with -o is the single-document form.
bool wantsManyDocuments(const ManyOptions& options, const std::string& output);

// Runs the many-documents form; runOne is called in a worker process for each document. output
// is the -o option's value ("" when not given), which this form refuses. runOptions are the
// settings of the operation, which the report lists before this form's own (the output folder,
// in place, jobs). Returns the exit status.
int runManyDocuments(const ManyOptions& options, const std::string& output,
                     const std::vector<ReportOption>& runOptions, const DocumentRun& runOne);

} // namespace cli
