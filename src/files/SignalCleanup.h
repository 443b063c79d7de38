// SPDX-License-Identifier: Apache-2.0
#pragma once

// Removes temporary files when a signal ends the process in the middle of a save, so that an
// interrupted save leaves nothing beside the document. The signals are those that end a process
// by default and can be caught, crashes aside: SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM,
// SIGTERM, SIGUSR1, SIGUSR2, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR, SIGSTKFLT and the
// real-time signals. The handlers are installed while at least one file is registered, each only
// where the signal has its default action (a signal that is ignored, as nohup ignores SIGHUP, or
// that the program handles itself, does not end the process, so the file stays). A handler
// unlinks every registered file, restores the default action and raises the signal again, so
// that the process ends as it would have without us.
//
// SIGKILL cannot be caught: a file registered then stays, which is why AtomicSave gives its
// temporary files a name that says where they come from. A crash (SIGSEGV, SIGBUS, SIGABRT...)
// leaves it too. SIGXFSZ is not among them: a save holds it ignored (holdFileSizeSignal), so
// that a write past the file-size limit fails with EFBIG and the save cleans up and says why.
//
// For one thread: register and unregister from the thread that saves.

#include <csignal>
#include <string>

namespace files {

class SignalCleanup {
public:
    // Registers path (made absolute by the caller, or relative to a working folder that does not
    // change) for removal on those signals. Returns a slot for unregister(), or -1 when the path
    // is too long or every slot is taken; the file is then simply not removed on a signal.
    static int add(const std::string& path);
    // Forgets the file of slot (a result of add(); -1 is ignored). The file itself is left alone.
    static void remove(int slot);

    // The signals above, for a caller that blocks them (while a file is made and registered, or
    // between a rename and what must follow it) or handles them itself.
    static sigset_t signals();

    // While at least one hold lasts, SIGXFSZ is ignored; the last release restores the action
    // that was there before.
    static void holdFileSizeSignal();
    static void releaseFileSizeSignal();
};

} // namespace files
