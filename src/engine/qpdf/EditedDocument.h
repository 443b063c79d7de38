// SPDX-License-Identifier: Apache-2.0
#pragma once

// A held document as the automation objects edit it: the document, the form fields added to it,
// and the two ways it leaves the engine, saved to a file or copied for the viewer. The objects
// (documents, views, fields) share it; it lives as long as one of them holds it.

#include "engine/document/HeldDocument.h"

#include <memory>
#include <string>

namespace engine {

class FormEditor;
class ObjectTexts;

class EditedDocument : public HeldDocument {
public:
    // Opens the file at path (see HeldDocument).
    explicit EditedDocument(const std::string& path);
    ~EditedDocument() override;

    // The form fields of this document, created on first use.
    FormEditor& forms();

    // Writes the document to target through AtomicSave (see there what a link, a pipe, a device
    // or a descriptor at target gets, and what is refused), so that a failure leaves the target
    // as it was; over the file the document was read from, only while that file is still as it
    // was read (another program's change is refused, not overwritten). When allowIncremental is
    // true and an incremental update is sound
    // (HeldDocument::incrementalSound), the original bytes are copied and the new and changed
    // objects appended, encrypted with the document's key when it is encrypted; otherwise the
    // whole document is rewritten, keeping the input's encryption and object streams. A signed
    // document (or one whose form asks to be only appended to) is never rewritten: that would
    // invalidate its signatures, so the save is refused instead. Throws automation::Error with
    // the reason.
    void save(const std::string& target, bool allowIncremental = true);
    // Whether the last save appended an incremental update.
    bool lastSaveWasIncremental() const { return m_lastSaveIncremental; }

    // Whether a viewer that draws no widget annotations shows the document from the bytes it
    // was read from (original()): nothing was changed or added since the open, it is not
    // encrypted, and its form has no fields whose widgets would need drawing.
    bool showsAsRead();
    // The document as a viewer that draws no widget annotations should show it: a copy in
    // memory, without encryption, its annotations that print flattened into the page content
    // (see DisplayCopy.h: where the document takes an incremental update, the copy is the
    // original bytes with the changes and the flattening appended). Where showsAsRead(), the
    // original bytes.
    std::string displayBytes();

private:
    // The objects an update writes as text, or null.
    const ObjectTexts* updateTexts() const;

    std::unique_ptr<FormEditor> m_forms;
    bool m_lastSaveIncremental = false;
};

} // namespace engine
