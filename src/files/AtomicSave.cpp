// SPDX-License-Identifier: Apache-2.0
#include "files/AtomicSave.h"

#include "files/ErrnoText.h"
#include "files/ExtendedAttributes.h"
#include "files/SignalCleanup.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

namespace fs = std::filesystem;

// What follows the document's name in a temporary file's name; mkstemp fills in the X's.
constexpr const char* kTemporarySuffix = ".tessarn-XXXXXX";

// As many links as the kernel follows in one path (Linux's limit).
constexpr int kMaxLinks = 40;

// Why the file a document was read from is not replaced.
constexpr const char* kSourceChanged =
    "it was changed by another program since it was read; nothing was written";
constexpr const char* kSourceGone =
    "it was moved or removed by another program since it was read; nothing was written";

std::function<void()>& commitObserver()
{
    static std::function<void()> observer;
    return observer;
}

// Whether TESSARN_FAULT asks for action at the file of path (see the header).
bool faultAsked(const char* action, const std::string& path)
{
    const char* fault = std::getenv("TESSARN_FAULT");
    return fault != nullptr &&
           std::string(fault) == std::string(action) + ":" + fs::path(path).filename().string();
}

// The mode a new file gets from open(2) with 0666 under the current umask.
mode_t newFileMode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The folder part of path, "." when it has none.
std::string folderOf(const std::string& path)
{
    fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// The text of the symbolic link at path; errno set and "" when it cannot be read.
std::string linkText(const std::string& path)
{
    std::array<char, PATH_MAX> buffer{};
    ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        if (length >= 0) {
            errno = ENAMETOOLONG;
        }
        return "";
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// The path the chain of symbolic links starting at path ends at, each link's text read relative
// to the link's own folder; path itself when it is no link. Links in the folders along the way
// are left to the kernel: a rename goes through them. Returns "" with errno set on failure.
std::string endOfLinks(std::string path)
{
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        const std::string text = linkText(path);
        if (text.empty()) {
            return "";
        }
        path = text.front() == '/' ? text : (fs::path(folderOf(path)) / text).string();
    }
    errno = ELOOP;
    return "";
}

// name cut to at most bytes bytes, at the start of a UTF-8 character so that no half character
// ends it.
std::string shortened(const std::string& name, std::size_t bytes)
{
    if (name.size() <= bytes) {
        return name;
    }
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return name.substr(0, end);
}

// Why a file of this kind is not written.
std::string refusalFor(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "it is a folder";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket";
    }
    if (S_ISBLK(mode)) {
        return "it is a block device";
    }
    return "it is not a regular file";
}

// Blocks the signals that SignalCleanup handles for as long as it lives, so that a temporary
// file is never created without being registered, and a rename is never without what follows
// it.
class SignalsHeld {
public:
    SignalsHeld()
    {
        const sigset_t held = SignalCleanup::signals();
        ::pthread_sigmask(SIG_BLOCK, &held, &m_before);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_before;
};

} // namespace

AtomicSave::AtomicSave(std::string target, const FileIdentity* source) : m_target(std::move(target))
{
    if (m_target.empty()) {
        m_done = true;
        throw FileError("the document", "no file name was given");
    }
    SignalCleanup::holdFileSizeSignal();
    m_holdsFileSizeSignal = true;
    if (const std::optional<int> named = descriptorNamed(m_target)) {
        openDescriptor(*named);
        return;
    }
    struct stat st {};
    if (::stat(m_target.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            prepareReplacement(st, source);
        } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
            // Opening a FIFO waits for its reader, as a shell's redirection does.
            m_fd = ::open(m_target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (m_fd < 0) {
                fail(errnoText(errno));
            }
            m_direct = true;
        } else {
            fail(refusalFor(st.st_mode));
        }
        return;
    }
    if (errno != ENOENT) {
        fail(errnoText(errno));
    }
    struct stat link {};
    if (::lstat(m_target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        const std::string end = endOfLinks(m_target);
        fail("it is a symbolic link to " + (end.empty() ? linkText(m_target) : end) +
             ", which does not exist");
    }
    if (source != nullptr && source->known() && canonicalPath(m_target) == source->path) {
        fail(kSourceGone);
    }
    m_final = m_target;
    createTemporary(nullptr);
}

std::optional<int> AtomicSave::descriptorNamed(const std::string& path)
{
    if (path == "/dev/stdin") {
        return 0;
    }
    if (path == "/dev/stdout") {
        return 1;
    }
    if (path == "/dev/stderr") {
        return 2;
    }
    for (const std::string& folder :
         {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
          std::string("/proc/thread-self/fd/"), "/proc/" + std::to_string(::getpid()) + "/fd/"}) {
        if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) {
            continue;
        }
        const std::string digits = path.substr(folder.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        return std::stoi(digits);
    }
    return std::nullopt;
}

void AtomicSave::openDescriptor(int descriptor)
{
    m_direct = true;
    const std::string name = "descriptor " + std::to_string(descriptor);
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0) {
        fail(errno == EBADF ? name + " is not open" : errnoText(errno));
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        fail(name + " is open only for reading");
    }
    // A copy of its own, so that the commit's close leaves the caller's descriptor open; both
    // share the offset, so the bytes go where the next write to it would have gone.
    m_fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0) {
        fail(errnoText(errno));
    }
}

