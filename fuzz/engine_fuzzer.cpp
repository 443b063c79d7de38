// SPDX-License-Identifier: Apache-2.0
// libFuzzer target over the engine as the batch core drives it. Each input is opened through the
// engine's automation objects by a batch::Session, as the window and the command line open a
// document; each of the three operations runs over its first pages (a text field "Page.N" with
// "Page 1 of N", a push button "Main.N" that goes to page 0, a push button "Print.N" that prints
// its page), placed and decorated by the batch core's own code. The document is then saved
// twice into memory, first as an incremental update where that is sound (encrypted with the
// document's key when it is encrypted), then whole, and each result is read back with qpdf.
//
// The engine may refuse a document, a run or a save with its own error; that is no fault. A
// fault is a crash, a leak, undefined behaviour or a timeout (the sanitizers and libFuzzer see
// those), and a saved document that does not read back as what was asked for: when qpdf read
// the input without repairing it, every save of it must read back without damage, with its
// pages, with every object writable again, with a field tree whose kids name their parents and
// with every field of a completed run carrying its value, caption, script and appearances, and
// both saves must hold the same fields. Such a finding prints what is wrong and aborts. An input
// that fails those checks itself, or that the engine is known not to keep as it is (see
// heldToChecks), is not held to them.

#include "batch/BatchRun.h"
#include "batch/Decoration.h"
#include "batch/Operation.h"
#include "batch/Progress.h"
#include "batch/RunInputs.h"
#include "batch/RunQuestions.h"
#include "batch/Session.h"
#include "engine/qpdf/QpdfObjectFactory.h"
#include "units/ResolutionSource.h"
#include "units/ScaleNumeric.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Larger inputs are skipped: every input is read three times and written three times, and the
// mutations that matter fit in the small documents of the corpus.
constexpr std::size_t kLargestInput = 256 * 1024;
// The pages each operation runs over, from the first: enough for a field tree with two kids,
// few enough that each input stays cheap whatever its page count.
constexpr int kPagesTouched = 2;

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

// Where a save writes into memory: a pipe, named by its /proc/self/fd path, whose other end a
// thread reads to its end. The save opens the path as a FIFO and writes straight into it
// (AtomicSave's direct path), so nothing reaches a disk, no file is left behind by a crash or a
// timeout, and parallel fuzzer processes share no name. A memfd would not do: its /proc link
// names no file in a folder, which AtomicSave refuses as a replacement target. The thread keeps
// the pipe drained, so a save of any size never blocks on a full pipe.
class SaveTarget {
public:
    SaveTarget()
    {
        if (::pipe2(m_fds, O_CLOEXEC) != 0) {
            std::perror("engine_fuzzer: pipe2");
            std::abort();
        }
        m_reader = std::thread([this] {
            char buffer[1 << 16];
            while (true) {
                const ssize_t n = ::read(m_fds[0], buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    return;
                }
                m_bytes.append(buffer, static_cast<std::size_t>(n));
            }
        });
    }
    ~SaveTarget() { finish(); }
    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;

    std::string path() const { return "/proc/self/fd/" + std::to_string(m_fds[1]); }

    // What the save wrote. Call once the save has returned, which closed its own descriptor:
    // closing ours leaves the pipe without writers, so the thread reads its end.
    const std::string& bytes()
    {
        finish();
        return m_bytes;
    }

private:
    void finish()
    {
        if (m_reader.joinable()) {
            ::close(m_fds[1]);
            m_reader.join();
            ::close(m_fds[0]);
        }
    }

    int m_fds[2] = {-1, -1};
    std::string m_bytes;
    std::thread m_reader;
};

// The answers a user who accepts everything gives: the first page as the contents page, the
// default caption, and yes to every warning.
class AcceptingQuestions : public batch::RunQuestions {
public:
    std::string tocPage() override { return "0"; }
    std::string linkText() override { return batch::kDefaultLinkText; }
    bool proceedDespite(const std::string&) override { return true; }
    void message(const std::string&) override {}
};

class NoProgressView : public batch::ProgressView {
public:
    void showStatus(const std::string&) override {}
    void showProgress(float, float, float) override {}
};

// A field that a completed run added, as a reader must find it in the saved document.
struct ExpectedField {
    std::string name;
    std::string type; // "/Tx" or "/Btn"
    std::string value;
    std::string caption;
    std::string script;
};

