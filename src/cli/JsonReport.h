// SPDX-License-Identifier: Apache-2.0
#pragma once

// The machine-readable report of a many-documents run (--report FILE.json):
//
//   {
//     "format": 1, "version": "0.1.0",
//     "options": {"operation": "page-numbers", "from": null, ..., "jobs": 4, ...},
//     "documents": [
//       {"input": "in/a.pdf", "output": "out/a.pdf", "status": "ok", "exitStatus": 0,
//        "pages": 3, "fields": 3, "firstNumber": 1, "lastNumber": 3, "seconds": 0.012,
//        "message": ""},
//       ...
//     ],
//     "documentCount": 2, "ok": 1, "failed": 1, "stopped": 0, "exitStatus": 1
//   }
//
// "format" is the version of this layout: a reader that knows format 1 can read every report
// whose format is 1 (a later one may add members, never change or remove one). "version" is the
// version of tessarn-batch that wrote it; "options" the settings of the run, in the order given,
// null for an option that was not given and has no default. Documents are listed in the order of
// the inputs. "status" is "ok", "failed", or "stopped" for a document not done when a signal
// stopped the run (its output left as it was; "exitStatus" 1). "pages" is null for a document
// that did not open; "firstNumber" and "lastNumber" are the page numbers the fields show on the
// run's first and last page, null but for a completed page-numbers run; "message" is what the run
// said about the document (why it failed, what was repaired), "" when nothing. Paths are bytes on
// Linux while JSON strings are Unicode: valid UTF-8 is kept as it is, and each byte that is not
// part of a valid UTF-8 sequence becomes U+FFFD, so such a path is shown but cannot be recovered
// from the report.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cli {

struct ReportEntry {
    std::string input;
    std::string output;
    int exitStatus = 0; // 0 ok; 1 failed; 2 refused by the checks
    int pages = -1;     // -1: the document did not open
    int fields = 0;
    double seconds = 0;
    std::string message;
    long long firstNumber = -1; // the page numbers the fields show; -1 for none
    long long lastNumber = -1;
    bool stopped = false; // not done: a signal stopped the run first
};

// The layout's version, "format" in the report.
inline constexpr int kReportFormat = 1;

// One setting of the run: its name in the report and its value (null, true or false, a whole
// number or a string).
struct ReportOption {
    using Value = std::variant<std::nullptr_t, bool, long long, std::string>;
    std::string name;
    Value value;
};

// text as a JSON string literal, quotes included: '"', '\' and the control characters U+0000 to
// U+001F escaped, bytes outside valid UTF-8 replaced by \ufffd.
std::string jsonString(std::string_view text);

// seconds with millisecond precision ("0.031"), in the classic locale whatever the environment
// says, as the report and the verbose lines give them; a negative time gives "0.000".
std::string secondsText(double seconds);

// The whole report, as described above.
std::string jsonReport(const std::vector<ReportOption>& options,
                       const std::vector<ReportEntry>& entries);

// Writes jsonReport(options, entries) to path atomically: a reader sees the old file or the whole
// new one. Throws automation::Error "cannot write <path>: <reason>" when it cannot.
void writeJsonReport(const std::string& path, const std::vector<ReportOption>& options,
                     const std::vector<ReportEntry>& entries);

} // namespace cli
