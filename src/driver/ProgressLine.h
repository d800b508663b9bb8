#pragma once

#include <chrono>
#include <cstdint>
#include <string>

/// One self-updating line on the terminal while generations run: the
/// command's line, generation k of n, generations per second and time left.
/// It writes only when enabled and the console's error stream is a terminal,
/// so pipelines, files and log.txt never see it.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled);

    /// Called after every generation of a command; redraws at most a few
    /// times per second and always for the last generation.
    void update(const std::string& command, std::uint64_t done, std::uint64_t total);
    /// Clears the line at the end of a command.
    void finish();
    bool active() const { return enabled; }

private:
    bool enabled;
    bool shown = false;
    std::uint64_t lastTotal = 0;
    std::chrono::steady_clock::time_point commandStart;
    std::chrono::steady_clock::time_point lastDraw;
};
