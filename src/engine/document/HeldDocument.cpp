// SPDX-License-Identifier: Apache-2.0
#include "engine/document/HeldDocument.h"

#include "engine/pdf/EngineError.h"
#include "engine/pdf/IncrementalWriter.h"
#include "engine/pdf/ObjectAllocator.h"
#include "engine/pdf/UpdateEncryption.h"
#include "files/ErrnoText.h"

#include <qpdf/Constants.h>
#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <regex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

// Closes a file descriptor when it goes.
struct Descriptor {
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor() { ::close(fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// Where the header must start, as qpdf looks for it.
constexpr std::size_t kHeaderRoom = 1024;

// The whole file, for qpdf to read from memory, read once and to its end: a pipe
// (/dev/stdin, <(...)) has no size and cannot be read twice. Checks on the bytes what qpdf would
// not say clearly: that the file is not empty and starts like a PDF file (qpdf itself accepts the
// header anywhere in the first 1024 bytes); a pipe or device is read only until its first
// 1024 bytes show no header (/dev/zero would never end), and then up to
// HeldDocument::kMostUnsizedBytes. identity gets the file as it was read.
std::string readDocument(const std::string& path, const std::string& name,
                         files::FileIdentity& identity)
{
    const EngineError::Parts cannotRead{"cannot read {file}", name};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw EngineError(cannotRead, files::errnoText(errno));
    }
    const Descriptor closing(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw EngineError(cannotRead, files::errnoText(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        throw EngineError({"{file} is a folder, not a PDF file", name});
    }
    const bool sized = S_ISREG(st.st_mode);
    const auto notPdf = [](const std::string& bytes, std::size_t got) {
        return std::string_view(bytes.data(), std::min(got, kHeaderRoom)).find("%PDF-") ==
               std::string_view::npos;
    };
    std::string bytes;
    // A regular file's size is known: the buffer holds it and one byte more, so that the read
    // that finds the end has room and the buffer is neither grown nor copied (growing it there
    // doubled the peak for the file and copied it once more). It grows when the size is not
    // known, or the file grew.
    bytes.resize(sized && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1
                                         : std::size_t(65536));
    std::size_t got = 0;
    bool headerSeen = sized;
    while (true) {
        if (got == bytes.size()) {
            if (!sized && got > HeldDocument::kMostUnsizedBytes) {
                throw EngineError({"{file} is not a regular file and holds more than 1 GiB, the "
                                   "most read from a pipe or device; save it to a file and give "
                                   "that file instead",
                                   name});
            }
            bytes.resize(sized ? bytes.size() * 2
                               : std::min(bytes.size() * 2, HeldDocument::kMostUnsizedBytes + 1));
        }
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw EngineError(cannotRead, files::errnoText(errno));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        if (!headerSeen && got >= kHeaderRoom) {
            if (notPdf(bytes, got)) {
                throw EngineError({"{file} is not a PDF file", name});
            }
            headerSeen = true;
        }
    }
    bytes.resize(got);
    if (bytes.empty()) {
        throw EngineError({"{file} is empty", name});
    }
    if (notPdf(bytes, got)) {
        throw EngineError({"{file} is not a PDF file", name});
    }
    identity = files::identityOf(st, path);
    return bytes;
}

// Throws EngineError when the page tree's root says the document has more pages than a run can
// number (page numbers are 16-bit). The root's /Count is read before qpdf walks the tree, which
// parses every page: 2.1 s and 413 MiB for 100,000 pages only to refuse them. A count within
// bounds is not trusted: the walk that follows counts the pages, and the run checks that.
void refuseDeclaredPages(QPDF& qpdf, const std::string& name)
{
    // Every step checks the type first: a wrong type would make qpdf add a warning, and a
    // warning marks the document repaired.
    QPDFObjectHandle root = qpdf.getTrailer().getKey("/Root");
    if (!root.isDictionary()) {
        return;
    }
    QPDFObjectHandle pages = root.getKey("/Pages");
    if (!pages.isDictionary()) {
        return;
    }
    QPDFObjectHandle count = pages.getKey("/Count");
    if (count.isInteger() && count.getIntValue() > HeldDocument::kMostPages) {
        throw EngineError({"{file} has more than 32,767 pages (" +
                               std::to_string(count.getIntValue()) + "), the most a run can number",
                           name});
    }
}

// Whether a warning of qpdf's at open says only that the trailer's /Size is not one past the
// highest object number. Some producers write every file so: qpdf reads the table all the same,
// and an update writes a /Size of its own, so that warning alone is no damage. Matched as qpdf
// words it: "reported number of objects (12) is not one plus the highest object number (9)".
bool isSizeMismatch(const std::string& warning)
{
    static const std::regex sizeMismatch("reported number of objects \\(-?[0-9]+\\) is not one "
                                         "plus the highest object number \\([0-9]+\\)");
    return std::regex_match(warning, sizeMismatch);
}

// Gives the encryption dictionary qpdf holds the length of the key qpdf decrypts with. qpdf
// works the length out once, at the open, and does not always follow /Length: with a crypt
// filter (V 4) the key is 128 bits whatever it says, and a /Length that is missing or not a
// whole number of bytes gives 128 bits too. qpdf's writer, keeping the encryption in a whole
// save, reads /Length again instead, makes a key of another length from it and writes a document
// that nothing decrypts (qpdf 11.3). The file keeps its own entry: an update never writes the
// encryption dictionary, which it refers to.
void alignKeyLength(QPDF& qpdf)
{
    int r = 0;
    int p = 0;
    int v = 0;
    QPDF::encryption_method_e streams = QPDF::e_none;
    QPDF::encryption_method_e strings = QPDF::e_none;
    QPDF::encryption_method_e files = QPDF::e_none;
    if (!qpdf.isEncrypted(r, p, v, streams, strings, files) || v < 2 || v > 4) {
        return; // V 1 is 40 bits and V 5 256 bits, whatever /Length says, for both
    }
    QPDFObjectHandle encrypt = qpdf.getTrailer().getKey("/Encrypt");
    const auto bits = static_cast<long long>(qpdf.getEncryptionKey().size() * 8);
    QPDFObjectHandle length = encrypt.getKey("/Length");
    if (bits > 0 && (!length.isInteger() || length.getIntValue() != bits)) {
        encrypt.replaceKey("/Length", QPDFObjectHandle::newInteger(bits));
    }
}

// Strips qpdf's "<description>: " or "writing to <description>: " prefix from a message so that
// ours can name the file the way the user knows it.
std::string reasonOf(const std::exception& e, const std::string& description)
{
    std::string message = e.what();
    for (const std::string& prefix : {"writing to " + description + ": ", description + ": "}) {
        if (message.rfind(prefix, 0) == 0) {
            return message.substr(prefix.size());
        }
    }
    return message;
}

} // namespace

HeldDocument::HeldDocument(const std::string& path)
    : m_path(path), m_fileName(std::filesystem::path(path).filename().string()),
      m_qpdf(QPDF::create()), m_geometry(*m_qpdf, m_fileName), m_objects(*m_qpdf)
{
    // qpdf reads the file from memory: parsing then costs no system call per object, and an
    // incremental save appends to exactly the bytes qpdf read, whatever happens to the file on
    // disk meanwhile (saving over the source renames another file over its path).
    m_original = readDocument(m_path, m_fileName, m_identity);
    // Damage that qpdf repairs becomes our warnings list instead of text on stderr.
    m_qpdf->setSuppressWarnings(true);
    const EngineError::Parts damaged{"{file} is damaged beyond repair", m_fileName};
    try {
        m_qpdf->processMemoryFile(m_path.c_str(), m_original.data(), m_original.size());
        refuseDeclaredPages(*m_qpdf, m_fileName);
        // Reading the page tree now makes a broken one fail here, where the message is clear,
        // rather than at the first field.
        m_qpdf->getAllPages();
        alignKeyLength(*m_qpdf);
        // Read before the warnings are collected: damage met while reading them counts as
        // damage found at open.
        m_rules = readDocumentRules(*m_qpdf);
        if (!m_rules.locks.empty()) {
            for (std::string& name : lockedFieldNames(*m_qpdf, m_rules)) {
                m_lockedFields.insert(std::move(name));
            }
        }
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) {
            throw EngineError({"{file} needs a password to open", m_fileName});
        }
        throw EngineError(damaged, e.getMessageDetail());
    } catch (const EngineError&) {
        throw;
    } catch (const std::exception& e) {
        throw EngineError(damaged, reasonOf(e, m_path));
    }
    for (const QPDFExc& warning : m_qpdf->getWarnings()) {
        m_warnings.push_back(warning.getMessageDetail());
    }
    if (std::all_of(m_warnings.begin(), m_warnings.end(), isSizeMismatch)) {
        m_warnings.clear();
    }
    m_repaired = !m_warnings.empty();
    try {
        for (const auto& [og, entry] : m_qpdf->getXRefTable()) {
            m_objectsAtOpen = std::max(m_objectsAtOpen, og.getObj());
        }
        // New numbers start past the table, past /Size and past every object the trailer
        // names, so that a reference of the file to a missing object (which reads as null) does
        // not come to reach one of ours: a trailer whose /Encrypt names a missing object would
        // name the update's first object, and readers would take a field for the encryption
        // dictionary. A number far past the table is damage, not a promise: it is not followed,
        // and a /Size that far is replaced in the trailer an update repeats, so that the
        // update's own /Size is one past its highest object. References to missing objects past
        // /Size elsewhere in the file are not looked for: that would read every object. In 64
        // bits: the file's highest number may be the last an object can have.
        const long long farthest = m_objectsAtOpen + 1000000LL;
        long long next = m_objectsAtOpen + 1LL;
        const auto reach = [&](long long number) {
            if (number <= farthest) {
                next = std::max(next, number);
            }
        };
        QPDFObjectHandle trailer = m_qpdf->getTrailer();
        if (QPDFObjectHandle size = trailer.getKey("/Size"); size.isInteger()) {
            if (size.getIntValue() > farthest) {
                trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(m_objectsAtOpen + 1LL));
            } else {
                reach(size.getIntValue());
            }
        }
        // getDictAsMap, unlike getKeys, keeps the entries that read as null.
        for (const auto& [key, value] : trailer.getDictAsMap()) {
            if (value.isIndirect()) {
                reach(value.getObjectID() + 1LL);
            }
        }
        m_firstNewNumber = next;
        m_objects.startAt(m_firstNewNumber);
    } catch (const std::exception&) {
        m_repaired = true; // no trustworthy table: only full saves
    }
}

HeldDocument::~HeldDocument() = default;

void HeldDocument::changed(QPDFObjectHandle object)
{
    if (object.isIndirect() && object.getObjectID() <= m_objectsAtOpen) {
        m_changedObjects.insert(object.getObjGen());
    }
}

void HeldDocument::requireOpen() const
{
    if (m_closed) {
        throw EngineError({"{file} is closed", m_fileName});
    }
}

int HeldDocument::pageCount()
{
    // Each page is an object of its own, and object numbers are ints.
    return static_cast<int>(m_qpdf->getAllPages().size());
}

void HeldDocument::checkPageIndex(long index)
{
    int count = pageCount();
    if (index < 0 || index >= count) {
        throw EngineError({"page index {page} is out of range", m_fileName, {}, index},
                          m_fileName + " has " + std::to_string(count) +
                              (count == 1 ? " page" : " pages") + " (indexes start at 0)");
    }
}

QPDFObjectHandle HeldDocument::page(int index)
{
    checkPageIndex(index);
    return m_qpdf->getAllPages().at(static_cast<std::size_t>(index));
}

int HeldDocument::pageIndex(QPDFObjectHandle page)
{
    if (!page.isIndirect()) {
        return -1;
    }
    try {
        return m_qpdf->findPage(page.getObjGen());
    } catch (const std::exception&) {
        return -1;
    }
}

PageGeometry HeldDocument::geometry(int index)
{
    checkPageIndex(index);
    return m_geometry.at(index);
}

void HeldDocument::requireFormChanges(ChangeKind kind)
{
    if (auto refusal = refusalBeforeChange(m_fileName, m_rules, m_repaired, kind)) {
        throw EngineError(*refusal);
    }
    if (ObjectAllocator::kHighestNumber + 1 - m_firstNewNumber < kNumbersForFields) {
        throw EngineError(objectNumbersRefusal(m_fileName, m_firstNewNumber - 1));
    }
}

std::optional<std::string> HeldDocument::replaceRefusal(const std::string& fullName) const
{
    if (m_lockedFields.count(fullName) == 0) {
        return std::nullopt;
    }
    if (const FieldLock* lock = m_rules.lockOn(fullName)) {
        return lockedFieldRefusal(m_fileName, fullName, *lock);
    }
    return std::nullopt;
}

bool HeldDocument::incrementalSound()
{
    // Damage found while reading on demand shows as warnings at any time; once seen, offsets in
    // the file are no longer trusted.
    if (m_qpdf->anyWarnings()) {
        m_repaired = true;
    }
    if (m_repaired) {
        return false;
    }
    if (m_qpdf->isEncrypted() && !m_encryption) {
        try {
            m_encryption = std::make_unique<UpdateEncryption>(*m_qpdf);
        } catch (const std::exception&) {
            return false; // a method we cannot write: only a full save keeps it
        }
    }
    return readXrefTail(m_original).has_value();
}

void HeldDocument::writeUpdate(int fd, const ObjectTexts* texts)
{
    auto tail = readXrefTail(m_original);
    const UpdateLayout layout = updateLayout(*tail, m_rules.version, m_rules.forbidsStreams());
    if (layout.declareVersion15) {
        // A stream section in a PDF 1.4 document: the catalog says the document is 1.5 (the
        // version a catalog declares wins over the header's).
        QPDFObjectHandle root = m_qpdf->getRoot();
        if (!root.getKey("/Version").isNameAndEquals("/1.5")) {
            changed(root);
            root.replaceKey("/Version", QPDFObjectHandle::newName("/1.5"));
        }
    }
    // Every save appends to the original bytes everything changed since the document was
    // opened, so that saving again (over the source or elsewhere) stays one correct update.
    // The new objects follow: ours, numbered up from the file's last, and any qpdf numbered
    // after them; every changed object of the file has a lower number.
    const int highest = m_objects.highestNumber();
    std::vector<QPDFObjGen> objects(m_changedObjects.begin(), m_changedObjects.end());
    objects.reserve(objects.size() +
                    static_cast<std::size_t>(std::max(0, highest - m_objectsAtOpen)));
    // Counted in 64 bits: highest may be the last number an object can have.
    for (long long id = m_objectsAtOpen + 1LL; id <= highest; ++id) {
        objects.emplace_back(static_cast<int>(id), 0); // at most highest, an int
    }
    writeIncrementalUpdate(*m_qpdf, m_original, *tail, layout, objects, m_objects.heldStreams(),
                           m_encryption.get(), fd, texts);
}

void HeldDocument::collectWarnings()
{
    for (const QPDFExc& warning : m_qpdf->getWarnings()) {
        m_warnings.push_back(warning.getMessageDetail());
        m_repaired = true;
    }
}

} // namespace engine
