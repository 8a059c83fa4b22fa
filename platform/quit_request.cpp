#include "platform/quit_request.h"

#include <atomic>
#include <csignal>

namespace {

// Written by the signal handler: only lock-free atomics are safe there.
std::atomic<int> signals_received{0};
std::atomic<bool> requested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

extern "C" void on_quit_signal(int number)
{
    if (signals_received.fetch_add(1) > 0) {
        // The second one ends the process. The signal is blocked while its
        // handler runs: the raised one is delivered, with its default action,
        // as the handler returns.
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    requested.store(true);
}

}  // namespace

void quit_request_install_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    // System calls the signal interrupts go on: the request is read by loops.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool quit_requested()
{
    return requested.load(std::memory_order_relaxed);
}

void quit_request_set()
{
    requested.store(true);
}

void quit_request_clear()
{
    requested.store(false);
    signals_received.store(0);
}
