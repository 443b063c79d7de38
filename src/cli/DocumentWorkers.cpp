// SPDX-License-Identifier: Apache-2.0
#include "cli/DocumentWorkers.h"

#include "batch/Printable.h"
#include "files/SignalCleanup.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

namespace cli {

namespace {

// Documents a worker runs before it is replaced (see the header).
constexpr std::size_t kDocumentsPerWorker = 100;
// Documents sent to a worker ahead of its results: the next one is there when it finishes one,
// so that it never waits for this process to read its result and answer.
constexpr std::size_t kSentAhead = 2;

// Each worker has one socket pair with this process. This side sends the indices of documents
// as 8 bytes each, and shuts its sending half to retire the worker. The worker's side is its
// stderr: what each run says there, then its result behind a NUL (which no message holds):
// "\0R <exit status> <pages> <fields> <seconds> <first number> <last number>\n". One stream for both keeps what a worker said
// before it crashed. Right after a document's output is renamed into place, a note
// "\0W <pages> <fields>\n" comes first, so that a worker that dies after it has still written
// its document.
constexpr std::string_view kResultMark("\0R ", 3);
constexpr std::string_view kWrittenMark("\0W ", 3);

struct Worker {
    pid_t pid = -1;
    int socket = -1;
    bool retired = false;         // sent no more documents
    std::deque<std::size_t> sent; // documents sent and not yet done, the first one running
    std::size_t served = 0;
    std::string said;                           // read since the last result
    std::optional<std::pair<int, int>> written; // the running document's output is in place
};

// What StopSignals' handler may touch.
volatile std::sig_atomic_t g_caught = 0;
int g_stopPipe[2] = {-1, -1};
std::array<struct sigaction, _NSIG> g_stopPrevious{};
std::array<bool, _NSIG> g_stopInstalled{};

void onStopSignal(int signal)
{
    if (g_caught == 0) {
        g_caught = signal;
    }
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

void restoreStopActions()
{
    for (int signal = 1; signal < _NSIG; ++signal) {
        if (g_stopInstalled[static_cast<std::size_t>(signal)]) {
            ::sigaction(signal, &g_stopPrevious[static_cast<std::size_t>(signal)], nullptr);
            g_stopInstalled[static_cast<std::size_t>(signal)] = false;
        }
    }
}

void closeStopPipe()
{
    for (int& end : g_stopPipe) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
}

std::string signalName(int signal)
{
    const char* name = ::strsignal(signal);
    return "signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
}

bool writeAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL: a worker that died shows as an error here, not as SIGPIPE.
        const ssize_t written = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t read = ::read(fd, bytes, size);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            return false;
        }
        bytes += read;
        size -= static_cast<std::size_t>(read);
    }
    return true;
}

void redirect(int fd, const char* path, int flags)
{
    const int opened = ::open(path, flags | O_CLOEXEC);
    if (opened >= 0) {
        ::dup2(opened, fd);
        ::close(opened);
    }
}

