// SPDX-License-Identifier: Apache-2.0
#include "engine/qpdf/EditedDocument.h"

#include "engine/document/DisplayCopy.h"
#include "engine/document/DocumentRules.h"
#include "engine/forms/FormEditor.h"
#include "engine/pdf/EngineError.h"
#include "engine/pdf/ObjectAllocator.h"
#include "files/AtomicSave.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

#include <optional>
#include <vector>

namespace engine {

namespace {

// The whole document as QPDFWriter writes it, passed on to the save in large pieces: qpdf
// writes a few bytes at a time, and every write of the save is checked, which stdio does not
// guarantee (a full disk can surface only in an fclose that nobody checks). QPDFWriter also
// finishes its pipelines from destructors, where an exception would end the program: a failed
// write is kept, the rest of the document dropped, and the caller throws it after write().
class SavePipeline : public Pipeline {
public:
    explicit SavePipeline(files::AtomicSave& file) : Pipeline("save", nullptr), m_file(file)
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
        } catch (const files::FileError& e) {
            m_failure = e;
        }
    }

    static constexpr std::size_t kSize = 1 << 16;
    files::AtomicSave& m_file;
    std::string m_buffer;
    std::optional<files::FileError> m_failure;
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

EditedDocument::EditedDocument(const std::string& path) : HeldDocument(path) {}

EditedDocument::~EditedDocument() = default;

FormEditor& EditedDocument::forms()
{
    if (!m_forms) {
        m_forms = std::make_unique<FormEditor>(*this);
    }
    return *m_forms;
}

const ObjectTexts* EditedDocument::updateTexts() const
{
    // The fields written as text are in the clear: an encrypted document's were materialized.
    return m_forms && !encryption() ? &m_forms->texts() : nullptr;
}

void EditedDocument::save(const std::string& target, bool allowIncremental)
{
    // The target is looked at (and refused) before any work is done; over the file the document
    // was read from, only while that file is as it was read.
    files::AtomicSave file(target, &identity());
    if (m_forms) {
        m_forms->flush();
    }
    const bool incremental = allowIncremental && incrementalSound();
    if (!incremental && (rules().isSigned() || rules().appendOnly)) {
        throw file.failure(rewriteRefusal(fileName(), repaired()));
    }
    try {
        // QPDFWriter and the encryption of an update write what qpdf holds.
        if (m_forms && (!incremental || encryption())) {
            m_forms->materialize();
        }
        if (incremental) {
            writeUpdate(file.descriptor(), updateTexts());
        } else {
            objects().materializeStreams();
            // Encryption, object streams and the document's ID are kept as the input has them
            // (QPDFWriter's defaults); nothing is linearized.
            SavePipeline out(file);
            QPDFWriter writer(qpdf());
            writer.setOutputPipeline(&out);
            writer.write();
            out.finish();
            out.check();
        }
    } catch (const automation::Error&) {
        throw; // the save's own failure, which names the target already
    } catch (const std::exception& e) {
        throw file.failure(reasonOf(e, target));
    }
    // The input is held in memory, so saving over the source works, and saving again appends to
    // the same original bytes.
    file.commit();
    if (file.replacesSource()) {
        setIdentity(file.committed());
    }
    m_lastSaveIncremental = incremental;
    collectWarnings();
}

bool EditedDocument::showsAsRead()
{
    // The copy is made to draw form fields into the page content. A document as it was opened,
    // unencrypted and without fields, is shown as it is: at the open, a copy of a 10,000-page
    // document took longer than the viewer's own reading of it, and one with annotations of its
    // own (links in every manual) was written whole and flattened.
    if (m_forms || anyChanged() || qpdf().isEncrypted()) {
        return false;
    }
    QPDFObjectHandle form = qpdf().getRoot().getKey("/AcroForm");
    if (!form.isDictionary()) {
        return true;
    }
    QPDFObjectHandle fields = form.getKey("/Fields");
    return !fields.isArray() || fields.getArrayNItems() == 0;
}

std::string EditedDocument::displayBytes()
{
    try {
        if (showsAsRead()) {
            return original();
        }
        if (m_forms) {
            m_forms->materialize();
        }
        // The original bytes with the changes appended as the save appends them, then the
        // flattening appended in turn: nothing of the document is written whole. An encrypted
        // document is shown decrypted, which only a rewrite gives; so is one whose update qpdf
        // cannot read back.
        if (!qpdf().isEncrypted() && incrementalSound()) {
            std::vector<QPDFObjGen> pages;
            for (QPDFObjectHandle page : qpdf().getAllPages()) {
                pages.push_back(page.getObjGen());
            }
            try {
                return flattenedUpdate(
                    writtenToMemory([&](int fd) { writeUpdate(fd, updateTexts()); }), &qpdf(),
                    &objects().heldStreams(), pages, fileName());
            } catch (const std::exception&) {
                // Shown rewritten instead; a failure there is the one reported.
            }
        }
        objects().materializeStreams();
        return flattenedRewrite(qpdf(), fileName());
    } catch (const std::exception& e) {
        throw EngineError({"cannot prepare {file} for display", fileName()}, e.what());
    }
}

} // namespace engine
