#include "engine/IncrementalWriter.h"

#include "engine/ErrnoText.h"
#include "engine/ObjectText.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace engine {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

void writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw std::runtime_error("write: " + errnoText(errno));
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

std::string padded(std::uint64_t value, int width)
{
    std::string digits = std::to_string(value);
    return std::string(static_cast<std::size_t>(std::max(0, width - int(digits.size()))), '0') +
           digits;
}

void appendBigEndian(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// The previous trailer's entries that every later trailer repeats; what describes a section
// (its size, its predecessor, a stream's own entries) is written anew.
std::string trailerEntries(QPDFObjectHandle trailer)
{
    static const std::set<std::string> skipped = {"/Size",   "/Prev",        "/XRefStm",
                                                  "/Type",   "/W",           "/Index",
                                                  "/Filter", "/DecodeParms", "/Length"};
    std::string out;
    for (const auto& key : trailer.getKeys()) {
        if (!skipped.count(key)) {
            out += " " + QPDFObjectHandle::newName(key).unparse() + " " +
                   trailer.getKey(key).unparse();
        }
    }
    return out;
}

// Short gaps between the objects of a table are filled with the original's entries for the
// objects in between (unchanged, at their old offsets), so that the table has few subsections:
// MuPDF takes a time quadratic in their number (0.5 s for 10,000 on one page of ours), and a
// page-number run changes every second object. A gap that holds a free or compressed entry is
// left as it is.
std::vector<std::pair<QPDFObjGen, std::uint64_t>>
withGapsFilled(QPDF& qpdf, const std::vector<std::pair<QPDFObjGen, std::uint64_t>>& offsets)
{
    constexpr int kMaxGap = 16;
    std::map<int, std::pair<int, std::uint64_t>> original; // number -> generation, offset
    for (const auto& [og, entry] : qpdf.getXRefTable()) {
        if (entry.getType() == 1) {
            original[og.getObj()] = {og.getGen(), static_cast<std::uint64_t>(entry.getOffset())};
        }
    }
    std::vector<std::pair<QPDFObjGen, std::uint64_t>> rows;
    rows.reserve(offsets.size() * 2);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (i > 0) {
            const int from = offsets[i - 1].first.getObj() + 1;
            const int to = offsets[i].first.getObj();
            bool fillable = to - from <= kMaxGap;
            for (int id = from; fillable && id < to; ++id) {
                fillable = original.count(id) != 0;
            }
            for (int id = from; fillable && id < to; ++id) {
                rows.emplace_back(QPDFObjGen(id, original[id].first), original[id].second);
            }
        }
        rows.push_back(offsets[i]);
    }
    return rows;
}

// Whether any of objects is still something: qpdf holds a deleted object as null.
bool anyToWrite(QPDF& qpdf, const std::set<QPDFObjGen>& objects)
{
    for (const QPDFObjGen& og : objects) {
        if (!qpdf.getObject(og).isNull()) {
            return true;
        }
    }
    return false;
}

// How the objects of an update are written: in the clear, or encrypted with the document's key.
struct ObjectSyntax {
    const UpdateEncryption* encryption = nullptr;
    // The catalog's /Metadata stream, which stays in the clear when /EncryptMetadata is false.
    QPDFObjGen clearMetadata;

    std::string body(QPDFObjectHandle object, const QPDFObjGen& og) const
    {
        // Written without resolving what the object refers to (see ObjectText.h).
        return encryption ? encryption->unparse(object, og) : unparseUnresolved(object);
    }
    std::string streamData(std::string data, const QPDFObjGen& og) const
    {
        if (!encryption || og == clearMetadata) {
            return data;
        }
        return encryption->encryptStream(data, og);
    }
};

ObjectSyntax objectSyntax(QPDF& qpdf, const UpdateEncryption* encryption)
{
    ObjectSyntax syntax;
    syntax.encryption = encryption;
    if (encryption) {
        auto encrypt = qpdf.getTrailer().getKey("/Encrypt");
        auto metadata = qpdf.getRoot().getKey("/Metadata");
        if (encrypt.isDictionary() && encrypt.getKey("/EncryptMetadata").isBool() &&
            !encrypt.getKey("/EncryptMetadata").getBoolValue() && metadata.isIndirect()) {
            syntax.clearMetadata = metadata.getObjGen();
        }
    }
    return syntax;
}

