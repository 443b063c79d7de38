#include "engine/HeldDocument.h"

#include "engine/EngineError.h"
#include "engine/FormEditor.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Constants.h>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

std::string errnoText(int error)
{
    return std::strerror(error);
}

// Reads a box as four numbers with normalised corners; nullopt when it is not one.
std::optional<std::array<double, 4>> readBox(QPDFObjectHandle box)
{
    if (!box.isArray() || box.getArrayNItems() != 4) {
        return std::nullopt;
    }
    std::array<double, 4> v{};
    for (int i = 0; i < 4; ++i) {
        auto item = box.getArrayItem(i);
        if (!item.isNumber()) {
            return std::nullopt;
        }
        v[static_cast<std::size_t>(i)] = item.getNumericValue();
        if (!std::isfinite(v[static_cast<std::size_t>(i)])) {
            return std::nullopt;
        }
    }
    return std::array<double, 4>{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                                 std::max(v[1], v[3])};
}

// Checks what qpdf would not say clearly: that the file can be read at all, is not empty and
// starts like a PDF file. qpdf itself accepts the header anywhere in the first 1024 bytes.
void checkReadable(const std::string& path, const std::string& name)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw EngineError("cannot read " + name + ": " + errnoText(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        throw EngineError("cannot read " + name + ": " + errnoText(error));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw EngineError(name + " is a folder, not a PDF file");
    }
    if (st.st_size == 0) {
        ::close(fd);
        throw EngineError(name + " is empty");
    }
    std::string head(1024, '\0');
    ssize_t got = ::read(fd, head.data(), head.size());
    int error = errno;
    ::close(fd);
    if (got < 0) {
        throw EngineError("cannot read " + name + ": " + errnoText(error));
    }
    head.resize(static_cast<std::size_t>(got));
    if (head.find("%PDF-") == std::string::npos) {
        throw EngineError(name + " is not a PDF file");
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

// The mode a new file gets from open(2) with 0666 under the current umask.
mode_t newFileMode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

double PageGeometry::displayedWidth() const
{
    return (quarterTurn() ? ury - lly : urx - llx) * userUnit;
}

double PageGeometry::displayedHeight() const
{
    return (quarterTurn() ? urx - llx : ury - lly) * userUnit;
}

std::pair<double, double> PageGeometry::toPageSpace(double x, double y) const
{
    // Undo the user unit first, then the rotation: the displayed lower-left corner is the
    // visible box's corner that the clockwise rotation brings there.
    x /= userUnit;
    y /= userUnit;
    switch (rotation) {
    case 90:
        return {urx - y, lly + x};
    case 180:
        return {urx - x, ury - y};
    case 270:
        return {llx + y, ury - x};
    default:
        return {llx + x, lly + y};
    }
}

std::string pdfNumber(double value)
{
    if (std::fabs(value) < 0.00005) {
        return "0";
    }
    std::array<char, 64> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::fixed, 4);
    std::string text(buffer.data(), result.ptr);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    return text;
}

HeldDocument::HeldDocument(const std::string& path)
    : m_path(path), m_fileName(std::filesystem::path(path).filename().string())
{
    checkReadable(m_path, m_fileName);
    m_qpdf = QPDF::create();
    // Damage that qpdf repairs becomes our warnings list instead of text on stderr.
    m_qpdf->setSuppressWarnings(true);
    try {
        m_qpdf->processFile(m_path.c_str());
        // Reading the page tree now makes a broken one fail here, where the message is clear,
        // rather than at the first field.
        m_qpdf->getAllPages();
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) {
            throw EngineError(m_fileName + " needs a password to open");
        }
        throw EngineError(m_fileName + " is damaged beyond repair: " + e.getMessageDetail());
    } catch (const std::exception& e) {
        throw EngineError(m_fileName + " is damaged beyond repair: " + reasonOf(e, m_path));
    }
    for (const QPDFExc& warning : m_qpdf->getWarnings()) {
        m_warnings.push_back(warning.getMessageDetail());
    }
}

HeldDocument::~HeldDocument() = default;

