#include "engine/IncrementalWriter.h"

#include "engine/ErrnoText.h"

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
                            const std::map<QPDFObjGen, std::string>& streamData, int outFd)
{
    writeAll(outFd, original.data(), original.size());
    const std::uint64_t size = original.size();
    bool anything = false;
    for (const QPDFObjGen& og : objects) {
        anything = anything || !qpdf.getObject(og).isNull();
    }
    if (!anything) {
        return; // nothing changed: the original is the document (an empty table is no table)
    }

    // The update is built in memory (it holds only the new and changed objects) and written in
    // one go. A file whose last line has no end of line gets one, so that the first object
    // starts on a line of its own.
    std::string update;
    if (original.empty() || (original.back() != '\n' && original.back() != '\r')) {
        update += "\n";
    }
    std::uint64_t position = size + update.size();
    std::vector<std::pair<QPDFObjGen, std::uint64_t>> offsets; // in object number order
    offsets.reserve(objects.size() + 1);
    int highest = 0;
    for (const QPDFObjGen& og : objects) {
        QPDFObjectHandle object = qpdf.getObject(og);
        if (object.isNull()) {
            continue;
        }
        std::string text =
            std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " obj\n";
        if (auto held = streamData.find(og); held != streamData.end() && object.isDictionary()) {
            const std::string& data = held->second;
            object.replaceKey("/Length",
                              QPDFObjectHandle::newInteger(static_cast<long long>(data.size())));
            text += object.unparseResolved() + "\nstream\n" + data + "\nendstream\nendobj\n";
        } else if (object.isStream()) {
            std::shared_ptr<Buffer> data = object.getRawStreamData();
            QPDFObjectHandle dict = object.getDict();
            const auto length = static_cast<long long>(data->getSize());
            if (!dict.getKey("/Length").isInteger() ||
                dict.getKey("/Length").getIntValue() != length) {
                dict.replaceKey("/Length", QPDFObjectHandle::newInteger(length));
            }
            text += dict.unparseResolved() + "\nstream\n";
            text.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            text += "\nendstream\nendobj\n";
        } else {
            text += object.unparseResolved() + "\nendobj\n";
        }
        offsets.emplace_back(og, position);
        position += text.size();
        update += text;
        highest = std::max(highest, og.getObj());
    }

    QPDFObjectHandle trailer = qpdf.getTrailer();
    long long previousSize =
        trailer.getKey("/Size").isInteger() ? trailer.getKey("/Size").getIntValue() : 0;
    const std::string prev = std::to_string(tail.startxref);
    const std::uint64_t xrefOffset = position;

    if (!tail.stream) {
        long long newSize = std::max<long long>(previousSize, highest + 1);
        offsets = withGapsFilled(qpdf, offsets);
        update += "xref\n";
        for (std::size_t i = 0; i < offsets.size();) {
            std::size_t j = i + 1;
            while (j < offsets.size() &&
                   offsets[j].first.getObj() == offsets[j - 1].first.getObj() + 1) {
                ++j;
            }
            update +=
                std::to_string(offsets[i].first.getObj()) + " " + std::to_string(j - i) + "\n";
            for (std::size_t k = i; k < j; ++k) {
                // Each entry is exactly 20 bytes: 10 digits, space, 5 digits, " n", then " \n".
                update += padded(offsets[k].second, 10) + " " +
                          padded(static_cast<std::uint64_t>(offsets[k].first.getGen()), 5) +
                          " n \n";
            }
            i = j;
        }
        update += "trailer\n<< /Size " + std::to_string(newSize) + trailerEntries(trailer) +
                  " /Prev " + prev + " >>\n";
    } else {
        // The cross-reference stream is an object of the update itself and lists its own entry.
        const int self = static_cast<int>(std::max<long long>(previousSize, highest + 1));
        offsets.emplace_back(QPDFObjGen(self, 0), xrefOffset);
        int offsetBytes = 1;
        while (offsetBytes < 8 && (xrefOffset >> (8 * offsetBytes)) != 0) {
            ++offsetBytes;
        }
        std::string entries;
        std::string index;
        for (std::size_t i = 0; i < offsets.size();) {
            std::size_t j = i + 1;
            while (j < offsets.size() &&
                   offsets[j].first.getObj() == offsets[j - 1].first.getObj() + 1) {
                ++j;
            }
            index += (index.empty() ? "" : " ") + std::to_string(offsets[i].first.getObj()) + " " +
                     std::to_string(j - i);
            for (std::size_t k = i; k < j; ++k) {
                appendBigEndian(entries, 1, 1);
                appendBigEndian(entries, offsets[k].second, offsetBytes);
                appendBigEndian(entries, static_cast<std::uint64_t>(offsets[k].first.getGen()), 2);
            }
            i = j;
        }
        update += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " +
                  std::to_string(self + 1) + " /Index [" + index + "] /W [1 " +
                  std::to_string(offsetBytes) + " 2] /Length " + std::to_string(entries.size()) +
                  trailerEntries(trailer) + " /Prev " + prev + " >>\nstream\n" + entries +
                  "\nendstream\nendobj\n";
    }
    update += "startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
    writeAll(outFd, update.data(), update.size());
}

} // namespace engine
