#include "driver/StopRequest.h"

#include <unistd.h>

#include <csignal>

namespace {

// SIGUSR1 is what a cluster sends before a time limit: without checkpoints
// it stops the run like the others instead of killing it.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1};
constexpr int kStopSignalCount = sizeof(kStopSignals) / sizeof(kStopSignals[0]);

/// The request the handler serves; set before the handlers are installed.
std::atomic<StopRequest*> handled{nullptr};
struct sigaction previous[kStopSignalCount];
bool installed = false;

extern "C" void onStopSignal(int number) {
    StopRequest* stop = handled.load();
    // A second signal means "now": nothing buffered is waited for.
    if (stop == nullptr || !stop->requestBySignal(number)) ::_exit(128 + number);
}

}  // namespace

void StopRequest::request(Reason why, const std::string& what) {
    int expected = 0;
    if (reasonCode.compare_exchange_strong(expected, static_cast<int>(why))) text = what;
}

bool StopRequest::requestBySignal(int number) noexcept {
    int expected = 0;
    if (!signal.compare_exchange_strong(expected, number)) return false;
    expected = 0;
    reasonCode.compare_exchange_strong(expected, static_cast<int>(Reason::Signal));
    return true;
}

int StopRequest::exitStatus() const noexcept {
    switch (reason()) {
        case Reason::None:
            return 0;
        case Reason::Signal:
            return 128 + signal.load();
        default:
            return 1;
    }
}

const char* StopRequest::reasonName(Reason reason) {
    switch (reason) {
        case Reason::None:
            break;
        case Reason::Signal:
            return "signal";
        case Reason::WriteFailure:
            return "write failure";
        case Reason::NonFinite:
            return "not finite";
        case Reason::InvariantViolation:
            return "invariant violated";
    }
    return "";
}

std::string StopRequest::signalName(int number) {
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGUSR1:
            return "SIGUSR1";
        default:
            return "signal " + std::to_string(number);
    }
}

void StopRequest::installSignalHandlers(StopRequest& stop) {
    handled.store(&stop);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    // One handler at a time: signals arriving together are taken in turn, the
    // first asks for the stop and the next ends the process.
    sigemptyset(&action.sa_mask);
    for (int number : kStopSignals) sigaddset(&action.sa_mask, number);
    // Interrupted reads and writes resume: the run only looks at the request
    // between generations.
    action.sa_flags = SA_RESTART;
    for (int n = 0; n < kStopSignalCount; ++n) sigaction(kStopSignals[n], &action, &previous[n]);
    installed = true;
}

void StopRequest::restoreSignalHandlers() {
    if (!installed) return;
    for (int n = 0; n < kStopSignalCount; ++n) sigaction(kStopSignals[n], &previous[n], nullptr);
    installed = false;
    handled.store(nullptr);
}
