#pragma once

#include <csignal>

/// The asynchronous signals a run answers (SIGINT, SIGTERM, SIGHUP: stop;
/// SIGUSR1: checkpoint) belong to the main thread.
///
/// The kernel hands a signal sent to the process to any thread that does not
/// block it. Were a helper thread to take one while the main thread is still
/// busy with another, two signals sent in turn could be honoured in the other
/// order. Every helper thread (cell workers, the output writer) therefore
/// blocks them, and the main thread takes them one at a time in the order
/// the kernel delivers them.
namespace runsignals {

/// Blocks the run's signals in the calling thread.
void blockInThisThread();

/// Blocks them in the calling thread for the scope, so that threads started
/// meanwhile are born with them blocked; the previous mask comes back after.
class ScopedBlock {
public:
    ScopedBlock();
    ~ScopedBlock();
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;

private:
    sigset_t previous;
};

}  // namespace runsignals