// The inputs of one run: the operation's row, its pages from the first, and a place a quarter
// inch from the edges that the rows of the direction lists name (kXDirections, kYDirections).
batch::RunInputs runInputs(batch::BatchOperation operation, int pages, int xRow, int yRow)
{
    batch::RunInputs inputs;
    inputs.operation = static_cast<int>(operation);
    inputs.fromText = "1";
    inputs.toText = std::to_string(pages);
    const batch::ListChoice inches = *batch::unitChoice("Inches");
    inputs.xAmountText = ".25";
    inputs.xUnits = inches;
    inputs.xDirection = {xRow, batch::kXDirections.at(static_cast<std::size_t>(xRow)).code};
    inputs.yAmountText = ".25";
    inputs.yUnits = inches;
    inputs.yDirection = {yRow, batch::kYDirections.at(static_cast<std::size_t>(yRow)).code};
    return inputs;
}

// The fields a completed run of operation over the first pages added.
void expectRun(const batch::Operation& operation, int pages, long pageCount,
               std::vector<ExpectedField>& expected)
{
    for (short index = 0; index < pages; ++index) {
        ExpectedField field;
        field.name = batch::fieldName(operation, index);
        switch (operation.id) {
        case batch::BatchOperation::InsertPageNumbers:
            field.type = "/Tx";
            field.value = batch::pageNumberText(index, pageCount);
            break;
        case batch::BatchOperation::InsertMainLink:
            field.type = "/Btn";
            field.caption = batch::kDefaultLinkText;
            field.script = batch::mainLinkScript("0");
            break;
        case batch::BatchOperation::InsertPrintLink:
            field.type = "/Btn";
            field.caption = batch::kPrintCaption;
            field.script = batch::kPrintScript;
            break;
        }
        expected.push_back(std::move(field));
    }
}

// The text of a string, or of a stream's decoded data.
std::string textOf(QPDFObjectHandle object)
{
    if (object.isString()) {
        return object.getUTF8Value();
    }
    if (object.isStream()) {
        auto data = object.getStreamData(qpdf_dl_all);
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    return {};
}

// What differs between the field found and the one expected; "" when nothing does. Every
// appearance stream the widget has must decode.
std::string fieldDifference(QPDFAcroFormDocumentHelper& form, QPDFFormFieldObjectHelper field,
                            const ExpectedField& expected)
{
    if (field.getFieldType() != expected.type) {
        return "type " + field.getFieldType();
    }
    if (expected.type == "/Tx" && field.getValueAsString() != expected.value) {
        return "value '" + field.getValueAsString() + "'";
    }
    std::vector<QPDFAnnotationObjectHelper> widgets = form.getAnnotationsForField(field);
    if (widgets.empty()) {
        return "no widget";
    }
    QPDFObjectHandle widget = widgets.front().getObjectHandle();
    if (!expected.caption.empty()) {
        const std::string caption = textOf(widget.getKey("/MK").getKey("/CA"));
        if (caption != expected.caption) {
            return "caption '" + caption + "'";
        }
    }
    if (!expected.script.empty()) {
        const std::string script = textOf(widget.getKey("/A").getKey("/JS"));
        if (script != expected.script) {
            return "script '" + script + "'";
        }
    }
    QPDFObjectHandle appearances = widget.getKey("/AP");
    if (!appearances.isDictionary() || !appearances.getKey("/N").isStream()) {
        return "no normal appearance";
    }
    for (const std::string& face : appearances.getKeys()) {
        if (appearances.getKey(face).isStream()) {
            appearances.getKey(face).getStreamData(qpdf_dl_all);
        }
    }
    return {};
}

// Where the field tree read from the top (/Fields, then each field's /Kids, as the engine reads
// it) and a field's name read upwards (through /Parent, as qpdf and most readers name a field)
// disagree: a kid whose /Parent is not the field whose /Kids hold it, or a widget on a page whose
// /Parent does not hold it among its /Kids. "" when they agree. A kid met again (a loop) is not
// followed.
std::string fieldTreeFault(QPDFObjectHandle field, std::set<QPDFObjGen>& seen, int depth = 0)
{
    if (depth > 64 || !field.isDictionary() || !field.getKey("/Kids").isArray()) {
        return {};
    }
    for (QPDFObjectHandle kid : field.getKey("/Kids").aitems()) {
        if (!kid.isDictionary() || (kid.isIndirect() && !seen.insert(kid.getObjGen()).second)) {
            continue;
        }
        QPDFObjectHandle parent = kid.getKey("/Parent");
        if (!field.isIndirect() || !parent.isIndirect() ||
            parent.getObjGen() != field.getObjGen()) {
            return "a kid of " + field.unparse() + " has /Parent " + parent.unparse();
        }
        std::string fault = fieldTreeFault(kid, seen, depth + 1);
        if (!fault.empty()) {
            return fault;
        }
    }
    return {};
}

std::string fieldTreeFault(QPDF& pdf)
{
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle form = root.isDictionary() ? root.getKey("/AcroForm") : root;
    QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : form;
    std::set<QPDFObjGen> seen;
    if (fields.isArray()) {
        for (QPDFObjectHandle field : fields.aitems()) {
            if (field.isIndirect() && !seen.insert(field.getObjGen()).second) {
                continue;
            }
            std::string fault = fieldTreeFault(field, seen);
            if (!fault.empty()) {
                return fault;
            }
        }
    }
    // The other way: a widget whose /Parent is a field is among that field's kids. (A pop-up
    // annotation's /Parent is the annotation it belongs to, not a field.)
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle annotations = page.getKey("/Annots");
        if (!annotations.isArray()) {
            continue;
        }
        for (QPDFObjectHandle widget : annotations.aitems()) {
            if (!widget.isIndirect() || !widget.isDictionary() ||
                !widget.getKey("/Subtype").isNameAndEquals("/Widget") ||
                !widget.getKey("/Parent").isDictionary()) {
                continue;
            }
            QPDFObjectHandle kids = widget.getKey("/Parent").getKey("/Kids");
            bool listed = false;
            if (kids.isArray()) {
                for (QPDFObjectHandle kid : kids.aitems()) {
                    listed = listed || (kid.isIndirect() && kid.getObjGen() == widget.getObjGen());
                }
            }
            if (!listed) {
                return "the widget " + widget.unparse() + " is not among the kids of its /Parent";
            }
        }
    }
    return {};
}

