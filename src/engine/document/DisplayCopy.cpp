// SPDX-License-Identifier: Apache-2.0
#include "engine/document/DisplayCopy.h"

#include "files/ErrnoText.h"
#include "engine/pdf/IncrementalWriter.h"
#include "engine/pdf/ObjectAllocator.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Constants.h>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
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

// The font names that content sets with Tf ("/Helv 12 Tf"), read token by token: strings,
// hex strings and comments are stepped over, so that text in them is not taken for operators.
std::set<std::string> fontsSet(const std::string& content)
{
    std::set<std::string> fonts;
    std::string twoBack; // the token before the one before, and the one before
    std::string oneBack;
    const auto isSpace = [](char c) { return std::strchr(" \t\r\n\f", c) != nullptr || c == 0; };
    const auto isDelimiter = [](char c) { return std::strchr("()<>[]{}/%", c) != nullptr; };
    std::size_t i = 0;
    while (i < content.size()) {
        const char c = content[i];
        std::string token;
        if (isSpace(c)) {
            ++i;
            continue;
        }
        if (c == '%') {
            while (i < content.size() && content[i] != '\n' && content[i] != '\r') {
                ++i;
            }
            continue;
        }
        if (c == '(') {
            int depth = 0;
            for (; i < content.size(); ++i) {
                if (content[i] == '\\') {
                    ++i;
                } else if (content[i] == '(') {
                    ++depth;
                } else if (content[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
            token = "(string)";
        } else if (c == '<' && i + 1 < content.size() && content[i + 1] != '<') {
            i = std::min(content.find('>', i), content.size() - 1) + 1;
            token = "<hex>";
        } else if (isDelimiter(c) && c != '/') {
            token = std::string(1, c);
            ++i;
        } else {
            const std::size_t start = i;
            ++i; // a name's slash, or the token's first character
            while (i < content.size() && !isSpace(content[i]) && !isDelimiter(content[i])) {
                ++i;
            }
            token = content.substr(start, i - start);
        }
        if (token == "Tf" && twoBack.size() > 1 && twoBack[0] == '/') {
            fonts.insert(twoBack);
        }
        twoBack = std::move(oneBack);
        oneBack = std::move(token);
    }
    return fonts;
}

// Where the annotations are read and where the flattened pages go. The pages are always written
// to target, the copy made from the bytes the update is appended to: as text parsed there, so
// that source may be another QPDF, the held document itself, whose objects are then only read.
// heldStreams, with a held document, are its streams that qpdf holds as their dictionary only.
struct Flattening {
    QPDF& source;
    QPDF& target;
    const std::map<QPDFObjGen, std::string>* heldStreams;
    ObjectAllocator& objects;
    std::set<QPDFObjGen>& changed;

    bool isStream(QPDFObjectHandle object) const
    {
        return object.isStream() || (heldStreams && object.isDictionary() && object.isIndirect() &&
                                     heldStreams->count(object.getObjGen()));
    }
    static QPDFObjectHandle dictOf(QPDFObjectHandle stream)
    {
        return stream.isStream() ? stream.getDict() : stream;
    }
    // The object in target of the number that object has in source, for changing it there.
    QPDFObjectHandle inTarget(QPDFObjectHandle object) const
    {
        return &source == &target ? object : target.getObject(object.getObjGen());
    }
    // object's text read into target: its value, also when it is an object of its own (what it
    // refers to stays a reference), as a direct copy.
    QPDFObjectHandle parsed(QPDFObjectHandle object) const
    {
        return QPDFObjectHandle::parse(&target, object.unparseResolved());
    }

    // The normal appearance an annotation shows now (its /AS state of /N when /N has states),
    // as QPDFAnnotationObjectHelper::getAppearanceStream gives it; null when it has none.
    QPDFObjectHandle appearanceOf(QPDFObjectHandle annotation) const
    {
        QPDFObjectHandle all = annotation.getKey("/AP");
        if (!all.isDictionary()) {
            return QPDFObjectHandle::newNull();
        }
        QPDFObjectHandle normal = all.getKey("/N");
        if (isStream(normal)) {
            return normal;
        }
        QPDFObjectHandle state = annotation.getKey("/AS");
        if (normal.isDictionary() && state.isName()) {
            QPDFObjectHandle shown = normal.getKey(state.getName());
            if (isStream(shown)) {
                return shown;
            }
        }
        return QPDFObjectHandle::newNull();
    }

    // The content of a stream: a held one's data, or what qpdf decodes.
    std::string dataOf(QPDFObjectHandle stream) const
    {
        if (heldStreams && !stream.isStream()) {
            return heldStreams->at(stream.getObjGen());
        }
        std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }

    // A widget's appearance may name fonts that only the form's default resources (/DR) hold;
    // drawn as part of the page they must be in the appearance's own resources, and qpdf then
    // merges all of the default resources into them. The appearance is changed (in target)
    // only when it sets a font it lacks that they hold: a merge that adds only what it does not
    // use changes nothing shown, and would rewrite every widget's appearance.
    void mergeDefaultResources(QPDFObjectHandle defaults, QPDFObjectHandle appearance)
    {
        QPDFObjectHandle resources = dictOf(appearance).getKey("/Resources");
        if (!defaults.isDictionary() || !resources.isDictionary()) {
            return;
        }
        QPDFObjectHandle defaultFonts = defaults.getKey("/Font");
        if (!defaultFonts.isDictionary()) {
            return;
        }
        QPDFObjectHandle fonts = resources.getKey("/Font");
        bool lacking = false;
        for (const std::string& font : fontsSet(dataOf(appearance))) {
            lacking = lacking ||
                      ((!fonts.isDictionary() || !fonts.hasKey(font)) && defaultFonts.hasKey(font));
        }
        if (!lacking) {
            return;
        }
        // Merged into a copy parsed from the resources' text: a deep copy of what is direct in
        // them, so that nothing the merge changes is shared with another object.
        const std::string before = resources.unparseResolved();
        QPDFObjectHandle merged = QPDFObjectHandle::parse(&target, before);
        merged.mergeResources(parsed(defaults));
        if (merged.unparse() != before) {
            inTarget(appearance).getDict().replaceKey("/Resources", merged);
            changed.insert(appearance.getObjGen());
        }
    }

    // What draws annotation's appearance at its place on a page rotated by rotate, under the
    // XObject name: what QPDFAnnotationObjectHelper::getPageContentForAppearance gives, for
    // annotations that print; "" for one that is not drawn. nullopt for an annotation that
    // keeps upright on a rotated page, which only qpdf's own code places (on target).
    std::optional<std::string> placed(QPDFObjectHandle annotation, QPDFObjectHandle appearance,
                                      const std::string& name, int rotate) const
    {
        QPDFObjectHandle flagsKey = annotation.getKey("/F");
        const int flags = flagsKey.isInteger() ? flagsKey.getIntValueAsInt() : 0;
        if ((flags & (an_invisible | an_hidden)) != 0 || (flags & an_print) == 0) {
            return std::string();
        }
        if (rotate != 0 && (flags & an_no_rotate) != 0) {
            return std::nullopt;
        }
        QPDFObjectHandle dict = dictOf(appearance);
        QPDFObjectHandle box = dict.getKey("/BBox");
        if (!box.isRectangle()) {
            return std::string();
        }
        QPDFMatrix matrix;
        QPDFObjectHandle matrixKey = dict.getKey("/Matrix");
        if (matrixKey.isMatrix()) {
            matrix = QPDFMatrix(matrixKey.getArrayAsMatrix());
        }
        // The box as the appearance's matrix turns it, fitted into the annotation's rectangle.
        const QPDFObjectHandle::Rectangle rect = annotation.getKey("/Rect").getArrayAsRectangle();
        const QPDFObjectHandle::Rectangle turned =
            matrix.transformRectangle(box.getArrayAsRectangle());
        if (turned.urx == turned.llx || turned.ury == turned.lly) {
            return std::string();
        }
        QPDFMatrix fit;
        fit.translate(rect.llx, rect.lly);
        fit.scale((rect.urx - rect.llx) / (turned.urx - turned.llx),
                  (rect.ury - rect.lly) / (turned.ury - turned.lly));
        fit.translate(-turned.llx, -turned.lly);
        return "q\n" + fit.unparse() + " cm\n" + name + " Do\nQ\n";
    }

    // Draws the annotations that print of every page of pages into the page, as qpdf's
    // QPDFPageDocumentHelper::flattenAnnotations(an_print) does, writing to target only the
    // pages, appearances and catalog that change and the content streams it makes, all
    // recorded in changed. False, with nothing usable written, when source is not target and
    // an annotation needs qpdf's own placing.
    bool run(const std::vector<QPDFObjGen>& pages)
    {
        QPDFObjectHandle root = source.getRoot();
        QPDFObjectHandle form = root.getKey("/AcroForm");
        QPDFObjectHandle needAppearances =
            form.isDictionary() ? form.getKey("/NeedAppearances") : QPDFObjectHandle::newNull();
        // A form that asks viewers to make its appearances has none worth drawing: its widgets
        // stay.
        const bool widgetsStay = needAppearances.isBool() && needAppearances.getBoolValue();
        QPDFObjectHandle defaults =
            form.isDictionary() ? form.getKey("/DR") : QPDFObjectHandle::newNull();

        QPDFObjectHandle begin; // "q", one stream every page drawn into starts with
        for (const QPDFObjGen& number : pages) {
            QPDFObjectHandle pageObject = source.getObject(number);
            QPDFObjectHandle annotations = pageObject.getKey("/Annots");
            if (!annotations.isArray()) {
                continue;
            }
            QPDFPageObjectHelper page(pageObject);
            QPDFObjectHandle rotateKey = pageObject.getKey("/Rotate");
            const int rotate = rotateKey.isInteger() ? rotateKey.getIntValueAsInt() : 0;

            int count = 0;
            std::vector<QPDFObjectHandle> kept;
            std::string drawing;
            QPDFObjectHandle resources;
            QPDFObjectHandle xobjects;
            int nextName = 1;
            for (QPDFObjectHandle annotation : annotations.aitems()) {
                if (!annotation.isDictionary()) {
                    continue; // not an annotation: qpdf's list of them leaves it out
                }
                ++count;
                QPDFObjectHandle appearance = appearanceOf(annotation);
                const bool widget = annotation.getKey("/Subtype").isNameAndEquals("/Widget");
                const bool drawn = !(widgetsStay && widget);
                if (!drawn) {
                    kept.push_back(annotation);
                    continue;
                }
                if (appearance.isNull()) {
                    // Nothing selected to draw (an unchecked check box, a link, a closed
                    // pop-up): the annotation goes, as qpdf's flattening drops it.
                    continue;
                }
                if (widget) {
                    mergeDefaultResources(defaults, appearance);
                }
                if (!resources.isInitialized()) {
                    resources = copyOf(page.getAttribute("/Resources", false));
                    xobjects = copyOf(resources.getKey("/XObject"));
                    resources.replaceKey("/XObject", xobjects);
                }
                const std::string name = resources.getUniqueResourceName("/Fxo", nextName);
                // Drawn as a form XObject, the appearance needs the /Subtype of one (which
                // qpdf's placing sets, in target).
                const bool isForm = dictOf(appearance).getKey("/Subtype").isNameAndEquals("/Form");
                std::optional<std::string> content = placed(annotation, appearance, name, rotate);
                if (!content) {
                    if (&source != &target) {
                        return false;
                    }
                    content = QPDFAnnotationObjectHelper(annotation)
                                  .getPageContentForAppearance(name, rotate, an_print,
                                                               an_invisible | an_hidden);
                }
                if (!content->empty()) {
                    xobjects.replaceKey(name, appearance);
                    ++nextName;
                    if (!isForm) {
                        inTarget(appearance)
                            .getDict()
                            .replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
                        changed.insert(appearance.getObjGen());
                    }
                }
                drawing += *content;
            }
            if (static_cast<int>(kept.size()) == count) {
                continue;
            }
            QPDFObjectHandle rewritten = copyOf(pageObject);
            if (kept.empty()) {
                rewritten.removeKey("/Annots");
            } else {
                rewritten.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
            }
            std::string contents;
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
                contents = " /Contents [" + reference(begin);
                QPDFObjectHandle own = pageObject.getKey("/Contents");
                for (QPDFObjectHandle stream :
                     own.isArray() ? own.getArrayAsVector() : std::vector<QPDFObjectHandle>{own}) {
                    if (stream.isIndirect()) {
                        contents += " " + reference(stream);
                    }
                }
                contents += " " + reference(end) + "]";
                rewritten.removeKey("/Contents");
                rewritten.replaceKey("/Resources", resources);
            }
            // The page's text with the new contents before its closing ">>".
            std::string text = rewritten.unparse();
            text.insert(text.size() - 2, contents + (contents.empty() ? "" : " "));
            target.replaceObject(number, QPDFObjectHandle::parse(&target, text));
            changed.insert(number);
        }
        if (!widgetsStay && root.hasKey("/AcroForm")) {
            QPDFObjectHandle catalog = copyOf(root);
            catalog.removeKey("/AcroForm");
            target.replaceObject(root.getObjGen(), parsed(catalog));
            changed.insert(root.getObjGen());
        }
        return true;
    }

    static std::string reference(QPDFObjectHandle object)
    {
        return std::to_string(object.getObjectID()) + " " + std::to_string(object.getGeneration()) +
               " R";
    }
};

// Closes a file descriptor when it goes.
struct MemoryFile {
    MemoryFile() : fd(::memfd_create("tessarn-display", MFD_CLOEXEC))
    {
        if (fd < 0) {
            throw std::runtime_error("cannot make a file in memory: " + files::errnoText(errno));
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
        throw std::runtime_error("cannot read the file in memory: " + files::errnoText(errno));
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
                                     (n < 0 ? files::errnoText(errno) : std::string("it ended early")));
        }
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

std::string flattenedUpdate(std::string bytes, QPDF* held,
                            const std::map<QPDFObjGen, std::string>* heldStreams,
                            const std::vector<QPDFObjGen>& pages, const std::string& name)
{
    const std::optional<XrefTail> tail = readXrefTail(bytes);
    if (!tail) {
        throw std::runtime_error("the document's last cross-reference section cannot be found");
    }
    const auto attempt = [&](bool fromHeld) -> std::optional<std::string> {
        // qpdf reads the bytes where they are: they outlive the copy.
        auto copy = QPDF::create();
        copy->setSuppressWarnings(true);
        copy->processMemoryFile(name.c_str(), bytes.data(), bytes.size());
        // New objects are numbered past the update's /Size: qpdf's own numbering would first
        // resolve every object of the file, for each new stream.
        ObjectAllocator objects(*copy);
        QPDFObjectHandle size = copy->getTrailer().getKey("/Size");
        objects.startAt(size.isInteger() ? size.getIntValue() : 1);
        std::set<QPDFObjGen> changed;
        Flattening flattening{fromHeld ? *held : *copy, *copy, fromHeld ? heldStreams : nullptr,
                              objects, changed};
        if (!flattening.run(pages)) {
            return std::nullopt;
        }
        return writtenToMemory([&](int fd) {
            // The copy is never saved: its section follows the kind of the bytes' last one.
            writeIncrementalUpdate(*copy, bytes, *tail, updateLayout(*tail, 0, false),
                                   std::vector<QPDFObjGen>(changed.begin(), changed.end()),
                                   objects.heldStreams(), nullptr, fd);
        });
    };
    // Read from the held document, whose objects are in memory already, the copy reads next to
    // nothing of the bytes; an annotation only qpdf can place makes it read them all.
    if (held) {
        if (std::optional<std::string> shown = attempt(true)) {
            return *shown;
        }
    }
    return *attempt(false);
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
