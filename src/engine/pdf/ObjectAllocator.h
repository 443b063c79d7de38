// SPDX-License-Identifier: Apache-2.0
#pragma once

// The numbers of the objects the engine adds to one document, and the streams among them.
//
// Numbers are given out here rather than by qpdf: qpdf's own allocation first resolves every
// object of the file (3 s of a 54 MB manual), which only a full save needs. For the same reason
// a new stream is kept as its dictionary (held by qpdf under the stream's number) plus its data
// here, until a full save or a display needs qpdf to hold it as a stream (materializeStreams);
// from then on qpdf numbers new objects itself, cheaply.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <limits>
#include <map>
#include <string>

namespace engine {

class ObjectAllocator {
public:
    // qpdf must outlive the allocator.
    explicit ObjectAllocator(QPDF& qpdf) : m_qpdf(qpdf) {}

    // The highest number a new object takes: qpdf numbers objects with an int, and readers read
    // /Size, one past the highest number, as an int too.
    static constexpr long long kHighestNumber = std::numeric_limits<int>::max() - 1;

    // New numbers start at first, or past it when qpdf holds objects there. Every object made
    // after this, until materializeStreams, must be made here: numbers are not checked again.
    // first may lie past kHighestNumber: then no number is left.
    void startAt(long long first);
    // Whether a number is left for a new object. When none is, newObject, reserve and newStream
    // throw EngineError.
    bool numbersLeft() const;

    // A new indirect object holding direct (a dictionary or an array).
    QPDFObjectHandle newObject(QPDFObjectHandle direct);
    // A new object number that qpdf holds nothing under, for an object that is written as text
    // (FieldText.h) and made a qpdf object, if ever, by holdStream. Once qpdf numbers new objects
    // itself, an empty dictionary holds the number.
    QPDFObjGen reserve();
    // A new stream object with the given dictionary (direct; /Length is set on writing) and
    // data, unfiltered.
    QPDFObjectHandle newStream(QPDFObjectHandle dict, std::string data);
    // Gives a stream made by newStream a new dictionary and data.
    void rewriteStream(QPDFObjectHandle stream, QPDFObjectHandle dict, std::string data);
    // Makes object og, a number newObject gave out, a stream with the given dictionary (direct)
    // and data, unfiltered, as newStream would have made it: for an object whose text was
    // written without qpdf until now (FormEditor::materialize).
    void holdStream(QPDFObjGen og, QPDFObjectHandle dict, std::string data);
    // Makes every held stream a qpdf stream under its own number. The first costs qpdf's
    // resolving of every object, which a full save does anyway.
    void materializeStreams();

    // The highest object number in use: the file's, ours, and any that qpdf gave out after them.
    int highestNumber() const;
    // The streams that qpdf holds as their dictionary only, by number, with their data.
    const std::map<QPDFObjGen, std::string>& heldStreams() const { return m_streamData; }

private:
    void makeQpdfStream(QPDFObjGen og, const std::string& data);
    // The next new number, taken; throws EngineError when none is left.
    int takeNumber();

    QPDF& m_qpdf;
    long long m_next = 1;                           // the next number newObject tries, in 64 bits
    std::map<QPDFObjGen, std::string> m_streamData; // streams not yet made by qpdf
    bool m_qpdfStreams = false; // streams made by qpdf since (qpdf numbers objects then too)
};

} // namespace engine