AtomicSave::~AtomicSave()
{
    discard();
}

FileError AtomicSave::failure(const std::string& reason) const
{
    return FileError(m_target, reason);
}

void AtomicSave::fail(const std::string& reason)
{
    discard();
    throw failure(reason);
}

void AtomicSave::prepareReplacement(const struct stat& existing, const FileIdentity* source)
{
    m_final = endOfLinks(m_target);
    if (m_final.empty()) {
        fail(errnoText(errno));
    }
    // The end of the links must be the file that stat found; a name such as /proc/<pid>/fd/3
    // of another process, on a file that was deleted since, has no such end.
    struct stat end {};
    if (::lstat(m_final.c_str(), &end) != 0 || end.st_dev != existing.st_dev ||
        end.st_ino != existing.st_ino) {
        fail("the file it names has no name of its own in a folder");
    }
    if (source != nullptr && source->known() && canonicalPath(m_final) == source->path) {
        if (!unchanged(*source, existing)) {
            fail(kSourceChanged);
        }
        m_source = *source;
    }
    // As cp, a file the user may not write is not replaced, even in a folder they may write.
    if (::access(m_final.c_str(), W_OK) != 0) {
        fail(errnoText(errno));
    }
    if (existing.st_nlink > 1) {
        fail("it has " + std::to_string(existing.st_nlink) +
             " hard links: a new file would leave the other names on the old content, and "
             "writing into it in place could not be undone if the save failed half way");
    }
    m_replacing = true;
    m_device = existing.st_dev;
    m_inode = existing.st_ino;
    createTemporary(&existing);
}

void AtomicSave::createTemporary(const struct stat* existing)
{
    const std::string folder = folderOf(m_final);
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0) {
        limit = NAME_MAX;
    }
    const std::string suffix = kTemporarySuffix;
    const std::size_t room = static_cast<std::size_t>(limit) - 1 - suffix.size();
    const std::string name = shortened(fs::path(m_final).filename().string(), room);
    std::string pattern = (fs::path(folder) / ("." + name + suffix)).string();
    {
        SignalsHeld held;
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0) {
            fail(errnoText(errno));
        }
        m_temporary = pattern;
        // Absolute where it fits in PATH_MAX; a relative path longer than that when made
        // absolute is registered as it is, relative to the working folder, which no caller
        // changes.
        std::error_code ec;
        const fs::path absolute = fs::absolute(pattern, ec);
        m_cleanupSlot = SignalCleanup::add(
            ec || absolute.string().size() >= PATH_MAX ? pattern : absolute.string());
    }
    keepOwnerAndMode(existing);
}

void AtomicSave::keepOwnerAndMode(const struct stat* existing)
{
    if (!existing) {
        if (::fchmod(m_fd, newFileMode()) != 0) {
            fail(errnoText(errno));
        }
        return;
    }
    mode_t mode = existing->st_mode & 07777;
    struct stat made {};
    if (::fstat(m_fd, &made) != 0) {
        fail(errnoText(errno));
    }
    if (made.st_uid != existing->st_uid || made.st_gid != existing->st_gid) {
        if (::fchown(m_fd, existing->st_uid, existing->st_gid) != 0) {
            const int error = errno;
            // Only root gives a file to another user: rather than take the user's file, refuse.
            if (existing->st_uid != made.st_uid) {
                fail("it belongs to another user (uid " + std::to_string(existing->st_uid) +
                     "), to whom the new file cannot be given: " + errnoText(error));
            }
            // The owner stays, the group cannot (the user is not in it): a set-group-ID bit
            // would now act for another group.
            mode &= ~mode_t(S_ISGID);
        }
    }
    // After fchown, which clears the set-ID bits, so that the bits kept are set again.
    if (::fchmod(m_fd, mode) != 0) {
        fail(errnoText(errno));
    }
    // An access ACL sets the group bits to its mask, which the old mode holds already. Copied
    // here so that an attribute that cannot be copied refuses the save before any work.
    if (const std::optional<std::string> why = copyExtendedAttributes(m_final, m_fd)) {
        fail(*why);
    }
}