// An object as text that two saves of one document share whatever their object numbers: numbers
// by value, dictionaries by sorted key without the links back up (/Parent, /P), streams by their
// dictionary and decoded data, and at most a few levels deep.
std::string canonical(QPDFObjectHandle object, int depth = 0)
{
    if (depth > 6) {
        return "...";
    }
    if (object.isNumber()) {
        char number[32];
        std::snprintf(number, sizeof number, "%.6g", object.getNumericValue());
        return number;
    }
    if (object.isStream()) {
        // A stream of the input's own may use a filter qpdf cannot decode; both saves keep it.
        std::shared_ptr<Buffer> decoded;
        try {
            decoded = object.getStreamData(qpdf_dl_all);
        } catch (const std::exception&) {
            decoded = object.getRawStreamData();
        }
        std::string data(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize());
        std::replace(data.begin(), data.end(), '\n', ' ');
        std::string text = "stream<<";
        QPDFObjectHandle dictionary = object.getDict();
        for (const std::string& key : dictionary.getKeys()) {
            // How the data is stored is the writer's choice.
            if (key != "/Length" && key != "/Filter" && key != "/DecodeParms") {
                text += key + " " + canonical(dictionary.getKey(key), depth + 1) + " ";
            }
        }
        return text + ">>(" + data + ")";
    }
    if (object.isArray()) {
        std::string text = "[";
        for (QPDFObjectHandle item : object.aitems()) {
            text += canonical(item, depth + 1) + " ";
        }
        return text + "]";
    }
    if (object.isDictionary()) {
        std::string text = "<<";
        for (const std::string& key : object.getKeys()) {
            if (key != "/Parent" && key != "/P") {
                text += key + " " + canonical(object.getKey(key), depth + 1) + " ";
            }
        }
        return text + ">>";
    }
    return object.unparseResolved();
}

// Every terminal field of the form, one line each, with the entries of its first widget and its
// appearances as canonical() writes them, in the order of the lines (qpdf lists fields by object
// number, which a whole save changes); then the number of annotations of each page.
std::string formListing(QPDF& pdf, QPDFAcroFormDocumentHelper& form)
{
    std::vector<std::string> lines;
    for (QPDFFormFieldObjectHelper& field : form.getFormFields()) {
        std::string line = field.getFullyQualifiedName() + " " + field.getFieldType() + " " +
                           canonical(field.getValue()) + " ff " + std::to_string(field.getFlags()) +
                           " q " + std::to_string(field.getQuadding()) + " da " +
                           field.getDefaultAppearance();
        std::vector<QPDFAnnotationObjectHelper> widgets = form.getAnnotationsForField(field);
        if (!widgets.empty()) {
            QPDFObjectHandle widget = widgets.front().getObjectHandle();
            for (const char* key : {"/Rect", "/F", "/MK", "/A", "/AA", "/H", "/AP"}) {
                line += std::string(" ") + key + " " + canonical(widget.getKey(key));
            }
        }
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    std::string listing;
    for (const std::string& line : lines) {
        listing += line + "\n";
    }
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle annotations = page.getKey("/Annots");
        listing += "annotations " +
                   std::to_string(annotations.isArray() ? annotations.getArrayNItems() : 0) + "\n";
    }
    return listing;
}