void HeldDocument::requireOpen() const
{
    if (m_closed) {
        throw EngineError(m_fileName + " is closed");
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
        throw EngineError("page index " + std::to_string(index) +
                          " is out of range: " + m_fileName + " has " + std::to_string(count) +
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
    QPDFPageObjectHelper helper(page(index));
    PageGeometry g;
    // A page without a usable MediaBox is shown as US Letter, as viewers do.
    std::array<double, 4> media = readBox(helper.getAttribute("/MediaBox", false))
                                      .value_or(std::array<double, 4>{0, 0, 612, 792});
    std::array<double, 4> visible = media;
    if (auto crop = readBox(helper.getAttribute("/CropBox", false))) {
        std::array<double, 4> clipped{
            std::max((*crop)[0], media[0]), std::max((*crop)[1], media[1]),
            std::min((*crop)[2], media[2]), std::min((*crop)[3], media[3])};
        // A CropBox that misses the MediaBox entirely is ignored, as viewers ignore it.
        if (clipped[0] < clipped[2] && clipped[1] < clipped[3]) {
            visible = clipped;
        }
    }
    g.llx = visible[0];
    g.lly = visible[1];
    g.urx = visible[2];
    g.ury = visible[3];
    auto rotate = helper.getAttribute("/Rotate", false);
    if (rotate.isNumber()) {
        long long turns = std::llround(rotate.getNumericValue());
        if (turns % 90 == 0) {
            g.rotation = static_cast<int>(((turns % 360) + 360) % 360);
        }
    }
    auto unit = helper.getObjectHandle().getKey("/UserUnit");
    if (unit.isNumber() && unit.getNumericValue() > 0 && std::isfinite(unit.getNumericValue())) {
        g.userUnit = unit.getNumericValue();
    }
    return g;
}

void HeldDocument::requireFormChanges()
{
    if (!m_qpdf->allowModifyForm() || !m_qpdf->allowModifyAnnotation()) {
        throw EngineError(m_fileName + " does not allow changing its form fields: its owner "
                                       "has forbidden changes to forms and annotations");
    }
}

FormEditor& HeldDocument::forms()
{
    if (!m_forms) {
        m_forms = std::make_unique<FormEditor>(*this);
    }
    return *m_forms;
}

void HeldDocument::save(const std::string& target)
{
    namespace fs = std::filesystem;
    const std::string failure = "cannot write " + target + ": ";
    std::error_code ec;
    if (target.empty()) {
        throw EngineError("cannot write the document: no file name was given");
    }
    if (fs::is_directory(target, ec)) {
        throw EngineError(failure + "it is a folder");
    }
    fs::path folder = fs::path(target).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::string pattern =
        (folder / ("." + fs::path(target).filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        throw EngineError(failure + errnoText(errno));
    }
    const std::string temporary = pattern;
    auto fail = [&](const std::string& reason) {
        ::unlink(temporary.c_str());
        throw EngineError(failure + reason);
    };
    // The new file keeps the mode of the file it replaces, or gets the mode a new file would.
    struct stat st {};
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode();
    ::fchmod(fd, mode);
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        int error = errno;
        ::close(fd);
        fail(errnoText(error));
    }
    try {
        // Encryption, object streams and the document's ID are kept as the input has them
        // (QPDFWriter's defaults); nothing is linearized.
        QPDFWriter writer(*m_qpdf, target.c_str(), file, false);
        writer.write();
    } catch (const std::exception& e) {
        std::fclose(file);
        fail(reasonOf(e, target));
    }
    if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) {
        int error = errno;
        std::fclose(file);
        fail(errnoText(error));
    }
    if (std::fclose(file) != 0) {
        fail(errnoText(errno));
    }
    // The input is read lazily from its open file; renaming over the source path keeps the old
    // inode readable for as long as qpdf holds it, so saving over the source works.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        fail(errnoText(errno));
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    for (const QPDFExc& warning : m_qpdf->getWarnings()) {
        m_warnings.push_back(warning.getMessageDetail());
    }
}

std::string HeldDocument::displayBytes()
{
    try {
        QPDFWriter writer(*m_qpdf);
        writer.setOutputMemory();
        writer.setPreserveEncryption(false);
        writer.write();
        std::shared_ptr<Buffer> bytes = writer.getBufferSharedPointer();

        auto copy = QPDF::create();
        copy->setSuppressWarnings(true);
        copy->processMemoryFile(m_fileName.c_str(),
                                reinterpret_cast<char const*>(bytes->getBuffer()),
                                bytes->getSize());
        QPDFPageDocumentHelper(*copy).flattenAnnotations(an_print);
        QPDFWriter flattened(*copy);
        flattened.setOutputMemory();
        flattened.write();
        std::shared_ptr<Buffer> out = flattened.getBufferSharedPointer();
        return std::string(reinterpret_cast<char const*>(out->getBuffer()), out->getSize());
    } catch (const std::exception& e) {
        throw EngineError("cannot prepare " + m_fileName + " for display: " + e.what());
    }
}

} // namespace engine
