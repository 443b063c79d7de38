// SPDX-License-Identifier: Apache-2.0
#pragma once

// The copy of a document made for a viewer that draws no widget annotations: every annotation
// that prints is drawn into the content of its page, as a form XObject, and taken off the page,
// and the form is removed (unless it asks viewers to make appearances, when its widgets stay).

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace engine {

// bytes (a whole PDF file, not encrypted, that an incremental update can be appended to) with
// one more update appended that draws the annotations into the pages, which are the objects
// numbered in pages, in order (the page tree of bytes is not walked again). Only what changes is
// written: the pages drawn into, the content each gets, the appearances that change, and the
// catalog. held, when given, is the document bytes were written from, as it is now, read
// instead of bytes (and never changed); heldStreams are its streams that qpdf holds as their
// dictionary only. A document of 10,000 pages with a field on each takes a fraction of the time
// that writing it whole takes. name is the file's name for qpdf's messages. Throws
// std::exception when bytes cannot be read or the update not written.
std::string flattenedUpdate(std::string bytes, QPDF* held,
                            const std::map<QPDFObjGen, std::string>* heldStreams,
                            const std::vector<QPDFObjGen>& pages, const std::string& name);

// The document qpdf holds written anew without encryption, read again and flattened, and
// written again: for a document that takes no incremental update (encrypted, or repaired when it
// was opened). Throws std::exception when writing or reading fails.
std::string flattenedRewrite(QPDF& qpdf, const std::string& name);

// What write writes to the file descriptor it is given, an anonymous file in memory. Throws
// std::runtime_error when that file cannot be made or read; write's own exceptions pass.
std::string writtenToMemory(const std::function<void(int fd)>& write);

} // namespace engine