// What is wrong with a PDF as qpdf reads it: "" when it parses, it has pages pages, every object
// reachable from its trailer can be written again (strings and streams decrypted, streams
// decoded) without a warning, its field tree reads the same both ways (fieldTreeFault), and
// every expected field is there as expected. pages < 0 checks no page count.
//
// What qpdf's form helper warns of is no fault: a widget on a page that no field of /Fields
// reaches, say, is the input's own, and qpdf speaks of it only once /Fields exists, which the
// first field added makes. Every object is read before the form is walked, so damage in an
// object shows as a warning of the write.
std::string readBackFault(const std::string& bytes, long pages,
                          const std::vector<ExpectedField>& expected,
                          std::string* listing = nullptr)
{
    try {
        QPDF reread;
        reread.setSuppressWarnings(true);
        reread.processMemoryFile("saved", bytes.data(), bytes.size());
        const long count = static_cast<long>(reread.getAllPages().size());
        if (pages >= 0 && count != pages) {
            return std::to_string(count) + " pages of " + std::to_string(pages);
        }
        // Written in the clear, every string and stream is decrypted; at this decode level the
        // data of every stream with a standard filter is decoded too.
        Pl_Discard discard;
        QPDFWriter writer(reread);
        writer.setOutputPipeline(&discard);
        writer.setPreserveEncryption(false);
        writer.setDecodeLevel(qpdf_dl_generalized);
        writer.write();
        if (reread.anyWarnings()) {
            return reread.getWarnings().front().what();
        }
        if (std::string fault = fieldTreeFault(reread); !fault.empty()) {
            return fault;
        }
        QPDFAcroFormDocumentHelper form(reread);
        std::vector<QPDFFormFieldObjectHelper> fields = form.getFormFields();
        for (const ExpectedField& wanted : expected) {
            std::string difference = "missing";
            for (QPDFFormFieldObjectHelper& field : fields) {
                if (field.getFullyQualifiedName() == wanted.name) {
                    difference = fieldDifference(form, field, wanted);
                    if (difference.empty()) {
                        break;
                    }
                }
            }
            if (!difference.empty()) {
                return "the field " + wanted.name + ": " + difference;
            }
        }
        if (listing) {
            *listing = formListing(reread, form);
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Whether the saves of a document are held to the checks: the document reads back without a
// fault itself (what qpdf cannot write or walk in it, a loop in its form say, it cannot in a save
// either), and no reference in it outside the trailer names a missing object past its /Size.
// Such a reference reads as null; an update's new objects take the numbers from /Size on, so it
// comes to name one of them. The engine keeps the trailer's references from that, not others:
// finding them would read every object of every document.
bool heldToChecks(const std::string& input)
{
    if (!readBackFault(input, -1, {}).empty()) {
        return false;
    }
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("input", input.data(), input.size());
        QPDFObjectHandle trailer = pdf.getTrailer();
        QPDFObjectHandle size = trailer.getKey("/Size");
        long long firstNew = size.isInteger() ? size.getIntValue() : 0;
        for (const auto& [og, entry] : pdf.getXRefTable()) {
            firstNew = std::max<long long>(firstNew, og.getObj() + 1LL);
        }
        std::set<int> named;
        for (const auto& [key, value] : trailer.getDictAsMap()) {
            if (value.isIndirect()) {
                named.insert(value.getObjectID());
            }
        }
        // qpdf reads every object here, and holds every number a reference named among them,
        // missing ones included.
        for (QPDFObjectHandle object : pdf.getAllObjects()) {
            if (object.getObjectID() >= firstNew && named.count(object.getObjectID()) == 0) {
                return false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Saves the session's document to memory, incrementally where that is sound or whole as the
// factory says. nullopt when the engine refused or failed the save.
std::optional<std::string> saved(batch::Session& session)
{
    SaveTarget target;
    const batch::SaveResult result = session.save(target.path());
    const std::string& bytes = target.bytes();
    if (!result.saved) {
        return std::nullopt;
    }
    return bytes;
}

// The two saves of one input; nullopt where the engine refused or failed it.
struct Saves {
    std::optional<std::string> incremental;
    std::optional<std::string> whole;
};

// Says what is wrong with the saves of a document read without repair, and aborts. When
// TESSARN_FUZZ_SAVES names a folder, the saves are written there first (incremental.pdf,
// whole.pdf), for a look at what the engine wrote.
[[noreturn]] void finding(const std::string& what, const Saves& saves)
{
    std::fprintf(stderr, "engine_fuzzer: %s\n", what.c_str());
    if (const char* folder = std::getenv("TESSARN_FUZZ_SAVES")) {
        for (const auto& [name, bytes] : {std::pair{"incremental.pdf", &saves.incremental},
                                          std::pair{"whole.pdf", &saves.whole}}) {
            const std::string path = std::string(folder) + "/" + name;
            FILE* file = *bytes ? std::fopen(path.c_str(), "wb") : nullptr;
            if (file) {
                std::fwrite((*bytes)->data(), 1, (*bytes)->size(), file);
                std::fclose(file);
                std::fprintf(stderr, "engine_fuzzer: wrote %s\n", path.c_str());
            }
        }
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kLargestInput || !writeInput(data, size)) {
        return 0;
    }
    engine::QpdfObjectFactory factory;
    batch::Session session(factory, [] {
        return std::make_unique<units::ScaleNumeric>(std::make_shared<units::FixedResolution>());
    });
    const batch::OpenResult opened = session.open(inputPath());
    if (!opened.opened) {
        return 0;
    }
    const long pageCount = session.record().PageCount;
    const int pages = static_cast<int>(std::min<long>(pageCount, kPagesTouched));

    NoProgressView view;
    batch::Progress progress(view, "Status: ", 0, 0, 0);
    AcceptingQuestions questions;
    std::vector<ExpectedField> expected;
    // Rows of the direction lists: the three runs between them take every alignment.
    const struct {
        batch::BatchOperation operation;
        int xRow;
        int yRow;
    } runs[] = {
        {batch::BatchOperation::InsertPageNumbers, 1, 1}, // right, bottom
        {batch::BatchOperation::InsertMainLink, 0, 0},    // left, top
        {batch::BatchOperation::InsertPrintLink, 2, 2},   // centred
    };
    if (pages > 0) {
        for (const auto& run : runs) {
            const batch::RunInputs inputs = runInputs(run.operation, pages, run.xRow, run.yRow);
            if (session.run(inputs, progress, questions).result == batch::RunResult::Completed) {
                expectRun(batch::operation(run.operation), pages, pageCount, expected);
            }
        }
    }

    Saves saves;
    factory.setIncrementalSaves(true);
    saves.incremental = saved(session);
    factory.setIncrementalSaves(false);
    saves.whole = saved(session);
    session.closeWithoutAsking();
    if (!opened.warnings.empty()) {
        return 0; // repaired at the open
    }

    // A fault counts only for an input held to the checks, asked only once there is one. The
    // input is read whole there, so this also leaves out damage that qpdf finds only when a save
    // reads an object for the first time.
    const std::string original(reinterpret_cast<const char*>(data), size);
    const auto inputSound = [&] { return heldToChecks(original); };
    std::string listings[2];
    bool listed[2] = {false, false};
    const std::pair<const char*, const std::optional<std::string>*> written[2] = {
        {"incremental", &saves.incremental}, {"whole", &saves.whole}};
    for (int i = 0; i < 2; ++i) {
        const auto& [name, bytes] = written[i];
        if (!*bytes) {
            continue;
        }
        const std::string fault = readBackFault(**bytes, pageCount, expected, &listings[i]);
        if (!fault.empty() && inputSound()) {
            finding("the " + std::string(name) + " save reads back wrong: " + fault, saves);
        }
        listed[i] = fault.empty();
    }
    // Both saves write the same document: an update that misses a change (an object changed
    // without HeldDocument::changed) or writes a field's text otherwise than qpdf writes its
    // dictionary shows here.
    if (listed[0] && listed[1] && listings[0] != listings[1] && inputSound()) {
        const auto [a, b] = std::mismatch(listings[0].begin(), listings[0].end(),
                                          listings[1].begin(), listings[1].end());
        const auto lineAt = [](const std::string& text, std::string::const_iterator at) {
            const std::size_t found = text.rfind('\n', static_cast<std::size_t>(at - text.begin()));
            return text.substr(found == std::string::npos ? 0 : found + 1, 400);
        };
        finding("the incremental and the whole save read back differently:\n  incremental: " +
                    lineAt(listings[0], a) + "\n  whole:       " + lineAt(listings[1], b),
                saves);
    }
    return 0;
}