WorkerResult runOne(std::size_t index, const std::function<WorkerResult(std::size_t)>& work)
{
    const auto start = std::chrono::steady_clock::now();
    WorkerResult result;
    try {
        result = work(index);
    } catch (const std::exception& error) {
        std::cerr << "tessarn-batch: " << batch::printable(error.what()) << '\n';
        result.exitStatus = 1;
    } catch (...) {
        std::cerr << "tessarn-batch: the run failed for a reason nobody named\n";
        result.exitStatus = 1;
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

// The worker's side: runs the documents it is sent until this process shuts the socket.
[[noreturn]] void workerMain(int socket, bool keepStandardInput,
                             const std::function<WorkerResult(std::size_t)>& work)
{
    if (!keepStandardInput) {
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
    }
    redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
    ::dup2(socket, STDERR_FILENO);
    ::close(socket);

    std::uint64_t index = 0;
    while (readAll(STDERR_FILENO, &index, sizeof index)) {
        const WorkerResult result = runOne(static_cast<std::size_t>(index), work);
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        char seconds[32];
        const auto formatted = std::to_chars(seconds, seconds + sizeof seconds, result.seconds);
        std::string mark(kResultMark);
        mark += std::to_string(result.exitStatus) + ' ' + std::to_string(result.pages) + ' ' +
                std::to_string(result.fields) + ' ' + std::string(seconds, formatted.ptr) + ' ' +
                std::to_string(result.firstNumber) + ' ' + std::to_string(result.lastNumber) +
                '\n';
        if (!writeAll(STDERR_FILENO, mark.data(), mark.size())) {
            break; // this process is gone: nobody is left to tell
        }
    }
    // No destructors, no atexit handlers, no flushes of what the fork copied.
    ::_exit(0);
}

bool parseNumber(std::string_view& text, auto& value)
{
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc()) {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(parsed.ptr - text.data()));
    if (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return true;
}

// Takes the marks out of the worker's said in the order they came: a written note is kept for
// the document running, a result ends that document, with what was said before it (notes
// aside) as its message. Returns the results taken, as many as have arrived whole; a result that
// does not parse counts as a failure.
std::vector<WorkerResult> takeResults(Worker& worker)
{
    std::vector<WorkerResult> results;
    std::size_t from = 0;
    while (true) {
        const std::size_t mark = worker.said.find('\0', from);
        const std::size_t end =
            mark == std::string::npos ? std::string::npos : worker.said.find('\n', mark);
        if (end == std::string::npos || end < mark + kResultMark.size()) {
            break;
        }
        const std::string_view kind =
            std::string_view(worker.said).substr(mark, kResultMark.size());
        std::string_view fields =
            std::string_view(worker.said)
                .substr(mark + kResultMark.size(), end - mark - kResultMark.size());
        if (kind == kWrittenMark) {
            std::pair<int, int> counts;
            if (parseNumber(fields, counts.first) && parseNumber(fields, counts.second)) {
                worker.written = counts;
            }
            worker.said.erase(mark, end + 1 - mark);
            from = mark;
            continue;
        }
        WorkerResult result;
        if (kind != kResultMark || !parseNumber(fields, result.exitStatus) ||
            !parseNumber(fields, result.pages) || !parseNumber(fields, result.fields) ||
            !parseNumber(fields, result.seconds) || !parseNumber(fields, result.firstNumber) ||
            !parseNumber(fields, result.lastNumber) || !fields.empty()) {
            result = WorkerResult{};
        }
        result.message = worker.said.substr(0, mark);
        worker.said.erase(0, end + 1);
        worker.written.reset();
        results.push_back(std::move(result));
        from = 0;
    }
    return results;
}

// The result of the document a worker was running when it ended: what it said, and how it
// ended. A document whose output was in place by then is ok. stopping: this process had
// stopped the workers.
WorkerResult deathResult(const Worker& worker, int status, bool stopping)
{
    WorkerResult result;
    result.message = worker.said;
    if (!result.message.empty() && result.message.back() != '\n') {
        result.message += '\n';
    }
    const std::string how = WIFSIGNALED(status) ? "stopped by " + signalName(WTERMSIG(status))
                                                : "ended without a result (exit status " +
                                                      std::to_string(WEXITSTATUS(status)) + ")";
    if (worker.written) {
        result.exitStatus = 0;
        result.pages = worker.written->first;
        result.fields = worker.written->second;
        result.message +=
            "tessarn-batch: the output was written in full, then the worker was " + how + "\n";
        return result;
    }
    result.stopped = stopping;
    result.message += "tessarn-batch: the run was " + how +
                      (stopping ? "; the output was left as it was" : "") + "\n";
    return result;
}

WorkerResult notStarted(int error)
{
    WorkerResult result;
    result.message =
        std::string("tessarn-batch: cannot start a worker process: ") + std::strerror(error) + '\n';
    return result;
}

// Starts a worker; false with errno set when it cannot.
bool startWorker(std::vector<Worker>& workers, bool keepStandardInput, StopSignals& stop,
                 const std::function<WorkerResult(std::size_t)>& work)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    // What this process buffered must not be written a second time by the worker.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        errno = error;
        return false;
    }
    if (pid == 0) {
        // A worker ends with this process, by SIGTERM, which abandons the document in hand as
        // any save abandons it (its temporary file removed, the output untouched). A parent
        // already gone before the request took effect is seen in getppid.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(1);
        }
        stop.forgetInWorker();
        ::close(ends[0]);
        for (const Worker& other : workers) {
            ::close(other.socket);
        }
        workerMain(ends[1], keepStandardInput, work);
    }
    ::close(ends[1]);
    Worker worker;
    worker.pid = pid;
    worker.socket = ends[0];
    workers.push_back(std::move(worker));
    return true;
}

} // namespace

StopSignals::StopSignals()
{
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_stopPipe[0] = g_stopPipe[1] = -1;
        return;
    }
    g_caught = 0;
    struct sigaction ours {};
    ours.sa_handler = onStopSignal;
    ours.sa_mask = files::SignalCleanup::signals();
    ours.sa_flags = SA_RESTART;
    const sigset_t handled = ours.sa_mask;
    for (int signal = 1; signal < _NSIG; ++signal) {
        struct sigaction current {};
        if (sigismember(&handled, signal) != 1 || ::sigaction(signal, nullptr, &current) != 0 ||
            (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
            continue;
        }
        if (::sigaction(signal, &ours, &g_stopPrevious[static_cast<std::size_t>(signal)]) == 0) {
            g_stopInstalled[static_cast<std::size_t>(signal)] = true;
        }
    }
}

StopSignals::~StopSignals()
{
    restoreStopActions();
    closeStopPipe();
}

int StopSignals::descriptor() const
{
    return g_stopPipe[0];
}

int StopSignals::caught() const
{
    return g_caught;
}

