#pragma once

// Replacing a file so that a failure leaves it as it was: everything is written to a temporary
// file beside the target, which commit() flushes to disk and renames over the target.
//
// This is the engine's one POSIX-specific piece (mkstemp, fchmod, fsync, rename(2) over an
// existing file, fsync of the folder). A Windows or macOS port replaces this class: Windows has
// no rename over an open file and wants ReplaceFileW, macOS flushes to the disk only with
// fcntl(F_FULLFSYNC).

#include "engine/EngineError.h"

#include <cstdio>
#include <string>

namespace engine {

class AtomicSave {
public:
    // Creates the temporary file in target's folder, with the mode of the file it will replace,
    // or the mode a new file gets under the umask. Throws EngineError "cannot write <target>:
    // <reason>" when target is empty or a folder, or the file cannot be created.
    explicit AtomicSave(std::string target);
    // Without a commit, the temporary file is closed and removed; the target stays as it was.
    ~AtomicSave();
    AtomicSave(const AtomicSave&) = delete;
    AtomicSave& operator=(const AtomicSave&) = delete;

    // The temporary file's descriptor, for writing with write(2).
    int descriptor() const { return m_fd; }
    // The temporary file as a stdio stream, opened on the descriptor at the first call; write
    // either through the descriptor or through the stream. Throws EngineError when it cannot.
    std::FILE* stream();

    // Flushes the temporary file to disk and renames it over the target, then flushes the
    // folder. Throws EngineError with the reason when any step fails; the target then stays as
    // it was and the temporary file is removed.
    void commit();

    // The failure of this save for reason ("cannot write <target>: <reason>").
    EngineError failure(const std::string& reason) const;

private:
    void discard();

    std::string m_target;
    std::string m_folder;
    std::string m_temporary;
    int m_fd = -1;
    std::FILE* m_stream = nullptr;
    bool m_done = false; // committed, or its temporary file removed
};

} // namespace engine