// One object as the update writes it, from "n g obj" to "endobj". A stream qpdf holds as its
// dictionary only takes its data from streamData; /Length is set to the data written.
std::string objectText(const QPDFObjGen& og, QPDFObjectHandle object,
                       const std::map<QPDFObjGen, std::string>& streamData,
                       const ObjectSyntax& syntax)
{
    std::string text = std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " obj\n";
    auto withData = [&](QPDFObjectHandle dict, std::string data) {
        const std::string written = syntax.streamData(std::move(data), og);
        const auto length = static_cast<long long>(written.size());
        if (!dict.getKey("/Length").isInteger() || dict.getKey("/Length").getIntValue() != length) {
            dict.replaceKey("/Length", QPDFObjectHandle::newInteger(length));
        }
        text += syntax.body(dict, og) + "\nstream\n" + written + "\nendstream\nendobj\n";
    };
    if (auto held = streamData.find(og); held != streamData.end() && object.isDictionary()) {
        withData(object, held->second);
    } else if (object.isStream()) {
        // qpdf gives the data decrypted (but still filtered), as it holds it.
        std::shared_ptr<Buffer> data = object.getRawStreamData();
        withData(object.getDict(),
                 std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
    } else {
        text += syntax.body(object, og) + "\nendobj\n";
    }
    return text;
}

using Offsets = std::vector<std::pair<QPDFObjGen, std::uint64_t>>; // in object number order

struct Written {
    Offsets offsets;
    int highest = 0; // the highest object number written
};

// The update's bytes on their way to the file, written out in pieces: held whole, the update of
// 10,000 fields took 6.6 MB, and twice that while the string grew.
class UpdateOut {
public:
    UpdateOut(int fd, std::uint64_t position) : m_fd(fd), m_position(position)
    {
        m_buffer.reserve(kPiece + kPiece / 4);
    }

    // The offset in the file of the next byte appended.
    std::uint64_t position() const { return m_position; }
    // What is still to be written; text appended there directly is not counted in position().
    std::string& buffer() { return m_buffer; }

    void append(const std::string& text)
    {
        m_buffer += text;
        m_position += text.size();
        if (m_buffer.size() >= kPiece) {
            flush();
        }
    }

    void flush()
    {
        writeAll(m_fd, m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }

private:
    static constexpr std::size_t kPiece = 1 << 20;
    int m_fd;
    std::uint64_t m_position;
    std::string m_buffer;
};

// Appends every object of objects that is not null to out; returns where each went. An object
// that texts knows is written from its text, without looking at qpdf's placeholder.
Written appendObjects(UpdateOut& out, QPDF& qpdf, const std::set<QPDFObjGen>& objects,
                      const std::map<QPDFObjGen, std::string>& streamData,
                      const ObjectSyntax& syntax, const ObjectTexts* texts)
{
    Written written;
    written.offsets.reserve(objects.size() + 1);
    std::string text;
    for (const QPDFObjGen& og : objects) {
        text = std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " obj\n";
        if (texts && texts->appendBody(og, text)) {
            text += "\nendobj\n";
        } else {
            QPDFObjectHandle object = qpdf.getObject(og);
            if (object.isNull()) {
                continue;
            }
            text = objectText(og, object, streamData, syntax);
        }
        written.offsets.emplace_back(og, out.position());
        out.append(text);
        written.highest = std::max(written.highest, og.getObj());
    }
    return written;
}

// Calls f(i, j) for each run [i, j) of consecutive object numbers: one subsection of a table,
// one pair of a cross-reference stream's /Index.
template <class F> void forEachRun(const Offsets& offsets, F&& f)
{
    for (std::size_t i = 0; i < offsets.size();) {
        std::size_t j = i + 1;
        while (j < offsets.size() &&
               offsets[j].first.getObj() == offsets[j - 1].first.getObj() + 1) {
            ++j;
        }
        f(i, j);
        i = j;
    }
}

// What the update's section says besides its entries.
struct Section {
    QPDFObjectHandle trailer;   // the previous trailer, whose entries are repeated
    long long previousSize = 0; // its /Size
    int highest = 0;            // the highest object number the update writes
    std::string prev;           // the offset of the previous section
};

void appendXrefTable(std::string& update, const Offsets& offsets, const Section& section)
{
    const long long newSize = std::max<long long>(section.previousSize, section.highest + 1);
    update += "xref\n";
    forEachRun(offsets, [&](std::size_t i, std::size_t j) {
        update += std::to_string(offsets[i].first.getObj()) + " " + std::to_string(j - i) + "\n";
        for (std::size_t k = i; k < j; ++k) {
            // Each entry is exactly 20 bytes: 10 digits, space, 5 digits, " n", then " \n".
            update += padded(offsets[k].second, 10) + " " +
                      padded(static_cast<std::uint64_t>(offsets[k].first.getGen()), 5) + " n \n";
        }
    });
    update += "trailer\n<< /Size " + std::to_string(newSize) + trailerEntries(section.trailer) +
              " /Prev " + section.prev + " >>\n";
}

void appendXrefStream(std::string& update, Offsets offsets, std::uint64_t xrefOffset,
                      const Section& section)
{
    // The cross-reference stream is an object of the update itself and lists its own entry.
    const int self =
        static_cast<int>(std::max<long long>(section.previousSize, section.highest + 1));
    offsets.emplace_back(QPDFObjGen(self, 0), xrefOffset);
    int offsetBytes = 1;
    while (offsetBytes < 8 && (xrefOffset >> (8 * offsetBytes)) != 0) {
        ++offsetBytes;
    }
    std::string entries;
    std::string index;
    forEachRun(offsets, [&](std::size_t i, std::size_t j) {
        index += (index.empty() ? "" : " ") + std::to_string(offsets[i].first.getObj()) + " " +
                 std::to_string(j - i);
        for (std::size_t k = i; k < j; ++k) {
            appendBigEndian(entries, 1, 1);
            appendBigEndian(entries, offsets[k].second, offsetBytes);
            appendBigEndian(entries, static_cast<std::uint64_t>(offsets[k].first.getGen()), 2);
        }
    });
    update += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) +
              " /Index [" + index + "] /W [1 " + std::to_string(offsetBytes) + " 2] /Length " +
              std::to_string(entries.size()) + trailerEntries(section.trailer) + " /Prev " +
              section.prev + " >>\nstream\n" + entries + "\nendstream\nendobj\n";
}

} // namespace

