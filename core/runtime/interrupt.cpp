#include "runtime/interrupt.h"

#include <atomic>
#include <csignal>

namespace orvex_interrupt {

namespace {

// Lock-free, so that the handler may touch it.
std::atomic<int> signal_number{0};
std::atomic<bool> changed_file{false};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void on_signal(int number) {
    int none = 0;
    signal_number.compare_exchange_strong(none, number);
}

}  // namespace

void install() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    // Calls the signal lands in go on: the loops look at the flag.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int received() { return signal_number.load(); }

bool changed() { return changed_file.load(); }

void note_change() { changed_file.store(true); }

}  // namespace orvex_interrupt
