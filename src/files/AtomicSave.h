#pragma once

// Writing a document to a path so that a failure leaves whatever was there as it was. What the
// path names decides how:
//
// - nothing: the bytes go to a temporary file in the folder, which commit() flushes to disk and
//   renames to the path; the rename fails rather than replace a file that another process
//   created there meanwhile.
// - a regular file, directly or through symbolic links: the same, in the folder of the file the
//   links end at, which is replaced; the links stay links. The new file keeps the mode, owner and
//   group of the old one. Refused, and the file left alone: a file the user may not write (as cp
//   refuses it), a file whose owner cannot be kept (only root gives a file to another user), and
//   a file with more than one hard link (a new file would leave the other names on the old
//   content, and writing into the file in place could not be undone when it fails half way).
// - a FIFO or a character device (a named pipe, /dev/stdout, /dev/null): no file can take its
//   place, so the bytes go straight into it; what was written before a failure stays written.
// - a symbolic link to nothing (refused, as cp refuses to write through it), a folder, a socket
//   or a block device: refused.
//
// The temporary file is named ".<name>.tessarn-XXXXXX", the name shortened where the whole would
// pass the file system's limit on a name. It is removed when the save fails, when the object
// goes without a commit, and when SIGINT, SIGTERM or SIGHUP ends the process during the save;
// only SIGKILL or a crash leaves it behind. Nothing but that temporary file is ever removed.
//
// This is the one POSIX-specific piece of the save (mkstemp, fchown, fsync, rename(2) over an
// existing file, fsync of the folder). A Windows or macOS port replaces this class: Windows has
// no rename over an open file and wants ReplaceFileW, macOS flushes to the disk only with
// fcntl(F_FULLFSYNC).

#include "files/FileError.h"

#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace files {

class AtomicSave {
public:
    // Looks at what target names and prepares the write: creates the temporary file, or opens
    // the pipe or device. Throws FileError "cannot write <target>: <reason>" when target is
    // empty or refused (see above), or the file cannot be created.
    explicit AtomicSave(std::string target);
    // Without a commit, the temporary file is closed and removed; the target stays as it was.
    ~AtomicSave();
    AtomicSave(const AtomicSave&) = delete;
    AtomicSave& operator=(const AtomicSave&) = delete;

    // The descriptor the bytes go to, for writing with write(2) when write() does not fit; a
    // caller that writes to it checks every call.
    int descriptor() const { return m_fd; }
    // Writes all of data. Throws FileError with the reason ("No space left on device").
    void write(const char* data, std::size_t size);

    // Flushes the bytes to disk and puts the temporary file in the target's place, then flushes
    // the folder; for a pipe or device, closes it. Throws FileError with the reason when any
    // step fails, or when another file took the target's place during the save; the target
    // then stays as it was and the temporary file is removed.
    void commit();

    // Whether the bytes go straight into the target (a FIFO or a character device).
    bool direct() const { return m_direct; }
    // The temporary file's path; "" when the bytes go straight into the target.
    const std::string& temporaryPath() const { return m_temporary; }

    // The failure of this save for reason ("cannot write <target>: <reason>").
    FileError failure(const std::string& reason) const;

private:
    void prepareReplacement(const struct stat& existing);
    void createTemporary(const struct stat* existing);
    void keepOwnerAndMode(const struct stat* existing);
    [[noreturn]] void fail(const std::string& reason);
    void discard();

    std::string m_target; // as the caller named it, for messages
    std::string m_final;  // the path renamed over: the end of the target's links
    std::string m_temporary;
    int m_fd = -1;
    int m_cleanupSlot = -1;
    bool m_direct = false;
    bool m_replacing = false; // a file is there to replace, the one m_device and m_inode name
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_done = false; // committed, or its temporary file removed
};

} // namespace files
