#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

/// Turns names from the script (POP_NAME, SUB_NAME, gene labels, folder names
/// read from files) into file-name parts that stay inside their folder, and
/// keeps the files of different series apart.
///
/// A part never holds a folder separator ("/" or "\"), a drive colon, a
/// character that some file systems refuse (* ? " < > |), a control
/// character, two dots in a row or a leading dot; each of these becomes "_",
/// and an empty name becomes "_". Every name that had to change is reported
/// once on the error stream (log.txt during a run).
class SafeFileNames {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// The names already taken in one folder (or by one family of files),
    /// compared without regard to case so that files stay apart on
    /// case-insensitive file systems too.
    using Scope = std::set<std::string>;

    /// The safe form of a name (pure; no report).
    static std::string sanitize(std::string_view name);

    /// The safe form of a name, reporting a change once per name.
    std::string clean(const std::string& name);
    /// The safe form of `name`, made distinct within `scope` by appending "_2",
    /// "_3", ... when another series already took it, and claimed there. Every
    /// change is reported once.
    std::string claim(Scope& scope, const std::string& name);
    /// `claim` for a whole list in a fresh scope.
    std::vector<std::string> distinct(const std::vector<std::string>& list);

private:
    void reportOnce(const std::string& message);

    std::set<std::string> reported;
};
