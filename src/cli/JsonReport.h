#pragma once

// The machine-readable report of a many-documents run (--report FILE.json):
//
//   {
//     "documents": [
//       {"input": "in/a.pdf", "output": "out/a.pdf", "status": "ok", "exitStatus": 0,
//        "pages": 3, "fields": 3, "seconds": 0.012, "message": ""},
//       ...
//     ],
//     "documentCount": 2, "ok": 1, "failed": 1, "stopped": 0, "exitStatus": 1
//   }
//
// Documents are listed in the order of the inputs. "status" is "ok", "failed", or "stopped" for
// a document not done when a signal stopped the run (its output left as it was; "exitStatus"
// 1). "pages" is null for a document that did not open; "message" is what the run said about
// the document (why it failed, what was repaired), "" when nothing. Paths are bytes on Linux while
// JSON strings are Unicode: valid UTF-8 is kept as it is, and each byte that is not part of a valid
// UTF-8 sequence becomes U+FFFD, so such a path is shown but cannot be recovered from the report.

#include <string>
#include <string_view>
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
    bool stopped = false; // not done: a signal stopped the run first
};

// text as a JSON string literal, quotes included: '"', '\' and the control characters U+0000 to
// U+001F escaped, bytes outside valid UTF-8 replaced by \ufffd.
std::string jsonString(std::string_view text);

// The whole report, as described above.
std::string jsonReport(const std::vector<ReportEntry>& entries);

// Writes jsonReport(entries) to path atomically: a reader sees the old file or the whole new
// one. Throws automation::Error "cannot write <path>: <reason>" when it cannot.
void writeJsonReport(const std::string& path, const std::vector<ReportEntry>& entries);

} // namespace cli
