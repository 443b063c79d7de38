#include "engine/HeldDocument.h"

#include "engine/AtomicSave.h"
#include "engine/DisplayCopy.h"
#include "engine/EngineError.h"
#include "engine/ErrnoText.h"
#include "engine/FormEditor.h"
#include "engine/IncrementalWriter.h"
#include "engine/ObjectAllocator.h"
#include "engine/UpdateEncryption.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Constants.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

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
        throw EngineError(cannotRead, errnoText(errno));
    }
    const Descriptor closing(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw EngineError(cannotRead, errnoText(errno));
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
            throw EngineError(cannotRead, errnoText(errno));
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

// The whole document as QPDFWriter writes it, passed on to the save in large pieces: qpdf
// writes a few bytes at a time, and every write of the save is checked, which stdio does not
// guarantee (a full disk can surface only in an fclose that nobody checks). QPDFWriter also
// finishes its pipelines from destructors, where an exception would end the program: a failed
// write is kept, the rest of the document dropped, and the caller throws it after write().
class SavePipeline : public Pipeline {
public:
    explicit SavePipeline(AtomicSave& file) : Pipeline("save", nullptr), m_file(file)
    {
        m_buffer.reserve(kSize);
    }

    void write(unsigned char const* data, size_t length) override
    {
        if (m_buffer.size() + length > kSize) {
            finish();
        }
        if (length >= kSize) {
            pass(reinterpret_cast<const char*>(data), length);
            return;
        }
        m_buffer.append(reinterpret_cast<const char*>(data), length);
    }

    void finish() override
    {
        pass(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }

    // Throws the first write's failure, if one failed.
    void check() const
    {
        if (m_failure) {
            throw *m_failure;
        }
    }

private:
    void pass(const char* data, std::size_t length)
    {
        if (m_failure) {
            return;
        }
        try {
            m_file.write(data, length);
        } catch (const EngineError& e) {
            m_failure = e;
        }
    }

    static constexpr std::size_t kSize = 1 << 16;
    AtomicSave& m_file;
    std::string m_buffer;
    std::optional<EngineError> m_failure;
};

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
        // A /Size far past the table is damage, not a promise: it is not followed.
        auto size = m_qpdf->getTrailer().getKey("/Size");
        long long next = size.isInteger() ? size.getIntValue() : 0;
        if (next > m_objectsAtOpen + 1000000LL) {
            next = 0;
        }
        m_objects.startAt(static_cast<int>(std::max<long long>(m_objectsAtOpen + 1, next)));
    } catch (const std::exception&) {
        m_repaired = true; // no trustworthy table: only full saves
    }
}

HeldDocument::~HeldDocument() = default;

QPDFObjectHandle HeldDocument::newObject(QPDFObjectHandle direct)
{
    return m_objects.newObject(direct);
}

QPDFObjectHandle HeldDocument::newStream(QPDFObjectHandle dict, std::string data)
{
    return m_objects.newStream(dict, std::move(data));
}

void HeldDocument::rewriteStream(QPDFObjectHandle stream, QPDFObjectHandle dict, std::string data)
{
    m_objects.rewriteStream(stream, dict, std::move(data));
}

void HeldDocument::holdStream(QPDFObjGen og, QPDFObjectHandle dict, std::string data)
{
    m_objects.holdStream(og, dict, std::move(data));
}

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

