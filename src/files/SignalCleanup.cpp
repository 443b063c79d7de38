#include "files/SignalCleanup.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace files {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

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

// The actions our handlers replaced, restored by the last remove() and by the handler itself.
std::array<struct sigaction, kSignals.size()> g_previous{};
std::array<bool, kSignals.size()> g_installed{};
int g_registered = 0;

static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int signal)
{
    for (Slot& slot : g_slots) {
        if (slot.armed.exchange(false)) {
            ::unlink(slot.path.data());
        }
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (kSignals[i] == signal && g_installed[i]) {
            ::sigaction(signal, &g_previous[i], nullptr);
            g_installed[i] = false;
        }
    }
    // The signal is blocked while this handler runs; raised again, it is delivered with the
    // restored action as soon as the handler returns.
    ::raise(signal);
}

void install()
{
    struct sigaction ours {};
    ours.sa_handler = onSignal;
    sigemptyset(&ours.sa_mask);
    for (int signal : kSignals) {
        sigaddset(&ours.sa_mask, signal);
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        if (::sigaction(kSignals[i], &ours, &g_previous[i]) == 0) {
            g_installed[i] = true;
        }
    }
}

void restore()
{
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (g_installed[i]) {
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
            g_installed[i] = false;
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

} // namespace files
