// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace batch {

// What the window knows of the document it works on. Made empty when the window is created and
// emptied again at each open; a close keeps FullPath.
struct DocumentRecord {
    std::string FullPath; // the path chosen in the open dialog
    std::string FileName; // the part of FullPath after its last "/" or "\" (all of it when none)
    // "" while a document is open (and before any was opened); the target path during a save;
    // "Closed" once the document has been closed.
    std::string DocState;
    std::int16_t PageCount = 0; // the page count read when the document was opened
};

// The file name part of path: everything after its last "/" or "\", or the whole path when it
// holds neither ("C:\docs\report.pdf" and "/docs/report.pdf" both give "report.pdf").
std::string fileNamePart(std::string_view path);

} // namespace batch