FormEditor& HeldDocument::forms()
{
    if (!m_forms) {
        m_forms = std::make_unique<FormEditor>(*this);
    }
    return *m_forms;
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

void HeldDocument::saveIncremental(int fd)
{
    // Every save appends to the original bytes everything changed since the document was
    // opened, so that saving again (over the source or elsewhere) stays one correct update.
    // The new objects follow: ours, numbered up from the file's last, and any qpdf numbered
    // after them; every changed object of the file has a lower number.
    const int highest = m_objects.highestNumber();
    std::vector<QPDFObjGen> objects(m_changedObjects.begin(), m_changedObjects.end());
    objects.reserve(objects.size() +
                    static_cast<std::size_t>(std::max(0, highest - m_objectsAtOpen)));
    for (int id = m_objectsAtOpen + 1; id <= highest; ++id) {
        objects.emplace_back(id, 0);
    }
    auto tail = readXrefTail(m_original);
    // The fields written as text are in the clear: an encrypted document's were materialized.
    const ObjectTexts* texts = m_forms && !m_encryption ? &m_forms->texts() : nullptr;
    writeIncrementalUpdate(*m_qpdf, m_original, *tail, updateLayout(*tail), objects,
                           m_objects.heldStreams(), m_encryption.get(), fd, texts);
}

void HeldDocument::save(const std::string& target, bool allowIncremental)
{
    // The target is looked at (and refused) before any work is done.
    AtomicSave file(target);
    if (m_forms) {
        m_forms->flush();
    }
    const bool incremental = allowIncremental && incrementalSound();
    if (!incremental && (m_rules.isSigned() || m_rules.appendOnly)) {
        throw file.failure(rewriteRefusal(m_fileName, m_repaired));
    }
    try {
        // QPDFWriter and the encryption of an update write what qpdf holds.
        if (m_forms && (!incremental || m_encryption)) {
            m_forms->materialize();
        }
        if (incremental) {
            saveIncremental(file.descriptor());
        } else {
            m_objects.materializeStreams();
            // Encryption, object streams and the document's ID are kept as the input has them
            // (QPDFWriter's defaults); nothing is linearized.
            SavePipeline out(file);
            QPDFWriter writer(*m_qpdf);
            writer.setOutputPipeline(&out);
            writer.write();
            out.finish();
            out.check();
        }
    } catch (const EngineError&) {
        throw; // the save's own failure, which names the target already
    } catch (const std::exception& e) {
        throw file.failure(reasonOf(e, target));
    }
    // The input is held in memory, so saving over the source works, and saving again appends to
    // the same original bytes.
    file.commit();
    m_lastSaveIncremental = incremental;
    for (const QPDFExc& warning : m_qpdf->getWarnings()) {
        m_warnings.push_back(warning.getMessageDetail());
        m_repaired = true;
    }
}

std::string HeldDocument::displayBytes()
{
    try {
        // A document as it was opened, unencrypted and without annotations, is shown as it is:
        // writing and flattening it would give the same document at the cost of two rewrites.
        if (!m_forms && m_changedObjects.empty() && !m_qpdf->isEncrypted()) {
            bool annotated = false;
            for (QPDFObjectHandle page : m_qpdf->getAllPages()) {
                annotated = annotated || page.hasKey("/Annots");
            }
            if (!annotated) {
                return m_original;
            }
        }
        if (m_forms) {
            m_forms->materialize();
        }
        // The original bytes with the changes appended as the save appends them, then the
        // flattening appended in turn: nothing of the document is written whole. An encrypted
        // document is shown decrypted, which only a rewrite gives; so is one whose update qpdf
        // cannot read back.
        if (!m_qpdf->isEncrypted() && incrementalSound()) {
            std::vector<QPDFObjGen> pages;
            for (QPDFObjectHandle page : m_qpdf->getAllPages()) {
                pages.push_back(page.getObjGen());
            }
            try {
                return flattenedUpdate(writtenToMemory([&](int fd) { saveIncremental(fd); }),
                                       m_qpdf.get(), &m_objects.heldStreams(), pages, m_fileName);
            } catch (const std::exception&) {
                // Shown rewritten instead; a failure there is the one reported.
            }
        }
        m_objects.materializeStreams();
        return flattenedRewrite(*m_qpdf, m_fileName);
    } catch (const std::exception& e) {
        throw EngineError({"cannot prepare {file} for display", m_fileName}, e.what());
    }
}

} // namespace engine
