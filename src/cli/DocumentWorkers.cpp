#include "cli/DocumentWorkers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

namespace cli {

namespace {

// The child writes its result after everything it said on stderr, behind a NUL (which no
// message holds): "\0R <exit status> <pages> <fields> <seconds>\n". Sharing the one pipe keeps
// what a child said before it crashed.
constexpr std::string_view kResultMark("\0R ", 3);

struct Running {
    pid_t pid = -1;
    int fd = -1;
    std::size_t index = 0;
    std::string said; // everything read from the child so far
};

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return; // the parent is gone: nobody is left to tell
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void redirect(int fd, const char* path, int flags)
{
    const int opened = ::open(path, flags | O_CLOEXEC);
    if (opened >= 0) {
        ::dup2(opened, fd);
        ::close(opened);
    }
}

// The child's side: runs one document with stderr on the pipe, then writes the result mark.
[[noreturn]] void workerMain(int pipe, std::size_t index,
                             const std::function<WorkerResult(std::size_t)>& work)
{
    redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
    redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
    ::dup2(pipe, STDERR_FILENO);
    ::close(pipe);

    const auto start = std::chrono::steady_clock::now();
    WorkerResult result;
    try {
        result = work(index);
    } catch (const std::exception& error) {
        std::cerr << "tessarn-batch: " << error.what() << '\n';
        result.exitStatus = 1;
    } catch (...) {
        std::cerr << "tessarn-batch: the run failed for a reason nobody named\n";
        result.exitStatus = 1;
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);

    char seconds[32];
    const auto formatted = std::to_chars(seconds, seconds + sizeof seconds, result.seconds);
    std::string mark(kResultMark);
    mark += std::to_string(result.exitStatus) + ' ' + std::to_string(result.pages) + ' ' +
            std::to_string(result.fields) + ' ' + std::string(seconds, formatted.ptr) + '\n';
    writeAll(STDERR_FILENO, mark);
    // No destructors, no atexit handlers and no stream flushes of the parent's copy of state.
    ::_exit(0);
}

bool parseNumber(std::string_view& text, auto& value)
{
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc()) {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(parsed.ptr - text.data()));
    if (!text.empty() && (text.front() == ' ' || text.front() == '\n')) {
        text.remove_prefix(1);
    }
    return true;
}

// The result the child wrote at the end of said, or false when it wrote none (or a broken one).
bool parseResult(const std::string& said, WorkerResult& result)
{
    const std::size_t mark = said.rfind(kResultMark);
    if (mark == std::string::npos || said.back() != '\n') {
        return false;
    }
    std::string_view fields = std::string_view(said).substr(mark + kResultMark.size());
    if (!parseNumber(fields, result.exitStatus) || !parseNumber(fields, result.pages) ||
        !parseNumber(fields, result.fields) || !parseNumber(fields, result.seconds) ||
        !fields.empty()) {
        return false;
    }
    result.message = said.substr(0, mark);
    return true;
}

// The child's result once it has ended; when it wrote none, what it said and how it ended.
WorkerResult collect(Running& child)
{
    ::close(child.fd);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    WorkerResult result;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && parseResult(child.said, result)) {
        return result;
    }
    result = WorkerResult{};
    result.message = child.said;
    if (!result.message.empty() && result.message.back() != '\n') {
        result.message += '\n';
    }
    if (WIFSIGNALED(status)) {
        result.message += "tessarn-batch: the run was stopped by signal " +
                          std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) +
                          ")\n";
    } else {
        result.message += "tessarn-batch: the run ended without a result (exit status " +
                          std::to_string(WEXITSTATUS(status)) + ")\n";
    }
    return result;
}

WorkerResult notStarted(int error)
{
    WorkerResult result;
    result.message =
        std::string("tessarn-batch: cannot start a worker process: ") + std::strerror(error) + '\n';
    return result;
}

// Starts the child for index; false with errno set when it cannot.
bool start(std::size_t index, std::vector<Running>& running,
           const std::function<WorkerResult(std::size_t)>& work)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    // What this process buffered must not be written a second time by the child.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        errno = error;
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        for (const Running& other : running) {
            ::close(other.fd);
        }
        workerMain(fds[1], index, work);
    }
    ::close(fds[1]);
    running.push_back({pid, fds[0], index, {}});
    return true;
}

} // namespace

void runInWorkers(std::size_t count, unsigned jobs,
                  const std::function<WorkerResult(std::size_t)>& work,
                  const std::function<void(std::size_t, WorkerResult)>& done)
{
    std::vector<Running> running;
    std::size_t next = 0;
    while (next < count || !running.empty()) {
        while (next < count && running.size() < std::max(jobs, 1u)) {
            if (!start(next, running, work)) {
                if (!running.empty()) {
                    break; // try again once a running child has ended and freed its share
                }
                done(next++, notStarted(errno));
            } else {
                ++next;
            }
        }
        if (running.empty()) {
            continue;
        }

        std::vector<pollfd> polled;
        for (const Running& child : running) {
            polled.push_back({child.fd, POLLIN, 0});
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            continue; // EINTR; anything else shows again at the next poll
        }
        std::vector<std::pair<std::size_t, WorkerResult>> ended;
        for (std::size_t i = running.size(); i-- > 0;) {
            if (polled[i].revents == 0) {
                continue;
            }
            char buffer[16384];
            const ssize_t read = ::read(running[i].fd, buffer, sizeof buffer);
            if (read > 0) {
                running[i].said.append(buffer, static_cast<std::size_t>(read));
                continue;
            }
            if (read < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            ended.emplace_back(running[i].index, collect(running[i]));
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        }
        for (auto& [index, result] : ended) {
            done(index, std::move(result));
        }
    }
}

} // namespace cli
