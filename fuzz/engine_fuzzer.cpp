// libFuzzer target over the engine: opens a document from the fuzzer's bytes, adds a text field
// and a push button on its first page and decorates them as the batch does, then writes the
// document to memory. The engine may refuse a document or a field with its own error; anything
// else that escapes it (a qpdf exception, a standard library one) is a fault and aborts, and so
// does every crash, leak or undefined behaviour the sanitizers see.

#include "automation/Error.h"
#include "automation/Forms.h"
#include "engine/qpdf/EditedDocument.h"
#include "engine/qpdf/QpdfForms.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The engine opens documents from a path: the bytes go to a file in memory-backed /dev/shm when
// there is one.
const std::string& inputPath()
{
    static const std::string path = [] {
        struct stat st {};
        const std::string folder = ::stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp";
        return folder + "/tessarn-fuzz-" + std::to_string(::getpid()) + ".pdf";
    }();
    // Removed when the run ends (a crash leaves it, beside the input libFuzzer keeps).
    static const bool removedAtExit = std::atexit([] { std::remove(path.c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

bool writeInput(const std::uint8_t* data, std::size_t size)
{
    FILE* file = std::fopen(inputPath().c_str(), "wb");
    if (!file) {
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

[[noreturn]] void escaped(const char* where, const std::exception& e)
{
    std::fprintf(stderr, "a non-engine exception escaped %s: %s\n", where, e.what());
    std::abort();
}

// Runs one engine operation: its own errors are expected, anything else is a fault.
template <class F> void engineCall(const char* where, F&& f)
{
    try {
        f();
    } catch (const automation::Error&) {
    } catch (const std::exception& e) {
        escaped(where, e);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!writeInput(data, size)) {
        return 0;
    }
    std::shared_ptr<engine::EditedDocument> document;
    engineCall("the open", [&] { document = std::make_shared<engine::EditedDocument>(inputPath()); });
    if (!document) {
        return 0;
    }
    engineCall("the page count and size", [&] {
        if (document->pageCount() > 0) {
            const engine::PageGeometry g = document->geometry(0);
            (void)g.displayedWidth();
        }
    });

    engine::QpdfFields fields(document);
    engineCall("the text field", [&] {
        auto text = fields.AddField("Page.0", "text", 0, 93, 32, 18, 18);
        text->SetAlignment("left");
        text->SetTextSize(10);
        text->SetValue("Page 1 of 3 (\\)");
    });
    engineCall("the push button", [&] {
        auto button = fields.AddField("Main.0", "button", 0, 58, 32, 18, 18);
        button->SetFieldFlag1(0);
        button->SetFieldFlag2(0);
        button->SetFieldFlag3(0);
        button->SetTextSize(12);
        button->SetFieldColour1("T", 0, 0, 0, 0);
        button->SetFieldColour2("RGB", 0, 0, 0, 0);
        for (const char* face : {"N", "D", "R"}) {
            button->SetButtonCaption(face, "Main");
        }
        button->SetHighlight("none");
        button->SetScriptAction("up", "this.pageNum=0;");
    });

    // What a save writes, into memory. qpdf may refuse to write a document it read with damage;
    // that is qpdf's own report, not a fault of the engine.
    std::shared_ptr<Buffer> written;
    try {
        QPDFWriter writer(document->qpdf());
        writer.setOutputMemory();
        writer.write();
        written = writer.getBufferSharedPointer();
    } catch (const std::exception&) {
        return 0;
    }
    // A document that qpdf read without a warning, at the open or while writing, must read back
    // without damage and with as many pages: an entry the engine wrote that a reader cannot
    // parse (a number out of range, say) would damage it. From a damaged input qpdf may write
    // damage of its own, which is not the engine's.
    if (!document->warnings().empty() || document->qpdf().anyWarnings()) {
        return 0;
    }
    int pages = 0;
    engineCall("the page count", [&] { pages = document->pageCount(); });
    try {
        QPDF reread;
        reread.setSuppressWarnings(true);
        reread.processMemoryFile("written", reinterpret_cast<const char*>(written->getBuffer()),
                                 written->getSize());
        const auto count = reread.getAllPages().size();
        // qpdf parses objects when they are first used: use each so that all of them are read.
        for (auto& object : reread.getAllObjects()) {
            (void)object.getTypeCode();
        }
        std::string damage;
        for (const QPDFExc& warning : reread.getWarnings()) {
            if (damage.empty() && warning.getErrorCode() == qpdf_e_damaged_pdf) {
                damage = warning.what();
            }
        }
        if (count != static_cast<std::size_t>(pages) || !damage.empty()) {
            std::fprintf(stderr, "the written document reads back damaged (%zu pages of %d): %s\n",
                         count, pages, damage.c_str());
            std::abort();
        }
    } catch (const std::exception& e) {
        escaped("reading the written document back", e);
    }
    return 0;
}
