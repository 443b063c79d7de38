/*
 * Writes a new version of a file under a temporary name in the target's own folder, so that the
 * final rename stays within one directory. The constructor creates it, callers fill it through the
 * descriptor or stream(), and commit() syncs, closes and renames, in that order. Every path that
 * gives up goes through discard(), which m_done turns into a no-op once the temporary name is
 * gone.
 */
#include "engine/AtomicSave.h"

#include "engine/ErrnoText.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

// The mode a new file gets from open(2) with 0666 under the current umask.
mode_t newFileMode()
{
    // The umask can only be read by setting it, so it is put back at once; 022 gives 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

AtomicSave::AtomicSave(std::string target) : m_target(std::move(target))
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (m_target.empty()) {
        throw EngineError({"cannot write the document", {}, {}, {}, "no file name was given"});
    }
    if (fs::is_directory(m_target, ec)) {
        throw failure("it is a folder");
    }
    fs::path folder = fs::path(m_target).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    m_folder = folder.string();
    // For out/report.pdf this is out/.report.pdf.XXXXXX; mkstemp overwrites the X's in place, so
    // pattern then holds the real name.
    std::string pattern =
        (folder / ("." + fs::path(m_target).filename().string() + ".XXXXXX")).string();
    m_fd = ::mkstemp(pattern.data());
    if (m_fd < 0) {
        m_done = true;
        throw failure(errnoText(errno));
    }
    m_temporary = pattern;
    // The new file keeps the mode of the file it replaces, or gets the mode a new file would.
    struct stat st {};
    // mkstemp creates the file as 0600; the mask 07777 drops the file type bits from st_mode.
    mode_t mode = ::stat(m_target.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode();
    ::fchmod(m_fd, mode);
}

AtomicSave::~AtomicSave()
{
    discard();
}

EngineError AtomicSave::failure(const std::string& reason) const
{
    return EngineError({"cannot write {file}", m_target}, reason);
}

std::FILE* AtomicSave::stream()
{
    if (!m_stream) {
        m_stream = ::fdopen(m_fd, "wb");
        if (!m_stream) {
            // Kept before discard(), whose close and unlink may overwrite errno.
            const int error = errno;
            discard();
            throw failure(errnoText(error));
        }
    }
    return m_stream;
}

void AtomicSave::discard()
{
    if (m_done) {
        return;
    }
    // fclose also closes the descriptor beneath the stream, so only one of the two is closed.
    if (m_stream) {
        std::fclose(m_stream);
    } else if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_stream = nullptr;
    m_fd = -1;
    ::unlink(m_temporary.c_str());
    m_done = true;
}

void AtomicSave::commit()
{
    auto fail = [&](int error) {
        discard();
        throw failure(errnoText(error));
    };
    if (m_stream) {
        if (std::fflush(m_stream) != 0 || ::fsync(::fileno(m_stream)) != 0) {
            fail(errno);
        }
        const int closed = std::fclose(m_stream);
        // Cleared even when fclose failed, so that discard() does not close it again.
        m_stream = nullptr;
        m_fd = -1;
        if (closed != 0) {
            fail(errno);
        }
    } else {
        if (::fsync(m_fd) != 0) {
            fail(errno);
        }
        const int closed = ::close(m_fd);
        m_fd = -1;
        if (closed != 0) {
            fail(errno);
        }
    }
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        fail(errno);
    }
    m_done = true;
    int dir = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace engine
