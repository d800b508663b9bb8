/*
 * Blocks the run's four signals in the calling thread, either for good or, through ScopedBlock,
 * until its destructor restores the saved mask.
 */
#include "environment/RunSignals.h"

#include <pthread.h>

#include <csignal>
#include <initializer_list>

namespace runsignals {

namespace {

sigset_t runSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set, number);
    return set;
}

}  // namespace

void blockInThisThread() {
    const sigset_t set = runSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ScopedBlock::ScopedBlock() {
    const sigset_t set = runSignals();
    // The old mask is saved in `previous` so that the destructor restores it exactly.
    pthread_sigmask(SIG_BLOCK, &set, &previous);
}

ScopedBlock::~ScopedBlock() {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace runsignals
