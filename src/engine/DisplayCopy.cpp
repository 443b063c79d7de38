#include "engine/DisplayCopy.h"

#include "engine/ErrnoText.h"
#include "engine/IncrementalWriter.h"
#include "engine/ObjectAllocator.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Constants.h>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <set>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace engine {

namespace {

// A new direct dictionary with the entries of dict (none when it is not one): a page's resources
// and their /XObject entry are changed only in such a copy, so that an object other pages share
// stays as it is.
QPDFObjectHandle copyOf(QPDFObjectHandle dict)
{
    QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
    if (dict.isDictionary()) {
        for (const auto& [key, value] : dict.getDictAsMap()) {
            copy.replaceKey(key, value);
        }
    }
    return copy;
}

// A widget's appearance may name fonts that only its field's default resources (/DR) hold; drawn
// as part of the page they must be in the appearance's own resources. The appearance is changed
// (and recorded in changed) only when the merge adds something.
void mergeDefaultResources(QPDF& qpdf, QPDFAnnotationObjectHelper& widget,
                           QPDFObjectHandle appearance, std::set<QPDFObjGen>& changed)
{
    QPDFObjectHandle defaults =
        QPDFFormFieldObjectHelper(widget.getObjectHandle()).getInheritableFieldValue("/DR");
    QPDFObjectHandle resources = appearance.getDict().getKey("/Resources");
    if (!defaults.isDictionary() || !resources.isDictionary()) {
        return;
    }
    // Merged into a copy parsed from the resources' text: a deep copy of what is direct in them,
    // so that nothing the merge changes is shared with another object.
    const std::string before = resources.unparse();
    QPDFObjectHandle merged = QPDFObjectHandle::parse(&qpdf, before);
    merged.mergeResources(defaults);
    if (merged.unparse() != before) {
        appearance.getDict().replaceKey("/Resources", merged);
        changed.insert(appearance.getObjGen());
    }
}

// Draws the annotations that print of every page of pages into the page, as qpdf's
// QPDFPageDocumentHelper::flattenAnnotations(an_print) does, but without changing any object
// other pages may share, and records in changed every object it changes or makes. New streams
// are numbered by objects and held there.
void flattenPrinted(QPDF& qpdf, const std::vector<QPDFObjGen>& pages, ObjectAllocator& objects,
                    std::set<QPDFObjGen>& changed)
{
    QPDFObjectHandle root = qpdf.getRoot();
    QPDFObjectHandle form = root.getKey("/AcroForm");
    QPDFObjectHandle needAppearances =
        form.isDictionary() ? form.getKey("/NeedAppearances") : QPDFObjectHandle::newNull();
    // A form that asks viewers to make its appearances has none worth drawing: its widgets stay.
    const bool widgetsStay = needAppearances.isBool() && needAppearances.getBoolValue();

    QPDFObjectHandle begin; // "q", one stream every page drawn into starts with
    for (const QPDFObjGen& number : pages) {
        QPDFObjectHandle pageObject = qpdf.getObject(number);
        QPDFPageObjectHelper page(pageObject);
        if (!pageObject.getKey("/Annots").isArray()) {
            continue;
        }
        const std::vector<QPDFAnnotationObjectHelper> annotations = page.getAnnotations();
        QPDFObjectHandle rotateKey = pageObject.getKey("/Rotate");
        const int rotate = rotateKey.isInteger() ? rotateKey.getIntValueAsInt() : 0;

        std::vector<QPDFObjectHandle> kept;
        std::string drawing;
        QPDFObjectHandle resources;
        QPDFObjectHandle xobjects;
        int nextName = 1;
        for (QPDFAnnotationObjectHelper annotation : annotations) {
            QPDFObjectHandle appearance = annotation.getAppearanceStream("/N");
            const bool widget = annotation.getSubtype() == "/Widget";
            const bool drawn = !(widgetsStay && widget);
            if (drawn && appearance.isStream()) {
                if (widget) {
                    mergeDefaultResources(qpdf, annotation, appearance, changed);
                }
                if (!resources.isInitialized()) {
                    resources = copyOf(page.getAttribute("/Resources", false));
                    xobjects = copyOf(resources.getKey("/XObject"));
                    resources.replaceKey("/XObject", xobjects);
                }
                const std::string name = resources.getUniqueResourceName("/Fxo", nextName);
                // Drawn as a form XObject, the appearance needs the /Subtype of one, which qpdf
                // sets on it.
                const bool isForm =
                    appearance.getDict().getKey("/Subtype").isNameAndEquals("/Form");
                const std::string content = annotation.getPageContentForAppearance(
                    name, rotate, an_print, an_invisible | an_hidden);
                if (!content.empty()) {
                    xobjects.replaceKey(name, appearance);
                    ++nextName;
                    if (!isForm) {
                        changed.insert(appearance.getObjGen()); // given /Subtype /Form
                    }
                }
                drawing += content;
            } else if (drawn) {
                // Nothing selected to draw (an unchecked check box, a link, a closed pop-up):
                // the annotation goes, as qpdf's flattening drops it.
            } else {
                kept.push_back(annotation.getObjectHandle());
            }
        }
        if (kept.size() == annotations.size()) {
            continue;
        }
        if (kept.empty()) {
            pageObject.removeKey("/Annots");
        } else {
            pageObject.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
        }
        if (!drawing.empty()) {
            if (!begin.isInitialized()) {
                begin = objects.newStream(QPDFObjectHandle::newDictionary(), "q\n");
                changed.insert(begin.getObjGen());
            }
            QPDFObjectHandle end =
                objects.newStream(QPDFObjectHandle::newDictionary(), "\nQ\n" + drawing);
            changed.insert(end.getObjGen());
            // The page's own content between q and Q, so that the state it leaves does not
            // move the annotations.
            std::vector<QPDFObjectHandle> contents{begin};
            for (QPDFObjectHandle stream : page.getPageContents()) {
                contents.push_back(stream);
            }
            contents.push_back(end);
            pageObject.replaceKey("/Contents", QPDFObjectHandle::newArray(contents));
            pageObject.replaceKey("/Resources", resources);
        }
        changed.insert(pageObject.getObjGen());
    }
    if (!widgetsStay && root.hasKey("/AcroForm")) {
        root.removeKey("/AcroForm");
        changed.insert(root.getObjGen());
    }
}

// Closes a file descriptor when it goes.
struct MemoryFile {
    MemoryFile() : fd(::memfd_create("tessarn-display", MFD_CLOEXEC))
    {
        if (fd < 0) {
            throw std::runtime_error("cannot make a file in memory: " + errnoText(errno));
        }
    }
    ~MemoryFile() { ::close(fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int fd;
};

} // namespace

std::string writtenToMemory(const std::function<void(int fd)>& write)
{
    const MemoryFile file;
    write(file.fd);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        throw std::runtime_error("cannot read the file in memory: " + errnoText(errno));
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n =
            ::pread(file.fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("cannot read the file in memory: " +
                                     (n < 0 ? errnoText(errno) : std::string("it ended early")));
        }
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

std::string flattenedUpdate(std::string bytes, const std::vector<QPDFObjGen>& pages,
                            const std::string& name)
{
    const std::optional<XrefTail> tail = readXrefTail(bytes);
    if (!tail) {
        throw std::runtime_error("the document's last cross-reference section cannot be found");
    }
    // qpdf reads the bytes where they are: they outlive the copy.
    auto copy = QPDF::create();
    copy->setSuppressWarnings(true);
    copy->processMemoryFile(name.c_str(), bytes.data(), bytes.size());
    // New objects are numbered past the update's /Size: qpdf's own numbering would first
    // resolve every object of the file, for each new stream.
    ObjectAllocator objects(*copy);
    QPDFObjectHandle size = copy->getTrailer().getKey("/Size");
    objects.startAt(size.isInteger() ? size.getIntValueAsInt() : 1);
    std::set<QPDFObjGen> changed;
    flattenPrinted(*copy, pages, objects, changed);
    return writtenToMemory([&](int fd) {
        writeIncrementalUpdate(*copy, bytes, *tail, changed, objects.heldStreams(), nullptr, fd);
    });
}

std::string flattenedRewrite(QPDF& qpdf, const std::string& name)
{
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    writer.setPreserveEncryption(false);
    writer.write();
    std::shared_ptr<Buffer> bytes = writer.getBufferSharedPointer();

    auto copy = QPDF::create();
    copy->setSuppressWarnings(true);
    copy->processMemoryFile(name.c_str(), reinterpret_cast<char const*>(bytes->getBuffer()),
                            bytes->getSize());
    QPDFPageDocumentHelper(*copy).flattenAnnotations(an_print);
    QPDFWriter flattened(*copy);
    flattened.setOutputMemory();
    flattened.write();
    std::shared_ptr<Buffer> out = flattened.getBufferSharedPointer();
    return std::string(reinterpret_cast<char const*>(out->getBuffer()), out->getSize());
}

} // namespace engine