std::optional<XrefTail> readXrefTail(std::string_view original)
{
    const std::uint64_t size = original.size();
    const std::string_view tail =
        original.substr(original.size() - std::min<std::size_t>(original.size(), 4096));
    const std::size_t keyword = tail.rfind("startxref");
    if (keyword == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t i = keyword + 9;
    while (i < tail.size() && isSpace(tail[i])) {
        ++i;
    }
    if (i == tail.size() || !isDigit(tail[i])) {
        return std::nullopt;
    }
    std::uint64_t offset = 0;
    for (; i < tail.size() && isDigit(tail[i]); ++i) {
        offset = offset * 10 + static_cast<std::uint64_t>(tail[i] - '0');
        if (offset >= size) {
            return std::nullopt;
        }
    }
    XrefTail result;
    result.startxref = offset;
    const std::string_view head = original.substr(offset, 64);
    if (head.rfind("xref", 0) == 0) {
        return result;
    }
    // "<number> <number> obj": a cross-reference stream.
    std::size_t j = 0;
    for (int number = 0; number < 2; ++number) {
        std::size_t start = j;
        while (j < head.size() && isDigit(head[j])) {
            ++j;
        }
        if (j == start) {
            return std::nullopt;
        }
        std::size_t spaces = j;
        while (j < head.size() && isSpace(head[j])) {
            ++j;
        }
        if (j == spaces) {
            return std::nullopt;
        }
    }
    if (head.compare(j, 3, "obj") != 0) {
        return std::nullopt;
    }
    result.stream = true;
    return result;
}

void writeIncrementalUpdate(QPDF& qpdf, std::string_view original, const XrefTail& tail,
                            const std::set<QPDFObjGen>& objects,
                            const std::map<QPDFObjGen, std::string>& streamData,
                            const UpdateEncryption* encryption, int outFd, const ObjectTexts* texts)
{
    writeAll(outFd, original.data(), original.size());
    if (!anyToWrite(qpdf, objects)) {
        return; // nothing changed: the original is the document (an empty table is no table)
    }
    // A file whose last line has no end of line gets one, so that the first object starts on a
    // line of its own.
    UpdateOut out(outFd, original.size());
    if (original.empty() || (original.back() != '\n' && original.back() != '\r')) {
        out.append("\n");
    }
    Written written =
        appendObjects(out, qpdf, objects, streamData, objectSyntax(qpdf, encryption), texts);

    const std::uint64_t xrefOffset = out.position();
    std::string& update = out.buffer(); // the section and the trailer, after the objects
    QPDFObjectHandle trailer = qpdf.getTrailer();
    const Section section{
        trailer, trailer.getKey("/Size").isInteger() ? trailer.getKey("/Size").getIntValue() : 0,
        written.highest, std::to_string(tail.startxref)};
    if (tail.stream) {
        appendXrefStream(update, written.offsets, xrefOffset, section);
    } else {
        appendXrefTable(update, withGapsFilled(qpdf, written.offsets), section);
    }
    update += "startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
    out.flush();
}

} // namespace engine
