#pragma once

// Removes temporary files when SIGINT, SIGTERM or SIGHUP ends the process in the middle of a
// save, so that an interrupted save leaves nothing beside the document. The handlers are
// installed while at least one file is registered and the previous actions restored after the
// last one goes. A handler unlinks every registered file, restores the action that was there
// before and raises the signal again, so that the process ends (or the earlier handler runs) as
// it would have without us. A signal that was ignored when the first file was registered (as
// nohup ignores SIGHUP) stays ignored.
//
// SIGKILL cannot be caught: a file registered then stays, which is why AtomicSave gives its
// temporary files a name that says where they come from.
//
// For one thread: register and unregister from the thread that saves.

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
};

} // namespace files
