#pragma once

#include <atomic>
#include <string>

/// A request that a run stop at its next generation boundary, and why.
///
/// The driver owns one and hands it to the processor, whose generation loops
/// read it between generations and whose command loop reads it between
/// commands: the generation in progress (and a write-out in progress) is
/// finished, everything buffered is written out and the run ends as usual
/// with an exit status that tells the reason. The first reason given is
/// kept; later ones are ignored.
///
/// A request may come from a signal handler: `requestBySignal` and
/// `requested` only touch lock-free atomics and are async-signal-safe.
class StopRequest {
public:
    enum class Reason {
        None = 0,
        /// SIGINT, SIGTERM, SIGHUP or SIGUSR1: see `signalNumber`.
        Signal,
        /// An output file could not be opened or written.
        WriteFailure,
        /// A size, stock or concentration stopped being finite.
        NonFinite,
        /// A conservation check of --check-invariants failed.
        InvariantViolation,
    };

    StopRequest() = default;
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    /// True once a stop was requested, by any reason.
    bool requested() const noexcept { return reasonCode.load() != 0; }
    Reason reason() const noexcept { return static_cast<Reason>(reasonCode.load()); }
    /// The signal that asked for the stop, 0 when the reason is not a signal.
    int signalNumber() const noexcept { return signal.load(); }
    /// What stopped the run, for the console and the provenance file (empty
    /// for a signal: see `signalName`).
    const std::string& message() const { return text; }

    /// Asks for a stop for a reason found by the run itself; `why` says what
    /// happened (generation, cell, quantity...). Not for signal handlers.
    void request(Reason why, const std::string& what);
    /// Asks for a stop on behalf of a signal; async-signal-safe. Returns false
    /// when a signal had already asked for one.
    bool requestBySignal(int number) noexcept;

    /// The exit status of a run stopped by this request: 128 + the signal
    /// number for a signal, 1 for every other reason, 0 without a request.
    int exitStatus() const noexcept;

    /// "signal", "write failure", "not finite", "invariant violated" ("" for
    /// none), as run-info.json names the reasons.
    static const char* reasonName(Reason reason);
    /// "SIGINT", "SIGTERM", "SIGHUP", "SIGUSR1" or "signal N".
    static std::string signalName(int number);

    /// Makes SIGINT, SIGTERM, SIGHUP and SIGUSR1 request a stop of `stop` instead of
    /// ending the process; a second of them while the first is being honoured
    /// ends the process at once with 128 + its number. The previous handlers
    /// come back with `restoreSignalHandlers`.
    static void installSignalHandlers(StopRequest& stop);
    static void restoreSignalHandlers();

private:
    static_assert(std::atomic<int>::is_always_lock_free,
                  "a signal handler may only touch lock-free atomics");

    std::atomic<int> reasonCode{0};
    std::atomic<int> signal{0};
    std::string text;
};
