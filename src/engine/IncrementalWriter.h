#pragma once

// An incremental update: the original file's bytes unchanged, then the new and changed objects,
// a cross-reference section of the original's kind (a classic table, or a cross-reference stream
// when the original's last section is one) and a trailer whose /Prev points at the original's
// last section. Readers then see the changed document, and the original bytes (and so the byte
// range of any signature in them) stay as they were.
//
// Only for documents read as they are, not repaired by qpdf (offsets in a repaired file cannot be
// trusted). An encrypted document's update is encrypted with its own key (UpdateEncryption).

#include "engine/UpdateEncryption.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace engine {

// Where the original's last cross-reference section starts, and its kind.
struct XrefTail {
    std::uint64_t startxref = 0;
    bool stream = false; // a cross-reference stream rather than a table
};

// Reads the last "startxref" of the file and the kind of the section it points to; nullopt when
// the tail does not hold a usable one.
std::optional<XrefTail> readXrefTail(std::string_view original);

// Objects whose text the engine writes itself, in the clear, where qpdf holds only a placeholder
// under their numbers (the fields FormEditor adds: see FieldText.h).
class ObjectTexts {
public:
    virtual ~ObjectTexts() = default;
    // Appends to out the body of object og, what follows "n g obj\n" (a dictionary, or a stream's
    // dictionary, "stream", its data and "endstream"), and returns true; returns false, appending
    // nothing, when og is not one of these objects.
    virtual bool appendBody(const QPDFObjGen& og, std::string& out) const = 0;
};

// Writes to outFd the original file's bytes, then one update holding every object of objects
// (each written as qpdf now holds it), its cross-reference section and trailer. Objects that
// qpdf holds as null are left out; with nothing left, the original alone is written. Throws
// std::runtime_error with the reason when writing fails.
// An object whose number is in streamData is a stream that qpdf holds as its dictionary only:
// it is written with that data.
// encryption, for an encrypted document, encrypts the strings and streams of every object
// written (not the cross-reference stream, and not a /Metadata stream the document keeps in the
// clear); nullptr for a document that is not encrypted.
// texts, when given, writes the objects it knows instead of qpdf; it must be null when
// encryption is set (its text is not encrypted).
void writeIncrementalUpdate(QPDF& qpdf, std::string_view original, const XrefTail& tail,
                            const std::set<QPDFObjGen>& objects,
                            const std::map<QPDFObjGen, std::string>& streamData,
                            const UpdateEncryption* encryption, int outFd,
                            const ObjectTexts* texts = nullptr);

} // namespace engine
