// SPDX-License-Identifier: Apache-2.0
#pragma once

// One PDF document held in memory: the bytes it was read from, the qpdf object, its pages and
// how each is displayed, what it allows, and which of its objects changed since, from which an
// incremental update is written. What is added to it and how it is saved are decided above it
// (EditedDocument).

#include "engine/document/DocumentRules.h"
#include "engine/pdf/ObjectAllocator.h"
#include "engine/document/PageGeometry.h"
#include "files/FileIdentity.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class ObjectTexts;
class UpdateEncryption;

class HeldDocument {
public:
    // The most pages a document may have: a run numbers pages in 16 bits.
    static constexpr long long kMostPages = 32767;
    // The object numbers a document must have left, past its highest, to take fields. A page
    // number takes two new objects, a button about one, so a run over kMostPages pages takes
    // under 100,000: a million leave room for many runs, and a document numbered nearer the last
    // number an object can have is refused before the first field rather than failing in the
    // middle of a run.
    static constexpr long long kNumbersForFields = 1000000;
    // The most bytes read from what has no size (a pipe, a device): 1 GiB. A regular file is
    // read whatever its size.
    static constexpr std::size_t kMostUnsizedBytes = std::size_t(1) << 30;

    // Opens the file at path (already canonical), reading it whole once, so that a pipe works
    // as well as a file. Throws EngineError with a message that names
    // the file and says why it cannot be opened; also when the page tree's root counts more
    // than kMostPages pages, before any page is read, and when a pipe or device holds more than
    // kMostUnsizedBytes or does not start as a PDF file (read no further than that).
    explicit HeldDocument(const std::string& path);
    virtual ~HeldDocument();
    HeldDocument(const HeldDocument&) = delete;
    HeldDocument& operator=(const HeldDocument&) = delete;

    const std::string& path() const { return m_path; }
    // The file name without its folder, as messages show it.
    const std::string& fileName() const { return m_fileName; }
    QPDF& qpdf() { return *m_qpdf; }

    int pageCount();
    // The page dictionary at the 0-based index; throws EngineError when out of range.
    QPDFObjectHandle page(int index);
    // The 0-based index of a page dictionary, or -1 when it is not a page of this document.
    int pageIndex(QPDFObjectHandle page);
    // Throws EngineError when index is not a page of this document.
    void checkPageIndex(long index);
    PageGeometry geometry(int index);

    // What qpdf repaired while opening, one message per warning.
    const std::vector<std::string>& warnings() const { return m_warnings; }

    // What the document allows to be done to it, read when it was opened.
    const DocumentRules& rules() const { return m_rules; }

    // Throws EngineError when the document does not allow adding form fields: its permissions
    // lack one that adding fields needs, its author certified it, it is signed and can only be
    // saved whole, or it had fewer than kNumbersForFields object numbers left when it opened.
    // Called before every change, so that a refused document is left as it was.
    void requireFormChanges(ChangeKind kind = ChangeKind::Fields);
    // Why the field of this full name must not be replaced or given kids: it is one the
    // document had when it was opened and a signature locks it (lockedFieldRefusal's text).
    // nullopt when nothing locks it.
    std::optional<std::string> replaceRefusal(const std::string& fullName) const;

    // Marks the document closed: its last open is gone. Every later use through an object that
    // still points to it throws.
    void close() { m_closed = true; }
    // Throws EngineError once the document is closed.
    void requireOpen() const;

    // The numbers of new objects, and the streams among them (see ObjectAllocator.h why not
    // qpdf's).
    ObjectAllocator& objects() { return m_objects; }

    // Records that an object the document had when it was opened is about to change, so that an
    // incremental save writes it again. Direct objects are ignored: the caller passes the
    // indirect object that holds them. New objects need no record.
    void changed(QPDFObjectHandle object);

    // The bytes the document was read from.
    const std::string& original() const { return m_original; }
    // The file they were read from as it was then, for a save over it to check that nobody
    // changed it since (files::AtomicSave); unknown for a pipe or a device.
    const files::FileIdentity& identity() const { return m_identity; }
    // After a save over the file it was read from: the file now there holds this document, and
    // is the one the next save over it compares with.
    void setIdentity(files::FileIdentity identity) { m_identity = std::move(identity); }
    // Whether an object of the file changed since it was opened.
    bool anyChanged() const { return !m_changedObjects.empty(); }
    // Whether an incremental update can be appended to the original bytes: the file was read
    // without repair, nothing was repaired since, its cross-reference tail can be found and its
    // encryption (if any) is one UpdateEncryption writes.
    bool incrementalSound();
    // Whether qpdf repaired the document, at open or since.
    bool repaired() const { return m_repaired; }
    // The encryption of this document's updates; null when it is not encrypted or before
    // incrementalSound() found it writable.
    UpdateEncryption* encryption() const { return m_encryption.get(); }
    // Writes to fd the incremental update of everything changed since the document was opened
    // (see writeIncrementalUpdate), texts (when not null) giving the objects written as text,
    // laid out as updateLayout says for the document's version and claims: a PDF 1.4 document
    // whose update takes a cross-reference stream has its catalog declare /Version /1.5 first.
    // Call only when incrementalSound().
    void writeUpdate(int fd, const ObjectTexts* texts);
    // Takes the warnings qpdf gave since the last call (a save reads objects on demand) into
    // warnings(); any marks the document repaired.
    void collectWarnings();

private:
    std::string m_path;
    std::string m_fileName;
    // The file's bytes as they were opened: qpdf reads them (so they are declared before m_qpdf,
    // which is destroyed first), an incremental save copies them.
    std::string m_original;
    files::FileIdentity m_identity;
    std::shared_ptr<QPDF> m_qpdf;
    PageGeometryReader m_geometry;
    ObjectAllocator m_objects;
    std::vector<std::string> m_warnings;
    DocumentRules m_rules;
    std::set<std::string> m_lockedFields; // full names of the fields signatures lock, at open
    std::unique_ptr<UpdateEncryption> m_encryption; // for updates of an encrypted document
    bool m_closed = false;

    bool m_repaired = false;               // repaired at open, or warned since: only full saves
    int m_objectsAtOpen = 0;               // the highest object number the file had
    long long m_firstNewNumber = 1;        // past the table and /Size; may pass an int
    std::set<QPDFObjGen> m_changedObjects; // objects of the file changed since it was opened
};

} // namespace engine
