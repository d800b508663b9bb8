#pragma once

#include <string>

/// The claim of a run on its working folder: an exclusive lock (flock) on
/// the lock file ".microevo.lock" in the folder, which holds the process id,
/// the start time and the command of the run that owns it. The lock is
/// released, and the file removed, when the object is destroyed; the system
/// releases it too when the process ends in any way, so a file left behind
/// by a killed run does not block the next one.
class RunLock {
public:
    static constexpr const char* FILE_NAME = ".microevo.lock";

    RunLock() = default;
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    /// Takes the lock of `folder` for a run started at `start` with `command`.
    /// False when another run holds it or the lock file cannot be made;
    /// `refusal` then says which run holds it (from its lock file) or why.
    bool acquire(const std::string& folder, const std::string& start, const std::string& command,
                 std::string& refusal);

private:
    int descriptor = -1;
    std::string path;
};
