#pragma once

// One PDF document held in memory by the viewer application: the qpdf object, its pages, how
// each page is displayed, and saving. The automation objects (documents, views, fields) share
// it; it lives as long as one of them holds it.

#include "engine/DocumentRules.h"
#include "engine/ObjectAllocator.h"
#include "engine/PageGeometry.h"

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

class FormEditor;
class UpdateEncryption;

class HeldDocument {
public:
    // The most pages a document may have: a run numbers pages in 16 bits.
    static constexpr long long kMostPages = 32767;

    // Opens the file at path (already canonical), reading it whole once, so that a pipe works
    // as well as a file. Throws EngineError with a message that names
    // the file and says why it cannot be opened; also when the page tree's root counts more
    // than kMostPages pages, before any page is read.
    explicit HeldDocument(const std::string& path);
    ~HeldDocument();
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
    // lack one that adding fields needs, its author certified it, or it is signed and can only
    // be saved whole. Called before every change, so that a refused document is left as it was.
    void requireFormChanges();
    // Why the field of this full name must not be replaced or given kids: it is one the
    // document had when it was opened and a signature locks it (lockedFieldRefusal's text).
    // nullopt when nothing locks it.
    std::optional<std::string> replaceRefusal(const std::string& fullName) const;

    // Marks the document closed: its last open is gone. Every later use through an object that
    // still points to it throws.
    void close() { m_closed = true; }
    // Throws EngineError once the document is closed.
    void requireOpen() const;

    // The form fields of this document, created on first use.
    FormEditor& forms();

    // New objects, numbered by the document's ObjectAllocator (see there why not by qpdf).
    // A new indirect object holding direct (a dictionary or an array).
    QPDFObjectHandle newObject(QPDFObjectHandle direct);
    // A new stream object with the given dictionary (direct; /Length is set on writing) and
    // data, unfiltered.
    QPDFObjectHandle newStream(QPDFObjectHandle dict, std::string data);
    // Gives a stream made by newStream a new dictionary and data.
    void rewriteStream(QPDFObjectHandle stream, QPDFObjectHandle dict, std::string data);
    // A new object number for an object written as text (ObjectAllocator::reserve).
    QPDFObjGen reserveObject() { return m_objects.reserve(); }
    // Makes a new object (from newObject or reserveObject) a stream, as newStream would have
    // made it.
    void holdStream(QPDFObjGen og, QPDFObjectHandle dict, std::string data);

    // Records that an object the document had when it was opened is about to change, so that an
    // incremental save writes it again. Direct objects are ignored: the caller passes the
    // indirect object that holds them. New objects need no record.
    void changed(QPDFObjectHandle object);

    // Writes the document to target through AtomicSave (see there what a link, a pipe or a
    // device at target gets, and what is refused), so that a failure leaves the target as it
    // was. When
    // allowIncremental is true and an incremental update is sound (the file was read without
    // repair and its bytes are unchanged since it was opened), the original bytes are copied and
    // the new and changed objects appended, encrypted with the document's key when it is
    // encrypted; otherwise the whole document is rewritten, keeping the input's encryption and
    // object streams. A signed document (or one whose form asks to be only appended to) is never
    // rewritten: that would invalidate its signatures, so the save is refused instead. Throws
    // EngineError with the reason.
    void save(const std::string& target, bool allowIncremental = true);
    // Whether the last save appended an incremental update.
    bool lastSaveWasIncremental() const { return m_lastSaveIncremental; }

    // The document as a viewer that draws no widget annotations should show it: a copy in
    // memory, without encryption, its annotations that print flattened into the page content
    // (see DisplayCopy.h: where the document takes an incremental update, the copy is the
    // original bytes with the changes and the flattening appended).
    std::string displayBytes();

private:
    bool incrementalSound();
    void saveIncremental(int fd);

    std::string m_path;
    std::string m_fileName;
    // The file's bytes as they were opened: qpdf reads them (so they are declared before m_qpdf,
    // which is destroyed first), an incremental save copies them.
    std::string m_original;
    std::shared_ptr<QPDF> m_qpdf;
    PageGeometryReader m_geometry;
    ObjectAllocator m_objects;
    std::vector<std::string> m_warnings;
    std::unique_ptr<FormEditor> m_forms;
    DocumentRules m_rules;
    std::set<std::string> m_lockedFields; // full names of the fields signatures lock, at open
    std::unique_ptr<UpdateEncryption> m_encryption; // for updates of an encrypted document
    bool m_closed = false;

    bool m_repaired = false;               // repaired at open, or warned since: only full saves
    int m_objectsAtOpen = 0;               // the highest object number the file had
    std::set<QPDFObjGen> m_changedObjects; // objects of the file changed since it was opened
    bool m_lastSaveIncremental = false;
};

} // namespace engine