void AtomicSave::write(const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail(errnoText(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void AtomicSave::releaseFileSizeSignal()
{
    if (m_holdsFileSizeSignal) {
        m_holdsFileSizeSignal = false;
        SignalCleanup::releaseFileSizeSignal();
    }
}

void AtomicSave::setCommitObserver(std::function<void()> observer)
{
    commitObserver() = std::move(observer);
}

void AtomicSave::discard()
{
    releaseFileSizeSignal();
    if (m_done) {
        return;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
    }
    SignalCleanup::remove(m_cleanupSlot);
    m_cleanupSlot = -1;
    m_done = true;
}

void AtomicSave::commit()
{
    if (m_direct) {
        // A pipe or a terminal has no disk to flush to (EINVAL); a device that has, gets it.
        if (::fsync(m_fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS) {
            fail(errnoText(errno));
        }
        const int closed = ::close(m_fd);
        m_fd = -1;
        if (closed != 0) {
            fail(errnoText(errno));
        }
        m_done = true;
        releaseFileSizeSignal();
        return;
    }
    // Again after the writes, which take a file's capabilities (security.capability) away.
    if (m_replacing) {
        if (const std::optional<std::string> why = copyExtendedAttributes(m_final, m_fd)) {
            fail(*why);
        }
    }
    if (::fsync(m_fd) != 0) {
        fail(errnoText(errno));
    }
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0) {
        fail(errnoText(errno));
    }
    if (faultAsked("stop-before-rename", m_final)) {
        ::raise(SIGSTOP);
    }
    {
        // From the last check to the observer's report, no signal ends the process: a signal
        // that comes meanwhile is delivered once the report is out.
        SignalsHeld held;
        // What is at the target's place now must be what the checks saw: a rename would
        // silently replace a file that another process put there, or changed, meanwhile.
        if (m_replacing) {
            struct stat now {};
            if (::lstat(m_final.c_str(), &now) != 0) {
                fail(m_source ? kSourceGone : "it was removed during the save");
            }
            if (now.st_dev != m_device || now.st_ino != m_inode) {
                fail(m_source ? kSourceChanged : "another file took its place during the save");
            }
            if (m_source && !unchanged(*m_source, now)) {
                fail(kSourceChanged);
            }
            if (::rename(m_temporary.c_str(), m_final.c_str()) != 0) {
                fail(errnoText(errno));
            }
        } else if (::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_final.c_str(),
                               RENAME_NOREPLACE) != 0) {
            const int error = errno;
            if (error == EEXIST) {
                fail("another file was created at its place during the save");
            }
            // File systems without RENAME_NOREPLACE get the plain rename.
            if ((error != EINVAL && error != ENOSYS) ||
                ::rename(m_temporary.c_str(), m_final.c_str()) != 0) {
                fail(errnoText(error == EINVAL || error == ENOSYS ? errno : error));
            }
        }
        m_done = true;
        SignalCleanup::remove(m_cleanupSlot);
        m_cleanupSlot = -1;
        // The rename changed the file's change time: the identity is the file's as it now is.
        struct stat placed {};
        if (::lstat(m_final.c_str(), &placed) == 0 && S_ISREG(placed.st_mode)) {
            m_committed = identityOf(placed, m_final);
        }
        if (commitObserver()) {
            commitObserver()();
        }
    }
    if (faultAsked("kill-after-rename", m_final)) {
        ::raise(SIGKILL);
    }
    releaseFileSizeSignal();
    // The document is in place now; a folder that cannot be flushed cannot undo that, and a
    // failure reported here would tell the user the old document is still there. So the flush
    // of the folder is asked for, not required.
    int dir = ::open(folderOf(m_final).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace files
