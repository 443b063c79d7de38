// SPDX-License-Identifier: Apache-2.0
#include "files/SignalCleanup.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace files {

namespace {

// A save holds one temporary file at a time; a few slots allow for saves nested by a caller.
constexpr int kSlots = 4;

// What the handler may read: fixed buffers and lock-free flags, nothing allocated. A path is
// written before its slot is armed, and the slot disarmed before the path is reused. taken is
// the saving thread's own record: a slot the handler disarmed stays taken until its owner
// removes it.
struct Slot {
    std::array<char, PATH_MAX> path{};
    std::atomic<bool> armed{false};
    bool taken = false;
};
std::array<Slot, kSlots> g_slots;

// The actions our handlers replaced, by signal number, restored by the last remove() and by the
// handler itself.
std::array<struct sigaction, _NSIG> g_previous{};
std::array<bool, _NSIG> g_installed{};
int g_registered = 0;

struct sigaction g_fileSizeBefore {};
int g_fileSizeHolds = 0;

static_assert(std::atomic<bool>::is_always_lock_free);

sigset_t handledSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                       SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR, SIGSTKFLT}) {
        sigaddset(&set, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&set, signal);
    }
    return set;
}

void onSignal(int signal)
{
    for (Slot& slot : g_slots) {
        if (slot.armed.exchange(false)) {
            ::unlink(slot.path.data());
        }
    }
    if (signal > 0 && signal < _NSIG && g_installed[static_cast<std::size_t>(signal)]) {
        ::sigaction(signal, &g_previous[static_cast<std::size_t>(signal)], nullptr);
        g_installed[static_cast<std::size_t>(signal)] = false;
    }
    // The signal is blocked while this handler runs; raised again, it is delivered with the
    // restored action as soon as the handler returns.
    ::raise(signal);
}

void install()
{
    struct sigaction ours {};
    ours.sa_handler = onSignal;
    ours.sa_mask = handledSignals();
    const sigset_t handled = ours.sa_mask;
    for (int signal = 1; signal < _NSIG; ++signal) {
        if (sigismember(&handled, signal) != 1) {
            continue;
        }
        struct sigaction current {};
        // Only a signal that would end the process: one ignored or handled by the program
        // does not, and the save goes on.
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue;
        }
        if (::sigaction(signal, &ours, &g_previous[static_cast<std::size_t>(signal)]) == 0) {
            g_installed[static_cast<std::size_t>(signal)] = true;
        }
    }
}

void restore()
{
    for (int signal = 1; signal < _NSIG; ++signal) {
        if (g_installed[static_cast<std::size_t>(signal)]) {
            ::sigaction(signal, &g_previous[static_cast<std::size_t>(signal)], nullptr);
            g_installed[static_cast<std::size_t>(signal)] = false;
        }
    }
}

} // namespace

int SignalCleanup::add(const std::string& path)
{
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[static_cast<std::size_t>(i)];
        if (!slot.taken) {
            slot.taken = true;
            std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
            if (g_registered++ == 0) {
                install();
            }
            slot.armed.store(true);
            return i;
        }
    }
    return -1;
}

void SignalCleanup::remove(int slot)
{
    if (slot < 0 || slot >= kSlots || !g_slots[static_cast<std::size_t>(slot)].taken) {
        return;
    }
    g_slots[static_cast<std::size_t>(slot)].armed.store(false);
    g_slots[static_cast<std::size_t>(slot)].taken = false;
    if (--g_registered == 0) {
        restore();
    }
}

sigset_t SignalCleanup::signals()
{
    return handledSignals();
}

void SignalCleanup::holdFileSizeSignal()
{
    if (g_fileSizeHolds++ > 0) {
        return;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &g_fileSizeBefore);
}

void SignalCleanup::releaseFileSizeSignal()
{
    if (g_fileSizeHolds == 0 || --g_fileSizeHolds > 0) {
        return;
    }
    ::sigaction(SIGXFSZ, &g_fileSizeBefore, nullptr);
}

} // namespace files
