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

// The whole file, for qpdf to read from memory, read once and to its end: a pipe
// (/dev/stdin, <(...)) has no size and cannot be read twice. Checks on the bytes what qpdf would
// not say clearly: that the file is not empty and starts like a PDF file (qpdf itself accepts the
// header anywhere in the first 1024 bytes).
std::string readDocument(const std::string& path, const std::string& name)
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
    std::string bytes;
    // A regular file's size is known: the buffer holds it and one byte more, so that the read
    // that finds the end has room and the buffer is neither grown nor copied (growing it there
    // doubled the peak for the file and copied it once more). It grows when the size is not
    // known, or the file grew.
    bytes.resize(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1
                                                       : std::size_t(65536));
    std::size_t got = 0;
    while (true) {
        if (got == bytes.size()) {
            bytes.resize(bytes.size() * 2);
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
    }
    bytes.resize(got);
    if (bytes.empty()) {
        throw EngineError({"{file} is empty", name});
    }
    if (bytes.substr(0, 1024).find("%PDF-") == std::string::npos) {
        throw EngineError({"{file} is not a PDF file", name});
    }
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
        throw EngineError(
            {"{file} has more than 32,767 pages (" + std::to_string(count.getIntValue()) + ")",
             name});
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
    m_original = readDocument(m_path, m_fileName);
    // Damage that qpdf repairs becomes our warnings list instead of text on stderr.
    m_qpdf->setSuppressWarnings(true);
    const EngineError::Parts damaged{"{file} is damaged beyond repair", m_fileName};
    try {
        m_qpdf->processMemoryFile(m_path.c_str(), m_original.data(), m_original.size());
        refuseDeclaredPages(*m_qpdf, m_fileName);
        // Reading the page tree now makes a broken one fail here, where the message is clear,
        // rather than at the first field.
        m_qpdf->getAllPages();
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
    m_repaired = !m_warnings.empty();
    try {
        for (const auto& [og, entry] : m_qpdf->getXRefTable()) {
            m_objectsAtOpen = std::max(m_objectsAtOpen, og.getObj());
        }
        // New numbers start past the table and past /Size, so that no reference of the file to
        // a missing object comes to reach one of ours.
        // A /Size far past the table is damage, not a promise: it is not followed. In 64 bits:
        // the file's highest number may be the last an object can have.
        auto size = m_qpdf->getTrailer().getKey("/Size");
        long long next = size.isInteger() ? size.getIntValue() : 0;
        if (next > m_objectsAtOpen + 1000000LL) {
            next = 0;
        }
        m_firstNewNumber = std::max(m_objectsAtOpen + 1LL, next);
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

void HeldDocument::requireFormChanges()
{
    if (auto refusal = refusalBeforeChange(m_fileName, m_rules, m_repaired)) {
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