void StopSignals::endByCaught()
{
    const int signal = g_caught;
    if (signal == 0) {
        return;
    }
    restoreStopActions();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

void StopSignals::forgetInWorker()
{
    restoreStopActions();
    closeStopPipe();
}

void noteOutputWritten(int pages, int fields)
{
    std::string note(kWrittenMark);
    note += std::to_string(pages) + ' ' + std::to_string(fields) + '\n';
    writeAll(STDERR_FILENO, note.data(), note.size());
}

int runInWorkers(std::size_t count, unsigned jobs, bool keepStandardInput, StopSignals& stop,
                 const std::function<WorkerResult(std::size_t)>& work,
                 const std::function<void(std::size_t, WorkerResult)>& done)
{
    jobs = std::max(jobs, 1u);
    std::vector<Worker> workers;
    std::vector<pid_t> exiting; // retired workers that closed their socket, not yet reaped
    std::size_t next = 0;
    std::deque<std::size_t> returned; // sent to a worker that died before it began them
    int stopping = 0;                 // the signal that stopped the run
    const auto haveWork = [&] { return stopping == 0 && (!returned.empty() || next < count); };
    const auto remaining = [&] { return returned.size() + (count - next); };
    const auto takeWork = [&] {
        if (returned.empty()) {
            return next++;
        }
        const std::size_t index = returned.front();
        returned.pop_front();
        return index;
    };

    // Tops up what the worker has been sent, and retires it once it has done its share or
    // nothing is left. A document is sent ahead only while there are more left than workers, so
    // that none waits behind another while a worker is idle. A worker that cannot be sent to has
    // died: its end shows at the next poll.
    const auto handOut = [&](Worker& worker) {
        while (haveWork() && worker.sent.size() < kSentAhead &&
               (worker.sent.empty() || remaining() > jobs) &&
               worker.served + worker.sent.size() < kDocumentsPerWorker) {
            const std::size_t index = takeWork();
            const std::uint64_t sent = index;
            if (!writeAll(worker.socket, &sent, sizeof sent)) {
                returned.push_front(index);
                return;
            }
            worker.sent.push_back(index);
        }
        if (worker.sent.empty() && !worker.retired) {
            ::shutdown(worker.socket, SHUT_WR);
            worker.retired = true;
        }
    };

    // Stops every worker: the document in hand is abandoned (or, its output renamed already,
    // reported written) and nothing more is handed out. SIGCONT wakes a stopped worker, so that
    // SIGTERM reaches it.
    const auto stopWorkers = [&](int signal) {
        stopping = signal;
        for (const Worker& worker : workers) {
            ::kill(worker.pid, SIGTERM);
            ::kill(worker.pid, SIGCONT);
        }
    };

    while (haveWork() || !workers.empty()) {
        const auto serving = [&] {
            return std::count_if(workers.begin(), workers.end(),
                                 [](const Worker& w) { return !w.retired; });
        };
        while (haveWork() && serving() < static_cast<std::ptrdiff_t>(jobs)) {
            if (!startWorker(workers, keepStandardInput, stop, work)) {
                if (!workers.empty()) {
                    break; // try again once a worker has ended and freed its share
                }
                done(takeWork(), notStarted(errno));
                continue;
            }
            handOut(workers.back());
        }
        if (workers.empty()) {
            continue;
        }

        std::vector<pollfd> polled;
        for (const Worker& worker : workers) {
            polled.push_back({worker.socket, POLLIN, 0});
        }
        if (stop.descriptor() >= 0) {
            polled.push_back({stop.descriptor(), POLLIN, 0});
        }
        const int ready = ::poll(polled.data(), polled.size(), -1);
        if (stop.descriptor() >= 0 && polled.back().revents != 0) {
            char drained[64];
            while (::read(stop.descriptor(), drained, sizeof drained) > 0) {
            }
        }
        if (stopping == 0 && stop.caught() != 0) {
            stopWorkers(stop.caught());
        }
        if (ready < 0) {
            continue; // EINTR; anything else shows again at the next poll
        }
        std::vector<std::pair<std::size_t, WorkerResult>> ended;
        for (std::size_t i = workers.size(); i-- > 0;) {
            if (polled[i].revents == 0) {
                continue;
            }
            Worker& worker = workers[i];
            char buffer[16384];
            const ssize_t read = ::read(worker.socket, buffer, sizeof buffer);
            if (read < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (read > 0) {
                worker.said.append(buffer, static_cast<std::size_t>(read));
                for (WorkerResult& result : takeResults(worker)) {
                    if (worker.sent.empty()) {
                        break;
                    }
                    ended.emplace_back(worker.sent.front(), std::move(result));
                    worker.sent.pop_front();
                    ++worker.served;
                }
                handOut(worker);
                continue;
            }
            ::close(worker.socket);
            if (!worker.sent.empty()) {
                // It died during a document: its wait status says how. The documents sent
                // after that one go to other workers.
                int status = 0;
                while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
                }
                ended.emplace_back(worker.sent.front(), deathResult(worker, status, stopping != 0));
                returned.insert(returned.begin(), worker.sent.begin() + 1, worker.sent.end());
            } else {
                // Retired: it may take a few milliseconds more to unmap its memory, which the
                // other workers must not wait for. It is reaped later.
                exiting.push_back(worker.pid);
            }
            workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(i));
        }
        for (auto& [index, result] : ended) {
            done(index, std::move(result));
        }
        std::erase_if(exiting, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    }
    for (const pid_t pid : exiting) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return stopping;
}

} // namespace cli
