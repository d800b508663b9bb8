/*
 * Redraws one terminal line on standard error after each generation, timing each command from its
 * first generation and throttling redraws, and finish() erases it.
 */
#include "driver/ProgressLine.h"

#include <unistd.h>

#include <cstdio>

ProgressLine::ProgressLine(bool enabled) : enabled(enabled && isatty(STDERR_FILENO) == 1) {}

void ProgressLine::update(const std::string& command, std::uint64_t done, std::uint64_t total) {
    if (!enabled) return;
    const auto now = std::chrono::steady_clock::now();
    // A first generation or a changed total marks a new command, so its timing restarts.
    if (done <= 1 || total != lastTotal) {
        commandStart = now;
        lastTotal = total;
    }
    // Skips a redraw within 200 ms of the last, unless this is the final generation or nothing is
    // shown yet.
    if (done != total && shown && now - lastDraw < std::chrono::milliseconds(200)) return;
    lastDraw = now;
    const double seconds = std::chrono::duration<double>(now - commandStart).count();
    const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    // For example, 50 of 200 done after 10 s gives 5 gen/s and 30 s left.
    const double left = rate > 0.0 ? static_cast<double>(total - done) / rate : 0.0;
    // Keeps 37 characters plus "..." so the line stays at most 40.
    std::string shownCommand = command.size() > 40 ? command.substr(0, 37) + "..." : command;
    // Written straight to the terminal: std::cerr goes to log.txt during a run.
    std::fprintf(stderr, "\r\033[K%s  generation %llu of %llu  %.0f gen/s  %.0f s left",
                 shownCommand.c_str(), static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total), rate, left);
    std::fflush(stderr);
    shown = true;
}

void ProgressLine::finish() {
    if (!enabled || !shown) return;
    // Carriage return, then erase to the end of the line.
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown = false;
}
