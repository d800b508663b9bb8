#pragma once

/// A request, made by a signal, to write a checkpoint at the end of the
/// current generation and stop. SIGUSR1 (what a batch system sends ahead of a
/// time limit) and SIGTERM (preemption, `scancel`) make it once `install` has
/// run; the handler only sets a flag, which the generation loop reads between
/// generations.
class CheckpointRequest {
public:
    /// Routes SIGUSR1 and SIGTERM to the request (only for runs that write
    /// checkpoints; other runs keep the default handling of these signals).
    static void install();
    /// True once one of the signals arrived.
    static bool pending();
    /// The signal that made the request, 0 if none.
    static int signal();
    /// Forgets a request (tests).
    static void clear();
};
