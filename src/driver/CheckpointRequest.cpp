/*
 * Turns SIGUSR1 or SIGTERM into a request held in one lock-free atomic int, which the handler sets
 * and the static methods read or reset.
 */
#include "driver/CheckpointRequest.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> requestedBy{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void onCheckpointSignal(int number) {
    int none = 0;
    // Succeeds only while the flag is 0, so the first signal's number is kept.
    requestedBy.compare_exchange_strong(none, number);
}

}  // namespace

void CheckpointRequest::install() {
    struct sigaction action {};
    action.sa_handler = onCheckpointSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool CheckpointRequest::pending() { return requestedBy.load() != 0; }

int CheckpointRequest::signal() { return requestedBy.load(); }

void CheckpointRequest::clear() { requestedBy = 0; }
