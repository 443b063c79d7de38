// SPDX-License-Identifier: Apache-2.0
#pragma once

// An incremental update: the original file's bytes unchanged, then the new and changed objects,
// a cross-reference section and a trailer whose /Prev points at the original's last section.
// Readers then see the changed document, and the original bytes (and so the byte range of any
// signature in them) stay as they were.
//
// The section is a cross-reference stream wherever the document may have one (see
// updateLayout), a classic table otherwise. With a cross-reference stream, every object that can
// be is packed into object streams of the update: poppler keeps the objects of an object stream
// it has parsed, which opens a form of 10,000 fields nearly twice as fast, and the update is half
// the size.
//
// Only for documents read as they are, not repaired by qpdf (offsets in a repaired file cannot be
// trusted). An encrypted document's update is encrypted with its own key (UpdateEncryption).

#include "engine/pdf/UpdateEncryption.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Where the original's last cross-reference section starts, and its kind.
struct XrefTail {
    std::uint64_t startxref = 0;
    bool stream = false; // a cross-reference stream rather than a table
    // Where "%PDF-" starts. Readers take the header anywhere in the first 1024 bytes and count
    // every offset of the file from it, so startxref and the update's offsets count from here.
    std::uint64_t header = 0;
};

// Reads the last "startxref" of the file and the kind of the section it points to; nullopt when
// the tail does not hold a usable one.
std::optional<XrefTail> readXrefTail(std::string_view original);

// How an update is laid out.
struct UpdateLayout {
    bool xrefStream = false;    // a cross-reference stream rather than a classic table
    bool objectStreams = false; // objects packed into object streams (only with xrefStream)
    // The document is PDF 1.4, which has neither: its catalog must declare /Version /1.5 before
    // the update is written.
    bool declareVersion15 = false;
};

// The layout for an update of a document whose last section is tail, of PDF version (major * 10
// + minor: 14 for 1.4; 0 when unknown): a cross-reference stream with object streams when that
// section is a stream, or when the document may have them (PDF 1.5 and later, or 1.4 declared 1.5
// in its catalog) and no standard it claims forbids them (streamsForbidden: PDF/A-1, or a PDF/X
// of PDF 1.4 or earlier); a classic table otherwise. A table followed by a stream section (the
// hybrid form) is read as the document by qpdf, poppler, MuPDF, pdf.js, pypdf and PDFBox, and
// poppler opens a form of 10,000 fields from it in 0.19 s instead of 0.28 s (bench/STRUCTURE.md).
UpdateLayout updateLayout(const XrefTail& tail, int version, bool streamsForbidden);

// One object's body as an update writes it, without "n g obj" and "endobj": its text (a
// dictionary, an array or any other value; for a stream its dictionary, /Length included) and a
// stream's data, as written into the file.
struct ObjectBody {
    std::string text;
    bool stream = false;
    std::string data;
};

// Objects whose text the engine writes itself, in the clear, where qpdf holds only a placeholder
// under their numbers (the fields FormEditor adds: see FieldText.h).
class ObjectTexts {
public:
    virtual ~ObjectTexts() = default;
    // Sets body to object og's and returns true; returns false, leaving body as it was, when og
    // is not one of these objects.
    virtual bool body(const QPDFObjGen& og, ObjectBody& body) const = 0;
};

// Writes to outFd the original file's bytes, then one update holding every object of objects
// (in ascending order, each once; each written as qpdf now holds it), its cross-reference section
// and trailer. Objects that qpdf holds as null are left out; with nothing left, the original alone
// is written. Throws std::runtime_error with the reason when writing fails (std::range_error when
// the update's numbers or /Size would pass what an int holds). The update is laid out
// as layout says. An object whose number is in streamData is a stream that qpdf holds as its
// dictionary only: it is written with that data. encryption, for an encrypted document, encrypts
// the strings and streams of every object written at an offset of its own, and each object stream
// as a whole, whose objects are written in the clear (not the cross-reference stream, and not a
// /Metadata stream the document keeps in the clear); nullptr for a document that is not encrypted.
// texts, when given, writes the objects it knows instead of qpdf; it must be null when
// encryption is set (its text is not encrypted).
void writeIncrementalUpdate(QPDF& qpdf, std::string_view original, const XrefTail& tail,
                            const UpdateLayout& layout, const std::vector<QPDFObjGen>& objects,
                            const std::map<QPDFObjGen, std::string>& streamData,
                            const UpdateEncryption* encryption, int outFd,
                            const ObjectTexts* texts = nullptr);

} // namespace engine
