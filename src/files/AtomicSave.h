// SPDX-License-Identifier: Apache-2.0
#pragma once

// Writing a document to a path so that a failure leaves whatever was there as it was. What the
// path names decides how:
//
// - a descriptor: /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N (and /proc/<this
//   process>/fd/N) mean "write into that descriptor", as a shell's redirection hands it over:
//   the bytes go in at its current offset (at its end when it was opened to append), and the
//   file it has open, a regular file included, is never replaced. What was written before a
//   failure stays written.
// - nothing: the bytes go to a temporary file in the folder, which commit() flushes to disk and
//   renames to the path; the rename fails rather than replace a file that another process
//   created there meanwhile.
// - a regular file, directly or through symbolic links: the same, in the folder of the file the
//   links end at, which is replaced; the links stay links. The new file keeps the mode, owner,
//   group and every extended attribute of the old one (POSIX ACLs are extended attributes), as
//   cp -a keeps them. Refused, and the file left alone: a file the user may not write (as cp
//   refuses it), a file whose owner cannot be kept (only root gives a file to another user), a
//   file with an extended attribute that cannot be copied (named in the message), and a file
//   with more than one hard link (a new file would leave the other names on the old content,
//   and writing into the file in place could not be undone when it fails half way).
// - a FIFO or a character device (a named pipe, /dev/null): no file can take its place, so the
//   bytes go straight into it; what was written before a failure stays written.
// - a symbolic link to nothing (refused, as cp refuses to write through it), a folder, a socket
//   or a block device: refused.
//
// Given the identity of the file a document was read from, a save whose target is that file
// (the same canonical path) refuses to replace it unless the file there is still that file
// unchanged (device, inode, size, modification and change time), when the save starts and again
// just before the rename: another program that changed it, or moved another file to its name,
// keeps its work.
//
// The temporary file is named ".<name>.tessarn-XXXXXX", the name shortened where the whole would
// pass the file system's limit on a name. It is removed when the save fails, when the object
// goes without a commit, and when a signal that ends the process arrives during the save
// (SignalCleanup.h lists them); only SIGKILL or a crash leaves it behind. While a save lives,
// SIGXFSZ is ignored, so that a write past the file-size limit (ulimit -f) fails with a message
// instead of killing the process. Nothing but that temporary file is ever removed.
//
// For tests of what happens between the steps of a commit, the environment variable
// TESSARN_FAULT set to "stop-before-rename:<file name>" stops the process (SIGSTOP) just before
// the last check and the rename of a file of that name, and "kill-after-rename:<file name>"
// kills it (SIGKILL) right after the rename and the commit observer.
//
// This is the one POSIX-specific piece of the save (mkstemp, fchown, extended attributes, fsync,
// rename(2) over an existing file, fsync of the folder). A Windows or macOS port replaces this
// class: Windows has no rename over an open file and wants ReplaceFileW, macOS flushes to the
// disk only with fcntl(F_FULLFSYNC).

#include "files/FileError.h"
#include "files/FileIdentity.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace files {

class AtomicSave {
public:
    // Looks at what target names and prepares the write: creates the temporary file, or opens
    // the pipe, device or descriptor. source, when given and known, is the identity of the file
    // the document was read from (see above). Throws FileError "cannot write <target>: <reason>"
    // when target is empty or refused (see above), or the file cannot be created.
    explicit AtomicSave(std::string target, const FileIdentity* source = nullptr);
    // Without a commit, the temporary file is closed and removed; the target stays as it was.
    ~AtomicSave();
    AtomicSave(const AtomicSave&) = delete;
    AtomicSave& operator=(const AtomicSave&) = delete;

    // The descriptor a path names (see above), or nullopt when it names none.
    static std::optional<int> descriptorNamed(const std::string& path);

    // The descriptor the bytes go to, for writing with write(2) when write() does not fit; a
    // caller that writes to it checks every call.
    int descriptor() const { return m_fd; }
    // Writes all of data. Throws FileError with the reason ("No space left on device").
    void write(const char* data, std::size_t size);

    // Copies the old file's extended attributes again (a write takes file capabilities away),
    // flushes the bytes to disk and puts the temporary file in the target's place, then flushes
    // the folder; for a pipe, device or descriptor, flushes and closes it. Throws FileError with
    // the reason when any step fails, when another file took the target's place during the
    // save, or when the file the document was read from changed; the target then stays as it
    // was and the temporary file is removed.
    void commit();

    // Whether the bytes go straight into the target (a FIFO, a character device, a descriptor).
    bool direct() const { return m_direct; }
    // The temporary file's path; "" when the bytes go straight into the target.
    const std::string& temporaryPath() const { return m_temporary; }
    // Whether the target is the file the document was read from (the source given).
    bool replacesSource() const { return m_source.has_value(); }
    // After a commit that put a file in place: that file's identity, for a later save over it to
    // compare with; unknown otherwise.
    const FileIdentity& committed() const { return m_committed; }

    // The failure of this save for reason ("cannot write <target>: <reason>").
    FileError failure(const std::string& reason) const;

    // Called right after each commit of this process that put a file in place, with the signals
    // that would end the process held until it returns, so that what it tells (a worker telling
    // its parent that its output is written) is told once the file is there. Empty: none.
    static void setCommitObserver(std::function<void()> observer);

private:
    void openDescriptor(int descriptor);
    void prepareReplacement(const struct stat& existing, const FileIdentity* source);
    void createTemporary(const struct stat* existing);
    void keepOwnerAndMode(const struct stat* existing);
    void checkSourceBeforeRename();
    [[noreturn]] void fail(const std::string& reason);
    void discard();
    void releaseFileSizeSignal();

    std::string m_target; // as the caller named it, for messages
    std::string m_final;  // the path renamed over: the end of the target's links
    std::string m_temporary;
    int m_fd = -1;
    int m_cleanupSlot = -1;
    bool m_direct = false;
    bool m_replacing = false; // a file is there to replace, the one m_device and m_inode name
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::optional<FileIdentity> m_source; // the file read, when it is the one replaced
    FileIdentity m_committed;
    bool m_holdsFileSizeSignal = false;
    bool m_done = false; // committed, or its temporary file removed
};

} // namespace files
