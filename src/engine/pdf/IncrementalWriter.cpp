// SPDX-License-Identifier: Apache-2.0
#include "engine/pdf/IncrementalWriter.h"

#include "files/ErrnoText.h"
#include "engine/pdf/Checked.h"
#include "engine/pdf/ObjectText.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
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
            throw std::runtime_error("write: " + files::errnoText(errno));
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// One entry of a classic table, exactly 20 bytes: the offset in 10 digits, a space, the
// generation in 5 digits, " n", then " \n". Written digit by digit: a table lists tens of
// thousands of entries.
void appendTableEntry(std::string& out, std::uint64_t offset, int generation)
{
    if (offset > 9999999999ULL) {
        throw std::runtime_error("the file is too large for a cross-reference table");
    }
    char entry[20];
    auto digits = [&](std::uint64_t value, int end, int width) {
        for (int i = end - 1; i >= end - width; --i) {
            entry[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    digits(offset, 10, 10);
    entry[10] = ' ';
    digits(static_cast<std::uint64_t>(generation), 16, 5);
    std::memcpy(entry + 16, " n \n", 4);
    out.append(entry, sizeof entry);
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

// Whether any of objects is still something: qpdf holds a deleted object as null.
bool anyToWrite(QPDF& qpdf, const std::vector<QPDFObjGen>& objects)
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

// One object's body as the update writes it: its PDF text without "n g obj" and "endobj" (a
// stream's dictionary, its /Length set to the data written) and, for a stream, its data as the
// file holds it. A stream qpdf holds as its dictionary only takes its data from streamData.
ObjectBody objectBody(const QPDFObjGen& og, QPDFObjectHandle object,
                      const std::map<QPDFObjGen, std::string>& streamData,
                      const ObjectSyntax& syntax)
{
    ObjectBody body;
    auto withData = [&](QPDFObjectHandle dict, std::string data) {
        body.stream = true;
        body.data = syntax.streamData(std::move(data), og);
        const auto length = static_cast<long long>(body.data.size());
        if (!dict.getKey("/Length").isInteger() || dict.getKey("/Length").getIntValue() != length) {
            dict.replaceKey("/Length", QPDFObjectHandle::newInteger(length));
        }
        body.text = syntax.body(dict, og);
    };
    if (auto held = streamData.find(og); held != streamData.end() && object.isDictionary()) {
        withData(object, held->second);
    } else if (object.isStream()) {
        // qpdf gives the data decrypted (but still filtered), as it holds it.
        std::shared_ptr<Buffer> data = object.getRawStreamData();
        withData(object.getDict(),
                 std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
    } else {
        body.text = syntax.body(object, og);
    }
    return body;
}

// One entry of the update's cross-reference section.
struct XrefRow {
    QPDFObjGen og;
    int type = 1;             // 1: at an offset in the file; 2: inside an object stream
    std::uint64_t offset = 0; // type 1: the offset; type 2: the object stream's number
    int index = 0;            // type 2: the object's index in its object stream
};

using Rows = std::vector<XrefRow>; // in object number order

struct Written {
    Rows rows;
    long long next = 0; // the first object number the update leaves unused, maybe past an int
};

// The update's bytes on their way to the file, written out in pieces: held whole, the update of
// 10,000 fields took 6.6 MB, and twice that while the string grew.
class UpdateOut {
public:
    UpdateOut(int fd, std::uint64_t position) : m_fd(fd), m_position(position)
    {
        m_buffer.reserve(kPiece + kPiece / 4);
    }

    // The offset in the file of the next byte appended, counted as the file counts its offsets.
    std::uint64_t position() const { return m_position; }

    void append(std::string_view text)
    {
        // What would not fit in the buffer sends what it holds first, and a large piece goes
        // to the file as it is, so that the buffer never grows past its first size.
        if (m_buffer.size() + text.size() > m_buffer.capacity()) {
            flush();
            if (text.size() >= kPiece) {
                writeAll(m_fd, text.data(), text.size());
                m_position += text.size();
                return;
            }
        }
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

// data compressed with zlib's fastest level: the writer takes no longer for a 10,000-field update
// than it did writing each object plain (the default level adds 15 %), the update is 52 % smaller
// than unfiltered (the default level saves 1 % more), and readers open it as fast. qpdf's level
// is global: it is put back to the default, which nothing else in the engine changes.
std::string deflatedFast(std::string_view header, std::string_view data)
{
    struct FastestLevel {
        FastestLevel() { Pl_Flate::setCompressionLevel(1); }
        ~FastestLevel() { Pl_Flate::setCompressionLevel(-1); }
    } level;
    std::string packed;
    Pl_String sink("deflated", nullptr, packed);
    Pl_Flate flate("deflated", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(header.data()), header.size());
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    return packed;
}

// Appends indirect object og with body to out.
void appendIndirect(UpdateOut& out, const QPDFObjGen& og, const ObjectBody& body)
{
    out.append(std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " obj\n");
    out.append(body.text);
    if (body.stream) {
        out.append("\nstream\n");
        out.append(body.data);
        out.append("\nendstream");
    }
    out.append("\nendobj\n");
}

// The objects an update packs into one object stream, and the stream they go into. poppler
// keeps the parsed objects of an object stream it has read, and not those of a classic
// section: opening a form of 10,000 fields then parses each field once instead of once per
// kid that refers to it.
class ObjectStreamPacker {
public:
    ObjectStreamPacker(UpdateOut& out, const ObjectSyntax& syntax, long long number)
        : m_out(out), m_syntax(syntax), m_number(number)
    {
    }

    // Whether object og can go into an object stream: not a stream, generation 0, not the
    // encryption dictionary (a reader needs it to decrypt the object stream), and not a
    // signature's dictionary (its /Contents must lie outside the signed byte range, in the
    // file itself).
    static bool packable(const QPDFObjGen& og, QPDFObjectHandle object, bool heldStream,
                         const QPDFObjGen& encryptionDictionary)
    {
        return og.getGen() == 0 && !object.isStream() && !heldStream &&
               og != encryptionDictionary &&
               !(object.isDictionary() && object.hasKey("/ByteRange"));
    }

    // Adds object og, whose body is text in the clear; its row goes into rows. The object
    // stream is written when it is full.
    void add(const QPDFObjGen& og, const std::string& text, Rows& rows)
    {
        rows.push_back({og, 2, static_cast<std::uint64_t>(m_number), m_count});
        m_header += std::to_string(og.getObj()) + " " + std::to_string(m_objects.size()) + " ";
        m_objects += text;
        m_objects += '\n';
        if (++m_count == kObjectsPerStream) {
            finish(rows);
        }
    }

    // Writes the object stream being filled, if any; its row goes into rows. The next one takes
    // the following object number.
    void finish(Rows& rows)
    {
        if (m_count == 0) {
            return;
        }
        const QPDFObjGen og(
            checkedCast<int>(m_number, "the number of an object stream of the update"), 0);
        const std::string dict = "<< /Type /ObjStm /N " + std::to_string(m_count) + " /First " +
                                 std::to_string(m_header.size());
        ObjectBody body;
        body.stream = true;
        body.data = m_syntax.streamData(deflatedFast(m_header, m_objects), og);
        body.text =
            dict + " /Filter /FlateDecode /Length " + std::to_string(body.data.size()) + " >>";
        rows.push_back({og, 1, m_out.position(), 0});
        appendIndirect(m_out, og, body);
        m_header.clear();
        m_objects.clear();
        m_count = 0;
        ++m_number;
    }

    // The number the next object stream would take.
    long long next() const { return m_number; }

private:
    // poppler and MuPDF opened a 10,000-field update as fast with 50 as with 400 objects a
    // stream; 100 is what qpdf writes.
    static constexpr int kObjectsPerStream = 100;
    UpdateOut& m_out;
    const ObjectSyntax& m_syntax;
    long long m_number; // past the last object number when the update's objects reach it
    int m_count = 0;
    std::string m_header;  // "number offset" pairs
    std::string m_objects; // the objects' texts, each followed by a newline
};

// Appends every object of objects that is not null to out, and with objectStreams those that
// can go there packed into object streams numbered from first on; returns where each went. An
// object that texts knows is written from its text, without looking at qpdf's placeholder.
Written appendObjects(UpdateOut& out, QPDF& qpdf, const std::vector<QPDFObjGen>& objects,
                      const std::map<QPDFObjGen, std::string>& streamData,
                      const ObjectSyntax& syntax, const ObjectTexts* texts, bool objectStreams,
                      long long first)
{
    Written written;
    written.rows.reserve(objects.size() + objects.size() / 50 + 2);
    QPDFObjGen encryptionDictionary;
    if (auto encrypt = qpdf.getTrailer().getKey("/Encrypt"); encrypt.isIndirect()) {
        encryptionDictionary = encrypt.getObjGen();
    }
    // An object inside an object stream is written in the clear: the object stream is
    // encrypted as a whole, as a stream of its own number.
    const ObjectSyntax clear;
    ObjectStreamPacker packer(out, syntax, first);
    ObjectBody own;
    for (const QPDFObjGen& og : objects) {
        if (texts && texts->body(og, own)) {
            // In the clear either way: texts is given only for a document that is not encrypted.
            if (objectStreams && og.getGen() == 0 && !own.stream) {
                packer.add(og, own.text, written.rows);
            } else {
                written.rows.push_back({og, 1, out.position(), 0});
                appendIndirect(out, og, own);
            }
            continue;
        }
        QPDFObjectHandle object = qpdf.getObject(og);
        if (object.isNull()) {
            continue;
        }
        if (objectStreams && ObjectStreamPacker::packable(og, object, streamData.count(og) != 0,
                                                          encryptionDictionary)) {
            packer.add(og, objectBody(og, object, streamData, clear).text, written.rows);
        } else {
            written.rows.push_back({og, 1, out.position(), 0});
            appendIndirect(out, og, objectBody(og, object, streamData, syntax));
        }
    }
    packer.finish(written.rows);
    written.next = packer.next();
    std::sort(written.rows.begin(), written.rows.end(),
              [](const XrefRow& a, const XrefRow& b) { return a.og.getObj() < b.og.getObj(); });
    return written;
}

// Calls f(i, j) for each run [i, j) of consecutive object numbers: one subsection of a table,
// one pair of a cross-reference stream's /Index.
template <class F> void forEachRun(const Rows& rows, F&& f)
{
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i + 1;
        while (j < rows.size() && rows[j].og.getObj() == rows[j - 1].og.getObj() + 1) {
            ++j;
        }
        f(i, j);
        i = j;
    }
}

// The gaps between the objects of a section are filled with the original's entries for the
// objects in between (unchanged, where they were), so that the section has few subsections:
// MuPDF takes a time quadratic in their number (0.5 s for 10,000 subsections of a table on one
// page of ours, 1.4 s for 30,000 pairs of a stream's /Index; the R reference manual's update of
// 580 pairs drew page 1 in 6.8 times the input's time), and a page-number run changes every
// page, wherever the pages lie among the file's objects. Every gap of up to kShortGap entries is
// filled; of the longer ones, the longest stay open as long as the section has at most
// kMostSubsections, so that a few changes far apart in a large file do not list all of it. A
// stream lists every kind of entry, an object the original does not have as free. A table lists
// only entries at an offset: a gap that holds a free entry or one in an object stream stays open
// there.
Rows withGapsFilled(QPDF& qpdf, const Rows& written, bool stream)
{
    constexpr std::size_t kMostSubsections = 8;
    constexpr long long kShortGap = 1024;
    if (written.size() < 2) {
        return written;
    }
    // The original's entries in object number order; each gap is looked up where it starts.
    const std::map<QPDFObjGen, QPDFXRefEntry> table = qpdf.getXRefTable();
    // Gap i lies between written[i] and written[i + 1]; the entries that would fill it, or
    // nothing when it is empty or a table cannot fill it.
    struct Gap {
        long long size = 0;
        bool fillable = true;
    };
    std::vector<Gap> gaps(written.size() - 1);
    auto entryRow = [](const QPDFObjGen& og, const QPDFXRefEntry& e) {
        return e.getType() == 1 ? XrefRow{og, 1, static_cast<std::uint64_t>(e.getOffset()), 0}
                                : XrefRow{og, 2, static_cast<std::uint64_t>(e.getObjStreamNumber()),
                                          e.getObjStreamIndex()};
    };
    for (std::size_t i = 0; i + 1 < written.size(); ++i) {
        const int from = written[i].og.getObj() + 1;
        const int to = written[i + 1].og.getObj();
        gaps[i].size = static_cast<long long>(to) - from;
        if (gaps[i].size == 0 || stream) {
            continue;
        }
        auto entry = table.lower_bound(QPDFObjGen(from, 0));
        for (int id = from; id < to; ++id, ++entry) {
            if (entry == table.end() || entry->first.getObj() != id ||
                entry->second.getType() != 1) {
                gaps[i].fillable = false;
                break;
            }
        }
    }
    // Which gaps stay open: every one a table cannot fill, then the longest others past
    // kShortGap until kMostSubsections - 1 are open.
    std::vector<bool> open(gaps.size(), false);
    std::vector<std::size_t> candidates;
    std::size_t opened = 0;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        if (gaps[i].size > 0 && !gaps[i].fillable) {
            open[i] = true;
            ++opened;
        } else if (gaps[i].size > kShortGap) {
            candidates.push_back(i);
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [&](std::size_t a, std::size_t b) { return gaps[a].size > gaps[b].size; });
    for (std::size_t k = 0; k < candidates.size() && opened + 1 < kMostSubsections; ++k) {
        open[candidates[k]] = true;
        ++opened;
    }

    std::size_t filled = 0;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        filled += open[i] ? 0 : static_cast<std::size_t>(gaps[i].size);
    }
    Rows rows;
    rows.reserve(written.size() + filled);
    for (std::size_t i = 0; i < written.size(); ++i) {
        rows.push_back(written[i]);
        if (i + 1 == written.size() || open[i] || gaps[i].size == 0) {
            continue;
        }
        const int from = written[i].og.getObj() + 1;
        const int to = written[i + 1].og.getObj();
        auto entry = table.lower_bound(QPDFObjGen(from, 0));
        for (int id = from; id < to; ++id) {
            if (entry != table.end() && entry->first.getObj() == id) {
                rows.push_back(entryRow(entry->first, entry->second));
                ++entry;
            } else {
                // Free in the original (or never given out): free here too.
                rows.push_back(XrefRow{QPDFObjGen(id, 0), 0, 0, 0});
            }
        }
    }
    return rows;
}

// What the update's section says besides its entries.
struct Section {
    QPDFObjectHandle trailer; // the previous trailer, whose entries are repeated
    int size = 0;             // the update's /Size: one past its highest object number
    std::string prev;         // the offset of the previous section
};

void appendXrefTable(UpdateOut& out, const Rows& rows, const Section& section)
{
    // Sent on in pieces: a table of 50,000 entries is a megabyte.
    std::string piece = "xref\n";
    forEachRun(rows, [&](std::size_t i, std::size_t j) {
        piece += std::to_string(rows[i].og.getObj()) + " " + std::to_string(j - i) + "\n";
        for (std::size_t k = i; k < j; ++k) {
            appendTableEntry(piece, rows[k].offset, rows[k].og.getGen());
            if (piece.size() >= 1 << 16) {
                out.append(piece);
                piece.clear();
            }
        }
    });
    piece += "trailer\n<< /Size " + std::to_string(section.size) + trailerEntries(section.trailer) +
             " /Prev " + section.prev + " >>\n";
    out.append(piece);
}

// The cross-reference stream is an object of the update itself, numbered section.size - 1, and
// lists its own entry.
void appendXrefStream(UpdateOut& out, Rows rows, std::uint64_t xrefOffset, const Section& section)
{
    std::string update;
    const int self = section.size - 1;
    rows.push_back({QPDFObjGen(self, 0), 1, xrefOffset, 0});
    // The second field holds offsets and object stream numbers; the third generations and
    // indexes, each below 65,536.
    std::uint64_t widest = 0;
    for (const XrefRow& row : rows) {
        widest = std::max(widest, row.offset);
    }
    int offsetBytes = 1;
    while (offsetBytes < 8 && (widest >> (8 * offsetBytes)) != 0) {
        ++offsetBytes;
    }
    // The entries are written as they are, not deflated: MuPDF drew page 1 of the R reference
    // manual's update in 0.018 s with them deflated behind PNG's Up predictor, as qpdf writes its
    // own, and in 0.014 s plain (the manual itself: 0.011 s); a 10,000-field update's 40,000
    // entries take 280 KB.
    std::string entries;
    entries.reserve(rows.size() * static_cast<std::size_t>(3 + offsetBytes));
    std::string index;
    forEachRun(rows, [&](std::size_t i, std::size_t j) {
        index += (index.empty() ? "" : " ") + std::to_string(rows[i].og.getObj()) + " " +
                 std::to_string(j - i);
        for (std::size_t k = i; k < j; ++k) {
            const XrefRow& row = rows[k];
            appendBigEndian(entries, static_cast<std::uint64_t>(row.type), 1);
            appendBigEndian(entries, row.offset, offsetBytes);
            appendBigEndian(entries,
                            static_cast<std::uint64_t>(row.type == 2 ? row.index : row.og.getGen()),
                            2);
        }
    });
    update += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " +
              std::to_string(section.size) + " /Index [" + index + "] /W [1 " +
              std::to_string(offsetBytes) + " 2] /Length " + std::to_string(entries.size()) +
              trailerEntries(section.trailer) + " /Prev " + section.prev + " >>\nstream\n";
    out.append(update);
    out.append(entries);
    out.append("\nendstream\nendobj\n");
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
    XrefTail result;
    const std::size_t header = original.substr(0, 1024).find("%PDF-");
    result.header = header == std::string_view::npos ? 0 : header;
    std::uint64_t offset = 0;
    for (; i < tail.size() && isDigit(tail[i]); ++i) {
        offset = offset * 10 + static_cast<std::uint64_t>(tail[i] - '0');
        if (result.header + offset >= size) {
            return std::nullopt;
        }
    }
    result.startxref = offset;
    const std::string_view head = original.substr(result.header + offset, 64);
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

UpdateLayout updateLayout(const XrefTail& tail, int version, bool streamsForbidden)
{
    // A document whose last section is a stream has streams already, whatever it claims.
    if (tail.stream) {
        return UpdateLayout{true, true, false};
    }
    if (streamsForbidden || version < 14) {
        return UpdateLayout{};
    }
    return UpdateLayout{true, true, version == 14};
}

void writeIncrementalUpdate(QPDF& qpdf, std::string_view original, const XrefTail& tail,
                            const UpdateLayout& layout, const std::vector<QPDFObjGen>& objects,
                            const std::map<QPDFObjGen, std::string>& streamData,
                            const UpdateEncryption* encryption, int outFd, const ObjectTexts* texts)
{
    writeAll(outFd, original.data(), original.size());
    if (!anyToWrite(qpdf, objects)) {
        return; // nothing changed: the original is the document (an empty table is no table)
    }
    // A file whose last line has no end of line gets one, so that the first object starts on a
    // line of its own. Offsets count from the header, as the original's own do.
    UpdateOut out(outFd, original.size() - tail.header);
    if (original.empty() || (original.back() != '\n' && original.back() != '\r')) {
        out.append("\n");
    }
    QPDFObjectHandle trailer = qpdf.getTrailer();
    const long long previousSize =
        trailer.getKey("/Size").isInteger() ? trailer.getKey("/Size").getIntValue() : 0;
    // New numbers for the update's own objects (its object streams and its cross-reference
    // stream) follow both the previous section's and every object written.
    // In 64 bits: the last object may have the last number an int holds.
    long long next = std::max<long long>(previousSize, 1);
    for (const QPDFObjGen& og : objects) {
        next = std::max(next, og.getObj() + 1LL);
    }
    Written written = appendObjects(out, qpdf, objects, streamData, objectSyntax(qpdf, encryption),
                                    texts, layout.objectStreams, next);

    const std::uint64_t xrefOffset = out.position();
    const Rows rows = withGapsFilled(qpdf, written.rows, layout.xrefStream);
    // Readers read /Size as an int.
    if (layout.xrefStream) {
        appendXrefStream(out, rows, xrefOffset,
                         Section{trailer, checkedCast<int>(written.next + 1, "the update's /Size"),
                                 std::to_string(tail.startxref)});
    } else {
        appendXrefTable(out, rows,
                        Section{trailer, checkedCast<int>(written.next, "the update's /Size"),
                                std::to_string(tail.startxref)});
    }
    out.append("startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n");
    out.flush();
}

} // namespace engine
