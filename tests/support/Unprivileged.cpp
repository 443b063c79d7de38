// SPDX-License-Identifier: Apache-2.0
#include "Unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>

namespace fixtures {

// Forks a child that runs f and sends its text back through a pipe, which the parent reads to its
// end before it collects the child. runUnprivileged goes this way only for root.
std::string runInChild(const std::function<std::string()>& f, bool asNobody)
{
    asNobody = asNobody && ::geteuid() == 0;
    int fds[2];
    if (::pipe(fds) != 0) {
        return "pipe failed";
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string result = "cannot drop privileges";
        // The group changes first: once setuid has given up root, setgid would be refused.
        if (!asNobody || (::setgid(65534) == 0 && ::setuid(65534) == 0)) {
            result = f();
        }
        [[maybe_unused]] auto written = ::write(fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[512];
    ssize_t got;
    // Reading precedes waitpid, since a child with more text than the pipe holds blocks until
    // someone reads.
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

std::string runUnprivileged(const std::function<std::string()>& f)
{
    if (::geteuid() != 0) {
        return f();
    }
    return runInChild(f, true);
}

} // namespace fixtures
